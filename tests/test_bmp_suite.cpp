// The public BMP Suite beside the project: its 1- and 4-bit good files read as their reference
// pictures show them, its files of 8 bits and more as their references brought down to sixteen
// colours by the rule, and every file of its good, questionable and bad sets goes through the
// reader and the program without a fault, refused where it is not a picture we read, with its
// reason. The 1- and 4-bit good references are compared through row digests in
// tests/fixtures/bmp/bmpsuite_refs.txt; the run-length coded questionable ones and the deep files
// through the suite's own pictures, whose transparent pixels are those the file's codes pass
// over. The two deep files without a picture of their own are compared with ImageMagick's
// decoding of them, through digests in tests/fixtures/bmp/bmpsuite_peer_refs.txt.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_bmp_support.h"
#include "tests/test_deep_support.h"
#include "tests/test_png_support.h"

namespace fs = std::filesystem;

namespace {

#define NEED_SUITE()                                                                               \
    const std::string suite = bmpsuite_dir();                                                      \
    if (suite.empty()) GTEST_SKIP() << "no BMP Suite at " QUILLET_SOURCE_DIR "/../shared/bmpsuite"

// What the reader makes of each file of a depth it reads; every other file is refused.
const std::map<std::string, ReadResult> EXPECTED = {
    {"g/pal1.bmp", READ_COMPLETE},
    {"g/pal1bg.bmp", READ_COMPLETE},
    {"g/pal1wb.bmp", READ_COMPLETE},
    {"g/pal4.bmp", READ_COMPLETE},
    {"g/pal4gs.bmp", READ_COMPLETE},
    {"g/pal4rle.bmp", READ_COMPLETE},
    {"g/pal8-0.bmp", READ_COMPLETE},
    {"g/pal8.bmp", READ_COMPLETE},
    {"g/pal8gs.bmp", READ_COMPLETE},
    {"g/pal8nonsquare.bmp", READ_COMPLETE},
    {"g/pal8os2.bmp", READ_COMPLETE},
    {"g/pal8rle.bmp", READ_COMPLETE},
    {"g/pal8topdown.bmp", READ_COMPLETE},
    {"g/pal8v4.bmp", READ_COMPLETE},
    {"g/pal8v5.bmp", READ_COMPLETE},
    {"g/pal8w124.bmp", READ_COMPLETE},
    {"g/pal8w125.bmp", READ_COMPLETE},
    {"g/pal8w126.bmp", READ_COMPLETE},
    {"g/rgb16-565.bmp", READ_COMPLETE},
    {"g/rgb16-565pal.bmp", READ_COMPLETE},
    {"g/rgb16.bmp", READ_COMPLETE},
    {"g/rgb16bfdef.bmp", READ_COMPLETE},
    {"g/rgb24.bmp", READ_COMPLETE},
    {"g/rgb24pal.bmp", READ_COMPLETE},
    {"g/rgb32.bmp", READ_COMPLETE},
    {"g/rgb32bf.bmp", READ_COMPLETE},
    {"g/rgb32bfdef.bmp", READ_COMPLETE},
    {"q/pal1p1.bmp", READ_COMPLETE},      // one colour in its table
    {"q/pal1huffmsb.bmp", READ_FAILED},   // compression 3: no row
    {"q/pal4rlecut.bmp", READ_COMPLETE},  // deltas, and an early end of bitmap
    {"q/pal4rletrns.bmp", READ_COMPLETE}, // deltas
    {"q/pal8offs.bmp", READ_COMPLETE},
    {"q/pal8os2-hs.bmp", READ_COMPLETE},
    {"q/pal8os2-sz.bmp", READ_COMPLETE},
    {"q/pal8os2sp.bmp", READ_COMPLETE},
    {"q/pal8os2v2-16.bmp", READ_COMPLETE}, // a header of 16 bytes, its other fields 0
    {"q/pal8os2v2-40sz.bmp", READ_COMPLETE},
    {"q/pal8os2v2-sz.bmp", READ_COMPLETE},
    {"q/pal8os2v2.bmp", READ_COMPLETE},
    {"q/pal8oversizepal.bmp", READ_COMPLETE},
    {"q/pal8rlecut.bmp", READ_COMPLETE},
    {"q/pal8rletrns.bmp", READ_COMPLETE},
    {"q/rgb16-231.bmp", READ_COMPLETE},
    {"q/rgb16-3103.bmp", READ_COMPLETE},
    {"q/rgb16faketrns.bmp", READ_COMPLETE},
    {"q/rgb24largepal.bmp", READ_COMPLETE},
    {"q/rgb24lprof.bmp", READ_COMPLETE},
    {"q/rgb24prof.bmp", READ_COMPLETE},
    {"q/rgb24prof2.bmp", READ_COMPLETE}, // in its colours as stored, without its profile
    {"q/rgb32-111110.bmp", READ_COMPLETE},
    {"q/rgb32-7187.bmp", READ_COMPLETE},
    {"q/rgb32-xbgr.bmp", READ_COMPLETE},
    {"q/rgb32fakealpha.bmp", READ_COMPLETE},
    {"q/rgb32h52.bmp", READ_COMPLETE},
    {"q/rgba16-1924.bmp", READ_COMPLETE},
    {"q/rgba16-4444.bmp", READ_COMPLETE},
    {"q/rgba16-5551.bmp", READ_COMPLETE},
    {"q/rgba32-1.bmp", READ_COMPLETE},
    {"q/rgba32-1010102.bmp", READ_COMPLETE},
    {"q/rgba32-2.bmp", READ_COMPLETE},
    {"q/rgba32-61754.bmp", READ_COMPLETE},
    {"q/rgba32-81284.bmp", READ_COMPLETE},
    {"q/rgba32h56.bmp", READ_COMPLETE},
    {"b/badbitssize.bmp", READ_COMPLETE}, // fields that are not read
    {"b/baddens1.bmp", READ_COMPLETE},
    {"b/baddens2.bmp", READ_COMPLETE},
    {"b/badfilesize.bmp", READ_COMPLETE},
    {"b/badheadersize.bmp", READ_COMPLETE}, // 66 bytes: the colours follow it
    {"b/badplanes.bmp", READ_COMPLETE},
    {"b/badrle.bmp", READ_FAILED}, // the first row runs past its end
    {"b/badrle4.bmp", READ_FAILED},
    {"b/badrle4bis.bmp", READ_PARTIAL},
    {"b/badrle4ter.bmp", READ_PARTIAL},
    {"b/badrlebis.bmp", READ_PARTIAL},
    {"b/badrleter.bmp", READ_PARTIAL},
    {"b/pal8badindex.bmp", READ_COMPLETE}, // values past its table are black
    {"b/rgb16-880.bmp", READ_COMPLETE},    // a blue field of no bits: no blue
    {"b/shortfile.bmp", READ_PARTIAL},
};

// What the reader says of some of the files it does not read whole.
const std::map<std::string, std::string> REASONS = {
    {"b/badbitcount.bmp",
     "30000 bits per pixel; Quillet reads Windows bitmaps of 1, 4, 8, 16, 24 or 32 bits per pixel"},
    {"b/badpalettesize.bmp", "the file ends in its colour table"},
    {"b/badrle.bmp", "a run goes past the end of row 1 of 64"},
    {"b/badrle4.bmp", "a run goes past the end of row 1 of 64"},
    {"b/badrle4bis.bmp", "a delta leads past the last column in row 22 of 64"},
    {"b/badrle4ter.bmp", "a delta leads past the last column in row 22 of 64"},
    {"b/badrlebis.bmp", "a delta leads past the last column in row 22 of 64"},
    {"b/badrleter.bmp", "a delta leads past the last column in row 22 of 64"},
    {"b/shortfile.bmp", "the data ends in row 14 of 64"},
    {"b/badwidth.bmp", "width -127 is less than 1"},
    {"b/reallybig.bmp", "width 3000000 is more than 65528"},
    {"b/rletopdown.bmp", "a top-down bitmap cannot be run-length coded"},
    {"q/pal2.bmp",
     "2 bits per pixel; Quillet reads Windows bitmaps of 1, 4, 8, 16, 24 or 32 bits per pixel"},
    {"q/rgba64.bmp",
     "64 bits per pixel; Quillet reads Windows bitmaps of 1, 4, 8, 16, 24 or 32 bits per pixel"},
    {"q/rgb24jpeg.bmp",
     "compression 4 (JPEG); Quillet reads plain, run-length coded and bit-field bitmaps"},
    {"q/rgb24png.bmp",
     "compression 5 (PNG); Quillet reads plain, run-length coded and bit-field bitmaps"},
    {"q/pal1huffmsb.bmp",
     "compression 3 (Huffman coding); Quillet reads plain, run-length coded and bit-field bitmaps"},
    {"q/rgb24rle24.bmp", "compression 4 (24-bit run-length coding); Quillet reads plain, "
                         "run-length coded and bit-field bitmaps"},
    {"q/rgba32abf.bmp",
     "compression 6; Quillet reads plain, run-length coded and bit-field bitmaps"},
};

// Files that show g/pal1.bmp's picture, though the suite gives them no reference.
const char* const LIKE_PAL1[] = {"b/badbitssize.bmp", "b/baddens1.bmp",      "b/baddens2.bmp",
                                 "b/badfilesize.bmp", "b/badheadersize.bmp", "b/badplanes.bmp"};

std::vector<std::string> suite_files(const std::string& suite) {
    std::vector<std::string> names;
    for (const char* set : {"g", "q", "b"})
        for (const std::string& f : list_dir(suite + "/" + set))
            if (f.size() > 4 && f.substr(f.size() - 4) == ".bmp")
                names.push_back(std::string(set) + "/" + f);
    return names;
}

struct Reference {
    uint32_t width, height;
    std::vector<uint32_t> rows;
};

std::map<std::string, Reference> references(const char* fixture = "bmpsuite_refs.txt") {
    std::map<std::string, Reference> refs;
    std::ifstream in(bmp_fixture(fixture));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name;
        Reference r;
        words >> name >> r.width >> r.height;
        std::string hex;
        while (words >> hex) r.rows.push_back(uint32_t(std::stoul(hex, nullptr, 16)));
        refs[name] = r;
    }
    return refs;
}

// The digests of the store's rows in the palette's colours, up to `width`.
std::vector<uint32_t> row_digests(uint32_t width, const std::vector<Rgb>& colours) {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    std::vector<uint32_t> rows;
    Bytes rgb(3 * width);
    for (uint16_t y = 0; y < h; ++y) {
        for (uint16_t x = 0; x < width; ++x) {
            uint8_t i = store_index(x, y);
            Rgb c = i < colours.size() ? colours[i] : Rgb{};
            std::copy(c.begin(), c.end(), rgb.begin() + 3 * x);
        }
        rows.push_back(fnv1a(rgb.data(), rgb.size()));
    }
    return rows;
}

TEST(BmpSuite, EveryFileReadOrRefused) {
    NEED_SUITE();
    std::vector<std::string> files = suite_files(suite);
    ASSERT_GE(files.size(), 80u);
    TempDir dir;
    for (const std::string& f : files) {
        auto e = EXPECTED.find(f);
        ReadResult want = e == EXPECTED.end() ? READ_FAILED : e->second;
        Reason why{};
        ReadResult got = read_bmp((suite + "/" + f).c_str(), &why);
        EXPECT_EQ(got, want) << f;
        // A reason for every file not read whole: a few words, no capital first, no full stop.
        std::string reason = why.text;
        if (got == READ_COMPLETE) {
            EXPECT_EQ(reason, "") << f;
        } else {
            EXPECT_FALSE(reason.empty()) << f;
            EXPECT_TRUE(reason.empty() ||
                        (!std::isupper(uint8_t(reason[0])) && reason.back() != '.'))
                << f << ": " << reason;
        }
        auto r = REASONS.find(f);
        if (r != REASONS.end()) {
            EXPECT_EQ(reason, r->second) << f;
        }
        if (got == READ_FAILED) continue;
        // What was read can be written both ways.
        EXPECT_EQ(write_bmp(dir.file("x.bmp").c_str()), 1) << f;
        EXPECT_EQ(write_pcx(dir.file("x.pcx").c_str()), 1) << f;
    }
}

TEST(BmpSuite, GoodFilesShowTheirReferences) {
    NEED_SUITE();
    std::map<std::string, Reference> refs = references();
    ASSERT_EQ(refs.size(), 6u);
    for (const auto& [name, ref] : refs) {
        SCOPED_TRACE(name);
        ASSERT_EQ(read_bmp((suite + "/" + name).c_str()), READ_COMPLETE);
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        ASSERT_EQ(w, (ref.width + 7) & ~7u);
        ASSERT_EQ(h, ref.height);
        // A 1-bit picture is black and white, its bits inverted where the table's first colour
        // is the lighter: shown in the file's own two colours, it is the reference.
        std::vector<Rgb> colours = palette_now();
        if (planes == 1) {
            EXPECT_EQ(colours, (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
            colours = one_bit_look(bmp_table(read_file(suite + "/" + name)));
        }
        EXPECT_EQ(row_digests(ref.width, colours), ref.rows) << "as read";
        std::vector<std::vector<uint8_t>> indices = store_indices(uint16_t(ref.width));

        // Converted: the same colour indices. A 4-bit picture keeps its colours; a 1-bit one its
        // black and white.
        TempDir dir;
        std::string bmp = dir.file("x.bmp"), pcx = dir.file("x.pcx");
        ASSERT_EQ(write_bmp(bmp.c_str()), 1);
        ASSERT_EQ(write_pcx(pcx.c_str()), 1);
        for (const std::string& path : {bmp, pcx}) {
            ReadResult r = path == bmp ? read_bmp(path.c_str()) : read_pcx(path.c_str());
            ASSERT_EQ(r, READ_COMPLETE) << path;
            EXPECT_EQ(store_indices(uint16_t(ref.width)), indices) << path;
            if (planes == 4) {
                EXPECT_EQ(row_digests(ref.width, palette_now()), ref.rows) << path;
            } else {
                EXPECT_EQ(palette_now(), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}})) << path;
            }
        }
    }
}

// The run-length coded questionable files against the suite's own pictures: the pixels the
// reference leaves transparent are those no code gives, which are colour 0; every other pixel
// shows the reference's colour.
TEST(BmpSuite, DeltasShowTheirReferences) {
    NEED_SUITE();
    for (const char* name : {"pal4rletrns", "pal4rlecut"}) {
        SCOPED_TRACE(name);
        PngPicture ref;
        std::string error;
        ASSERT_TRUE(read_png(suite + "/ref/" + name + ".png", &ref, &error)) << error;
        ASSERT_EQ(read_bmp((suite + "/q/" + name + ".bmp").c_str()), READ_COMPLETE);
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        ASSERT_EQ(w, (ref.width + 7) & ~7u);
        ASSERT_EQ(h, ref.height);
        std::vector<Rgb> colours = palette_now();
        uint32_t transparent = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < ref.width; ++x) {
                uint8_t i = store_index(uint16_t(x), uint16_t(y));
                const Rgba& r = ref.at(x, y);
                if (r[3] == 0) {
                    ++transparent;
                    ASSERT_EQ(i, 0) << "x " << x << " y " << y;
                } else {
                    ASSERT_LT(i, colours.size());
                    ASSERT_EQ(colours[i], (Rgb{r[0], r[1], r[2]})) << "x " << x << " y " << y;
                }
            }
        EXPECT_GT(transparent, 0u);
    }
}

// The files of 8 bits and more against the suite's pictures of them, each pixel brought down by
// the rule. Where the picture leaves a pixel transparent, it is one that no code of the file
// gives (colour 0 of the file, its table's first colour) or one whose alpha is 0, whose colour
// the picture does not keep, which is not compared.
enum class Clear { NONE, PASSED_OVER, NOT_KEPT };
struct DeepFile {
    const char* name;
    const char* ref;
    Clear clear;
    uint32_t clear_pixels;
};
const DeepFile DEEP[] = {
    {"g/pal8-0.bmp", "pal8", Clear::NONE, 0},
    {"g/pal8.bmp", "pal8", Clear::NONE, 0},
    {"g/pal8gs.bmp", "pal8gs", Clear::NONE, 0},
    {"g/pal8os2.bmp", "pal8", Clear::NONE, 0},
    {"g/pal8rle.bmp", "pal8", Clear::NONE, 0},
    {"g/pal8topdown.bmp", "pal8", Clear::NONE, 0},
    {"g/pal8v4.bmp", "pal8", Clear::NONE, 0},
    {"g/pal8v5.bmp", "pal8", Clear::NONE, 0},
    {"g/pal8w124.bmp", "pal8w124", Clear::NONE, 0},
    {"g/pal8w125.bmp", "pal8w125", Clear::NONE, 0},
    {"g/pal8w126.bmp", "pal8w126", Clear::NONE, 0},
    {"g/rgb16-565.bmp", "rgb16-565", Clear::NONE, 0},
    {"g/rgb16-565pal.bmp", "rgb16-565", Clear::NONE, 0},
    {"g/rgb16.bmp", "rgb16", Clear::NONE, 0},
    {"g/rgb16bfdef.bmp", "rgb16", Clear::NONE, 0},
    {"g/rgb24.bmp", "rgb24", Clear::NONE, 0},
    {"g/rgb24pal.bmp", "rgb24", Clear::NONE, 0},
    {"g/rgb32.bmp", "rgb24", Clear::NONE, 0},
    {"g/rgb32bf.bmp", "rgb24", Clear::NONE, 0},
    {"g/rgb32bfdef.bmp", "rgb24", Clear::NONE, 0},
    {"q/pal8offs.bmp", "pal8", Clear::NONE, 0},
    {"q/pal8os2-hs.bmp", "pal8", Clear::NONE, 0},
    {"q/pal8os2-sz.bmp", "pal8", Clear::NONE, 0},
    {"q/pal8os2sp.bmp", "pal8", Clear::NONE, 0},
    {"q/pal8os2v2-16.bmp", "pal8", Clear::NONE, 0},
    {"q/pal8os2v2-40sz.bmp", "pal8", Clear::NONE, 0},
    {"q/pal8os2v2-sz.bmp", "pal8", Clear::NONE, 0},
    {"q/pal8os2v2.bmp", "pal8", Clear::NONE, 0},
    {"q/pal8oversizepal.bmp", "pal8", Clear::NONE, 0},
    {"q/pal8rlecut.bmp", "pal8rlecut", Clear::PASSED_OVER, 1745},
    {"q/pal8rletrns.bmp", "pal8rletrns", Clear::PASSED_OVER, 416},
    {"q/rgb16-231.bmp", "rgb16-231", Clear::NONE, 0},
    {"q/rgb16-3103.bmp", "rgb16-3103", Clear::NONE, 0},
    {"q/rgb16faketrns.bmp", "rgb16", Clear::NONE, 0},
    {"q/rgb24largepal.bmp", "rgb24", Clear::NONE, 0},
    {"q/rgb24lprof.bmp", "rgb24", Clear::NONE, 0},
    {"q/rgb24prof.bmp", "rgb24", Clear::NONE, 0},
    {"q/rgb32-111110.bmp", "rgb24", Clear::NONE, 0},
    {"q/rgb32-7187.bmp", "rgb32-7187", Clear::NONE, 0},
    {"q/rgb32-xbgr.bmp", "rgb24", Clear::NONE, 0},
    {"q/rgb32fakealpha.bmp", "rgb24", Clear::NONE, 0},
    {"q/rgb32h52.bmp", "rgb24", Clear::NONE, 0},
    {"q/rgba16-1924.bmp", "rgba16-1924", Clear::NOT_KEPT, 286},
    {"q/rgba16-4444.bmp", "rgba16-4444", Clear::NOT_KEPT, 286},
    {"q/rgba16-5551.bmp", "rgba16-5551", Clear::NOT_KEPT, 416},
    {"q/rgba32-1.bmp", "rgba32", Clear::NOT_KEPT, 286},
    {"q/rgba32-1010102.bmp", "rgba32-1010102", Clear::NOT_KEPT, 303},
    {"q/rgba32-2.bmp", "rgba32", Clear::NOT_KEPT, 286},
    {"q/rgba32-61754.bmp", "rgba32-61754", Clear::NOT_KEPT, 286},
    {"q/rgba32-81284.bmp", "rgba32-81284", Clear::NOT_KEPT, 286},
    {"q/rgba32h56.bmp", "rgba32", Clear::NOT_KEPT, 286},
    {"b/rgb16-880.bmp", "rgb16-880", Clear::NONE, 0},
};
// Not compared: q/rgb24prof2.bmp, whose colours are right only through the profile it carries,
// which is not read.

TEST(BmpSuite, DeepFilesShowTheirReferencesBroughtDown) {
    NEED_SUITE();
    size_t deep_files = 0;
    for (const auto& [name, result] : EXPECTED) {
        Bytes file = read_file(suite + "/" + name);
        uint32_t bits = get_le32(file, 14) == 12 ? get_le16(file, 24) : get_le16(file, 28);
        deep_files += bits > 4 && result == READ_COMPLETE;
    }
    EXPECT_EQ(deep_files, std::size(DEEP) + 3); // the one not compared here, and those below
    for (const DeepFile& d : DEEP) {
        SCOPED_TRACE(d.name);
        PngPicture ref;
        std::string error;
        ASSERT_TRUE(read_png(suite + "/ref/" + d.ref + ".png", &ref, &error)) << error;
        ASSERT_EQ(read_bmp((suite + "/" + d.name).c_str()), READ_COMPLETE);
        std::vector<Rgb> table = bmp_table(read_file(suite + "/" + d.name));
        uint32_t clear = 0;
        auto colour = [&](uint32_t x, uint32_t y) -> std::optional<Colour> {
            const Rgba& r = ref.at(x, y);
            if (r[3] == 0 && d.clear != Clear::NONE) {
                ++clear;
                if (d.clear == Clear::NOT_KEPT) return std::nullopt;
                return Colour{table.at(0)[0], table.at(0)[1], table.at(0)[2]};
            }
            return Colour{r[0], r[1], r[2]};
        };
        EXPECT_EQ(store_differs(ref.width, ref.height, colour), "");
        EXPECT_EQ(clear, d.clear_pixels);
    }
    image_free();
}

// The deep files without an exact picture of their own, against ImageMagick's decoding of them
// brought down by the rule: g/pal8nonsquare.bmp, whose picture is stretched, and
// b/pal8badindex.bmp, whose values past its table of 101 colours are black here (ImageMagick
// shows its first colour there).
TEST(BmpSuite, DeepFilesWithoutTheirOwnPictureAsImageMagickShowsThem) {
    NEED_SUITE();
    std::map<std::string, Reference> refs = references("bmpsuite_peer_refs.txt");
    ASSERT_EQ(refs.size(), 2u);
    for (const auto& [name, ref] : refs) {
        SCOPED_TRACE(name);
        ASSERT_EQ(read_bmp((suite + "/" + name).c_str()), READ_COMPLETE);
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        ASSERT_EQ(w, (ref.width + 7) & ~7u);
        ASSERT_EQ(h, ref.height);
        EXPECT_EQ(planes, 4);
        std::vector<uint32_t> rows;
        for (uint16_t y = 0; y < h; ++y) {
            Bytes indices;
            for (uint16_t x = 0; x < ref.width; ++x) indices.push_back(store_colour_index(x, y));
            rows.push_back(fnv1a(indices.data(), indices.size()));
        }
        EXPECT_EQ(rows, ref.rows);
    }
    image_free();
}

TEST(BmpSuite, DamagedHeadersStillShowThePicture) {
    NEED_SUITE();
    Reference pal1 = references()["g/pal1.bmp"];
    ASSERT_EQ(pal1.rows.size(), 64u);
    for (const char* name : LIKE_PAL1) {
        ASSERT_EQ(read_bmp((suite + "/" + name).c_str()), READ_COMPLETE) << name;
        EXPECT_EQ(row_digests(pal1.width, palette_now()), pal1.rows) << name;
    }
}

// The program itself over each set, to both kinds of target: one line for each file, as the
// reader decided, and the run goes on to its end.
TEST(BmpSuite, ProgramRunsOverEverySet) {
    NEED_SUITE();
    for (const char* set : {"g", "q", "b"}) {
        for (const char* target : {"*.PCX", "*.BMP"}) {
            SCOPED_TRACE(std::string(set) + " to " + target);
            TempDir dir;
            // Run in the set's folder, which is only read, writing into the temporary one.
            RunResult r = run_quillet(suite + "/" + set, {"*.bmp", dir.path + "/" + target});
            ASSERT_LT(r.status, 128) << r.output;
            EXPECT_NE(r.output.find(FAREWELL_TEXT), std::string::npos) << r.output;
            int written = 0;
            for (const std::string& f : list_dir(suite + "/" + set)) {
                if (f.size() < 4 || f.substr(f.size() - 4) != ".bmp") continue;
                std::string key = std::string(set) + "/" + f;
                auto e = EXPECTED.find(key);
                ReadResult want = e == EXPECTED.end() ? READ_FAILED : e->second;
                const char* said = want == READ_COMPLETE  ? " read\n"
                                   : want == READ_PARTIAL ? " partly read: "
                                                          : " could not be read";
                EXPECT_NE(r.output.find("\n" + f + said), std::string::npos) << key;
                if (want != READ_FAILED) ++written;
            }
            EXPECT_EQ(list_dir(dir.path).size(), size_t(written));
        }
    }
}

} // namespace
