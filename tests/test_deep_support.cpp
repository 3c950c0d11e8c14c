/*
 * Works out from the palette which index each pixel's colour should get and holds the image store
 * against that. The picture must already be in the store. store_differs checks the size, then
 * fills a table of wanted indices before looking at anything else, since the planes and palette to
 * expect depend on whether a compared pixel comes out as anything but 0 or 15. Planes, palette and
 * pixels follow, and the first mismatch is returned.
 */
#include "tests/test_deep_support.h"

#include "formats/pcx.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/picture_fixture.h"

uint8_t rule_index(const Colour& c) {
    uint8_t best = 0;
    // Negative means nothing has been measured yet, so entry 0 is taken whatever its distance.
    long best_d = -1;
    for (uint8_t i = 0; i < 16; ++i) {
        long d = 0;
        for (int k = 0; k < 3; ++k) {
            long e = long(c[k]) - long(default_palette[3 * i + k]);
            d += e * e;
        }
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

uint8_t store_colour_index(uint16_t x, uint16_t y) {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    uint8_t index = store_index(x, y);
    return planes == 1 ? uint8_t(index ? 15 : 0) : index;
}

std::string store_differs(uint32_t width, uint32_t height, const ColourAt& colour,
                          uint32_t* compared) {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    // The store's width is rounded up to a multiple of eight pixels: 37 gives 44 & ~7 = 40.
    if (w != ((width + 7) & ~7u) || h != height)
        return "the store holds " + std::to_string(w) + " x " + std::to_string(h);
    bool black_and_white = true;
    // -1 stays where the caller gives no colour; such a pixel is not counted and has no say in the
    // planes expected.
    std::vector<int> want(size_t(width) * height, -1);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            std::optional<Colour> c = colour(x, y);
            if (!c) continue;
            uint8_t i = rule_index(*c);
            want[size_t(y) * width + x] = i;
            black_and_white = black_and_white && (i == 0 || i == 15);
        }
    if (planes != (black_and_white ? 1 : 4)) return std::to_string(planes) + " planes";
    std::vector<Colour> palette(palette_count());
    for (uint16_t i = 0; i < palette.size(); ++i)
        palette_get(i, &palette[i][0], &palette[i][1], &palette[i][2]);
    std::vector<Colour> expected_palette;
    if (black_and_white) {
        expected_palette = {{0, 0, 0}, {255, 255, 255}};
    } else {
        for (int i = 0; i < 16; ++i)
            expected_palette.push_back(
                {default_palette[3 * i], default_palette[3 * i + 1], default_palette[3 * i + 2]});
    }
    if (palette != expected_palette) return "the palette is not the one of the rule";
    uint32_t n = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            int i = want[size_t(y) * width + x];
            if (i < 0) continue;
            ++n;
            uint8_t got = store_colour_index(uint16_t(x), uint16_t(y));
            if (got != i)
                return "x " + std::to_string(x) + " y " + std::to_string(y) + ": colour " +
                       std::to_string(got) + " for " + std::to_string(i);
        }
    if (compared) *compared = n;
    return "";
}
