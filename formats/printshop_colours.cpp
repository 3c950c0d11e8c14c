#include "formats/printshop_colours.h"

#include <cstring>

#include "formats/colour_rule.h"
#include "image/image_store.h"
#include "image/palette.h"

namespace {

// What each plane of the new index is, as a function of the old index's four bits: a tree of
// choices, by plane 0 at its leaves (each pair of old indices 2k and 2k + 1 gives nothing, all,
// plane 0 or its inverse), then by planes 1, 2 and 3. A word of pixels costs the same whatever
// the colours.
struct IndexMap {
    uint8_t leaf[4][8]; // per new plane and pair: bit 0 from index 2k, bit 1 from index 2k + 1
};

IndexMap index_map_of(const uint8_t* to) {
    IndexMap m{};
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 8; ++k)
            m.leaf[p][k] = uint8_t((to[2 * k] >> p & 1) | (to[2 * k + 1] >> p & 1) << 1);
    return m;
}

template <class Word> inline Word choose(Word if_clear, Word if_set, Word by) {
    return if_clear ^ ((if_clear ^ if_set) & by);
}

// The planes of a run of pixels, one bit a pixel in each word, mapped; the result says which of
// them came out neither black nor white (their planes differ).
template <class Word> inline Word map_word(Word* planes, const IndexMap& m) {
    const Word leaves[4] = {Word(0), Word(~planes[0]), planes[0], Word(~Word(0))};
    Word out[4];
    for (int p = 0; p < 4; ++p) {
        const uint8_t* l = m.leaf[p];
        Word a = choose(leaves[l[0]], leaves[l[1]], planes[1]);
        Word b = choose(leaves[l[2]], leaves[l[3]], planes[1]);
        Word c = choose(leaves[l[4]], leaves[l[5]], planes[1]);
        Word d = choose(leaves[l[6]], leaves[l[7]], planes[1]);
        out[p] = choose(choose(a, b, planes[2]), choose(c, d, planes[2]), planes[3]);
    }
    for (int p = 0; p < 4; ++p) planes[p] = out[p];
    return Word((out[0] ^ out[1]) | (out[0] ^ out[2]) | (out[0] ^ out[3]));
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
    const IndexMap map = index_map_of(to);
    uint64_t coloured = 0; // pixels that came out neither black nor white
    for (uint16_t y = 0; y < height; ++y) {
        uint8_t* rows[4];
        image_plane_rows(y, rows);
        for (int p = 0; p < 4; ++p, keep += n) std::memcpy(keep, rows[p], n);
        size_t x = 0;
        for (; x + 8 < n; x += 8) { // 64 pixels at a time, the row's last byte left for below
            uint64_t w[4];
            for (int p = 0; p < 4; ++p) std::memcpy(&w[p], rows[p] + x, 8);
            coloured |= map_word<uint64_t>(w, map);
            for (int p = 0; p < 4; ++p) std::memcpy(rows[p] + x, &w[p], 8);
        }
        for (; x < n; ++x) {
            uint8_t w[4] = {rows[0][x], rows[1][x], rows[2][x], rows[3][x]};
            uint8_t counted = x + 1 == n ? uint8_t(~pad) : uint8_t(0xFF);
            coloured |= uint8_t(map_word<uint8_t>(w, map) & counted);
            for (int p = 0; p < 4; ++p) rows[p][x] = w[p];
        }
        image_row_filled(y); // the pad bits read white again
    }
    palette_clear();
    held->one_colour = coloured == 0;
    return 1;
}
