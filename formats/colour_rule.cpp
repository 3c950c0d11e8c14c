#include "formats/colour_rule.h"

#include <cstring>

#include "formats/pcx.h"

uint8_t nearest_default_colour(uint8_t r, uint8_t g, uint8_t b) {
    uint32_t best = ~0u;
    uint8_t best_index = 0;
    for (int i = 0; i < 16; ++i) {
        int dr = int(r) - default_palette[3 * i], dg = int(g) - default_palette[3 * i + 1],
            db = int(b) - default_palette[3 * i + 2];
        uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        if (d < best) { // strictly nearer: a tie keeps the lower index
            best = d;
            best_index = uint8_t(i);
        }
    }
    return best_index;
}

uint8_t widen_field(uint32_t v, int bits) {
    if (bits <= 0) return 0; // a field of no bits holds nothing
    uint64_t top = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    if (v > top) v = uint32_t(top);
    return uint8_t((uint64_t(v) * 255 + top / 2) / top);
}

void colour_memo_clear(ColourMemo* memo) {
    std::memset(memo->key, 0, sizeof memo->key);
}

uint8_t colour_memo_nearest(ColourMemo* memo, uint32_t rgb) {
    rgb &= 0xFFFFFF;
    uint32_t slot = (rgb * 0x9E3779B1u) >> 22; // the top 10 bits of a multiplicative hash
    if (memo->key[slot] == rgb + 1) return memo->index[slot];
    uint8_t index = nearest_default_colour(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    memo->key[slot] = rgb + 1;
    memo->index[slot] = index;
    return index;
}
