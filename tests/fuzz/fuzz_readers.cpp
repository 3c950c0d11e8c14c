// A coverage-guided fuzz target for the readers, with the writers run on what they stored.
// Build with clang:  CXX=clang++ cmake -S . -B build-fuzz -DQUILLET_FUZZ=ON && cmake --build
// build-fuzz
// Run:               mkdir -p build-fuzz/corpus && build-fuzz/fuzz_readers -max_total_time=60 \
//                        build-fuzz/corpus tests/fuzz/corpus   (new inputs go to the first folder)
// The first byte picks the reader; the rest is the file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "image/image_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::string dir = [] {
        char tmpl[] = "/tmp/quillet-fuzz-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    const std::string source = dir + "/in", target = dir + "/out";
    FILE* f = std::fopen(source.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    ReadResult result;
    switch (data[0] % 3) {
    case 0:
        result = read_pcx(source.c_str());
        break;
    case 1:
        result = read_bmp(source.c_str());
        break;
    default:
        result = read_printshop(source.c_str());
        break;
    }
    uint16_t width, height, planes;
    image_info(&width, &height, &planes);
    // Writing is only worth its time for pictures of a sensible size.
    if (result != READ_FAILED && uint32_t(width) * height * planes <= 4u << 20) {
        write_pcx(target.c_str());
        write_bmp(target.c_str());
        write_printshop(target.c_str());
    }
    image_free();
    return 0;
}
