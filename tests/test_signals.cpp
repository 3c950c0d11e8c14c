// Ctrl-C and SIGTERM at any moment of a run over a few hundred files: every target is as it was
// or the complete conversion, the finished ones are the first in the run's order, no temporary
// file stays, the sources are untouched, and the program ends as it should: by SIGINT after
// Ctrl-C, with its line ended, and with status 128 + 15 after SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "host/process/process.h"
#include "tests/test_file_trees.h"
#include "tests/test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Ended {
    int wait_status;
    std::string console;
    Clock::duration took;
};

// Runs the program in `dir` and, unless `sig` is 0, sends it `sig` once `delay` has passed since
// it was started. Standard input is /dev/null, standard output a file.
Ended run_and_signal(const std::string& dir, const std::vector<std::string>& args, int sig,
                     Clock::duration delay) {
    TempDir io;
    std::string out = io.file("console");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // Whatever the test runner ignores or blocks, the program starts with the usual signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_strings{QUILLET_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    Ended ended{-1, "", {}};
    pid_t pid;
    Clock::time_point start = Clock::now();
    int spawned = posix_spawn(&pid, QUILLET_BINARY, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    EXPECT_EQ(spawned, 0);
    if (spawned == 0) {
        if (sig) {
            std::this_thread::sleep_until(start + delay);
            kill(pid, sig);
        }
        waitpid(pid, &ended.wait_status, 0);
        ended.took = Clock::now() - start;
    }
    Bytes console = read_file(out);
    ended.console.assign(console.begin(), console.end());
    return ended;
}

// Puts back the files a run changed or made.
void restore_tree(const std::string& root, const Tree& before, const Tree& now) {
    for (const auto& [path, bytes] : now) {
        auto b = before.find(path);
        if (b == before.end())
            std::remove((root + "/" + path).c_str());
        else if (b->second != bytes)
            write_file(root + "/" + path, b->second);
    }
    for (const auto& [path, bytes] : before)
        if (!now.count(path)) write_file(root + "/" + path, bytes);
}

// The files that writing the target `printed` makes, in their order: a Print Shop graphic, then
// its name file.
std::vector<std::string> order_of_target(const Tree& after, const std::string& printed) {
    std::vector<std::string> files{file_in(after, printed)};
    if (is_graphic(printed)) files.push_back(file_in(after, name_file_of(printed)));
    return files;
}

struct SignalRun {
    const char* what;
    std::vector<std::string> args;
};

// What a batch of runs saw: runs ended before, during and after the writing of the targets.
struct Outcomes {
    int nothing_done = 0, part_done = 0, all_done = 0;
};

class Signals : public ::testing::Test {
  protected:
    // A few hundred small pictures of both source kinds, some with old targets of other content.
    static void SetUpTestSuite() {
        before_ = new Tree;
        Tree& t = *before_;
        for (int i = 0; i < 200; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "P%03d.PCX", i);
            t[name] = noisy_picture(uint16_t(16 + 8 * (i % 7)), uint16_t(4 + i % 13),
                                    uint16_t(i % 3 ? 1 : 4), uint32_t(i), write_pcx);
            if (i % 3 == 1) {
                std::snprintf(name, sizeof name, "out/P%03d.bmp", i);
                t[name] = Bytes(40 + i, uint8_t(i));
            }
        }
        for (int i = 0; i < 100; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "B%03d.BMP", i);
            t[name] = noisy_picture(uint16_t(24 + 8 * (i % 5)), uint16_t(3 + i % 11),
                                    uint16_t(i % 2 ? 1 : 4), uint32_t(1000 + i), write_bmp);
            if (i % 4 == 1) {
                std::snprintf(name, sizeof name, "ps/B%03d.png", i);
                t[name] = Bytes(100 + i, uint8_t(i));
                std::snprintf(name, sizeof name, "ps/B%03d.pnm", i);
                t[name] = Bytes(16, uint8_t(i + 1));
            }
        }
    }
    static void TearDownTestSuite() {
        delete before_;
        before_ = nullptr;
    }

    // Interrupts `run` with `sig` at moments spread over the time a complete run takes, from its
    // very start to past its end.
    void interrupt_at_many_moments(const SignalRun& run, int sig, int moments) {
        SCOPED_TRACE(run.what);
        const Tree& before = *before_;
        TempDir copy, dir;
        make_tree(copy.path, before, {"out", "ps"});
        make_tree(dir.path, before, {"out", "ps"});

        // The complete run, in a copy: what each target becomes, the order, the duration.
        Ended complete = run_and_signal(copy.path, run.args, 0, {});
        ASSERT_TRUE(WIFEXITED(complete.wait_status) && WEXITSTATUS(complete.wait_status) == 0)
            << complete.console;
        const Tree after = read_tree(copy.path);
        Clock::duration took = complete.took;
        restore_tree(copy.path, before, after);
        took = std::min(took, run_and_signal(copy.path, run.args, 0, {}).took);
        std::vector<std::string> order; // the files the run changes, in the order it writes them
        for (const std::string& t : written_targets(complete.console))
            for (const std::string& f : order_of_target(after, t))
                if (!before.count(f) || before.at(f) != after.at(f)) order.push_back(f);
        ASSERT_GE(order.size(), 100u);

        Outcomes seen;
        for (int m = 0; m <= moments; ++m) {
            Clock::duration delay = took * 13 / 10 * m / moments;
            std::string context =
                std::string(run.what) + ", signal " + std::to_string(sig) + " after " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
                " us";
            Ended r = run_and_signal(dir.path, run.args, sig, delay);
            Tree now = read_tree(dir.path);
            std::set<std::string> done = expect_before_or_after(before, after, now, context);
            restore_tree(dir.path, before, now);

            // The finished targets are the first ones; the one being written is as it was.
            size_t finished = 0;
            while (finished < order.size() && done.count(order[finished])) ++finished;
            EXPECT_EQ(done.size(), finished) << context << ": finished out of order";

            int s = r.wait_status;
            // Ctrl-C ends the program by its signal, as it ends one that has no handler yet;
            // SIGTERM handled ends it with 128 + 15, and before the handlers are armed by the
            // signal itself, when nothing has been done yet.
            bool handled = sig == SIGINT ? WIFSIGNALED(s) && WTERMSIG(s) == SIGINT
                                         : WIFEXITED(s) && WEXITSTATUS(s) == 128 + sig;
            bool completed = WIFEXITED(s) && WEXITSTATUS(s) == 0;
            bool before_start = sig != SIGINT && WIFSIGNALED(s) && WTERMSIG(s) == sig;
            EXPECT_TRUE(handled || completed || before_start) << context << ": status " << s;
            if (completed) {
                EXPECT_EQ(finished, order.size()) << context;
                EXPECT_EQ(r.console, complete.console) << context;
            }
            if (before_start) {
                EXPECT_EQ(finished, 0u) << context;
                EXPECT_EQ(r.console, "") << context;
            }
            // What was printed is the complete run's console as far as it came, the line it
            // left open ended after Ctrl-C. Every target it announced is finished but the last,
            // which may be the one being written.
            std::string printed = r.console;
            if (sig == SIGINT && handled && !printed.empty()) {
                EXPECT_EQ(printed.back(), '\n') << context << ": the line is not ended";
                printed.pop_back();
            }
            EXPECT_EQ(complete.console.compare(0, printed.size(), printed), 0) << context << ":\n"
                                                                               << r.console;
            std::vector<std::string> announced = written_targets(r.console);
            std::set<std::string> may_be_done;
            for (size_t i = 0; i < announced.size(); ++i) {
                bool passed = i + 1 < announced.size();
                for (const std::string& f : order_of_target(after, announced[i])) {
                    EXPECT_TRUE(!passed || done.count(f))
                        << context << ": " << f << " was passed but is not in place";
                    may_be_done.insert(f);
                }
            }
            for (const std::string& f : done)
                EXPECT_TRUE(may_be_done.count(f)) << context << ": " << f << " was never announced";
            if (finished == 0)
                ++seen.nothing_done;
            else if (finished < order.size())
                ++seen.part_done;
            else
                ++seen.all_done;
            if (HasFailure()) return;
        }
        // The moments fell inside the run, not all before or after it.
        EXPECT_GE(seen.part_done, moments / 4)
            << seen.nothing_done << " runs ended before a target was finished, " << seen.all_done
            << " after all were";
    }

    static Tree* before_;
};
Tree* Signals::before_ = nullptr;

constexpr int MOMENTS = 24;

const SignalRun TO_BITMAPS{"PCX to bitmaps in another directory", {"*.PCX", "out/*.BMP"}};
const SignalRun IN_PLACE{"PCX in place", {"*.PCX", "*.PCX"}};
const SignalRun TO_GRAPHICS{"bitmaps to Print Shop graphics", {"*.BMP", "ps/*.PNG"}};

TEST_F(Signals, CtrlCWhileConvertingToBitmaps) {
    interrupt_at_many_moments(TO_BITMAPS, SIGINT, MOMENTS);
}
TEST_F(Signals, TermWhileConvertingToBitmaps) {
    interrupt_at_many_moments(TO_BITMAPS, SIGTERM, MOMENTS);
}
TEST_F(Signals, CtrlCWhileConvertingInPlace) {
    interrupt_at_many_moments(IN_PLACE, SIGINT, MOMENTS);
}
TEST_F(Signals, TermWhileConvertingInPlace) {
    interrupt_at_many_moments(IN_PLACE, SIGTERM, MOMENTS);
}
TEST_F(Signals, CtrlCWhileMakingPrintShopGraphics) {
    interrupt_at_many_moments(TO_GRAPHICS, SIGINT, MOMENTS);
}
TEST_F(Signals, TermWhileMakingPrintShopGraphics) {
    interrupt_at_many_moments(TO_GRAPHICS, SIGTERM, MOMENTS);
}

// A run whose output goes into a pipe that nobody reads blocks in a write to it; a signal that
// ends the run must end it all the same, at once, giving up on the output that cannot go out.
TEST(BlockedConsole, ASignalEndsARunBlockedOnItsOutput) {
    TempDir dir;
    // Long names: a few hundred files fill the pipe and the console's buffer behind it.
    const std::string deep = std::string(100, 'n');
    Tree t;
    for (int i = 0; i < 800; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/P%03d.PCX", i);
        t[deep + name] = noisy_picture(16, 3, 1, uint32_t(i), write_pcx);
    }
    make_tree(dir.path, t, {});
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        posix_spawn_file_actions_addchdir_np(&actions, dir.path.c_str());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        sigaddset(&defaults, sig);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::string source = deep + "/*.PCX", target = deep + "/*.BMP";
        std::vector<char*> argv{const_cast<char*>(QUILLET_BINARY), source.data(), target.data(),
                                nullptr};
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, QUILLET_BINARY, &actions, &attr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(out[1]);

        // Until the pipe is full, and a little longer: the run then waits in its write.
        int capacity = fcntl(out[0], F_GETPIPE_SZ);
        int status = 0, held = 0;
        bool ended = false;
        for (int waited = 0; waited < 20000 && held < capacity; waited += 10) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            ioctl(out[0], FIONREAD, &held);
            usleep(10 * 1000);
        }
        ASSERT_FALSE(ended) << "the run ended before its output filled the pipe";
        ASSERT_GE(held, capacity);
        usleep(200 * 1000);
        Clock::time_point sent = Clock::now();
        kill(pid, sig);
        while (!ended && Clock::now() - sent < std::chrono::seconds(1)) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            usleep(5 * 1000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        close(out[0]);
        EXPECT_TRUE(ended) << "the run did not end within a second of the signal";
        if (sig == SIGINT)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << status;
        for (const auto& [path, bytes] : read_tree(dir.path))
            EXPECT_EQ(path.find(".quillet-"), std::string::npos) << path << " was left";
        for (const auto& [path, bytes] : read_tree(dir.path))
            if (!t.count(path)) std::remove((dir.path + "/" + path).c_str());
    }
}

// Ctrl-Z and fg while a read waits (on a file system that can be interrupted, as NFS and FUSE
// are): the read goes on after the stop instead of failing.
TEST(StopAndGoOn, AnInterruptedReadGoesOn) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(in[1]);
        host_start();
        char byte = 0;
        ssize_t n = read(in[0], &byte, 1);
        _exit(n == 1 && byte == 'x' ? 0 : n < 0 && errno == EINTR ? 2 : 3);
    }
    close(in[0]);
    usleep(100 * 1000); // the child waits in its read
    kill(pid, SIGTSTP);
    int status = 0;
    // It stops, unless its process group is orphaned, where a stop is not taken.
    for (int waited = 0; waited < 1000; waited += 10) {
        if (waitpid(pid, &status, WUNTRACED | WNOHANG) == pid) break;
        usleep(10 * 1000);
    }
    kill(pid, SIGCONT);
    usleep(100 * 1000);
    // A child whose read failed has ended: no SIGPIPE for this process then.
    void (*before)(int) = signal(SIGPIPE, SIG_IGN);
    ssize_t put = write(in[1], "x", 1);
    signal(SIGPIPE, before);
    close(in[1]);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the read " << (WEXITSTATUS(status) == 2 ? "failed on the interruption" : "failed");
    EXPECT_EQ(put, 1);
}

} // namespace
