// Fuzz target of the JPEG reader, through its library.
#include "formats/jpeg.h"
#include "tests/fuzz/fuzz_today.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool limited = [] {
        jpeg_memory_limit_set(FUZZ_LIBRARY_MEMORY);
        return true;
    }();
    (void)limited;
    return fuzz_today(data, size, read_jpeg, read_jpeg);
}
