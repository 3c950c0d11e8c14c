// A signal that ends the run, arriving while exits are held: the held steps go on, and the
// signal is taken when the hold ends, as it would have been at once, leaving no temporary file.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "host/process/exit_hold.h"
#include "host/files/file.h"
#include "host/process/process.h"
#include "tests/test_support.h"

namespace {

TEST(ExitHold, ASignalIsTakenWhenTheHoldEnds) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            host_start();
            File f = file_open(dir.file("t.bmp").c_str(), "wb"); // a temporary in the table
            exits_hold();
            raise(sig);
            write_file(dir.file("went-on"), {1});
            exits_release();
            _exit(99); // not reached: the signal ends the program
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // As the signal ends the run at once: Ctrl-C by the signal itself, the others with
        // 128 and the signal's number.
        if (sig == SIGINT) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << sig;
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        }
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"went-on"}) << sig;
    }
}

TEST(ExitHold, WithoutASignalTheRunGoesOn) {
    TempDir dir;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        host_start();
        exits_hold();
        exits_release();
        File f = file_open(dir.file("t.bmp").c_str(), "wb");
        uint8_t byte = 7;
        _exit(f && file_write(f.get(), &byte, 1) == 1 && file_commit(f) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(dir.file("t.bmp")), Bytes{7});
}

} // namespace
