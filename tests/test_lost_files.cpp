// Runs of the real program where a file could be lost without a word: two sources whose targets
// differ only in case, a picture of another program where a Print Shop graphic or its name file
// would go, a source named that is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/pcx.h"
#include "image/image_store.h"
#include "tests/picture_fixture.h"
#include "tests/test_support.h"

namespace {

std::string summary(int n, const std::string& source, const std::string& target,
                    const std::string& written = "") {
    return "\n" + std::to_string(n) + (n == 1 ? " file " : " files ") + source + " read and " +
           written + "converted to " + target + FAREWELL;
}

// A small PCX of the project's own writer, each seed another picture.
Bytes pcx_picture(int seed) {
    make_picture(24, 6, 1, [seed](int x, int y) { return (x * 3 + y + seed) % 5 == 0; });
    Bytes b = written_by(write_pcx, "p.pcx");
    image_free();
    return b;
}

// What the program makes of one source alone, converted with `target_pattern`: the bytes of the
// file `made`.
Bytes converted_alone(const std::string& name, const Bytes& source,
                      const std::string& target_pattern, const std::string& made) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("OUT"));
    write_file(dir.file(name), source);
    EXPECT_EQ(run_quillet(dir.path, {name, target_pattern}).status, 0);
    return read_file(dir.file(made));
}

TEST(CaseClash, ASecondSourceNeverReplacesWhatTheFirstWrote) {
    const Bytes first = pcx_picture(1), second = pcx_picture(2);
    struct Case {
        std::string target_pattern, first_target, second_target;
        std::vector<std::string> made; // by the first source, beside the two sources
    };
    const Case cases[] = {
        // The second target is found as the file the first one wrote, and named as it is.
        {"*.bmp", "Pic.bmp", "Pic.bmp", {"Pic.bmp"}},
        {"*.PNG", "Pic.png", "Pic.png", {"Pic.png", "Pic.pnm"}},
        {"OUT/*.PCX", "OUT/Pic.pcx", "OUT/Pic.pcx", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target_pattern);
        TempDir dir;
        std::filesystem::create_directory(dir.file("OUT"));
        write_file(dir.file("Pic.PCX"), first);
        write_file(dir.file("pic.pcx"), second);
        RunResult r = run_quillet(dir.path, {"*.pcx", c.target_pattern});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "\nread *.pcx\nPic.PCX read\nwrite " + c.first_target +
                                "\npic.pcx read\nwrite " + c.second_target + "\n" +
                                c.second_target +
                                " could not be written: already written from Pic.PCX in this run" +
                                summary(2, "*.pcx", c.target_pattern, "1 "));
        std::vector<std::string> names = c.made;
        names.push_back("OUT");
        names.push_back("Pic.PCX");
        names.push_back("pic.pcx");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(list_dir(dir.path), names);
        EXPECT_EQ(read_file(dir.file("Pic.PCX")), first);
        EXPECT_EQ(read_file(dir.file("pic.pcx")), second);
        // The first picture's target holds the first picture.
        EXPECT_EQ(read_file(dir.file(c.first_target)),
                  converted_alone("Pic.PCX", first, c.target_pattern, c.first_target));
    }
}

TEST(CaseClash, OneTargetForEveryPictureStillTakesThemInTurn) {
    TempDir dir;
    write_file(dir.file("Pic.PCX"), pcx_picture(1));
    write_file(dir.file("pic.pcx"), pcx_picture(2));
    RunResult r = run_quillet(dir.path, {"*.pcx", "ALL.PCX"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "\nread *.pcx\nPic.PCX read\nwrite ALL.PCX\npic.pcx read\nwrite ALL.PCX" +
                            summary(2, "*.pcx", "ALL.PCX"));
    EXPECT_EQ(read_file(dir.file("ALL.PCX")),
              converted_alone("pic.pcx", pcx_picture(2), "ALL.PCX", "ALL.PCX"));
}

TEST(CaseClash, ALaterSourceReadsWhatTheTargetBeforeItMadeOfIt) {
    // A target is in place before the next source is read, even where that source is the target
    // under its own name or through a symbolic link.
    const Bytes first = pcx_picture(1), second = pcx_picture(2);
    auto again = [](const Bytes& b, const std::string& target) {
        return converted_alone(target, b, target, target);
    };
    struct Case {
        const char* what;
        std::vector<std::string> sources; // after A.PCX, the first picture
        std::string target;
        int conversions; // of the first picture, that the target holds in the end
    };
    const Case cases[] = {
        {"the target is the next source", {"B.PCX"}, "B.PCX", 2},
        {"the next source is a link to the target", {"L.PCX", "T.PCX"}, "T.PCX", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("A.PCX"), first);
        write_file(dir.file(c.target), second);
        if (c.sources[0] == "L.PCX") std::filesystem::create_symlink(c.target, dir.file("L.PCX"));
        RunResult r = run_quillet(dir.path, {"*.PCX", c.target});
        EXPECT_EQ(r.status, 0) << r.output;
        std::string lines = "\nread *.PCX\nA.PCX read\nwrite " + c.target;
        for (const std::string& s : c.sources)
            lines += "\n" + s.substr(0, 1) + ".PCX read\nwrite " + c.target;
        EXPECT_EQ(r.output, lines + summary(1 + int(c.sources.size()), "*.PCX", c.target));
        Bytes expected = converted_alone("A.PCX", first, c.target, c.target);
        for (int i = 1; i < c.conversions; ++i) expected = again(expected, c.target);
        EXPECT_EQ(read_file(dir.file(c.target)), expected);
    }
}

TEST(CaseClash, InPlaceEachSourceIsWrittenOverItselfAlone) {
    // However the directory lists them, the first target is the file just read, never the
    // other source, which the run has still to read.
    for (bool lower_first : {false, true}) {
        SCOPED_TRACE(lower_first ? "pic.pcx made first" : "Pic.PCX made first");
        TempDir dir;
        const Bytes first = pcx_picture(1), second = pcx_picture(2);
        if (lower_first) write_file(dir.file("pic.pcx"), second);
        write_file(dir.file("Pic.PCX"), first);
        if (!lower_first) write_file(dir.file("pic.pcx"), second);
        RunResult r = run_quillet(dir.path, {"*.pcx", "*.pcx"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"Pic.PCX", "pic.pcx"}));
        EXPECT_EQ(read_file(dir.file("Pic.PCX")),
                  converted_alone("Pic.PCX", first, "*.pcx", "Pic.PCX"));
        EXPECT_EQ(read_file(dir.file("pic.pcx")),
                  converted_alone("pic.pcx", second, "*.pcx", "pic.pcx"));
    }
}

// The first bytes of a Portable Network Graphics file, and a little of what follows them.
Bytes png_picture() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0};
}

TEST(ForeignFiles, PicturesOfOtherProgramsAreNotWrittenOver) {
    const Bytes netpbm = {'P', '4', '\n', '8', ' ', '1', '\n', 0x5A};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Bytes>> there; // beside BUNNY.PCX
        std::string target, line;                         // the reason, after the target's name
    };
    const Case cases[] = {
        {"a netpbm picture where the name file goes",
         {{"BUNNY.pnm", netpbm}},
         "BUNNY.PNG",
         "BUNNY.PNG could not be written: BUNNY.pnm is in the way and is not a 16-byte name file"},
        {"a Portable Network Graphics picture where the graphic goes",
         {{"BUNNY.png", png_picture()}},
         "BUNNY.PNG",
         "BUNNY.png could not be written: a Portable Network Graphics picture of that name is in "
         "the way"},
        {"one under another case, found as the target is",
         {{"bunny.png", png_picture()}},
         "*.PNG",
         "bunny.png could not be written: a Portable Network Graphics picture of that name is in "
         "the way"},
        {"a .cng target over a picture with that signature",
         {{"BUNNY.cng", png_picture()}},
         "*.CNG",
         "BUNNY.cng could not be written: a Portable Network Graphics picture of that name is in "
         "the way"},
        {"a name file of 17 bytes",
         {{"BUNNY.pnm", Bytes(17, ' ')}},
         "*.PNG",
         "BUNNY.png could not be written: BUNNY.pnm is in the way and is not a 16-byte name file"},
    };
    const Bytes bunny = pcx_picture(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("BUNNY.PCX"), bunny);
        for (const auto& [name, bytes] : c.there) write_file(dir.file(name), bytes);
        std::string printed = c.line.substr(0, c.line.find(' '));
        RunResult r = run_quillet(dir.path, {"BUNNY.PCX", c.target});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "\nread BUNNY.PCX\nBUNNY.PCX read\nwrite " + printed + "\n" + c.line +
                                summary(1, "BUNNY.PCX", c.target, "0 "));
        // Nothing written, nothing touched.
        std::vector<std::string> names{"BUNNY.PCX"};
        for (const auto& [name, bytes] : c.there) {
            names.push_back(name);
            EXPECT_EQ(read_file(dir.file(name)), bytes) << name;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(list_dir(dir.path), names);
    }

    // A directory where the name file goes is no name file either.
    TempDir dir;
    write_file(dir.file("BUNNY.PCX"), bunny);
    std::filesystem::create_directory(dir.file("BUNNY.pnm"));
    RunResult r = run_quillet(dir.path, {"BUNNY.PCX", "BUNNY.PNG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("\nBUNNY.PNG could not be written: BUNNY.pnm is in the way"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"BUNNY.PCX", "BUNNY.pnm"}));
}

TEST(ForeignFiles, EarlierGraphicsAndNameFilesAreReplaced) {
    TempDir dir;
    const Bytes bunny = pcx_picture(4);
    write_file(dir.file("BUNNY.PCX"), bunny);
    write_file(dir.file("BUNNY.png"), Bytes(590, 0)); // an earlier graphic
    write_file(dir.file("BUNNY.pnm"), Bytes(16, 'x'));
    RunResult r = run_quillet(dir.path, {"*.PCX", "*.PNG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              "\nread *.PCX\nBUNNY.PCX read\nwrite BUNNY.png" + summary(1, "*.PCX", "*.PNG"));
    EXPECT_EQ(read_file(dir.file("BUNNY.png")),
              converted_alone("BUNNY.PCX", bunny, "*.PNG", "BUNNY.png"));
    EXPECT_EQ(read_file(dir.file("BUNNY.pnm")),
              converted_alone("BUNNY.PCX", bunny, "*.PNG", "BUNNY.pnm"));
}

TEST(MissingSource, ANameWithoutWildcardsMustBeThere) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("PICS"));
    write_file(dir.file("PICS/.HIDDEN.PCX"), pcx_picture(5));
    struct Case {
        std::string source, line; // the line after "read SOURCE"; none for a pattern
    };
    const Case cases[] = {
        {"NONE.PCX", "NONE.PCX could not be read: no such file or directory"},
        {"NODIR/A.PCX", "NODIR/A.PCX could not be read: no such file or directory"},
        {"PICS/.HIDDEN.PCX", "PICS/.HIDDEN.PCX could not be read: a hidden file: names that begin "
                             "with a dot are passed "
                             "over"},
        {"N*.PCX", ""}, // wildcards that match nothing: a run of no files
        {"NO?E.PCX", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        RunResult r = run_quillet(dir.path, {c.source, "X.BMP"});
        EXPECT_EQ(r.status, c.line.empty() ? 0 : 1);
        EXPECT_EQ(r.output, "\nread " + c.source + (c.line.empty() ? "" : "\n" + c.line) +
                                summary(0, c.source, "X.BMP"));
    }
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"PICS"});
}

} // namespace
