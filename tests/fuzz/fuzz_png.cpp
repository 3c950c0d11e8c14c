// Fuzz target of the Portable Network Graphics reader, through its library.
#include "formats/png.h"
#include "tests/fuzz/fuzz_today.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool limited = [] {
        png_memory_limit_set(FUZZ_LIBRARY_MEMORY);
        png_checksums_ignored_set(true);
        return true;
    }();
    (void)limited;
    return fuzz_today(data, size, read_png, read_png);
}
