// Runs of the real program in temporary directories: arguments, dialogue, messages, statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/test_support.h"

namespace {

// Compared byte for byte with the start of the output in the runs that ask questions, so a change
// to the program's help wording must be made here too.
const char HELP_TEXT[] = "\nWelcome to Quillet, the art conversion utility from Vantrel."
                         "\nThis utility converts .PCX files to either Windows Bitmap (.BMP)"
                         "\nor New Print Shop (.PNG) files."
                         "\n"
                         "\nIf you have questions, and are a registered Tessary user,"
                         "\ncall Vantrel Technical Support at (503) 555-0142 9AM - 5 PM,"
                         "\nPacific Standard Time."
                         "\n"
                         "\n"
                         "\nTO CONVERT A SINGLE FILE:"
                         "\nType <filename>.PCX then press Enter"
                         "\nFor example: BUNNY.PCX"
                         "\n"
                         "\nTO CONVERT ALL THE FILES IN A TESSARY DIRECTORY:"
                         "\nType *.PCX then press Enter"
                         "\n"
                         "\nIf you don't want to convert any files now, just press Enter"
                         "\n";

// A complete 16 × 2 black-and-white PCX whose first byte of data is `mark`.
Bytes small_pcx(uint8_t mark = 0x11) {
    // A PCX header is 128 bytes. The fields set here are one bit per pixel, one plane and two
    // bytes per row; the last column is 15 and the last row 1, both counted from 0, which gives 16
    // × 2.
    Bytes h(128, 0);
    h[0] = 10, h[1] = 5, h[2] = 1, h[3] = 1;
    h[8] = 15, h[10] = 1, h[65] = 1, h[66] = 2;
    // Two rows of two bytes. PCX run-length coding takes bytes below 0xC0 as plain pixels, so a
    // `mark` below that stands for itself, as the values passed in these tests do. The whole file
    // is 132 bytes.
    Bytes data = {mark, 0x22, 0x33, 0x44};
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

// Builds the closing lines of a run. `n` counts the files that were read, wholly or in part, not
// those written: summary(1, "*.PCX", "displayed") gives "\n1 file *.PCX read and displayed" and
// the farewell, while 0 takes the plural "files".
std::string summary(int n, const std::string& pattern, const std::string& end) {
    return "\n" + std::to_string(n) + (n == 1 ? " file " : " files ") + pattern + " read and " +
           end + FAREWELL;
}

TEST(Dialogue, AnswersDecideTheRun) {
    TempDir dir;
    write_file(dir.file("BUNNY.PCX"), small_pcx());
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        // What must follow HELP_TEXT; empty when the run stops at the first question.
        std::string after_help;
    };
    const std::string star_question =
        "\nNow type * for the file name (or a new name) and new file type"
        "\n(either .PNG or .BMP). For example: *.BMP\n";
    const std::string plain_question = "\nNow type the file name (or a new name) and new file type"
                                       "\n(either .PNG or .BMP). For example: BUNNY.BMP\n";
    // The cases share one directory and their order matters: the last one creates OUT.PCX, which
    // the "*.PCX" case before it would otherwise find and list as well. Input that ends at a
    // question gives status 1, while an empty line is an answer and gives 0.
    const Case cases[] = {
        {{}, "", 1, ""},                  // input ends at the first question
        {{}, "\n", 0, ""},                // nothing to do
        {{"a", "b", "c"}, "\r\n", 0, ""}, // three arguments: the dialogue; CR LF is a line end
        {{}, "*.PCX", 1, star_question},  // input ends at the second question
        {{}, "BUNNY.PCX\n", 1, plain_question},
        {{},
         "*.PCX\n\n",
         0,
         star_question + "\nread *.PCX\nBUNNY.PCX read" + summary(1, "*.PCX", "displayed")},
        {{},
         "bunny.pcx\nOUT.PCX\n",
         0,
         plain_question + "\nread bunny.pcx\nBUNNY.PCX read\nwrite OUT.PCX" +
             summary(1, "bunny.pcx", "converted to OUT.PCX")},
    };
    for (const Case& c : cases) {
        RunResult r = run_quillet(dir.path, c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.input;
        EXPECT_EQ(r.output, HELP_TEXT + c.after_help) << c.input;
    }
    // One byte more than the 132 bytes of BUNNY.PCX, so a plain copy of the source would not pass.
    EXPECT_EQ(read_file(dir.file("OUT.PCX")).size(), 128u + 5u);
}

TEST(Names, UnknownKindsAndNamesTooLong) {
    TempDir dir;
    // Printed once after the rejected names, however many there are: the first case has two
    // unknown kinds and one list.
    const std::string list = "\nfile name must end in one of .bmp .pcx .png .cng .gif .jpg .jpeg .webp\n";
    const std::string long_name = std::string(126, 'A') + ".PCX"; // 130 characters
    struct Case {
        std::vector<std::string> args;
        std::string input, output;
    };
    // Names are checked before any search, so no case prints a "read" line. An argument of 130
    // characters is refused, and so is an answer of 128 typed in the dialogue; the next test takes
    // 129 and 127, which fixes both limits.
    const Case cases[] = {
        {{"PIC.TGA", "OUT.TXT"}, "", "\nPIC.TGA unknown kind\nOUT.TXT unknown kind" + list},
        {{"PIC.TGA", "OUT.BMP"}, "", "\nPIC.TGA unknown kind" + list},
        {{"BMP"}, "", "\nBMP unknown kind" + list}, // under four characters
        {{"*.PCX", "A"}, "", "\nA unknown kind" + list},
        {{long_name}, "", "\n" + long_name + " name too long\n"},
        {{},
         std::string(124, 'B') + ".PCX\n\n", // a 128-character answer
         HELP_TEXT +
             std::string("\nNow type the file name (or a new name) and new file type"
                         "\n(either .PNG or .BMP). For example: BUNNY.BMP\n") +
             "\n" + std::string(124, 'B') + ".PCX name too long\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_quillet(dir.path, c.args, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, c.output);
    }
    // A rejected name must leave nothing behind, not even the target of a pair in which only the
    // source was wrong.
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{});
}

TEST(Names, LongestAndShortestNamesThatAreTaken) {
    TempDir dir;
    // Taken as names: each is looked for, and found missing.
    const std::string longest = std::string(125, 'A') + ".PCX"; // 129 characters
    // The shortest is a bare extension of four characters, the longest 125 + 4 = 129. A plain name
    // that is missing counts as a failure with status 1, unlike a pattern that matches nothing.
    for (const std::string& name : {std::string(".PCX"), longest}) {
        RunResult r = run_quillet(dir.path, {name}, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "\nread " + name + "\n" + name +
                                " could not be read: no such file or directory" +
                                summary(0, name, "displayed"));
    }
    // 122 + 5 = 127 characters, the most the dialogue takes. The '*' makes it a pattern, so
    // finding nothing gives status 0 and the count follows the "read" line with no message between
    // them.
    const std::string answer = std::string(122, 'B') + "*.PCX"; // 127 characters
    RunResult r = run_quillet(dir.path, {}, answer + "\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("\nread " + answer + "\n0 files"), std::string::npos);
}

TEST(SearchLoop, PathsFromPatterns) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("PICS"));
    // Each picture has its own first data byte, so that the end of this test can tell which one a
    // converted file came from.
    write_file(dir.file("PICS/BUNNY.PCX"), small_pcx(0x01));
    write_file(dir.file("PICS/BEAR.PCX"), small_pcx(0x02));
    write_file(dir.file("PICS/CAT.PCX"), small_pcx(0x03));
    std::filesystem::create_directory(dir.file("PICS/SUB.PCX")); // directories are not found
    // A name that starts with a dot is not matched by '*': no expected output below mentions this
    // file.
    write_file(dir.file("PICS/.HIDDEN.PCX"), small_pcx());

    struct Case {
        std::vector<std::string> args;
        std::string lines; // between "read PATTERN" and the summary
        int count;
        std::vector<std::string> made;
    };
    // Found files come in name order, and their directory is printed as it was typed, backslash
    // included. A '*' in the target stands for the found file's name without directory or
    // extension, and the extension then comes out in lower case: NEW*.PCX with PICS\BEAR.PCX gives
    // NEWBEAR.pcx in the current directory. A target without '*' is used as typed, as OUT.Pcx
    // shows.
    const Case cases[] = {
        {{"PICS\\*.PCX", "NEW*.PCX"},
         "\nPICS\\BEAR.PCX read\nwrite NEWBEAR.pcx\nPICS\\BUNNY.PCX read\nwrite NEWBUNNY.pcx"
         "\nPICS\\CAT.PCX read\nwrite NEWCAT.pcx",
         3,
         {"NEWBEAR.pcx", "NEWBUNNY.pcx", "NEWCAT.pcx"}},
        {{"pics/b*.pcx", "*.PCX"}, // letters before the '*' still name the file found
         "\npics/BEAR.PCX read\nwrite BEAR.pcx\npics/BUNNY.PCX read\nwrite BUNNY.pcx",
         2,
         {"BEAR.pcx", "BUNNY.pcx"}},
        {{"PICS/?AT.PCX", "ONE.PCX"}, "\nPICS/CAT.PCX read\nwrite ONE.PCX", 1, {"ONE.PCX"}},
        {{"pics/bunny.PcX", "OUT.Pcx"}, "\npics/BUNNY.PCX read\nwrite OUT.Pcx", 1, {"OUT.Pcx"}},
        {{"PICS/*.PCX", "ALL.PCX"},
         "\nPICS/BEAR.PCX read\nwrite ALL.PCX\nPICS/BUNNY.PCX read\nwrite ALL.PCX"
         "\nPICS/CAT.PCX read\nwrite ALL.PCX",
         3,
         {"ALL.PCX"}},
        {{"PICS/N*.PCX", "X.PCX"}, "", 0, {}}, // a pattern that matches nothing
    };
    for (const Case& c : cases) {
        // A fresh working directory for each case, so that the listing holds only what that case
        // made. The pictures are reached through links in both spellings, because the patterns use
        // both and the file system may tell them apart.
        TempDir out;
        std::filesystem::create_symlink(dir.file("PICS"), out.file("PICS"));
        std::filesystem::create_symlink(dir.file("PICS"), out.file("pics"));
        RunResult r = run_quillet(out.path, c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.output, "\nread " + c.args[0] + c.lines +
                                summary(c.count, c.args[0], "converted to " + c.args[1]));
        std::vector<std::string> made = c.made;
        // The two links are in the listing as well. Sorting puts them where list_dir has them:
        // "PICS" falls after "ALL.PCX", and "pics" after the upper-case names.
        made.push_back("PICS");
        made.push_back("pics");
        std::sort(made.begin(), made.end());
        EXPECT_EQ(list_dir(out.path), made);
    }
    // The last file found is the one that stays in ALL.PCX.
    TempDir out;
    std::filesystem::create_symlink(dir.file("PICS"), out.file("PICS"));
    run_quillet(out.path, {"PICS/*.PCX", "ALL.PCX"});
    // Offset 128 is the first byte after the header. The files are written in the order BEAR
    // (0x02), BUNNY (0x01), CAT (0x03), each replacing the one before.
    EXPECT_EQ(read_file(out.file("ALL.PCX"))[128], 0x03);
}

TEST(SearchLoop, TargetKindsGiveTheirExtensions) {
    TempDir dir;
    write_file(dir.file("BUNNY.PCX"), small_pcx());
    RunResult r = run_quillet(dir.path, {"*.PCX", "*.BMP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "\nread *.PCX\nBUNNY.PCX read\nwrite BUNNY.bmp" +
                            summary(1, "*.PCX", "converted to *.BMP"));
    r = run_quillet(dir.path, {"BUNNY.PCX", "*.PNG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "\nread BUNNY.PCX\nBUNNY.PCX read\nwrite BUNNY.png" +
                            summary(1, "BUNNY.PCX", "converted to *.PNG"));
    // BUNNY.bmp is left from the first run. The .PNG target makes two files, BUNNY.png and
    // BUNNY.pnm, though the "write" message names only the first.
    EXPECT_EQ(list_dir(dir.path),
              (std::vector<std::string>{"BUNNY.PCX", "BUNNY.bmp", "BUNNY.png", "BUNNY.pnm"}));
}

TEST(SearchLoop, ShowOnlyRunInSearchOrder) {
    TempDir dir;
    // Created in the reverse of the expected order, so that the order of creation cannot pass for
    // the search order.
    write_file(dir.file("b.pcx"), small_pcx());
    write_file(dir.file("A.PCX"), small_pcx());
    RunResult r = run_quillet(dir.path, {"*.PCX"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "\nread *.PCX\nA.PCX read\nb.pcx read" + summary(2, "*.PCX", "displayed"));
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"A.PCX", "b.pcx"}));
}

TEST(SearchLoop, NamesThatDifferOnlyInCaseAreEachReadThemselves) {
    TempDir dir;
    write_file(dir.file("A.PCX"), small_pcx());
    // Ten bytes is less than the 128-byte header, so this file must fail. If the program looked
    // names up again without regard to case, it could read A.PCX twice and report no error.
    write_file(dir.file("a.PCX"), Bytes(10, 0)); // no picture
    // Each is read and named as the search found it.
    RunResult r = run_quillet(dir.path, {"*.PCX"});
    EXPECT_EQ(r.output,
              "\nread *.PCX\nA.PCX read\na.PCX could not be read: the file ends in its header" +
                  summary(1, "*.PCX", "displayed"));
    EXPECT_EQ(r.status, 1);
}

TEST(SearchLoop, TargetOfOtherCaseIsReplacedUnderItsOwnName) {
    TempDir dir;
    write_file(dir.file("BUNNY.PCX"), small_pcx(0x05));
    write_file(dir.file("out.pcx"), Bytes{1, 2, 3});
    RunResult r = run_quillet(dir.path, {"BUNNY.PCX", "OUT.PCX"});
    EXPECT_EQ(r.status, 0);
    // The existing spelling wins: no second file OUT.PCX appears beside out.pcx, and the size
    // below shows that the three old bytes were replaced.
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"BUNNY.PCX", "out.pcx"}));
    EXPECT_EQ(read_file(dir.file("out.pcx")).size(), 133u);
}

TEST(Failures, InPlaceConversionOfDamagedAndUnreadableFiles) {
    TempDir dir;
    Bytes good = small_pcx();
    // 131 bytes: row 1 is whole and row 2 has one of its two bytes, hence "row 2 of 2" in the
    // message.
    Bytes damaged(good.begin(), good.end() - 1); // the last line is cut short
    Bytes broken(good.begin(), good.begin() + 40);
    write_file(dir.file("A.PCX"), good);
    write_file(dir.file("B.PCX"), damaged);
    write_file(dir.file("C.PCX"), broken);
    RunResult r = run_quillet(dir.path, {"*.PCX", "*.PCX"});
    EXPECT_EQ(r.status, 1);
    // A and B count as read, C does not, and only A is written. The number before "converted"
    // appears because fewer files were converted than read. The target *.PCX would give A.pcx, but
    // the file already there lends its own spelling, so the source is its own target. Writing the
    // part of B that was read would destroy the original, so B is left alone.
    EXPECT_EQ(r.output,
              "\nread *.PCX\nA.PCX read\nwrite A.PCX\nB.PCX partly read: the data ends in row 2 "
              "of 2\nB.PCX left as it was\nC.PCX could not be read: the file ends in its header" +
                  summary(2, "*.PCX", "1 converted to *.PCX"));
    EXPECT_EQ(read_file(dir.file("B.PCX")), damaged);
    EXPECT_EQ(read_file(dir.file("C.PCX")), broken);
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"A.PCX", "B.PCX", "C.PCX"}));

    // To another name, the part that was read is written.
    r = run_quillet(dir.path, {"B.PCX", "D.PCX"});
    // The picture was written, but a partly read source still makes the status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              "\nread B.PCX\nB.PCX partly read: the data ends in row 2 of 2\nwrite D.PCX" +
                  summary(1, "B.PCX", "converted to D.PCX"));
    EXPECT_TRUE(file_exists(dir.file("D.PCX")));
}

TEST(Failures, UnwritableTargetLeavesNoFile) {
    TempDir dir;
    write_file(dir.file("A.PCX"), small_pcx());
    std::filesystem::create_directory(dir.file("X.PCX"));
    // The target pattern is well formed, so the source is read first and the failure shows only at
    // writing; the file then counts as read but not as converted.
    RunResult r = run_quillet(dir.path, {"A.PCX", "NODIR/*.PCX"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "\nread A.PCX\nA.PCX read\nwrite NODIR/A.pcx"
                        "\nNODIR/A.pcx could not be written: no such file or directory" +
                            summary(1, "A.PCX", "0 converted to NODIR/*.PCX"));
    r = run_quillet(dir.path, {"A.PCX", "X.PCX"}); // a directory is in the way
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("\nX.PCX could not be written: is a directory"), std::string::npos);
    // Neither failed write may leave a partial or temporary file, and the directory X.PCX must
    // still be there.
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"A.PCX", "X.PCX"}));
}

TEST(Failures, BuiltPathTooLongSkipsTheFile) {
    TempDir dir;
    std::string name = std::string(120, 'L') + ".PCX";
    write_file(dir.file(name), small_pcx());
    // Both arguments are short enough by themselves, but the built name has 20 + 120 + 4 = 144
    // characters. The message names the source, which is skipped before it is read, so the count
    // is 0.
    std::string prefix(20, 'P');
    RunResult r = run_quillet(dir.path, {"*.PCX", prefix + "*.PCX"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "\nread *.PCX\n" + name + " name too long" +
                            summary(0, "*.PCX", "converted to " + prefix + "*.PCX"));
}

TEST(Messages, ControlCharactersInNamesArePrintedAsQuestionMarks) {
    TempDir dir;
    // The name holds the terminal sequence that clears the screen. Only the escape byte is
    // replaced; "[2J" is harmless without it and stays readable.
    write_file(dir.file("A\x1b[2J.PCX"), small_pcx());
    RunResult r = run_quillet(dir.path, {"*.PCX"});
    EXPECT_EQ(r.output, "\nread *.PCX\nA?[2J.PCX read" + summary(1, "*.PCX", "displayed"));
}

// Reads what the program wrote to the terminal, until `stop` appears or the program ends.
std::string read_terminal(int master, const std::string& stop, int timeout_ms) {
    std::string seen;
    // Only the idle 50 ms polls count towards the timeout, so steady output does not use it up.
    // The search covers everything read so far, since `stop` may be split between two reads. On a
    // timeout the text so far is returned, and the caller must check it.
    for (int waited = 0; waited < timeout_ms && seen.find(stop) == std::string::npos;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            waited += 50;
            continue;
        }
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break; // the program has ended
        seen.append(buf, size_t(n));
    }
    return seen;
}

TEST(Terminal, KeysTypedDuringTheLastWaitAreNotEchoed) {
    TempDir dir;
    // The test holds the master side and plays the user: what it writes there arrives as typed
    // keys, and what it reads is what the screen would show, including any echo. O_NOCTTY keeps
    // the terminal from becoming the test's own.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Copied into a string before the fork, because ptsname may return a static buffer.
    std::string slave = ptsname(master);
    pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, so the child can take the slave side as its
        // own when it opens it.
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        dup2(fd, 0);
        dup2(fd, 1);
        // _exit, here and after execle, ends the child at once; otherwise a failed start would go
        // on running the tests as a second process.
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        // TERM=dumb: a terminal without colour has no preview; only the console is tested.
        char term[] = "TERM=dumb";
        char* env[] = {term, nullptr};
        // The first nullptr ends the arguments, and `env` replaces the whole environment. The
        // pattern matches nothing in the empty directory, so the program goes straight to its end
        // with status 0.
        execle(QUILLET_BINARY, QUILLET_BINARY, "N*.PCX", nullptr, env);
        _exit(127);
    }
    std::string seen = read_terminal(master, "from Vantrel", 5000);
    ASSERT_NE(seen.find("from Vantrel"), std::string::npos) << seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // inside a pause, not a look
    ASSERT_EQ(write(master, "xy", 2), 2);
    // This text does not occur in the output, so the call reads on until the program ends or the
    // timeout is used up, and a late echo is caught too.
    seen += read_terminal(master, "never printed", 5000);
    int status = 0;
    waitpid(pid, &status, 0);
    // Closed only after the program has ended: closing the master hangs up the terminal, which
    // could end the child by a signal instead of a normal exit.
    close(master);
    EXPECT_EQ(seen.find("xy"), std::string::npos) << seen; // no echo: the key only ends the wait
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
