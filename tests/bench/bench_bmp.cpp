// Bitmap reading and writing, in MB of plane data a second: plain bitmaps of the two benchmark
// pictures, and a run-length coded 640 × 480 4-bit bitmap.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "tests/bench/bench_pictures.h"

namespace {

void BM_read_bmp(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    bench_make_picture(which);
    std::string path = bench_dir() + "/read.bmp";
    write_bmp(path.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(read_bmp(path.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(which)));
    image_free();
}

void BM_write_bmp(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    bench_make_picture(which);
    std::string path = bench_dir() + "/write.bmp";
    for (auto _ : state) benchmark::DoNotOptimize(write_bmp(path.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(which)));
    image_free();
}

BENCHMARK(BM_read_bmp)->Arg(BENCH_640X480X4)->Arg(BENCH_1024X768X1);
BENCHMARK(BM_write_bmp)->Arg(BENCH_640X480X4)->Arg(BENCH_1024X768X1);

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Codes one row of pixel values as a plain coder would: runs of 3 or more equal pixels as coded
// runs, the pixels between them as absolute runs (or coded runs of 1 and 2), then an end of line.
void code_rle4_row(const std::vector<uint8_t>& px, std::vector<uint8_t>& out) {
    size_t n = px.size(), i = 0;
    auto run_at = [&](size_t j) {
        size_t r = 1;
        while (j + r < n && r < 255 && px[j + r] == px[j]) ++r;
        return r;
    };
    while (i < n) {
        size_t r = run_at(i);
        if (r >= 3) {
            out.push_back(uint8_t(r));
            out.push_back(uint8_t(px[i] << 4 | px[i]));
            i += r;
            continue;
        }
        size_t j = i;
        while (j < n && j - i < 255 && run_at(j) < 3) ++j;
        size_t len = j - i;
        if (len < 3) {
            out.push_back(uint8_t(len));
            out.push_back(uint8_t(px[i] << 4 | (len > 1 ? px[i + 1] : 0)));
        } else {
            out.push_back(0);
            out.push_back(uint8_t(len));
            size_t bytes = (len + 1) / 2;
            for (size_t k = 0; k < bytes; ++k) {
                uint8_t hi = px[i + 2 * k], lo = 2 * k + 1 < len ? px[i + 2 * k + 1] : 0;
                out.push_back(uint8_t(hi << 4 | lo));
            }
            if (bytes & 1) out.push_back(0);
        }
        i = j;
    }
    out.push_back(0);
    out.push_back(0);
}

// The 640 × 480 benchmark picture as a run-length coded bitmap.
std::string make_rle4_file() {
    bench_make_picture(BENCH_640X480X4);
    const uint16_t w = 640, h = 480;
    std::vector<uint8_t> data;
    std::vector<uint8_t> px(w), planes[4];
    for (auto& p : planes) p.resize(w / 8);
    for (uint16_t y = h; y-- > 0;) {
        for (uint16_t p = 0; p < 4; ++p) image_get_row(y, p, planes[p].data());
        for (uint16_t x = 0; x < w; ++x) {
            uint8_t v = 0;
            for (int p = 0; p < 4; ++p) v |= uint8_t((planes[p][x / 8] >> (7 - x % 8) & 1) << p);
            px[x] = v;
        }
        code_rle4_row(px, data);
    }
    data.push_back(0);
    data.push_back(1);

    std::vector<uint8_t> f = {'B', 'M'};
    uint32_t data_at = 14 + 40 + 64;
    put32(f, data_at + uint32_t(data.size()));
    put32(f, 0);
    put32(f, data_at);
    for (uint32_t v : {40u, uint32_t(w), uint32_t(h)}) put32(f, v);
    put16(f, 1);
    put16(f, 4);
    for (uint32_t v : {BMP_RLE4, uint32_t(data.size()), 0u, 0u, 0u, 0u}) put32(f, v);
    for (int i = 0; i < 16; ++i) put32(f, uint32_t(i * 0x111111));
    f.insert(f.end(), data.begin(), data.end());
    image_free();

    std::string path = bench_dir() + "/rle4.bmp";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out) {
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
    }
    return path;
}

void BM_read_bmp_rle4(benchmark::State& state) {
    std::string path = make_rle4_file();
    for (auto _ : state) {
        ReadResult r = read_bmp(path.c_str());
        if (r != READ_COMPLETE) state.SkipWithError("the coded bitmap did not read completely");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(BENCH_640X480X4)));
    image_free();
}

BENCHMARK(BM_read_bmp_rle4);

} // namespace
