// Bitmaps checked against decoders that are not ours, through fixtures that
// tests/fixtures/bmp/make_fixtures.sh made once: bitmaps that ImageMagick, Pillow and GIMP wrote,
// which we must read as those decoders show them, and bitmaps that we wrote, which ImageMagick
// and Pillow must show as the picture was. Each X.bmp comes with X.ppm, the pixels the decoders
// saw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_bmp_support.h"

namespace {

struct OurPicture {
    const char* name;
    uint16_t width, height, planes, palette_count;
};
const OurPicture OURS[] = {
    {"ours_4bit_13x10", 13, 10, 4, 5}, // pad pixels; default_palette past entry 4
    {"ours_1bit_13x10", 13, 10, 1, 2}, // its palette white, black: written black, white
    {"ours_2planes_21x6", 21, 6, 2, 4},
    {"ours_3planes_30x5", 30, 5, 3, 0}, // no palette: default_palette alone
    {"ours_1bit_100x3", 100, 3, 1, 2},  // 13 bytes of picture in rows of 16
};

void make_our_picture(const OurPicture& p) {
    ASSERT_EQ(image_alloc(p.width, p.height, p.planes), 1);
    palette_clear();
    for (uint16_t i = 0; i < p.palette_count; ++i)
        palette_set(i, uint8_t(255 - 40 * i), uint8_t(30 * i), uint8_t(90 + 20 * i));
    uint32_t k = (p.width + 7u) / 8;
    for (uint16_t y = 0; y < p.height; ++y)
        for (uint16_t plane = 0; plane < p.planes; ++plane) {
            Bytes row(k, 0);
            for (uint16_t x = 0; x < p.width; ++x) {
                uint32_t index = (x + 3u * y + (x * y) % 5) % (1u << p.planes);
                if (index >> plane & 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
            image_put_row(row.data(), y, plane);
        }
}

// Run with --gtest_also_run_disabled_tests and QUILLET_FIXTURE_OUT set, by make_fixtures.sh.
TEST(BmpFixtureMaker, DISABLED_WriteOurBitmaps) {
    const char* out = std::getenv("QUILLET_FIXTURE_OUT");
    if (!out) GTEST_SKIP() << "QUILLET_FIXTURE_OUT names no folder";
    for (const OurPicture& p : OURS) {
        make_our_picture(p);
        std::string path = std::string(out) + "/" + p.name + ".bmp";
        ASSERT_EQ(write_bmp(path.c_str()), 1) << path;
    }
}

TEST(BmpOurBitmaps, OthersShowThePicture) {
    for (const OurPicture& p : OURS) {
        SCOPED_TRACE(p.name);
        make_our_picture(p);
        TempDir dir;
        std::string path = dir.file("out.bmp");
        ASSERT_EQ(write_bmp(path.c_str()), 1);
        // What the decoders saw is what we write today.
        ASSERT_EQ(read_file(path), read_file(bmp_fixture(std::string(p.name) + ".bmp")));

        Pixmap seen;
        ASSERT_TRUE(read_pixmap(bmp_fixture(std::string(p.name) + ".ppm"), &seen));
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        ASSERT_EQ(seen.width, w);
        ASSERT_EQ(seen.height, h);
        std::vector<Rgb> colours =
            planes == 1 ? std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}} : table_colours();
        for (uint16_t y = 0; y < h; ++y)
            for (uint16_t x = 0; x < w; ++x)
                ASSERT_EQ(seen.at(x, y), colours[store_index(x, y)]) << "x " << x << " y " << y;
    }
}

// Every pixel of the store's picture, up to `width`, in the colours each index shows.
void expect_shows(const Pixmap& seen, const std::vector<Rgb>& colours, const char* after) {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    ASSERT_EQ(w, (seen.width + 7) & ~7u) << after;
    ASSERT_EQ(h, seen.height) << after;
    for (uint16_t y = 0; y < h; ++y)
        for (uint16_t x = 0; x < seen.width; ++x) {
            uint8_t i = store_index(x, y);
            ASSERT_LT(i, colours.size()) << after << " x " << x << " y " << y;
            ASSERT_EQ(colours[i], seen.at(x, y)) << after << " x " << x << " y " << y;
        }
}

TEST(BmpOthersBitmaps, ReadAsTheirDecodersShowThem) {
    const char* names[] = {
        "im_stripes7_v5",   "im_stripes7",   "im_flat16_v5", "im_flat16",
        "im_mono_v5",       "im_mono",       "pil_mono_bw",  "gimp_stripes7_rle4",
        "gimp_flat16_rle4", "gimp_stripes7", "gimp_mono",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Pixmap seen;
        ASSERT_TRUE(read_pixmap(bmp_fixture(std::string(name) + ".ppm"), &seen));
        std::string file = bmp_fixture(std::string(name) + ".bmp");
        ASSERT_EQ(read_bmp(file.c_str()), READ_COMPLETE);
        // A 1-bit picture is black and white, and its bits keep the look of its two colours.
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        std::vector<Rgb> palette = palette_now();
        std::vector<Rgb> shown = palette;
        if (planes == 1) {
            EXPECT_EQ(palette, (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
            shown = one_bit_look(bmp_table(read_file(file)));
        }
        expect_shows(seen, shown, "read");
        std::vector<std::vector<uint8_t>> indices = store_indices(uint16_t(seen.width));

        // Converted, the picture keeps its colour indices; a 4-bit one keeps its colours too.
        TempDir dir;
        std::string bmp = dir.file("x.bmp"), pcx = dir.file("x.pcx");
        ASSERT_EQ(write_bmp(bmp.c_str()), 1);
        ASSERT_EQ(write_pcx(pcx.c_str()), 1);
        ASSERT_EQ(read_bmp(bmp.c_str()), READ_COMPLETE);
        EXPECT_EQ(store_indices(uint16_t(seen.width)), indices) << "as BMP";
        EXPECT_EQ(palette_now(), palette) << "as BMP";
        if (planes > 1) expect_shows(seen, shown, "as BMP");
        ASSERT_EQ(read_pcx(pcx.c_str()), READ_COMPLETE);
        EXPECT_EQ(store_indices(uint16_t(seen.width)), indices) << "as PCX";
        EXPECT_EQ(palette_now(), palette) << "as PCX";
        if (planes > 1) expect_shows(seen, shown, "as PCX");
    }
}

} // namespace

namespace {

// Bitmaps of others and ours with bytes changed at random: any result, but no fault (a
// sanitizer build watches the reads and writes).
TEST(BmpMutated, NoFault) {
    const char* names[] = {"gimp_stripes7_rle4", "gimp_flat16_rle4", "im_stripes7_v5", "im_mono",
                           "ours_4bit_13x10"};
    std::mt19937 rng(2024);
    TempDir dir;
    int read_some = 0;
    for (const char* name : names) {
        Bytes original = read_file(bmp_fixture(std::string(name) + ".bmp"));
        ASSERT_FALSE(original.empty()) << name;
        for (int round = 0; round < 200; ++round) {
            Bytes b = original;
            int changes = 1 + int(rng() % 4);
            for (int i = 0; i < changes; ++i) {
                // Mostly the pixel data, sometimes the headers and the table.
                size_t at = rng() % 3 ? 54 + rng() % (b.size() - 54) : rng() % b.size();
                b[at] = uint8_t(rng() % 2 ? rng() : b[at] ^ (1u << (rng() % 8)));
            }
            if (rng() % 5 == 0) b.resize(rng() % b.size());
            if (read_bmp(b.data(), b.size()) != READ_FAILED && ++read_some % 16 == 0) {
                ASSERT_EQ(write_bmp(dir.file("w.bmp").c_str()), 1) << name << " round " << round;
            }
        }
    }
    EXPECT_GT(read_some, 0);
}

} // namespace
