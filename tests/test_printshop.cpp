#include <gtest/gtest.h>

#include <string>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

#include "formats/pcx.h"
#include "formats/printshop.h"
#include "formats/printshop_fit.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_printshop_pictures.h"
#include "tests/test_support.h"

namespace {

// Bytes of one unpacked plane, indexed by size - 1. Rows are 11, 22 and 44 bytes wide, so 11 × 52
// = 572, 22 × 104 = 2288 and 44 × 208 = 9152.
const uint32_t BITMAP_BYTES[3] = {572, 2288, 9152};
const uint32_t HEIGHTS[3] = {52, 104, 208};

// `size` counts from 1 to 3. The generator is passed by reference, so successive calls give
// different bitmaps while a fixed seed keeps each run repeatable.
Bytes random_bitmap(std::mt19937& rng, int size) {
    Bytes b(BITMAP_BYTES[size - 1]);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// Turns file polarity into store polarity and back. The argument is a copy, so the caller's bitmap
// stays as it was.
Bytes inverted(Bytes b) {
    for (auto& x : b) x = uint8_t(~x);
    return b;
}

void append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}
// Overwrites four bytes in place, low byte first. They must already exist, which is why the
// callers grow the buffer before patching it.
void patch32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A bitmap as the writer stores it: size 1 raw, sizes 2 and 3 as literal runs of 22 (0x6C).
Bytes stored_form(const Bytes& bitmap, int size) {
    if (size == 1) return bitmap;
    Bytes out;
    // The length word counts code and literal bytes but not itself. Size 2 has 2288 / 22 = 104
    // runs of 1 + 22 bytes, so 2392; size 3 has 416 runs, so 9568.
    put_le16(out, size == 2 ? 2392 : 9568);
    for (size_t at = 0; at < bitmap.size(); at += 22) {
        out.push_back(0x6C);
        out.insert(out.end(), bitmap.begin() + long(at), bitmap.begin() + long(at) + 22);
    }
    return out;
}

// A graphic laid out as the writer lays it out: mono[k] is size k + 1 (sizes 1..t), colour[k]
// the planes 1, 2, 3 of size k + 1, or empty for a monochrome graphic. All in file polarity.
struct Graphic {
    std::vector<Bytes> mono;
    std::vector<std::vector<Bytes>> colour;
};

Bytes build(const Graphic& g) {
    int t = int(g.mono.size());
    bool colour = !g.colour.empty();
    Bytes f(10, 0);
    append(f, g.mono[0]);
    size_t offsets_at = f.size();
    f.resize(f.size() + 8, 0);
    for (int k = 2; k <= t; ++k) {
        patch32(f, offsets_at + 4 * (k - 2), uint32_t(f.size()));
        append(f, stored_form(g.mono[k - 1], k));
    }
    uint32_t colour_offset = 0;
    if (colour) {
        colour_offset = t == 1 ? 582 : uint32_t(f.size());
        f.resize(colour_offset + 12, 0);
        for (int k = 1; k <= t; ++k) {
            patch32(f, colour_offset + 4 * (k - 1), uint32_t(f.size()));
            put_le16(f, 3 * (k == 1 ? 572 : k == 2 ? 2392 : 9568));
            for (int p = 0; p < 3; ++p) append(f, stored_form(g.colour[k - 1][p], k));
        }
    }
    Bytes h = printshop_header(colour ? 1 : 0, uint8_t((1 << t) - 1), colour_offset, 1);
    std::copy(h.begin(), h.end(), f.begin());
    return f;
}

Graphic random_graphic(std::mt19937& rng, int t, bool colour) {
    Graphic g;
    for (int k = 1; k <= t; ++k) g.mono.push_back(random_bitmap(rng, k));
    if (colour) {
        for (int k = 1; k <= t; ++k) {
            g.colour.emplace_back();
            for (int p = 0; p < 3; ++p) g.colour.back().push_back(random_bitmap(rng, k));
        }
    }
    return g;
}

// Rows are joined without padding, so a plane read from an 88, 176 or 352 pixel wide picture
// compares directly with a whole bitmap.
Bytes store_plane(uint16_t plane) {
    uint16_t w, h, p;
    image_info(&w, &h, &p);
    Bytes all(size_t(w / 8) * h);
    for (uint16_t r = 0; r < h; ++r) image_get_row(r, plane, all.data() + size_t(r) * (w / 8));
    return all;
}

void expect_store(uint16_t w, uint16_t h, uint16_t planes) {
    uint16_t sw, sh, sp;
    image_info(&sw, &sh, &sp);
    EXPECT_EQ(sw, w);
    EXPECT_EQ(sh, h);
    EXPECT_EQ(sp, planes);
}

// A picture the tests can tell apart from any graphic: 40 × 30, one plane of 0x5A.
void set_marker_picture() {
    // A failed ASSERT in a helper leaves only the helper; the calling test carries on.
    ASSERT_EQ(image_alloc(40, 30, 1), 1);
    Bytes row(5, 0x5A);
    for (uint16_t r = 0; r < 30; ++r) image_put_row(row.data(), r, 0);
    palette_clear();
    palette_set(0, 1, 2, 3);
    palette_set(1, 4, 5, 6);
    palette_set(2, 7, 8, 9);
}

void expect_marker_picture() {
    expect_store(40, 30, 1);
    // 5 bytes a row × 30 rows. The three palette entries matter as well: a graphic leaves two or
    // none, so a changed palette shows up in the count.
    EXPECT_EQ(store_plane(0), Bytes(150, 0x5A));
    EXPECT_EQ(palette_count(), 3);
    uint8_t r = 0, g = 0, b = 0;
    palette_get(2, &r, &g, &b);
    EXPECT_EQ(r, 7);
}

class PrintShop : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path(const std::string& name) { return dir.file(name); }
    void TearDown() override {
        mem_fail_reset();
        image_free();
    }
    // The graphic's bytes given to the reader.
    ReadResult read_bytes(const Bytes& graphic) {
        return read_printshop(graphic.data(), graphic.size());
    }
    // The bytes given to read_size_bitmap, read from their start.
    int decode(const Bytes& content, int size, Bytes* out) {
        ByteReader in = byte_reader(content.data(), content.size());
        out->assign(BITMAP_BYTES[size - 1], 0);
        return read_size_bitmap(&in, size, out->data());
    }
};

// ---- packed bitmaps ----

// Zero runs (the longest first) that make `n` bytes.
Bytes zero_runs(uint32_t n) {
    Bytes codes;
    while (n) {
        uint32_t k = n < 128 ? n : 128;
        // The length is stored as (k - 1) XOR 0x13 under the top bit, and XOR undoes itself on
        // decoding. A run of 128 becomes 0x80 | (127 ^ 0x13) = 0xEC; 2288 bytes need 17 of these
        // and one run of 112, coded 0xFC.
        codes.push_back(uint8_t(0x80 | ((k - 1) ^ 0x13)));
        n -= k;
    }
    return codes;
}

Bytes with_length(const Bytes& codes) {
    Bytes b;
    put_le16(b, uint32_t(codes.size()));
    append(b, codes);
    return b;
}

TEST_F(PrintShop, RunCodesOfTheExamples) {
    struct Run {
        uint8_t code;
        uint8_t value; // of a fill or zero run
        uint32_t n;
        bool literal;
    };
    // The low bits hold the length minus one, XORed with a constant that depends on the kind of
    // run: 0x19 for literals, 0x13 for zero runs, 0x15 for fills. So 0x6C gives (0x0C ^ 0x19) + 1
    // = 22 and 0xFF gives (0x7F ^ 0x13) + 1 = 109.
    const Run runs[] = {
        {0x6C, 0, 22, true},     {0x60, 0, 26, true},     {0x79, 0, 1, true},
        {0x93, 0x00, 1, false},  {0x80, 0x00, 20, false}, {0xFF, 0x00, 109, false},
        {0x00, 0xFF, 22, false}, {0x15, 0xFF, 1, false},  {0x20, 0x55, 22, false},
        {0x40, 0xAA, 22, false},
    };
    Bytes codes, want;
    uint8_t next = 1;
    for (const Run& r : runs) {
        codes.push_back(r.code);
        for (uint32_t i = 0; i < r.n; ++i) {
            // Literals take rising values across all runs, so a byte that is skipped or repeated
            // at a run boundary shifts everything after it.
            uint8_t v = r.literal ? next++ : r.value;
            if (r.literal) codes.push_back(v);
            want.push_back(v);
        }
    }
    // The runs above make 246 bytes. Zero runs supply the other 2042, because a packed bitmap has
    // to come out at exactly 2288.
    Bytes rest = zero_runs(2288 - uint32_t(want.size()));
    append(codes, rest);
    want.resize(2288, 0);
    Bytes got;
    ASSERT_EQ(decode(with_length(codes), 2, &got), 1);
    // `want` is in file polarity, and the decoder hands out the inverse.
    EXPECT_EQ(got, inverted(want));
}

TEST_F(PrintShop, EveryRunCode) {
    // All 256 codes, one packed bitmap each, read back to back from one file.
    Bytes file;
    std::vector<Bytes> wants;
    for (unsigned c = 0; c < 256; ++c) {
        Bytes codes{uint8_t(c)}, want;
        uint32_t n;
        if (c & 0x80) {
            n = ((c & 0x7F) ^ 0x13) + 1;
            want.assign(n, 0x00);
        } else if ((c & 0x60) == 0x60) {
            n = ((c & 0x1F) ^ 0x19) + 1;
            for (uint32_t i = 0; i < n; ++i) want.push_back(uint8_t(c + 3 * i));
            append(codes, want);
        } else {
            n = ((c & 0x1F) ^ 0x15) + 1;
            const uint8_t fill[3] = {0xFF, 0x55, 0xAA};
            want.assign(n, fill[c >> 5]);
        }
        append(codes, zero_runs(2288 - n));
        want.resize(2288, 0);
        append(file, with_length(codes));
        wants.push_back(inverted(want));
    }
    ByteReader in = byte_reader(file.data(), file.size());
    Bytes got(2288);
    for (unsigned c = 0; c < 256; ++c) {
        ASSERT_EQ(read_size_bitmap(&in, 2, got.data()), 1) << c;
        EXPECT_EQ(got, wants[c]) << c;
    }
}

TEST_F(PrintShop, SizeBitmapsAsWritten) {
    std::mt19937 rng(3);
    for (int size = 1; size <= 3; ++size) {
        Bytes bitmap = random_bitmap(rng, size), got;
        ASSERT_EQ(decode(stored_form(bitmap, size), size, &got), 1) << size;
        EXPECT_EQ(got, inverted(bitmap));
    }
}

TEST_F(PrintShop, SizeBitmapRefusals) {
    // A literal code that announces 22 bytes but has only 10 behind it.
    Bytes literal_short = {0x6C};
    literal_short.resize(11, 0x11);
    struct Case {
        const char* name;
        int size;
        Bytes content;
    };
    // The output must be filled exactly, and the length word must agree with both the codes and
    // the file. For example 2287 bytes plus a run of 2 makes 2289 and is refused rather than cut,
    // just as 2200 + 109 = 2309 is.
    const Case cases[] = {
        {"size 1 short", 1, Bytes(571, 0)},
        {"no length word", 2, Bytes{0x05}},
        {"ends at 2287", 2, with_length(zero_runs(2287))},
        {"would be 2289", 2,
         [] {
             Bytes c = zero_runs(2287);
             c.push_back(0x14); // two bytes of 0xFF
             return with_length(c);
         }()},
        {"file ends in the codes", 2,
         [] {
             Bytes c = with_length(zero_runs(2288));
             c.pop_back();
             return c;
         }()},
        {"zero run of 109 past the end", 2,
         [] {
             Bytes c = zero_runs(2200);
             c.push_back(0xFF);
             return with_length(c);
         }()},
        {"literal longer than the codes left", 2,
         [] {
             Bytes c = zero_runs(2288 - 22);
             c.push_back(0x6C);
             c.resize(c.size() + 21, 0x33);
             return with_length(c);
         }()},
        {"file ends in a literal", 2,
         [&] {
             Bytes c = zero_runs(2288 - 22);
             Bytes b;
             put_le16(b, uint32_t(c.size() + 23));
             append(b, c);
             append(b, literal_short);
             return b;
         }()},
        {"size 3 with the codes of size 2", 3, stored_form(Bytes(2288, 0), 2)},
    };
    for (const Case& c : cases) {
        Bytes got;
        EXPECT_EQ(decode(c.content, c.size, &got), 0) << c.name;
    }
}

TEST_F(PrintShop, WriteSizeBitmapForms) {
    std::mt19937 rng(5);
    for (int size = 1; size <= 3; ++size) {
        Bytes bitmap = random_bitmap(rng, size);
        Target t;
        EXPECT_EQ(write_size_bitmap(size, bitmap.data(), &t), size == 1   ? 572u
                                                              : size == 2 ? 2392u
                                                                          : 9568u);
        EXPECT_EQ(Bytes(t.bytes.get(), t.bytes.get() + t.size), stored_form(bitmap, size)) << size;
    }
}

// ---- reading graphics ----

TEST_F(PrintShop, ReadsTheLargestSizeWithBlackAndWhite) {
    std::mt19937 rng(7);
    for (int t = 1; t <= 3; ++t) {
        set_marker_picture();
        Graphic g = random_graphic(rng, t, false);
        ASSERT_EQ(read_bytes(build(g)), READ_COMPLETE) << t;
        expect_store(uint16_t(88 << (t - 1)), uint16_t(HEIGHTS[t - 1]), 1);
        EXPECT_EQ(store_plane(0), inverted(g.mono[t - 1])) << t;
        EXPECT_EQ(palette_count(), 2);
        uint8_t r = 1, gr = 1, b = 1;
        palette_get(0, &r, &gr, &b);
        EXPECT_EQ(r | gr | b, 0);
        palette_get(1, &r, &gr, &b);
        EXPECT_EQ(r & gr & b, 255);
    }
}

TEST_F(PrintShop, ReadsTheColourPlanesAndClearsThePalette) {
    std::mt19937 rng(9);
    for (int t = 1; t <= 3; ++t) {
        set_marker_picture();
        Graphic g = random_graphic(rng, t, true);
        ASSERT_EQ(read_bytes(build(g)), READ_COMPLETE) << t;
        expect_store(uint16_t(88 << (t - 1)), uint16_t(HEIGHTS[t - 1]), 4);
        EXPECT_EQ(store_plane(0), inverted(g.mono[t - 1]));
        for (uint16_t p = 1; p < 4; ++p)
            EXPECT_EQ(store_plane(p), inverted(g.colour[t - 1][p - 1]));
        EXPECT_EQ(palette_count(), 0); // no colours of the picture before
    }
}

TEST_F(PrintShop, SizeMaskChoosesTheSize) {
    std::mt19937 rng(11);
    Graphic g = random_graphic(rng, 3, false);
    Bytes f = build(g);
    f[3] = 5; // sizes 1 and 3
    ASSERT_EQ(read_bytes(f), READ_COMPLETE);
    EXPECT_EQ(store_plane(0), inverted(g.mono[2]));
    f[3] = 0xFA; // bits above 2 are ignored: size 2
    ASSERT_EQ(read_bytes(f), READ_COMPLETE);
    EXPECT_EQ(store_plane(0), inverted(g.mono[1]));
}

TEST_F(PrintShop, ColourFlagWithoutOffsetIsMonochrome) {
    std::mt19937 rng(13);
    Graphic g = random_graphic(rng, 2, false);
    Bytes f = build(g);
    f[2] = 1;
    ASSERT_EQ(read_bytes(f), READ_COMPLETE);
    expect_store(176, 104, 1);
    EXPECT_EQ(palette_count(), 2);
}

TEST_F(PrintShop, SmallCount) {
    std::mt19937 rng(15);
    Bytes first = random_bitmap(rng, 1), second = random_bitmap(rng, 1);
    // Size 1 only: the first of two is the picture.
    Bytes f = printshop_header(0, 1, 0, 2);
    append(f, first);
    append(f, second);
    f.resize(f.size() + 8, 0);
    ASSERT_EQ(read_bytes(f), READ_COMPLETE);
    EXPECT_EQ(store_plane(0), inverted(first));

    // With size 2 both are passed over before the size offsets.
    Bytes big = random_bitmap(rng, 2);
    f = printshop_header(0, 3, 0, 2);
    append(f, first);
    append(f, second);
    put_le32(f, 10 + 2 * 572 + 8);
    put_le32(f, 0);
    append(f, stored_form(big, 2));
    ASSERT_EQ(read_bytes(f), READ_COMPLETE);
    EXPECT_EQ(store_plane(0), inverted(big));
}

TEST_F(PrintShop, RefusalsBeforeTheStoreKeepThePicture) {
    std::mt19937 rng(17);
    Bytes good = build(random_graphic(rng, 2, false));
    struct Case {
        const char* name;
        Bytes content; // empty: no file at all
    };
    Bytes no_size = good;
    no_size[3] = 0xF8;
    const Case cases[] = {
        {"missing", {}},
        {"short header", Bytes(good.begin(), good.begin() + 9)},
        {"no size bit", no_size},
    };
    for (const Case& c : cases) {
        set_marker_picture();
        std::filesystem::remove(path("g.png"));
        if (!c.content.empty()) write_file(path("g.png"), c.content);
        EXPECT_EQ(read_printshop(path("g.png").c_str()), READ_FAILED) << c.name;
        expect_marker_picture();
    }
    // No buffer for the bitmap: refused before the store too.
    set_marker_picture();
    mem_fail_after(0);
    EXPECT_EQ(read_printshop(good.data(), good.size()), READ_FAILED);
    mem_fail_reset();
    expect_marker_picture();
    // The store refusing the picture leaves it empty.
    mem_fail_after(1);
    EXPECT_EQ(read_printshop(good.data(), good.size()), READ_FAILED);
    mem_fail_reset();
    expect_store(0, 0, 0);
}

TEST_F(PrintShop, RefusalsAfterTheStoreFailTheRead) {
    std::mt19937 rng(19);
    Bytes mono1 = build(random_graphic(rng, 1, false));
    Bytes mono3 = build(random_graphic(rng, 3, false));
    Bytes colour2 = build(random_graphic(rng, 2, true));
    auto edited = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
        std::copy(v.begin(), v.end(), b.begin() + long(at));
        return b;
    };
    struct Case {
        const char* name;
        Bytes content;
    };
    const Case cases[] = {
        {"small count 0", edited(mono1, 8, {0, 0})},
        {"size-1 bitmap cut", Bytes(mono1.begin(), mono1.begin() + 500)},
        {"size offset 0", edited(mono3, 586, {0, 0, 0, 0})},
        {"size offsets cut", Bytes(mono3.begin(), mono3.begin() + 585)},
        {"packed bitmap cut", Bytes(mono3.begin(), mono3.end() - 1)},
        {"colour entry 0", edited(colour2, 2984 + 4, {0, 0, 0, 0})},
        {"colour table cut", Bytes(colour2.begin(), colour2.begin() + 2990)},
        {"colour block cut", Bytes(colour2.begin(), colour2.end() - 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_bytes(c.content), READ_FAILED) << c.name;
    }
}

TEST_F(PrintShop, OffsetZeroNamesAnAbsentPart) {
    // Graphics where the data at offset 0 would decode: an offset of 0 still ends the read.
    std::mt19937 rng(23);
    Bytes colour1 = build(random_graphic(rng, 1, true));
    ASSERT_EQ(read_bytes(colour1), READ_COMPLETE);
    patch32(colour1, 582, 0);
    EXPECT_EQ(read_bytes(colour1), READ_FAILED);

    // Read from offset 0 as a packed size 2, this header and size-1 bitmap make 2288 bytes:
    // codes 0x00, 0x03, 4 × 0x00, 0x01, 0x00 (176 bytes of 0xFF), then zero runs.
    Bytes zeros = zero_runs(2288 - 176);
    Bytes f = printshop_header(0, 3, 0, 1);
    f[0] = uint8_t(8 + zeros.size());
    append(f, zeros);
    f.resize(10 + 572, 0x11);
    put_le32(f, 10 + 572 + 8);
    put_le32(f, 0);
    append(f, stored_form(Bytes(2288, 0), 2));
    ASSERT_EQ(read_bytes(f), READ_COMPLETE);
    patch32(f, 582, 0);
    EXPECT_EQ(read_printshop(f.data(), f.size()), READ_FAILED);
    ByteReader in = byte_reader(f.data(), f.size());
    Bytes got(2288);
    ASSERT_EQ(read_size_bitmap(&in, 2, got.data()), 1); // what offset 0 would have given
}

TEST_F(PrintShop, ColourPlanesAreStoredBeforePlaneZero) {
    std::mt19937 rng(21);
    Graphic g = random_graphic(rng, 2, true);
    Bytes f = build(g);
    patch32(f, 582, 0); // size2_offset: the monochrome part fails
    EXPECT_EQ(read_bytes(f), READ_FAILED);
    expect_store(176, 104, 4);
    for (uint16_t p = 1; p < 4; ++p) EXPECT_EQ(store_plane(p), inverted(g.colour[1][p - 1]));
    EXPECT_EQ(store_plane(0), Bytes(2288, 0));
}

// ---- writing graphics ----

int rings(uint32_t x, uint32_t y, uint16_t p) {
    // The larger value is always the minuend, as unsigned subtraction would wrap. The plane number
    // shifts the bands, so planes 0, 1 and 2 differ.
    uint32_t dx = x > 100 ? x - 100 : 100 - x, dy = y > 70 ? y - 70 : 70 - y;
    return int(((dx * dx + dy * dy) / 97 + x / 13 + p) % 3 != 0);
}

// What the fitting makes of every plane: fits[p][k] is size k + 1 of plane p.
std::vector<std::vector<Bytes>> fit_all() {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    // Built here because the fitting is called directly, not through write_printshop.
    build_pair_table();
    std::vector<std::vector<Bytes>> fits;
    // An empty store reports 0 planes, and one pass for plane 0 is still made.
    for (uint16_t p = 0; p < (planes ? planes : 1); ++p) {
        std::vector<Bytes> b = {Bytes(572), Bytes(2288), Bytes(9152)};
        fit_printshop(w, h, p, b[0].data(), b[1].data(), b[2].data());
        fits.push_back(b);
    }
    return fits;
}

// One picture and the file it must give: `t` is the largest size present, `table` the colour
// table's entries with 0 for an absent size, and `length` the whole file in bytes.
struct Layout {
    uint16_t w, h, planes;
    int t;
    uint32_t colour_offset, size2, size3;
    std::vector<uint32_t> table;
    size_t length;
};

class Layouts : public PrintShop, public ::testing::WithParamInterface<Layout> {};

TEST_P(Layouts, OffsetsLengthsAndContent) {
    const Layout& c = GetParam();
    make_picture(c.w, c.h, c.planes, rings);
    ASSERT_EQ(write_printshop(path("g.png").c_str()), 1);
    Bytes f = read_file(path("g.png"));
    ASSERT_EQ(f.size(), c.length);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(f[2], c.planes == 4 ? 1 : 0);
    EXPECT_EQ(f[3], (1 << c.t) - 1);
    EXPECT_EQ(get_le32(f, 4), c.colour_offset);
    EXPECT_EQ(get_le16(f, 8), 1u);
    // In a colour graphic with size 1 alone these bytes belong to the colour table, so there are
    // no size offsets to check.
    if (c.planes != 4 || c.t > 1) {
        EXPECT_EQ(get_le32(f, 582), c.size2);
        EXPECT_EQ(get_le32(f, 586), c.size3);
    }
    if (c.size2) {
        EXPECT_EQ(get_le16(f, c.size2), 2392u);
    }
    if (c.size3) {
        EXPECT_EQ(get_le16(f, c.size3), 9568u);
    }
    for (size_t k = 0; k < c.table.size(); ++k) {
        EXPECT_EQ(get_le32(f, c.colour_offset + 4 * k), c.table[k]) << k;
        const uint32_t lengths[3] = {1716, 7176, 28704};
        if (c.table[k]) {
            EXPECT_EQ(get_le16(f, c.table[k]), lengths[k]) << k;
        }
    }
    // The content is the fitting's, plane by plane, in the forms laid out above.
    auto fits = fit_all();
    Graphic g;
    for (int k = 0; k < c.t; ++k) g.mono.push_back(fits[0][k]);
    if (c.planes == 4) {
        for (int k = 0; k < c.t; ++k) g.colour.push_back({fits[1][k], fits[2][k], fits[3][k]});
    }
    EXPECT_EQ(f, build(g));
}

// The numbers can be traced by hand. For 640 × 480 in four planes the table at 12554 takes 12
// bytes, so the blocks start at 12566, 12566 + 2 + 1716 = 14284 and 14284 + 2 + 3 × 2394 = 21468,
// and the file ends at 21468 + 2 + 3 × 9570 = 50180.
INSTANTIATE_TEST_SUITE_P(
    Cases, Layouts,
    ::testing::Values(
        Layout{48, 40, 1, 1, 0, 0, 0, {}, 590}, Layout{96, 52, 1, 2, 0, 590, 0, {}, 2984},
        Layout{640, 480, 1, 3, 0, 590, 2984, {}, 12554},
        Layout{48, 40, 4, 1, 582, 0, 0, {594, 0, 0}, 2312},
        Layout{176, 104, 4, 2, 2984, 590, 0, {2996, 4714, 0}, 11898},
        Layout{640, 480, 4, 3, 12554, 590, 2984, {12566, 14284, 21468}, 50180},
        // The sizes follow the stored width, not the widened one.
        Layout{88, 52, 1, 1, 0, 0, 0, {}, 590}, Layout{89, 52, 1, 2, 0, 590, 0, {}, 2984},
        Layout{176, 105, 1, 3, 0, 590, 2984, {}, 12554},
        // Two or three planes: a monochrome graphic of plane 0.
        Layout{96, 52, 2, 2, 0, 590, 0, {}, 2984}, Layout{640, 480, 3, 3, 0, 590, 2984, {}, 12554}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(PrintShop, WrittenAndReadBackIsTheLargestSizeFitted) {
    const struct {
        uint16_t w, h, planes;
        int t;
    } cases[] = {{48, 40, 1, 1}, {150, 90, 4, 2}, {640, 480, 4, 3}, {300, 200, 1, 3}};
    for (const auto& c : cases) {
        make_picture(c.w, c.h, c.planes, rings);
        // Must come before the read, which replaces the source picture in the store.
        auto fits = fit_all();
        ASSERT_EQ(write_printshop(path("g.png").c_str()), 1);
        ASSERT_EQ(read_printshop(path("g.png").c_str()), READ_COMPLETE);
        expect_store(uint16_t(88 << (c.t - 1)), uint16_t(HEIGHTS[c.t - 1]), c.planes == 4 ? 4 : 1);
        for (uint16_t p = 0; p < (c.planes == 4 ? 4 : 1); ++p)
            EXPECT_EQ(store_plane(p), inverted(fits[p][c.t - 1])) << c.w << " plane " << p;
    }
}

TEST_F(PrintShop, NoPictureMakesABlankGraphic) {
    image_free();
    ASSERT_EQ(write_printshop(path("e.png").c_str()), 1);
    Bytes f = read_file(path("e.png"));
    ASSERT_EQ(f.size(), 590u);
    Bytes want = printshop_header(0, 1, 0, 1);
    want.resize(590, 0);
    EXPECT_EQ(f, want);
    EXPECT_TRUE(file_exists(path("e.pnm")));
}

// Runs the body in another working directory, so that the graphic's path can be short.
void in_directory(const std::string& d, const std::function<void()>& body) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(d.c_str()), 0);
    // An ASSERT that fails inside the body returns from the body only, so the old directory is
    // still restored.
    body();
    ASSERT_EQ(chdir(old), 0);
}

// The name file holds 15 characters and a closing zero byte. Shorter names are padded with spaces
// by the caller here: "BUNNY.PNG" has 9 characters and gets 6.
Bytes name_content(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

TEST_F(PrintShop, NameFile) {
    make_picture(48, 40, 1, rings);
    in_directory(dir.path, [] {
        ASSERT_EQ(write_printshop("BUNNY.PNG"), 1);
        EXPECT_EQ(read_file("BUNNY.pnm"), name_content("BUNNY.PNG      "));
        ASSERT_EQ(write_printshop("TWENTY_CHARS_LONG.cng"), 1);
        EXPECT_EQ(read_file("TWENTY_CHARS_LONG.pnm"), name_content("TWENTY_CHARS_LO"));
    });
    // No limit on the path's length.
    std::filesystem::create_directory(path(std::string(150, 'D')));
    // The stored name is the path as passed, directories included, so a deep path leaves only its
    // first 15 characters. The name file itself sits beside the graphic, with the last three
    // characters replaced.
    std::string deep = path(std::string(150, 'D') + "/G.png");
    ASSERT_EQ(write_printshop(deep.c_str()), 1);
    std::string name = deep.substr(0, deep.size() - 3) + "pnm";
    EXPECT_EQ(read_file(name), name_content(deep.substr(0, 15)));
}

TEST_F(PrintShop, NameFileThatCannotBeMade) {
    make_picture(48, 40, 1, rings);
    std::filesystem::create_directory(path("g.pnm"));     // in the way
    EXPECT_EQ(write_printshop(path("g.png").c_str()), 1); // the graphic is written all the same
    EXPECT_EQ(read_file(path("g.png")).size(), 590u);
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"g.png", "g.pnm"}));
}

TEST_F(PrintShop, FailedWritesLeaveNoNameFileAndNoGraphicReplaced) {
    make_picture(640, 480, 4, rings);
    // No block for the bitmaps, or no row buffer for the fitting: nothing is made.
    for (long successes : {0L, 1L}) {
        mem_fail_after(successes);
        EXPECT_EQ(write_printshop(path("g.png").c_str()), 0);
        mem_fail_reset();
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{});
    }
    // No file.
    EXPECT_EQ(write_printshop(path("NODIR/g.png").c_str()), 0);
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{});

    // A write that breaks off: the file size limit stops it part way.
    write_file(path("g.png"), Bytes{1, 2, 3});
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 20000;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int result = write_printshop(path("g.png").c_str());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(path("g.png")), (Bytes{1, 2, 3}));
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"g.png"});
}

// ---- the program ----

std::string summary(const std::string& pattern, const std::string& target) {
    return std::string("\n1 file ") + pattern + " read and converted to " + target + FAREWELL;
}

TEST(PrintShopRun, PcxToGraphicsAndBack) {
    TempDir dir;
    make_picture(640, 480, 4, rings);
    ASSERT_EQ(write_pcx(dir.file("PIC.PCX").c_str()), 1);
    ASSERT_EQ(read_pcx(dir.file("PIC.PCX").c_str()), READ_COMPLETE);
    auto fits = fit_all();

    RunResult r = run_quillet(dir.path, {"*.PCX", "*.PNG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "\nread *.PCX\nPIC.PCX read\nwrite PIC.png" + summary("*.PCX", "*.PNG"));
    EXPECT_EQ(read_file(dir.file("PIC.pnm")), name_content("PIC.png        "));
    r = run_quillet(dir.path, {"*.PCX", "*.CNG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "\nread *.PCX\nPIC.PCX read\nwrite PIC.cng" + summary("*.PCX", "*.CNG"));
    EXPECT_EQ(read_file(dir.file("PIC.pnm")), name_content("PIC.cng        "));
    EXPECT_EQ(read_file(dir.file("PIC.png")), read_file(dir.file("PIC.cng")));
    EXPECT_EQ(list_dir(dir.path),
              (std::vector<std::string>{"PIC.PCX", "PIC.cng", "PIC.png", "PIC.pnm"}));
    Graphic g;
    for (int k = 0; k < 3; ++k) g.mono.push_back(fits[0][k]);
    for (int k = 0; k < 3; ++k) g.colour.push_back({fits[1][k], fits[2][k], fits[3][k]});
    EXPECT_EQ(read_file(dir.file("PIC.png")), build(g));

    // And back: the largest size, four planes, with the PCX writer's own colours.
    std::filesystem::create_directory(dir.file("BACK"));
    r = run_quillet(dir.path, {"*.CNG", "BACK/*.PCX"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              "\nread *.CNG\nPIC.cng read\nwrite BACK/PIC.pcx" + summary("*.CNG", "BACK/*.PCX"));
    ASSERT_EQ(read_pcx(dir.file("BACK/PIC.pcx").c_str()), READ_COMPLETE);
    expect_store(352, 208, 4);
    for (uint16_t p = 0; p < 4; ++p) EXPECT_EQ(store_plane(p), inverted(fits[p][2])) << p;
    Bytes pcx = read_file(dir.file("BACK/PIC.pcx"));
    EXPECT_TRUE(std::equal(default_palette, default_palette + 48, pcx.begin() + 16));
    image_free();
}

} // namespace
