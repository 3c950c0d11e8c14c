// The host layer's DOS services: name matching, atomic files, key waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "driver/wait_key.h"
#include "host/files/dir_search.h"
#include "host/files/file.h"
#include "host/terminal/keyboard.h"
#include "host/process/process.h"
#include "tests/test_support.h"

namespace {

// Each row is a pattern, a name and the expected result. "*a*b" against "xaybzb" needs a star that
// can give way: the b at index 3 is not the last character, so the second star has to stretch over
// "ybz" for the final b to match. "?" stands for exactly one character, so "?UNNY.PCX" refuses
// "unny.pcx".
TEST(DirSearch, NameMatching) {
    struct Case {
        const char *pattern, *name;
        int matches;
    };
    const Case cases[] = {
        {"*.PCX", "bunny.pcx", 1},
        {"*.PCX", "bunny.pcx.bak", 0},
        {"B*.PCX", "bear.PCX", 1},
        {"B*.PCX", "cat.pcx", 0},
        {"?UNNY.PCX", "bunny.pcx", 1},
        {"?UNNY.PCX", "unny.pcx", 0},
        {"*", "x", 1},
        {"*a*b", "xaybzb", 1},
        {"a", "A", 1},
        {"\xe4.pcx", "\xc4.pcx", 0}, // only A-Z fold
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos_name_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

// Of the entries made here, four are to be listed. The hidden file, the directory, the dangling
// link and the FIFO are passed over, while a link to a regular file counts as one.
TEST(DirSearch, SortedRegularFilesOnly) {
    TempDir dir;
    for (const char* n : {"b.pcx", "A.PCX", "c.PCX", ".d.pcx"}) write_file(dir.file(n), {});
    std::filesystem::create_directory(dir.file("e.pcx"));
    std::filesystem::create_symlink(dir.file("b.pcx"), dir.file("f.pcx"));
    std::filesystem::create_symlink(dir.file("missing"), dir.file("g.pcx"));
    write_file(dir.file("h\\..\\x.pcx"), {}); // no path could name it
    // Opening a FIFO to read blocks until a writer comes, so one that was listed as a picture
    // could hang a run.
    ASSERT_EQ(mkfifo(dir.file("i.pcx").c_str(), 0600), 0);
    std::vector<std::string> names;
    // The search takes no handle from the caller, so each name is fetched before the next step
    // moves on.
    for (int more = dos_find_first((dir.path + "/*.pcx").c_str()); more; more = dos_find_next())
        names.push_back(dos_found_name());
    EXPECT_EQ(names, (std::vector<std::string>{"A.PCX", "b.pcx", "c.PCX", "f.pcx"}));
    // A directory that is not there gives 0, the same as a pattern without matches.
    EXPECT_EQ(dos_find_first((dir.path + "/nothing/*.pcx").c_str()), 0);
}

TEST(Files, WritesAreAtomic) {
    TempDir dir;
    write_file(dir.file("Old.bin"), {1, 2, 3});
    std::string upper = dir.file("OLD.BIN");
    {
        File f = file_open(upper.c_str(), "wb");
        ASSERT_TRUE(f);
        file_putc(f.get(), 9);
        // Leaving without a commit: the old content stays, no temporary is left.
    }
    EXPECT_EQ(read_file(dir.file("Old.bin")), (Bytes{1, 2, 3}));
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"Old.bin"});
    {
        // The listing is checked while f is still open, so it is the discard and not the closing
        // of f that removed the temporary. The handle then closes at the end of the block with its
        // temporary already gone.
        File f = file_open(upper.c_str(), "wb");
        file_putc(f.get(), 9);
        file_discard_all_temporaries(); // as an exit on a signal does
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"Old.bin"});
    }
    File f = file_open(upper.c_str(), "w+b");
    ASSERT_TRUE(f);
    file_write(f.get(), "abcd", 4);
    ASSERT_EQ(file_seek(f.get(), 1), 1);
    file_putc(f.get(), 'X');
    EXPECT_EQ(file_commit(f), 1);
    EXPECT_EQ(read_file(dir.file("Old.bin")), (Bytes{'a', 'X', 'c', 'd'})); // its own name kept
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"Old.bin"});

    // A backslash serves as a path separator, and the name is again found without regard to case.
    File r = file_open((dir.path + "\\old.BIN").c_str(), "rb");
    ASSERT_TRUE(r);
    EXPECT_EQ(file_getc(r.get()), 'a');
    EXPECT_FALSE(file_open(dir.path.c_str(), "rb")); // a directory is no file
    EXPECT_FALSE(file_open(dir.path.c_str(), "wb"));
}

TEST(Files, SameFileUnderAnyCase) {
    TempDir dir;
    write_file(dir.file("A.PCX"), {});
    write_file(dir.file("B.PCX"), {});
    EXPECT_EQ(file_same(dir.file("a.pcx").c_str(), dir.file("A.PCX").c_str()), 1);
    EXPECT_EQ(file_same(dir.file("a.pcx").c_str(), dir.file("B.PCX").c_str()), 0);
    // A name that finds no file is the same as no other, and gives 0 rather than an error.
    EXPECT_EQ(file_same(dir.file("a.pcx").c_str(), dir.file("C.PCX").c_str()), 0);
}

// Pauses are counted instead of slept: 3 seconds without a key add up to 3000 ms. Each
// pause_fake(1) starts the count again from zero.
TEST(WaitKey, LooksTwiceASecond) {
    pause_fake(1);
    keyboard_script(nullptr, 0, 0);
    EXPECT_EQ(wait_key(3), 0);
    EXPECT_EQ(pause_total_ms(), 3000u);

    pause_fake(1);
    // A 0 in the script is a look that finds no key. Two of them cost two pauses of 500 ms, hence
    // the 1000 ms below.
    const uint8_t keys[] = {0, 0, 'q', 'z'};
    keyboard_script(keys, sizeof keys, 0);
    EXPECT_EQ(wait_key(5), 'q'); // two looks found nothing, the third a key
    EXPECT_EQ(pause_total_ms(), 1000u);
    EXPECT_EQ(dos_key_check(), 'z'); // later keys stay for whoever reads next

    pause_fake(1);
    keyboard_script(nullptr, 0, 1);
    EXPECT_EQ(wait_key(3), KEY_END_OF_INPUT); // input that has ended cuts the wait short
    EXPECT_EQ(pause_total_ms(), 0u);
    keyboard_script_end();
    pause_fake(0);
}

} // namespace

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "formats/pcx.h"
#include "image/image_store.h"

namespace {

// Runs `body` in a child process and gives its exit status.
template <typename Body> int in_child(Body body) {
    // The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes
    // its copied output buffers. Expectations that fail in the child would not reach the parent: a
    // body reports only through its return value, of which the low 8 bits survive. Death by a
    // signal gives 128 plus its number.
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Files, ReadOnlyTargetIsNotReplaced) {
    TempDir dir;
    chmod(dir.path.c_str(), 0777); // the directory itself would allow a rename
    std::string target = dir.file("RO.PCX");
    write_file(target, {1, 2, 3});
    chmod(target.c_str(), 0444);
    // The child returns 0 if the open was refused, 1 if it was allowed and 2 if root's rights
    // could not be dropped. The group is changed first, since after setuid the right to do so is
    // gone.
    int status = in_child([&] {
        // Root may write anything: the check is made as an ordinary user.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
        File f = file_open(target.c_str(), "wb");
        return f ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"RO.PCX"});
}

TEST(Files, FileSizeLimitFailsTheWriteAndLeavesNoTemporary) {
    TempDir dir;
    std::string target = dir.file("BIG.PCX");
    write_file(target, {7});
    int status = in_child([&] {
        host_start();
        // The limit holds for the whole process and its hard part cannot be raised again by an
        // ordinary user, so it is set in the child alone. Passing it raises SIGXFSZ, which by
        // default ends the process; a status of 0 shows that the write failed instead.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        image_alloc(640, 480, 4);
        // 640 pixels of one plane take 80 bytes. Steps of 37 make neighbouring bytes differ, so
        // run-length coding finds nothing to shorten, and 480 rows of 4 planes, 153600 bytes, go
        // far past the 4096 allowed.
        std::vector<uint8_t> row(80);
        for (uint16_t r = 0; r < 480; ++r) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 37 + r);
            for (uint16_t p = 0; p < 4; ++p) image_put_row(row.data(), r, p);
        }
        return write_pcx(target.c_str());
    });
    EXPECT_EQ(status, 0); // the writer said it failed, and the program went on
    EXPECT_EQ(read_file(target), Bytes{7});
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"BIG.PCX"});
}

} // namespace

#include <csignal>
#include <fcntl.h>

namespace {

TEST(Keys, AnEscapeSequenceThatComesTogetherIsOneKey) {
    int saved = dup(0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const char typed[] = "\x1b[A"    // an arrow
                         "\x1bOP"    // F1
                         "\x1b[1;5C" // Ctrl and an arrow
                         "x\x1b";    // a letter, then Esc alone
    ASSERT_EQ(write(p[1], typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
    // With the last writing end closed, the sixth check meets the end of input instead of waiting
    // for more.
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
    // Input state from the former descriptor 0 must not mix with the pipe's; the same holds once
    // the saved one is back.
    keyboard_reset_input();
    std::vector<int> keys;
    for (int i = 0; i < 6; ++i) keys.push_back(dos_key_check());
    dup2(saved, 0);
    close(saved);
    keyboard_reset_input();
    EXPECT_EQ(keys, (std::vector<int>{27, 27, 27, 'x', 27, KEY_END_OF_INPUT}));
}

// The path is built before the fork, so that the exit step, run while the process is aborting,
// needs only open and close, which POSIX allows in a signal handler.
char restored_marker[256];
void mark_restored() {
    int fd = open(restored_marker, O_WRONLY | O_CREAT, 0600);
    if (fd >= 0) close(fd);
}

TEST(Exits, AFaultStillGivesTheScreenBack) {
    TempDir dir;
    std::snprintf(restored_marker, sizeof restored_marker, "%s/restored", dir.path.c_str());
    int status = in_child([] {
        host_start();
        host_exit_step(EXIT_STEP_SCREEN, [](ExitMoment) { mark_restored(); });
        std::abort();
        // Not reached, but it gives the lambda the int that in_child passes to _exit.
        return 0;
    });
    // The step runs, and the parent still sees the abort in the status.
    EXPECT_EQ(status, 128 + SIGABRT);
    EXPECT_TRUE(file_exists(restored_marker));
}

} // namespace
