// Bitmap reading and writing, in MB of plane data a second: plain bitmaps of the benchmark
// pictures, a run-length coded 640 × 480 4-bit bitmap, coded with runs only and with its colour 0
// passed over by deltas, the busy picture run-length coded, and the split of 4-bit rows into
// planes and the join back on their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_pictures.h"

namespace {

void BM_read_bmp(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    bench_make_picture(which);
    std::string path = bench_dir() + "/read.bmp";
    write_bmp(path.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(read_bmp(path.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(which)));
    state.SetLabel(bench_picture_name(which));
    image_free();
}

// Arg 1 = 1: the file goes to memory (/dev/shm), which shows the writer's own work apart from
// what the file system spends on creating and renaming files.
void BM_write_bmp(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    bench_make_picture(which);
    bool in_memory = state.range(1) != 0;
    std::string path = (in_memory ? std::string("/dev/shm") : bench_dir()) + "/quillet-bench.bmp";
    for (auto _ : state) benchmark::DoNotOptimize(write_bmp(path.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(which)));
    state.SetLabel(bench_picture_name(which));
    image_free();
    if (in_memory) std::remove(path.c_str());
}

BENCHMARK(BM_read_bmp)
    ->Arg(BENCH_640X480X4)
    ->Arg(BENCH_1024X768X1)
    ->Arg(BENCH_BUSY_640X480X4)
    ->Arg(BENCH_BUSY_1024X768X1);
BENCHMARK(BM_write_bmp)
    ->ArgsProduct({{BENCH_640X480X4, BENCH_1024X768X1, BENCH_BUSY_640X480X4}, {0, 1}});

// The 640 × 480 benchmark picture's colour indices, rows top first; over a background, every
// other square of 40 × 30 pixels and the first 6 rows of every 60 are colour 0.
std::vector<std::vector<uint8_t>> rle4_picture(bool background) {
    bench_make_picture(BENCH_640X480X4);
    std::vector<std::vector<uint8_t>> rows = bench_store_indices();
    image_free();
    if (background)
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                if ((x / 40 + y / 30) % 2 == 0 || y % 60 < 6) rows[y][x] = 0;
    return rows;
}

// The picture as a run-length coded bitmap; with `deltas` its colour 0 passed over, blank rows
// too.
std::string make_rle4_file(const std::vector<std::vector<uint8_t>>& rows, bool deltas,
                           const char* name) {
    std::string path = bench_dir() + "/" + name;
    bench_write_file(path, bench_rle4_bmp(rows, deltas));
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

// The busy picture, from eight files of their own seeds in turn: the decoder's branches follow
// the data, and no predictor learns one file by heart.
void BM_read_bmp_rle4_busy(benchmark::State& state) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        bench_make_picture(BENCH_BUSY_640X480X4, uint64_t(i));
        paths.push_back(bench_dir() + "/rle4-busy-" + std::to_string(i) + ".bmp");
        bench_write_rle4_bmp(paths.back());
    }
    image_free();
    int i = 0;
    for (auto _ : state) {
        ReadResult r = read_bmp(paths[size_t(i++ % 8)].c_str());
        if (r != READ_COMPLETE) state.SkipWithError("the coded bitmap did not read completely");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(BENCH_BUSY_640X480X4)));
    image_free();
}

BENCHMARK(BM_read_bmp_rle4_busy);

// The busy picture's rows as the 4-bit rows of a bitmap and as the planes of the store.
struct SplitJoinRows {
    uint32_t k = 0, height = 0;
    std::vector<uint8_t> rows, planes; // rows: 4 × k a row; planes: 4 lines of k a row
};

SplitJoinRows busy_rows(uint16_t planes_given) {
    bench_make_picture(BENCH_BUSY_640X480X4);
    SplitJoinRows s;
    uint16_t w, h, p;
    image_info(&w, &h, &p);
    s.k = w / 8u;
    s.height = h;
    s.planes.assign(size_t(4) * s.k * h, 0);
    s.rows.assign(size_t(4) * s.k * h, 0);
    for (uint16_t y = 0; y < h; ++y) {
        const uint8_t* in[4] = {};
        for (uint16_t q = 0; q < planes_given; ++q) {
            uint8_t* line = &s.planes[(size_t(y) * 4 + q) * s.k];
            image_get_row(y, q, line);
            in[q] = line;
        }
        bmp_join_row(in, s.k, &s.rows[size_t(y) * 4 * s.k]);
    }
    image_free();
    return s;
}

void BM_bmp_split_row(benchmark::State& state) {
    SplitJoinRows s = busy_rows(4);
    for (auto _ : state) {
        for (uint32_t y = 0; y < s.height; ++y) {
            uint8_t* out[4];
            for (int q = 0; q < 4; ++q) out[q] = &s.planes[(size_t(y) * 4 + q) * s.k];
            bmp_split_row(&s.rows[size_t(y) * 4 * s.k], s.k, out);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.planes.size()));
}

void BM_bmp_join_row(benchmark::State& state) {
    auto planes_given = uint16_t(state.range(0));
    SplitJoinRows s = busy_rows(planes_given);
    for (auto _ : state) {
        for (uint32_t y = 0; y < s.height; ++y) {
            const uint8_t* in[4] = {};
            for (int q = 0; q < planes_given; ++q) in[q] = &s.planes[(size_t(y) * 4 + q) * s.k];
            bmp_join_row(in, s.k, &s.rows[size_t(y) * 4 * s.k]);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.k * s.height * planes_given);
}

BENCHMARK(BM_bmp_split_row);
BENCHMARK(BM_bmp_join_row)->Arg(4)->Arg(3);

} // namespace
