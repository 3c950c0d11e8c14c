// What the truncation and allocation sweeps share: the store's picture and palette taken as a
// whole, the order in which each reader stores its lines, and the test of what a read that broke
// off may leave behind.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/read_result.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_support.h"

// The store's picture, every line of every plane (index row × planes + plane), and the palette.
struct StoredPicture {
    uint16_t width = 0, height = 0, planes = 0;
    Bytes lines; // width / 8 bytes a line
    uint16_t colours = 0;
    std::array<uint8_t, 48> palette{};

    uint32_t line_bytes() const { return width / 8u; }
    const uint8_t* line(uint32_t i) const { return lines.data() + size_t(i) * line_bytes(); }
    bool same_size(const StoredPicture& o) const {
        return width == o.width && height == o.height && planes == o.planes;
    }
    bool operator==(const StoredPicture& o) const {
        return same_size(o) && lines == o.lines && colours == o.colours && palette == o.palette;
    }
};

inline StoredPicture stored_picture() {
    StoredPicture s;
    image_info(&s.width, &s.height, &s.planes);
    s.lines.resize(size_t(s.line_bytes()) * s.height * s.planes);
    for (uint32_t r = 0; r < s.height; ++r)
        for (uint16_t p = 0; p < s.planes; ++p)
            image_get_row(uint16_t(r), p,
                          s.lines.data() + (size_t(r) * s.planes + p) * s.line_bytes());
    s.colours = palette_count();
    for (uint16_t i = 0; i < s.colours; ++i)
        palette_get(i, &s.palette[3 * i], &s.palette[3 * i + 1], &s.palette[3 * i + 2]);
    return s;
}

// The picture a read replaces: a size and content no reader gives, so that a store left
// untouched is told from one the reader filled.
inline void store_previous_picture() {
    image_alloc(13, 7, 3);
    uint8_t row[2];
    for (uint16_t r = 0; r < 7; ++r)
        for (uint16_t p = 0; p < 3; ++p) {
            row[0] = uint8_t(0x5A ^ (r * 3 + p));
            row[1] = uint8_t(0xA0 + r);
            image_put_row(row, r, p);
        }
    palette_clear();
    palette_set(0, 1, 2, 3);
    palette_set(1, 4, 5, 6);
    palette_set(2, 7, 8, 9);
}

// How each reader fills the store: the lines in the order it stores them, and how many of them
// a read that fails may already have stored.
enum class LineOrder {
    TOP_ROW_FIRST,       // PCX: each row from the top, within it each plane from 0 up
    BOTTOM_ROW_FIRST,    // BMP: each row from the bottom, within it each plane from 0 up
    COLOUR_PLANES_FIRST, // Print Shop: planes 1, 2, 3 and then plane 0, each a whole bitmap
};

struct ReaderTraits {
    LineOrder order;
    // Lines decoded together, of which the ones under way when the data ended may hold anything:
    // a PCX plane line; a bitmap row, which gives a line of every plane; none for a Print Shop
    // bitmap, which is decoded whole before any of its rows is stored.
    uint32_t under_way;
};

inline ReaderTraits traits_of(LineOrder order, uint16_t planes) {
    switch (order) {
    case LineOrder::TOP_ROW_FIRST:
        return ReaderTraits{order, 1};
    case LineOrder::BOTTOM_ROW_FIRST:
        return ReaderTraits{order, planes};
    case LineOrder::COLOUR_PLANES_FIRST:
        break;
    }
    return ReaderTraits{order, 0};
}

inline std::vector<uint32_t> storage_order(LineOrder order, uint16_t height, uint16_t planes) {
    std::vector<uint32_t> at;
    auto line = [&](uint32_t row, uint32_t plane) { at.push_back(row * planes + plane); };
    switch (order) {
    case LineOrder::TOP_ROW_FIRST:
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t p = 0; p < planes; ++p) line(r, p);
        break;
    case LineOrder::BOTTOM_ROW_FIRST:
        for (uint32_t r = height; r-- > 0;)
            for (uint32_t p = 0; p < planes; ++p) line(r, p);
        break;
    case LineOrder::COLOUR_PLANES_FIRST:
        for (uint32_t p = 1; p <= planes; ++p)
            for (uint32_t r = 0; r < height; ++r) line(r, p % planes);
        break;
    }
    return at;
}

// Lines a failed read may have stored: a colour graphic's colour planes, which come before the
// monochrome part; a PCX or bitmap read fails only before its first line.
inline uint32_t lines_kept_by_a_failure(LineOrder order, uint16_t height, uint16_t planes) {
    return order == LineOrder::COLOUR_PLANES_FIRST ? uint32_t(height) * (planes - 1u) : 0;
}

// A line nothing was written to: image_alloc clears its blocks, and the pad bits right of the
// width are set only by image_put_row, so the line is all zero bytes.
inline bool blank_line(const uint8_t* line, uint32_t n) {
    static const uint8_t zeros[IMAGE_MAX_WIDTH / 8 + 1] = {};
    return std::memcmp(line, zeros, n) == 0;
}

// What a read that broke off left: the whole file's lines, in the reader's order, up to the
// place where the data ended, and blank lines after it (but for the lines under way). The number of
// lines in place, or -1 when the store holds anything else.
inline long lines_in_place(const StoredPicture& got, const StoredPicture& whole,
                           ReaderTraits reader) {
    if (!got.same_size(whole)) return -1;
    std::vector<uint32_t> order = storage_order(reader.order, got.height, got.planes);
    uint32_t n = got.line_bytes();
    size_t k = 0;
    while (k < order.size() && std::memcmp(got.line(order[k]), whole.line(order[k]), n) == 0) ++k;
    size_t tail = k + reader.under_way;
    for (size_t i = tail; i < order.size(); ++i)
        if (!blank_line(got.line(order[i]), n)) return -1;
    return long(k);
}

// A failed read stored no line past those it may keep (see lines_kept_by_a_failure).
inline bool nothing_past_what_a_failure_keeps(const StoredPicture& got, ReaderTraits reader) {
    std::vector<uint32_t> order = storage_order(reader.order, got.height, got.planes);
    size_t from = lines_kept_by_a_failure(reader.order, got.height, got.planes) + reader.under_way;
    for (size_t i = from; i < order.size(); ++i)
        if (!blank_line(got.line(order[i]), got.line_bytes())) return false;
    return true;
}

// A picture brought down to sixteen colours is one plane when what was read of it is black and
// white, four otherwise; a one-plane one is taken as the four-plane picture it stands for (its 1
// bits white, 15, in default_palette) where the picture it is held against has four planes.
inline StoredPicture in_planes_of(const StoredPicture& got, const StoredPicture& other,
                                  const uint8_t* four_plane_palette) {
    if (got.planes != 1 || other.planes != 4) return got;
    StoredPicture s = got;
    s.planes = 4;
    s.lines.clear();
    for (uint32_t r = 0; r < got.height; ++r)
        for (int p = 0; p < 4; ++p) s.lines.insert(s.lines.end(), got.line(r), got.line(r + 1));
    s.colours = 16;
    std::memcpy(s.palette.data(), four_plane_palette, s.palette.size());
    return s;
}

inline const char* outcome_name(ReadResult r) {
    return r == READ_COMPLETE ? "COMPLETE" : r == READ_PARTIAL ? "PARTIAL" : "FAILED";
}
