// Fuzz target of the Print Shop reader, given the input's bytes; the smaller pictures go back
// through the Print Shop writer, to a file, and the graphic written must read back at the size
// and in the planes it came from.
// (The PCX and bitmap writers see pictures of these sizes in the other two targets.)
#include <cstdint>
#include <cstring>

#include "formats/printshop.h"
#include "formats/printshop_fit.h"
#include "tests/fuzz/fuzz_support.h"

// Written back: sizes 1 and 2 of a monochrome graphic, size 1 of a colour one. The writer fits
// every picture into all three sizes, 1 + 3 × sizes times for a colour graphic: larger pictures
// would cost far more than their read.
constexpr uint32_t WRITE_LIMIT_BYTES = 2288;

static void write_back() {
    StoreInfo s = fuzz_store_info();
    if (!fuzz_worth_writing(s, WRITE_LIMIT_BYTES)) return;
    static const std::string graphic = fuzz_path("out.png");
    fuzz_check(write_printshop(graphic.c_str()) == 1, "write_printshop failed");
    fuzz_check_no_temporaries();
    // A picture of one of the graphic's own sizes is written up to that size.
    fuzz_check(read_printshop(graphic.c_str()) == READ_COMPLETE,
               "a written graphic does not read back");
    StoreInfo again = fuzz_store_info();
    fuzz_check(again.width == s.width && again.height == s.height && again.planes == s.planes,
               "a written graphic reads back at another size");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    palette_clear();
    ReadResult r = read_printshop(data, size);
    fuzz_check_outcome(r, false);
    StoreInfo s = fuzz_store_info();

    uint8_t mask = size >= PRINTSHOP_HEADER_BYTES ? data[3] : 0;
    int a = (mask & 4) ? 3 : (mask & 2) ? 2 : (mask & 1) ? 1 : 0;
    if (!a) {
        fuzz_check(r == READ_FAILED && !s.held(), "a graphic without a size gave a picture");
        fuzz_check_no_palette();
        return 0;
    }
    if (!s.held()) {
        fuzz_check(r == READ_FAILED, "a read without a picture did not fail");
        fuzz_check_no_palette();
        return 0;
    }
    const PrintShopSize& z = PRINTSHOP_SIZES[a - 1];
    bool colour = data[2] && fuzz_le32(data + 4);
    fuzz_check_dimensions(s, z.width, z.height, colour ? 4 : 1);
    // A colour graphic carries no colours: the palette is emptied for it.
    if (colour)
        fuzz_check_no_palette();
    else
        fuzz_check_black_and_white();
    if (r == READ_COMPLETE && a == 1 && !colour) {
        // The one size-1 bitmap stands raw after the header, ink as 1 bits.
        StoreLines lines = fuzz_store_lines();
        for (uint16_t y = 0; y < z.height; ++y) {
            const uint8_t* line = fuzz_line(lines, y, 0);
            for (uint16_t i = 0; i < z.row_bytes; ++i)
                fuzz_check(line[i] == uint8_t(~data[PRINTSHOP_HEADER_BYTES + y * z.row_bytes + i]),
                           "a size-1 bitmap was not stored as the file holds it");
        }
    }

    if (r != READ_FAILED) write_back();
    image_free();
    return 0;
}
