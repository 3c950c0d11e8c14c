// Fuzz target of the GIF reader, through its library.
#include "formats/gif.h"
#include "tests/fuzz/fuzz_today.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_today(data, size, read_gif, read_gif);
}
