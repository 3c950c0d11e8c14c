// PCX pictures of more colours built in code: packed pixels of 2 and 4 bits, 8 bits with the
// 256-colour table, 24 bits in three planes, coded and plain, against the rule worked out here;
// the table missing or short; plain lines of the 1-bit forms; version 4; pictures that come out
// black and white; files cut short and refused buffers.
#include <gtest/gtest.h>

#include <functional>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_deep_support.h"
#include "tests/test_support.h"

namespace {

// The fields of a PCX file, and its decoded lines (each row's planes back to back, a line of
// line_bytes each); make_pcx codes them.
struct PcxLayout {
    uint16_t width = 8, height = 1;
    uint8_t version = 5, encoding = 1, bits = 8, planes = 1;
    uint16_t line_bytes = 0; // 0: the bytes the width needs, made even
    Bytes map = Bytes(48, 0);
    Bytes lines;
    bool runs_across = false; // the runs go on across lines and rows
    Bytes table;              // the 256-colour table after the data, when not empty
};

uint16_t line_bytes_of(const PcxLayout& s) {
    if (s.line_bytes) return s.line_bytes;
    uint32_t need = (uint32_t(s.width) * s.bits + 7) / 8;
    return uint16_t((need + 1) & ~1u);
}

// Runs of 2 to 63 equal bytes as a count and the value; a lone byte of 0xC0 or more behind 0xC1.
void code_bytes(const uint8_t* b, size_t n, Bytes& out) {
    for (size_t i = 0; i < n;) {
        size_t r = 1;
        while (i + r < n && r < 63 && b[i + r] == b[i]) ++r;
        if (r > 1 || b[i] >= 0xC0) out.push_back(uint8_t(0xC0 | r));
        out.push_back(b[i]);
        i += r;
    }
}

Bytes make_pcx(const PcxLayout& s) {
    Bytes f(128, 0);
    f.reserve(128 + 2 * s.lines.size() + 769); // (and no false alarm of g++ 12's bounds checks)
    f[0] = 10;
    f[1] = s.version;
    f[2] = s.encoding;
    f[3] = s.bits;
    put_le16_at(f, 8, uint16_t(s.width - 1));
    put_le16_at(f, 10, uint16_t(s.height - 1));
    std::copy(s.map.begin(), s.map.end(), f.begin() + 16);
    f[65] = s.planes;
    put_le16_at(f, 66, line_bytes_of(s));
    f[68] = 1;
    if (s.encoding == 0) {
        f.insert(f.end(), s.lines.begin(), s.lines.end());
    } else if (s.runs_across) {
        code_bytes(s.lines.data(), s.lines.size(), f);
    } else {
        for (size_t at = 0; at < s.lines.size(); at += line_bytes_of(s))
            code_bytes(s.lines.data() + at, line_bytes_of(s), f);
    }
    if (!s.table.empty()) {
        f.push_back(12);
        f.insert(f.end(), s.table.begin(), s.table.end());
    }
    return f;
}

ReadResult read_pcx_bytes(const Bytes& file, Reason* why = nullptr) {
    return read_pcx(file.data(), file.size(), why);
}

// A colour map and a 256-colour table of colours of their own.
Bytes own_map() {
    Bytes m(48);
    for (int i = 0; i < 48; ++i) m[i] = uint8_t(i * 83 + 7);
    return m;
}
Bytes own_table() {
    Bytes t(768);
    for (int i = 0; i < 768; ++i) t[i] = uint8_t(i * 7 + i / 3);
    return t;
}

// A picture's pixels, top row first: values of `bits` (each plane's byte for 8 bits in 3 planes,
// as 0xRRGGBB), different at each place; and its decoded lines, whose bytes past the picture are
// filler of their own.
using Values = std::vector<std::vector<uint32_t>>;
Values values_of(uint16_t width, uint16_t height, uint8_t bits, uint8_t planes) {
    Values v(height, std::vector<uint32_t>(width));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t h = (x * 7 + y * 131 + x * y + 1) * 2654435761u;
            // Long stretches too, so that runs cross lines.
            if (x % 11 < 5) h = y * 0x01030507u;
            v[y][x] = planes == 3 ? h >> 8 : h >> (32 - bits);
        }
    return v;
}

Bytes lines_of(const Values& v, uint8_t bits, uint8_t planes, uint16_t line_bytes) {
    Bytes lines;
    for (const std::vector<uint32_t>& row : v)
        for (uint8_t p = 0; p < planes; ++p) {
            Bytes line(line_bytes, 0);
            for (uint32_t x = 0; x < row.size(); ++x) {
                if (planes == 3) {
                    line[x] = uint8_t(row[x] >> (16 - 8 * p));
                    continue;
                }
                line[x * bits / 8] |= uint8_t(row[x] << (8 - bits - x * bits % 8));
            }
            for (size_t i = (row.size() * bits + 7) / 8; i < line.size(); ++i) line[i] = 0xA7;
            lines.insert(lines.end(), line.begin(), line.end());
        }
    return lines;
}

// Each form, coded and plain, at widths whose lines need filler bytes and whose last byte holds
// pad pixels: every pixel the rule's index of its colour.
TEST(PcxDeep, EveryFormByTheRule) {
    struct Form {
        const char* what;
        uint8_t bits, planes, version;
    };
    const Form forms[] = {
        {"8 bits", 8, 1, 5},
        {"24 bits in 3 planes", 8, 3, 5},
        {"4 bits packed, the colour map", 4, 1, 5},
        {"4 bits packed, version 0: no colour map", 4, 1, 0},
        {"2 bits packed, the colour map's first four", 2, 1, 2},
        {"2 bits packed, version 4", 2, 1, 4},
        {"2 bits packed, version 3: no colour map", 2, 1, 3},
    };
    const Bytes map = own_map(), table = own_table();
    for (const Form& form : forms)
        for (uint8_t encoding : {1, 0})
            for (bool across : {false, true})
                for (uint16_t width : {1, 13, 37}) {
                    if (encoding == 0 && across) continue;
                    SCOPED_TRACE(std::string(form.what) + (encoding ? ", coded" : ", plain") +
                                 (across ? " across lines" : "") + ", " + std::to_string(width) +
                                 " wide");
                    PcxLayout s;
                    s.width = width;
                    s.height = 4;
                    s.version = form.version;
                    s.encoding = encoding;
                    s.bits = form.bits;
                    s.planes = form.planes;
                    s.map = map;
                    s.runs_across = across;
                    if (form.bits == 8 && form.planes == 1) s.table = table;
                    Values v = values_of(width, 4, form.bits, form.planes);
                    s.lines = lines_of(v, form.bits, form.planes, line_bytes_of(s));
                    Reason why{};
                    ASSERT_EQ(read_pcx_bytes(make_pcx(s), &why), READ_COMPLETE) << why.text;
                    auto colour = [&](uint32_t x, uint32_t y) -> std::optional<Colour> {
                        uint32_t p = v[y][x];
                        if (form.planes == 3)
                            return Colour{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                        const uint8_t* c = form.bits == 8 ? &table[3 * p]
                                           : form.version == 0 || form.version == 3
                                               ? &default_palette[3 * p]
                                               : &map[3 * p];
                        return Colour{c[0], c[1], c[2]};
                    };
                    EXPECT_EQ(store_differs(width, 4, colour), "");
                }
    image_free();
}

// Plain lines of the 1-bit forms read as the coded ones do; version 4 reads as version 5, its
// colour map the palette of a picture of planes.
TEST(PcxDeep, PlainLinesAndVersion4OfThePlanarForms) {
    for (uint8_t planes : {1, 2, 4})
        for (uint8_t version : {5, 4}) {
            SCOPED_TRACE(std::to_string(planes) + " planes, version " + std::to_string(version));
            PcxLayout s;
            s.width = 21;
            s.height = 3;
            s.bits = 1;
            s.planes = planes;
            s.version = version;
            s.map = own_map();
            for (uint32_t i = 0; i < 3u * planes * 4; ++i) s.lines.push_back(uint8_t(i * 37 + 5));
            s.line_bytes = 4;
            std::vector<Bytes> rows[2];
            std::vector<Colour> palettes[2];
            for (uint8_t encoding : {1, 0}) {
                s.encoding = encoding;
                ASSERT_EQ(read_pcx_bytes(make_pcx(s)), READ_COMPLETE);
                for (uint16_t y = 0; y < 3; ++y)
                    for (uint16_t p = 0; p < planes; ++p) {
                        Bytes r(3);
                        image_get_row(y, p, r.data());
                        rows[encoding].push_back(r);
                    }
                palettes[encoding].resize(palette_count());
                for (uint16_t i = 0; i < palettes[encoding].size(); ++i)
                    palette_get(i, &palettes[encoding][i][0], &palettes[encoding][i][1],
                                &palettes[encoding][i][2]);
            }
            EXPECT_EQ(rows[0], rows[1]);
            EXPECT_EQ(palettes[0], palettes[1]);
            ASSERT_EQ(palettes[0].size(), planes == 1 ? 2u : 16u);
            if (planes > 1) {
                EXPECT_EQ(palettes[0][1], (Colour{s.map[3], s.map[4], s.map[5]}));
            }
            EXPECT_EQ(rows[0][0], (Bytes{5, 42, 79 | 0x07})); // the pad pixels are 1
        }
    image_free();
}

// An 8-bit picture needs the table at its end: without it, or with it cut short, it is refused
// and the store and the palette stay as they were. A picture cut short has lost its table too.
TEST(PcxDeep, TheTableMissingOrShort) {
    PcxLayout s;
    s.width = 13;
    s.height = 2;
    s.table = own_table();
    s.lines = lines_of(values_of(13, 2, 8, 1), 8, 1, line_bytes_of(s));
    Bytes whole = make_pcx(s);
    Bytes no_mark = whole;
    no_mark[whole.size() - 769] = 10;
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"no table", Bytes(whole.begin(), whole.end() - 769)},
        {"a table without its mark", no_mark},
        {"a table a byte short", Bytes(whole.begin(), whole.end() - 1)},
        {"the data and the table cut short", Bytes(whole.begin(), whole.end() - 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(image_alloc(24, 3, 2), 1);
        palette_clear();
        palette_set(0, 9, 9, 9);
        Reason why{};
        EXPECT_EQ(read_pcx_bytes(c.file, &why), READ_FAILED);
        EXPECT_STREQ(why.text, "the 256-colour table at the end of the file is missing");
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        EXPECT_EQ(w, 24);
        EXPECT_EQ(planes, 2);
        EXPECT_EQ(palette_count(), 1);
    }
    EXPECT_EQ(read_pcx_bytes(whole), READ_COMPLETE);
    image_free();
}

// The data ends inside a row: the rows before it are there, the rest colour 0; what was read
// decides whether the picture is one plane.
TEST(PcxDeep, CutShort) {
    struct Case {
        const char* what;
        uint8_t bits, planes;
        bool black_and_white;
    };
    const Case cases[] = {{"24 bits", 8, 3, false},
                          {"8 bits, the table after the cut", 8, 1, false},
                          {"4 bits packed", 4, 1, false},
                          {"24 bits, black and white as far as it goes", 8, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcxLayout s;
        s.width = 13;
        s.height = 5;
        s.bits = c.bits;
        s.planes = c.planes;
        s.encoding = 0;
        s.map = own_map();
        Values v = values_of(13, 5, c.bits, c.planes);
        if (c.black_and_white)
            for (auto& row : v)
                for (uint32_t& p : row) p = p & 1 ? 0xFFFFFF : 0;
        s.lines = lines_of(v, c.bits, c.planes, line_bytes_of(s));
        const Bytes table = own_table();
        bool with_table = c.bits == 8 && c.planes == 1;
        if (with_table) s.table = table;
        Bytes file = make_pcx(s);
        // In the third row; a 256-colour picture keeps its table at the end, which is no data.
        Bytes end_table(file.end() - (with_table ? 769 : 0), file.end());
        file.resize(128 + 2 * line_bytes_of(s) * c.planes + 3);
        file.insert(file.end(), end_table.begin(), end_table.end());
        Reason why{};
        ASSERT_EQ(read_pcx_bytes(file, &why), READ_PARTIAL);
        EXPECT_STREQ(why.text, "the data ends in row 3 of 5");
        auto colour = [&](uint32_t x, uint32_t y) -> std::optional<Colour> {
            if (y >= 2) return Colour{0, 0, 0}; // not read
            uint32_t p = v[y][x];
            if (c.planes == 3) return Colour{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            const Bytes& colours = with_table ? table : s.map;
            return Colour{colours[3 * p], colours[3 * p + 1], colours[3 * p + 2]};
        };
        EXPECT_EQ(store_differs(13, 5, colour), "");
    }
    image_free();
}

// A picture whose every pixel comes out black or white is one plane, black and white: a 1-bit
// bitmap and a one-colour Print Shop graphic.
TEST(PcxDeep, BlackAndWhiteBecomesOnePlane) {
    PcxLayout s;
    s.width = 20;
    s.height = 3;
    s.table = own_table();
    s.table[0] = s.table[1] = s.table[2] = 12;       // value 0: near black
    s.table[3] = s.table[4] = 240, s.table[5] = 250; // value 1: near white
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 20; ++x) s.lines.push_back(uint8_t((x + y) % 3 == 0));
    ASSERT_EQ(read_pcx_bytes(make_pcx(s)), READ_COMPLETE);
    EXPECT_EQ(
        store_differs(20, 3,
                      [&](uint32_t x, uint32_t y) -> std::optional<Colour> {
                          return (x + y) % 3 == 0 ? Colour{240, 240, 250} : Colour{12, 12, 12};
                      }),
        "");
    TempDir dir;
    ASSERT_EQ(write_bmp(dir.file("out.bmp").c_str()), 1);
    EXPECT_EQ(get_le16(read_file(dir.file("out.bmp")), 28), 1u);
    ASSERT_EQ(write_printshop(dir.file("out.png").c_str()), 1);
    EXPECT_EQ(read_file(dir.file("out.png"))[2], 0) << "not a one-colour graphic";

    // One pixel of another colour keeps the four planes.
    s.lines[25] = 2;
    ASSERT_EQ(read_pcx_bytes(make_pcx(s)), READ_COMPLETE);
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    EXPECT_EQ(planes, 4);
    image_free();
}

// Lines shorter than the form's rows need, and no memory for the buffers of the rows.
TEST(PcxDeep, RefusedBeforeThePicture) {
    struct Case {
        const char* what;
        uint8_t bits, planes;
        uint16_t width, line_bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"8 bits", 8, 1, 13, 12, "bytes per line 12 is less than the width needs (13)"},
        {"24 bits", 8, 3, 13, 12, "bytes per line 12 is less than the width needs (13)"},
        {"4 bits", 4, 1, 13, 6, "bytes per line 6 is less than the width needs (7)"},
        {"2 bits", 2, 1, 13, 3, "bytes per line 3 is less than the width needs (4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcxLayout s;
        s.width = c.width;
        s.bits = c.bits;
        s.planes = c.planes;
        s.line_bytes = c.line_bytes;
        s.lines = Bytes(size_t(c.line_bytes) * c.planes, 1);
        s.table = own_table();
        Reason why{};
        EXPECT_EQ(read_pcx_bytes(make_pcx(s), &why), READ_FAILED);
        EXPECT_STREQ(why.text, c.reason);
    }
    // The picture's four blocks, then one block for the window, the data and the row's buffers.
    PcxLayout s;
    s.width = 13;
    s.bits = 8;
    s.planes = 3;
    s.lines = Bytes(3 * 14, 0x40);
    Bytes file = make_pcx(s);
    mem_fail_after(4);
    Reason why{};
    ReadResult r = read_pcx(file.data(), file.size(), &why);
    mem_fail_reset();
    EXPECT_EQ(r, READ_FAILED);
    EXPECT_STREQ(why.text, "not enough memory for a picture of 13 x 1 in 16 colours");
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    EXPECT_EQ(w, 0);

    // Held in sixteen colours, a deep picture has their limits, whatever planes its file has.
    s.width = 40000;
    s.height = 40000;
    s.lines.clear();
    EXPECT_EQ(read_pcx_bytes(make_pcx(s), &why), READ_FAILED);
    EXPECT_STREQ(why.text,
                 "a picture of 40000 x 40000 in 16 colours is more than Quillet holds (256 MiB)");
}

} // namespace
