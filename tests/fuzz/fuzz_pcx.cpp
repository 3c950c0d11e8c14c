// Fuzz target of the PCX reader, given the input's bytes; small pictures go back through the PCX
// writer (and the bitmap writer) into memory, and the PCX written must read back as the picture
// it came from. Pictures of more
// colours come out in default_palette, or black and white in one plane.
#include <cstdint>
#include <cstring>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "tests/fuzz/fuzz_support.h"

// Pictures of up to 1 KiB are written back, through the PCX and bitmap writers only: the Print
// Shop writer fits every picture into 12 KB of bitmaps and would cost more than the read.
constexpr uint32_t WRITE_LIMIT_BYTES = 1024;

// Packed pixels of 2 or 4 bits or 8 bits in one plane, or 8 bits in three: brought down to
// sixteen colours.
static bool deep_form(const uint8_t* h) {
    return (h[65] == 1 && (h[3] == 2 || h[3] == 4 || h[3] == 8)) || (h[65] == 3 && h[3] == 8);
}

static bool header_accepted(const uint8_t* h) {
    uint8_t version = h[1];
    return h[0] == 10 && (version == 0 || (version >= 2 && version <= 5)) && h[2] <= 1 &&
           ((h[3] == 1 && h[65] >= 1 && h[65] <= 4) || deep_form(h));
}

// The palette of an accepted header: black and white for one plane, the header's colour map
// for versions 2, 4 and 5, nothing for versions 0 and 3.
static void check_palette(const uint8_t* h, uint16_t planes) {
    if (planes == 1) {
        fuzz_check_black_and_white();
    } else if (h[1] == 2 || h[1] == 4 || h[1] == 5) {
        fuzz_check(palette_count() == 16, "a colour map was not read whole");
        for (uint16_t i = 0; i < 16; ++i)
            fuzz_check_palette_entry(i, h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]);
    } else {
        fuzz_check_no_palette();
    }
}

// A deep picture's rows are stored from the top, all four planes of a row together (or its one
// plane, black and white), until the data ends.
static void check_deep_rows(ReadResult r) {
    StoreLines l = fuzz_store_lines();
    if (!l.pad) {
        if (r == READ_FAILED) fuzz_check(fuzz_picture_zero(l), "a failed read stored a row");
        return;
    }
    uint32_t stored = fuzz_rows_stored(l, 0, false);
    for (uint16_t p = 1; p < l.planes; ++p)
        fuzz_check(fuzz_rows_stored(l, p, false) == stored,
                   "the planes of a row were not stored together");
    if (r == READ_COMPLETE) fuzz_check(stored == l.height, "a complete read left a row unstored");
    if (r == READ_PARTIAL) fuzz_check(stored && stored < l.height, "a partial read is not partial");
    if (r == READ_FAILED) fuzz_check(stored == 0, "a failed read stored a row");
}

// Lines are stored row by row from the top, plane by plane within a row, until the data ends.
static void check_lines(ReadResult r) {
    StoreLines l = fuzz_store_lines();
    uint32_t lines = uint32_t(l.height) * l.planes;
    if (!l.pad) {
        // Only lines known to be clear can be told: none stored, or not the last.
        if (r == READ_FAILED) fuzz_check(fuzz_picture_zero(l), "a failed read stored a line");
        if (r == READ_PARTIAL)
            fuzz_check(fuzz_rows_zero(l, uint16_t(l.planes - 1), l.height - 1u, l.height),
                       "a partial read stored its last line");
        return;
    }
    // Plane by plane, as many rows as the plane before or one fewer, at most one fewer than
    // plane 0: the data ended inside a row.
    uint32_t stored = 0, first = 0, before = 0;
    for (uint16_t p = 0; p < l.planes; ++p) {
        uint32_t n = fuzz_rows_stored(l, p, false);
        if (p == 0) first = before = n;
        fuzz_check(n <= before && n + 1 >= first, "the stored lines are not a run from the top");
        before = n;
        stored += n;
    }
    if (r == READ_COMPLETE) fuzz_check(stored == lines, "a complete read left a line unstored");
    if (r == READ_PARTIAL) fuzz_check(stored && stored < lines, "a partial read is not partial");
    if (r == READ_FAILED) fuzz_check(stored == 0, "a failed read stored a line");
}

static void write_back() {
    StoreInfo s = fuzz_store_info();
    if (!fuzz_worth_writing(s, WRITE_LIMIT_BYTES)) return;
    std::vector<uint8_t> before = fuzz_snapshot();
    Target pcx, bmp;
    // Pictures of 1 and 4 planes reach the bitmap writer in fuzz_bmp; those of 2 and 3 planes
    // only come from PCX files.
    if (s.planes == 2 || s.planes == 3)
        fuzz_check(write_bmp_to(&bmp, "out.bmp") == 1, "write_bmp failed on a stored picture");
    fuzz_check(write_pcx_to(&pcx, "out.pcx") == 1, "write_pcx failed on a stored picture");
    fuzz_check(read_pcx(pcx.bytes.get(), pcx.size) == READ_COMPLETE,
               "a written PCX does not read back whole");
    StoreInfo again = fuzz_store_info();
    fuzz_check(again.width == s.width && again.height == s.height && again.planes == s.planes,
               "a written PCX reads back at another size");
    fuzz_check(fuzz_snapshot() == before, "a written PCX reads back as another picture");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t limited = fuzz_limit_pictures();
    (void)limited;
    palette_clear();
    ReadResult r = read_pcx(data, size);
    fuzz_check_outcome(r, true);
    StoreInfo s = fuzz_store_info();

    if (size < 128 || !header_accepted(data)) {
        fuzz_check(r == READ_FAILED && !s.held(), "a refused header gave a picture");
        fuzz_check_no_palette();
        return 0;
    }
    uint16_t width = uint16_t(fuzz_le16(data + 8) - fuzz_le16(data + 4) + 1);
    uint16_t height = uint16_t(fuzz_le16(data + 10) - fuzz_le16(data + 6) + 1);
    uint16_t planes = data[65];
    uint32_t line_bytes = fuzz_le16(data + 66);
    const bool deep = deep_form(data);
    // An 8-bit picture in one plane needs the 256-colour table that ends the file.
    const bool table_missing =
        data[3] == 8 && planes == 1 && (size < 128 + 769 || data[size - 769] != 12);
    if (line_bytes < (uint32_t(width) * data[3] + 7) / 8 || table_missing) {
        // Lines shorter than the picture's rows: refused before anything is set.
        fuzz_check(r == READ_FAILED && !s.held(), "lines shorter than a row gave a picture");
        fuzz_check_no_palette();
        return 0;
    }
    if (!s.held()) {
        // The store refused the size; the palette was cleared before it was asked.
        fuzz_check(r == READ_FAILED, "a read without a picture did not fail");
        fuzz_check_no_palette();
        return 0;
    }
    if (deep) {
        // One plane only when something of it was read, and all of that black and white.
        uint16_t stored_planes = s.planes == 1 && r != READ_FAILED ? 1 : 4;
        fuzz_check_dimensions(s, width, height, stored_planes);
        if (stored_planes == 1)
            fuzz_check_black_and_white();
        else
            fuzz_check_default_palette();
        if (stored_planes == 4 && r != READ_FAILED && fuzz_worth_writing(s, WRITE_LIMIT_BYTES))
            fuzz_check(fuzz_has_colour(s),
                       "a deep picture of only black and white has four planes");
        check_deep_rows(r);
    } else {
        fuzz_check_dimensions(s, width, height, planes);
        check_palette(data, planes);
        check_lines(r);
    }

    if (r != READ_FAILED) write_back();
    image_free();
    return 0;
}
