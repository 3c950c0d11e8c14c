// The program in a real terminal: Ctrl-C ends it as Unix programs end on an interrupt, Ctrl-Z
// stops it and fg lets it go on, and an answer typed with arrow keys holds none of their codes.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "formats/pcx.h"
#include "image/image_store.h"
#include "tests/picture_fixture.h"
#include "tests/test_support.h"
#include "tests/test_terminals.h"

namespace {

const char HALF[] = "\xe2\x96\x80"; // the upper half block of every cell of a picture

// The terminal's output with its line ends as the program wrote them.
std::string as_written(std::string s) {
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
    return s;
}

bool line_mode(const struct termios& t) {
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

void write_picture(const std::string& path) {
    make_picture(160, 100, 4, [](int x, int y) { return (x / 20 + y / 20) % 16; });
    ASSERT_EQ(write_pcx(path.c_str()), 1);
    image_free();
}

TEST(Interrupt, CtrlCInTheFinalWaitStopsTheScriptThatRunsIt) {
    TempDir dir;
    write_picture(dir.file("A.PCX"));
    // The shell goes on after the program unless the interrupt reaches it too. A run that shows
    // nothing ends at once; the wait after a name it cannot use stays.
    PtyRun run(dir.path, {"/bin/sh", "-c", QUILLET_BINARY " A.PCX B.GIF; echo survived"},
               {"TERM=dumb", "PATH=/usr/bin:/bin"});
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(line_mode(run.settings()));
    ASSERT_TRUE(run.read_until(".cng", 10000)) << run.seen;
    // The wait reads keys one by one: Ctrl-C comes as a key, not as the terminal's signal.
    ASSERT_TRUE(wait_for([&] { return !(run.settings().c_lflag & ICANON); }, 5000));
    run.type("\x03");
    int status = run.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(run.seen.find("survived"), std::string::npos) << run.seen;
    EXPECT_TRUE(line_mode(run.settings()));
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"A.PCX"}));
}

TEST(Interrupt, SigintDuringAShowGivesTheScreenAndTheLineBack) {
    TempDir dir;
    write_picture(dir.file("PIC.PCX"));
    PtyRun run(dir.path, {QUILLET_BINARY, "PIC.PCX", "NODIR/OUT.PCX"},
               {"TERM=xterm-256color", "COLORTERM=truecolor"});
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.read_until("\x1b[?1049h", 10000)) << run.seen; // the alternate screen
    size_t shown = run.seen.find("\x1b[?1049h");
    ASSERT_TRUE(run.read_until(HALF, 5000, shown));
    // The target's failure comes while the picture is up; the show lasts 1.5 seconds more.
    run.read_until("\x01never written", 300, run.seen.size());
    kill(run.pid, SIGINT);
    int status = run.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    std::string out = as_written(run.seen);
    size_t left = out.find("\x1b[?1049l", out.find("\x1b[?1049h"));
    ASSERT_NE(left, std::string::npos);
    // The line held back while the picture was up, then the line ended.
    EXPECT_EQ(out.substr(left + 8),
              "\nNODIR/OUT.PCX could not be written: no such file or directory\n");
    EXPECT_TRUE(line_mode(run.settings()));
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"PIC.PCX"});
}

// ---- in tmux: what a person sees and types ----

struct Shell {
    Tmux tmux;
    std::string screen;
    explicit Shell(const std::string& command) {
        run_command(tmux.cmd("new-session -d -x 100 -y 30 -s show \"" + command + "\""));
    }
    bool shows(const std::string& text, int ms = 10000) {
        return wait_for(
            [&] {
                screen = tmux.pane(false);
                return screen.find(text) != std::string::npos;
            },
            ms);
    }
    bool lacks(const std::string& text, int ms = 10000) {
        return wait_for(
            [&] {
                screen = tmux.pane(false);
                return screen.find(text) == std::string::npos;
            },
            ms);
    }
};

TEST(Stop, CtrlZDuringAShowAndFgDrawsThePictureAgain) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: Ctrl-Z and fg are not checked";
    TempDir dir;
    write_picture(dir.file("PIC.PCX"));
    Shell shell("PS1='ready> ' bash --norc --noprofile -i");
    ASSERT_TRUE(shell.shows("ready>")) << shell.screen;
    shell.tmux.keys("'cd " + dir.path +
                    " && COLORTERM=truecolor " QUILLET_BINARY " PIC.PCX OUT.PCX' Enter");
    ASSERT_TRUE(shell.shows(HALF)) << shell.screen;
    shell.tmux.keys("x"); // the show pauses until the next key
    shell.tmux.keys("C-z");
    // Stopped: the shell's own screen and a terminal that echoes what is typed.
    ASSERT_TRUE(shell.shows("Stopped")) << shell.screen;
    EXPECT_EQ(shell.screen.find(HALF), std::string::npos) << shell.screen;
    shell.tmux.keys("'echo al\"\"ive' Enter");
    ASSERT_TRUE(shell.shows("\nalive\n")) << shell.screen;
    // Going on: the picture again, still paused.
    shell.tmux.keys("fg Enter");
    ASSERT_TRUE(shell.shows(HALF)) << shell.screen;
    EXPECT_EQ(shell.screen.find("alive"), std::string::npos) << shell.screen;
    shell.tmux.keys("y");
    ASSERT_TRUE(shell.shows("from Vantrel")) << shell.screen;
    shell.tmux.keys("z"); // ends the final wait
    ASSERT_TRUE(shell.shows("from Vantrel\nready>")) << shell.screen;
    shell.tmux.keys("'echo st\"\"atus $?' Enter");
    ASSERT_TRUE(shell.shows("status 0")) << shell.screen;
    EXPECT_NE(shell.screen.find("PIC.PCX read\nwrite OUT.PCX\n"), std::string::npos)
        << shell.screen;
    EXPECT_NE(shell.screen.find("\n1 file PIC.PCX read and converted to OUT.PCX\n"),
              std::string::npos)
        << shell.screen;
    EXPECT_TRUE(file_exists(dir.file("OUT.PCX")));
}

TEST(Dialogue, ArrowKeysTypedInAnAnswerAreLeftOut) {
    if (!have_tmux())
        GTEST_SKIP() << "tmux is not installed: keys typed in a terminal are not checked";
    TempDir dir;
    write_picture(dir.file("BUNNY.PCX"));
    std::string script = dir.file("run.sh");
    std::string text = "cd '" + dir.path +
                       "'\nTERM=dumb '" QUILLET_BINARY "'\necho \"status $?\"\nexec sleep 60\n";
    write_file(script, Bytes(text.begin(), text.end()));
    Shell shell("sh " + script);
    ASSERT_TRUE(shell.shows("just press Enter")) << shell.screen;
    shell.tmux.keys("BUNNY.PCX Left Left Home End F1 Enter");
    ASSERT_TRUE(shell.shows("For example: BUNNY.BMP")) << shell.screen;
    shell.tmux.keys("Enter");
    ASSERT_TRUE(shell.shows("from Vantrel")) << shell.screen;
    shell.tmux.keys("q"); // ends the final wait
    ASSERT_TRUE(shell.shows("status 0")) << shell.screen;
    EXPECT_NE(shell.screen.find("\nread BUNNY.PCX\nBUNNY.PCX read\n1 file BUNNY.PCX read and "
                                "displayed"),
              std::string::npos)
        << shell.screen;
}

TEST(Dialogue, EscapeSequencesOfKeysAreLeftOutOfAnswers) {
    TempDir dir;
    write_picture(dir.file("BUNNY.PCX"));
    // As a terminal sends them: arrows, Home and End, F1 and F5, Ctrl with an arrow, Alt and a
    // letter.
    RunResult r = run_quillet(dir.path, {},
                              "BU\x1b[D\x1b[CNNY\x1bOP.P\x1b[15~CX\x1b[1;5C\x1b[H\x1b[F\x1bx\n"
                              "\x1b[A\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(
        r.output.find("\nread BUNNY.PCX\nBUNNY.PCX read\n1 file BUNNY.PCX read and displayed"),
        std::string::npos)
        << r.output;
}

} // namespace

namespace {

// Ctrl-C while the last output is on its way into a full pipe: what went out before the signal is
// not written a second time by the exit.
TEST(Interrupt, OutputCutByCtrlCIsNotWrittenTwice) {
    TempDir dir;
    make_picture(8, 1, 1, [](int, int) { return 0; });
    const Bytes picture = written_by(write_pcx, "a.pcx");
    image_free();
    for (int i = 0; i < 150; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "A_PICTURE_WITH_A_LONGER_NAME_%03d.PCX", i);
        write_file(dir.file(name), picture);
    }
    RunResult complete = run_quillet(dir.path, {"*.PCX"});
    ASSERT_EQ(complete.status, 0);
    ASSERT_GT(complete.output.size(), 4096u);

    // The program writes its buffered lines into a pipe of one page that nobody reads yet, so
    // the write waits with a page of them out when the signal comes.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    fcntl(pipe_fds[0], F_SETPIPE_SZ, 4096);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        signal(SIGINT, SIG_DFL);
        execl(QUILLET_BINARY, QUILLET_BINARY, "*.PCX", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    ASSERT_TRUE(wait_for(
        [&] {
            int waiting = 0;
            ioctl(pipe_fds[0], FIONREAD, &waiting);
            return waiting >= 4096;
        },
        10000));
    kill(pid, SIGINT);
    std::string got = read_to_end(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    // All of it once, the line it ended on ended after Ctrl-C, or the run ended before the
    // signal came.
    EXPECT_TRUE(got == complete.output || got == complete.output + "\n") << got;
}

// ---- runs in the background of an interactive shell, and keys typed ahead ----

TEST(Background, ARunStartedWithAnAmpersandNeverStopsForTheTerminal) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: background runs are not checked";
    struct Case {
        const char* what;
        std::string args;
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {"a conversion on the card the terminal gets", "'*.PCX' '*.BMP'", {"PIC.bmp"}},
        {"a conversion without a card", "--display=none '*.PCX' '*.BMP'", {"PIC.bmp"}},
        {"a card asked for", "--display=ega '*.PCX' '*.BMP'", {"PIC.bmp"}},
        {"a run that only shows", "'*.PCX'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_picture(dir.file("PIC.PCX"));
        Shell shell("PS1='ready> ' bash --norc --noprofile -i");
        ASSERT_TRUE(shell.shows("ready>")) << shell.screen;
        // The terminal's settings before and after, and how the run ended.
        shell.tmux.keys("'cd " + dir.path + "; stty -g >before; COLORTERM=truecolor " +
                        QUILLET_BINARY " " + c.args +
                        " & wait $!; echo st\"\"atus $?; stty -g >after' Enter");
        ASSERT_TRUE(shell.shows("status ", 15000)) << shell.screen;
        EXPECT_NE(shell.screen.find("status 0"), std::string::npos) << shell.screen;
        EXPECT_EQ(shell.screen.find("Stopped"), std::string::npos) << shell.screen;
        EXPECT_EQ(shell.screen.find(HALF), std::string::npos) << shell.screen; // nothing shown
        ASSERT_TRUE(wait_for(
            [&] { return file_exists(dir.file("after")) && !read_file(dir.file("after")).empty(); },
            5000));
        EXPECT_EQ(read_file(dir.file("before")), read_file(dir.file("after")));
        for (const std::string& name : c.made) EXPECT_TRUE(file_exists(dir.file(name))) << name;
    }
}

TEST(Background, KillEndsABackgroundRunAtOnce) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: background runs are not checked";
    TempDir dir;
    Shell shell("PS1='ready> ' bash --norc --noprofile -i");
    ASSERT_TRUE(shell.shows("ready>")) << shell.screen;
    // The dialogue waits for an answer from a pipe that never brings one; the help text goes to
    // the terminal.
    shell.tmux.keys("'cd " + dir.path + " && sleep 30 | " QUILLET_BINARY " &' Enter");
    ASSERT_TRUE(shell.shows("just press Enter")) << shell.screen;
    shell.tmux.keys("'kill %1; wait %1; echo st\"\"atus $?' Enter");
    ASSERT_TRUE(shell.shows("status ", 5000)) << shell.screen;
    EXPECT_NE(shell.screen.find("status 143"), std::string::npos) << shell.screen;
    shell.tmux.keys("'jobs; echo no\"\"thing-left' Enter");
    ASSERT_TRUE(shell.shows("nothing-left")) << shell.screen;
    EXPECT_EQ(shell.screen.find("Stopped"), std::string::npos) << shell.screen;
}

TEST(TypedAhead, AShowAndAWaitTakeOnlyTheKeysThatEndThem) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: keys typed ahead are not checked";
    TempDir dir;
    write_picture(dir.file("PIC.PCX"));
    Shell shell("PS1='ready> ' bash --norc --noprofile -i");
    ASSERT_TRUE(shell.shows("ready>")) << shell.screen;
    shell.tmux.keys("'cd " + dir.path +
                    " && COLORTERM=truecolor " QUILLET_BINARY " PIC.PCX' Enter");
    ASSERT_TRUE(shell.shows(HALF)) << shell.screen;
    // x pauses the show, y ends the pause, z ends the final wait: the line after them is the
    // shell's.
    shell.tmux.keys("'xyzecho kept-l\"\"ine' Enter");
    ASSERT_TRUE(shell.shows("\nkept-line\n")) << shell.screen;
    EXPECT_NE(shell.screen.find("1 file PIC.PCX read and displayed"), std::string::npos)
        << shell.screen;
}

} // namespace
