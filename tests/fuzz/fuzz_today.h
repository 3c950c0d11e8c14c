// What the fuzz targets of the readers of pictures of today share: the input goes to the
// reader's memory form (and, now and then, through its path wrapper), and what the store and
// the palette hold must be a picture of the sixteen colours, or of black and white in one plane,
// every block of it there, or nothing at all where the read failed.
#pragma once
#include <cstdint>

#include "formats/pcx.h"
#include "formats/read_result.h"
#include "tests/fuzz/fuzz_support.h"

// The libraries' own memory for a picture, held below the fuzzer's limit on one allocation.
constexpr size_t FUZZ_LIBRARY_MEMORY = size_t(48) << 20;

inline void fuzz_check_today(ReadResult r, const Reason& why) {
    fuzz_check_outcome(r, true);
    fuzz_check(r == READ_COMPLETE || why.text[0], "a read that was not complete says no reason");
    StoreInfo s = fuzz_store_info();
    if (r == READ_FAILED) {
        fuzz_check(!s.held(), "a failed read left a picture");
        return;
    }
    fuzz_check(s.held(), "a read that stored rows left no picture");
    fuzz_check(s.planes == 1 || s.planes == 4, "the picture is neither of one plane nor of four");
    fuzz_check(image_take_all_blocks() == 1, "a block of the picture is missing");
    fuzz_check(palette_count() == (s.planes == 1 ? 2 : 16),
               "the palette is neither black and white nor the sixteen colours");
    if (s.planes == 4) {
        for (uint16_t i = 0; i < 16; ++i) {
            uint8_t c[3];
            palette_get(i, &c[0], &c[1], &c[2]);
            fuzz_check(std::memcmp(c, default_palette + 3 * i, 3) == 0,
                       "the palette is not the sixteen colours");
        }
    }
    // The last row of every plane can be read.
    for (uint16_t p = 0; p < s.planes; ++p)
        fuzz_check(image_row_ptr(uint16_t(s.height - 1), p) != nullptr, "a row is missing");
}

// Writes the input where the path wrapper will find it; its name as a C string.
inline const char* fuzz_input_file(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_path("in");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fuzz_fail("cannot write the input file");
    if (size && std::fwrite(data, 1, size, f) != size) fuzz_fail("cannot write the input file");
    if (std::fclose(f) != 0) fuzz_fail("cannot write the input file");
    return path.c_str();
}

// One input: through the memory form, and every 64th input through the path wrapper too, which
// must say the same.
inline int fuzz_today(const uint8_t* data, size_t size,
                      ReadResult (*from_memory)(const uint8_t*, size_t, Reason*),
                      ReadResult (*from_path)(const char*, Reason*)) {
    static uint32_t inputs = fuzz_limit_pictures();
    Reason why{};
    ReadResult r = from_memory(data, size, &why);
    // The library is loaded at the first picture: without it every input would only be refused.
    fuzz_check(std::strncmp(why.text, "cannot load ", 12) != 0, "the reader's library is missing");
    fuzz_check_today(r, why);
    if (inputs++ % 64 == 0) {
        Reason again{};
        ReadResult by_path = from_path(fuzz_input_file(data, size), &again);
        fuzz_check(by_path == r && std::strcmp(why.text, again.text) == 0,
                   "the path wrapper says otherwise than the reader in memory");
    }
    image_free();
    return 0;
}
