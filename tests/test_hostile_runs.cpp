// Runs over files a user did not make: names of every kind the host allows, sources that are no
// files, files that go away, and directories of good, damaged and garbage pictures converted in
// place.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/convert.h"
#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "host/files/dir_search.h"
#include "image/image_store.h"
#include "tests/picture_fixture.h"
#include "tests/stored_lines.h"
#include "tests/test_support.h"

namespace {

using HostileSources = InProcessRun;

// A PCX of `planes` planes drawn with the project's own writer.
Bytes drawn_pcx(uint16_t width, uint16_t height, uint16_t planes, int seed) {
    make_picture(width, height, planes, [&](int x, int y) { return (x * 7 + y * 3 + seed) % 16; });
    Bytes b = written_by(write_pcx, "drawn.pcx");
    image_free();
    return b;
}

// What the PCX reader makes of a file: its outcome and every stored line.
struct PcxRead {
    ReadResult outcome;
    StoredPicture store;
    bool operator==(const PcxRead& o) const {
        return outcome == o.outcome && store.same_size(o.store) && store.lines == o.store.lines;
    }
};

PcxRead read_as_pcx(const std::string& path) {
    PcxRead r{read_pcx(path.c_str()), {}};
    r.store = stored_picture();
    image_free();
    return r;
}

bool printable(const std::string& s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    return true;
}

TEST(HostileNames, NamesAsTheHostGivesThem) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("src/d/e"));
    std::filesystem::create_directory(dir.file("out"));
    Bytes picture = drawn_pcx(20, 3, 1, 0);
    Bytes outside = drawn_pcx(12, 2, 4, 1);
    write_file(dir.file("EVIL.PCX"), outside);

    // Each name is taken as a whole name: a space, UTF-8, bytes that are no UTF-8, terminal
    // controls. A name holding '\' is passed over, for the path built from it would lead out
    // of the directory ("src/d\..\..\EVIL.PCX" is the top directory's EVIL.PCX).
    const std::string escape = "\x1b[2J\x1b]0;t\x07";
    for (const std::string& name :
         {std::string("my picture.PCX"), std::string("caf\xc3\xa9.PCX"),
          std::string("\xff\xfe.PCX"), escape + ".PCX", std::string("d\\..\\..\\EVIL.PCX"),
          std::string("d\\e\\NESTED.PCX")})
        write_file(dir.file("src/" + name), picture);
    write_file(dir.file("src/d/e/NESTED.PCX"), picture);
    std::string long_name = std::string(240, 'n') + ".PCX"; // a host name too long to be built
    write_file(dir.file("src/" + long_name), picture);

    RunResult r = run_quillet(dir.path, {"src/*.PCX", "out/*.BMP"});
    EXPECT_EQ(r.status, 1); // the long name was not converted
    EXPECT_TRUE(printable(r.output)) << r.output;
    EXPECT_NE(r.output.find("\nsrc/?[2J?]0;t?.PCX read\nwrite out/?[2J?]0;t?.bmp"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\n" + long_name + " name too long"), std::string::npos);
    EXPECT_NE(r.output.find("\n4 files src/*.PCX read"), std::string::npos) << r.output;

    EXPECT_EQ(list_dir(dir.file("out")),
              (std::vector<std::string>{escape + ".bmp", "caf\xc3\xa9.bmp", "my picture.bmp",
                                        "\xff\xfe.bmp"}));
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"EVIL.PCX", "out", "src"}));
    EXPECT_EQ(list_dir(dir.file("src/d/e")), std::vector<std::string>{"NESTED.PCX"});
    EXPECT_EQ(read_file(dir.file("EVIL.PCX")), outside);

    // In place, where the '\' names would have written beside the top directory's file.
    r = run_quillet(dir.file("src"), {"*.PCX", "*.BMP"});
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"EVIL.PCX", "out", "src"}));
    EXPECT_EQ(list_dir(dir.file("src/d/e")), std::vector<std::string>{"NESTED.PCX"});
}

std::string vanishing_dir;
void take_away_b(const char* name) {
    if (std::string(name) == "B.PCX") std::filesystem::remove(vanishing_dir + "/B.PCX");
    if (std::string(name) == "C.PCX") { // replaced by a FIFO that no one writes to
        std::filesystem::remove(vanishing_dir + "/C.PCX");
        mkfifo((vanishing_dir + "/C.PCX").c_str(), 0600);
    }
}

TEST_F(HostileSources, FileTakenAwayBetweenTheSearchAndTheRead) {
    TempDir dir;
    Bytes picture = drawn_pcx(16, 2, 1, 0);
    for (const char* name : {"A.PCX", "B.PCX", "C.PCX", "D.PCX"})
        write_file(dir.file(name), picture);
    std::filesystem::create_directory(dir.file("out"));
    vanishing_dir = dir.path;
    dos_find_test_hook(take_away_b);
    int result = -1;
    const std::string source = dir.path + "/*.PCX", target = dir.path + "/out/*.PCX";
    std::string out = convert_here(
        RunSides{source.c_str(), target.c_str(), kind_of_name(".pcx"), kind_of_name(".pcx")},
        &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("B.PCX could not be read"), std::string::npos) << out;
    EXPECT_NE(out.find("C.PCX could not be read"), std::string::npos) << out;
    EXPECT_NE(out.find("\n2 files"), std::string::npos) << out;
    EXPECT_EQ(list_dir(dir.file("out")), (std::vector<std::string>{"A.pcx", "D.pcx"}));
}

TEST_F(HostileSources, FifosDevicesAndDirectoriesNamedLikePictures) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("F.PCX").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("Z.PCX"));
    std::filesystem::create_symlink("/dev/null", dir.file("N.PCX"));
    std::filesystem::create_directory(dir.file("D.PCX"));
    // The search finds none of them and never waits on one: a wildcard matches nothing, and a
    // name of its own says why it is no picture file.
    RunResult r = run_quillet(dir.path, {"*.PCX", "X.BMP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("\nread *.PCX\n0 files *.PCX read"), std::string::npos) << r.output;
    const std::pair<const char*, const char*> named[] = {
        {"F.PCX", "not a regular file"},
        {"Z.PCX", "not a regular file"},
        {"N.PCX", "not a regular file"},
        {"D.PCX", "is a directory"},
    };
    for (auto [name, reason] : named) {
        r = run_quillet(dir.path, {name, "X.BMP"});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.output.find(std::string("\nread ") + name + "\n" + name +
                                " could not be read: " + reason + "\n0 files " + name + " read"),
                  std::string::npos)
            << r.output;
    }
    // A reader given one of them refuses it, and says why.
    for (auto [name, reason] : named) {
        std::string path = dir.file(name);
        using PathReader = ReadResult (*)(const char*, Reason*);
        for (PathReader read :
             {PathReader(read_pcx), PathReader(read_bmp), PathReader(read_printshop)}) {
            Reason why{};
            EXPECT_EQ(read(path.c_str(), &why), READ_FAILED) << name;
            EXPECT_STREQ(why.text, reason) << name;
        }
    }
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"D.PCX", "F.PCX", "N.PCX", "Z.PCX"}));
}

TEST(HostileRuns, InPlaceOverGoodDamagedAndGarbageFiles) {
    TempDir dir;
    std::mt19937 random(7);
    auto byte = [&] { return uint8_t(random()); };
    std::vector<std::pair<std::string, Bytes>> files;
    int n = 0;
    auto add = [&](Bytes b) { files.emplace_back("F" + std::to_string(100 + n++) + ".PCX", b); };
    for (uint16_t planes = 1; planes <= 4; ++planes) {
        Bytes good = drawn_pcx(uint16_t(9 + 13 * planes), uint16_t(2 + planes), planes, n);
        add(good);
        for (size_t cut : {size_t(0), size_t(1), size_t(64), size_t(127), size_t(128), size_t(129),
                           good.size() / 2, good.size() - 1})
            add(Bytes(good.begin(), good.begin() + long(cut)));
        for (int flips = 0; flips < 6; ++flips) { // some still read whole, with other pixels
            Bytes bad = good;
            bad[random() % bad.size()] = byte();
            add(bad);
        }
    }
    for (size_t size : {size_t(5), size_t(128), size_t(300), size_t(5000)}) {
        Bytes garbage(size);
        for (uint8_t& b : garbage) b = byte();
        add(garbage);
    }
    Bytes bmp_named_pcx = {'B', 'M', 0, 0, 0, 0};
    bmp_named_pcx.resize(200, 0);
    add(bmp_named_pcx);

    std::vector<PcxRead> before;
    for (auto& [name, bytes] : files) {
        write_file(dir.file(name), bytes);
        before.push_back(read_as_pcx(dir.file(name)));
    }
    for (int pass = 0; pass < 2; ++pass) { // and once more over what the first pass left
        RunResult r = run_quillet(dir.path, {"*.PCX", "*.PCX"});
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> names;
        for (size_t i = 0; i < files.size(); ++i) {
            const auto& [name, bytes] = files[i];
            names.push_back(name);
            if (before[i].outcome == READ_COMPLETE)
                EXPECT_EQ(read_as_pcx(dir.file(name)), before[i]) << name;
            else
                EXPECT_EQ(read_file(dir.file(name)), bytes) << name;
        }
        EXPECT_EQ(list_dir(dir.path), names);
    }
}

} // namespace
