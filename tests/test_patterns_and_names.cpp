// Runs of the real program as a new user makes them: text after the '*' of a target, patterns
// that cannot work, a literal name beside one that differs only in case, a directory mistyped,
// a summary after failed writes, --no-clobber, and every file named as the directory spells it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/test_support.h"

namespace {

Bytes bunny() {
    return read_file(QUILLET_SOURCE_DIR "/samples/BUNNY.PCX");
}

struct Case {
    const char* what;
    std::vector<std::string> there; // files made before the run ("dir/" makes a directory)
    std::vector<std::string> args;
    int status;
    std::string output;             // after the first line break, up to the farewell
    std::vector<std::string> after; // the directory's names after the run
};

// Each case gets a TempDir of its own, so files left by one run cannot match the next one's
// patterns or appear in its final list.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& name : c.there) {
            // The parent path serves both spellings: for "out/" it is out itself, for
            // "clipart/a/BUNNY.PCX" it is clipart/a. create_directories accepts a directory that
            // is already there.
            std::filesystem::create_directories(
                std::filesystem::path(dir.file(name)).parent_path());
            // back() needs a name that is not empty. Ten zero bytes are fewer than the 128 of a
            // PCX header, so reading pic.pcx fails.
            if (name.back() != '/')
                write_file(dir.file(name), name == "pic.pcx" ? Bytes(10, 0) : bunny());
        }
        RunResult r = run_quillet(dir.path, c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        // A run ends with the farewell; a pattern refused ends before it.
        bool ran = c.output.rfind("read ", 0) == 0;
        // rfind with position 0 can match at the very start and nowhere else, so it tests for a
        // prefix: "read *.PCX..." expects the farewell, "*_*.BMP could not..." a single line
        // break.
        EXPECT_EQ(r.output, "\n" + c.output + (ran ? FAREWELL : "\n"));
        EXPECT_EQ(r.errors, "");
        // Order counts too, so the expected names stand in byte order, capitals first: A.PCX,
        // A.bmp, B.BMP, B.PCX. The contents of a subdirectory do not show; out/NEWBUNNY-2.pcx
        // appears here as out.
        EXPECT_EQ(list_dir(dir.path), c.after);
    }
}

// The star stands for the found name without its extension: BUNNY.PCX with *_new.BMP gives
// BUNNY_new.bmp. The extension of these new targets comes out in small letters, while the summary
// repeats the arguments as typed.
TEST(TargetPatterns, TextAfterTheStarFollowsTheFoundName) {
    run_cases({
        {"a suffix",
         {"BUNNY.PCX"},
         {"*.PCX", "*_new.BMP"},
         0,
         "read *.PCX\nBUNNY.PCX read\nwrite BUNNY_new.bmp\n1 file *.PCX read and converted to "
         "*_new.BMP",
         {"BUNNY.PCX", "BUNNY_new.bmp"}},
        {"a prefix and a suffix, in a directory",
         {"BUNNY.PCX", "out/"},
         {"BUNNY.PCX", "out/NEW*-2.PCX"},
         0,
         "read BUNNY.PCX\nBUNNY.PCX read\nwrite out/NEWBUNNY-2.pcx\n1 file BUNNY.PCX read and "
         "converted to out/NEW*-2.PCX",
         {"BUNNY.PCX", "out"}},
        {"the source itself is not replaced",
         {"BUNNY.PCX"},
         {"*.PCX", "*2.PCX"},
         0,
         "read *.PCX\nBUNNY.PCX read\nwrite BUNNY2.pcx\n1 file *.PCX read and converted to *2.PCX",
         {"BUNNY.PCX", "BUNNY2.pcx"}},
    });
}

// A refusal means status 1, no "read" line and an unchanged directory. The last case has one
// argument, so the check also covers showing a picture, and its backslashes part directories as
// slashes do, which puts the ? in the directory part.
TEST(TargetPatterns, WildcardsThatCannotWorkAreRefusedBeforeTheRun) {
    run_cases({
        {"a second * in the target",
         {"BUNNY.PCX"},
         {"*.PCX", "*_*.BMP"},
         1,
         "*_*.BMP could not be written: a target takes one * and no ?",
         {"BUNNY.PCX"}},
        {"a ? in the target",
         {"BUNNY.PCX"},
         {"*.PCX", "B?.BMP"},
         1,
         "B?.BMP could not be written: a target takes one * and no ?",
         {"BUNNY.PCX"}},
        {"a * in the target's directory",
         {"BUNNY.PCX", "out/"},
         {"*.PCX", "o*/A.BMP"},
         1,
         "o*/A.BMP could not be written: wildcards are matched in the last part of a name only",
         {"BUNNY.PCX", "out"}},
        {"a * in the source's directory",
         {"clipart/a/BUNNY.PCX"},
         {"clipart/*/*.PCX", "*.BMP"},
         1,
         "clipart/*/*.PCX could not be read: wildcards are matched in the last part of a name "
         "only",
         {"clipart"}},
        {"a ? in the source's directory, only shown",
         {"clipart/a/BUNNY.PCX"},
         {"clipart\\?\\*.PCX"},
         1,
         "clipart\\?\\*.PCX could not be read: wildcards are matched in the last part of a name "
         "only",
         {"clipart"}},
    });
}

// This needs a file system that tells Pic.PCX from pic.pcx. An exact match wins; for PIC.PCX there
// is none and Pic.PCX is taken, as status 0 confirms, because pic.pcx would have failed in its
// header.
TEST(SourcePatterns, ALiteralNameNamesOneFile) {
    // pic.pcx holds no picture: its line tells which file was read.
    run_cases({
        {"the file of exactly that name",
         {"Pic.PCX", "pic.pcx"},
         {"Pic.PCX", "B.BMP"},
         0,
         "read Pic.PCX\nPic.PCX read\nwrite B.BMP\n1 file Pic.PCX read and converted to B.BMP",
         {"B.BMP", "Pic.PCX", "pic.pcx"}},
        {"the other one of exactly that name",
         {"Pic.PCX", "pic.pcx"},
         {"pic.pcx", "B.BMP"},
         1,
         "read pic.pcx\npic.pcx could not be read: the file ends in its header\n0 files pic.pcx "
         "read and converted to B.BMP",
         {"Pic.PCX", "pic.pcx"}},
        {"none of exactly that name: the first in another case",
         {"Pic.PCX", "pic.pcx"},
         {"PIC.PCX"},
         0,
         "read PIC.PCX\nPic.PCX read\n1 file PIC.PCX read and displayed",
         {"Pic.PCX", "pic.pcx"}},
    });
}

// A directory that cannot be listed gives status 1, while one that exists without a match gives
// status 0. When shapes finds Shapes, the output keeps the directory as typed and takes the file's
// name from the disk.
TEST(SourcePatterns, ADirectoryThatIsNotThereIsAFailure) {
    run_cases({
        {"no such directory",
         {"BUNNY.PCX"},
         {"nodir/*.PCX", "*.BMP"},
         1,
         "read nodir/*.PCX\nnodir/*.PCX could not be read: no such file or directory\n0 files "
         "nodir/*.PCX read and converted to *.BMP",
         {"BUNNY.PCX"}},
        {"a file where the directory would be",
         {"BUNNY.PCX"},
         {"BUNNY.PCX/*.PCX"},
         1,
         "read BUNNY.PCX/*.PCX\nBUNNY.PCX/*.PCX could not be read: not a directory\n0 files "
         "BUNNY.PCX/*.PCX read and displayed",
         {"BUNNY.PCX"}},
        {"a directory of another case is found",
         {"Shapes/BUNNY.PCX"},
         {"shapes/*.PCX"},
         0,
         "read shapes/*.PCX\nshapes/BUNNY.PCX read\n1 file shapes/*.PCX read and displayed",
         {"Shapes"}},
        {"a directory that matches nothing is still a run of 0 files",
         {"shapes/"},
         {"shapes/*.PCX", "*.BMP"},
         0,
         "read shapes/*.PCX\n0 files shapes/*.PCX read and converted to *.BMP",
         {"shapes"}},
    });
}

// The summary counts conversions separately when they fall short of the files read. A failed write
// makes the status 1, but the next picture is still processed. In the second case B.PCX meets the
// existing B.BMP, which is a directory, instead of making B.bmp.
TEST(Summary, SaysHowManyTargetsWereWritten) {
    run_cases({
        {"none written",
         {"shapes/A.PCX", "shapes/B.PCX"},
         {"shapes/*.PCX", "nodir/*.BMP"},
         1,
         "read shapes/*.PCX\nshapes/A.PCX read\nwrite nodir/A.bmp\nnodir/A.bmp could not be "
         "written: no such file or directory\nshapes/B.PCX read\nwrite nodir/B.bmp\nnodir/B.bmp "
         "could not be written: no such file or directory\n2 files shapes/*.PCX read and 0 "
         "converted to nodir/*.BMP",
         {"shapes"}},
        {"one of two written",
         {"A.PCX", "B.PCX", "B.BMP/"},
         {"*.PCX", "*.BMP"},
         1,
         "read *.PCX\nA.PCX read\nwrite A.bmp\nB.PCX read\nwrite B.BMP\nB.BMP could not be "
         "written: is a directory\n2 files *.PCX read and 1 converted to *.BMP",
         {"A.PCX", "A.bmp", "B.BMP", "B.PCX"}},
    });
}

// The option works before or after the names. A target counts as existing in another letter case
// too, so B.PCX meets b.bmp, and also when the same run made it: ALL.BMP takes A.PCX and refuses
// B.PCX.
TEST(NoClobber, AnExistingTargetIsNeverReplaced) {
    const std::string exists = " could not be written: it exists (--no-clobber)";
    run_cases({
        {"a target there, and one not there",
         {"A.PCX", "B.PCX", "b.bmp"},
         {"-n", "*.PCX", "*.BMP"},
         1,
         "read *.PCX\nA.PCX read\nwrite A.bmp\nB.PCX read\nwrite b.bmp\nb.bmp" + exists +
             "\n2 files *.PCX read and 1 converted to *.BMP",
         {"A.PCX", "A.bmp", "B.PCX", "b.bmp"}},
        {"one target for every picture takes the first",
         {"A.PCX", "B.PCX"},
         {"*.PCX", "ALL.BMP", "--no-clobber"},
         1,
         "read *.PCX\nA.PCX read\nwrite ALL.BMP\nB.PCX read\nwrite ALL.BMP\nALL.BMP" + exists +
             "\n2 files *.PCX read and 1 converted to ALL.BMP",
         {"A.PCX", "ALL.BMP", "B.PCX"}},
        {"a source in place",
         {"A.PCX"},
         {"--no-clobber", "A.PCX", "A.PCX"},
         1,
         "read A.PCX\nA.PCX read\nwrite A.PCX\nA.PCX" + exists +
             "\n1 file A.PCX read and 0 converted to A.PCX",
         {"A.PCX"}},
    });
    // The file there keeps its bytes.
    TempDir dir;
    write_file(dir.file("A.PCX"), bunny());
    // run_cases compares names and not contents, so the bytes are checked here. Three are too few
    // for a bitmap, so a replaced file could not pass for this one.
    write_file(dir.file("A.BMP"), Bytes{1, 2, 3});
    EXPECT_EQ(run_quillet(dir.path, {"-n", "A.PCX", "*.BMP"}).status, 1);
    // The parentheses round Bytes{1, 2, 3} keep the preprocessor from splitting it at its commas
    // into extra macro arguments.
    EXPECT_EQ(read_file(dir.file("A.BMP")), (Bytes{1, 2, 3}));
}

TEST(Names, EachFileIsNamedAsTheDirectorySpellsIt) {
    run_cases({
        {"a source found by a pattern",
         {"BALLOONS.PCX"},
         {"*.pcx"},
         0,
         "read *.pcx\nBALLOONS.PCX read\n1 file *.pcx read and displayed",
         {"BALLOONS.PCX"}},
        {"a literal source in another case",
         {"BUNNY.PCX"},
         {"bunny.pcx"},
         0,
         "read bunny.pcx\nBUNNY.PCX read\n1 file bunny.pcx read and displayed",
         {"BUNNY.PCX"}},
        {"a target replaced under its own name",
         {"BUNNY.PCX", "BUNNY.BMP"},
         {"*.PCX", "*.BMP"},
         0,
         "read *.PCX\nBUNNY.PCX read\nwrite BUNNY.BMP\n1 file *.PCX read and converted to *.BMP",
         {"BUNNY.BMP", "BUNNY.PCX"}},
        {"a new target as built",
         {"BUNNY.PCX"},
         {"*.PCX", "*.BMP"},
         0,
         "read *.PCX\nBUNNY.PCX read\nwrite BUNNY.bmp\n1 file *.PCX read and converted to *.BMP",
         {"BUNNY.PCX", "BUNNY.bmp"}},
        {"a name file in the way",
         {"BUNNY.PCX", "BUNNY.pnm"},
         {"BUNNY.PCX", "bunny.png"},
         1,
         "read BUNNY.PCX\nBUNNY.PCX read\nwrite bunny.png\nbunny.png could not be written: "
         "BUNNY.pnm is in the way and is not a 16-byte name file\n1 file BUNNY.PCX read and 0 "
         "converted to bunny.png",
         {"BUNNY.PCX", "BUNNY.pnm"}},
    });
}

} // namespace

namespace {

TEST(Replace, TheNewFileKeepsTheOldOnesOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "only root replaces a file of another user";
    TempDir dir;
    write_file(dir.file("A.PCX"), bunny());
    // Made once, given to the user nobody, then replaced: a bitmap, a graphic and its name file.
    std::vector<ino_t> before;
    // The first pass creates the files, hands them over and notes their inodes. The second
    // replaces them and stops before the handover, so the checks below see what the program left.
    for (int run = 0; run < 2; ++run) {
        for (const char* target : {"A.BMP", "A.PNG"}) {
            RunResult r = run_quillet(dir.path, {"A.PCX", target});
            EXPECT_EQ(r.status, 0) << r.output;
        }
        if (run > 0) break;
        for (const char* name : {"A.BMP", "A.PNG", "A.pnm"}) {
            ASSERT_EQ(chown(dir.file(name).c_str(), NOBODY, NOBODY), 0);
            ASSERT_EQ(chmod(dir.file(name).c_str(), 0640), 0);
            struct stat st;
            ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
            // The inodes are read back by index below, so both lists of names must keep the same
            // order.
            before.push_back(st.st_ino);
        }
    }
    int i = 0;
    for (const char* name : {"A.BMP", "A.PNG", "A.pnm"}) {
        struct stat st;
        ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
        // A different inode shows that another file took the name. Made by root, it would not
        // belong to NOBODY unless the owner and group were carried over.
        EXPECT_NE(st.st_ino, before[size_t(i++)]) << name << " was not replaced";
        EXPECT_EQ(st.st_uid, NOBODY) << name;
        EXPECT_EQ(st.st_gid, NOBODY) << name;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
}

TEST(Replace, ATargetOfSeveralNamesBecomesAFileOfItsOwn) {
    TempDir dir;
    write_file(dir.file("A.PCX"), bunny());
    write_file(dir.file("A.BMP"), Bytes{1, 2, 3});
    // Both names now share one inode, so writing into A.BMP in place would change OLD.BMP as well.
    ASSERT_EQ(link(dir.file("A.BMP").c_str(), dir.file("OLD.BMP").c_str()), 0);
    EXPECT_EQ(run_quillet(dir.path, {"A.PCX", "A.BMP"}).status, 0);
    EXPECT_EQ(read_file(dir.file("OLD.BMP")), (Bytes{1, 2, 3})); // the other name keeps it
    EXPECT_GT(read_file(dir.file("A.BMP")).size(), 3u);
}

} // namespace
