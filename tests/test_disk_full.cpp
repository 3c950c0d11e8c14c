// Writes on a disk that fills up. Wherever the space runs out, a target is either as it was (or
// absent) or the complete conversion, no temporary file stays, nothing else is touched, and the
// program reports each target it could not write and ends with status 1.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "host/files/file.h"
#include "host/files/test_disk.h"
#include "tests/test_file_trees.h"
#include "tests/test_support.h"

namespace {

using DiskFull = InProcessRun;

// ---- in the program's own process: the write budget of host/file ----

// Budgets for a file of `size` bytes: every byte of a small file; of a large one every byte near
// its start, its end and each 32 KiB block the stream hands over at once, and a fine step between.
std::vector<long> budgets_for(size_t size) {
    std::vector<long> out;
    for (long b = 0; b <= long(size) + 1; ++b) {
        long in_block = b % 32768;
        if (size <= 8192 || b < 300 || b > long(size) - 300 || in_block < 40 ||
            in_block > 32768 - 40 || b % 61 == 0)
            out.push_back(b);
    }
    return out;
}

// Content an old target holds before a run: nothing like a picture.
Bytes old_content(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + 7 * i);
    return b;
}

// A writer's call as a run makes it: the target's bytes built in memory and put in place on the
// second thread where `aside`, told as the driver tells it; in line otherwise, written and
// committed here. 1 when the target is in place. The target must have gone to the thread.
int write_as_in_a_run(int (*build)(Target*, const char*, Reason*), const char* target, Reason* why,
                      bool aside) {
    File f = file_open(target, "wb");
    if (!f) return reason_write_failed(why);
    Target bytes;
    if (aside) target_spill_to(&bytes, f.get()); // a large target is written out as it is built
    if (!build(&bytes, target, why)) return 0;
    if (!aside) {
        if (file_write(f.get(), bytes.bytes.get(), bytes.size) != bytes.size || !file_commit(f))
            return reason_write_failed(why);
        return 1;
    }
    uint32_t before = file_targets_put_aside();
    int written = file_outcome(file_put_later(f, std::move(bytes)), 1);
    bool went_aside = file_targets_put_aside() != before;
    if (!written) reason_write_failed(why);
    EXPECT_TRUE(went_aside || !written) << "the commit was made in line";
    return written;
}

TEST_F(DiskFull, EveryWriterLeavesTheOldTargetOrTheCompleteOneAtEveryByte) {
    struct Case {
        const char* what;
        uint16_t width, height, planes;
        int (*writer)(const char*, Reason*);
        int (*build)(Target*, const char*, Reason*);
        const char* target;
        size_t held_most = 0; // a target that holds no more is written out as it is built
    };
    const Case cases[] = {
        {"PCX, four planes", 96, 40, 4, write_pcx, write_pcx_to, "T.PCX"},
        {"PCX over several stream blocks", 640, 200, 4, write_pcx, write_pcx_to, "T.PCX"},
        {"BMP, one bit", 200, 30, 1, write_bmp, write_bmp_to, "T.BMP"},
        {"BMP, four bits, over a stream block", 320, 120, 4, write_bmp, write_bmp_to, "T.BMP"},
        {"PCX written out as it is built", 640, 200, 4, write_pcx, write_pcx_to, "T.PCX", 5000},
        {"BMP written out as it is built", 320, 120, 4, write_bmp, write_bmp_to, "T.BMP", 40000},
    };
    for (const Case& c : cases) {
        target_hold_at_most(c.held_most);
        for (bool aside : {false, true}) {
            if (c.held_most && !aside) continue; // only a run's targets are written out
            SCOPED_TRACE(std::string(c.what) + (aside ? ", put in place aside" : ", in line"));
            TempDir dir;
            std::string target = dir.file(c.target);
            // The picture stays in the store: each write below writes it again.
            noisy_picture(c.width, c.height, c.planes, 5, c.writer);
            ASSERT_EQ(c.writer(target.c_str(), nullptr), 1);
            const Bytes complete = read_file(target);
            const Bytes old = old_content(1000, 3);
            for (long budget : budgets_for(complete.size())) {
                write_file(target, old);
                file_fail_writes_after(budget);
                Reason why{};
                int written = write_as_in_a_run(c.build, target.c_str(), &why, aside);
                file_fail_writes_after(-1);
                bool fits = budget >= long(complete.size());
                EXPECT_EQ(written, fits ? 1 : 0) << "budget " << budget;
                EXPECT_STREQ(why.text, fits ? "" : "no space left on device")
                    << "budget " << budget;
                EXPECT_TRUE(read_file(target) == (fits ? complete : old)) << "budget " << budget;
                EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{c.target})
                    << "budget " << budget;
                if (::testing::Test::HasFailure()) break;
            }
            if (::testing::Test::HasFailure()) break;
        }
        target_hold_at_most(0);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST_F(DiskFull, PrintShopGraphicAndItsNameFileAtEveryByte) {
    struct Case {
        const char* what;
        uint16_t width, height, planes;
        bool old_name_file;
    };
    const Case cases[] = {
        {"monochrome, one size", 48, 40, 1, false},
        {"monochrome, one size, an old name file", 48, 40, 1, true},
        {"colour, three sizes", 200, 120, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string graphic = dir.file("G.PNG"), name_file = dir.file("G.pnm");
        noisy_picture(c.width, c.height, c.planes, 9, write_pcx);
        ASSERT_EQ(write_printshop(graphic.c_str()), 1);
        const Bytes complete = read_file(graphic), complete_name = read_file(name_file);
        ASSERT_EQ(complete_name.size(), 16u);
        const Bytes old = old_content(700, 1), old_name = old_content(16, 2);
        for (long budget : budgets_for(complete.size() + complete_name.size())) {
            write_file(graphic, old);
            std::remove(name_file.c_str());
            if (c.old_name_file) write_file(name_file, old_name);
            file_fail_writes_after(budget);
            Reason why{};
            int written = write_printshop(graphic.c_str(), &why);
            file_fail_writes_after(-1);
            bool graphic_fits = budget >= long(complete.size());
            bool name_fits = budget >= long(complete.size() + complete_name.size());
            EXPECT_EQ(written, graphic_fits ? 1 : 0) << "budget " << budget;
            // A graphic written without its name file is said to be; the reason is the name
            // file's.
            EXPECT_STREQ(why.text, name_fits ? "" : "no space left on device")
                << "budget " << budget;
            EXPECT_EQ(why.file, graphic_fits && !name_fits ? name_file : "") << "budget " << budget;
            EXPECT_TRUE(read_file(graphic) == (graphic_fits ? complete : old))
                << "budget " << budget;
            // The name file comes second, and only beside a graphic in place.
            std::vector<std::string> names{"G.PNG"};
            if (name_fits) {
                EXPECT_TRUE(read_file(name_file) == complete_name) << "budget " << budget;
                names.push_back("G.pnm");
            } else if (c.old_name_file) {
                EXPECT_TRUE(read_file(name_file) == old_name) << "budget " << budget;
                names.push_back("G.pnm");
            }
            EXPECT_EQ(list_dir(dir.path), names) << "budget " << budget;
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST_F(DiskFull, TheBudgetIsSharedAndCountsOnlyGrowth) {
    TempDir dir;
    file_fail_writes_after(10);
    File a = file_open(dir.file("A").c_str(), "w+b");
    File b = file_open(dir.file("B").c_str(), "wb");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(file_write(a.get(), "123456", 6), 6u);
    ASSERT_EQ(file_seek(a.get(), 0), 1); // hands the six bytes over
    EXPECT_EQ(file_write(a.get(), "abcdef", 6), 6u);
    EXPECT_EQ(file_commit(a), 1); // written over itself: still six bytes of the ten
    EXPECT_EQ(read_file(dir.file("A")), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
    file_write(b.get(), "12345", 5); // one more than is left
    EXPECT_EQ(file_commit(b), 0);
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"A"});
    file_fail_writes_after(-1);
    File c = file_open(dir.file("C").c_str(), "wb");
    file_write(c.get(), "12345", 5);
    EXPECT_EQ(file_commit(c), 1);
}

// ---- the program on a small tmpfs ----

bool write_text(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// Enters a mount namespace of this process's own (inside a user namespace when a plain one is
// refused) and mounts a tmpfs of `bytes` on `point`. Empty when that worked, else why not.
std::string mount_private_tmpfs(const std::string& point, size_t bytes) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    std::string why;
    for (bool user_namespace : {false, true}) {
        std::string how = user_namespace ? "user and mount namespace" : "mount namespace";
        if (user_namespace) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                why += how + ": " + std::strerror(errno) + "; ";
                continue;
            }
            if (!write_text("/proc/self/setgroups", "deny") ||
                !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
                why += how + ": no id maps; ";
                continue;
            }
        } else if (unshare(CLONE_NEWNS) != 0) {
            why += how + ": " + std::strerror(errno) + "; ";
            continue;
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why += how + ", private mounts: " + std::strerror(errno) + "; ";
            continue;
        }
        std::string size = "size=" + std::to_string(bytes);
        // Pages one by one, never a huge page at once: the sweep below counts in pages.
        if (mount("quillet-test", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                  (size + ",huge=never").c_str()) == 0 ||
            mount("quillet-test", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0)
            return "";
        why += how + ", tmpfs: " + std::strerror(errno) + "; ";
    }
    return why.substr(0, why.size() - 2);
}

constexpr int CHILD_SKIPPED = 77;

// Runs `body` in a child process that has a tmpfs of `bytes` on `point`. The child's checks
// report their failures themselves; here the test fails when one did, and skips when no tmpfs
// could be mounted.
template <typename Body> void with_small_tmpfs(const std::string& point, size_t bytes, Body body) {
    int why_pipe[2];
    ASSERT_EQ(pipe(why_pipe), 0);
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(why_pipe[0]);
        std::string why = mount_private_tmpfs(point, bytes);
        if (!why.empty()) {
            ssize_t n = write(why_pipe[1], why.data(), why.size());
            (void)n;
            _exit(CHILD_SKIPPED);
        }
        close(why_pipe[1]);
        body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    close(why_pipe[1]);
    std::string why = read_to_end(why_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == CHILD_SKIPPED)
        GTEST_SKIP() << "no small tmpfs can be mounted here (" << why
                     << "); the write budget tests stand in for a full disk";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the checks on the full tmpfs failed (see above)";
}

struct FreeSpace {
    unsigned long page, pages;
};
FreeSpace free_space(const std::string& path) {
    struct statvfs s {};
    statvfs(path.c_str(), &s);
    return {s.f_bsize, s.f_bavail};
}

// A run over a tree on the small tmpfs.
struct DiskRun {
    const char* what;
    Tree before;
    std::vector<std::string> dirs;
    std::vector<std::string> args;
};

// What the sweeps saw, so that a test can tell that its failures came at the points it meant.
struct Seen {
    int runs = 0, none_written = 0, all_written = 0, some_written = 0;
    int graphic_without_name_file = 0;
};

// The console of a run in which the targets not in `failed` were written: the complete run's
// lines, with a report after each target that failed, and after each graphic written without
// its name file (in `no_name_file`) a report of the name file.
std::string console_with_failures(const std::string& complete, const std::set<std::string>& failed,
                                  const std::set<std::string>& no_name_file) {
    const std::string full = " could not be written: no space left on device";
    std::string out;
    size_t at = 0;
    int writes = 0, written = 0;
    while (at < complete.size()) {
        size_t end = complete.find('\n', at + 1);
        if (end == std::string::npos) end = complete.size();
        std::string line = complete.substr(at, end - at);
        // The summary says how many targets were written when some were not.
        const std::string all = " read and converted to ";
        size_t summary_at = line.find(all);
        if (summary_at != std::string::npos && written < writes)
            line.replace(summary_at, all.size(),
                         " read and " + std::to_string(written) + " converted to ");
        out += line;
        std::string target = line.rfind("\nwrite ", 0) == 0 ? line.substr(7) : "";
        if (!target.empty()) {
            ++writes;
            written += failed.count(target) || no_name_file.count(target) ? 0 : 1;
        }
        if (failed.count(target)) out += "\n" + target + full;
        if (no_name_file.count(target)) out += "\n" + name_file_of(target) + full;
        at = end;
    }
    return out;
}

// Runs `run` first with room to spare, then with the free space swept in page steps from none to
// more than all its targets need, checking every guarantee after each.
void sweep_free_space(const std::string& disk, const DiskRun& run, Seen* seen) {
    SCOPED_TRACE(run.what);
    const std::string work = disk + "/work", filler = disk + "/filler";
    clear_dir(disk);
    make_tree(work, run.before, run.dirs);
    const RunResult complete = run_quillet(work, run.args);
    ASSERT_EQ(complete.status, 0) << complete.output;
    const Tree after = read_tree(work);
    const std::vector<std::string> targets = written_targets(complete.output);
    ASSERT_FALSE(targets.empty());

    const unsigned long page = free_space(disk).page;
    unsigned long needed = 0;
    for (const auto& [path, bytes] : after)
        if (!run.before.count(path) || run.before.at(path) != bytes)
            needed += (bytes.size() + page - 1) / page;

    for (unsigned long free_pages = 0; free_pages <= needed + 1; ++free_pages) {
        std::string context =
            std::string(run.what) + ", " + std::to_string(free_pages) + " pages free";
        clear_dir(disk);
        make_tree(work, run.before, run.dirs);
        FreeSpace room = free_space(disk);
        ASSERT_GE(room.pages, free_pages);
        Bytes fill((room.pages - free_pages) * page, uint8_t(free_pages));
        write_file(filler, fill);
        ASSERT_EQ(free_space(disk).pages, free_pages) << context;

        RunResult r = run_quillet(work, run.args);
        Tree now = read_tree(work);
        std::set<std::string> done = expect_before_or_after(run.before, after, now, context);
        std::set<std::string> failed, no_name_file;
        for (const std::string& t : targets) {
            bool target_done = done.count(file_in(after, t)) != 0;
            if (!target_done) failed.insert(t);
            if (!is_graphic(t)) continue;
            // A name file is made only beside a graphic that is in place; one that cannot be
            // made is reported, and the graphic stays written.
            bool name_done = done.count(file_in(after, name_file_of(t))) != 0;
            EXPECT_TRUE(target_done || !name_done) << context << ": " << t;
            if (target_done && !name_done) {
                no_name_file.insert(t);
                ++seen->graphic_without_name_file;
            }
        }
        EXPECT_EQ(r.output, console_with_failures(complete.output, failed, no_name_file))
            << context;
        EXPECT_EQ(r.status, failed.empty() && no_name_file.empty() ? 0 : 1) << context;
        EXPECT_TRUE(read_file(filler) == fill) << context << ": the filler changed";
        ++seen->runs;
        if (failed.size() == targets.size())
            ++seen->none_written;
        else if (failed.empty())
            ++seen->all_written;
        else
            ++seen->some_written;
        if (::testing::Test::HasFailure()) return;
    }
}

// Sources of several sizes: their targets take from one page to many, each over several blocks
// of the stream, so that the space runs out before, inside and between them.
Tree pcx_sources(const std::string& dir) {
    return {
        {dir + "A.PCX", noisy_picture(640, 200, 4, 1, write_pcx)},
        {dir + "B.PCX", noisy_picture(200, 100, 1, 2, write_pcx)},
        {dir + "C.PCX", noisy_picture(320, 120, 4, 3, write_pcx)},
        {dir + "D.PCX", noisy_picture(64, 8, 1, 4, write_pcx)},
    };
}

TEST_F(DiskFull, TheProgramOnAFullTmpfs) {
    TempDir mount_point;
    std::vector<DiskRun> runs;

    DiskRun to_bitmaps{"PCX to bitmaps in another directory",
                       pcx_sources("src/"),
                       {"out"},
                       {"src/*.PCX", "out/*.BMP"}};
    to_bitmaps.before["out/A.bmp"] = old_content(5000, 1);  // smaller than the new one
    to_bitmaps.before["out/C.bmp"] = old_content(30000, 2); // larger
    to_bitmaps.before["out/KEEP.TXT"] = old_content(10, 3); // no target
    runs.push_back(to_bitmaps);

    runs.push_back({"PCX in place", pcx_sources(""), {}, {"*.PCX", "*.PCX"}});

    DiskRun to_graphics{"PCX to Print Shop graphics", {}, {"ps"}, {"*.PCX", "ps/*.PNG"}};
    to_graphics.before["P1.PCX"] = noisy_picture(48, 40, 1, 5, write_pcx);
    to_graphics.before["P2.PCX"] = noisy_picture(320, 200, 4, 6, write_pcx);
    to_graphics.before["P3.PCX"] = noisy_picture(100, 90, 4, 7, write_pcx);
    to_graphics.before["ps/P2.png"] = old_content(3000, 4);
    to_graphics.before["ps/P2.pnm"] = old_content(16, 5);
    to_graphics.before["ps/P3.png"] = old_content(9000, 6);
    runs.push_back(to_graphics);

    with_small_tmpfs(mount_point.path, 1 << 20, [&] {
        for (const DiskRun& run : runs) {
            Seen seen;
            sweep_free_space(mount_point.path, run, &seen);
            if (::testing::Test::HasFailure()) return;
            SCOPED_TRACE(run.what);
            EXPECT_GE(seen.none_written, 1);
            EXPECT_GE(seen.some_written, 3);
            EXPECT_GE(seen.all_written, 1);
            if (is_graphic(run.args[1])) {
                EXPECT_GE(seen.graphic_without_name_file, 1);
            }
        }
    });
}

} // namespace
