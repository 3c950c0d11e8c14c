// Reading pictures of today to the store, in MB of source pixels (3 bytes each) a second: a
// photograph of 4000 × 3000 as a JPEG, and one of 2000 × 2000 as a Portable Network Graphics
// picture, by the rule alone and with --dither; made here through the libraries, from smooth
// shading and noise.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formats/colour_options.h"
#include "formats/jpeg.h"
#include "formats/png.h"
#include "image/image_store.h"

#ifdef QUILLET_HAVE_PNG
#include <spng.h>
#endif
#ifdef QUILLET_HAVE_JPEG
#include <jpeglib.h>
#endif

namespace {

// Fills packed RGB rows, top row first; the noise starts from the same number on each call, so
// equal sizes give equal bytes and runs can be compared.
std::vector<uint8_t> photograph(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            // The top four bits, 0 to 15: the low bits of such a generator repeat after short
            // periods.
            uint32_t n = noise >> 28;
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // The exclusive or changes only the low four bits, but the sum and difference may wrap
            // modulo 256: 254 + 15 is stored as 13.
            p[0] = uint8_t(x * 255 / w ^ n), p[1] = uint8_t(y * 255 / h + n),
            p[2] = uint8_t((x + y) * 255 / (w + h) - n);
        }
    return rgb;
}

// Stays empty without the library or when encoding fails; measure then skips the benchmark.
std::vector<uint8_t> png_photograph() {
    std::vector<uint8_t> out;
#ifdef QUILLET_HAVE_PNG
    std::vector<uint8_t> rgb = photograph(2000, 2000);
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    // Eight bits a sample, RGB without alpha: the encoder expects 2000 * 2000 * 3 bytes, just what
    // photograph returns.
    spng_ihdr ihdr{2000, 2000, 8, 2, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    int e = spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t n = 0;
    // The buffer passes to the caller, who must free it.
    void* png = e == 0 ? spng_get_png_buffer(ctx, &n, &e) : nullptr;
    if (png) out.assign(static_cast<uint8_t*>(png), static_cast<uint8_t*>(png) + n);
    std::free(png);
    spng_ctx_free(ctx);
#endif
    return out;
}

std::vector<uint8_t> jpeg_photograph() {
    std::vector<uint8_t> out;
#ifdef QUILLET_HAVE_JPEG
    std::vector<uint8_t> rgb = photograph(4000, 3000);
    jpeg_compress_struct c{};
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so the calls below need no checks.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Null and 0 make the library allocate the buffer; both variables are final only after
    // jpeg_finish_compress.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = 4000;
    c.image_height = 3000;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs in_color_space set already, and would overwrite a quality set earlier.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[size_t(c.next_scanline) * 4000 * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out.assign(buffer, buffer + size);
    std::free(buffer);
#endif
    return out;
}

void measure(benchmark::State& state, const std::vector<uint8_t>& file, uint32_t pixels,
             ReadResult (*read)(const uint8_t*, size_t, Reason*)) {
    if (file.empty()) {
        state.SkipWithError("built without the library");
        return;
    }
    colour_options_set({false, state.range(0) != 0});
    for (auto _ : state) {
        if (read(file.data(), file.size(), nullptr) != READ_COMPLETE) {
            state.SkipWithError("the picture was not read");
            break;
        }
        // Freed inside the timed loop, so each pass starts without a picture and its time includes
        // the release.
        image_free();
    }
    // The options outlive this call; without the reset, dithering would carry over into later
    // benchmarks.
    colour_options_set({false, false});
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels * 3);
}

void BM_read_jpeg_4000x3000(benchmark::State& state) {
    // Encoded once, outside the timed loop, and shared by both dither settings.
    static const std::vector<uint8_t> file = jpeg_photograph();
    measure(state, file, 4000 * 3000, read_jpeg);
}
BENCHMARK(BM_read_jpeg_4000x3000)->ArgName("dither")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_read_png_2000x2000(benchmark::State& state) {
    static const std::vector<uint8_t> file = png_photograph();
    measure(state, file, 2000 * 2000, read_png);
}
BENCHMARK(BM_read_png_2000x2000)->ArgName("dither")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
