/*
 * Gathers a picture's RGB rows or columns into the image store as four planes of 16-colour
 * indices. picture_rows_begin must succeed before anything is put, and picture_rows_end comes
 * last. Each put adds to the colourful flag, which decides at the end whether the picture is kept
 * as black and white.
 */
#include "formats/picture_rows.h"

#include <cstring>

#include "formats/index_rows.h"
#include "image/image_store.h"

void rgba_over_white(const uint8_t* rgba, uint32_t width, uint8_t* rgb) {
    for (uint32_t x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        uint8_t a = rgba[3];
        if (a == 255) {
            rgb[0] = rgba[0], rgb[1] = rgba[1], rgb[2] = rgba[2];
        } else {
            rgb[0] = over_white(rgba[0], a), rgb[1] = over_white(rgba[1], a),
            rgb[2] = over_white(rgba[2], a);
        }
    }
}

int picture_rows_begin(PictureRows* rows, uint32_t width, uint32_t height, Reason* why) {
    *rows = PictureRows{};
    // Done before the size checks, so a refused picture also drops the one held before.
    image_free();
    if (width == 0 || height == 0) {
        reason_set(why, "a picture of %u x %u holds no pixel", unsigned(width), unsigned(height));
        return 0;
    }
    // The height is tested before the casts to 16 bits, which would turn 65537 into 1.
    if (width > IMAGE_MAX_WIDTH || height > 65535 ||
        !image_fits(uint16_t(width), uint16_t(height), 4)) {
        reason_set(why, "a picture of %u x %u in 16 colours is more than Quillet holds (%s)",
                   unsigned(width), unsigned(height), IMAGE_MAX_TEXT);
        return 0;
    }
    rows->width = width;
    rows->height = uint16_t(height);
    uint32_t k = (width + 7) / 8;
    // One buffer holds the indices, then four plane rows of k bytes: for width 10, k is 2, the
    // planes start at 10, 12, 14 and 16, and 16 spare bytes follow.
    rows->work = buffer_alloc(size_t(width) + 4 * k + 16);
    // The colours of a column (a picture turned a quarter) are worked out as a row of `height`.
    uint32_t longest = width > height ? width : height;
    if (!rows->work || !colour_rows_begin(&rows->colours, longest, colour_options()) ||
        !image_alloc_as_rows_come(uint16_t(width), uint16_t(height), 4, 0xFF)) {
        reason_set(why, "not enough memory for a picture of %u x %u in 16 colours", unsigned(width),
                   unsigned(height));
        return 0;
    }
    rows->indices = rows->work.get();
    for (int p = 0; p < 4; ++p) rows->planes[p] = rows->work.get() + width + p * k;
    return 1;
}

int picture_rows_put(PictureRows* rows, const uint8_t* rgb, uint16_t y) {
    if (y >= rows->height) return 1;
    // Set on every call, because a column put leaves the picture's height here.
    rows->colours.width = rows->width;
    colour_rows_indices(&rows->colours, rgb, rows->indices);
    rows->colourful |= planes_from_indices(rows->indices, rows->width, rows->planes);
    for (uint16_t p = 0; p < 4; ++p) image_put_row(rows->planes[p], y, p);
    ++rows->stored_rows;
    return !image_short_of_memory();
}

int picture_rows_put_column(PictureRows* rows, const uint8_t* rgb, uint32_t x) {
    if (x >= rows->width) return 1;
    ++rows->stored_rows; // the rows are white paper until their pixels come
    // Made at the first column and used again for later ones; pictures that come by rows never
    // need it.
    if (!rows->column) rows->column = buffer_alloc(rows->height);
    if (!rows->column) {
        // Remembered so that picture_rows_end fails as well, whatever the caller does with this 0.
        rows->short_of_memory = true;
        return 0;
    }
    uint8_t* column = rows->column.get();
    rows->colours.width = rows->height;
    colour_rows_indices(&rows->colours, rgb, column);
    // The leftmost pixel is the top bit: column 10 is bit 0x20 of byte 1.
    uint8_t bit = uint8_t(0x80 >> (x % 8));
    for (uint16_t y = 0; y < rows->height; ++y) {
        uint8_t v = column[y];
        // Of the indices 0 to 15 only 0 and 15 give zero here (1 and 16 have no bit in 0x0E); 7
        // gives 8 and marks the picture as colourful.
        rows->colourful |= uint8_t(v + 1) & 0x0E;
        for (uint16_t p = 0; p < 4; ++p) {
            uint8_t* row = image_row_ptr(y, p);
            // Plane p takes bit p of the index. The bit is cleared as well as set, since rows
            // start white, and the other seven belong to neighbouring columns.
            row[x / 8] = uint8_t(v >> p & 1 ? row[x / 8] | bit : row[x / 8] & ~bit);
        }
    }
    return !image_short_of_memory();
}

ReadResult picture_rows_end(PictureRows* rows, ReadResult result, Reason* why) {
    // The reason is left as it was, so the reader's own message survives.
    if (result == READ_FAILED) {
        image_free();
        return result;
    }
    if (rows->short_of_memory || image_short_of_memory() || !image_take_all_blocks()) {
        image_free();
        reason_set(why, "not enough memory for a picture of %u x %u in 16 colours",
                   unsigned(rows->width), unsigned(rows->height));
        return READ_FAILED;
    }
    deep_palette_set();
    if (!rows->colourful) deep_keep_black_and_white();
    return result;
}
