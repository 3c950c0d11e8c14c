#include "formats/printshop_colours.h"

#include <cstring>

#include "formats/colour_rule.h"
#include "image/image_store.h"
#include "image/palette.h"

namespace {

constexpr uint16_t BLACK = 0, WHITE = 15;

// The planes of a run of pixels, one bit a pixel in each word, mapped through `to`: the pixels of
// each old index are picked out by their four bits (index i: the planes whose bit i sets, the
// others inverted) and given the new index's bits. `used` gathers the new indices of the pixels
// that `counted` marks.
template <class Word> void map_word(Word* planes, const uint8_t* to, Word counted, uint16_t* used) {
    Word out[4] = {0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        Word m = Word(~Word(0));
        for (int p = 0; p < 4; ++p) m &= (i >> p & 1) ? planes[p] : Word(~planes[p]);
        if (!m) continue;
        if (m & counted) *used = uint16_t(*used | 1u << to[i]);
        for (int p = 0; p < 4; ++p)
            if (to[i] >> p & 1) out[p] |= m;
    }
    for (int p = 0; p < 4; ++p) planes[p] = out[p];
}

} // namespace

DefaultColoursHeld::~DefaultColoursHeld() {
    if (!saved) return;
    size_t n = width / 8;
    const uint8_t* from = saved.get();
    for (uint16_t y = 0; y < height; ++y) {
        uint8_t* rows[4];
        image_plane_rows(y, rows);
        for (int p = 0; p < 4; ++p, from += n) std::memcpy(rows[p], from, n);
    }
    palette_clear();
    for (uint16_t i = 0; i < palette_count; ++i)
        palette_set(i, palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
}

int printshop_bring_to_default_colours(DefaultColoursHeld* held) {
    uint16_t width, height, planes;
    image_info(&width, &height, &planes);
    if (planes != 4) return 1;
    uint8_t to[16];
    bool same = true;
    uint16_t count = palette_count();
    for (uint16_t i = 0; i < 16; ++i) {
        to[i] = uint8_t(i); // past the palette's count a picture has the default colours
        if (i < count) {
            uint8_t* c = held->palette + 3 * i;
            palette_get(i, &c[0], &c[1], &c[2]);
            to[i] = nearest_default_colour(c[0], c[1], c[2]);
        }
        same = same && to[i] == i;
    }
    if (same) return 1;

    size_t n = width / 8;
    held->saved = buffer_alloc(n * height * 4);
    if (!held->saved) return 0;
    held->width = width;
    held->height = height;
    held->palette_count = count;
    uint8_t* keep = held->saved.get();
    uint8_t pad = image_pad_mask(); // pixels past the true width count for no colour in use
    uint16_t used = 0;
    for (uint16_t y = 0; y < height; ++y) {
        uint8_t* rows[4];
        image_plane_rows(y, rows);
        for (int p = 0; p < 4; ++p, keep += n) std::memcpy(keep, rows[p], n);
        size_t x = 0;
        for (; x + 8 < n; x += 8) { // 64 pixels at a time, the row's last byte left for below
            uint64_t w[4];
            for (int p = 0; p < 4; ++p) std::memcpy(&w[p], rows[p] + x, 8);
            map_word<uint64_t>(w, to, ~uint64_t(0), &used);
            for (int p = 0; p < 4; ++p) std::memcpy(rows[p] + x, &w[p], 8);
        }
        for (; x < n; ++x) {
            uint8_t w[4] = {rows[0][x], rows[1][x], rows[2][x], rows[3][x]};
            map_word<uint8_t>(w, to, x + 1 == n ? uint8_t(~pad) : uint8_t(0xFF), &used);
            for (int p = 0; p < 4; ++p) rows[p][x] = w[p];
        }
        image_row_filled(y); // the pad bits read white again
    }
    palette_clear();
    held->one_colour = (used & ~(1u << BLACK | 1u << WHITE)) == 0;
    return 1;
}
