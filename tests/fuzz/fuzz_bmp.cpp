// Fuzz target of the bitmap reader; small pictures go back through the bitmap and PCX writers,
// and the bitmap written must read back as the picture it came from.
#include <cstdint>
#include <cstring>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "tests/fuzz/fuzz_support.h"

constexpr size_t HEADERS_BYTES = 54;
// Pictures of up to 1 KiB are written back, through the bitmap and PCX writers only: the Print
// Shop writer fits every picture into 12 KB of bitmaps and would cost more than the read.
constexpr uint32_t WRITE_LIMIT_BYTES = 1024;

// Rows are stored from the bottom up, all planes of a row at once, until a row fails; an end of
// bitmap completes a coded read early, the rows above it left clear.
static void check_rows(ReadResult r, uint32_t compression) {
    StoreLines l = fuzz_store_lines();
    if (!l.pad) {
        // Only rows known to be clear can be told: none stored, or not the top one.
        if (r == READ_FAILED) fuzz_check(fuzz_picture_zero(l), "a failed read stored a row");
        if (r == READ_PARTIAL)
            for (uint16_t p = 0; p < l.planes; ++p)
                fuzz_check(fuzz_rows_zero(l, p, 0, 1), "a partial read stored its top row");
        return;
    }
    uint32_t stored = fuzz_rows_stored(l, 0, true);
    for (uint16_t p = 1; p < l.planes; ++p)
        fuzz_check(fuzz_rows_stored(l, p, true) == stored,
                   "the planes of a row were not stored together");
    if (r == READ_COMPLETE && compression == 2)
        fuzz_check(stored != 0, "a complete read stored nothing");
    else if (r == READ_COMPLETE)
        fuzz_check(stored == l.height, "a complete read left a row unstored");
    if (r == READ_PARTIAL) fuzz_check(stored && stored < l.height, "a partial read is not partial");
    if (r == READ_FAILED) fuzz_check(stored == 0, "a failed read stored a row");
}

static void write_back() {
    StoreInfo s = fuzz_store_info();
    if (!fuzz_worth_writing(s, WRITE_LIMIT_BYTES)) return;
    std::vector<uint8_t> before = fuzz_snapshot();
    static const std::string pcx = fuzz_path("out.pcx"), bmp = fuzz_path("out.bmp");
    fuzz_check(write_pcx(pcx.c_str()) == 1, "write_pcx failed on a stored picture");
    fuzz_check(write_bmp(bmp.c_str()) == 1, "write_bmp failed on a stored picture");
    fuzz_check_no_temporaries();
    fuzz_check(read_bmp(bmp.c_str()) == READ_COMPLETE, "a written bitmap does not read back whole");
    StoreInfo again = fuzz_store_info();
    fuzz_check(again.width == s.width && again.height == s.height && again.planes == s.planes,
               "a written bitmap reads back at another size");
    fuzz_check(fuzz_snapshot() == before, "a written bitmap reads back as another picture");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* in = fuzz_input_file(data, size);
    palette_clear();
    ReadResult r = read_bmp(in);
    fuzz_check_outcome(r, true);
    StoreInfo s = fuzz_store_info();

    uint32_t bits = size >= HEADERS_BYTES ? fuzz_le16(data + 28) : 0;
    if (size < HEADERS_BYTES || fuzz_le16(data) != 0x4D42 || (bits != 1 && bits != 4)) {
        fuzz_check(r == READ_FAILED && !s.held(), "a refused header gave a picture");
        fuzz_check_no_palette();
        return 0;
    }
    uint16_t width = uint16_t(fuzz_le32(data + 18));
    uint16_t height = uint16_t(fuzz_le32(data + 22));
    uint16_t planes = uint16_t(bits);
    uint32_t compression = fuzz_le32(data + 30);
    uint32_t colours = fuzz_le16(data + 46);
    if (colours == 0) colours = 1u << bits;
    // The colours follow a header of 40 bytes or more, and sit at 54 behind a shorter one.
    uint32_t header_size = fuzz_le32(data + 14);
    uint64_t table_at = header_size >= 40 ? 14 + uint64_t(header_size) : HEADERS_BYTES;
    if (table_at + 4 * uint64_t(colours) > size) {
        fuzz_check(r == READ_FAILED && !s.held(), "a short colour table gave a picture");
        fuzz_check_no_palette();
        return 0;
    }
    uint32_t kept = colours < 16 ? colours : 16;
    fuzz_check(palette_count() == kept, "the palette is not the table's first colours");
    for (uint16_t i = 0; i < kept; ++i) {
        const uint8_t* e = data + table_at + 4 * i;
        fuzz_check_palette_entry(i, e[2], e[1], e[0]);
    }
    if (!s.held()) {
        fuzz_check(r == READ_FAILED, "a read without a picture did not fail");
        return 0;
    }
    fuzz_check_dimensions(s, width, height, planes);
    if (compression != 0 && compression != 2)
        fuzz_check(r == READ_FAILED, "a bitmap of unknown compression was read");
    check_rows(r, compression);

    if (r != READ_FAILED) write_back();
    image_free();
    return 0;
}
