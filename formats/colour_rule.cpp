#include "formats/colour_rule.h"

#include <cstring>

#include "image/palette.h"

namespace {

uint8_t nearest_by_distance(int r, int g, int b) {
    uint32_t best = ~0u;
    uint8_t best_index = 0;
    for (int i = 0; i < 16; ++i) {
        int dr = r - default_palette[3 * i], dg = g - default_palette[3 * i + 1],
            db = b - default_palette[3 * i + 2];
        uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        if (d < best) { // strictly nearer: a tie keeps the lower index
            best = d;
            best_index = uint8_t(i);
        }
    }
    return best_index;
}

// The colours nearest each of the sixteen (ties to the lower index) make a convex region: each
// comparison of two distances is a half-space. So a cube of 8 × 8 × 8 colours whose eight
// corners all fall in one region lies in it whole, and its colours need no distances. For a cube
// that spans two regions or more, the candidates are the colours that can be nearest somewhere in
// it: those whose least distance to the cube is no more than the greatest distance of some colour
// to it (every colour nearest a point of the cube, ties too, is among them).
constexpr int CELL_BITS = COLOUR_CUBE_BITS, CELL = 1 << CELL_BITS, CELLS = COLOUR_CUBES;
constexpr uint8_t MIXED = COLOUR_CUBE_MIXED;

struct Cells {
    uint8_t index[CELLS * CELLS * CELLS];       // the cube's colour, or MIXED
    uint16_t candidates[CELLS * CELLS * CELLS]; // of a MIXED cube: bit i for colour i
};

// The least and the greatest square of a channel's distance from a level to the cube from lo to
// lo + CELL (its far side taken as a side of the cube that holds lo + CELL - 1).
void channel_range(int lo, int level, uint32_t* least, uint32_t* most) {
    int hi = lo + CELL, nearest = level < lo ? lo : level > hi ? hi : level;
    int far = level - lo > hi - level ? lo : hi;
    *least = uint32_t((nearest - level) * (nearest - level));
    *most = uint32_t((far - level) * (far - level));
}

const Cells& cells() {
    static const Cells* table = [] {
        static Cells t;
        // The corners of every cube, the far ones at 256: the cube from 248 to 256 holds 255.
        static uint8_t corner[CELLS + 1][CELLS + 1][CELLS + 1];
        for (int r = 0; r <= CELLS; ++r)
            for (int g = 0; g <= CELLS; ++g)
                for (int b = 0; b <= CELLS; ++b)
                    corner[r][g][b] = nearest_by_distance(r * CELL, g * CELL, b * CELL);
        for (int r = 0; r < CELLS; ++r)
            for (int g = 0; g < CELLS; ++g)
                for (int b = 0; b < CELLS; ++b) {
                    int at = (r * CELLS + g) * CELLS + b;
                    uint8_t first = corner[r][g][b], same = first;
                    for (int c = 1; c < 8; ++c)
                        if (corner[r + (c & 1)][g + (c >> 1 & 1)][b + (c >> 2)] != first)
                            same = MIXED;
                    t.index[at] = same;
                    if (same != MIXED) continue;
                    uint32_t least[16], bound = ~0u;
                    for (int i = 0; i < 16; ++i) {
                        uint32_t most = 0;
                        least[i] = 0;
                        const int side[3] = {r, g, b};
                        for (int k = 0; k < 3; ++k) {
                            uint32_t l, m;
                            channel_range(side[k] * CELL, default_palette[3 * i + k], &l, &m);
                            least[i] += l;
                            most += m;
                        }
                        if (most < bound) bound = most;
                    }
                    uint16_t mask = 0;
                    for (int i = 0; i < 16; ++i)
                        if (least[i] <= bound) mask = uint16_t(mask | 1u << i);
                    t.candidates[at] = mask;
                }
        return &t;
    }();
    return *table;
}

// The nearest of the candidates, the lower index on a tie.
uint8_t nearest_of(uint16_t candidates, int r, int g, int b) {
    uint32_t best = ~0u;
    uint8_t best_index = 0;
    for (; candidates; candidates = uint16_t(candidates & (candidates - 1))) {
        int i = __builtin_ctz(candidates);
        int dr = r - default_palette[3 * i], dg = g - default_palette[3 * i + 1],
            db = b - default_palette[3 * i + 2];
        uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        if (d < best) {
            best = d;
            best_index = uint8_t(i);
        }
    }
    return best_index;
}

inline uint8_t nearest(uint8_t r, uint8_t g, uint8_t b) {
    const Cells& c = cells();
    int at = ((r >> CELL_BITS) * CELLS + (g >> CELL_BITS)) * CELLS + (b >> CELL_BITS);
    uint8_t i = c.index[at];
    return i != MIXED ? i : nearest_of(c.candidates[at], r, g, b);
}

} // namespace

uint8_t nearest_default_colour(uint8_t r, uint8_t g, uint8_t b) {
    return nearest(r, g, b);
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

const uint8_t* colour_cube_index() {
    return cells().index;
}

uint8_t colour_memo_mixed(ColourMemo* memo, uint32_t rgb) {
    rgb &= 0xFFFFFF;
    uint8_t r = uint8_t(rgb >> 16), g = uint8_t(rgb >> 8), b = uint8_t(rgb);
    const Cells& c = cells();
    int at = ((r >> CELL_BITS) * CELLS + (g >> CELL_BITS)) * CELLS + (b >> CELL_BITS);
    if (c.index[at] != MIXED) return c.index[at];
    uint32_t slot = (rgb * 0x9E3779B1u) >> 22; // the top 10 bits of a multiplicative hash
    if (memo->key[slot] == rgb + 1) return memo->index[slot];
    uint8_t index = nearest_of(c.candidates[at], r, g, b);
    memo->key[slot] = rgb + 1;
    memo->index[slot] = index;
    return index;
}
