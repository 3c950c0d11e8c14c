/*
 * Checks the PCX reader and writer byte by byte, on files built in memory and on files written to
 * a temporary directory. Pictures pass through one image store and one palette that the whole
 * process shares: a test fills the store, writes or reads a file, then looks at rows, sizes and
 * palette entries. Because that state outlives a test, the tests free the store or set it to known
 * values before they rely on it. Allocation failures are set up with mem_fail_after and must be
 * ended with mem_fail_reset, or they would reach into later steps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "formats/pcx.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_support.h"

namespace {

// A PCX header as the tests build it; the fields that matter are arguments.
Bytes pcx_header(uint16_t width, uint16_t height, uint8_t planes, uint16_t line_bytes,
                 uint8_t version = 5) {
    // The zero fill also sets the left and top edges in bytes 4 to 7, so the size depends on the
    // right and bottom edges alone.
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = version;
    h[2] = 1;
    h[3] = 1;
    // The header holds the last column and row, low byte first, and not the size: a width of 16 is
    // stored as 15, 0.
    h[8] = uint8_t(width - 1);
    h[9] = uint8_t((width - 1) >> 8);
    h[10] = uint8_t(height - 1);
    h[11] = uint8_t((height - 1) >> 8);
    // Map bytes of 100 to 147 let a test tell a palette taken from the header by its first red,
    // 100.
    for (int i = 0; i < 48; ++i) h[16 + i] = uint8_t(100 + i);
    h[65] = planes;
    h[66] = uint8_t(line_bytes);
    h[67] = uint8_t(line_bytes >> 8);
    return h;
}

Bytes row_of(uint16_t row, uint16_t plane, size_t n) {
    // image_get_row is given no length, so n must cover a whole row of one plane.
    Bytes b(n);
    image_get_row(row, plane, b.data());
    return b;
}

// The coded data that write_pcx makes for a one-row, one-plane picture.
Bytes coded(const Bytes& line) {
    TempDir dir;
    // Eight pixels to a byte make the picture's row exactly the given line. The width has 16 bits,
    // so a line may have at most 8191 bytes.
    EXPECT_EQ(image_alloc(uint16_t(line.size() * 8), 1, 1), 1);
    image_put_row(line.data(), 0, 0);
    EXPECT_EQ(write_pcx(dir.file("x.pcx").c_str()), 1);
    Bytes file = read_file(dir.file("x.pcx"));
    image_free();
    return Bytes(file.begin() + 128, file.end());
}

// A count byte is 0xC0 plus the run length, so 63 gives 0xFF. Of 64 bytes 0x55 one is left over
// and needs the count 0xC1, while a left-over 0x20 is written bare. The filler that makes an odd
// line even is coded as 0xC1 0x00, although a zero in the picture could stand alone.
TEST(PcxCoder, Thresholds) {
    struct Case {
        Bytes line, expected;
    };
    const Case cases[] = {
        {Bytes(64, 0x55), {0xFF, 0x55, 0xC1, 0x55}},                // a run stops at 63
        {Bytes(64, 0x20), {0xFF, 0x20, 0x20}},                      // a low byte stands alone
        {{0x00, 0x00, 0x80}, {0xC2, 0x00, 0xC1, 0x80, 0xC1, 0x00}}, // odd: filler 0xC1 0x00
        {{0x3F, 0x40}, {0x3F, 0xC1, 0x40}},                         // a count prefix from 0x40 on
        {{0xC0, 0xC0}, {0xC2, 0xC0}},                               // two equal bytes make a run
        {Bytes(126, 0xAA), {0xFF, 0xAA, 0xFF, 0xAA}},
    };
    for (const Case& c : cases) EXPECT_EQ(coded(c.line), c.expected);
}

TEST(PcxWriter, HeaderFields) {
    TempDir dir;
    ASSERT_EQ(image_alloc(13, 2, 2), 1);
    palette_clear();
    palette_set(0, 1, 2, 3);
    palette_set(1, 4, 5, 6);
    std::string name = dir.file("SOME-NAME-THAT-IS-LONGER-THAN-FIFTY-THREE-CHARACTERS-IN-ALL.pcx");
    ASSERT_EQ(write_pcx(name.c_str()), 1);
    Bytes h = read_file(name);
    ASSERT_GE(h.size(), 128u);
    EXPECT_EQ(h[0], 10);
    EXPECT_EQ(h[1], 5);
    EXPECT_EQ(h[2], 1);
    EXPECT_EQ(h[3], 1);
    EXPECT_EQ(get_le16(h, 4), 0u);
    EXPECT_EQ(get_le16(h, 6), 0u);
    EXPECT_EQ(get_le16(h, 8), 15u); // a 13-pixel picture is written 16 wide
    EXPECT_EQ(get_le16(h, 10), 1u);
    EXPECT_EQ(get_le16(h, 12), 16u);
    EXPECT_EQ(get_le16(h, 14), 2u);
    EXPECT_EQ(Bytes(h.begin() + 16, h.begin() + 22), (Bytes{1, 2, 3, 4, 5, 6}));
    // Two entries were set, so the other 14 of the map's 16, bytes 22 to 63, must come from the
    // default palette.
    EXPECT_EQ(Bytes(h.begin() + 22, h.begin() + 64),
              Bytes(default_palette + 6, default_palette + 48));
    EXPECT_EQ(h[64], 0);
    EXPECT_EQ(h[65], 2);
    EXPECT_EQ(get_le16(h, 66), 2u);
    EXPECT_EQ(get_le16(h, 68), 2u);
    // The last 58 bytes hold "from " and the first 53 characters of the name as passed, directory
    // included, with no closing zero.
    EXPECT_EQ(std::string(h.begin() + 70, h.begin() + 128), "from " + name.substr(0, 53));
    image_free();
}

// 65528 pixels take 8191 bytes, made even as 8192. Taking the width from that line length would
// give 65536, which wraps to 0 in 16 bits, so the right edge must stay at 65527 for the width to
// survive the round trip.
TEST(PcxWriter, WidestPictureKeepsItsLineLength) {
    TempDir dir;
    ASSERT_EQ(image_alloc(65528, 1, 1), 1);
    ASSERT_EQ(write_pcx(dir.file("w.pcx").c_str()), 1);
    Bytes h = read_file(dir.file("w.pcx"));
    EXPECT_EQ(get_le16(h, 66), 8192u); // 8191 picture bytes and one filler byte
    EXPECT_EQ(get_le16(h, 8), 65527u);
    ASSERT_EQ(read_pcx(dir.file("w.pcx").c_str()), READ_COMPLETE);
    uint16_t w, hh, p;
    image_info(&w, &hh, &p);
    EXPECT_EQ(w, 65528);
    image_free();
}

TEST(PcxWriter, EmptyStoreOrUnopenableFileWritesNothing) {
    TempDir dir;
    image_free();
    EXPECT_EQ(write_pcx(dir.file("e.pcx").c_str()), 0);
    EXPECT_FALSE(file_exists(dir.file("e.pcx")));
    // The store needs a picture again, or the next two writes would fail for being empty instead
    // of for the path and the memory.
    ASSERT_EQ(image_alloc(8, 1, 1), 1);
    EXPECT_EQ(write_pcx(dir.file("no/such/dir.pcx").c_str()), 0);
    mem_fail_after(0);
    EXPECT_EQ(write_pcx(dir.file("m.pcx").c_str()), 0); // no line buffer
    mem_fail_reset();
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{}); // no stray temporary either
    image_free();
}

TEST(PcxRoundTrip, EveryPlaneCountAndWidth) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    TempDir dir;
    std::string path = dir.file("r.pcx");
    for (uint16_t planes = 1; planes <= 4; ++planes) {
        for (uint16_t width : {1, 8, 13, 24, 100, 640}) {
            uint16_t height = 9, n = uint16_t((width + 7) / 8);
            ASSERT_EQ(image_alloc(width, height, planes), 1);
            std::vector<Bytes> rows;
            for (uint16_t r = 0; r < height; ++r) {
                for (uint16_t p = 0; p < planes; ++p) {
                    // About two bytes in three become 0xC0 + p. They form runs, and they look like
                    // count bytes themselves, so a single one must be written behind a count.
                    Bytes b(n);
                    // Runs and single bytes of every value.
                    for (auto& x : b) x = (rng() % 3 == 0) ? uint8_t(rng()) : uint8_t(0xC0 + p);
                    image_put_row(b.data(), r, p);
                    // The row is taken back from the store and not from b, so the test compares
                    // what write_pcx was given with what read_pcx returns.
                    rows.push_back(row_of(r, p, n));
                }
            }
            ASSERT_EQ(write_pcx(path.c_str()), 1);
            image_free();
            ASSERT_EQ(read_pcx(path.c_str()), READ_COMPLETE) << planes << " " << width;
            uint16_t w, h, p;
            image_info(&w, &h, &p);
            // The width comes back rounded up to whole bytes: 13 pixels return as 16, 100 as 104.
            EXPECT_EQ(w, n * 8);
            EXPECT_EQ(h, height);
            EXPECT_EQ(p, planes);
            size_t i = 0;
            for (uint16_t r = 0; r < height; ++r)
                for (uint16_t q = 0; q < planes; ++q) EXPECT_EQ(row_of(r, q, n), rows[i++]);
            image_free();
        }
    }
}

TEST(PcxReader, RunsCrossLinesAndRowsAndExtraBytesAreDropped) {
    // 16 pixels, 2 rows, 2 planes, 3 bytes a line (one more than the picture needs).
    Bytes f = pcx_header(16, 2, 2, 3);
    const Bytes data = {
        0xC5, 0x11,       // five 0x11: line 0 (3) and the start of line 1 (2)
        0xC0, 0x99,       // a run of zero puts nothing
        0x22,             // line 1 done: 11 11 22
        0x33, 0x44, 0x55, // line 2
        0xC3, 0x0F,       // line 3
    };
    // The data decodes to 12 bytes, four lines of 3 in the order row 0 plane 0, row 0 plane 1,
    // then row 1. The third byte of each line is beyond the 16 pixels, so 0x22 and 0x55 must not
    // show up in a row.
    f.insert(f.end(), data.begin(), data.end());
    ASSERT_EQ(read_pcx(f.data(), f.size()), READ_COMPLETE);
    EXPECT_EQ(row_of(0, 0, 2), (Bytes{0x11, 0x11}));
    EXPECT_EQ(row_of(0, 1, 2), (Bytes{0x11, 0x11}));
    EXPECT_EQ(row_of(1, 0, 2), (Bytes{0x33, 0x44}));
    EXPECT_EQ(row_of(1, 1, 2), (Bytes{0x0F, 0x0F}));
    image_free();
}

TEST(PcxReader, FileEndingInsideTheData) {
    struct Case {
        Bytes data;
        ReadResult result;
        Bytes row0, row1;
    };
    // The picture needs two lines of 2 bytes. Without one whole line the result is READ_FAILED,
    // with one it is READ_PARTIAL. The rows are read back after a failure too, so the store must
    // still hold the picture, filled with zeros.
    const Case cases[] = {
        {{}, READ_FAILED, {0, 0}, {0, 0}},
        {{0x01}, READ_FAILED, {0, 0}, {0, 0}},                    // the first line unfinished
        {{0x01, 0x02, 0xC2}, READ_PARTIAL, {0x01, 0x02}, {0, 0}}, // ends between count and value
        {{0x01, 0x02, 0x03}, READ_PARTIAL, {0x01, 0x02}, {0, 0}}, // the line under way is lost
        {{0x01, 0x02, 0x03, 0x04}, READ_COMPLETE, {0x01, 0x02}, {0x03, 0x04}},
    };
    for (const Case& c : cases) {
        Bytes f = pcx_header(16, 2, 1, 2);
        f.insert(f.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(read_pcx(f.data(), f.size()), c.result);
        EXPECT_EQ(row_of(0, 0, 2), c.row0);
        EXPECT_EQ(row_of(1, 0, 2), c.row1);
        image_free();
    }
}

TEST(PcxReader, LinesNotReadHoldZeroWhateverTheMemoryHeldBefore) {
    // The same picture read whole, then cut short: the store's blocks come back from the memory
    // the whole picture filled, and every line the cut one did not reach must hold 0.
    struct Case {
        uint8_t bits, planes;
        uint16_t line_bytes;
        size_t kept_lines; // whole lines of the cut file, in the file's order
    };
    const Case cases[] = {
        {1, 1, 2, 1}, {1, 4, 2, 5}, {1, 4, 2, 0}, {1, 3, 2, 4}, {2, 1, 4, 1},
    };
    for (const Case& c : cases) {
        Bytes f = pcx_header(16, 3, c.planes, c.line_bytes);
        f[3] = c.bits;
        size_t lines = size_t(3) * c.planes;
        // The values run from 0x1B to 0x21: below 0xC0, so each file byte is one picture byte and
        // the cut can be computed, and not zero, so stale memory would show.
        for (size_t i = 0; i < lines * c.line_bytes; ++i) f.push_back(uint8_t(0x1B + i % 7));
        Bytes whole = f;
        f.resize(128 + c.kept_lines * c.line_bytes + 1); // and one byte of the next line
        ASSERT_EQ(read_pcx(whole.data(), whole.size()), READ_COMPLETE);
        image_free();
        EXPECT_EQ(read_pcx(f.data(), f.size()), c.kept_lines ? READ_PARTIAL : READ_FAILED);
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        // A deep picture's unit is its row of every plane.
        size_t kept_rows_lines = c.bits == 1 ? c.kept_lines : c.kept_lines * planes;
        for (uint16_t row = 0; row < 3; ++row) {
            for (uint16_t plane = 0; plane < planes; ++plane) {
                // Lines are numbered by row, then plane. With 4 planes and 5 lines kept, row 0 and
                // plane 0 of row 1 are skipped, and the check starts at row 1, plane 1.
                if (size_t(row) * planes + plane < kept_rows_lines) continue;
                EXPECT_EQ(row_of(row, plane, 2), Bytes(2, 0))
                    << int(c.bits) << " bits, " << int(c.planes) << " planes, row " << row
                    << " plane " << plane;
            }
        }
        image_free();
    }
}

TEST(PcxReader, RefusedHeadersLeaveStoreAndPaletteAlone) {
    TempDir dir;
    struct Case {
        int offset;
        uint8_t value;
    };
    const Case cases[] = {
        {0, 11}, {1, 1},  {1, 6},  {1, 7},  {2, 2},  {2, 3},
        {3, 3},  {3, 16}, {65, 0}, {65, 5}, {66, 1}, // bytes per line below the picture's row (16
                                                     // pixels need 2)
    };
    for (const Case& c : cases) {
        ASSERT_EQ(image_alloc(24, 3, 1), 1);
        palette_clear();
        // Setting entry 3 after a clear makes the count 4. With the width of 24, which differs
        // from the file's 16, it shows whether a refused header touched anything.
        palette_set(3, 9, 9, 9);
        Bytes f = pcx_header(16, 2, 1, 2);
        f[c.offset] = c.value;
        f.insert(f.end(), 8, 0x00);
        EXPECT_EQ(read_pcx(f.data(), f.size()), READ_FAILED) << c.offset;
        uint16_t w, h, p;
        image_info(&w, &h, &p);
        EXPECT_EQ(w, 24) << c.offset;
        EXPECT_EQ(palette_count(), 4) << c.offset;
    }
    // Shorter than a header, and no file at all.
    const Bytes short_file(127, 0);
    EXPECT_EQ(read_pcx(short_file.data(), short_file.size()), READ_FAILED);
    EXPECT_EQ(read_pcx(dir.file("none.pcx").c_str()), READ_FAILED);
    uint16_t w, h, p;
    image_info(&w, &h, &p);
    EXPECT_EQ(w, 24);
    image_free();
}

TEST(PcxReader, RefusedSizeAndNoMemoryEmptyTheStore) {
    TempDir dir;
    // right < left: the width wraps to 0.
    Bytes f = pcx_header(16, 2, 1, 2);
    // Left becomes 16 while right is 15, so the width is 15 - 16 + 1 = 0. Unlike a refused header,
    // this empties the store and the palette.
    f[4] = 16;
    f.insert(f.end(), 4, 0);
    ASSERT_EQ(image_alloc(8, 1, 1), 1);
    EXPECT_EQ(read_pcx(f.data(), f.size()), READ_FAILED);
    uint16_t w, h, p;
    image_info(&w, &h, &p);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(palette_count(), 0);

    Bytes g = pcx_header(16, 2, 1, 2);
    g.insert(g.end(), 4, 0);
    mem_fail_after(1); // the picture's block, then no line buffer
    EXPECT_EQ(read_pcx(g.data(), g.size()), READ_FAILED);
    mem_fail_reset();
    image_info(&w, &h, &p);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(palette_count(), 2); // the palette was set before the buffer was asked for
}

TEST(PcxReader, PaletteRules) {
    struct Case {
        uint8_t version, planes;
        uint16_t count;
        uint8_t first_red;
    };
    // One plane gives two entries, black and white. With more planes, versions 2, 4 and 5 take 16
    // entries from the header, and versions 0 and 3 leave the palette empty.
    const Case cases[] = {
        {5, 1, 2, 0},    {2, 1, 2, 0}, // black and white, whatever the map says
        {5, 4, 16, 100}, {2, 3, 16, 100}, {4, 2, 16, 100}, {0, 4, 0, 0}, {3, 2, 0, 0}, {4, 1, 2, 0},
    };
    for (const Case& c : cases) {
        Bytes f = pcx_header(8, 1, c.planes, 1, c.version);
        f.insert(f.end(), c.planes, 0x00);
        ASSERT_EQ(read_pcx(f.data(), f.size()), READ_COMPLETE);
        EXPECT_EQ(palette_count(), c.count);
        uint8_t r = 77, g = 77, b = 77;
        palette_get(0, &r, &g, &b);
        if (c.count) {
            EXPECT_EQ(r, c.first_red);
        }
        if (c.planes == 1) {
            palette_get(1, &r, &g, &b);
            // The sum 765 is three times 255, so entry 1 must be pure white.
            EXPECT_EQ(r + g + b, 765);
        }
        image_free();
    }
}

TEST(PcxReader, SaysWhyAFileWasNotReadWhole) {
    TempDir dir;
    const char* takes = "Quillet reads PCX pictures of 1 bit per pixel in 1 to 4 planes, of 2, 4 "
                        "or 8 bits in 1 plane and of 8 bits in 3";
    // Unchanged, this is 24 x 3 in 2 planes of 4 bytes a line: 8 bytes a row, 24 in all. header(0,
    // 10) changes nothing, as byte 0 is already 10.
    auto header = [](int at, uint8_t value) {
        Bytes h = pcx_header(24, 3, 2, 4);
        h[at] = value;
        return h;
    };
    auto window = [](uint16_t left, uint16_t right, uint16_t top, uint16_t bottom) {
        // 8192 bytes hold 65536 pixels, so the line length check passes and the size check has to
        // answer: edges 0 and 65534 make a width of 65535.
        Bytes h = pcx_header(8, 1, 1, 8192); // long enough for any width
        put_le16_at(h, 4, left), put_le16_at(h, 8, right);
        put_le16_at(h, 6, top), put_le16_at(h, 10, bottom);
        return h;
    };
    auto with_data = [](Bytes h, size_t bytes) {
        h.insert(h.end(), bytes, 0x01);
        return h;
    };
    struct Case {
        Bytes file;
        long memory; // allocations let through, -1 for all
        ReadResult result;
        std::string why;
    };
    // The size limit case needs 5000 x 40000 x 4 = 800,000,000 bytes, above 256 MiB. In the cut
    // files the row named is the one under way: 7 bytes finish one line of row 1, which is
    // partial; 8 finish row 1, so the end falls in row 2; 23 fall one short in row 3.
    const Case cases[] = {
        {Bytes(100, 10), -1, READ_FAILED, "the file ends in its header"},
        {header(0, 11), -1, READ_FAILED, "not a PCX picture"},
        {header(1, 1), -1, READ_FAILED,
         "version 1; Quillet reads PCX pictures of version 0, 2, 3, 4 or 5"},
        {header(2, 2), -1, READ_FAILED,
         "encoding 2; Quillet reads PCX pictures of encoding 0 (plain) or 1 (run-length coded)"},
        {header(3, 3), -1, READ_FAILED, std::string("3 bits per pixel; ") + takes},
        {header(3, 24), -1, READ_FAILED, std::string("24 bits per pixel; ") + takes},
        {header(3, 8), -1, READ_FAILED, std::string("8 bits per pixel in 2 planes; ") + takes},
        {header(65, 5), -1, READ_FAILED, std::string("5 planes; ") + takes},
        {header(65, 0), -1, READ_FAILED, std::string("0 planes; ") + takes},
        {header(66, 2), -1, READ_FAILED, "bytes per line 2 is less than the width needs (3)"},
        {window(5, 4, 0, 0), -1, READ_FAILED, "width 0 is less than 1"},
        {window(0, 65534, 0, 0), -1, READ_FAILED, "width 65535 is more than 65528"},
        {window(0, 7, 9, 8), -1, READ_FAILED, "height 0 is less than 1"},
        {with_data(pcx_header(40000, 40000, 4, 5000), 0), -1, READ_FAILED,
         "a picture of 40000 x 40000 in 4 planes is more than Quillet holds (256 MiB)"},
        {with_data(header(0, 10), 24), 0, READ_FAILED,
         "not enough memory for a picture of 24 x 3 in 2 planes"},
        {with_data(header(0, 10), 24), 2, READ_FAILED, // the spare block and the window; no block
         "not enough memory for a picture of 24 x 3 in 2 planes"},
        {header(0, 10), -1, READ_FAILED, "the data ends in row 1 of 3"},
        {with_data(header(0, 10), 3), -1, READ_FAILED, "the data ends in row 1 of 3"},
        {with_data(header(0, 10), 7), -1, READ_PARTIAL, "the data ends in row 1 of 3"},
        {with_data(header(0, 10), 8), -1, READ_PARTIAL, "the data ends in row 2 of 3"},
        {with_data(header(0, 10), 23), -1, READ_PARTIAL, "the data ends in row 3 of 3"},
        {with_data(header(0, 10), 24), -1, READ_COMPLETE, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // A fresh Reason for each case keeps an earlier text from standing in for a missing one,
        // and lets the complete read be checked for an empty text.
        Reason why{};
        if (c.memory >= 0) mem_fail_after(c.memory);
        EXPECT_EQ(read_pcx(c.file.data(), c.file.size(), &why), c.result) << "case " << i;
        mem_fail_reset();
        EXPECT_EQ(std::string(why.text), c.why) << "case " << i;
    }
    Reason why{};
    EXPECT_EQ(read_pcx(dir.file("none.pcx").c_str(), &why), READ_FAILED);
    EXPECT_EQ(std::string(why.text), "no such file or directory");
    image_free();
}

} // namespace
