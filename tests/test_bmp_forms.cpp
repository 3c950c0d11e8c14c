// Bitmaps as other programs write them, built in code: rows stored top row first, the 12-byte
// core header, deltas in run-length coded rows, and 1-bit tables in either order.
#include <gtest/gtest.h>

#include <string>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_bmp_support.h"

namespace {

const std::vector<Rgb> BLACK_WHITE = {{0, 0, 0}, {255, 255, 255}};

// The store's picture as text: a row a string, top first, a hex digit a pixel over the whole
// stored width (pixels right of the true width of a row that was stored read f).
std::vector<std::string> store_text() {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    std::vector<std::string> rows;
    for (uint16_t y = 0; y < h; ++y) {
        std::string row;
        for (uint16_t x = 0; x < w; ++x) row += "0123456789abcdef"[store_index(x, y)];
        rows.push_back(row);
    }
    return rows;
}

// A picture as pixel values, top row first, and the plain rows of a bitmap of it in either order.
using Pixels = std::vector<std::vector<uint8_t>>;

Pixels pattern(uint32_t width, uint32_t height, uint32_t colours) {
    Pixels p(height, std::vector<uint8_t>(width));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) p[y][x] = uint8_t((x * 3 + y * 5 + x * y) % colours);
    return p;
}

Bytes plain_rows(const Pixels& p, uint16_t bits, bool top_first) {
    Bytes data;
    for (size_t i = 0; i < p.size(); ++i) {
        const std::vector<uint8_t>& row = p[top_first ? i : p.size() - 1 - i];
        Bytes bytes;
        if (bits == 4) {
            bytes = nibble_row(row);
        } else {
            bytes.assign(((row.size() + 7) / 8 + 3) & ~size_t(3), 0);
            for (size_t x = 0; x < row.size(); ++x)
                if (row[x]) bytes[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return data;
}

std::vector<Rgb> colour_table(uint32_t n) {
    std::vector<Rgb> t;
    for (uint32_t i = 0; i < n; ++i) t.push_back({uint8_t(15 * i), uint8_t(250 - 13 * i), 77});
    return t;
}

// What the reader made of a file: outcome, reason, picture and palette.
struct Read {
    ReadResult result;
    std::string reason;
    std::vector<std::string> rows;
    std::vector<Rgb> palette;
    bool operator==(const Read&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Read& r) {
    o << r.result << " \"" << r.reason << "\"";
    for (const std::string& row : r.rows) o << " " << row;
    return o;
}

Read read_of(const Bytes& file) {
    Reason why{};
    Read r;
    r.result = read_bmp_bytes(file, &why);
    r.reason = why.text;
    r.rows = store_text();
    r.palette = palette_now();
    image_free();
    return r;
}

// A top-down bitmap, of each depth and of widths with and without pad pixels, is the same picture
// as the bottom-up one; a short one keeps the rows it has from the top.
TEST(BmpTopDown, SamePictureAsBottomUp) {
    for (uint16_t bits : {1, 4})
        for (uint32_t width : {6u, 13u, 16u}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(width) + " wide");
            Pixels picture = pattern(width, 6, 1u << bits);
            BmpLayout up;
            up.bits = bits;
            up.width = width;
            up.height = 6;
            up.table = colour_table(1u << bits);
            up.data = plain_rows(picture, bits, false);
            BmpLayout down = up;
            down.height = uint32_t(-6);
            down.data = plain_rows(picture, bits, true);
            Read want = read_of(make_bmp(up));
            ASSERT_EQ(want.result, READ_COMPLETE);
            ASSERT_EQ(want.rows.size(), 6u);
            EXPECT_EQ(read_of(make_bmp(down)), want);

            // Cut in its fourth row: the top three rows, blank below, counted from the top.
            size_t row_bytes = down.data.size() / 6;
            down.data.resize(3 * row_bytes + 1);
            Read cut = read_of(make_bmp(down));
            EXPECT_EQ(cut.result, READ_PARTIAL);
            EXPECT_EQ(cut.reason, "the data ends in row 4 of 6");
            for (size_t y = 0; y < 6; ++y)
                EXPECT_EQ(cut.rows[y], y < 3 ? want.rows[y] : std::string(want.rows[y].size(), '0'))
                    << "row " << y;
        }
}

// The 12-byte core header: 16-bit sizes and 3-byte colours, the same picture and palette as the
// 40-byte header gives; the smallest such file is shorter than a 40-byte header alone.
TEST(BmpCoreHeader, SamePictureAsTheInformationHeader) {
    struct Case {
        uint16_t bits;
        uint32_t width, height;
    };
    const Case cases[] = {{1, 8, 1}, {1, 13, 5}, {4, 6, 6}, {4, 37, 9}, {1, 65528, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width));
        BmpLayout info;
        info.bits = c.bits;
        info.width = c.width;
        info.height = c.height;
        info.table = colour_table(1u << c.bits);
        info.data = plain_rows(pattern(c.width, c.height, 1u << c.bits), c.bits, false);
        BmpLayout core = info;
        core.header_size = 12;
        Bytes core_file = make_bmp(core);
        if (c.width == 8) {
            EXPECT_EQ(core_file.size(), 36u);
        }
        Read want = read_of(make_bmp(info));
        ASSERT_EQ(want.result, READ_COMPLETE);
        EXPECT_EQ(read_of(core_file), want);
    }

    // Its colours in their own order: blue, green, red.
    BmpLayout core;
    core.header_size = 12;
    core.bits = 4;
    core.table = colour_table(16);
    core.data = nibble_row({0, 1, 2, 3, 4, 5, 6, 7});
    Read r = read_of(make_bmp(core));
    ASSERT_EQ(r.result, READ_COMPLETE);
    EXPECT_EQ(r.palette, colour_table(16));
    EXPECT_EQ(r.rows, std::vector<std::string>{"01234567"});
}

// Deltas in run-length coded rows, as a bitmap 13 pixels wide (16 a coded row) and 4 rows high.
// The picture is shown top row first; the file codes the bottom row first.
TEST(BmpDeltas, PicturesAndBreaks) {
    struct Case {
        const char* what;
        Bytes data;
        ReadResult result;
        const char* reason;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"at the start, in the middle and at the end of rows",
         {0,  2,    4, 0, 4, 0x11, 0, 0,          // bottom row: from column 4
          4,  0x22, 0, 2, 4, 0,    4, 0x22, 0, 0, // the middle
          12, 0x33, 0, 2, 4, 0,    0, 0,          // to the end: the row fills, its end of line
          16, 0x44},                              // is passed over as the next row's first code
         READ_COMPLETE,
         "",
         {"4444444444444fff", "3333333333330fff", "2222000022220fff", "0000111100000fff"}},
        {"across rows: the rows passed over are colour 0, the row led to goes on from its column",
         {2, 0x11, 0, 2, 3, 2, 3, 0x33, 0, 0, 16, 0x44},
         READ_COMPLETE,
         "",
         {"4444444444444fff", "0000033300000fff", "0000000000000fff", "1100000000000fff"}},
        {"to the last column of the last row at once",
         {0, 2, 16, 3},
         READ_COMPLETE,
         "",
         {"0000000000000fff", "0000000000000fff", "0000000000000fff", "0000000000000fff"}},
        {"an end of bitmap in the row led to: the rows above it are colour 0",
         {2, 0x11, 0, 2, 0, 1, 0, 1},
         READ_COMPLETE,
         "",
         {"0000000000000000", "0000000000000000", "0000000000000fff", "1100000000000fff"}},
        {"past the last column",
         {16, 0x11, 0, 0, 8, 0x22, 0, 2, 9, 0},
         READ_PARTIAL,
         "a delta leads past the last column in row 2 of 4",
         {"0000000000000000", "0000000000000000", "0000000000000000", "1111111111111fff"}},
        {"past the last row",
         {16, 0x11, 0, 0, 0, 2, 0, 3},
         READ_PARTIAL,
         "a delta leads past the last row in row 2 of 4",
         {"0000000000000000", "0000000000000000", "0000000000000000", "1111111111111fff"}},
        {"the data ends after a delta: the rows passed over count as read",
         {16, 0x11, 0, 0, 0, 2, 0, 2},
         READ_PARTIAL,
         "the data ends in row 4 of 4",
         {"0000000000000000", "0000000000000fff", "0000000000000fff", "1111111111111fff"}},
        {"the data ends inside a delta",
         {16, 0x11, 0, 0, 0, 2, 5},
         READ_PARTIAL,
         "the data ends in row 2 of 4",
         {"0000000000000000", "0000000000000000", "0000000000000000", "1111111111111fff"}},
    };
    for (const Case& c : cases) {
        BmpLayout s;
        s.bits = 4;
        s.width = 13;
        s.height = 4;
        s.compression = 2;
        s.table = colour_table(16);
        s.data = c.data;
        Read r = read_of(make_bmp(s));
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_EQ(r.rows, c.rows) << c.what;
    }
}

// A 1-bit bitmap keeps its look: black and white in the palette, and the bits inverted when the
// table's first colour is the lighter one.
TEST(BmpOneBit, KeepsItsLook) {
    struct Case {
        const char* what;
        std::vector<Rgb> table;
        uint32_t colours_used;
        bool inverted;
    };
    const Case cases[] = {
        {"black, white", {{0, 0, 0}, {255, 255, 255}}, 0, false},
        {"white, black", {{255, 255, 255}, {0, 0, 0}}, 0, true},
        {"yellow, blue", {{255, 255, 0}, {0, 0, 255}}, 0, true},
        {"blue, green", {{64, 64, 255}, {64, 255, 64}}, 0, false},
        {"a shade lighter first", {{11, 10, 10}, {10, 10, 10}}, 0, true},
        {"one colour twice", {{90, 90, 90}, {90, 90, 90}}, 0, false},
        {"two colours equally light", {{255, 0, 119}, {0, 153, 0}}, 0, false},
        {"white alone", {{255, 255, 255}}, 1, false},
        {"white, black and more", {{255, 255, 255}, {0, 0, 0}, {9, 9, 9}, {1, 2, 3}}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpLayout s;
        s.width = 13;
        s.height = 2;
        s.table = c.table;
        s.colours_used = c.colours_used;
        s.data = {0xF0, 0x0F, 0xAA, 0xBB, 0x12, 0x34, 0, 0}; // bottom row first
        Read r = read_of(make_bmp(s));
        ASSERT_EQ(r.result, READ_COMPLETE);
        EXPECT_EQ(r.palette, BLACK_WHITE);
        // The pad pixels right of the width are 1, inverted or not.
        std::vector<std::string> want = {"0001001000110111", "1111000000001111"};
        if (c.inverted) want = {"1110110111001111", "0000111111110111"};
        EXPECT_EQ(r.rows, want);
    }
}

// Written as PCX, a 1-bit bitmap of any table carries black and white in its colour map; as a
// bitmap, black and white in its table and its look in its bits.
TEST(BmpOneBit, ConvertedInBlackAndWhite) {
    BmpLayout s;
    s.width = 16;
    s.height = 1;
    s.table = {{250, 240, 200}, {20, 10, 90}}; // light first
    s.data = {0x0F, 0x33, 0, 0};
    TempDir dir;
    ASSERT_EQ(read_bmp_bytes(make_bmp(s)), READ_COMPLETE);
    ASSERT_EQ(write_pcx(dir.file("out.pcx").c_str()), 1);
    ASSERT_EQ(write_bmp(dir.file("out.bmp").c_str()), 1);
    Bytes pcx = read_file(dir.file("out.pcx"));
    ASSERT_GE(pcx.size(), 128u);
    EXPECT_EQ(Bytes(pcx.begin() + 16, pcx.begin() + 22), (Bytes{0, 0, 0, 255, 255, 255}));
    Bytes bmp = read_file(dir.file("out.bmp"));
    ASSERT_EQ(bmp.size(), 66u);
    EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    EXPECT_EQ(Bytes(bmp.begin() + 62, bmp.end()), (Bytes{0xF0, 0xCC, 0, 0}));
}

// A run-length coded 1-bit bitmap (the coding is read whatever the depth) of a table light
// first: the rows above its end of bitmap are colour 0, the light one, so white.
TEST(BmpOneBit, RowsAboveAnEndOfBitmapKeepTheLook) {
    BmpLayout s;
    s.width = 8;
    s.height = 3;
    s.compression = 2;
    s.table = {{255, 255, 255}, {0, 0, 0}};
    s.data = {2, 0xF0, 0, 1}; // nibbles F, 0: bits 11110000
    Read r = read_of(make_bmp(s));
    EXPECT_EQ(r.result, READ_COMPLETE);
    EXPECT_EQ(r.rows, (std::vector<std::string>{"11111111", "11111111", "00001111"}));
}

} // namespace
