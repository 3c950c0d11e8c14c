// The bitmap row decoder, code by code, and the split of 4-bit rows into planes and back.
#include <gtest/gtest.h>

#include <random>

#include "formats/bmp.h"
#include "tests/test_bmp_support.h"

namespace {

// The flags a row hands on to the next.
struct Flags {
    // row_filled says that the row ended because its last pixel was reached, so an end of line
    // that comes next in the file still belongs to it. end_of_bitmap says that the row met the
    // code 0 1.
    uint8_t row_filled, end_of_bitmap;
};

// One call of the decoder with what it must give. A case with a fault lists an empty row, position
// 0 and FRESH only to fill the fields: EveryCode compares just the fault for it.
struct RowCase {
    const char* what;
    uint32_t compression;
    // Bytes, not pixels: at 4 bits a row of 4 bytes takes 8 pixels, so a run of 8 fills it and a
    // run of 9 goes past its end.
    uint32_t row_size;
    Flags before;
    Bytes file;
    // Otherwise the BMP_ROW_ value that the decoder must leave in state.fault.
    int fault;     // 0: the row is complete
    Bytes row;     // the buffer after the call, when the row is complete
    // This shows where a row stops reading. A run that fills the row stops right behind itself and
    // leaves a following 0 0 for the next call, while a row ended by 0 0 has taken those two bytes
    // as well.
    long position; // bytes taken from the file, when the row is complete
    Flags after;
};

// Runs read_bmp_row on `file` into a buffer that starts full of 0xEE.
int run_row(const Bytes& file, uint32_t compression, uint32_t row_size, BmpRowState* state,
            Bytes* row, long* position) {
    Bytes tail(BMP_TAIL_ROOM);
    BmpSource source = bmp_source(file.data(), file.size(), tail.data(), 0);
    // The decoder is given BMP_ROW_SLACK bytes beyond the row. The fill of 0xEE makes a pixel that
    // it leaves unwritten differ from the colour 0 expected there.
    Bytes buffer(row_size + BMP_ROW_SLACK, 0xEE);
    int r = read_bmp_row(&source, compression, row_size, buffer.data(), state);
    // Only the row itself is handed back, so what the call leaves in the slack bytes is not
    // compared. This happens after a fault too, and callers must look at the result before they
    // use the row.
    row->assign(buffer.begin(), buffer.begin() + row_size);
    *position = long(bmp_source_position(&source));
    return r;
}

// The braces zero the fields not set here, among them blank_rows and resume_at, so no delta is
// pending. The defaults describe the first of 8 rows, which leaves room for deltas that lead up.
BmpRowState state_of(Flags flags, uint32_t height = 8, uint32_t row = 0) {
    BmpRowState s{};
    s.row_filled = flags.row_filled;
    s.end_of_bitmap = flags.end_of_bitmap;
    s.height = height;
    s.row = row;
    return s;
}

// The same bytes read differently after these two. With 0 0 8 0x34 in the file, FRESH gives a
// blank row and takes 2 bytes; FILLED passes over the 0 0 as the end of the row before, then fills
// this row with 0x34 and takes 4.
const Flags FRESH{0, 0};
const Flags FILLED{1, 0};
constexpr int DATA_ENDS = BMP_ROW_DATA_ENDS, RUN_PAST = BMP_ROW_RUN_PAST_END,
              ABSOLUTE_PAST = BMP_ROW_ABSOLUTE_PAST_END,
              DELTA_PAST_COLUMN = BMP_ROW_DELTA_PAST_COLUMN,
              COMPRESSION = BMP_ROW_UNKNOWN_COMPRESSION;

// Rows of 4 bytes: 8 pixels.
const RowCase ROW_CASES[] = {
    {"plain row", 0, 4, FRESH, {1, 2, 3, 4, 5}, 0, {1, 2, 3, 4}, 4, FRESH},
    {"short plain row", 0, 4, FRESH, {1, 2, 3}, DATA_ENDS, {}, 0, FRESH},
    {"bit fields: a plain row", 3, 4, FRESH, {1, 2, 3, 4, 5}, 0, {1, 2, 3, 4}, 4, FRESH},
    {"compression 4", 4, 4, FRESH, {8, 0x11, 0, 0}, COMPRESSION, {}, 0, FRESH},
    {"compression 9", 9, 4, FRESH, {8, 0x11, 0, 0}, COMPRESSION, {}, 0, FRESH},
    {"run fills the row", 2, 4, FRESH, {8, 0x12, 0, 0}, 0, {0x12, 0x12, 0x12, 0x12}, 2, FILLED},
    {"run then end of line", 2, 4, FRESH, {3, 0xAB, 0, 0, 9}, 0, {0xAB, 0xA0, 0, 0}, 4, FRESH},
    {"runs at odd positions",
     2,
     4,
     FRESH,
     {1, 0x50, 4, 0x12, 3, 0x77},
     0,
     {0x51, 0x21, 0x27, 0x77},
     6,
     FILLED},
    {"a high nibble stays at end of line",
     2,
     4,
     FRESH,
     {1, 0xF0, 0, 0},
     0,
     {0xF0, 0, 0, 0},
     4,
     FRESH},
    {"end of line first, fresh: a blank row",
     2,
     4,
     FRESH,
     {0, 0, 8, 0x11},
     0,
     {0, 0, 0, 0},
     2,
     FRESH},
    {"end of line first after a filled row: passed over",
     2,
     4,
     FILLED,
     {0, 0, 8, 0x34},
     0,
     {0x34, 0x34, 0x34, 0x34},
     4,
     FILLED},
    {"only the first end of line is passed over",
     2,
     4,
     FILLED,
     {0, 0, 0, 0, 8, 0x34},
     0,
     {0, 0, 0, 0},
     4,
     FRESH},
    {"a filled row's flag lasts one code",
     2,
     4,
     FILLED,
     {2, 0x56, 0, 0, 8, 0x34},
     0,
     {0x56, 0, 0, 0},
     4,
     FRESH},
    {"end of bitmap", 2, 4, FRESH, {2, 0x77, 0, 1, 8, 0x11}, 0, {0x77, 0, 0, 0}, 4, Flags{0, 1}},
    {"end of bitmap after a filled row", 2, 4, FILLED, {0, 1}, 0, {0, 0, 0, 0}, 2, Flags{0, 1}},
    {"absolute run of 6 at an odd position, with its filler",
     2,
     4,
     FRESH,
     {1, 0x90, 0, 6, 0x12, 0x34, 0x56, 0xFF, 0, 0},
     0,
     {0x91, 0x23, 0x45, 0x60},
     10,
     FRESH},
    {"absolute run of 3 at an odd position, a nibble dropped",
     2,
     4,
     FRESH,
     {1, 0x90, 0, 3, 0x12, 0x3F, 0, 0},
     0,
     {0x91, 0x23, 0, 0},
     8,
     FRESH},
    {"absolute run of 7 at an odd position fills the row",
     2,
     4,
     FRESH,
     {1, 0x90, 0, 7, 0x12, 0x34, 0x56, 0x7F, 0, 0},
     0,
     {0x91, 0x23, 0x45, 0x67},
     8,
     FILLED},
    {"a long absolute run at an odd position",
     2,
     16,
     FRESH,
     {1, 0x90, 0, 21, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF1, 0x23, 0x45, 0x6F, 0, 0, 0},
     0,
     {0x91, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0, 0, 0, 0, 0},
     18,
     FRESH},
    {"absolute run of 3: two bytes, no filler, a nibble dropped",
     2,
     4,
     FRESH,
     {0, 3, 0x12, 0x3F, 0, 0},
     0,
     {0x12, 0x30, 0, 0},
     6,
     FRESH},
    {"absolute run of 5: three bytes and a filler",
     2,
     4,
     FRESH,
     {0, 5, 0x12, 0x34, 0x5F, 0xFF, 0, 0},
     0,
     {0x12, 0x34, 0x50, 0},
     8,
     FRESH},
    {"absolute run of 8 fills the row",
     2,
     4,
     FRESH,
     {0, 8, 0x12, 0x34, 0x56, 0x78},
     0,
     {0x12, 0x34, 0x56, 0x78},
     6,
     FILLED},
    {"run past the row", 2, 4, FRESH, {9, 0x11}, RUN_PAST, {}, 0, FRESH},
    {"second run past the row", 2, 4, FRESH, {5, 0x11, 4, 0x22}, RUN_PAST, {}, 0, FRESH},
    {"absolute run past the row",
     2,
     4,
     FRESH,
     {0, 9, 1, 2, 3, 4, 5, 0},
     ABSOLUTE_PAST,
     {},
     0,
     FRESH},
    {"absolute run past the row at an odd position",
     2,
     4,
     FRESH,
     {3, 0x11, 0, 6, 1, 2, 3, 0},
     ABSOLUTE_PAST,
     {},
     0,
     FRESH},
    {"empty file", 2, 4, FRESH, {}, DATA_ENDS, {}, 0, FRESH},
    {"end inside a run", 2, 4, FRESH, {5}, DATA_ENDS, {}, 0, FRESH},
    {"end inside an escape", 2, 4, FRESH, {0}, DATA_ENDS, {}, 0, FRESH},
    {"end inside an absolute run", 2, 4, FRESH, {0, 6, 0x12}, DATA_ENDS, {}, 0, FRESH},
    {"end before the filler", 2, 4, FRESH, {0, 6, 0x12, 0x34, 0x56}, DATA_ENDS, {}, 0, FRESH},
    {"end before the row is full", 2, 4, FRESH, {4, 0x11}, DATA_ENDS, {}, 0, FRESH},
    {"a long run from an odd position starts with the high nibble",
     2,
     8,
     FRESH,
     {1, 0x00, 15, 0x12},
     0,
     {0x01, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21},
     4,
     FILLED},
    {"runs of 255 in a wide row",
     2,
     256,
     FRESH,
     {255, 0x33, 255, 0x33, 2, 0x33},
     0,
     Bytes(256, 0x33),
     6,
     FILLED},
};

TEST(BmpRow, EveryCode) {
    // Each case gets its own state and source, so the order of the table does not matter and one
    // failure does not disturb the next case.
    for (const RowCase& c : ROW_CASES) {
        BmpRowState state = state_of(c.before);
        Bytes row;
        long position = 0;
        int r = run_row(c.file, c.compression, c.row_size, &state, &row, &position);
        // The result must be exactly 1 for a complete row and 0 for a fault, since it is compared
        // with a truth value.
        EXPECT_EQ(r, c.fault == 0) << c.what;
        if (!r) {
            EXPECT_EQ(state.fault, c.fault) << c.what;
            continue;
        }
        // Reached when a fault was expected but the call succeeded. That has been reported above,
        // and the case has no row to compare.
        if (c.fault) continue;
        EXPECT_EQ(row, c.row) << c.what;
        EXPECT_EQ(position, c.position) << c.what;
        EXPECT_EQ(state.row_filled, c.after.row_filled) << c.what;
        EXPECT_EQ(state.end_of_bitmap, c.after.end_of_bitmap) << c.what;
    }
}

// Deltas, one row at a time: rows of 4 bytes (8 pixels) in a picture of `height` rows, `row` of
// them read before.
TEST(BmpRow, Deltas) {
    // The defaults let a case that expects a fault stop after its fault. For the others,
    // blank_rows counts the whole rows still to be given as blank after this one, and resume_at is
    // the column where the row after them starts.
    struct Case {
        const char* what;
        uint32_t height, row;
        Flags before;
        Bytes file;
        int fault;
        Bytes row_bytes = {};
        long position = 0;
        uint8_t row_filled = 0;
        uint32_t blank_rows = 0, resume_at = 0;
    };
    // A delta is 0 2 dx dy, counted from the current column and row. In "up two rows" two pixels
    // are given, then dx 1 and dy 2: this row ends, one blank row is due, and the next row with
    // pixels starts at column 2 + 1 = 3. A column equal to the row's 8 pixels is still allowed, a
    // greater one is a fault. The row led to must be below height: from row 0 of 3, dy 2 is
    // accepted and dy 3 is not.
    const Case cases[] = {
        {"at the start of a row",
         8,
         0,
         FRESH,
         {0, 2, 3, 0, 2, 0x12, 0, 0},
         0,
         {0x00, 0x01, 0x20, 0x00},
         8,
         0,
         0,
         0},
        {"in the middle, from an odd place",
         8,
         0,
         FRESH,
         {1, 0x50, 0, 2, 2, 0, 1, 0x70, 0, 0},
         0,
         {0x50, 0x07, 0, 0},
         10,
         0,
         0,
         0},
        {"to the end of the row, which it fills",
         8,
         0,
         FRESH,
         {2, 0x11, 0, 2, 6, 0, 0, 0},
         0,
         {0x11, 0, 0, 0},
         6,
         1,
         0,
         0},
        {"as the first code after a filled row",
         8,
         0,
         FILLED,
         {0, 2, 1, 0, 0, 0},
         0,
         {0, 0, 0, 0},
         6,
         0,
         0,
         0},
        {"up two rows: this row ends",
         8,
         0,
         FRESH,
         {2, 0x33, 0, 2, 1, 2, 8, 0x44},
         0,
         {0x33, 0, 0, 0},
         6,
         0,
         1,
         3},
        {"up to the last row", 3, 0, FRESH, {0, 2, 0, 2}, 0, {0, 0, 0, 0}, 4, 0, 1, 0},
        {"up past the last row", 3, 0, FRESH, {0, 2, 0, 3}, BMP_ROW_DELTA_PAST_ROW},
        {"up from the last row", 3, 2, FRESH, {0, 2, 0, 1}, BMP_ROW_DELTA_PAST_ROW},
        {"past the last column", 8, 0, FRESH, {2, 0x11, 0, 2, 7, 0}, DELTA_PAST_COLUMN},
        {"up and past the last column", 8, 0, FRESH, {0, 2, 9, 1}, DELTA_PAST_COLUMN},
        {"the file ends after dx", 8, 0, FRESH, {0, 2, 3}, DATA_ENDS},
        {"the file ends after the escape", 8, 0, FRESH, {0, 2}, DATA_ENDS},
    };
    for (const Case& c : cases) {
        BmpRowState state = state_of(c.before, c.height, c.row);
        Bytes row;
        long position = 0;
        int r = run_row(c.file, BMP_RLE4, 4, &state, &row, &position);
        EXPECT_EQ(r, c.fault == 0) << c.what;
        if (!r) {
            EXPECT_EQ(state.fault, c.fault) << c.what;
            continue;
        }
        if (c.fault) continue;
        EXPECT_EQ(row, c.row_bytes) << c.what;
        EXPECT_EQ(position, c.position) << c.what;
        EXPECT_EQ(state.row_filled, c.row_filled) << c.what;
        EXPECT_EQ(state.blank_rows, c.blank_rows) << c.what;
        EXPECT_EQ(state.resume_at, c.resume_at) << c.what;
        // One call counts one row, even where a delta leads further up: the rows it passes over
        // are given by later calls.
        EXPECT_EQ(state.row, c.row + 1) << c.what;
    }
}

// Every delta along a row, from every column, against a reference decoding of the same codes:
// the pixels given before a delta stay as they are, those it passes over are 0, and the pixel
// after it lands where it leads. Rows of 8 bytes: 16 pixels of 4 bits, or 8 of 8 bits.
TEST(BmpRow, EveryDeltaFromEveryColumn) {
    constexpr uint32_t ROW_SIZE = 8;
    for (uint32_t bits : {4u, 8u}) {
        const uint32_t n = bits == 4 ? 2 * ROW_SIZE : ROW_SIZE; // pixels in a row
        // p stops short of n because a row that is already full ends the call before the delta
        // would be read.
        for (uint32_t p = 0; p < n; ++p) {
            // The limit is inclusive: a delta may lead to just past the last pixel, which fills
            // the row.
            for (uint32_t dx = 0; p + dx <= n; ++dx) {
                // Pixels 1, 2, 3 ... up to p (an absolute run, or a run of one or two), the
                // delta, then one pixel of 12 where the row has room, and the end of the line.
                std::vector<uint8_t> pixels(n, 0);
                Bytes file;
                // These values are never 0, so a pixel wrongly cleared by the delta cannot be
                // mistaken for one that was kept.
                for (uint32_t x = 0; x < p; ++x) pixels[x] = uint8_t(1 + x % 15);
                // An absolute run needs a count of at least 3, because 0 0, 0 1 and 0 2 are the
                // end of line, the end of bitmap and the delta.
                if (p >= 3) {
                    file = {0, uint8_t(p)};
                    // At 4 bits an odd p makes the last byte take pixels[p] as its low nibble.
                    // That index is in range as p < n, it is still 0, and the decoder has to drop
                    // it.
                    for (uint32_t x = 0; x < p; x += bits == 4 ? 2 : 1)
                        file.push_back(bits == 4 ? uint8_t(pixels[x] << 4 | pixels[x + 1])
                                                 : pixels[x]);
                    // The data of an absolute run is filled up to an even number of bytes: 5
                    // pixels of 4 bits take 3 bytes and a filler. The 2 bytes of the escape and
                    // the count are left out of the sum.
                    if ((file.size() - 2) % 2) file.push_back(0);
                } else if (p > 0) {
                    // A 4-bit run alternates the two nibbles of its byte, so pixels 1 and 2 fit in
                    // one run, 2 0x12. An 8-bit run repeats a single value, and the second pixel
                    // needs a run of its own.
                    uint8_t v = bits == 4 ? uint8_t(pixels[0] << 4 | (p > 1 ? pixels[1] : 0))
                                          : pixels[0];
                    file = {uint8_t(bits == 4 ? p : 1), v};
                    if (bits == 8 && p > 1) file.insert(file.end(), {1, pixels[1]});
                }
                file.insert(file.end(), {0, 2, uint8_t(dx), 0});
                // When the delta ends exactly at n the row is complete, and a further pixel would
                // belong to the next row.
                if (p + dx < n) {
                    pixels[p + dx] = 12;
                    // Both nibbles are 12, so the value is the same whichever half of the byte the
                    // pixel is taken from.
                    file.insert(file.end(), {1, uint8_t(bits == 4 ? 0xCC : 12)});
                }
                file.insert(file.end(), {0, 0});
                Bytes expected(ROW_SIZE, 0);
                // The even pixel of a 4-bit pair goes in the high nibble: pixels 4 and 5 make
                // 0x45.
                for (uint32_t x = 0; x < n; ++x) {
                    if (bits == 8)
                        expected[x] = pixels[x];
                    else
                        expected[x / 2] |= uint8_t(pixels[x] << (x % 2 ? 0 : 4));
                }
                BmpRowState state = state_of(FRESH);
                Bytes row;
                long position = 0;
                int r = run_row(file, bits == 4 ? BMP_RLE4 : BMP_RLE8, ROW_SIZE, &state, &row,
                                &position);
                ASSERT_EQ(r, 1) << bits << " bits, delta " << dx << " at " << p;
                EXPECT_EQ(row, expected) << bits << " bits, delta " << dx << " at " << p;
            }
        }
    }
}

// The picture of the report: a 16 x 2 bitmap of 4 bits whose second row is 4 5 4, a delta of
// 4, 6 7, a delta of 0 and 8.
TEST(BmpRow, AZeroDeltaAfterAnOddColumnKeepsThePixelBeforeIt) {
    // The first row is one run of 16 pixels of 15, and the 0 0 behind it is its own end of line.
    // In the second, 4 5 4 ends at column 3, the delta leads to 7, and 6 7 fill columns 7 and 8.
    // The zero delta stays at column 9, the low half of the byte whose high half holds the 7, so
    // writing the 8 there must give 0x78.
    Bytes file = {0x10, 0xFF, 0, 0, 3, 0x45, 0, 2, 4, 0, 2, 0x67, 0, 2, 0, 0, 1, 0x80, 0, 0};
    BmpRowState state = state_of(FRESH, 2);
    Bytes row;
    long position = 0;
    ASSERT_EQ(run_row(file, BMP_RLE4, 8, &state, &row, &position), 1);
    EXPECT_EQ(row, Bytes(8, 0xFF));
    // run_row builds a new source on each call, so the bytes already taken are cut off here. The
    // state is kept, because its row_filled flag makes the second call pass over the leading 0 0.
    Bytes rest(file.begin() + position, file.end()), second;
    ASSERT_EQ(run_row(rest, BMP_RLE4, 8, &state, &second, &position), 1);
    EXPECT_EQ(second, (Bytes{0x45, 0x40, 0x00, 0x06, 0x78, 0x00, 0x00, 0x00}));
}

// Rows one after another, as a bitmap of width 12 (N = 16 pixels) and of width 16 codes them.
TEST(BmpRow, EndOfLineAfterEachKindOfRow) {
    struct Case {
        const char* what;
        Bytes file;
        std::vector<Bytes> rows;
    };
    // The first two cases show why the flag is needed. A run of 12 does not fill 16 pixels, so the
    // first 0 0 ends its row and the second is a blank row. A run of 16 fills the row, so the
    // first 0 0 is found by the next call, which passes over it and takes the second as the blank
    // row. Both give three rows.
    const Case cases[] = {
        {"rows that end with their own end of line, a blank row between",
         {12, 0x11, 0, 0, 0, 0, 12, 0x22, 0, 0},
         {{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0},
          Bytes(8, 0),
          {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0, 0}}},
        {"filled rows each followed by its end of line, a blank row between",
         {16, 0x11, 0, 0, 0, 0, 16, 0x22, 0, 0},
         {Bytes(8, 0x11), Bytes(8, 0), Bytes(8, 0x22)}},
        {"filled rows without ends of line",
         {16, 0x11, 16, 0x22, 16, 0x33},
         {Bytes(8, 0x11), Bytes(8, 0x22), Bytes(8, 0x33)}},
        {"two blank rows first",
         {0, 0, 0, 0, 16, 0x22},
         {Bytes(8, 0), Bytes(8, 0), Bytes(8, 0x22)}},
        {"a delta up two rows: a blank row, then the row it leads to from its column",
         {4, 0x11, 0, 2, 2, 2, 3, 0x22, 0, 0, 16, 0x33},
         {{0x11, 0x11, 0, 0, 0, 0, 0, 0},
          Bytes(8, 0),
          {0, 0, 0, 0x22, 0x20, 0, 0, 0},
          Bytes(8, 0x33)}},
        {"a delta to the end of the next row, which is then filled",
         {0, 2, 16, 1, 0, 0, 16, 0x44},
         {Bytes(8, 0), Bytes(8, 0), Bytes(8, 0x44)}},
        {"an end of bitmap in the row a delta leads to",
         {8, 0x55, 0, 2, 0, 1, 0, 1},
         {{0x55, 0x55, 0x55, 0x55, 0, 0, 0, 0}, Bytes(8, 0)}},
    };
    for (const Case& c : cases) {
        Bytes tail(BMP_TAIL_ROOM);
        // One source and one state serve all rows of a case, so the position, the flags and a
        // pending delta pass from call to call as in a whole bitmap.
        BmpSource source = bmp_source(c.file.data(), c.file.size(), tail.data(), 0);
        // The height is the number of rows expected, which keeps the deltas of these cases within
        // the picture.
        BmpRowState state = state_of(FRESH, uint32_t(c.rows.size()));
        for (size_t i = 0; i < c.rows.size(); ++i) {
            Bytes row(8 + BMP_ROW_SLACK, 0xEE);
            // A failed row ends the test, since the rows after it would start from a wrong state.
            ASSERT_EQ(read_bmp_row(&source, 2, 8, row.data(), &state), 1) << c.what << " row " << i;
            row.resize(8);
            EXPECT_EQ(row, c.rows[i]) << c.what << " row " << i;
        }
    }
}

// The pixel-by-pixel rule that the tables stand for.
uint8_t nibble_of(const uint8_t* row, uint32_t x) {
    // Even columns are in the high nibble: x = 5 is the low nibble of byte 2.
    return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
}

TEST(BmpRowSplit, MatchesPixelRule) {
    std::mt19937 rng(7);
    // k is the number of bytes in one plane's row. That is 8 * k pixels, and 4 * k bytes while
    // they are packed two to a byte.
    for (uint32_t k = 1; k <= 9; ++k) {
        Bytes row(4 * k);
        for (auto& b : row) b = uint8_t(rng());
        Bytes planes[4] = {Bytes(k, 0xEE), Bytes(k, 0xEE), Bytes(k, 0xEE), Bytes(k, 0xEE)};
        uint8_t* const out[4] = {planes[0].data(), planes[1].data(), planes[2].data(),
                                 planes[3].data()};
        bmp_split_row(row.data(), k, out);
        // Bit p of a pixel's colour goes to plane p, with the leftmost pixel in the highest bit. A
        // pixel of colour 6 at x = 9 sets bit 6 of byte 1 in planes 1 and 2 and leaves it clear in
        // planes 0 and 3.
        for (uint32_t x = 0; x < 8 * k; ++x)
            for (int p = 0; p < 4; ++p)
                ASSERT_EQ(planes[p][x / 8] >> (7 - x % 8) & 1, nibble_of(row.data(), x) >> p & 1)
                    << "k " << k << " x " << x << " plane " << p;

        // And back: the join gives the row again.
        const uint8_t* const in[4] = {planes[0].data(), planes[1].data(), planes[2].data(),
                                      planes[3].data()};
        Bytes joined(4 * k, 0xEE);
        // The planes joined here have just been checked pixel by pixel, so a difference points to
        // the join and not to the split.
        bmp_join_row(in, k, joined.data());
        EXPECT_EQ(joined, row) << "k " << k;

        // With the last planes left out, the others get the same bytes.
        Bytes two[2] = {Bytes(k, 0xEE), Bytes(k, 0xEE)};
        // A null pointer marks a plane that is not wanted; the split must pass over it and still
        // fill the others.
        uint8_t* const first_two[4] = {two[0].data(), two[1].data(), nullptr, nullptr};
        bmp_split_row(row.data(), k, first_two);
        EXPECT_EQ(two[0], planes[0]) << "k " << k;
        EXPECT_EQ(two[1], planes[1]) << "k " << k;
    }
}

TEST(BmpRowJoin, MissingPlanesGiveZeroBits) {
    std::mt19937 rng(11);
    const uint32_t k = 5;
    Bytes planes[3] = {Bytes(k), Bytes(k), Bytes(k)};
    for (auto& p : planes)
        for (auto& b : p) b = uint8_t(rng());
    // Four planes are covered by the round trip above, so this stops at three.
    for (int count = 1; count <= 3; ++count) {
        // The braces set all four pointers to null, and the loop below fills the first `count`.
        // The join must read the rest as planes of zeros.
        const uint8_t* in[4] = {};
        for (int p = 0; p < count; ++p) in[p] = planes[p].data();
        // 0xEE has bits set in planes 1, 2 and 3 of both nibbles, so old contents left in the row
        // would show up as colours too high.
        Bytes row(4 * k, 0xEE);
        bmp_join_row(in, k, row.data());
        for (uint32_t x = 0; x < 8 * k; ++x) {
            // The colour is built from the given planes alone: with two of them it can only be 0
            // to 3.
            uint8_t want = 0;
            for (int p = 0; p < count; ++p)
                if (planes[p][x / 8] >> (7 - x % 8) & 1) want |= uint8_t(1 << p);
            ASSERT_EQ(nibble_of(row.data(), x), want) << count << " planes, x " << x;
        }
    }
}

} // namespace
