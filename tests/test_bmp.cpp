// Bitmaps built in code: the reader's header, colour-table and result rules, the writer's fields,
// and round trips through the PCX files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_bmp_support.h"

namespace {

// The store's size as one value, so that a test compares width, height and planes in a single
// check. The width is the store's own, in whole bytes: a picture made 13 pixels wide is held as
// 16.
struct Info {
    uint16_t width, height, planes;
    bool operator==(const Info&) const = default;
};
// Lets a failed comparison print the sizes, as 16 x 2 x 1, rather than raw bytes.
std::ostream& operator<<(std::ostream& o, const Info& i) {
    return o << i.width << " x " << i.height << " x " << i.planes;
}
// Reads the size afresh at each call. With no picture in the store it gives 0 x 0 x 0, which
// PictureTooLargeForTheStore relies on.
Info info() {
    Info i;
    image_info(&i.width, &i.height, &i.planes);
    return i;
}

// Entry i is (3i + 1, 5i + 2, 7i + 3), cut to bytes: entry 0 is (1, 2, 3) and entry 15 is (46, 77,
// 108). The three parts differ within each of the first sixteen entries and no two of those are
// alike, so a swapped channel or a table read from the wrong place shows.
std::vector<Rgb> grey_table(uint32_t n) {
    std::vector<Rgb> t(n);
    for (uint32_t i = 0; i < n; ++i)
        t[i] = {uint8_t(i * 3 + 1), uint8_t(i * 5 + 2), uint8_t(i * 7 + 3)};
    return t;
}

// A known picture that the reader leaves behind when it refuses a file untouched.
void hold_marker_picture() {
    // Whatever an earlier test or case left is dropped first. The size 24 x 3 x 2 and the single
    // colour (9, 9, 9) match no bitmap built in this file, so finding them after a read means that
    // the read changed neither store nor palette.
    image_free();
    ASSERT_EQ(image_alloc(24, 3, 2), 1);
    palette_clear();
    palette_set(0, 9, 9, 9);
}

// For the tests that look at the result alone; those that check the reason's text pass a Reason
// themselves.
ReadResult read_bytes(const Bytes& file) {
    return read_bmp_bytes(file);
}

// A 4-bit bitmap 8 pixels wide whose row y (from the top) has every pixel y + 1.
BmpLayout four_bit(uint32_t rows) {
    // Eight pixels of 4 bits are 4 bytes, already a whole bitmap row, so the rows need no fill.
    // Tests start from this layout and change single fields; those that replace the data must keep
    // to its 8 pixels a row.
    BmpLayout s;
    s.bits = 4;
    s.height = rows;
    s.table = grey_table(16);
    // A bitmap stores its bottom row first, so the rows are added from the last to the first: for
    // two rows the data is 22 22 22 22 11 11 11 11. The test before the decrement lets the
    // unsigned counter reach row 0 and stop there.
    for (uint32_t y = rows; y-- > 0;) {
        Bytes r = nibble_row(std::vector<uint8_t>(8, uint8_t(y + 1)));
        s.data.insert(s.data.end(), r.begin(), r.end());
    }
    return s;
}

// Refused from the headers or the colour table: the store and the palette stay as they were.
#define TAKEN "; Quillet reads Windows bitmaps of 1, 4, 8, 16, 24 or 32 bits per pixel"
// Each case spoils one good file in one respect, then checks four things: the failure, the exact
// reason, and that the marker picture and its palette are still there. A check in the reader that
// is moved behind the allocation of the picture or the setting of the palette fails here.
TEST(BmpReader, RefusedBeforeThePicture) {
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    };
    BmpLayout good = four_bit(2);
    // The change is made to a copy, so cases do not add up and the good layout stays as it was for
    // the next one.
    auto with = [&](auto change) {
        BmpLayout s = good;
        change(s);
        return make_bmp(s);
    };
    auto bits = [&](uint16_t n) { return with([n](BmpLayout& s) { s.bits = n; }); };
    auto size = [&](uint32_t w, uint32_t h) {
        return with([w, h](BmpLayout& s) {
            s.width = w;
            s.height = h;
        });
    };
    // The 12-byte core header has colour entries of 3 bytes instead of 4, so its table starts at
    // 14 + 12 = 26 and its fifteenth entry ends at 26 + 45.
    BmpLayout core = good;
    core.header_size = 12;
    // Whole files for the cases that cut them short: with the 14-byte file header the 40-byte
    // header ends at 54 and the core header at 26, so cuts at 53 and 25 leave each one byte short.
    Bytes whole = make_bmp(good), core_whole = make_bmp(core);
    const Case cases[] = {
        {"empty", {}, "not a Windows bitmap"},
        {"one byte", {'B'}, "not a Windows bitmap"},
        {"type BA", with([](BmpLayout& s) { s.type[1] = 'A'; }), "not a Windows bitmap"},
        {"file header only", Bytes(whole.begin(), whole.begin() + 14),
         "the file ends in its header"},
        {"file header short", Bytes(whole.begin(), whole.begin() + 9),
         "the file ends in its header"},
        {"information header short", Bytes(whole.begin(), whole.begin() + 53),
         "the file ends in its header"},
        {"core header short", Bytes(core_whole.begin(), core_whole.begin() + 25),
         "the file ends in its header"},
        {"0 bits", bits(0), "0 bits per pixel" TAKEN},
        {"0 bits, a PNG inside", with([](BmpLayout& s) {
             // Both fields are outside what the reader takes; the reason expected names the
             // compression, so that must be judged before the 0 bits.
             s.bits = 0;
             s.compression = 5;
         }),
         "compression 5 (PNG); Quillet reads plain, run-length coded and bit-field bitmaps"},
        {"2 bits", bits(2), "2 bits per pixel" TAKEN},
        {"12 bits", bits(12), "12 bits per pixel" TAKEN},
        {"64 bits", bits(64), "64 bits per pixel" TAKEN},
        {"core header, 2 bits", with([](BmpLayout& s) {
             s.header_size = 12;
             s.bits = 2;
         }),
         "2 bits per pixel" TAKEN},
        {"bit fields, the file ends in the masks", with([](BmpLayout& s) {
             // Three masks of 4 bytes follow the 40-byte header. The six bytes here are the first
             // mask, 0x0000F800, and half of the second, and with table and rows removed the file
             // ends there.
             s.bits = 16;
             s.compression = 3;
             s.table.clear();
             s.header_tail = {0, 0xF8, 0, 0, 0xE0, 7};
             s.data.clear();
         }),
         "the file ends in its bit masks"},
        {"15 of 16 colours", with([](BmpLayout& s) {
             // The rows have to go too: left in place, their first four bytes would be read as the
             // sixteenth colour and the table would seem whole.
             s.table.resize(15);
             s.data.clear();
         }),
         "the file ends in its colour table"},
        {"299 of 300 colours", with([](BmpLayout& s) {
             // The header's count decides how much table the file must hold, even past the 16
             // colours a 4-bit pixel can name: 299 entries are 1196 bytes of the 1200 needed.
             s.colours_used = 300;
             s.table = grey_table(299);
             s.data.clear();
         }),
         "the file ends in its colour table"},
        {"core header, 15 of 16 colours", Bytes(core_whole.begin(), core_whole.begin() + 26 + 45),
         "the file ends in its colour table"},
        {"header size past 4 GiB", with([](BmpLayout& s) { s.header_size = 0xFFFFFFF8; }),
         "the file ends in its header"},
        // Sizes that do not fit are refused, not cut to their low 16 bits.
        {"width 0", size(0, 2), "width 0 is less than 1"},
        {"width -127", size(uint32_t(-127), 2), "width -127 is less than 1"},
        {"width 65529", size(65529, 2), "width 65529 is more than 65528"},
        {"width 65536", size(0x10000, 2), "width 65536 is more than 65528"},
        {"width 131168", size(131168, 2), "width 131168 is more than 65528"},
        {"height 0", size(8, 0), "height 0 is less than 1"},
        {"height 65536", size(8, 0x10000), "height 65536 is more than 65535"},
        {"height 131072", size(8, 0x20000), "height 131072 is more than 65535"},
        {"height -65536, top-down", size(8, uint32_t(-65536)), "height 65536 is more than 65535"},
        {"height -2^31, top-down", size(8, 0x80000000u), "height 2147483648 is more than 65535"},
        {"core header, width 0", with([](BmpLayout& s) {
             s.header_size = 12;
             s.width = 0;
         }),
         "width 0 is less than 1"},
        {"core header, height 0", with([](BmpLayout& s) {
             s.header_size = 12;
             s.height = 0;
         }),
         "height 0 is less than 1"},
        {"run-length coded, top-down", with([](BmpLayout& s) {
             // A height of -2 means two rows stored from the top. The codes are two well-formed
             // rows and an end of bitmap, so the direction is the one thing left to refuse.
             s.compression = 2;
             s.height = uint32_t(-2);
             s.data = {8, 0x11, 0, 0, 8, 0x22, 0, 1};
         }),
         "a top-down bitmap cannot be run-length coded"},
    };
    // The marker is set up again for each case, so a case that damages it cannot make the next
    // ones fail. The reason starts zeroed for the same purpose: text from an earlier case cannot
    // pass for this one's.
    for (const Case& c : cases) {
        hold_marker_picture();
        Reason why{};
        EXPECT_EQ(read_bmp_bytes(c.file, &why), READ_FAILED) << c.what;
        EXPECT_STREQ(why.text, c.reason) << c.what;
        EXPECT_EQ(info(), (Info{24, 3, 2})) << c.what;
        EXPECT_EQ(palette_now(), (std::vector<Rgb>{{9, 9, 9}})) << c.what;
    }
    // A file that cannot be opened is held to the same rule as a refused one: a reason, and the
    // old picture kept.
    hold_marker_picture();
    Reason why{};
    EXPECT_EQ(read_bmp("/nonexistent/x.bmp", &why), READ_FAILED);
    EXPECT_STREQ(why.text, "no such file or directory");
    EXPECT_EQ(info(), (Info{24, 3, 2}));
}

// How many colours the reader takes from a table: a count of 0 stands for 2^bits, only the count's
// low 16 bits are used (0x10002 gives 2), and no more than 16 entries reach the palette, though
// the file may hold more (256 in the table, 16 kept).
TEST(BmpReader, ColourCounts) {
    struct Case {
        uint16_t bits;
        uint32_t colours_used;
        uint32_t table_entries;
        uint16_t palette_count;
    };
    const Case cases[] = {
        {4, 0, 16, 16}, {4, 5, 5, 5}, {4, 256, 256, 16}, {4, 0x10002, 2, 2}, // low 16 bits
        {1, 0, 2, 2},   {1, 1, 1, 1}, {1, 16, 16, 16},   {1, 17, 17, 16},
    };
    for (const Case& c : cases) {
        BmpLayout s;
        s.bits = c.bits;
        s.colours_used = c.colours_used;
        s.table = grey_table(c.table_entries);
        // One row of zeros, enough for the read to complete, so that a wrong count shows in the
        // palette and not as a failed read.
        s.data = Bytes(4, 0);
        // The first entry past the table, if the reader took one more, would be this row.
        palette_clear();
        // All sixteen entries are filled beforehand. A reader that overwrote the first entries
        // without clearing the palette would leave 200s behind and a count of 16 where 5 or 2 are
        // expected.
        for (uint16_t i = 0; i < 16; ++i) palette_set(i, 200, 200, 200);
        EXPECT_EQ(read_bytes(make_bmp(s)), READ_COMPLETE) << c.bits << " bits, " << c.colours_used;
        // A picture of one plane is black and white, whatever its table holds.
        std::vector<Rgb> want = c.bits == 1 ? std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}
                                            : grey_table(c.palette_count);
        EXPECT_EQ(palette_now(), want) << c.bits << " bits, " << c.colours_used;
    }
}

// The colour table follows a header of 16 bytes or more, wherever the header ends; a header cut
// short after its first fields has the rest 0 (a count of colours it does not hold is 2^bits). A
// shorter one (but the 12-byte core header) is read as if it were the 40-byte one, table at 54.
TEST(BmpReader, ColourTableAfterTheHeader) {
    struct Case {
        uint32_t header_size;
        size_t tail;
        bool complete;
    };
    const Case cases[] = {{40, 0, true},   {52, 12, true},  {56, 16, true},   {64, 24, true},
                          {108, 68, true}, {124, 84, true}, {200, 160, true}, {66, 26, true},
                          {39, 0, true},   {36, 0, true},   {32, 0, true},    {20, 0, true},
                          {16, 0, true},   {0, 0, true}};
    for (const Case& c : cases) {
        BmpLayout s = four_bit(2);
        s.header_size = c.header_size;
        s.header_tail = Bytes(c.tail, 0x5A); // what the colours would be if read from inside
        // Three entries are enough for the picture, whose rows use colours 1 and 2.
        s.colours_used = 3;
        bool counted = c.header_size == 0 || c.header_size > 32; // the count starts at byte 32
        // Headers of 16, 20 and 32 bytes end before the count of colours, so it counts as 0 and a
        // full table of 16 is needed. Those of 36 and 39 bytes still hold bytes 32 to 35, and size
        // 0 is read as the 40-byte header, so there the 3 applies.
        s.table = grey_table(counted ? 3 : 16);
        ASSERT_EQ(read_bytes(make_bmp(s)), READ_COMPLETE) << c.header_size;
        EXPECT_EQ(palette_now(), s.table) << c.header_size;
        EXPECT_EQ(info(), (Info{8, 2, 4})) << c.header_size;
        // Top left is colour 1 and bottom right colour 2, so the rows were also found in the right
        // place and the right way up behind each header.
        EXPECT_EQ(store_index(0, 0), 1) << c.header_size;
        EXPECT_EQ(store_index(7, 1), 2) << c.header_size;
    }
}

TEST(BmpReader, PixelDataOffset) {
    BmpLayout s = four_bit(2);
    // Were the rows read straight after the table, the pixels would come out as colour 9. The odd
    // length also puts the rows at an address that is no multiple of four.
    s.gap = Bytes(37, 0x99); // unused bytes before the rows
    EXPECT_EQ(read_bytes(make_bmp(s)), READ_COMPLETE);
    EXPECT_EQ(store_index(3, 0), 1);
    EXPECT_EQ(store_index(3, 1), 2);

    // Past the end of the file: a blank picture of the bitmap's size and its palette.
    s = four_bit(2);
    s.data.clear();
    s.data_offset = 5000;
    Bytes file = make_bmp(s);
    // 14 + 40 + 16 x 4 = 118, so the file ends exactly behind its colour table. Headers and table
    // are good, so unlike a refusal from the headers this failure replaces the old picture: the
    // new size and palette are set and the pixels stay 0.
    file.resize(118);
    EXPECT_EQ(read_bytes(file), READ_FAILED);
    EXPECT_EQ(info(), (Info{8, 2, 4}));
    EXPECT_EQ(palette_now(), grey_table(16));
    EXPECT_EQ(store_index(3, 1), 0);
}

// A size that fits the header's limits but not the store: its palette is set, the store empty.
TEST(BmpReader, PictureTooLargeForTheStore) {
    BmpLayout s = four_bit(2);
    // Four planes of 8191 bytes are 32764 bytes a row. 8193 rows take 268,435,452 bytes, four
    // under 256 MiB, so 8194 is the first height that does not fit.
    s.width = 65528;
    s.height = 8194; // 8191 bytes a row in 4 planes: 8193 rows fill 256 MiB
    hold_marker_picture();
    Reason why{};
    // The file holds data for two rows only, yet the reason must name the size: the store's
    // refusal comes before the rows are read.
    EXPECT_EQ(read_bmp_bytes(make_bmp(s), &why), READ_FAILED);
    EXPECT_STREQ(why.text, "a 65528 x 8194 picture of 4 bits per pixel is more than Quillet holds "
                           "(256 MiB)");
    // The marker picture is gone as well: the old picture is given up before the new one is found
    // to be too large.
    EXPECT_EQ(info(), (Info{0, 0, 0}));
    EXPECT_EQ(palette_now(), grey_table(16));
}

TEST(BmpReader, OneBitRowsAndPad) {
    // 13 pixels: K = 2, rows of 4 bytes; the bytes after K are not read.
    BmpLayout s;
    s.width = 13;
    s.height = 2;
    s.table = {{0, 0, 0}, {255, 255, 255}};
    // The first four bytes are the bottom row. Of the top row, A5 38, thirteen bits are pixels:
    // all of A5 and the upper five of 38, 00111. The three pad bits are set, which makes the
    // second byte 00111111, or 3F. AB CD and EF 01 only fill the rows to four bytes and must not
    // show up anywhere.
    s.data = {0x00, 0x00, 0xAB, 0xCD, 0xA5, 0x38, 0xEF, 0x01};
    ASSERT_EQ(read_bytes(make_bmp(s)), READ_COMPLETE);
    EXPECT_EQ(info(), (Info{16, 2, 1}));
    Bytes top(2), bottom(2);
    image_get_row(0, 0, top.data());
    image_get_row(1, 0, bottom.data());
    EXPECT_EQ(top, (Bytes{0xA5, 0x3F})); // the top row is last in the file; pad bits read 1
    EXPECT_EQ(bottom, (Bytes{0x00, 0x07}));
}

TEST(BmpReader, FourBitRowsToPlanes) {
    // Pixels 0..15 across a 16-pixel row: plane k holds bit k of each.
    BmpLayout s;
    s.bits = 4;
    s.width = 16;
    s.table = grey_table(16);
    // Pixel x has colour x, so every colour occurs once and each plane has a pattern of its own;
    // two planes exchanged or a reversed bit order cannot go unseen.
    std::vector<uint8_t> px(16);
    for (int x = 0; x < 16; ++x) px[x] = uint8_t(x);
    s.data = nibble_row(px);
    ASSERT_EQ(read_bytes(make_bmp(s)), READ_COMPLETE);
    Bytes planes[4] = {Bytes(2), Bytes(2), Bytes(2), Bytes(2)};
    for (uint16_t p = 0; p < 4; ++p) image_get_row(0, p, planes[p].data());
    // The leftmost pixel is a byte's highest bit. Bit 0 of 0, 1, 2, 3 and so on alternates,
    // 01010101 or 55; bit 3 is clear for pixels 0 to 7 and set for 8 to 15, which gives 00 FF.
    EXPECT_EQ(planes[0], (Bytes{0x55, 0x55}));
    EXPECT_EQ(planes[1], (Bytes{0x33, 0x33}));
    EXPECT_EQ(planes[2], (Bytes{0x0F, 0x0F}));
    EXPECT_EQ(planes[3], (Bytes{0x00, 0xFF}));
}

// A height above 32767, which a signed 16-bit row number could not hold. The rows looked at
// include both sides of that limit and the two ends.
TEST(BmpReader, TallNarrowPicture) {
    BmpLayout s;
    s.width = 8;
    s.height = 40000;
    s.table = {{0, 0, 0}, {255, 255, 255}};
    for (uint32_t y = s.height; y-- > 0;) {
        // Each row is one byte of pixels and three of fill. The byte is 7y cut to 8 bits, so
        // neighbouring rows differ: row 32767 holds 249 and row 32768 holds 0.
        s.data.push_back(uint8_t(y * 7));
        s.data.insert(s.data.end(), {0, 0, 0});
    }
    ASSERT_EQ(read_bytes(make_bmp(s)), READ_COMPLETE);
    EXPECT_EQ(info(), (Info{8, 40000, 1}));
    for (uint16_t y : {0, 1, 32767, 32768, 39999}) {
        uint8_t b = 0;
        image_get_row(y, 0, &b);
        EXPECT_EQ(b, uint8_t(y * 7)) << y;
    }
}

// Where the rows break off, and why: rows counted from 1 in the order the file stores them.
TEST(BmpReader, RowFailures) {
    struct Case {
        const char* what;
        uint32_t compression;
        Bytes data;
        ReadResult result;
        int rows_stored; // from the bottom
        const char* reason;
    };
    const char* const compression1 =
        "compression 1 (8-bit run-length coding) with 4 bits per pixel; Quillet reads it with 8 "
        "bits per pixel";
    const char* const compression3 = "compression 3 (bit fields) with 4 bits per pixel; Quillet "
                                     "reads it with 16 or 32 bits per pixel";
    const char* const compression9 =
        "compression 9; Quillet reads plain, run-length coded and bit-field bitmaps";
    // In the coded data a pair is a count and a colour byte; 0, 0 ends a row, 0, 2 is a delta with
    // its columns and rows, and 0, 9 an absolute run of nine pixels. For the run after a delta:
    // eight 1s fill row 1, the delta moves to column 1 of row 2, and eight more pixels from there
    // would end at column 9 of 8, so one row is stored.
    const Case cases[] = {
        {"plain, short after one row",
         0,
         {0x11, 0x11, 0x11, 0x11, 0x22, 0x22},
         READ_PARTIAL,
         1,
         "the data ends in row 2 of 3"},
        {"plain, short in the first row",
         0,
         {0x11, 0x11},
         READ_FAILED,
         0,
         "the data ends in row 1 of 3"},
        {"compression 1", 1, Bytes(12, 0), READ_FAILED, 0, compression1},
        {"compression 3", 3, Bytes(12, 0), READ_FAILED, 0, compression3},
        {"compression 9", 9, Bytes(12, 0), READ_FAILED, 0, compression9},
        {"run length, end of file after two rows",
         2,
         {8, 0x11, 0, 0, 8, 0x22, 0, 0},
         READ_PARTIAL,
         2,
         "the data ends in row 3 of 3"},
        {"run length, a run past the row after a delta",
         2,
         {8, 0x11, 0, 0, 0, 2, 1, 0, 8, 0x33},
         READ_PARTIAL,
         1,
         "a run goes past the end of row 2 of 3"},
        {"run length, run past the row after one row",
         2,
         {8, 0x11, 0, 0, 9, 0x22},
         READ_PARTIAL,
         1,
         "a run goes past the end of row 2 of 3"},
        {"run length, absolute run past the row",
         2,
         {8, 0x11, 0, 0, 0, 9, 1, 2, 3, 4, 5, 0},
         READ_PARTIAL,
         1,
         "an absolute run goes past the end of row 2 of 3"},
        {"run length, a delta that moves nowhere",
         2,
         {8, 0x11, 0, 0, 0, 2, 0, 0, 8, 0x22},
         READ_PARTIAL,
         2,
         "the data ends in row 3 of 3"},
        {"run length, delta past the last column",
         2,
         {8, 0x11, 0, 0, 0, 2, 9, 0},
         READ_PARTIAL,
         1,
         "a delta leads past the last column in row 2 of 3"},
        {"run length, delta past the last row",
         2,
         {8, 0x11, 0, 0, 0, 2, 0, 2},
         READ_PARTIAL,
         1,
         "a delta leads past the last row in row 2 of 3"},
        {"run length, delta past the last row first",
         2,
         {0, 2, 0, 3},
         READ_FAILED,
         0,
         "a delta leads past the last row in row 1 of 3"},
        {"run length, every row",
         2,
         {8, 0x11, 0, 0, 8, 0x22, 0, 0, 8, 0x33, 0, 0},
         READ_COMPLETE,
         3,
         ""},
    };
    for (const Case& c : cases) {
        // The layout supplies the size and the table; its own rows are replaced by the case's
        // data.
        BmpLayout s = four_bit(3);
        s.compression = c.compression;
        s.data = c.data;
        Reason why{};
        EXPECT_EQ(read_bmp_bytes(make_bmp(s), &why), c.result) << c.what;
        EXPECT_STREQ(why.text, c.reason) << c.what;
        // The size is that of the bitmap even where the read failed, since the picture is made
        // before the rows or their compression are judged.
        ASSERT_EQ(info(), (Info{8, 3, 4})) << c.what;
        // i counts rows as the file stores them, so i = 0 is row 2 of the picture. A stored row
        // has colour i + 1 (for i = 1, 0x22 & 15 = 2) and a row not reached must be 0. The first
        // and last pixel are both checked, so pixels from a row that broke off part way would
        // show.
        for (int i = 0; i < 3; ++i) {
            uint16_t y = uint16_t(2 - i);
            uint8_t want = i < c.rows_stored ? uint8_t((i + 1) * 0x11 & 15) : 0;
            EXPECT_EQ(store_index(0, y), want) << c.what << " row " << y;
            EXPECT_EQ(store_index(7, y), want) << c.what << " row " << y;
        }
    }
}

// An end of bitmap ends the picture: what is above it is colour 0, and nothing after it is read.
TEST(BmpReader, EndOfBitmapEndsThePicture) {
    struct Case {
        const char* what;
        Bytes data;
    };
    // Each case has bytes behind its end of bitmap that would do harm if read: a delta of 51 rows,
    // a delta without its two numbers, and two more full rows. The read must be complete all the
    // same, although only two of the four rows were coded.
    const Case cases[] = {
        {"after a row's pixels", {8, 0x11, 0, 0, 3, 0x22, 0, 1, 0, 2, 8, 0x33}},
        {"as a row's first code", {8, 0x11, 0, 0, 8, 0x22, 0, 0, 0, 1, 0, 2}},
        {"after a filled row", {8, 0x11, 0, 0, 8, 0x22, 0, 1, 8, 0x33, 8, 0x44}},
    };
    // What the second row from the bottom holds in each case, by column. In the first, three
    // pixels of colour 2 come before the end, so columns 3 to 7 stay 0.
    const uint8_t second_row[3][8] = {
        {2, 2, 2, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2}};
    for (int i = 0; i < 3; ++i) {
        BmpLayout s = four_bit(4);
        s.compression = 2;
        s.data = cases[i].data;
        EXPECT_EQ(read_bytes(make_bmp(s)), READ_COMPLETE) << cases[i].what;
        for (uint16_t x = 0; x < 8; ++x) {
            EXPECT_EQ(store_index(x, 3), 1) << cases[i].what;
            EXPECT_EQ(store_index(x, 2), second_row[i][x]) << cases[i].what << " x " << x;
            EXPECT_EQ(store_index(x, 1), 0) << cases[i].what;
            EXPECT_EQ(store_index(x, 0), 0) << cases[i].what;
        }
    }
}

// A blank row coded as a lone end of line, after a row that ended with its own end of line,
// stays a row: the rows above it keep their places.
TEST(BmpReader, BlankRowAfterRowsThatEndWithEndOfLine) {
    struct Case {
        const char* what;
        uint32_t width;
        Bytes data;
        ReadResult result;
        uint8_t rows[5]; // each row's colour, top first
    };
    // The first end of line after a row belongs to that row, filled or not; a second one makes a
    // blank row. In the last case the codes give 1, 2, blank and 3 from the bottom, and the data
    // stops before the fifth row without an end of bitmap, so the read is partial and the top row
    // 0.
    const Case cases[] = {
        {"rows ending early, each with its end of line",
         13,
         {13, 0x11, 0, 0, 0, 0, 13, 0x22, 0, 0, 0, 0, 13, 0x33, 0, 0, 0, 1},
         READ_COMPLETE,
         {3, 0, 2, 0, 1}},
        {"filled rows, each followed by its end of line",
         16,
         {16, 0x11, 0, 0, 0, 0, 16, 0x22, 0, 0, 0, 0, 16, 0x33, 0, 0, 0, 1},
         READ_COMPLETE,
         {3, 0, 2, 0, 1}},
        {"filled rows, some without their end of line",
         16,
         {16, 0x11, 0, 0, 16, 0x22, 0, 0, 0, 0, 16, 0x33},
         READ_PARTIAL,
         {0, 3, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        BmpLayout s;
        s.bits = 4;
        s.width = c.width;
        s.height = 5;
        s.compression = 2;
        s.table = grey_table(16);
        s.data = c.data;
        EXPECT_EQ(read_bytes(make_bmp(s)), c.result) << c.what;
        for (uint16_t y = 0; y < 5; ++y)
            for (uint16_t x = 0; x < c.width; ++x)
                ASSERT_EQ(store_index(x, y), c.rows[y]) << c.what << ", x " << x << " y " << y;
    }
}

TEST(BmpReader, NoMemoryForARowBuffer) {
    // The picture takes a spare block (its blocks come with its rows); then come the row buffer
    // and the plane buffers.
    for (long ok = 1; ok <= 2; ++ok) {
        BmpLayout s = four_bit(2);
        Bytes file = make_bmp(s);
        // Armed right before the read and lifted right after it, so that the count covers the
        // reader's requests and no later allocation meets the refusal.
        mem_fail_after(ok);
        Reason why{};
        ReadResult r = read_bmp(file.data(), file.size(), &why);
        mem_fail_reset();
        EXPECT_EQ(r, READ_FAILED) << ok;
        EXPECT_STREQ(why.text, "not enough memory for the row buffers") << ok;
        // The picture and its palette were set up before the buffers were asked for, so the store
        // has the new size with blank rows.
        EXPECT_EQ(info(), (Info{8, 2, 4})) << ok;
        EXPECT_EQ(store_index(0, 1), 0) << ok;
        EXPECT_EQ(palette_now(), grey_table(16)) << ok;
    }
}

// --- the writer ---

struct Header {
    Bytes b;
    uint32_t u16(size_t at) const { return get_le16(b, at); }
    uint32_t u32(size_t at) const { return get_le32(b, at); }
};

Header written(const std::string& path) {
    return Header{read_file(path)};
}

// Widths are rounded up to whole bytes and rows to four bytes, and more than one plane becomes 4
// bits per pixel. For 33 x 2 in 3 planes: 40 pixels wide, 20 bytes a row, and 14 + 40 + 64 + 2 x
// 20 = 158 bytes in all.
TEST(BmpWriter, HeaderFields) {
    struct Case {
        uint16_t width, height, planes;
        uint32_t bits, row_size, data_at, file_size;
    };
    const Case cases[] = {
        {13, 10, 1, 1, 4, 62, 102},      {640, 480, 4, 4, 320, 118, 153718},
        {640, 480, 1, 1, 80, 62, 38462}, {8, 1, 1, 1, 4, 62, 66},
        {40, 3, 2, 4, 20, 118, 178},     {33, 2, 3, 4, 20, 118, 158},
        {32, 1, 1, 1, 4, 62, 66},        {65528, 1, 1, 1, 8192, 62, 8254},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_EQ(image_alloc(c.width, c.height, c.planes), 1);
        std::string path = dir.file("out.bmp");
        ASSERT_EQ(write_bmp(path.c_str()), 1);
        Header h = written(path);
        // The sum is made in int, so even 65528 + 7 does not wrap before the low bits are dropped.
        uint16_t w = uint16_t((c.width + 7) & ~7);
        // An assertion, since the fields read below need a header that is all there.
        ASSERT_EQ(h.b.size(), c.file_size) << c.width;
        EXPECT_EQ(h.b[0], 'B');
        EXPECT_EQ(h.b[1], 'M');
        EXPECT_EQ(h.u32(2), c.file_size);
        EXPECT_EQ(h.u32(6), 0u);
        EXPECT_EQ(h.u32(10), c.data_at);
        EXPECT_EQ(h.u32(14), 40u);
        EXPECT_EQ(h.u32(18), w);
        EXPECT_EQ(h.u32(22), c.height);
        EXPECT_EQ(h.u16(26), 1u);
        EXPECT_EQ(h.u16(28), c.bits);
        // The six fields from the compression to the colour counts are all 0: plain rows, and a
        // table of the full 2^bits entries.
        for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(h.u32(at), 0u) << at;
        // Holds the case's own numbers together and ties the row size to the file size checked
        // above: 118 + 20 x 3 = 178.
        EXPECT_EQ(c.data_at + c.row_size * c.height, c.file_size);
    }
}

TEST(BmpWriter, OneBitIsBlackAndWhiteWithZeroFill) {
    TempDir dir;
    ASSERT_EQ(image_alloc(13, 2, 1), 1);
    palette_clear();
    // The pixel bits are written as they are, not turned round to suit the palette.
    palette_set(0, 255, 255, 255); // white, black: the table is black, white all the same
    palette_set(1, 0, 0, 0);
    const uint8_t top[2] = {0xF0, 0x00}, bottom[2] = {0x81, 0x40};
    image_put_row(top, 0, 0);
    image_put_row(bottom, 1, 0);
    std::string path = dir.file("out.bmp");
    ASSERT_EQ(write_bmp(path.c_str()), 1);
    Bytes b = read_file(path);
    // 62 bytes of headers and table, then two rows of 4 bytes.
    ASSERT_EQ(b.size(), 70u);
    EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    // Bottom row first; the 3 pad pixels are 1, the bytes after K are 0.
    EXPECT_EQ(Bytes(b.begin() + 62, b.end()), (Bytes{0x81, 0x47, 0, 0, 0xF0, 0x07, 0, 0}));
}

// A 4-bit table has sixteen entries however few the palette holds; the ones it lacks come from
// default_palette at the same index. With 5 colours set, entry 4 is (5, 54, 104) and entry 5 is
// the default's.
TEST(BmpWriter, FourBitTableFromPaletteThenDefault) {
    for (uint16_t count : {0, 1, 5, 16}) {
        TempDir dir;
        ASSERT_EQ(image_alloc(8, 1, 4), 1);
        palette_clear();
        for (uint16_t i = 0; i < count; ++i)
            palette_set(i, uint8_t(i + 1), uint8_t(i + 50), uint8_t(i + 100));
        std::string path = dir.file("out.bmp");
        ASSERT_EQ(write_bmp(path.c_str()), 1);
        Bytes b = read_file(path);
        ASSERT_EQ(b.size(), 122u);
        for (uint16_t i = 0; i < 16; ++i) {
            Rgb want = i < count ? Rgb{uint8_t(i + 1), uint8_t(i + 50), uint8_t(i + 100)}
                                 : Rgb{default_palette[3 * i], default_palette[3 * i + 1],
                                       default_palette[3 * i + 2]};
            // Entries are stored blue, green, red and a zero byte, the reverse of the palette's
            // order, hence want[2] first.
            EXPECT_EQ(b[54 + 4 * i], want[2]) << count << " " << i;
            EXPECT_EQ(b[55 + 4 * i], want[1]) << count << " " << i;
            EXPECT_EQ(b[56 + 4 * i], want[0]) << count << " " << i;
            EXPECT_EQ(b[57 + 4 * i], 0) << count << " " << i;
        }
    }
}

TEST(BmpWriter, TwoAndThreePlanesAsFourBits) {
    for (uint16_t planes : {2, 3}) {
        TempDir dir;
        ASSERT_EQ(image_alloc(16, 1, planes), 1);
        // The three planes together give pixel x the colour x % 8.
        const uint8_t rows[3][2] = {{0x55, 0x55}, {0x33, 0x33}, {0x0F, 0x0F}};
        for (uint16_t p = 0; p < planes; ++p) image_put_row(rows[p], 0, p);
        std::string path = dir.file("out.bmp");
        ASSERT_EQ(write_bmp(path.c_str()), 1);
        Bytes b = read_file(path);
        ASSERT_EQ(b.size(), 118u + 8);
        EXPECT_EQ(get_le16(b, 28), 4u);
        // Planes the picture lacks must read as 0 bits: pixel 5 is colour 5 with three planes, but
        // 5 & 3 = 1 with two.
        uint8_t mask = uint8_t((1 << planes) - 1);
        for (int x = 0; x < 16; ++x) {
            // The left pixel of each pair is in the upper half of the byte.
            uint8_t nib = x % 2 ? b[118 + x / 2] & 15 : b[118 + x / 2] >> 4;
            EXPECT_EQ(nib, (x % 8) & mask) << planes << " planes, x " << x;
        }
    }
}

// A write that fails, whether for want of a picture, of memory or of a directory, returns 0; where
// a target was there, its old bytes must remain. The one write that succeeds comes last, since it
// replaces that target.
TEST(BmpWriter, Failures) {
    TempDir dir;
    std::string path = dir.file("out.bmp");
    write_file(path, {'o', 'l', 'd'});

    image_free();
    EXPECT_EQ(write_bmp(path.c_str()), 0); // no picture
    EXPECT_EQ(read_file(path), (Bytes{'o', 'l', 'd'}));

    ASSERT_EQ(image_alloc(16, 4, 4), 1);
    // Every buffer the writer asks for, refused in turn.
    long asked = mem_alloc_count();
    // The counting run writes to another name, so out.bmp still holds its old bytes for the
    // refusals, and its file is removed again so that the directory listing further down can
    // expect out.bmp alone.
    ASSERT_EQ(write_bmp(dir.file("count.bmp").c_str()), 1);
    asked = mem_alloc_count() - asked;
    std::remove(dir.file("count.bmp").c_str());
    ASSERT_GE(asked, 1);
    // The refusal is lifted before the checks, which read files and may need memory of their own.
    // Every ok below the count must make the write fail: no buffer is one the writer can do
    // without.
    for (long ok = 0; ok < asked; ++ok) {
        mem_fail_after(ok);
        int r = write_bmp(path.c_str());
        mem_fail_reset();
        EXPECT_EQ(r, 0) << ok;
        EXPECT_EQ(read_file(path), (Bytes{'o', 'l', 'd'})) << ok;
    }
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp"}); // no temporary left

    EXPECT_EQ(write_bmp(dir.file("no/such/dir/out.bmp").c_str()), 0);
    EXPECT_EQ(write_bmp(path.c_str()), 1);
    EXPECT_EQ(read_file(path).size(), 118u + 4 * 8);
}

// --- round trips ---

void random_picture(uint16_t width, uint16_t height, uint16_t planes, uint32_t seed) {
    // Seeded by the caller, so a picture that fails comes back the same on the next run.
    std::mt19937 rng(seed);
    ASSERT_EQ(image_alloc(width, height, planes), 1);
    palette_clear();
    for (uint16_t i = 0; i < 16; ++i)
        palette_set(i, uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
    Bytes row((width + 7) / 8);
    for (uint16_t y = 0; y < height; ++y)
        for (uint16_t p = 0; p < planes; ++p) {
            // About three bytes in four are the row's fill, FF in every third row and 00 in the
            // others, and the rest are random. That gives a run-length coder long runs as well as
            // single bytes.
            for (auto& b : row) b = uint8_t(rng() % 4 ? (y % 3 ? 0x00 : 0xFF) : rng());
            image_put_row(row.data(), y, p);
        }
}

// Row y of plane p is at index y x planes + p, and callers comparing pictures with different
// numbers of planes must use each one's own count.
std::vector<Bytes> all_rows() {
    Info i = info();
    std::vector<Bytes> rows;
    for (uint16_t y = 0; y < i.height; ++y)
        for (uint16_t p = 0; p < i.planes; ++p) {
            Bytes r(i.width / 8);
            image_get_row(y, p, r.data());
            rows.push_back(r);
        }
    return rows;
}

TEST(BmpRoundTrip, PcxToBmpToPcx) {
    struct Case {
        uint16_t width, height, planes;
    };
    const Case cases[] = {{13, 10, 1}, {640, 48, 1}, {21, 7, 2},
                          {30, 5, 3},  {200, 33, 4}, {1, 1, 4}};
    for (const Case& c : cases) {
        TempDir dir;
        random_picture(c.width, c.height, c.planes, c.width * 31u + c.planes);
        std::string pcx = dir.file("a.pcx"), bmp = dir.file("b.bmp"), back = dir.file("c.pcx");
        // The picture goes through a PCX file before anything is recorded, so that the width is
        // already whole bytes and the palette is what a reader gives. What follows is then
        // compared with that, not with the random original.
        ASSERT_EQ(write_pcx(pcx.c_str()), 1);
        ASSERT_EQ(read_pcx(pcx.c_str()), READ_COMPLETE);
        Info source = info();
        std::vector<Bytes> rows = all_rows();
        std::vector<Rgb> colours = table_colours();

        ASSERT_EQ(write_bmp(bmp.c_str()), 1);
        ASSERT_EQ(read_bmp(bmp.c_str()), READ_COMPLETE);
        ASSERT_EQ(write_pcx(back.c_str()), 1);
        ASSERT_EQ(read_pcx(back.c_str()), READ_COMPLETE);
        // A bitmap has no form for 2 or 3 planes, so these come back as 4: 21 x 7 in 2 planes
        // returns as 24 x 7 in 4, planes 2 and 3 blank.
        uint16_t planes_back = c.planes == 1 ? 1 : 4;
        ASSERT_EQ(info(), (Info{source.width, source.height, planes_back})) << c.width;
        std::vector<Bytes> got = all_rows();
        uint32_t k = source.width / 8u;
        // The planes the picture had come back as they were, its pad pixels too (the width is
        // whole bytes from the first file on); the added planes are 0.
        Bytes blank(k, 0);
        for (uint16_t y = 0; y < source.height; ++y)
            for (uint16_t p = 0; p < planes_back; ++p) {
                const Bytes& want = p < c.planes ? rows[y * c.planes + p] : blank;
                ASSERT_EQ(got[y * planes_back + p], want)
                    << c.width << " row " << y << " plane " << p;
            }
        // One plane is read as black and white, so colours are compared only for pictures of more
        // planes.
        if (c.planes > 1) {
            EXPECT_EQ(table_colours(), colours);
        }
    }
}

// Once a picture has been through a bitmap, writing it again must change nothing, headers and
// table included. The width of 64 is whole bytes already, so the read picture has the size of the
// first.
TEST(BmpRoundTrip, BmpToBmpKeepsTheBytes) {
    for (uint16_t planes : {1, 4}) {
        TempDir dir;
        random_picture(64, 20, planes, planes);
        // A one-plane picture gets the black and white that a 1-bit bitmap's table holds in place
        // of the random colours.
        if (planes == 1) {
            palette_clear();
            palette_set(0, 0, 0, 0);
            palette_set(1, 255, 255, 255);
        }
        std::string a = dir.file("a.bmp"), b = dir.file("b.bmp");
        ASSERT_EQ(write_bmp(a.c_str()), 1);
        ASSERT_EQ(read_bmp(a.c_str()), READ_COMPLETE);
        ASSERT_EQ(write_bmp(b.c_str()), 1);
        EXPECT_EQ(read_file(a), read_file(b)) << planes;
    }
}

} // namespace
