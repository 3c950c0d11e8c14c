// The public BMP Suite beside the project: its 1- and 4-bit good files read as their reference
// pictures show them, and every file of its good, questionable and bad sets goes through the
// reader and the program without a fault, refused where it is not a picture we read. The
// references are compared through row digests in tests/fixtures/bmp/bmpsuite_refs.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_bmp_support.h"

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
    {"q/pal4rlecut.bmp", READ_PARTIAL},   // a delta
    {"q/pal4rletrns.bmp", READ_PARTIAL},  // a delta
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
    {"b/badwidth.bmp", READ_FAILED}, // width 65409: the first row is short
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
        ReadResult got = read_bmp((suite + "/" + f).c_str());
        EXPECT_EQ(got, want) << f;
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
        std::vector<Rgb> colours = palette_now();
        EXPECT_EQ(row_digests(ref.width, colours), ref.rows) << "as read";
        std::vector<std::vector<uint8_t>> indices = store_indices(uint16_t(ref.width));

        // Converted: the same colour indices. A 4-bit picture keeps its colours; a 1-bit one is
        // black and white, so pal1wb and pal1bg keep their bits rather than their colours.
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
                                   : want == READ_PARTIAL ? " partly read\n"
                                                          : " could not be read";
                EXPECT_NE(r.output.find("\n" + f + said), std::string::npos) << key;
                if (want != READ_FAILED) ++written;
            }
            EXPECT_EQ(list_dir(dir.path).size(), size_t(written));
        }
    }
}

} // namespace
