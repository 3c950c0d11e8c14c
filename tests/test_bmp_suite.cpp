// The public BMP Suite beside the project: its 1- and 4-bit good files read as their reference
// pictures show them, and every file of its good, questionable and bad sets goes through the
// reader and the program without a fault, refused where it is not a picture we read, with its
// reason. The good references are compared through row digests in
// tests/fixtures/bmp/bmpsuite_refs.txt; the run-length coded questionable ones through the
// suite's own pictures, whose transparent pixels are those the file's codes pass over.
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
#include "tests/test_png_support.h"

namespace fs = std::filesystem;

namespace {

#define NEED_SUITE()                                                                               \
    const std::string suite = bmpsuite_dir();                                                      \
    if (suite.empty()) GTEST_SKIP() << "no BMP Suite at " QUILLET_SOURCE_DIR "/../shared/bmpsuite"

// What the reader makes of each file that has 1 or 4 bits per pixel; every other file is refused.
const std::map<std::string, ReadResult> EXPECTED = {
    {"g/pal1.bmp", READ_COMPLETE},
    {"g/pal1bg.bmp", READ_COMPLETE},
    {"g/pal1wb.bmp", READ_COMPLETE},
    {"g/pal4.bmp", READ_COMPLETE},
    {"g/pal4gs.bmp", READ_COMPLETE},
    {"g/pal4rle.bmp", READ_COMPLETE},
    {"q/pal1p1.bmp", READ_COMPLETE},      // one colour in its table
    {"q/pal1huffmsb.bmp", READ_FAILED},   // compression 3: no row
    {"q/pal4rlecut.bmp", READ_COMPLETE},  // deltas, and an early end of bitmap
    {"q/pal4rletrns.bmp", READ_COMPLETE}, // deltas
    {"b/badbitssize.bmp", READ_COMPLETE}, // fields that are not read
    {"b/baddens1.bmp", READ_COMPLETE},
    {"b/baddens2.bmp", READ_COMPLETE},
    {"b/badfilesize.bmp", READ_COMPLETE},
    {"b/badheadersize.bmp", READ_COMPLETE}, // 66 bytes: the colours follow it
    {"b/badplanes.bmp", READ_COMPLETE},
    {"b/badrle4.bmp", READ_FAILED}, // the first row runs past its end
    {"b/badrle4bis.bmp", READ_PARTIAL},
    {"b/badrle4ter.bmp", READ_PARTIAL},
    {"b/shortfile.bmp", READ_PARTIAL},
};

// What the reader says of some of the files it does not read whole.
const std::map<std::string, std::string> REASONS = {
    {"b/badrle4.bmp", "a run goes past the end of row 1 of 64"},
    {"b/badrle4bis.bmp", "a delta leads past the last column in row 22 of 64"},
    {"b/badrle4ter.bmp", "a delta leads past the last column in row 22 of 64"},
    {"b/shortfile.bmp", "the data ends in row 14 of 64"},
    {"b/badwidth.bmp", "width -127 is less than 1"},
    {"b/rletopdown.bmp",
     "8 bits per pixel; Quillet reads Windows bitmaps of 1 or 4 bits per pixel"},
    {"g/pal8os2.bmp", "8 bits per pixel; Quillet reads Windows bitmaps of 1 or 4 bits per pixel"},
    {"g/rgb24.bmp", "24 bits per pixel; Quillet reads Windows bitmaps of 1 or 4 bits per pixel"},
    {"q/pal1huffmsb.bmp",
     "compression 3 (Huffman coding); Quillet reads plain or 4-bit run-length coded bitmaps"},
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

std::map<std::string, Reference> references() {
    std::map<std::string, Reference> refs;
    std::ifstream in(bmp_fixture("bmpsuite_refs.txt"));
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

std::vector<Rgb> palette_now() {
    std::vector<Rgb> p(palette_count());
    for (uint16_t i = 0; i < p.size(); ++i) palette_get(i, &p[i][0], &p[i][1], &p[i][2]);
    return p;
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
            EXPECT_NE(r.output.find("\n\nThank you for using Quillet from Vantrel"),
                      std::string::npos)
                << r.output;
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
