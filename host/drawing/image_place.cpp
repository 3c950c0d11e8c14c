/*
 * Fits the picture in whole pixels, splits its corner into cell and remainder, and shares out a
 * side's pixels among the card's.
 */
#include "host/drawing/image_place.h"

#include <cstddef>

ImagePlace image_place(int cols, int rows, int cell_w, int cell_h, int sixel) {
    ImagePlace p{};
    if (cols <= 0 || rows <= 0 || cell_w <= 0 || cell_h <= 0) return p;
    int usable_rows = sixel ? rows - 1 : rows;
    int pane_w = cols * cell_w, pane_h = usable_rows * cell_h;
    if (pane_h <= 0) return p;
    int w = pane_w, h = pane_w * 3 / 4;
    if (h > pane_h) {
        h = pane_h;
        w = h * 4 / 3;
    }
    int left = (pane_w - w) / 2, top = (pane_h - h) / 2;
    p.column = left / cell_w, p.x_offset = left % cell_w;
    p.row = top / cell_h, p.y_offset = top % cell_h;
    if (sixel) {
        // The last band is whole: move the picture up into its cell, or make it smaller, until
        // the band ends above the last line.
        auto overshoot = [&] {
            // Bands start at the cell's top, so the offset rows count too: 368 rows at offset 0
            // end at 372.
            int bands_end = (p.y_offset + h + 5) / 6 * 6;
            return p.row * cell_h + bands_end - pane_h;
        };
        // Moving up comes first because it costs no size; a pane of 640 x 368 shrinks to 488 x
        // 366.
        while (overshoot() > 0 && h > 0) {
            if (p.y_offset > 0) {
                --p.y_offset;
            } else {
                --h;
                w = h * 4 / 3;
            }
        }
        // The width may have shrunk, so the column is centred again.
        left = (pane_w - w) / 2;
        p.column = left / cell_w, p.x_offset = left % cell_w;
    }
    p.width = w > 0 && h > 0 ? w : 0;
    p.height = w > 0 && h > 0 ? h : 0;
    return p;
}

void image_spans(int shown, int source, std::vector<uint16_t>* spans) {
    spans->assign(size_t(source > 0 ? source : 0), 0);
    if (source <= 0) return;
    // The counts add up to `shown`: 5 over 3 gives 2, 2, 1.
    for (int i = 0; i < shown; ++i) ++(*spans)[size_t(int64_t(i) * source / shown)];
}
