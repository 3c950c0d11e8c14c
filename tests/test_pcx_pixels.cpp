// The pixels of PCX pictures of more colours, a decoded row at a time: packed pixels of 2 and 4
// bits, 8 bits through the 256-colour table, red, green and blue lines, each against the rule
// worked out here; and the table at the end of the file, there or not.
#include <gtest/gtest.h>

#include <vector>

#include "formats/pcx.h"
#include "formats/pcx_pixels.h"
#include "image/palette.h"
#include "tests/test_deep_support.h"
#include "tests/test_support.h"

namespace {

Bytes header(uint8_t version, uint8_t bits, uint8_t planes) {
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = version;
    h[2] = 1;
    h[3] = bits;
    h[65] = planes;
    for (int i = 0; i < 48; ++i) h[16 + i] = uint8_t(i * 83 + 7); // a colour map of its own
    return h;
}

Colour map_colour(const Bytes& h, uint32_t v) {
    return {h[16 + 3 * v], h[17 + 3 * v], h[18 + 3 * v]};
}

std::vector<uint8_t> row_of(PcxPixels* px, const Bytes& lines, uint32_t line_bytes,
                            uint32_t width) {
    std::vector<uint8_t> indices(width, 0xEE);
    pcx_pixels_row(px, lines.data(), line_bytes, width, indices.data());
    return indices;
}

// Packed pixels, the leftmost in the high bits, at every width up to a few bytes: the colour map
// of versions 2, 4 and 5 (2 bits: its first four entries), default_palette for 0 and 3.
TEST(PcxPixels, PackedPixels) {
    static PcxPixels px;
    for (uint8_t bits : {2, 4})
        for (uint8_t version : {0, 2, 3, 4, 5})
            for (uint32_t width = 1; width <= 9; ++width) {
                SCOPED_TRACE(std::to_string(bits) + " bits, version " + std::to_string(version) +
                             ", " + std::to_string(width) + " wide");
                Bytes h = header(version, bits, 1);
                pcx_pixels_begin(&px, h.data(), nullptr);
                Bytes line((width * bits + 7) / 8 + 1, 0); // and a filler byte
                std::vector<uint32_t> values(width);
                for (uint32_t x = 0; x < width; ++x) {
                    values[x] = (x * 3 + 1) % (1u << bits);
                    line[x * bits / 8] |= uint8_t(values[x] << (8 - bits - x * bits % 8));
                }
                std::vector<uint8_t> want(width);
                for (uint32_t x = 0; x < width; ++x) {
                    uint32_t v = values[x];
                    Colour c = version == 0 || version == 3
                                   ? Colour{default_palette[3 * v], default_palette[3 * v + 1],
                                            default_palette[3 * v + 2]}
                                   : map_colour(h, v);
                    want[x] = rule_index(c);
                }
                EXPECT_EQ(row_of(&px, line, uint32_t(line.size()), width), want);
            }
}

TEST(PcxPixels, EightBitsThroughTheTable) {
    static PcxPixels px;
    Bytes table(768);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 7 + i / 3);
    Bytes h = header(5, 8, 1);
    pcx_pixels_begin(&px, h.data(), table.data());
    Bytes line(257);
    for (uint32_t x = 0; x < 256; ++x) line[x] = uint8_t(255 - x);
    std::vector<uint8_t> want(256);
    for (uint32_t x = 0; x < 256; ++x) {
        uint32_t v = 255 - x;
        want[x] = rule_index({table[3 * v], table[3 * v + 1], table[3 * v + 2]});
    }
    EXPECT_EQ(row_of(&px, line, 257, 256), want);
}

// Red, green and blue lines of an odd width, each with its filler byte, which is not a pixel.
TEST(PcxPixels, RedGreenAndBlueLines) {
    static PcxPixels px;
    Bytes h = header(5, 8, 3);
    pcx_pixels_begin(&px, h.data(), nullptr);
    const uint32_t width = 13, line_bytes = 14;
    Bytes lines(3 * line_bytes, 0xAB);
    std::vector<uint8_t> want(width);
    for (uint32_t x = 0; x < width; ++x) {
        Colour c = {uint8_t(x * 19), uint8_t(255 - x * 11), uint8_t(x % 3 ? 170 : 40)};
        for (int k = 0; k < 3; ++k) lines[k * line_bytes + x] = c[k];
        want[x] = rule_index(c);
    }
    EXPECT_EQ(row_of(&px, lines, line_bytes, width), want);
}

// The table is the file's last 769 bytes, the byte 12 first; the file is left where it was.
TEST(PcxPixels, TheTableAtTheEnd) {
    Bytes table(768);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 5);
    struct Case {
        const char* what;
        Bytes file;
        bool found;
    };
    Bytes body(128 + 40, 0x11);
    Bytes whole = body;
    whole.push_back(12);
    whole.insert(whole.end(), table.begin(), table.end());
    Bytes no_mark = whole;
    no_mark[body.size()] = 13;
    Bytes short_table(whole.begin(), whole.end() - 1);
    Bytes only_table(whole.end() - 769 - 127, whole.end()); // one byte short of a header
    const Case cases[] = {
        {"at the end", whole, true},          {"without its mark", no_mark, false},
        {"a byte short", short_table, false}, {"no room for the header", only_table, false},
        {"an empty file", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes got(768, 0);
        Reason why{};
        EXPECT_EQ(pcx_end_table(c.file.data(), c.file.size(), got.data(), &why), c.found ? 1 : 0);
        if (c.found) {
            EXPECT_EQ(got, table);
            EXPECT_STREQ(why.text, "");
        } else {
            EXPECT_STREQ(why.text, "the 256-colour table at the end of the file is missing");
        }
    }
}

} // namespace
