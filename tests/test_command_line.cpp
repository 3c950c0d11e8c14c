// The manners of the command line: --help, --version and the options that are not known, a
// warning when a shell expanded a pattern, and the final wait only where someone reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "driver/run.h"
#include "host/terminal/console.h"
#include "host/terminal/keyboard.h"
#include "host/process/process.h"
#include "pc/pc.h"
#include "tests/test_support.h"

namespace {

TEST(CommandLine, HelpSaysHowToUseIt) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        RunResult r = run_quillet(dir.path, {option}, "*.PCX\n\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(r.output.rfind("Usage: quillet", 0), 0u) << r.output;
        for (const char* said :
             {"quillet SOURCE TARGET", "quillet SOURCE ", "quillet   ", ".pcx", ".bmp", ".png",
              ".cng", "'*.PCX'", "--display=CARD", "ega, cga, hercules", "--sync",
              "QUILLET_DISPLAY", "TERM", "COLORTERM", "NO_COLOR", "quillet(1)"})
            EXPECT_NE(r.output.find(said), std::string::npos) << said;
        EXPECT_EQ(r.output.back(), '\n');
        EXPECT_EQ(r.output.find("Welcome"), std::string::npos); // no dialogue
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{});
    }
}

TEST(CommandLine, VersionIsTheProjects) {
    ASSERT_TRUE(std::regex_match(QUILLET_VERSION, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    for (const char* option : {"--version", "-V"}) {
        TempDir dir;
        RunResult r = run_quillet(dir.path, {option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.output, "quillet " QUILLET_VERSION "\n") << option;
        EXPECT_EQ(r.errors, "") << option;
    }
}

TEST(CommandLine, OptionsItDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errors;
    };
    const Case cases[] = {
        {{"--frobnicate"}, 2, "quillet: unknown option --frobnicate (try quillet --help)\n"},
        {{"*.PCX", "--help=no"}, 2, "quillet: unknown option --help=no (try quillet --help)\n"},
        {{"--display"}, 2, "quillet: --display needs a card (try quillet --help)\n"},
        {{"--display=vga", "*.PCX"}, 2, "quillet: unknown display vga (try quillet --help)\n"},
        {{"--display", "vga", "*.PCX"}, 2, "quillet: unknown display vga (try quillet --help)\n"},
        // A dash and a name of no known kind is an option it does not know.
        {{"-v"}, 2, "quillet: unknown option -v (try quillet --help)\n"},
        {{"*.PCX", "-x", "*.BMP"}, 2, "quillet: unknown option -x (try quillet --help)\n"},
        // --help and --version are acted on once every option is known good.
        {{"--version", "--frob"}, 2, "quillet: unknown option --frob (try quillet --help)\n"},
        {{"--help", "--display=vga"}, 2, "quillet: unknown display vga (try quillet --help)\n"},
        {{"--display=\x1b[2J"}, 2, "quillet: unknown display ?[2J (try quillet --help)\n"},
        // In their order: the first that ends the run decides.
        {{"--frobnicate", "--help"},
         2,
         "quillet: unknown option --frobnicate (try quillet --help)\n"},
        {{"--help", "--frobnicate"},
         2,
         "quillet: unknown option --frobnicate (try quillet --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir dir;
        RunResult r = run_quillet(dir.path, c.args, "*.PCX\n\n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.output, "");
    }
    // A known card is taken, and the names around it are names; a single dash is a name.
    TempDir dir;
    RunResult r = run_quillet(dir.path, {"--display=cga", "-A.PCX", "--display=none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "");
    EXPECT_NE(r.output.find("\nread -A.PCX\n-A.PCX could not be read: no such file or directory"),
              std::string::npos)
        << r.output;
}

TEST(CommandLine, CardsValuesAndTheEndOfTheOptions) {
    // Card names in any case, the value as the next argument, and "--" before names that look
    // like options: each run converts X.PCX to the name given.
    struct Case {
        std::vector<std::string> args;
        std::string target;
    };
    const Case cases[] = {
        {{"--display", "none", "X.PCX", "Y.BMP"}, "Y.BMP"},
        {{"--display=NONE", "X.PCX", "Y.BMP"}, "Y.BMP"},
        {{"--display", "None", "X.PCX", "Y.BMP"}, "Y.BMP"},
        {{"X.PCX", "--", "-v.BMP"}, "-v.BMP"},
        {{"--", "X.PCX", "--help.BMP"}, "--help.BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TempDir dir;
        write_file(dir.file("X.PCX"), read_file(QUILLET_SOURCE_DIR "/samples/BUNNY.PCX"));
        RunResult r = run_quillet(dir.path, c.args);
        EXPECT_EQ(r.status, 0) << r.output << r.errors;
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(file_exists(dir.file(c.target))) << r.output;
    }
}

TEST(CommandLine, AFullStandardOutputIsAFailure) {
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    TempDir dir;
    write_file(dir.file("BUNNY.PCX"), read_file(QUILLET_SOURCE_DIR "/samples/BUNNY.PCX"));
    for (const char* args : {"--help", "--version", "BUNNY.PCX B.BMP", "'N*.PCX'"}) {
        SCOPED_TRACE(args);
        // Standard error into the pipe, standard output to the full device.
        std::string command =
            "cd '" + dir.path + "' && " QUILLET_BINARY " " + args + " 2>&1 >/dev/full </dev/null";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string errors;
        char buf[256];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) errors.append(buf, n);
        int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(errors, "quillet: write error: no space left on device\n");
    }
    EXPECT_TRUE(file_exists(dir.file("B.BMP"))); // the run went on
}

TEST(CommandLine, MoreThanTwoNamesAreMostOftenAnExpandedPattern) {
    TempDir dir;
    for (const char* name : {"A.PCX", "B.PCX", "C.PCX", "D.PCX"}) write_file(dir.file(name), {});
    RunResult r = run_quillet(dir.path, {"A.PCX", "B.PCX", "C.PCX", "D.PCX"}, "\n");
    EXPECT_EQ(r.status, 0); // the dialogue, and an empty first answer
    EXPECT_EQ(r.errors, "quillet: 4 names given; quote patterns such as '*.PCX' so that Quillet "
                        "matches them itself\n");
    EXPECT_EQ(r.output.rfind("\nWelcome to Quillet", 0), 0u) << r.output;
    // Options are not names; no names at all are no warning.
    r = run_quillet(dir.path, {"--display=none", "A.PCX", "B.PCX", "C.PCX"}, "\n");
    EXPECT_NE(r.errors.find("quillet: 3 names given;"), std::string::npos) << r.errors;
    r = run_quillet(dir.path, {}, "\n");
    EXPECT_EQ(r.errors, "");
}

// ---- the final wait, by the clock the waits use ----

struct Waited {
    int status;
    unsigned long paused_ms, key_checks;
};

// The whole run in this process: pauses add up instead of sleeping, and the keyboard is open but
// nobody types.
Waited run_here(std::vector<std::string> args, int terminal, PcCard card = PC_CARD_MONO_TEXT) {
    fresh_run_machine(card);
    keyboard_script(nullptr, 0, 0);
    pause_fake(1);
    con_test_terminal(terminal);
    con_capture_begin();
    args.insert(args.begin(), "quillet");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Waited w{quillet_run(int(argv.size()), argv.data()), 0, 0};
    con_capture_end();
    w.paused_ms = pause_total_ms();
    w.key_checks = keyboard_script_checks();
    con_test_terminal(-1);
    pause_fake(0);
    keyboard_script_end();
    return w;
}

TEST(FinalWait, OnlyWhereSomeoneCanReadTheLastLines) {
    TempDir dir;
    const std::string none = dir.path + "/N*.PCX", bunny = dir.path + "/BUNNY.PCX";
    write_file(bunny, read_file(QUILLET_SOURCE_DIR "/samples/BUNNY.PCX"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        unsigned long on_terminal_ms; // output to a file or a pipe never waits
        PcCard card = PC_CARD_MONO_TEXT;
    };
    const Case cases[] = {
        {"a run that showed a picture", {bunny}, 0, 3000, PC_CARD_VGA},
        {"a run that found nothing to show", {none}, 0, 0, PC_CARD_VGA},
        {"a run without a card to show on", {bunny}, 0, 0},
        {"a name it cannot use", {"PIC.TGA"}, 1, 5000},
        {"--help", {"--help"}, 0, 0},
        {"--version", {"--version"}, 0, 0},
        {"an unknown option", {"--frobnicate"}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Waited on_terminal = run_here(c.args, 1, c.card);
        EXPECT_EQ(on_terminal.status, c.status);
        EXPECT_EQ(on_terminal.paused_ms, c.on_terminal_ms);
        bool shows = c.card != PC_CARD_MONO_TEXT; // a show checks for keys too
        if (!shows) {
            EXPECT_EQ(on_terminal.key_checks, c.on_terminal_ms / 500); // two looks a second
        }
        Waited to_file = run_here(c.args, 0, c.card);
        EXPECT_EQ(to_file.status, c.status);
        EXPECT_EQ(to_file.paused_ms, 0u);
        if (!shows) {
            EXPECT_EQ(to_file.key_checks, 0u);
        }
    }
}

} // namespace
