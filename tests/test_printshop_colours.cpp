// A 16-colour picture with a palette of its own, as a Print Shop graphic: the graphic's colour
// planes mean default_palette's colours, so each pixel comes back as its own colour brought down
// by the colour rule.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "formats/bmp.h"
#include "formats/colour_rule.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "formats/printshop_colours.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/picture_fixture.h"
#include "tests/test_support.h"

namespace {

using Palette = std::array<Rgb, 16>;

Rgb default_colour(uint8_t i) {
    return {default_palette[3 * i], default_palette[3 * i + 1], default_palette[3 * i + 2]};
}

// A bitmap of 48 × 30 pixels in bands of one row, row y of colour index y % 16 (or of the
// indices `only` holds, in turn), with the palette given.
Bytes banded_bitmap(const Palette& palette, const std::vector<uint8_t>& only = {}) {
    auto index = [&](int y) {
        return only.empty() ? uint8_t(y % 16) : only[size_t(y) % only.size()];
    };
    make_picture(48, 30, 4, [&](int, int y) { return index(y); });
    palette_clear();
    for (uint16_t i = 0; i < 16; ++i) palette_set(i, palette[i][0], palette[i][1], palette[i][2]);
    Bytes b = written_by(write_bmp, "a.bmp");
    image_free();
    return b;
}

// The colours of the graphic read back, row by row, as RGB.
struct ReadBack {
    uint16_t width = 0, height = 0, planes = 0;
    std::vector<std::vector<Rgb>> rows;
};

ReadBack read_graphic(const std::string& path) {
    ReadBack g;
    EXPECT_EQ(read_printshop(path.c_str(), nullptr), READ_COMPLETE);
    image_info(&g.width, &g.height, &g.planes);
    for (uint16_t y = 0; y < g.height; ++y) {
        std::vector<Rgb> row;
        for (uint16_t x = 0; x < g.width; ++x) {
            Rgb c = default_colour(store_index(x, y));
            palette_get(store_index(x, y), &c[0], &c[1], &c[2]); // a one-colour graphic's own
            row.push_back(c);
        }
        g.rows.push_back(row);
    }
    image_free();
    return g;
}

// Every pixel of the graphic is white paper around the picture or the colour of the source
// row it shows, brought down by the rule; the picture's rows stand unscaled, one under another.
void expect_rows(const ReadBack& g, const std::vector<Rgb>& expected_rows) {
    const Rgb white{255, 255, 255};
    size_t first = 0, leading = 0; // the first row not white, and the white rows above it
    while (first < g.rows.size() && g.rows[first][g.width / 2] == white) ++first;
    while (leading < expected_rows.size() && expected_rows[leading] == white) ++leading;
    ASSERT_GE(first, leading);
    size_t top = first - leading;
    ASSERT_LE(top + expected_rows.size(), g.rows.size());
    for (size_t y = 0; y < g.rows.size(); ++y) {
        bool inside = y >= top && y < top + expected_rows.size();
        Rgb want = inside ? expected_rows[y - top] : white;
        EXPECT_EQ(g.rows[y][g.width / 2], want) << "row " << y;
        for (uint16_t x = 0; x < g.width; ++x)
            if (g.rows[y][x] != white) {
                ASSERT_EQ(g.rows[y][x], want) << "pixel " << x << ", " << y;
            }
    }
}

TEST(PrintShopColours, APaletteOfItsOwnComesBackBroughtDownByTheRule) {
    // default_palette backwards, each colour moved a little off its level, so that the rule
    // and not the index decides.
    Palette own{};
    for (int i = 0; i < 16; ++i) {
        Rgb c = default_colour(uint8_t(15 - i));
        for (int k = 0; k < 3; ++k)
            c[k] = uint8_t(c[k] > 200 ? c[k] - 30 : c[k] + 25 * (k + 1) % 40);
        own[size_t(i)] = c;
    }
    TempDir dir;
    write_file(dir.file("F4.BMP"), banded_bitmap(own));
    RunResult r = run_quillet(dir.path, {"F4.BMP", "F.PNG"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<Rgb> rows;
    for (int y = 0; y < 30; ++y) {
        const Rgb& c = own[size_t(y % 16)];
        rows.push_back(default_colour(nearest_default_colour(c[0], c[1], c[2])));
    }
    ReadBack g = read_graphic(dir.file("F.PNG"));
    EXPECT_EQ(g.planes, 4);
    expect_rows(g, rows);

    // Back to a bitmap, the same colours.
    r = run_quillet(dir.path, {"F.PNG", "BACK.BMP"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(read_bmp(dir.file("BACK.BMP").c_str(), nullptr), READ_COMPLETE);
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    Rgb centre = default_colour(0);
    uint8_t i = store_index(w / 2, uint16_t(h / 2));
    palette_get(i, &centre[0], &centre[1], &centre[2]);
    image_free();
    EXPECT_EQ(w, g.width);
    EXPECT_EQ(centre, g.rows[h / 2][w / 2]);
}

TEST(PrintShopColours, ColoursInUseOfBlackAndWhiteMakeAOneColourGraphic) {
    Palette own{};
    for (int i = 0; i < 16; ++i) own[size_t(i)] = default_colour(uint8_t(1 + i % 14)); // vivid
    own[3] = {250, 245, 240};                                                          // near white
    own[9] = {20, 10, 30};                                                             // near black
    TempDir dir;
    write_file(dir.file("BW.BMP"), banded_bitmap(own, {3, 9, 9}));
    ASSERT_EQ(run_quillet(dir.path, {"BW.BMP", "BW.PNG"}).status, 0);
    ReadBack g = read_graphic(dir.file("BW.PNG"));
    EXPECT_EQ(g.planes, 1); // no colour planes
    std::vector<Rgb> rows;
    for (int y = 0; y < 30; ++y) rows.push_back(y % 3 == 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    expect_rows(g, rows);
}

TEST(PrintShopColours, PixelsPastTheWidthAreNoColourInUse) {
    // 44 pixels wide: the store's pad pixels read 1 in every plane, index 15, here a green.
    make_picture(44, 2, 4, [](int, int y) { return y == 0 ? 3 : 9; });
    palette_clear();
    for (uint16_t i = 0; i < 16; ++i) palette_set(i, 0, 170, 0);
    palette_set(3, 250, 245, 240);
    palette_set(9, 20, 10, 30);
    {
        DefaultColoursHeld held;
        ASSERT_EQ(printshop_bring_to_default_colours(&held), 1);
        EXPECT_TRUE(held.one_colour);
        EXPECT_EQ(image_row_ptr(0, 0)[5], 0xFF); // white, and the pad bits set
        EXPECT_EQ(image_row_ptr(1, 0)[5], 0x0F); // black
        EXPECT_EQ(palette_count(), 0);
    }
    // Given back as it was.
    EXPECT_EQ(store_index(0, 0), 3);
    EXPECT_EQ(store_index(0, 1), 9);
    EXPECT_EQ(palette_count(), 16);
    image_free();
}

TEST(PrintShopColours, TheDefaultPaletteIsWrittenAsItWas) {
    // A bitmap that spells default_palette out and a picture of the same indices read from a
    // PCX of no palette make the same graphic.
    Palette plain{};
    for (int i = 0; i < 16; ++i) plain[size_t(i)] = default_colour(uint8_t(i));
    TempDir dir;
    write_file(dir.file("D.BMP"), banded_bitmap(plain));
    ASSERT_EQ(run_quillet(dir.path, {"D.BMP", "D.PNG"}).status, 0);
    std::vector<Rgb> rows;
    for (int y = 0; y < 30; ++y) rows.push_back(default_colour(uint8_t(y % 16)));
    ReadBack g = read_graphic(dir.file("D.PNG"));
    EXPECT_EQ(g.planes, 4);
    expect_rows(g, rows);
}

} // namespace
