// Pictures of today: Portable Network Graphics, GIF, JPEG and WebP pictures made in the tests
// through the libraries, read by the program's readers from memory, against the rule worked
// out in the test; their transparency, orientation, frames and sizes; --mono and --dither; and
// what a run makes of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/colour_options.h"
#include "formats/dither.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/png.h"
#include "formats/webp.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_bmp_support.h"
#include "tests/test_support.h"
#include "tests/test_today_support.h"

namespace {

// GTEST_SKIP returns from the function it stands in, so this must be used in the body of the test
// itself; from a helper it would end only the helper and the test would go on. `what` has to be a
// string literal, since it is joined to the literals beside it, and the do-while makes the whole a
// single statement.
#define NEEDS(LIBRARY, what)                                                                       \
    do {                                                                                           \
        if (!(LIBRARY)) GTEST_SKIP() << "built without " what " support";                          \
    } while (0)

#ifdef QUILLET_HAVE_PNG
// The libraries become constants instead of conditional code in the tests, so the tests are
// compiled in each build and choose at run time. The tables of readers and seeds further down
// store the same constants in their `have` fields.
constexpr bool HAVE_PNG = true;
#else
constexpr bool HAVE_PNG = false;
#endif
#ifdef QUILLET_HAVE_GIF
constexpr bool HAVE_GIF = true;
#else
constexpr bool HAVE_GIF = false;
#endif
#ifdef QUILLET_HAVE_JPEG
constexpr bool HAVE_JPEG = true;
#else
constexpr bool HAVE_JPEG = false;
#endif
#ifdef QUILLET_HAVE_WEBP
constexpr bool HAVE_WEBP = true;
#else
constexpr bool HAVE_WEBP = false;
#endif

// Options back to none when a test ends, whatever it chose.
struct Options {
    // The options are state of the whole process, which the readers consult while they read.
    // Setting them through an object means that an ASSERT that leaves the test early still puts
    // them back, and that one declared inside a loop is undone before the next turn sets its own.
    explicit Options(ColourOptions o) { colour_options_set(o); }
    ~Options() { colour_options_set({false, false}); }
};

// Tells the two kinds of stored picture apart: the tests expect 1 plane where it is black and
// white and 4 where it uses the sixteen colours.
uint16_t stored_planes() {
    uint16_t w, h, p;
    image_info(&w, &h, &p);
    return p;
}

// ---- Portable Network Graphics ----

struct PngCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores. The samples made outside the suite pass an empty one,
    // because png_case does not look at it.
    const char* name;
    uint8_t type, depth;
    bool interlaced;
    // For types 0 and 2 this chooses whether a key colour is set, and for type 3 whether the
    // palette keeps its alpha values. Types 4 and 6 carry an alpha channel whatever it says.
    bool transparency; // an alpha channel, a palette's alpha or a tRNS colour
};

// A sample of `depth` bits that varies over the picture, and what it is in 8 bits.
uint32_t sample(uint32_t x, uint32_t y, uint32_t salt, uint8_t depth) {
    // Unsigned arithmetic wraps, and the remainder keeps the low `depth` bits. `salt` shifts the
    // series so that the channels of a pixel differ: at (2, 1) with 8 bits, salts 0, 1 and 2 give
    // 85, 14 and 199. The result depends on nothing but the arguments, which lets png_case ask for
    // the same sample again as its key.
    uint32_t top = (1u << depth) - 1;
    return ((x * 2654435761u ^ y * 40503u) + salt * 0x9E3779B9u) % (top + 1);
}
uint8_t level(uint32_t v, uint8_t depth) {
    // Adding half the divisor rounds to the nearest level: 128 gives 0 and 129 gives 1. The
    // largest product, 65535 * 255, fits easily in 32 bits.
    if (depth == 16) return uint8_t((v * 255u + 32767u) / 65535u);
    uint32_t top = (1u << depth) - 1;
    // 255 / top is a whole number at these depths: 255, 85, 17 and 1. A 4-bit sample of 5
    // therefore becomes exactly 85, with nothing to round.
    return uint8_t(v * 255u / top); // exact for 1, 2, 4 and 8 bits
}

// Packs samples of `depth` bits, the first in the high bits; 16 bits in the host's order, as
// libspng's encoder takes them (it writes them big-endian).
struct Packer {
    Bytes bytes;
    // Bits used so far in the current row. It matters only for depths up to 8; the 16-bit path
    // neither reads nor changes it.
    uint32_t bit = 0;
    void put(uint32_t v, uint8_t depth) {
        if (depth == 16) {
            uint16_t w = uint16_t(v);
            bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&w),
                         reinterpret_cast<uint8_t*>(&w) + 2);
            return;
        }
        // A new byte starts whenever the last one is full or a row has just begun. The depths
        // handled here divide 8, so a sample never straddles two bytes. With 2 bits, the third
        // sample of a row finds bit = 4 and is shifted left by 8 - 2 - 4 = 2.
        if (bit % 8 == 0) bytes.push_back(0);
        bytes.back() = uint8_t(bytes.back() | v << (8 - depth - bit % 8));
        bit += depth;
    }
    // Makes the next sample open a fresh byte, since a row starts on a byte boundary. A row of 13
    // one-bit samples takes two bytes, the last three bits staying zero; without this call the
    // next row would begin in those three bits.
    void end_row() { bit = 0; }
};

// The order matters, because small depths take only the first entries: the two-bit case gets
// alphas of 255, 128, 255 and 0, so four entries already cover opaque, partly transparent and
// invisible.
const std::vector<Rgba> PALETTE = {
    {0, 0, 0, 255},     {255, 255, 255, 128}, {200, 30, 30, 255}, {30, 200, 30, 0},
    {30, 30, 200, 255}, {255, 255, 0, 60},    {0, 170, 170, 255}, {90, 90, 90, 255},
    {170, 0, 170, 255}, {250, 120, 10, 200},  {10, 10, 60, 255},  {85, 255, 85, 255},
    {130, 130, 0, 255}, {255, 85, 255, 255},  {20, 140, 220, 30}, {240, 240, 240, 255},
};

// The file and the pixels it means.
std::pair<PngMaking, Pixels> png_case(const PngCase& c) {
    // A width of 13 leaves the rows of 1-, 2- and 4-bit samples ending inside a byte (13, 26 and
    // 52 bits), so a reader that loses its place at the end of a row shows it in the next one.
    PngMaking m{13, 9, c.type, c.depth, c.interlaced, {}, {}, -1, -1, -1};
    Pixels p;
    p.width = m.width;
    p.height = m.height;
    p.at.resize(size_t(m.width) * m.height);
    if (c.type == 3) {
        // No more entries than the depth can index: 2, 4, 16 and again 16 for depths 1, 2, 4 and
        // 8.
        size_t n = std::min<size_t>(PALETTE.size(), size_t(1) << c.depth);
        m.palette.assign(PALETTE.begin(), PALETTE.begin() + long(n));
        if (!c.transparency)
            for (Rgba& e : m.palette) e.a = 255;
    }
    // The tRNS colour: the samples of pixel (2, 1).
    uint32_t key[3] = {sample(2, 1, 0, c.depth), sample(2, 1, 1, c.depth),
                       sample(2, 1, 2, c.depth)};
    // The key is kept at the file's own depth, not in 8 bits. Since it is the value of a pixel
    // inside the picture, at least one pixel matches it and must come out transparent.
    if (c.transparency && c.type == 0) m.key_red = int(key[0]);
    if (c.transparency && c.type == 2)
        m.key_red = int(key[0]), m.key_green = int(key[1]), m.key_blue = int(key[2]);
    Packer out;
    for (uint32_t y = 0; y < m.height; ++y, out.end_row()) {
        out.bytes.push_back(0); // placeholder, removed below: rows are back to back
        out.bytes.pop_back();
        for (uint32_t x = 0; x < m.width; ++x) {
            Rgba& px = p(x, y);
            uint32_t s[4] = {sample(x, y, 0, c.depth), sample(x, y, 1, c.depth),
                             sample(x, y, 2, c.depth), sample(x, y, 3, c.depth)};
            switch (c.type) {
            case 0:
                out.put(s[0], c.depth);
                px = {level(s[0], c.depth), level(s[0], c.depth), level(s[0], c.depth), 255};
                // Compared before the conversion to 8 bits: two 16-bit greys can share a level
                // while only one of them is the key, and only that one is transparent.
                if (c.transparency && s[0] == key[0]) px.a = 0;
                break;
            case 2:
                for (int k = 0; k < 3; ++k) out.put(s[k], c.depth);
                px = {level(s[0], c.depth), level(s[1], c.depth), level(s[2], c.depth), 255};
                // The three channels must match together; a pixel that shares just its red with
                // the key stays opaque.
                if (c.transparency && s[0] == key[0] && s[1] == key[1] && s[2] == key[2]) px.a = 0;
                break;
            case 3: {
                // Keeps the index inside the palette. With 8 bits the samples run up to 255 but
                // there are only 16 entries, so a sample of 85 becomes index 5.
                uint32_t i = s[0] % m.palette.size();
                out.put(i, c.depth);
                // Takes the entry's alpha along with its colour, so the expected picture follows
                // the palette's transparency without a separate step.
                px = m.palette[i];
                break;
            }
            case 4:
                // The alpha comes from the fourth sample, so it varies independently of the grey.
                // The second and third samples are unused for this type.
                out.put(s[0], c.depth);
                out.put(s[3], c.depth);
                px = {level(s[0], c.depth), level(s[0], c.depth), level(s[0], c.depth),
                      level(s[3], c.depth)};
                break;
            case 6:
                for (int k = 0; k < 4; ++k) out.put(s[k], c.depth);
                px = {level(s[0], c.depth), level(s[1], c.depth), level(s[2], c.depth),
                      level(s[3], c.depth)};
                break;
            }
        }
    }
    m.samples = out.bytes;
    return {m, p};
}

// Holds no state; TEST_P needs a class of its own to which the cases below are attached.
class PngForms : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngForms, EveryPixelByTheRule) {
    NEEDS(HAVE_PNG, "Portable Network Graphics");
    auto [making, pixels] = png_case(GetParam());
    Bytes file = png_made(making);
    ASSERT_FALSE(file.empty()) << "libspng did not make the picture";
    Reason why{};
    ASSERT_EQ(read_png(file.data(), file.size(), &why), READ_COMPLETE) << why.text;
    // The expected indices are worked out from the pixels png_case described, not from a decoding
    // of the file, so a mistake in unpacking, interlacing, the key or the palette shows as a
    // difference.
    EXPECT_EQ(store_indices(13, 9), indices_by_the_rule(pixels));
    image_free();
}

// The cases cover each pairing of colour type and depth that the PNG format permits, and each of
// the five colour types has at least one interlaced case. Keep both true when changing the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngForms,
    ::testing::Values(
        PngCase{"grey1", 0, 1, false, false}, PngCase{"grey2", 0, 2, false, false},
        PngCase{"grey4", 0, 4, true, false}, PngCase{"grey8_key", 0, 8, false, true},
        PngCase{"grey16_key", 0, 16, true, true}, PngCase{"rgb8", 2, 8, false, false},
        PngCase{"rgb8_key", 2, 8, true, true}, PngCase{"rgb16", 2, 16, false, false},
        PngCase{"palette1", 3, 1, false, false}, PngCase{"palette2_alpha", 3, 2, false, true},
        PngCase{"palette4_alpha", 3, 4, true, true}, PngCase{"palette8_alpha", 3, 8, false, true},
        PngCase{"grey_alpha8", 4, 8, false, true}, PngCase{"grey_alpha16", 4, 16, true, true},
        PngCase{"rgba8", 6, 8, true, true}, PngCase{"rgba16", 6, 16, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Png, TransparencyIsWhitePaperAndBlackAndWhiteIsOnePlane) {
    NEEDS(HAVE_PNG, "Portable Network Graphics");
    // Black on nothing: a transparent picture with a black square.
    PngMaking m{16, 4, 6, 8, false, {}, {}, -1, -1, -1};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // The invisible pixels are black too, and only their alpha sets them apart. A reader
            // that dropped the alpha would give a wholly black picture.
            bool ink = x >= 4 && x < 8;
            m.samples.insert(m.samples.end(), {0, 0, 0, uint8_t(ink ? 255 : 0)});
        }
    Bytes file = png_made(m);
    ASSERT_EQ(read_png(file.data(), file.size(), nullptr), READ_COMPLETE);
    EXPECT_EQ(stored_planes(), 1);
    // The first byte holds pixels 0 to 7, the leftmost in the high bit: four of white paper, then
    // the four of ink, 11110000. The second byte, checked in the last row, covers pixels 8 to 15,
    // which are paper throughout.
    EXPECT_EQ(image_row_ptr(0, 0)[0], 0xF0); // white 1, black 0
    EXPECT_EQ(image_row_ptr(3, 0)[1], 0xFF);
    uint8_t r, g, b;
    // With a single plane, a set bit selects entry 1, so the bit patterns above mean white only if
    // this entry is white; the sum reaches 765 only when the three channels are 255.
    palette_get(1, &r, &g, &b);
    EXPECT_EQ(r + g + b, 3 * 255);
    image_free();
}

// The store's limit holds for every reader, and is told before anything is decoded.
TEST(Png, PictureLargerThanTheStoreIsRefusedFirst) {
    NEEDS(HAVE_PNG, "Portable Network Graphics");
    // Made with one real row, 40000 one-bit pixels in 5000 bytes, so the test need not build the
    // huge picture it is about to claim.
    PngMaking m{40000, 1, 0, 1, false, Bytes(5000, 0), {}, -1, -1, -1};
    Bytes file = png_made(m);
    ASSERT_FALSE(file.empty());
    // The header now claims 40000 rows; its checksum goes with it.
    file[16 + 4 + 2] = 0x9C, file[16 + 4 + 3] = 0x40;
    uint32_t crc = 0xFFFFFFFFu;
    // The checksum of a PNG chunk covers its type and its data but not its length: 4 + 13 bytes
    // from offset 12. It is stored straight after them, at 29, high byte first. Left as it was, it
    // would no longer match, and the file could be refused for that instead of for its size.
    for (size_t i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= file[i];
        // One step of the bitwise CRC-32: 0 - (crc & 1) is all ones when the low bit is set and
        // zero otherwise, so the polynomial is applied only when a one is shifted out.
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k) file[29 + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
    Reason why{};
    // The count is taken after the file is made, so the comparison at the end covers the read
    // alone. Sixteen colours need four bits a pixel, here 800,000,000 bytes, well over the
    // 268,435,456 of the limit, and the refusal must come without a single counted allocation.
    long before = mem_alloc_count();
    EXPECT_EQ(read_png(file.data(), file.size(), &why), READ_FAILED);
    EXPECT_STREQ(why.text,
                 "a picture of 40000 x 40000 in 16 colours is more than Quillet holds (256 MiB)");
    EXPECT_EQ(mem_alloc_count(), before);
}

// ---- GIF ----

TEST(Gif, FramesTablesInterlacingAndTransparency) {
    NEEDS(HAVE_GIF, "GIF");
    // Colours of the sixteen, which diffusion leaves as they are.
    const std::vector<Rgba> global = {
        {0, 0, 0, 255}, {170, 0, 0, 255}, {0, 0, 170, 255}, {255, 255, 85, 255}};
    const std::vector<Rgba> local = {
        {0, 170, 0, 255}, {255, 255, 255, 255}, {85, 85, 85, 255}, {255, 85, 255, 255}};
    auto frame = [](uint32_t left, uint32_t top, uint32_t w, uint32_t h, bool interlaced) {
        GifFrame f{left, top, w, h, interlaced, {}, {}, -1};
        // Each row is the one above moved by two colours: the first runs 0, 1, 2, 3 and the second
        // 2, 3, 0, 1. Neighbouring rows therefore never agree.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) f.indices.push_back(uint8_t((x + 2 * y) % 4));
        return f;
    };
    struct Case {
        const char* what;
        std::vector<GifFrame> frames;
    };
    std::vector<Case> cases;
    cases.push_back({"one frame, the global table", {frame(0, 0, 20, 11, false)}});
    cases.push_back({"interlaced", {frame(0, 0, 20, 11, true)}});
    // Covers columns 3 to 11 and rows 2 to 8 of the 20 x 11 canvas, so a margin is left on each
    // side that no pixel of the frame fills. Colour 2 of its own table is a grey that must not
    // appear, because it is the transparent one.
    GifFrame with_local = frame(3, 2, 9, 7, true);
    with_local.local = local;
    with_local.transparent = 2;
    cases.push_back(
        {"a frame inside the canvas, its own table, a transparent colour", {with_local}});
    // Fills the whole canvas with one colour, so a reader that went on to the second frame would
    // give a picture quite unlike the expected one.
    GifFrame second = frame(0, 0, 20, 11, false);
    for (uint8_t& i : second.indices) i = 3;
    cases.push_back({"an animation: its first frame", {frame(1, 1, 17, 9, false), second}});
    for (bool dither : {false, true}) {
        Options o({false, dither}); // colours of the sixteen exactly: unchanged by diffusion
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (dither ? ", dithered" : ""));
            Bytes file = gif_made(20, 11, global, c.frames);
            ASSERT_EQ(read_gif(file.data(), file.size(), nullptr), READ_COMPLETE);
            const GifFrame& f = c.frames[0];
            const std::vector<Rgba>& table = f.local.empty() ? global : f.local;
            // The expected canvas starts as white paper, and the frame is laid on it at its own
            // offset. What lies outside the frame stays white, as do its transparent pixels; a
            // frame without a transparent colour has -1 there, which no index equals.
            Pixels want = pixels_of(20, 11, [](uint32_t, uint32_t) {
                return Rgba{255, 255, 255, 255};
            });
            for (uint32_t y = 0; y < f.height; ++y)
                for (uint32_t x = 0; x < f.width; ++x) {
                    int i = f.indices[y * f.width + x];
                    want(f.left + x, f.top + y) =
                        i == f.transparent ? Rgba{255, 255, 255, 255} : table[size_t(i)];
                }
            EXPECT_EQ(store_indices(20, 11), indices_by_the_rule(want));
        }
    }
    image_free();
}

TEST(Gif, ACutFrameIsPartlyReadOnWhite) {
    NEEDS(HAVE_GIF, "GIF");
    // Noise, so that the coded data runs over many blocks of 255 bytes: the library gives the
    // lines of the blocks that came.
    GifFrame f{0, 0, 64, 40, false, std::vector<uint8_t>(64 * 40, 1), {}, -1};
    uint32_t noise = 1;
    // The shift takes bits 16 and 17 of the generator, as the lowest bits of such a generator
    // repeat after a few steps. Two bits give 0 to 3, one for each entry of the table below.
    for (uint8_t& i : f.indices) i = uint8_t((noise = noise * 1103515245u + 12345u) >> 16 & 3);
    Bytes file = gif_made(
        64, 40, {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {0, 170, 0, 255}}, {f});
    // The cut falls inside the coded data, after the header and the table, so some lines can be
    // decoded and the result is a partial picture instead of a failure.
    file.resize(file.size() * 2 / 3);
    Reason why{};
    EXPECT_EQ(read_gif(file.data(), file.size(), &why), READ_PARTIAL);
    // rfind with position 0 tests only the start of the text, so this holds when the reason begins
    // with these words, whatever line number follows.
    EXPECT_EQ(std::string(why.text).rfind("the data ends in line ", 0), 0u) << why.text;
    std::vector<uint8_t> got = store_indices(64, 40);
    EXPECT_EQ(got.back(), 15); // the lines not given are white paper
    image_free();
}

// ---- JPEG ----

// A picture with no two corners alike, so that every turn and mirror tells itself apart.
Rgba corners(uint32_t x, uint32_t y) {
    // The blocks are placed for a picture of 24 x 16, where each corner gets its own colour, 8
    // wide and 4 high, with white between. In the 16 x 8 seeds only the red block falls inside the
    // picture.
    if (x < 8 && y < 4) return {255, 0, 0, 255};
    if (x >= 16 && y < 4) return {0, 0, 255, 255};
    if (x < 8 && y >= 12) return {0, 170, 0, 255};
    if (x >= 16 && y >= 12) return {255, 255, 0, 255};
    return {255, 255, 255, 255};
}

// Pixel (x, y) of the picture as a viewer shows it, from the picture the file holds.
Pixels upright(const Pixels& p, int orientation) {
    // Orientations 5 to 8 exchange the axes, so a 24 x 16 file is shown as 16 x 24.
    bool turned = orientation >= 5;
    Pixels q;
    q.width = turned ? p.height : p.width;
    q.height = turned ? p.width : p.height;
    q.at.resize(p.at.size());
    for (uint32_t sy = 0; sy < p.height; ++sy)
        for (uint32_t sx = 0; sx < p.width; ++sx) {
            // Goes from the file's pixel to its place on the screen; the mapping is one to one, so
            // each pixel of the result is written once. Orientation 1 has no case and keeps these
            // starting values. With 6 and a 24 x 16 file, the file's top left pixel goes to (15,
            // 0), the top right: a quarter turn clockwise.
            uint32_t W = p.width, H = p.height, x = sx, y = sy;
            switch (orientation) {
            case 2:
                x = W - 1 - sx;
                break;
            case 3:
                x = W - 1 - sx, y = H - 1 - sy;
                break;
            case 4:
                y = H - 1 - sy;
                break;
            case 5:
                x = sy, y = sx;
                break;
            case 6:
                x = H - 1 - sy, y = sx;
                break;
            case 7:
                x = H - 1 - sy, y = W - 1 - sx;
                break;
            case 8:
                x = sy, y = W - 1 - sx;
                break;
            }
            q(x, y) = p(sx, sy);
        }
    return q;
}

TEST(Jpeg, EveryOrientationComesOutUpright) {
    NEEDS(HAVE_JPEG, "JPEG");
    Pixels p = pixels_of(24, 16, corners);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (bool dither : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) +
                         (dither ? ", dithered" : ""));
            Options o({false, dither});
            Bytes file = jpeg_made(p, JpegForm::Colour, orientation);
            Reason why{};
            ASSERT_EQ(read_jpeg(file.data(), file.size(), &why), READ_COMPLETE) << why.text;
            // JPEG does not keep the colours exactly, so the expectation starts from the library's
            // own decoding of this file and not from `p`. Only the turning is then worked out by
            // the test.
            Pixels want = upright(jpeg_decoded(file), orientation);
            uint16_t w, h, planes;
            image_info(&w, &h, &planes);
            EXPECT_EQ(h, want.height);
            // The rule chooses a colour for each pixel by itself, whereas diffusion passes errors
            // on to its neighbours, so the full comparison is good only without dithering.
            if (!dither) {
                EXPECT_EQ(store_indices(want.width, want.height), indices_by_the_rule(want));
            }
            // Dithered or not, the corners are where a viewer shows them.
            std::vector<uint8_t> got = store_indices(want.width, want.height);
            std::vector<uint8_t> rule = indices_by_the_rule(want);
            // Two pixels one step in from opposite corners, (1, 1) and (width - 2, height - 2). At
            // 24 x 16 they are 25 and 24 * 15 - 2 = 358, which is row 14, column 22. Both lie
            // inside the coloured blocks, turned or not.
            for (uint32_t at : {want.width + 1, want.width * (want.height - 1) - 2})
                EXPECT_EQ(got[at], rule[at]) << at;
        }
    }
    image_free();
}

TEST(Jpeg, GreyProgressiveAndCmyk) {
    NEEDS(HAVE_JPEG, "JPEG");
    Pixels p = pixels_of(40, 24, [](uint32_t x, uint32_t y) {
        // The values wrap at 256: at (39, 23) the sum is 303 and is kept as 47. The picture thus
        // has sharp steps besides its smooth slopes.
        uint8_t v = uint8_t(x * 6 + y * 3);
        return Rgba{v, uint8_t(255 - v), uint8_t(x * 11), 255};
    });
    for (JpegForm form : {JpegForm::Grey, JpegForm::Progressive}) {
        Bytes file = jpeg_made(p, form);
        ASSERT_EQ(read_jpeg(file.data(), file.size(), nullptr), READ_COMPLETE);
        Pixels want = jpeg_decoded(file);
        if (form == JpegForm::Grey) {
            // Checks the test's own file: its decoding must really be grey, or the case would say
            // nothing about greyscale pictures.
            for (const Rgba& c : want.at) ASSERT_TRUE(c.r == c.g && c.g == c.b);
        }
        EXPECT_EQ(store_indices(40, 24), indices_by_the_rule(want));
    }
    Bytes cmyk = jpeg_made(p, JpegForm::Cmyk);
    Reason why{};
    EXPECT_EQ(read_jpeg(cmyk.data(), cmyk.size(), &why), READ_FAILED);
    EXPECT_STREQ(why.text, "a CMYK picture: Quillet reads greyscale and colour JPEG pictures");
}

TEST(Jpeg, ExifOrientationIsFoundInEitherByteOrder) {
    // The blocks carry different values, 6 and 8, so each answer can only have come from its own
    // block. No library is asked for here, as exif_orientation works on plain bytes, so this test
    // runs in each build.
    const uint8_t little[] = {'E', 'x', 'i',  'f',  0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                              1,   0,   0x12, 0x01, 3, 0, 1,   0,   0,  0, 6, 0, 0, 0};
    const uint8_t big[] = {'E', 'x', 'i',  'f',  0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                           0,   1,   0x01, 0x12, 0, 3, 0,   0,   0, 1,  0, 8, 0, 0};
    EXPECT_EQ(exif_orientation(little, sizeof little), 6);
    EXPECT_EQ(exif_orientation(big, sizeof big), 8);
    EXPECT_EQ(exif_orientation(little, sizeof little - 4), 1); // the entry cut short
    // Only the six leading bytes, with nothing after them. The answer for data that cannot be read
    // is 1, upright, so a damaged block leaves the picture unturned.
    EXPECT_EQ(exif_orientation(big, 6), 1);
}

// ---- WebP ----

TEST(Webp, LosslessExactlyAndLossyAsTheLibraryDecodesIt) {
    NEEDS(HAVE_WEBP, "WebP");
    Pixels p = pixels_of(30, 20, [](uint32_t x, uint32_t y) {
        // The first ten columns are opaque; from there on the alpha grows down the picture, from 0
        // in the top row to 19 * 12 = 228 in the last, so the blending with white paper is tested
        // at many strengths.
        return Rgba{uint8_t(x * 8), uint8_t(y * 12), uint8_t(x * y),
                    uint8_t(x < 10 ? 255 : y * 12)};
    });
    Bytes lossless = webp_made(p, true);
    ASSERT_EQ(read_webp(lossless.data(), lossless.size(), nullptr), READ_COMPLETE);
    // Lossless coding allows the comparison with the source pixels themselves. The lossy file
    // below has altered colours and is measured against the library's decoding instead.
    EXPECT_EQ(store_indices(30, 20), indices_by_the_rule(p));
    Bytes lossy = webp_made(p, false);
    ASSERT_EQ(read_webp(lossy.data(), lossy.size(), nullptr), READ_COMPLETE);
    EXPECT_EQ(store_indices(30, 20), indices_by_the_rule(webp_decoded(lossy)));
    image_free();
}

TEST(Webp, AnAnimationIsReadFromItsFirstFrame) {
    NEEDS(HAVE_WEBP, "WebP");
    Pixels first = pixels_of(20, 12, [](uint32_t x, uint32_t y) {
        // A red block of columns 5 to 14 and rows 3 to 8, on nothing. The second frame is solid
        // blue, so any of it in the result would show, and the area around the block has to become
        // white paper.
        return x > 4 && x < 15 && y > 2 && y < 9 ? Rgba{170, 0, 0, 255} : Rgba{0, 0, 0, 0};
    });
    Pixels second = pixels_of(20, 12, [](uint32_t, uint32_t) { return Rgba{0, 0, 170, 255}; });
    Bytes file = webp_animation_made({first, second});
    if (file.empty()) GTEST_SKIP() << "built without libwebpmux, which makes the animation";
    Reason why{};
    ASSERT_EQ(read_webp(file.data(), file.size(), &why), READ_COMPLETE) << why.text;
    EXPECT_EQ(store_indices(20, 12), indices_by_the_rule(first));
    image_free();
}

// ---- --dither and --mono ----

TEST(Dither, GradientKeepsItsLevelsInTheSixteenOrTwoColours) {
    NEEDS(HAVE_PNG, "Portable Network Graphics");
    // A grey ramp, and a ramp from blue to yellow (two of the sixteen), left to right: colours
    // that mixtures of the sixteen reach.
    PngMaking m{256, 64, 2, 8, false, {}, {}, -1, -1, -1};
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            m.samples.insert(m.samples.end(),
                             {uint8_t(x), uint8_t(x), uint8_t(y < 32 ? x : 170 - x * 85 / 255)});
    Bytes file = png_made(m);
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "--mono --dither" : "--dither");
        Options o({mono, true});
        ASSERT_EQ(read_png(file.data(), file.size(), nullptr), READ_COMPLETE);
        std::vector<uint8_t> first = store_indices(256, 64);
        EXPECT_EQ(stored_planes(), mono ? 1 : 4);
        // Blocks of 16 × 16: the mean of each channel within a tolerance of the source's.
        for (uint32_t by = 0; by < (mono ? 32u : 64u); by += 16) // black and white: the greys
            for (uint32_t bx = 0; bx < 256; bx += 16) {
                long got[3] = {}, want[3] = {};
                for (uint32_t y = by; y < by + 16; ++y)
                    for (uint32_t x = bx; x < bx + 16; ++x) {
                        const uint8_t* s = m.samples.data() + (size_t(y) * 256 + x) * 3;
                        uint8_t i = first[y * 256 + x];
                        for (int k = 0; k < 3; ++k) {
                            // Sums the colours that the indices stand for, three bytes to an
                            // entry. A block has 256 pixels, hence the division below. The
                            // leftmost grey block averages 7.5, the mean of 0 to 15, and the
                            // result may be off by at most 16 levels.
                            got[k] += default_palette[3 * i + k];
                            want[k] += s[k];
                        }
                    }
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k] / 256.0, want[k] / 256.0, 16)
                        << "block " << bx << ", " << by << " channel " << k;
            }
        for (uint8_t i : first) ASSERT_TRUE(!mono || i == 0 || i == 15);
        // The same bytes on a second run.
        ASSERT_EQ(read_png(file.data(), file.size(), nullptr), READ_COMPLETE);
        // The first read must leave no error behind for the next one to pick up: two reads under
        // the same options have to agree pixel for pixel.
        EXPECT_EQ(store_indices(256, 64), first);
    }
    image_free();
}

TEST(Mono, EveryPixelToTheNearerOfBlackAndWhite) {
    NEEDS(HAVE_WEBP, "WebP");
    Pixels p = pixels_of(16, 16, [](uint32_t x, uint32_t y) {
        return Rgba{uint8_t(x * 16), uint8_t(y * 16), uint8_t(127 + x), 255};
    });
    Bytes file = webp_made(p, true);
    Options o({true, false});
    ASSERT_EQ(read_webp(file.data(), file.size(), nullptr), READ_COMPLETE);
    EXPECT_EQ(stored_planes(), 1);
    std::vector<uint8_t> got = store_indices(16, 16);
    for (uint32_t i = 0; i < 256; ++i) {
        const Rgba& c = p.at[i];
        int to_black = c.r * c.r + c.g * c.g + c.b * c.b;
        int to_white =
            (255 - c.r) * (255 - c.r) + (255 - c.g) * (255 - c.g) + (255 - c.b) * (255 - c.b);
        // The distances never tie: they differ by 195075 - 510 * (r + g + b), which is zero only
        // for a sum of 382.5. White therefore wins from a sum of 383 upwards: pixel (8, 8) has 128
        // + 128 + 135 = 391 and is white, while (7, 8) has 374 and is black.
        EXPECT_EQ(got[i], to_white < to_black ? 15 : 0) << i;
    }
    image_free();
}

// The options reach the deep bitmaps and PCX pictures too, and never a 4-bit bitmap.
TEST(Dither, DeepBitmapsAndPcxPicturesTakeTheOptionsAndFourBitOnesDoNot) {
    const uint32_t W = 40, H = 16;
    auto gradient = [](uint32_t x, uint32_t y) {
        return Rgba{uint8_t(x * 6), uint8_t(y * 15), 128, 255};
    };
    // Uses only colours of the palette itself, so there is no error to diffuse and dithering must
    // change nothing. Neither this nor `gradient` captures anything, which is what lets them be
    // passed as plain function pointers below.
    auto exact = [](uint32_t x, uint32_t y) {
        const uint8_t* c = default_palette + 3 * ((x / 3 + y) % 16);
        return Rgba{c[0], c[1], c[2], 255};
    };
    // A 24-bit bitmap and a plain 24-bit PCX picture of the pixels.
    auto bitmap = [&](Rgba (*colour)(uint32_t, uint32_t)) {
        BmpLayout b;
        b.width = W;
        b.height = H;
        b.bits = 24;
        for (uint32_t y = H; y-- > 0;) { // bottom row first
            for (uint32_t x = 0; x < W; ++x) {
                Rgba c = colour(x, y);
                // Bitmaps store blue first. A row is 40 * 3 = 120 bytes, already a multiple of
                // four, so no padding is added; another width might need it.
                b.data.insert(b.data.end(), {c.b, c.g, c.r});
            }
        }
        return make_bmp(b);
    };
    auto pcx = [&](Rgba (*colour)(uint32_t, uint32_t)) {
        Bytes f(128, 0);
        f[0] = 10, f[1] = 5, f[2] = 0, f[3] = 8, f[65] = 3;
        // These fields hold the last column and the last row, counted from zero, and not the size.
        put_le16_at(f, 8, W - 1);
        put_le16_at(f, 10, H - 1);
        put_le16_at(f, 66, W);
        // Each row is stored as its reds, then its greens, then its blues, W bytes of each, and
        // not pixel by pixel.
        for (uint32_t y = 0; y < H; ++y)
            for (int k = 0; k < 3; ++k)
                for (uint32_t x = 0; x < W; ++x) {
                    Rgba c = colour(x, y);
                    f.push_back(k == 0 ? c.r : k == 1 ? c.g : c.b);
                }
        return f;
    };
    auto read_as = [&](const Bytes& file, bool is_pcx, ColourOptions o) {
        // Lives until the function returns, so the options hold for the whole read and are back to
        // none afterwards. The returned pair holds copies of the result, so a later read cannot
        // change it.
        Options chosen(o);
        if (is_pcx) {
            // The PCX reader takes a path and not bytes, so the picture goes through a file in a
            // folder of its own.
            TempDir dir;
            write_file(dir.file("p.pcx"), file);
            EXPECT_EQ(read_pcx(dir.file("p.pcx").c_str(), nullptr), READ_COMPLETE);
        } else {
            EXPECT_EQ(read_bmp_bytes(file), READ_COMPLETE);
        }
        return std::make_pair(stored_planes(), store_indices(W, H));
    };
    for (bool is_pcx : {false, true}) {
        SCOPED_TRACE(is_pcx ? "24-bit PCX" : "24-bit bitmap");
        auto make = [&](Rgba (*colour)(uint32_t, uint32_t)) {
            return is_pcx ? pcx(colour) : bitmap(colour);
        };
        Bytes smooth = make(gradient), flat = make(exact);
        Pixels p = pixels_of(W, H, gradient);
        auto mono = read_as(smooth, is_pcx, {true, false});
        EXPECT_EQ(mono.first, 1);
        for (uint32_t i = 0; i < W * H; ++i)
            ASSERT_EQ(mono.second[i], nearest_black_or_white(p.at[i].r, p.at[i].g, p.at[i].b)) << i;
        auto plain = read_as(smooth, is_pcx, {false, false});
        auto dithered = read_as(smooth, is_pcx, {false, true});
        // Shows that the option reached this reader at all; the next two checks, that dithering
        // repeats itself and that it leaves exact colours alone, would also pass if it were
        // ignored.
        EXPECT_NE(dithered.second, plain.second);
        EXPECT_EQ(read_as(smooth, is_pcx, {false, true}), dithered);
        EXPECT_EQ(read_as(flat, is_pcx, {false, true}), read_as(flat, is_pcx, {false, false}));
    }
    // A 4-bit bitmap keeps its own colours.
    BmpLayout four;
    four.width = 16;
    four.bits = 4;
    // Colours of the file's own, on purpose not the sixteen. With both options on, the stored
    // indices must still be 0 to 15 in order, which mapping, diffusion or reduction to black and
    // white would upset.
    for (int i = 0; i < 16; ++i) four.table.push_back({uint8_t(i * 16), uint8_t(200 - i * 5), 90});
    std::vector<uint8_t> values;
    for (uint8_t i = 0; i < 16; ++i) values.push_back(i);
    four.data = nibble_row(values);
    Options chosen({true, true});
    ASSERT_EQ(read_bmp_bytes(make_bmp(four)), READ_COMPLETE);
    EXPECT_EQ(stored_planes(), 4);
    EXPECT_EQ(store_indices(16, 1), values);
    image_free();
}

// ---- Damaged and short files ----

struct TodayReader {
    const char* name;
    // To be checked before `make` or `read` is called: without the library there is no picture to
    // make.
    bool have;
    ReadResult (*read)(const uint8_t*, size_t, Reason*);
    Bytes (*make)();
};

Bytes png_sample() {
    return png_made(png_case({"", 6, 8, false, true}).first);
}
Bytes png_interlaced_sample() {
    return png_made(png_case({"", 3, 4, true, true}).first);
}
Bytes gif_sample() {
    // The frame leaves a margin on the 16 x 9 canvas, is interlaced and has a transparent colour,
    // so cuts and refused allocations strike a reader that has all of these to handle. The 84
    // indices are its 12 x 7 pixels.
    GifFrame f{2, 1, 12, 7, true, std::vector<uint8_t>(84), {}, 1};
    for (size_t i = 0; i < f.indices.size(); ++i) f.indices[i] = uint8_t(i % 3);
    return gif_made(16, 9, {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}},
                    {f});
}
Bytes jpeg_sample() {
    // Orientation 6 makes the reader turn the picture, so the size it stores is 16 x 24; the
    // prefix test takes the size from the whole file's read and needs no numbers of its own.
    return jpeg_made(pixels_of(24, 16, corners), JpegForm::Colour, 6);
}
Bytes jpeg_progressive_sample() {
    return jpeg_made(pixels_of(24, 16, corners), JpegForm::Progressive);
}
Bytes webp_sample() {
    return webp_made(pixels_of(24, 16, corners), false);
}

const TodayReader TODAY_READERS[] = {
    {"png", HAVE_PNG, read_png, png_sample},
    {"png interlaced", HAVE_PNG, read_png, png_interlaced_sample},
    {"gif", HAVE_GIF, read_gif, gif_sample},
    {"jpeg", HAVE_JPEG, read_jpeg, jpeg_sample},
    {"jpeg progressive", HAVE_JPEG, read_jpeg, jpeg_progressive_sample},
    {"webp", HAVE_WEBP, read_webp, webp_sample},
};

// A file that claims a large picture and ends before its first row costs a spare block, not the
// picture: every reader takes the store's blocks as the rows come.
TEST(TodayTruncation, APictureClaimedIsNotTakenBeforeItsRows) {
    struct Case {
        const char* what;
        Bytes file;
        ReadResult (*read)(const uint8_t*, size_t, Reason*);
    };
    BmpLayout b; // 4 planes of 8191 bytes a row: 262 MB claimed
    // 65528 pixels make 8191 bytes a plane, and 4 * 8191 * 8000 = 262,112,000 is just under the
    // store's limit of 268,435,456. The size must stay below it, or the reader would refuse the
    // picture for its size and the test would not reach the rows.
    b.width = 65528;
    b.height = 8000;
    b.bits = 4;
    b.table.assign(16, {0, 0, 0});
    Bytes pcx(128, 0);
    pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 1, pcx[65] = 4;
    // The same picture as the bitmap: the last column, 65527, means a width of 65528, and the last
    // row, 7999, a height of 8000. The file is its header and nothing more.
    put_le16_at(pcx, 8, 65527);
    put_le16_at(pcx, 10, 7999);
    put_le16_at(pcx, 66, 8192);
    std::vector<Case> cases = {
        {"bitmap", make_bmp(b),
         [](const uint8_t* d, size_t n, Reason* w) { return read_bmp_bytes(Bytes(d, d + n), w); }},
        {"PCX", pcx, [](const uint8_t* d, size_t n, Reason* w) {
             TempDir dir;
             write_file(dir.file("p.pcx"), Bytes(d, d + n));
             return read_pcx(dir.file("p.pcx").c_str(), w);
         }}};
    if (HAVE_GIF) {
        // A screen and a frame of 16000 x 4000, two colours, and the frame's code size: no data.
        Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
        put_le16(gif, 16000);
        put_le16(gif, 4000);
        gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
        for (uint32_t v : {0u, 0u, 16000u, 4000u}) put_le16(gif, v);
        gif.insert(gif.end(), {0, 2});
        cases.push_back({"GIF", gif, read_gif});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long before = mem_alloc_count();
        Reason why{};
        EXPECT_EQ(c.read(c.file.data(), c.file.size(), &why), READ_FAILED) << why.text;
        // The bound leaves room for a reader's own small needs without fixing their exact number.
        EXPECT_LT(mem_alloc_count() - before, 8);
    }
    image_free();
}

// Every prefix of a file: a failed read leaves no picture, any other the whole picture's size;
// the whole file reads completely.
TEST(TodayTruncation, EveryPrefixOfEachReader) {
    for (const TodayReader& r : TODAY_READERS) {
        if (!r.have) continue;
        SCOPED_TRACE(r.name);
        Bytes whole = r.make();
        ASSERT_FALSE(whole.empty());
        ASSERT_EQ(r.read(whole.data(), whole.size(), nullptr), READ_COMPLETE);
        uint16_t w0, h0, p0;
        image_info(&w0, &h0, &p0);
        for (size_t n = 0; n < whole.size(); ++n) {
            // A copy of exactly n bytes, so that a reader that runs past the end leaves the
            // allocation, where a memory checker can catch it, instead of finding the rest of the
            // file. For n = 0 the pointer may be null.
            Bytes cut(whole.begin(), whole.begin() + long(n));
            Reason why{};
            ReadResult got = r.read(cut.data(), cut.size(), &why);
            uint16_t w, h, p;
            image_info(&w, &h, &p);
            if (got == READ_FAILED) {
                // The picture of the read before must be gone as well: a width other than 0 after
                // a failure would be a leftover or a half-made picture.
                ASSERT_EQ(w, 0) << n << " bytes";
            } else {
                ASSERT_EQ(w, w0) << n << " bytes";
                ASSERT_EQ(h, h0) << n << " bytes";
            }
            // A prefix may still read as complete, for example when only trailing bytes are
            // missing. Any other result has to say why; `why` starts empty on each turn, so an old
            // reason cannot pass for a new one.
            ASSERT_TRUE(got == READ_COMPLETE || why.text[0]) << n << " bytes: no reason";
        }
    }
    image_free();
}

// Every allocation of a read refused in turn: the read fails with no picture, or (where the
// refused memory was not needed) reads as the clean read did.
TEST(TodayAllocation, EveryAllocationRefusedInTurn) {
    for (const TodayReader& r : TODAY_READERS) {
        if (!r.have) continue;
        SCOPED_TRACE(r.name);
        Bytes file = r.make();
        long start = mem_alloc_count();
        ASSERT_EQ(r.read(file.data(), file.size(), nullptr), READ_COMPLETE);
        // The clean read tells how many allocations there are to refuse, which sets the number of
        // turns below. A reader that comes to allocate more is covered without a change here.
        long clean = mem_alloc_count() - start;
        std::vector<uint8_t> clean_indices = store_indices(64, 64);
        for (long k = 0; k < clean; ++k) {
            mem_fail_after(k);
            Reason why{};
            ReadResult got = r.read(file.data(), file.size(), &why);
            // Lifted straight after the read, before anything is checked, so that the checks and
            // the next clean read have their memory.
            mem_fail_reset();
            uint16_t w, h, p;
            image_info(&w, &h, &p);
            if (got == READ_FAILED) {
                EXPECT_EQ(w, 0) << k;
                EXPECT_NE(std::string(why.text).find("memory"), std::string::npos) << why.text;
            } else {
                // A partial result is not accepted: that is for damaged files, and this one is
                // whole. The reader either does without the memory and gives the same picture, or
                // fails and names memory as the reason.
                EXPECT_EQ(got, READ_COMPLETE) << k;
                EXPECT_EQ(store_indices(64, 64), clean_indices) << k;
            }
        }
    }
    image_free();
}

// The fuzz targets' seeds, made here: .ci/run writes them with QUILLET_SEED_DIR set to the
// folder that gets a folder of each reader's seeds.
TEST(TodayFuzzSeeds, DISABLED_WriteSeeds) {
    const char* dir = std::getenv("QUILLET_SEED_DIR");
    ASSERT_TRUE(dir && *dir) << "QUILLET_SEED_DIR names no folder";
    struct Seed {
        const char* reader;
        bool have;
        Bytes (*make)();
    };
    const Seed seeds[] = {
        {"png", HAVE_PNG, png_sample},
        {"png", HAVE_PNG, png_interlaced_sample},
        {"png", HAVE_PNG,
         [] {
             return png_made(png_case({"", 0, 16, false, true}).first);
         }},
        {"png", HAVE_PNG,
         [] {
             return png_made(png_case({"", 3, 1, false, false}).first);
         }},
        {"gif", HAVE_GIF, gif_sample},
        {"gif", HAVE_GIF,
         [] {
             GifFrame f{0, 0, 8, 4, false, std::vector<uint8_t>(32, 1), {}, -1};
             return gif_made(8, 4, {{0, 0, 0, 255}, {255, 255, 255, 255}}, {f, f});
         }},
        {"jpeg", HAVE_JPEG, jpeg_sample},
        {"jpeg", HAVE_JPEG, jpeg_progressive_sample},
        {"jpeg", HAVE_JPEG, [] { return jpeg_made(pixels_of(16, 8, corners), JpegForm::Grey); }},
        {"webp", HAVE_WEBP, webp_sample},
        {"webp", HAVE_WEBP, [] { return webp_made(pixels_of(16, 8, corners), true); }},
        {"webp", HAVE_WEBP,
         [] {
             return webp_animation_made({pixels_of(16, 8, corners), pixels_of(16, 8, corners)});
         }},
    };
    int n = 0;
    for (const Seed& s : seeds) {
        if (!s.have) continue;
        std::string folder = std::string(dir) + "/" + s.reader;
        std::filesystem::create_directories(folder);
        Bytes seed = s.make();
        // Some makers can come back empty even with the reader built in, as the animation does
        // without libwebpmux; those are passed over. The number runs on across the readers and
        // grows only when a file is written, so the names are unique, but which seed gets which
        // number depends on the build.
        if (!seed.empty()) write_file(folder + "/seed-" + std::to_string(n++), seed);
    }
}

// ---- Runs ----

// A wildcard run takes each .png by its own bytes: a Portable Network Graphics picture and a
// Print Shop graphic side by side.
TEST(TodayRuns, PngSourcesGoByTheirBytesInOneRun) {
    NEEDS(HAVE_PNG, "Portable Network Graphics");
    TempDir dir;
    Bytes bmp = {'B', 'M'};
    // A Print Shop graphic, made by the program from a small bitmap it writes itself.
    write_file(dir.file("PHOTO.png"), png_sample());
    RunResult made = run_quillet(dir.path, {"--display=none", "PHOTO.png", "GRAPHIC.cng"});
    ASSERT_EQ(made.status, 0) << made.output;
    // Gives the graphic the same extension as the photograph, so the name no longer tells the two
    // kinds apart and only the bytes can.
    std::rename(dir.file("GRAPHIC.cng").c_str(), dir.file("GRAPHIC.png").c_str());
    std::remove(dir.file("GRAPHIC.pnm").c_str());
    RunResult r = run_quillet(dir.path, {"--display=none", "*.png", "*.bmp"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nGRAPHIC.png read\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nPHOTO.png read\n"), std::string::npos) << r.output;
    EXPECT_TRUE(file_exists(dir.file("GRAPHIC.bmp")));
    EXPECT_TRUE(file_exists(dir.file("PHOTO.bmp")));
    // A .png target stays a Print Shop graphic, and is never written over such a picture.
    RunResult kept = run_quillet(dir.path, {"--display=none", "PHOTO.bmp", "PHOTO.png"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.output.find("PHOTO.png could not be written: a Portable Network Graphics "
                               "picture of that name is in the way"),
              std::string::npos)
        << kept.output;
}

TEST(TodayRuns, ReadOnlyKindsAsTargetsAreRefusedBeforeAnythingIsRead) {
    TempDir dir;
    for (const char* target : {"OUT.GIF", "out.jpg", "Out.JPEG", "out.webp", "*.webp"}) {
        SCOPED_TRACE(target);
        // The source does not exist, yet the output compared below speaks only of the target: had
        // the source been opened first, the complaint would have been about that.
        RunResult r = run_quillet(dir.path, {"--display=none", "MISSING.BMP", target});
        EXPECT_EQ(r.status, 1);
        std::string ext = std::string(target).substr(std::string(target).rfind('.'));
        for (char& c : ext) c = char(std::tolower(c));
        // The target is repeated as it was typed, but its extension is given in small letters:
        // Out.JPEG is answered with .jpeg. The whole output is compared, so nothing else may be
        // printed.
        EXPECT_EQ(r.output, "\n" + std::string(target) + " Quillet reads " + ext +
                                " pictures but writes .bmp .pcx .png .cng\n");
    }
}

TEST(TodayRuns, JpegAndWebpSourcesOfFiveCharacterExtensions) {
    NEEDS(HAVE_JPEG && HAVE_WEBP, "JPEG and WebP");
    TempDir dir;
    write_file(dir.file("a.jpeg"), jpeg_sample());
    write_file(dir.file("b.webp"), webp_sample());
    RunResult r = run_quillet(dir.path, {"--display=none", "--dither", "*.jpeg", "*.bmp"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(file_exists(dir.file("a.bmp"))) << r.output;
    // The pattern in capitals must still find b.webp. In the target the star stands for the
    // source's name without its extension, so N*.PCX gives Nb.pcx.
    r = run_quillet(dir.path, {"--display=none", "--mono", "*.WEBP", "N*.PCX"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(file_exists(dir.file("Nb.pcx"))) << r.output;
    r = run_quillet(dir.path, {"--display=none", "--dithr", "*.WEBP"});
    // An unknown option gives status 2 and a message on the error output, apart from the status 1
    // of the refused targets above.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors, "quillet: unknown option --dithr (try quillet --help)\n");
}

} // namespace
