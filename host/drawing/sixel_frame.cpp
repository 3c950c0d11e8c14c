/*
 * Appends the card's screen, scaled to its place, to a string as one sixel picture. The palette
 * goes first; then each band of six terminal rows is built in two passes. The first gathers the
 * card rows it shows into bit masks by colour and card column, which scales vertically; the second
 * writes each colour present as runs, widening columns by their spans.
 */
#include "host/drawing/sixel_frame.h"

#include <cstring>
#include <vector>

#include "host/drawing/frame_text.h"

namespace {

void put_run(std::string* out, unsigned length, char sixel) {
    // A count pays only from four on: "!3x" is as long as "xxx".
    if (length > 3) {
        out->push_back('!');
        put_number(out, length);
        out->push_back(sixel);
    } else {
        out->append(length, sixel);
    }
}

unsigned percent(uint32_t level) {
    // Adding 127 rounds to the nearest percent: 128 gives 12927 / 255 = 50, and 255 gives 100.
    return (level * 100 + 127) / 255;
}

} // namespace

void sixel_frame(const HostScreen& screen, const ImagePlace& place, std::string* out) {
    // An empty place or screen appends nothing, not even the cursor move; the division by
    // place.height below relies on this.
    if (place.width <= 0 || place.height <= 0 || screen.width == 0 || screen.height == 0) return;
    const int sw = screen.width, sh = screen.height;
    std::vector<uint16_t> spans;
    image_spans(place.width, sw, &spans);
    const int rows = place.y_offset + place.height;

    put_cursor(out, unsigned(place.row + 1), unsigned(place.column + 1));
    out->append("\x1bP0;1;0q\"1;1;");
    put_number(out, unsigned(place.x_offset + place.width));
    out->push_back(';');
    put_number(out, unsigned(rows));
    // A count outside 1 to 16 falls back to all sixteen registers.
    int count = screen.colour_count > 0 && screen.colour_count <= 16 ? screen.colour_count : 16;
    for (int c = 0; c < count; ++c) {
        uint32_t rgb = screen.colours[c];
        out->push_back('#');
        put_number(out, unsigned(c));
        out->append(";2;");
        put_number(out, percent(rgb >> 16 & 0xFF));
        out->push_back(';');
        put_number(out, percent(rgb >> 8 & 0xFF));
        out->push_back(';');
        put_number(out, percent(rgb & 0xFF));
    }

    // For each colour, the bits of the band's six rows in each card column.
    std::vector<uint8_t> bits(size_t(16) * sw);
    for (int band = 0; band * 6 < rows; ++band) {
        if (band > 0) out->push_back('-'); // none after the last: it would move a band down
        std::memset(bits.data(), 0, bits.size());
        unsigned used = 0;
        int last_card_row = -1;
        uint8_t row_bits = 0;
        auto add_card_row = [&](int card_row, uint8_t mask) {
            const uint8_t* pixels = screen.pixels + size_t(card_row) * sw;
            for (int x = 0; x < sw; ++x) {
                unsigned c = pixels[x] & 15;
                bits[c * size_t(sw) + size_t(x)] |= mask;
                used |= 1u << c;
            }
        };
        // Terminal rows that show the same card row are added together.
        for (int r = 0; r < 6; ++r) {
            int y = band * 6 + r - place.y_offset;
            // Rows above the picture, inside its first cell, set no bits and so stay as they were.
            if (y < 0 || y >= place.height) continue;
            int card_row = int(int64_t(y) * sh / place.height);
            // With 200 card rows shown on 400, the first band's rows map to 0,0,1,1,2,2, so three
            // scans with masks 3, 12 and 48 do for six rows.
            if (card_row != last_card_row && last_card_row >= 0) {
                add_card_row(last_card_row, row_bits);
                row_bits = 0;
            }
            last_card_row = card_row;
            row_bits |= uint8_t(1 << r);
        }
        // The last group has no following row to trigger it; -1 means the band shows no card row.
        if (last_card_row >= 0) add_card_row(last_card_row, row_bits);

        bool first = true;
        for (unsigned c = 0; c < 16; ++c) {
            if (!(used >> c & 1)) continue;
            if (!first) out->push_back('$');
            first = false;
            out->push_back('#');
            put_number(out, c);
            const uint8_t* line = &bits[c * size_t(sw)];
            // Runs over terminal columns; the blank run before the picture is its x offset.
            unsigned run = unsigned(place.x_offset);
            uint8_t value = 0;
            for (int x = 0; x < sw; ++x) {
                // A card column with no terminal column of its own must not break a run.
                if (spans[size_t(x)] == 0) continue;
                if (line[x] != value) {
                    if (run) put_run(out, run, char(63 + value));
                    value = line[x];
                    run = 0;
                }
                run += spans[size_t(x)];
            }
            if (value) put_run(out, run, char(63 + value)); // a blank end is left out
        }
    }
    out->append("\x1b\\");
}
