// Runs of build/quillet that read or write bitmaps: PCX to BMP, BMP to PCX and BMP to BMP.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_bmp_support.h"

namespace {

struct Picture {
    uint16_t width, height, planes;
    std::vector<std::vector<uint8_t>> indices; // rows top first, true width
    std::vector<Rgb> colours;                  // what each index shows
};

// The store's picture as colour indices and the colours they show once written as a bitmap.
Picture held(uint16_t true_width) {
    Picture p;
    image_info(&p.width, &p.height, &p.planes);
    p.indices = store_indices(true_width);
    if (p.planes == 1)
        p.colours = {{0, 0, 0}, {255, 255, 255}};
    else
        p.colours = table_colours();
    return p;
}

void make_picture(uint16_t width, uint16_t height, uint16_t planes, uint16_t palette) {
    ASSERT_EQ(image_alloc(width, height, planes), 1);
    palette_clear();
    for (uint16_t i = 0; i < palette; ++i)
        palette_set(i, uint8_t(i * 16), uint8_t(200 - i * 9), uint8_t(i * 5));
    for (uint16_t y = 0; y < height; ++y)
        for (uint16_t p = 0; p < planes; ++p) {
            Bytes row((width + 7) / 8, 0);
            for (uint16_t x = 0; x < width; ++x)
                if (((x / 3 + y * 5 + x * y) >> p) & 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            image_put_row(row.data(), y, p);
        }
}

void expect_same(const Picture& got, const Picture& want, const std::string& what) {
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
    EXPECT_EQ(got.indices, want.indices) << what;
    for (size_t y = 0; y < want.indices.size(); ++y)
        for (size_t x = 0; x < want.indices[y].size(); ++x)
            ASSERT_EQ(got.colours[got.indices[y][x]], want.colours[want.indices[y][x]])
                << what << " x " << x << " y " << y;
}

TEST(BmpRun, PcxToBmp) {
    struct Case {
        const char* name;
        uint16_t width, height, planes, palette;
    };
    const Case cases[] = {{"MONO", 13, 10, 1, 2},
                          {"TWO", 21, 6, 2, 4},
                          {"THREE", 30, 5, 3, 0},
                          {"FOUR", 40, 7, 4, 16},
                          {"FEW", 64, 9, 4, 3}};
    TempDir dir;
    std::vector<Picture> pictures;
    for (const Case& c : cases) {
        make_picture(c.width, c.height, c.planes, c.palette);
        ASSERT_EQ(write_pcx(dir.file(std::string(c.name) + ".PCX").c_str()), 1);
        // What the program will hold: the picture as read back from its PCX file.
        ASSERT_EQ(read_pcx(dir.file(std::string(c.name) + ".PCX").c_str()), READ_COMPLETE);
        pictures.push_back(held(c.width));
    }
    RunResult r = run_quillet(dir.path, {"*.PCX", "*.BMP"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n5 files *.PCX read and converted to *.BMP" + FAREWELL_TEXT),
              std::string::npos)
        << r.output;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string name = cases[i].name;
        EXPECT_NE(r.output.find("\n" + name + ".PCX read\nwrite " + name + ".bmp"),
                  std::string::npos)
            << r.output;
        ASSERT_EQ(read_bmp(dir.file(name + ".bmp").c_str()), READ_COMPLETE) << name;
        Picture got = held(cases[i].width);
        EXPECT_EQ(got.planes, cases[i].planes == 1 ? 1 : 4) << name;
        expect_same(got, pictures[i], name);
    }
}

// Bitmaps as other programs write them: a 124-byte header, rows run-length coded with blank rows
// as a lone end of line, a table of white, black, rows stored top row first under a 12-byte
// core header, and run-length coded rows with deltas.
std::vector<std::pair<std::string, Bytes>> source_bitmaps() {
    std::vector<std::pair<std::string, Bytes>> files;
    BmpLayout v5;
    v5.bits = 4;
    v5.width = 12;
    v5.height = 3;
    v5.header_size = 124;
    v5.header_tail = Bytes(84, 0x77);
    v5.colours_used = 6;
    for (uint8_t i = 0; i < 6; ++i) v5.table.push_back({uint8_t(40 * i), uint8_t(250 - 30 * i), 9});
    for (int y = 2; y >= 0; --y) {
        std::vector<uint8_t> px;
        for (int x = 0; x < 12; ++x) px.push_back(uint8_t((x + y) % 6));
        Bytes row = nibble_row(px);
        v5.data.insert(v5.data.end(), row.begin(), row.end());
    }
    files.push_back({"V5", make_bmp(v5)});

    BmpLayout rle = v5;
    rle.header_size = 40;
    rle.header_tail.clear();
    rle.compression = 2;
    rle.height = 4;
    rle.data = {
        12,   0x12, 0, 0, /* blank */ 0,         0, /* 5 absolute, filler */ 0, 5, 0x34, 0x55,
        0x50, 0,    0, 0, /* end of bitmap */ 0, 1};
    files.push_back({"RLE", make_bmp(rle)});

    BmpLayout wb;
    wb.width = 13;
    wb.height = 2;
    wb.table = {{255, 255, 255}, {0, 0, 0}};
    wb.data = {0xF0, 0x0F, 0, 0, 0x12, 0x34, 0, 0};
    files.push_back({"WB", make_bmp(wb)});

    BmpLayout top_down = v5;
    top_down.height = uint32_t(-3);
    for (size_t i = 0; i < 3; ++i) // rows 0, 1, 2 of the file are rows 2, 1, 0 of the v5 one
        std::copy(v5.data.begin() + 8 * (2 - i), v5.data.begin() + 8 * (3 - i),
                  top_down.data.begin() + 8 * i);
    files.push_back({"TOP", make_bmp(top_down)});

    BmpLayout core = v5;
    core.header_size = 12;
    core.header_tail.clear();
    core.table.resize(16, {1, 2, 3});
    files.push_back({"CORE", make_bmp(core)});

    BmpLayout delta = rle;
    delta.data = {0, 2, 3, 1, /* up a row, on 3 */ 4, 0x67, 0, 0, 12, 0x11, 0, 2, 0, 1, 0, 1};
    files.push_back({"DELTA", make_bmp(delta)});
    return files;
}

void run_from_bitmaps(const char* target, const char* extension) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    std::vector<Picture> pictures;
    auto files = source_bitmaps();
    for (const auto& [name, bytes] : files) {
        write_file(dir.file(name + ".BMP"), bytes);
        ASSERT_EQ(read_bmp(dir.file(name + ".BMP").c_str()), READ_COMPLETE) << name;
        pictures.push_back(held(uint16_t(get_le32(bytes, 18))));
    }
    RunResult r = run_quillet(dir.path, {"*.BMP", target});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n" + std::to_string(files.size()) +
                            " files *.BMP read and converted to " + std::string(target) +
                            FAREWELL_TEXT),
              std::string::npos)
        << r.output;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i].first;
        std::string out = dir.file("out/" + name + extension);
        ReadResult result =
            std::string(extension) == ".bmp" ? read_bmp(out.c_str()) : read_pcx(out.c_str());
        ASSERT_EQ(result, READ_COMPLETE) << name;
        Picture got = held(uint16_t(get_le32(files[i].second, 18)));
        expect_same(got, pictures[i], name); // a 1-bit picture as black and white
    }
}

TEST(BmpRun, BmpToPcx) {
    run_from_bitmaps("out/*.PCX", ".pcx");
}

TEST(BmpRun, BmpToBmp) {
    run_from_bitmaps("out/*.BMP", ".bmp");
}

TEST(BmpRun, RunLengthBlankRowsKeepTheirPlaces) {
    TempDir dir;
    auto files = source_bitmaps();
    write_file(dir.file("RLE.BMP"), files[1].second);
    RunResult r = run_quillet(dir.path, {"RLE.BMP", "RLE.PCX"});
    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(read_pcx(dir.file("RLE.PCX").c_str()), READ_COMPLETE);
    // Bottom row first in the file: 12 pixels 1, 2, ...; a blank row; 3, 4, 5, 5, 5, 0 ...; and
    // an end of bitmap leaves the top row blank.
    std::vector<std::vector<uint8_t>> want = {
        std::vector<uint8_t>(12, 0),
        {3, 4, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0},
        std::vector<uint8_t>(12, 0),
        {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2},
    };
    EXPECT_EQ(store_indices(12), want);
}

TEST(BmpRun, OneBitWhiteBlackKeepsItsLook) {
    TempDir dir;
    write_file(dir.file("WB.BMP"), source_bitmaps()[2].second);
    RunResult r = run_quillet(dir.path, {"WB.BMP", "OUT.BMP"});
    EXPECT_EQ(r.status, 0) << r.output;
    Bytes out = read_file(dir.file("OUT.BMP"));
    ASSERT_EQ(out.size(), 70u);
    EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    // Black and white in the table, so the bits inverted: what was white is white still. The 3
    // pixels past the width are 1.
    EXPECT_EQ(Bytes(out.begin() + 62, out.end()), (Bytes{0x0F, 0xF7, 0, 0, 0xED, 0xCF, 0, 0}));
}

TEST(BmpRun, PartlyReadBitmapIsStillWritten) {
    TempDir dir;
    Bytes whole = source_bitmaps()[0].second;
    write_file(dir.file("CUT.BMP"), Bytes(whole.begin(), whole.end() - 4));
    BmpLayout bad;
    bad.bits = 2;
    write_file(dir.file("BAD.BMP"), make_bmp(bad));
    RunResult r = run_quillet(dir.path, {"*.BMP", "*.PCX"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("\nBAD.BMP could not be read: 2 bits per pixel; Quillet reads Windows "
                            "bitmaps of 1, 4, 8, 16, 24 or 32 bits per pixel\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\nCUT.BMP partly read: the data ends in row 3 of 3\nwrite CUT.pcx"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"BAD.BMP", "CUT.BMP", "CUT.pcx"}));
    ASSERT_EQ(read_pcx(dir.file("CUT.pcx").c_str()), READ_COMPLETE);
    std::vector<std::vector<uint8_t>> rows = store_indices(12);
    EXPECT_EQ(rows[0], std::vector<uint8_t>(12, 0)); // the top row was cut off
    EXPECT_EQ(rows[2][1], 3);
}

} // namespace
