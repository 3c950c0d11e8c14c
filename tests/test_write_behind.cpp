// Targets written out and put in place on the file layer's second thread while the run goes on:
// a console closed at the start, a signal while a failing target is pending, a target folder
// moved while its target waits, the flush before a rename over a picture that was read, a
// rename that fails told before the next file's lines, and runs on a slow disk that leave and
// say what runs on a fast one do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/convert.h"
#include "driver/kinds.h"
#include "formats/bmp.h"
#include "formats/pcx.h"
#include "host/files/file.h"
#include "host/files/test_disk.h"
#include "host/process/process.h"
#include "host/terminal/console.h"
#include "image/image_store.h"
#include "tests/picture_fixture.h"
#include "tests/test_file_trees.h"
#include "tests/test_support.h"

extern char** environ;

namespace {

using WriteBehind = InProcessRun;
using Reasons = InProcessRun;
using SlowDisk = InProcessRun;

// The driver's run of `source` to `target` in this process, as the program makes it: without a
// preview and without a terminal. Its console goes where standard output goes.
int run_here(const std::string& source, const std::string& target) {
    fresh_run_machine();
    con_test_terminal(0);
    RunSides run{source.c_str(), target.c_str(), kind_of_name(source.c_str()),
                 kind_of_name(target.c_str())};
    int all_good = convert_all(run);
    con_flush();
    return all_good;
}

// Runs `child` in a child process of this one and gives its wait status; `parent` runs here
// meanwhile, given the child's id.
template <typename Child, typename Parent> int in_child(Child child, Parent parent) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        child();
        _exit(99); // the child ends itself
    }
    EXPECT_GT(pid, 0);
    if (pid < 0) return -1;
    parent(pid);
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

Tree small_pictures(const std::string& dir, int count) {
    Tree t;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%03d.PCX", i);
        t[dir + name] = noisy_picture(uint16_t(16 + 8 * (i % 5)), uint16_t(3 + i % 7), 1,
                                      uint32_t(i), write_pcx);
    }
    return t;
}

TEST_F(WriteBehind, ARunWithStandardOutputClosedWritesNoConsoleIntoATarget) {
    // With descriptor 1 closed, a target's temporary file would be given it, and the console's
    // buffer written into that file while it waits on the second thread. Long names fill the
    // console's buffer within a few hundred files.
    TempDir dir, reference;
    const std::string deep = std::string(60, 'd') + "/" + std::string(30, 'e');
    const Tree sources = small_pictures(deep + "/src/", 400);
    make_tree(dir.path, sources, {deep + "/out"});
    make_tree(reference.path, sources, {deep + "/out"});
    ASSERT_EQ(run_quillet(reference.path + "/" + deep, {"src/*.PCX", "out/*.BMP"}).status, 0);
    const std::string base = dir.path + "/" + deep;
    ASSERT_LE(base.size() + 10, 129u) << "the patterns must stay within the program's limit";

    std::string source = base + "/src/*.PCX", target = base + "/out/*.BMP";
    std::vector<char*> argv{const_cast<char*>(QUILLET_BINARY), source.data(), target.data(),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, 1);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, QUILLET_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Tree made = read_tree(dir.path), expected = read_tree(reference.path);
    ASSERT_EQ(made.size(), expected.size()) << "a file too many or too few";
    for (const auto& [path, bytes] : expected) {
        ASSERT_TRUE(made.count(path)) << path;
        EXPECT_TRUE(made.at(path) == bytes)
            << path << ": " << made.at(path).size() << " bytes, not " << bytes.size();
    }
}

TEST_F(WriteBehind, ASignalWhileAFailingTargetIsPendingTellsItsFailureFirst) {
    // A's rename fails late; B's lines wait behind it. The signal comes while they wait: the exit
    // tells A's failure in its place, then B's lines, and leaves no target and no temporary file.
    Tree sources;
    for (const char* name : {"A.PCX", "B.PCX", "C.PCX"})
        sources[name] = noisy_picture(40, 12, 4, name[0], write_pcx);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        TempDir dir, io;
        make_tree(dir.path, sources, {});
        const std::string console = io.file("console");
        int status = in_child(
            [&] {
                int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(out, STDOUT_FILENO);
                close(out);
                host_start();
                file_fail_renames(EROFS, 1);
                file_delay_renames_aside(800);
                _exit(run_here(dir.path + "/*.PCX", dir.path + "/*.BMP") ? 0 : 1);
            },
            [&](pid_t pid) {
                usleep(400 * 1000); // A's rename is then still to come
                kill(pid, sig);
            });
        if (sig == SIGINT)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << status;
        Bytes said = read_file(console);
        const std::string d = dir.path;
        // B's lines up to where it waits for A (its target's lookup, or its commit).
        const std::string told =
            "\nread " + d + "/*.PCX\n" + d + "/A.PCX read\nwrite " + d + "/A.bmp\n" + d +
            "/A.bmp could not be written: read-only file system\n" + d + "/B.PCX read";
        const std::string end = sig == SIGINT ? "\n" : "";
        std::string console_text(said.begin(), said.end());
        EXPECT_TRUE(console_text == told + end ||
                    console_text == told + "\nwrite " + d + "/B.bmp" + end)
            << console_text;
        EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"A.PCX", "B.PCX", "C.PCX"}));
    }
}

TEST_F(WriteBehind, ATargetWhoseFolderMovesGoesWhereItsTemporaryFileIs) {
    // The folder moves, and a new one takes its name, while the target waits to go in place:
    // the target lands in the moved folder, or, when its rename fails, its temporary file is
    // removed from there.
    TempDir dir;
    const Bytes complete = noisy_picture(48, 20, 4, 3, write_bmp); // stays in the store
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the rename fails" : "the rename succeeds");
        std::filesystem::create_directory(dir.file("out"));
        file_delay_renames_aside(100);
        if (failing) file_fail_renames(EROFS, 1);
        File f = file_open(dir.file("out/A.bmp").c_str(), "wb");
        Target bytes;
        ASSERT_TRUE(f && write_bmp_to(&bytes, "A.bmp") == 1);
        FileTicket ticket = file_put_later(f, std::move(bytes));
        ASSERT_EQ(std::rename(dir.file("out").c_str(), dir.file("out.moved").c_str()), 0);
        std::filesystem::create_directory(dir.file("out"));
        EXPECT_EQ(file_outcome(ticket, 1), failing ? 0 : 1);
        EXPECT_EQ(list_dir(dir.file("out")), std::vector<std::string>{});
        EXPECT_EQ(list_dir(dir.file("out.moved")),
                  failing ? std::vector<std::string>{} : std::vector<std::string>{"A.bmp"});
        if (!failing) {
            EXPECT_TRUE(read_file(dir.file("out.moved/A.bmp")) == complete);
        }
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::remove_all(dir.file("out.moved"));
    }
}

TEST_F(WriteBehind, ATargetOverAPictureThatWasReadGoesToTheDiskBeforeItsRename) {
    // Converted in place, a picture's only copy is its target: that target is flushed before it
    // replaces the file, and so is every target with --sync. Others are not, and neither is a
    // target over a source still to be read, which the command replaces as asked.
    struct Case {
        const char* what;
        std::string source, target;
        bool sync_all;
        unsigned long flushes;
    };
    const Case cases[] = {
        {"in place", "*.PCX", "*.PCX", false, 3},
        {"to another folder", "*.PCX", "out/*.BMP", false, 0},
        {"to another folder, every target asked for", "*.PCX", "out/*.BMP", true, 3},
        {"over a source still to be read, then in place", "*.PCX", "B.PCX", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Tree t;
        for (const char* name : {"A.PCX", "B.PCX", "C.PCX"})
            t[name] = noisy_picture(40, 12, 4, name[0], write_pcx);
        t["out/A.bmp"] = Bytes(10, 1); // an old target: it needs no flush
        make_tree(dir.path, t, {"out"});
        file_flush_all_targets(c.sync_all);
        unsigned long before = file_flushes_made();
        con_capture_begin();
        int all_good = run_here(dir.path + "/" + c.source, dir.path + "/" + c.target);
        con_capture_end();
        EXPECT_EQ(all_good, 1);
        EXPECT_EQ(file_flushes_made() - before, c.flushes);
    }
}

TEST_F(WriteBehind, SyncChangesNothingElseOfARun) {
    TempDir dir, plain;
    Tree t;
    for (const char* name : {"A.PCX", "B.PCX"})
        t[name] = noisy_picture(40, 12, 4, name[0], write_pcx);
    make_tree(dir.path, t, {"out"});
    make_tree(plain.path, t, {"out"});
    RunResult synced = run_quillet(dir.path, {"--sync", "*.PCX", "out/*.BMP"});
    RunResult usual = run_quillet(plain.path, {"*.PCX", "out/*.BMP"});
    EXPECT_EQ(synced.status, 0);
    EXPECT_EQ(synced.output, usual.output);
    EXPECT_TRUE(read_tree(dir.path) == read_tree(plain.path));
}

TEST_F(Reasons, ATargetThatFailsToGoInPlaceIsToldBeforeTheNextFile) {
    // The rename comes after the writer is done, beside the reading of the next file; its
    // failure is told where the writer's own would have been. On a slow disk the next file's
    // lines come while the rename still waits: they wait behind it.
    TempDir dir;
    make_picture(64, 30, 4, [](int x, int y) { return (x + y) % 16; });
    Bytes picture = written_by(write_pcx, "a.pcx");
    for (const char* name : {"A.PCX", "B.PCX", "C.PCX"}) write_file(dir.file(name), picture);
    write_file(dir.file("A.BMP"), Bytes{1, 2, 3});
    std::string pattern = dir.path + "/*.PCX", target = dir.path + "/*.BMP";
    for (unsigned delay_ms : {0u, 40u}) {
        for (int failing : {1, 3}) { // renames that fail, from the first
            SCOPED_TRACE(std::to_string(failing) + " failing, renames " + std::to_string(delay_ms) +
                         " ms late");
            for (const char* name : {"B.bmp", "C.bmp"}) std::remove(dir.file(name).c_str());
            file_fail_renames(EROFS, failing);
            file_delay_renames_aside(delay_ms);
            int all_good = -1;
            std::string out = convert_here(RunSides{pattern.c_str(), target.c_str(),
                                                    kind_of_name(".pcx"), kind_of_name(".bmp")},
                                           &all_good);
            std::string lines = "\nread " + pattern;
            for (int i = 0; i < 3; ++i) {
                std::string base = dir.path + "/" + char('A' + i);
                // A.BMP is there: the target that would replace it is named as it is.
                std::string made = base + (i == 0 ? ".BMP" : ".bmp");
                lines += "\n" + base + ".PCX read\nwrite " + made;
                if (i < failing)
                    lines += "\n" + made + " could not be written: read-only file system";
            }
            EXPECT_EQ(out.substr(0, lines.size() + 1), lines + "\n") << out;
            EXPECT_EQ(all_good, 0);
            EXPECT_EQ(read_file(dir.file("A.BMP")), (Bytes{1, 2, 3})); // the old target stays
            std::vector<std::string> names{"A.BMP", "A.PCX", "B.PCX", "C.PCX"};
            if (failing < 2) names.push_back("B.bmp");
            if (failing < 3) names.push_back("C.bmp");
            std::sort(names.begin(), names.end());
            EXPECT_EQ(list_dir(dir.path), names); // and no temporary file
        }
    }
}

// Every file of a directory and what it holds; a symbolic link as where it points.
std::vector<std::pair<std::string, Bytes>> contents(const std::string& dir) {
    std::vector<std::pair<std::string, Bytes>> all;
    for (const std::string& name : list_dir(dir)) {
        std::string path = dir + "/" + name;
        if (std::filesystem::is_symlink(path)) {
            std::string to = std::filesystem::read_symlink(path).string();
            all.emplace_back(name + " -> " + to, Bytes(to.begin(), to.end()));
        } else {
            all.emplace_back(name, read_file(path));
        }
    }
    return all;
}

TEST_F(SlowDisk, ARunDoesTheSameWhileItsTargetsAreLateToGoInPlace) {
    // While a target waits to go in place, the next file is read, looked up and written: where
    // that file could be the target (the target itself, a second name of it, a link to it, a
    // name that differs only in case), each step must see the target in place. The run then
    // leaves what runs of one file each would leave, in the order of the search, and says what
    // a run on a fast disk says.
    make_picture(40, 12, 4, [](int x, int y) { return (x * 7 + y * 3) % 16; });
    const Bytes first = written_by(write_pcx, "a.pcx");
    make_picture(40, 12, 4, [](int x, int y) { return (x + y * 5) % 16; });
    const Bytes second = written_by(write_pcx, "b.pcx");
    image_free();
    struct Case {
        const char* what;
        std::string second;        // the file that holds the second picture, beside Pic.PCX
        std::string link, link_to; // a symbolic link beside them, where it points
        std::string hard_link;     // a second name of the second picture's file
        std::string target_pattern;
        std::vector<std::string> landing; // the sources whose conversions are written, in order
        std::string refused;              // the target refused as written before, if one is
    };
    const Case cases[] = {
        {"targets that differ only in case",
         "pic.pcx",
         "",
         "",
         "",
         "*.BMP",
         {"Pic.PCX"},
         "Pic.bmp"}, // found as the target before, and named as it is
        {"graphics, with their name files, that differ only in case",
         "pic.pcx",
         "",
         "",
         "",
         "*.PNG",
         {"Pic.PCX"},
         "Pic.png"},
        {"a target that is a link to the target before",
         "pic.pcx",
         "pic.bmp",
         "Pic.bmp",
         "",
         "*.BMP",
         {"Pic.PCX"},
         "pic.bmp"},
        {"a target that is the next source",
         "pic.pcx",
         "",
         "",
         "",
         "pic.pcx",
         {"Pic.PCX", "pic.pcx"},
         ""},
        {"the next source a link to the target",
         "T.PCX",
         "pid.pcx",
         "T.PCX",
         "",
         "T.PCX",
         {"Pic.PCX", "T.PCX", "pid.pcx"},
         ""},
        {"the next source a second name of the target",
         "T.PCX",
         "",
         "",
         "pid.pcx",
         "T.PCX",
         {"Pic.PCX", "T.PCX", "pid.pcx"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir; // one for every run: a PCX target holds the name of its directory
        auto set_up = [&] {
            for (const std::string& name : list_dir(dir.path)) std::remove(dir.file(name).c_str());
            write_file(dir.file("Pic.PCX"), first);
            write_file(dir.file(c.second), second);
            if (!c.link.empty()) std::filesystem::create_symlink(c.link_to, dir.file(c.link));
            if (!c.hard_link.empty())
                std::filesystem::create_hard_link(dir.file(c.second), dir.file(c.hard_link));
        };
        std::string target = dir.path + "/" + c.target_pattern;
        const KindEntry* kind = kind_of_name(target.substr(target.size() - 4).c_str());
        auto run = [&](const std::string& pattern, unsigned delay_ms) {
            file_delay_renames_aside(delay_ms);
            std::string out =
                convert_here(RunSides{pattern.c_str(), target.c_str(), kind_of_name(".pcx"), kind});
            for (size_t at; (at = out.find(dir.path)) != std::string::npos;)
                out.replace(at, dir.path.size(), "DIR");
            return out;
        };
        set_up();
        std::string late = run(dir.path + "/*.pcx", 40);
        auto left = contents(dir.path);
        set_up();
        EXPECT_EQ(late, run(dir.path + "/*.pcx", 0));
        set_up();
        for (const std::string& source : c.landing) run(dir.path + "/" + source, 0);
        auto expected = contents(dir.path);
        ASSERT_EQ(left.size(), expected.size());
        for (size_t i = 0; i < left.size(); ++i) {
            EXPECT_EQ(left[i].first, expected[i].first);
            EXPECT_TRUE(left[i].second == expected[i].second)
                << left[i].first << " is not what runs of one file each leave";
        }
        if (!c.refused.empty()) {
            EXPECT_NE(late.find("DIR/" + c.refused +
                                " could not be written: already written from DIR/Pic.PCX in "
                                "this run"),
                      std::string::npos)
                << late;
        }
    }
}

} // namespace
