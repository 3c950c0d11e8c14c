// Bitmaps of 8, 16, 24 and 32 bits per pixel built in code: every depth and header against the
// colour rule worked out here, the 8-bit run-length coding code by code, bit fields of every
// width, ties, the pictures that come out black and white, and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_bmp_support.h"
#include "tests/test_deep_support.h"

namespace {

// A picture as raw pixel values (the value of an 8-bit pixel, the bits of a 16- or 32-bit one,
// 0xRRGGBB for 24 bits), top row first.
using Values = std::vector<std::vector<uint32_t>>;

// Plain rows of those values, bits / 8 little-endian bytes each, padded to 4 bytes.
Bytes deep_rows(const Values& v, uint16_t bits, bool top_first = false) {
    Bytes data;
    for (size_t i = 0; i < v.size(); ++i) {
        const std::vector<uint32_t>& row = v[top_first ? i : v.size() - 1 - i];
        size_t start = data.size();
        for (uint32_t p : row)
            for (int b = 0; b < bits / 8; ++b) data.push_back(uint8_t(p >> (8 * b)));
        while ((data.size() - start) % 4) data.push_back(0);
    }
    return data;
}

Bytes le32s(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words) put_le32(b, w);
    return b;
}

// A colour field widened to 8 bits as the formula has it.
uint8_t widen(uint32_t v, int n) {
    if (n == 0) return 0;
    uint64_t top = (1ull << n) - 1;
    return uint8_t((v * 255ull + top / 2) / top);
}

// The colour of a pixel of the masks, each field taken from its lowest bit to its highest.
Colour by_masks(uint32_t pixel, const uint32_t masks[3]) {
    Colour c{};
    for (int k = 0; k < 3; ++k) {
        uint32_t m = masks[k];
        if (!m) continue;
        int low = __builtin_ctz(m), n = 32 - __builtin_clz(m) - low;
        c[k] = widen((pixel & m) >> low, n);
    }
    return c;
}

std::vector<Rgb> many_colours(uint32_t n) {
    std::vector<Rgb> t;
    for (uint32_t i = 0; i < n; ++i)
        t.push_back({uint8_t(i * 37 + 11), uint8_t(255 - i * 13), uint8_t((i * i * 7) % 256)});
    return t;
}

// Values of every bit of the depth, a different one at each place.
Values pattern_values(uint32_t width, uint32_t height, uint16_t bits) {
    Values v(height, std::vector<uint32_t>(width));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t h = (x * 7 + y * 131 + x * y + 1) * 2654435761u;
            v[y][x] = bits == 32 ? h : h >> (32 - bits);
        }
    return v;
}

std::string read_and_compare(const BmpLayout& s, const Values& v,
                             const std::function<Colour(uint32_t)>& colour_of) {
    Reason why{};
    ReadResult r = read_bmp_bytes(make_bmp(s), &why);
    if (r != READ_COMPLETE) return std::string("not read whole: ") + why.text;
    return store_differs(uint32_t(v[0].size()), uint32_t(v.size()),
                         [&](uint32_t x, uint32_t y) { return colour_of(v[y][x]); });
}

// Each depth, header and field layout, at widths whose rows need padding and whose last byte has
// pad pixels (and one over the stretches that the rows are brought down in), bottom-up and
// top-down: every pixel the rule's index of its colour.
TEST(BmpDeep, EveryDepthAndLayoutByTheRule) {
    struct Layout {
        const char* what;
        uint16_t bits;
        uint32_t compression;
        uint32_t header_size;
        uint32_t masks[3]; // all 0: the depth's default
    };
    const Layout layouts[] = {
        {"8 bits", 8, 0, 40, {}},
        {"8 bits, core header", 8, 0, 12, {}},
        {"8 bits, 124-byte header", 8, 0, 124, {}},
        {"16 bits, 5-5-5", 16, 0, 40, {}},
        {"16 bits, 5-6-5 after the header", 16, 3, 40, {0xF800, 0x07E0, 0x001F}},
        {"16 bits, 5-6-5 in a 56-byte header", 16, 3, 56, {0xF800, 0x07E0, 0x001F}},
        {"16 bits, 4-4-4 with alpha", 16, 3, 124, {0x0F00, 0x00F0, 0x000F}},
        {"16 bits, 1-9-2", 16, 3, 108, {0x0800, 0x01FF, 0x0600}},
        {"24 bits", 24, 0, 40, {}},
        {"24 bits, core header", 24, 0, 12, {}},
        {"32 bits, alpha set", 32, 0, 40, {}},
        {"32 bits, 8-8-8 fields", 32, 3, 40, {0xFF0000, 0xFF00, 0xFF}},
        {"32 bits, fields in another order", 32, 3, 52, {0xFF000000u, 0xFF0, 0xFF0000}},
        {"32 bits, 10-10-10", 32, 3, 124, {0x3FF00000, 0xFFC00, 0x3FF}},
        {"32 bits, 11-11-10", 32, 3, 40, {0xFFE00000u, 0x1FFC00, 0x3FF}},
        {"32 bits, no blue", 32, 3, 40, {0xFF00, 0xFF, 0}},
    };
    for (const Layout& l : layouts)
        for (uint32_t width : {1u, 13u, 37u, 301u})
            for (bool top_down : {false, true}) {
                if (top_down && l.header_size == 12) continue; // its height has no sign
                SCOPED_TRACE(std::string(l.what) + ", " + std::to_string(width) + " wide" +
                             (top_down ? ", top-down" : ""));
                Values v = pattern_values(width, 5, l.bits);
                BmpLayout s;
                s.bits = l.bits;
                s.compression = l.compression;
                s.header_size = l.header_size;
                s.width = width;
                s.height = top_down ? uint32_t(-5) : 5;
                uint32_t masks[3] = {l.masks[0], l.masks[1], l.masks[2]};
                if (l.bits == 16 && !masks[0]) masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
                if (l.bits == 32 && !masks[0])
                    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
                if (l.compression == 3) s.header_tail = le32s({masks[0], masks[1], masks[2]});
                if (l.header_size > 40) s.header_tail.resize(l.header_size - 40, 0x5A);
                if (l.bits == 8) s.table = many_colours(256);
                s.data = deep_rows(v, l.bits, top_down);
                std::function<Colour(uint32_t)> colour_of = [&](uint32_t p) -> Colour {
                    if (l.bits == 8) return {s.table[p][0], s.table[p][1], s.table[p][2]};
                    if (l.bits == 24) return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                    return by_masks(p, masks);
                };
                EXPECT_EQ(read_and_compare(s, v, colour_of), "");
            }
    image_free();
}

// The rule's ties and its nearest colours at the edges of the sixteen, read from a 24-bit row.
TEST(BmpDeep, TiesGoToTheLowerIndex) {
    const std::vector<uint32_t> colours = {
        0xAA5500, // the usual brown: as near red (4) as brown (6)
        0x000055, // as near black as blue
        0x808080, 0x7F7F7F, 0x2A2A2B, 0x2B2B2B, 0xAAAA00, 0xFFFFFF,
    };
    const uint8_t want[] = {4, 0, 7, 8, 0, 8, 6, 15};
    BmpLayout s;
    s.bits = 24;
    s.width = uint32_t(colours.size());
    s.data = deep_rows({colours}, 24);
    ASSERT_EQ(read_bmp_bytes(make_bmp(s)), READ_COMPLETE);
    for (uint16_t x = 0; x < colours.size(); ++x)
        EXPECT_EQ(store_colour_index(x, 0), want[x]) << "x " << x;
    image_free();
}

// A picture whose every pixel comes out black or white is stored in one plane, black and white:
// it becomes a 1-bit bitmap and a one-colour Print Shop graphic. One pixel of another colour
// keeps the four planes.
TEST(BmpDeep, BlackAndWhiteBecomesOnePlane) {
    struct Case {
        const char* what;
        uint16_t bits;
        std::vector<uint32_t> row; // the first row; the others are black and white
        uint16_t planes;
    };
    const Case cases[] = {
        {"24 bits, near black and near white", 24, {0x0A0A0A, 0xFAFAFA, 0x00002A, 0xF0F0FF}, 1},
        {"24 bits, one grey pixel", 24, {0x0A0A0A, 0xFAFAFA, 0x808080, 0xFFFFFF}, 4},
        {"8 bits, a table of many colours, two of them used", 8, {0, 1, 1, 0}, 1},
        {"8 bits, a third colour used once", 8, {0, 1, 2, 0}, 4},
        {"16 bits, white in 5-5-5", 16, {0x7FFF, 0, 0x7FFF, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpLayout s;
        s.bits = c.bits;
        s.width = 13;
        s.height = 3;
        if (c.bits == 8) {
            s.table = {{5, 5, 5}, {250, 251, 252}, {200, 0, 0}, {0, 200, 0}};
            s.colours_used = 4;
        }
        uint32_t white = c.bits == 8 ? 1 : c.bits == 16 ? 0x7FFF : 0xFFFFFF;
        Values v(3, std::vector<uint32_t>(13, 0));
        for (uint32_t x = 0; x < 13; ++x) {
            v[0][x] = c.row[x % c.row.size()];
            v[1][x] = x % 3 ? white : 0;
        }
        s.data = deep_rows(v, c.bits);
        ASSERT_EQ(read_bmp_bytes(make_bmp(s)), READ_COMPLETE);
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        ASSERT_EQ(planes, c.planes);
        if (planes != 1) continue;
        std::vector<Rgb> palette(palette_count());
        for (uint16_t i = 0; i < palette.size(); ++i)
            palette_get(i, &palette[i][0], &palette[i][1], &palette[i][2]);
        EXPECT_EQ(palette, (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
        // White is 1; the pixels past the width too.
        Bytes rows[3] = {Bytes(2), Bytes(2), Bytes(2)};
        for (uint16_t y = 0; y < 3; ++y) image_get_row(y, 0, rows[y].data());
        EXPECT_EQ(rows[1], (Bytes{0x6D, 0xB7})); // x % 3 != 0: 0110 1101 1011 0 and 111
        EXPECT_EQ(rows[2], (Bytes{0x00, 0x07}));

        TempDir dir;
        ASSERT_EQ(write_bmp(dir.file("out.bmp").c_str()), 1);
        EXPECT_EQ(get_le16(read_file(dir.file("out.bmp")), 28), 1u);
        ASSERT_EQ(write_printshop(dir.file("out.png").c_str()), 1);
        EXPECT_EQ(read_file(dir.file("out.png"))[2], 0) << "not a one-colour graphic";
    }
    image_free();
}

// 8-bit values past the table's colours are black; the table's colours past 256 are read and
// dropped, and the colours used may be fewer than 256.
TEST(BmpDeep, EightBitTables) {
    struct Case {
        const char* what;
        uint32_t colours_used, entries;
    };
    const Case cases[] = {
        {"3 colours", 3, 3}, {"256 colours, none said", 0, 256}, {"300 colours", 300, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpLayout s;
        s.bits = 8;
        s.width = 256;
        s.colours_used = c.colours_used;
        s.table = many_colours(c.entries);
        std::vector<uint32_t> row(256);
        for (uint32_t x = 0; x < 256; ++x) row[x] = x;
        Values v = {row};
        s.data = deep_rows(v, 8);
        auto colour_of = [&](uint32_t p) {
            return p < c.entries ? Colour{s.table[p][0], s.table[p][1], s.table[p][2]}
                                 : Colour{0, 0, 0};
        };
        EXPECT_EQ(read_and_compare(s, v, colour_of), "");
    }
    image_free();
}

// The 8-bit run-length coding, code by code: rows of 8 bytes (8 pixels), in a picture of 8 rows.
TEST(BmpDeep, EightBitRunLengthCodes) {
    struct Case {
        const char* what;
        uint8_t row_filled; // the row before filled up
        Bytes file;
        int fault; // 0: the row is complete
        Bytes row = {};
        long position = 0; // bytes taken from the file
        uint8_t filled_after = 0, end_of_bitmap = 0;
        uint32_t blank_rows = 0, resume_at = 0;
    };
    const Case cases[] = {
        {"runs fill the row", 0, {3, 7, 5, 9, 0, 0}, 0, {7, 7, 7, 9, 9, 9, 9, 9}, 4, 1},
        {"a run, then end of line", 0, {2, 0xC4, 0, 0, 1, 1}, 0, {0xC4, 0xC4, 0, 0, 0, 0, 0, 0}, 4},
        {"end of line first: a blank row", 0, {0, 0, 8, 1}, 0, Bytes(8, 0), 2},
        {"end of line first after a filled row: passed over",
         1,
         {0, 0, 8, 0x22},
         0,
         Bytes(8, 0x22),
         4,
         1},
        {"absolute run of 3 and its filler, then 5 of a run",
         0,
         {0, 3, 0x10, 0x20, 0x30, 0xEE, 5, 0x40},
         0,
         {0x10, 0x20, 0x30, 0x40, 0x40, 0x40, 0x40, 0x40},
         8,
         1},
        {"absolute run of 4, no filler, then end of line",
         0,
         {0, 4, 1, 2, 3, 4, 0, 0},
         0,
         {1, 2, 3, 4, 0, 0, 0, 0},
         8},
        {"absolute run of 8 fills the row",
         0,
         {0, 8, 1, 2, 3, 4, 5, 6, 7, 8},
         0,
         {1, 2, 3, 4, 5, 6, 7, 8},
         10,
         1},
        {"end of bitmap", 0, {2, 9, 0, 1, 8, 1}, 0, {9, 9, 0, 0, 0, 0, 0, 0}, 4, 0, 1},
        {"a delta right", 0, {1, 5, 0, 2, 3, 0, 1, 6, 0, 0}, 0, {5, 0, 0, 0, 6, 0, 0, 0}, 10},
        {"a delta up two rows and right",
         0,
         {1, 5, 0, 2, 3, 2},
         0,
         {5, 0, 0, 0, 0, 0, 0, 0},
         6,
         0,
         0,
         1,
         4},
        {"a delta to the end of the row fills it", 0, {0, 2, 8, 0}, 0, Bytes(8, 0), 4, 1},
        {"a run past the row", 0, {5, 1, 4, 2}, BMP_ROW_RUN_PAST_END},
        {"an absolute run past the row",
         0,
         {2, 1, 0, 7, 1, 2, 3, 4, 5, 6, 7, 0},
         BMP_ROW_ABSOLUTE_PAST_END},
        {"a delta past the last column", 0, {4, 1, 0, 2, 5, 0}, BMP_ROW_DELTA_PAST_COLUMN},
        {"a delta past the last row", 0, {0, 2, 0, 8}, BMP_ROW_DELTA_PAST_ROW},
        {"the file ends in a run", 0, {4}, BMP_ROW_DATA_ENDS},
        {"the file ends in an absolute run", 0, {0, 5, 1, 2}, BMP_ROW_DATA_ENDS},
        {"the file ends before the filler", 0, {0, 3, 1, 2, 3}, BMP_ROW_DATA_ENDS},
        {"the file ends in a delta", 0, {0, 2, 1}, BMP_ROW_DATA_ENDS},
        {"the file ends before the row is full", 0, {4, 1}, BMP_ROW_DATA_ENDS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpRowState state{};
        state.row_filled = c.row_filled;
        state.height = 8;
        Bytes tail(BMP_TAIL_ROOM);
        BmpSource source = bmp_source(c.file.data(), c.file.size(), tail.data(), 0);
        Bytes row(8 + BMP_ROW_SLACK, 0xEE);
        int r = read_bmp_row(&source, BMP_RLE8, 8, row.data(), &state);
        ASSERT_EQ(r, c.fault == 0);
        if (!r) {
            EXPECT_EQ(state.fault, c.fault);
            continue;
        }
        row.resize(8);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(long(bmp_source_position(&source)), c.position);
        EXPECT_EQ(state.row_filled, c.filled_after);
        EXPECT_EQ(state.end_of_bitmap, c.end_of_bitmap);
        EXPECT_EQ(state.blank_rows, c.blank_rows);
        EXPECT_EQ(state.resume_at, c.resume_at);
    }
}

// Whole run-length coded 8-bit bitmaps, 13 pixels wide (16 a coded row) and 4 rows high: the
// pixels no code gives are colour 0, the table's first colour, and so are the rows above an end of
// bitmap.
TEST(BmpDeep, EightBitRunLengthPictures) {
    // Colour 0 is red (4), 1 blue (9), 2 green (10), 3 white (15).
    const std::vector<Rgb> table = {{180, 0, 0}, {90, 90, 250}, {90, 250, 90}, {255, 255, 255}};
    struct Case {
        const char* what;
        Bytes data;
        ReadResult result;
        const char* reason;
        std::vector<std::string> rows; // the rule's indices, top row first
    };
    const Case cases[] = {
        {"a run, a delta up a row and on 4 columns, a run and an end of bitmap",
         {13, 1, 0, 0, 0, 2, 4, 1, 3, 2, 0, 1},
         READ_COMPLETE,
         "",
         {"4444444444444", "4444aaa444444", "4444444444444", "9999999999999"}},
        {"an absolute run and its filler, and rows that fill up",
         {0, 5, 1, 2, 3, 2, 1, 0, 11, 3, 16, 2, 0, 0, 16, 1, 0, 0, 16, 0},
         READ_COMPLETE,
         "",
         {"4444444444444", "9999999999999", "aaaaaaaaaaaaa", "9afa9ffffffff"}},
        {"a run past the end of the second row",
         {16, 1, 17, 2},
         READ_PARTIAL,
         "a run goes past the end of row 2 of 4",
         {"0000000000000", "0000000000000", "0000000000000", "9999999999999"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpLayout s;
        s.bits = 8;
        s.width = 13;
        s.height = 4;
        s.compression = BMP_RLE8;
        s.table = table;
        s.colours_used = 4;
        s.data = c.data;
        Reason why{};
        EXPECT_EQ(read_bmp_bytes(make_bmp(s), &why), c.result);
        EXPECT_STREQ(why.text, c.reason);
        std::vector<std::string> rows;
        for (uint16_t y = 0; y < 4; ++y) {
            std::string row;
            for (uint16_t x = 0; x < 13; ++x) row += "0123456789abcdef"[store_colour_index(x, y)];
            rows.push_back(row);
        }
        EXPECT_EQ(rows, c.rows);
    }
    image_free();
}

// Compressions that a depth is not read with, and the coding of rows stored top row first: the
// file is refused with its reason; the compressions past the headers leave a blank picture of the
// file's size, as every compression not read does.
TEST(BmpDeep, CompressionsNotTakenWithTheDepth) {
    struct Case {
        const char* what;
        uint16_t bits;
        uint32_t compression, header_size;
        bool top_down;
        const char* reason;
    };
    const Case cases[] = {
        {"8-bit coding of 4 bits", 4, 1, 40, false,
         "compression 1 (8-bit run-length coding) with 4 bits per pixel; Quillet reads it with 8 "
         "bits per pixel"},
        {"8-bit coding of 24 bits", 24, 1, 40, false,
         "compression 1 (8-bit run-length coding) with 24 bits per pixel; Quillet reads it with "
         "8 bits per pixel"},
        {"4-bit coding of 8 bits", 8, 2, 40, false,
         "compression 2 (4-bit run-length coding) with 8 bits per pixel; Quillet reads it with 1 "
         "or 4 bits per pixel"},
        {"bit fields of 24 bits", 24, 3, 40, false,
         "compression 3 (bit fields) with 24 bits per pixel; Quillet reads it with 16 or 32 bits "
         "per pixel"},
        {"bit fields of 8 bits", 8, 3, 40, false,
         "compression 3 (bit fields) with 8 bits per pixel; Quillet reads it with 16 or 32 bits "
         "per pixel"},
        {"Huffman coding of OS/2", 16, 3, 64, false,
         "compression 3 (Huffman coding); Quillet reads plain, run-length coded and bit-field "
         "bitmaps"},
        {"24-bit coding of OS/2", 24, 4, 64, false,
         "compression 4 (24-bit run-length coding); Quillet reads plain, run-length coded and "
         "bit-field bitmaps"},
        {"JPEG", 24, 4, 124, false,
         "compression 4 (JPEG); Quillet reads plain, run-length coded and bit-field bitmaps"},
        {"8-bit coding, top-down", 8, 1, 40, true, "a top-down bitmap cannot be run-length coded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpLayout s;
        s.bits = c.bits;
        s.compression = c.compression;
        s.header_size = c.header_size;
        s.header_tail = Bytes(c.header_size - 40, 0);
        if (c.bits <= 8) s.table = many_colours(1u << c.bits);
        s.height = c.top_down ? uint32_t(-2) : 2;
        s.data = Bytes(64, 1);
        image_free();
        Reason why{};
        EXPECT_EQ(read_bmp_bytes(make_bmp(s), &why), READ_FAILED);
        EXPECT_STREQ(why.text, c.reason);
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        EXPECT_EQ(w, c.top_down ? 0 : 8);
        if (!c.top_down) {
            EXPECT_EQ(store_colour_index(0, 0), 0);
        }
    }
    image_free();
}

// A deep bitmap cut short keeps the rows it has, and the colours of the rule; what it has of them
// decides whether it is one plane.
TEST(BmpDeep, CutShort) {
    Values v = pattern_values(13, 5, 24);
    BmpLayout s;
    s.bits = 24;
    s.width = 13;
    s.height = 5;
    s.data = deep_rows(v, 24);
    s.data.resize(s.data.size() - 40 - 20); // in the fourth row from the bottom
    Reason why{};
    ASSERT_EQ(read_bmp_bytes(make_bmp(s), &why), READ_PARTIAL);
    EXPECT_STREQ(why.text, "the data ends in row 4 of 5");
    // The bottom three rows are there, the top two are colour 0.
    EXPECT_EQ(store_differs(13, 5,
                            [&](uint32_t x, uint32_t y) {
                                uint32_t p = y < 2 ? 0 : v[y][x];
                                return Colour{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                            }),
              "");

    // Black and white as far as it goes: one plane.
    Values bw(5, std::vector<uint32_t>(13, 0xFFFFFF));
    bw[4][3] = 0;
    s.data = deep_rows(bw, 24);
    s.data.resize(40 + 5);
    ASSERT_EQ(read_bmp_bytes(make_bmp(s), &why), READ_PARTIAL);
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    EXPECT_EQ(planes, 1);
    EXPECT_EQ(store_colour_index(3, 4), 0);
    EXPECT_EQ(store_colour_index(4, 4), 15);
    EXPECT_EQ(store_colour_index(4, 0), 0);
    image_free();
}

// No memory for the rows' buffers: a blank picture of four planes stays, with the palette of the
// rule.
TEST(BmpDeep, NoMemoryForTheRowBuffers) {
    // After the picture's spare block: the row buffer and the plane buffers.
    for (long ok = 1; ok <= 2; ++ok) {
        BmpLayout s;
        s.bits = 24;
        s.width = 8;
        s.height = 2;
        s.data = Bytes(48, 0x80);
        Bytes file = make_bmp(s);
        mem_fail_after(ok);
        Reason why{};
        ReadResult r = read_bmp(file.data(), file.size(), &why);
        mem_fail_reset();
        EXPECT_EQ(r, READ_FAILED) << ok;
        EXPECT_STREQ(why.text, "not enough memory for the row buffers") << ok;
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        EXPECT_EQ(planes, 4) << ok;
        EXPECT_EQ(palette_count(), 16) << ok;
    }
    image_free();
}

} // namespace
