// Bitmap reading and writing, in MB of plane data a second: plain bitmaps of the two benchmark
// pictures, and a run-length coded 640 × 480 4-bit bitmap, coded with runs only and with its
// colour 0 passed over by deltas.
#include <benchmark/benchmark.h>

#include <algorithm>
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
// With `deltas`, runs of 4 or more pixels of colour 0 are passed over by deltas instead, as a
// coder of pictures over a background does, and the 0s that end a row are left to its end of
// line.
void code_rle4_row(const std::vector<uint8_t>& px, std::vector<uint8_t>& out, bool deltas) {
    size_t n = px.size(), i = 0;
    auto run_at = [&](size_t j) {
        size_t r = 1;
        while (j + r < n && r < 255 && px[j + r] == px[j]) ++r;
        return r;
    };
    while (i < n) {
        size_t r = run_at(i);
        if (deltas && px[i] == 0 && r >= 4) {
            if (i + r == n) break;
            out.push_back(0);
            out.push_back(2);
            out.push_back(uint8_t(r));
            out.push_back(0);
            i += r;
            continue;
        }
        if (r >= 3) {
            out.push_back(uint8_t(r));
            out.push_back(uint8_t(px[i] << 4 | px[i]));
            i += r;
            continue;
        }
        size_t j = i;
        while (j < n && j - i < 255 && run_at(j) < 3 && !(deltas && px[j] == 0 && run_at(j) >= 4))
            ++j;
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

// The 640 × 480 benchmark picture's colour indices, rows top first; over a background, every
// other square of 40 × 30 pixels and the first 6 rows of every 60 are colour 0.
std::vector<std::vector<uint8_t>> rle4_picture(bool background) {
    bench_make_picture(BENCH_640X480X4);
    const uint16_t w = 640, h = 480;
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w));
    std::vector<uint8_t> planes[4];
    for (auto& p : planes) p.resize(w / 8);
    for (uint16_t y = 0; y < h; ++y) {
        for (uint16_t p = 0; p < 4; ++p) image_get_row(y, p, planes[p].data());
        for (uint16_t x = 0; x < w; ++x) {
            uint8_t v = 0;
            for (int p = 0; p < 4; ++p) v |= uint8_t((planes[p][x / 8] >> (7 - x % 8) & 1) << p);
            bool clear = background && ((x / 40 + y / 30) % 2 == 0 || y % 60 < 6);
            rows[y][x] = clear ? 0 : v;
        }
    }
    image_free();
    return rows;
}

// The picture as a run-length coded bitmap; with `deltas` its colour 0 passed over, blank rows
// too.
std::string make_rle4_file(const std::vector<std::vector<uint8_t>>& rows, bool deltas,
                           const char* name) {
    const uint32_t w = uint32_t(rows[0].size()), h = uint32_t(rows.size());
    std::vector<uint8_t> data;
    uint8_t blank = 0; // rows passed over since the last end of line
    for (uint32_t y = h; y-- > 0;) {
        const std::vector<uint8_t>& px = rows[y];
        bool is_blank = std::all_of(px.begin(), px.end(), [](uint8_t v) { return v == 0; });
        if (deltas && is_blank && blank < 255) {
            ++blank;
            continue;
        }
        if (blank) {
            data.insert(data.end(), {0, 2, 0, blank});
            blank = 0;
        }
        code_rle4_row(px, data, deltas);
    }
    data.push_back(0);
    data.push_back(1);

    std::vector<uint8_t> f = {'B', 'M'};
    uint32_t data_at = 14 + 40 + 64;
    put32(f, data_at + uint32_t(data.size()));
    put32(f, 0);
    put32(f, data_at);
    for (uint32_t v : {40u, w, h}) put32(f, v);
    put16(f, 1);
    put16(f, 4);
    for (uint32_t v : {BMP_RLE4, uint32_t(data.size()), 0u, 0u, 0u, 0u}) put32(f, v);
    for (int i = 0; i < 16; ++i) put32(f, uint32_t(i * 0x111111));
    f.insert(f.end(), data.begin(), data.end());

    std::string path = bench_dir() + "/" + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out) {
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
    }
    return path;
}

// Reads the file over and over; first, once, it must show the picture.
void read_rle4(benchmark::State& state, const std::vector<std::vector<uint8_t>>& rows,
               const std::string& path) {
    if (read_bmp(path.c_str()) != READ_COMPLETE)
        state.SkipWithError("the coded bitmap did not read completely");
    std::vector<uint8_t> plane(rows[0].size() / 8);
    for (uint16_t y = 0; y < rows.size(); ++y)
        for (uint16_t p = 0; p < 4; ++p) {
            image_get_row(y, p, plane.data());
            for (size_t x = 0; x < rows[y].size(); ++x)
                if ((plane[x / 8] >> (7 - x % 8) & 1) != (rows[y][x] >> p & 1)) {
                    state.SkipWithError("the coded bitmap is another picture");
                    y = uint16_t(rows.size() - 1), p = 3;
                    break;
                }
        }
    for (auto _ : state) {
        ReadResult r = read_bmp(path.c_str());
        if (r != READ_COMPLETE) state.SkipWithError("the coded bitmap did not read completely");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(BENCH_640X480X4)));
    image_free();
}

void BM_read_bmp_rle4(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> rows = rle4_picture(false);
    read_rle4(state, rows, make_rle4_file(rows, false, "rle4.bmp"));
}

// The picture over a background, its colour 0 coded as runs (0) or passed over by deltas (1).
void BM_read_bmp_rle4_background(benchmark::State& state) {
    bool deltas = state.range(0) != 0;
    state.SetLabel(deltas ? "with deltas" : "runs only");
    std::vector<std::vector<uint8_t>> rows = rle4_picture(true);
    read_rle4(state, rows,
              make_rle4_file(rows, deltas, deltas ? "rle4-deltas.bmp" : "rle4-runs.bmp"));
}

BENCHMARK(BM_read_bmp_rle4);
BENCHMARK(BM_read_bmp_rle4_background)->Arg(0)->Arg(1);

} // namespace
