// Every prefix of every valid file through its reader, from no bytes to the whole file: the
// outcome only moves forward as the prefix grows, a partial read holds the whole file's lines up
// to where the data ended and blank lines after them, and a complete read holds the whole
// picture. The sanitizer build runs the same sweep, so a reader that touches memory outside its
// buffers on a short file is caught there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/picture_fixture.h"
#include "tests/stored_lines.h"
#include "tests/test_bmp_support.h"
#include "tests/test_support.h"

namespace {

struct Reader {
    ReadResult (*read)(const uint8_t* bytes, size_t size, Reason* why);
    bool may_be_partial;
    // The order in which it stores the file's lines, and how many it decodes together.
    ReaderTraits (*traits)(const Bytes& file, uint16_t planes);
    bool runs_span_lines; // one run may fill two lines, so one byte may give two at once
    // Whether the file's colours are brought down to sixteen, in one plane or four as what was
    // read of it turns out.
    bool (*brought_down)(const Bytes& file);
};

// Each line, row by row from the top; a picture brought down to sixteen colours, a row of every
// plane at a time.
ReaderTraits pcx_traits(const Bytes& file, uint16_t planes) {
    ReaderTraits t = traits_of(LineOrder::TOP_ROW_FIRST, planes);
    if (file.size() > 3 && file[3] != 1) t.under_way = planes;
    return t;
}
// A row of every plane at a time, bottom row first, but top row first where a header of 40
// bytes or more gives a height below 0.
ReaderTraits bitmap_traits(const Bytes& file, uint16_t planes) {
    bool top_down =
        file.size() >= 26 && get_le32(file, 14) != 12 && int32_t(get_le32(file, 22)) < 0;
    ReaderTraits t = traits_of(LineOrder::BOTTOM_ROW_FIRST, planes);
    if (top_down) t.order = LineOrder::TOP_ROW_FIRST;
    return t;
}
ReaderTraits printshop_traits(const Bytes&, uint16_t planes) {
    return traits_of(LineOrder::COLOUR_PLANES_FIRST, planes);
}

bool never(const Bytes&) {
    return false;
}
bool deep_pcx(const Bytes& file) {
    return file.size() > 3 && file[3] != 1;
}
bool deep_bitmap(const Bytes& file) {
    if (file.size() < 30) return false;
    return (get_le32(file, 14) == 12 ? get_le16(file, 24) : get_le16(file, 28)) > 4;
}

const Reader PCX{read_pcx, true, pcx_traits, true, deep_pcx};
const Reader BMP{read_bmp, true, bitmap_traits, false, deep_bitmap};
const Reader PRINTSHOP{read_printshop, false, printshop_traits, false, never};

struct Sample {
    std::string name;
    Bytes bytes;
};

// Every prefix is one read, so a sweep takes time with the square of the file's length: the
// corpus is swept from its shortest file up, while the files swept add up to no more than this.
constexpr size_t SWEEP_BUDGET = 65536;

std::vector<Sample> corpus(const std::string& format) {
    std::vector<Sample> found;
    std::string dir = std::string(QUILLET_SOURCE_DIR) + "/tests/fuzz/corpus/" + format;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return found;
    for (const std::string& name : list_dir(dir)) {
        std::string path = dir + "/" + name;
        if (std::filesystem::is_regular_file(path, ec))
            found.push_back(Sample{format + "/" + name, read_file(path)});
    }
    std::stable_sort(found.begin(), found.end(), [](const Sample& a, const Sample& b) {
        return a.bytes.size() < b.bytes.size();
    });
    size_t total = 0, kept = 0;
    for (const Sample& s : found) {
        total += s.bytes.size();
        if (total > SWEEP_BUDGET) {
            std::printf("%s: %zu bytes, past what one sweep takes, passed over\n", s.name.c_str(),
                        s.bytes.size());
            continue;
        }
        ++kept;
    }
    found.resize(kept);
    return found;
}

// --- files made here, so that the sweep never rests on the corpus alone ---

int pattern(uint16_t x, uint16_t y) {
    return (x * 7 + y * 5 + (x / 3) * (y % 4)) & 15;
}

// A PCX whose runs go on across plane lines and rows: the data of all lines back to back, coded
// as runs of up to 63 bytes wherever they fall. Lines are 4 bytes for a 21-pixel picture
// (bytes 3 are filler), and a count byte 0xC0 (a run of nothing) starts the second row.
Bytes pcx_with_runs_across_lines() {
    const uint16_t width = 21, height = 6, planes = 4, line = 4;
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 1;
    h[8] = width - 1;
    h[10] = height - 1;
    for (int i = 0; i < 48; ++i) h[16 + i] = uint8_t(17 * i);
    h[65] = planes;
    h[66] = line;
    Bytes data;
    for (uint16_t y = 0; y < height; ++y)
        for (uint16_t p = 0; p < planes; ++p)
            for (uint16_t x = 0; x < line; ++x)
                data.push_back(y < 2 ? uint8_t(0xE5) : uint8_t(((x + p) * 0x35 + y * 0x11) ^ p));
    Bytes out = h;
    for (size_t i = 0; i < data.size();) {
        if (i == size_t(planes) * line) { // a run of nothing: its value byte must be read too
            out.push_back(0xC0);
            out.push_back(0x77);
        }
        size_t n = 1;
        while (i + n < data.size() && n < 63 && data[i + n] == data[i]) ++n;
        if (n > 1 || data[i] >= 0xC0) out.push_back(uint8_t(0xC0 | n));
        out.push_back(data[i]);
        i += n;
    }
    out.push_back(0x0C); // bytes after the last line are never read
    out.push_back(0x01);
    return out;
}

// A run-length coded 4-bit bitmap, 13 × 8 (16 pixels a coded row), bottom row first: runs,
// absolute runs of odd and even byte counts at even and odd places, rows that fill up and have
// their end of line come as the next row's first code, an early end of line, and an end of
// bitmap that leaves the three top rows blank.
Bytes rle4_bitmap() {
    BmpLayout s;
    s.width = 13;
    s.height = 8;
    s.bits = 4;
    s.compression = 2;
    for (uint8_t i = 0; i < 16; ++i) s.table.push_back(Rgb{uint8_t(16 * i), uint8_t(255 - i), i});
    s.data = {
        5, 0x12, 0,    3,    0x34, 0x50, 0,    0,    // row 7: a run, an absolute run, end of line
        0, 5,    0xAB, 0xCD, 0xE0, 0x00, 11,   0x7F, // row 6: fills up
        0, 0,    16,   0x9C,                         // row 5: its first code is row 6's end
        0, 0,    1,    0x40, 0,    6,    0x12, 0x34, 0x56, 0x00, 0, 0, // row 4
        4, 0x88, 0,    1, // row 3, then the end of the bitmap
    };
    return make_bmp(s);
}

// A 4-bit bitmap 13 × 7 of plain rows, stored bottom row first, or top row first, or under the
// 12-byte core header.
enum class Layout { BOTTOM_UP, TOP_DOWN, CORE };
Bytes plain_4bit_bitmap(Layout layout = Layout::BOTTOM_UP) {
    BmpLayout s;
    s.width = 13;
    s.height = layout == Layout::TOP_DOWN ? uint32_t(-7) : 7;
    s.bits = 4;
    if (layout == Layout::CORE) s.header_size = 12;
    for (uint16_t i = 0; i < 7; ++i) {
        uint16_t y = layout == Layout::TOP_DOWN ? i : uint16_t(6 - i);
        std::vector<uint8_t> px;
        for (uint16_t x = 0; x < 13; ++x) px.push_back(uint8_t(pattern(x, y)));
        Bytes row = nibble_row(px);
        s.data.insert(s.data.end(), row.begin(), row.end());
    }
    for (uint8_t i = 0; i < 16; ++i) s.table.push_back(Rgb{i, uint8_t(3 * i), uint8_t(200 - i)});
    return make_bmp(s);
}

// A 1-bit bitmap 19 × 6 whose table is white, black, so that its bits are inverted.
Bytes one_bit_bitmap(Layout layout = Layout::BOTTOM_UP) {
    BmpLayout s;
    s.width = 19;
    s.height = layout == Layout::TOP_DOWN ? uint32_t(-6) : 6;
    s.bits = 1;
    if (layout == Layout::CORE) s.header_size = 12;
    s.table = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
    for (uint8_t y = 0; y < 6; ++y) {
        Bytes row{uint8_t(0x81 ^ (y * 37)), uint8_t(0x3C + y), uint8_t(0xE0 & (y * 0x55)), 0};
        s.data.insert(s.data.end(), row.begin(), row.end());
    }
    return make_bmp(s);
}

// A run-length coded 4-bit bitmap, 13 × 9, with deltas at the start, in the middle and at the
// end of rows and across rows, and an end of bitmap in the row a delta leads to.
Bytes rle4_bitmap_with_deltas() {
    BmpLayout s;
    s.width = 13;
    s.height = 9;
    s.bits = 4;
    s.compression = 2;
    for (uint8_t i = 0; i < 16; ++i)
        s.table.push_back(Rgb{uint8_t(255 - 9 * i), i, uint8_t(4 * i)});
    // Rows from the bottom (8) up: a delta first; one in the middle before an absolute run;
    // one to the end, after which the end of line is passed over; one up three rows and on 6
    // columns, to column 8 of row 2; then row 1, a delta up into the top row, and in it an end
    // of bitmap.
    s.data = {0,    2,    3, 0,    5,  0x12, 0,  0,    4, 0x34, 0, 2, 5, 0,    0, 3,
              0x56, 0x70, 0, 0,    12, 0x9A, 0,  2,    4, 0,    0, 0, 2, 0xBC, 0, 2,
              6,    3,    7, 0xDE, 0,  0,    12, 0xF1, 0, 2,    1, 1, 2, 0x22, 0, 1};
    return make_bmp(s);
}

// Bitmaps of 8 bits and more, 13 pixels wide: rows padded and pad pixels in the last byte.
Bytes deep_rows(uint16_t bits, uint32_t height,
                const std::function<uint32_t(uint16_t, uint16_t)>& v, bool top_first = false) {
    Bytes data;
    for (uint32_t i = 0; i < height; ++i) {
        uint16_t y = uint16_t(top_first ? i : height - 1 - i);
        size_t start = data.size();
        for (uint16_t x = 0; x < 13; ++x)
            for (int b = 0; b < bits / 8; ++b) data.push_back(uint8_t(v(x, y) >> (8 * b)));
        while ((data.size() - start) % 4) data.push_back(0);
    }
    return data;
}

uint32_t spread(uint16_t x, uint16_t y) {
    return (x * 7u + y * 131u + x * y + 1) * 2654435761u;
}

Bytes deep_bitmap_of(uint16_t bits, uint32_t compression, uint32_t header_size, Bytes masks,
                     bool top_down, const std::function<uint32_t(uint16_t, uint16_t)>& v) {
    BmpLayout s;
    s.width = 13;
    s.height = top_down ? uint32_t(-6) : 6;
    s.bits = bits;
    s.compression = compression;
    s.header_size = header_size;
    s.header_tail = masks;
    if (header_size > 40) s.header_tail.resize(header_size - 40, 0x3C);
    if (bits == 8)
        for (uint32_t i = 0; i < 256; ++i)
            s.table.push_back(Rgb{uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * i)});
    s.data = deep_rows(bits, 6, v, top_down);
    return make_bmp(s);
}

// A run-length coded 8-bit bitmap, 13 × 8 (16 pixels a coded row): runs, absolute runs with and
// without their filler, a row that fills up, deltas within a row and across rows, and an end of
// bitmap. Its first colour is not black, so that the rows above the end and the pixels passed over
// are stored in a colour of their own.
Bytes rle8_bitmap() {
    BmpLayout s;
    s.width = 13;
    s.height = 8;
    s.bits = 8;
    s.compression = 1;
    s.colours_used = 5;
    s.table = {{200, 0, 0}, {0, 0, 200}, {0, 200, 0}, {250, 250, 250}, {80, 80, 80}};
    s.data = {
        4, 1, 0,  3, 2, 3, 4,  0, 0, 0,       // row 7: a run, an absolute run of 3, end of line
        0, 4, 1,  2, 3, 4, 12, 2,             // row 6: fills up
        0, 0, 0,  2, 5, 0, 3,  3, 0, 2, 2, 2, // row 5: its first code is row 6's end, then deltas
        2, 4, 0,  0,                          // row 2, from column 7
        0, 2, 16, 0,                          // row 1: a delta to its end
        2, 1, 0,  1,                          // row 0, then the end of the bitmap
    };
    return make_bmp(s);
}

// PCX pictures of more colours, 13 pixels wide (lines of 14 bytes, or 8 and 4 for packed pixels,
// with filler), their data coded in runs across lines and rows or plain: 8 bits with the
// 256-colour table, whose data holds no byte 12, so that no shorter file seems to end with a
// table; 24 bits in 3 planes; packed pixels of 4 and 2 bits; and a 24-bit picture all black and
// white.
Bytes deep_pcx_of(uint8_t bits, uint8_t planes, uint8_t encoding,
                  const std::function<uint32_t(uint16_t, uint16_t, uint8_t)>& byte_at) {
    const uint16_t width = 13, height = 6;
    uint16_t line = uint16_t(((width * bits + 7) / 8 + 1) & ~1);
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = 5;
    h[2] = encoding;
    h[3] = bits;
    h[8] = width - 1;
    h[10] = height - 1;
    for (int i = 0; i < 48; ++i) h[16 + i] = uint8_t(i * 83 + 7);
    h[65] = planes;
    h[66] = uint8_t(line);
    Bytes data;
    for (uint16_t y = 0; y < height; ++y)
        for (uint8_t p = 0; p < planes; ++p)
            for (uint16_t i = 0; i < line; ++i) data.push_back(uint8_t(byte_at(i, y, p)));
    Bytes out = h;
    for (size_t i = 0; i < data.size();) {
        size_t n = 1;
        while (encoding && i + n < data.size() && n < 63 && data[i + n] == data[i]) ++n;
        if (encoding && (n > 1 || data[i] >= 0xC0)) out.push_back(uint8_t(0xC0 | n));
        out.push_back(data[i]);
        i += n;
    }
    if (bits == 8 && planes == 1) {
        out.push_back(12);
        for (int i = 0; i < 768; ++i) out.push_back(uint8_t(i * 7 + i / 3));
    }
    return out;
}

// Bytes of every value but 12, in stretches that make runs across lines.
uint32_t busy_byte(uint16_t i, uint16_t y, uint8_t p) {
    uint32_t v = i % 5 < 2 ? uint32_t(y * 40 + p) : uint32_t(i * 37 + y * 11 + p * 101);
    return (v & 0xFF) == 12 ? 13 : v;
}

std::vector<Sample> built_pcx() {
    std::vector<Sample> s;
    make_picture(13, 9, 1, [](uint16_t x, uint16_t y) { return (x + y) % 3 == 0; });
    s.push_back({"1 plane, 13 wide", written_by(write_pcx, "a.pcx")});
    make_picture(27, 11, 4, pattern);
    palette_clear();
    for (uint16_t i = 0; i < 16; ++i) palette_set(i, uint8_t(i), uint8_t(2 * i), uint8_t(3 * i));
    s.push_back({"4 planes, 27 wide", written_by(write_pcx, "b.pcx")});
    s.push_back({"4 planes, runs across lines", pcx_with_runs_across_lines()});
    s.push_back({"8 bits, the 256-colour table", deep_pcx_of(8, 1, 1, busy_byte)});
    s.push_back({"24 bits", deep_pcx_of(8, 3, 1, busy_byte)});
    s.push_back({"24 bits, plain", deep_pcx_of(8, 3, 0, busy_byte)});
    s.push_back({"4 bits packed, plain", deep_pcx_of(4, 1, 0, busy_byte)});
    s.push_back({"2 bits packed", deep_pcx_of(2, 1, 1, busy_byte)});
    s.push_back(
        {"24 bits, black and white", deep_pcx_of(8, 3, 1, [](uint16_t i, uint16_t y, uint8_t) {
             return (i + y) % 3 ? 0xF8u : 0x06u;
         })});
    image_free();
    return s;
}

std::vector<Sample> built_bmp() {
    return {{"plain 4-bit", plain_4bit_bitmap()},
            {"plain 4-bit, top-down", plain_4bit_bitmap(Layout::TOP_DOWN)},
            {"plain 4-bit, core header", plain_4bit_bitmap(Layout::CORE)},
            {"run-length 4-bit", rle4_bitmap()},
            {"run-length 4-bit with deltas", rle4_bitmap_with_deltas()},
            {"1-bit, white first", one_bit_bitmap()},
            {"1-bit, white first, top-down", one_bit_bitmap(Layout::TOP_DOWN)},
            {"1-bit, white first, core header", one_bit_bitmap(Layout::CORE)},
            {"8-bit", deep_bitmap_of(8, 0, 40, {}, false,
                                     [](uint16_t x, uint16_t y) { return spread(x, y) >> 24; })},
            {"8-bit, run-length coded", rle8_bitmap()},
            {"16-bit 5-6-5 fields after the header",
             deep_bitmap_of(16, 3, 40, {0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0}, false,
                            [](uint16_t x, uint16_t y) { return spread(x, y) >> 16; })},
            {"24-bit, top-down", deep_bitmap_of(24, 0, 40, {}, true, spread)},
            {"32-bit 10-10-10 fields in a 124-byte header",
             deep_bitmap_of(32, 3, 124, {0, 0, 0xF0, 0x3F, 0, 0xFC, 0x0F, 0, 0xFF, 3, 0, 0}, false,
                            spread)},
            {"24-bit, black and white",
             deep_bitmap_of(24, 0, 40, {}, false, [](uint16_t x, uint16_t y) {
                 return (x + y) % 3 ? 0xF8F8F8u : 0x080808u;
             })}};
}

std::vector<Sample> built_printshop() {
    std::vector<Sample> s;
    make_picture(40, 30, 4, [](uint16_t x, uint16_t y) { return (x / 5 + y / 3) & 15; });
    s.push_back({"colour, size 1", written_by(write_printshop, "c.cng")});
    make_picture(100, 60, 1, [](uint16_t x, uint16_t y) { return (x * y / 7) & 1; });
    s.push_back({"monochrome, sizes 1 and 2", written_by(write_printshop, "m.png")});
    image_free();
    return s;
}

// --- the sweep ---

// Sweeps one file; the first broken promise ends its sweep, with the prefix that broke it. A file
// made here must read complete. A seed of the corpus may be damaged on purpose: it is swept
// against what its whole file gives, unless that read fails, which leaves nothing to compare.
void sweep(const Reader& reader, const Sample& sample, bool seed) {
    SCOPED_TRACE(sample.name);
    store_previous_picture();
    const StoredPicture previous = stored_picture();
    const ReadResult whole_outcome = reader.read(sample.bytes.data(), sample.bytes.size(), nullptr);
    if (!seed) {
        ASSERT_EQ(whole_outcome, READ_COMPLETE) << "the whole file";
    }
    if (whole_outcome != READ_COMPLETE)
        std::printf("%s: the whole file reads %s\n", sample.name.c_str(),
                    outcome_name(whole_outcome));
    if (whole_outcome == READ_FAILED) return;
    const StoredPicture whole = stored_picture();
    const ReaderTraits traits = reader.traits(sample.bytes, whole.planes);
    const bool deep = reader.brought_down(sample.bytes);

    ReadResult last = READ_FAILED;
    bool held_picture = false; // the store took the file's picture at a shorter prefix
    long first_complete = -1;
    StoredPicture before_complete; // the store one byte short of the first complete read
    ReadResult before_complete_outcome = READ_FAILED;
    for (size_t n = 0; n <= sample.bytes.size(); ++n) {
        // The first n bytes, in a block of their own so that a read past them shows.
        Bytes prefix(sample.bytes.begin(), sample.bytes.begin() + long(n));
        store_previous_picture();
        ReadResult r = reader.read(prefix.data(), prefix.size(), nullptr);
        StoredPicture got = stored_picture();
        // A deep picture and the whole file's, in as many planes as either has.
        StoredPicture seen = got, whole_seen = whole;
        if (deep && !(got == previous)) {
            seen = in_planes_of(got, whole, default_palette);
            whole_seen = in_planes_of(whole, got, default_palette);
        }
        std::string fault;
        if (r != READ_FAILED && r != READ_COMPLETE && !(r == READ_PARTIAL && reader.may_be_partial))
            fault = "an outcome the reader does not give";
        else if (r < last)
            fault = std::string("after ") + outcome_name(last) + " a longer prefix gave this";
        else if (r > whole_outcome)
            fault = std::string("the whole file gives only ") + outcome_name(whole_outcome);
        else if (!(got == previous) && !seen.same_size(whole_seen))
            fault = "the store holds neither the previous picture nor one of the file's size";
        else if (got == previous && held_picture)
            fault = "a shorter prefix took the file's picture, this one did not";
        else if ((r == READ_COMPLETE || n == sample.bytes.size()) && !(got == whole))
            fault = "the store differs from the whole file's picture";
        else if (r == READ_PARTIAL && lines_in_place(seen, whole_seen, traits) < 1)
            fault = "a partial read's lines are not the whole file's up to a break, blank after";
        else if (r == READ_PARTIAL &&
                 (seen.colours != whole_seen.colours || seen.palette != whole_seen.palette))
            fault = "a partial read's palette differs from the whole file's";
        else if (r == READ_FAILED && seen.same_size(whole_seen) &&
                 (lines_in_place(seen, whole_seen, traits) < 0 ||
                  !nothing_past_what_a_failure_keeps(seen, traits)))
            fault = "a failed read stored lines";
        if (!fault.empty()) {
            ADD_FAILURE() << "prefix of " << n << " of " << sample.bytes.size() << " bytes, "
                          << outcome_name(r) << ": " << fault;
            return;
        }
        held_picture = held_picture || (!(got == previous) && seen.same_size(whole_seen));
        if (r == READ_COMPLETE && first_complete < 0) first_complete = long(n);
        if (r != READ_COMPLETE) {
            before_complete = got;
            before_complete_outcome = r;
        }
        last = r;
    }
    EXPECT_EQ(last, whole_outcome) << "the whole file, read again";

    // One byte short of the first complete read, only the last line under way can be missing
    // (for a PCX, two: one run may fill the last two lines; of a deep one, two rows). The rows
    // above an end of bitmap are blank in both, or, where colour 0 is not all 0 bits, blank in the
    // short read and the colour 0 of the row the file stores last in the whole picture.
    if (first_complete > 0 && before_complete_outcome == READ_PARTIAL) {
        StoredPicture before = before_complete, after = whole;
        if (deep) {
            before = in_planes_of(before_complete, whole, default_palette);
            after = in_planes_of(whole, before_complete, default_palette);
        }
        std::vector<uint32_t> order = storage_order(traits.order, after.height, after.planes);
        const uint32_t n = after.line_bytes(),
                       under_way = reader.runs_span_lines ? 2 * traits.under_way : traits.under_way;
        size_t differing = 0;
        for (size_t k = 0; k < order.size(); ++k) {
            uint32_t i = order[k];
            if (std::memcmp(before.line(i), after.line(i), n) == 0) continue;
            if (++differing <= under_way) continue;
            const uint8_t* last_stored =
                after.line(order[order.size() - after.planes + i % after.planes]);
            EXPECT_TRUE(blank_line(before.line(i), n) &&
                        std::memcmp(after.line(i), last_stored, n) == 0)
                << "one byte short of the whole picture, at " << first_complete - 1 << ", line "
                << i;
        }
    }
}

void sweep_all(const Reader& reader, const std::vector<Sample>& built, const std::string& format) {
    for (const Sample& s : built) sweep(reader, s, false);
    for (const Sample& s : corpus(format)) sweep(reader, s, true);
    image_free();
}

TEST(TruncationSweep, PcxFiles) {
    sweep_all(PCX, built_pcx(), "pcx");
}

TEST(TruncationSweep, Bitmaps) {
    sweep_all(BMP, built_bmp(), "bmp");
}

TEST(TruncationSweep, PrintShopGraphics) {
    sweep_all(PRINTSHOP, built_printshop(), "printshop");
}

} // namespace
