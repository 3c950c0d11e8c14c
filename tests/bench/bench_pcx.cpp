// PCX reading and writing, in MB of plane data a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/pcx.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_pictures.h"

namespace {

// Arg 1: 0 reads a file that write_pcx made, 1 one coded as other programs code (more single
// bytes between the runs). Busy pictures are read from eight files of their own seeds in turn, as
// a run over many files meets them: a branch predictor cannot learn one file by heart.
void BM_read_pcx(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    bool as_others = state.range(1) != 0;
    int files = bench_busy(which) ? 8 : 1;
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        bench_make_picture(which, uint64_t(i));
        paths.push_back(bench_dir() + "/read" + std::to_string(i) + ".pcx");
        if (as_others)
            bench_write_pcx_as_others(paths.back());
        else
            write_pcx(paths.back().c_str());
    }
    int i = 0;
    for (auto _ : state) {
        ReadResult r = read_pcx(paths[size_t(i++ % files)].c_str());
        if (r != READ_COMPLETE) state.SkipWithError("the picture did not read completely");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(which)));
    state.SetLabel(std::string(bench_picture_name(which)) + (as_others ? ", others' coding" : ""));
    image_free();
}

// Arg 1 = 1: the file goes to memory (/dev/shm) instead of the disk's file system, which shows
// the writer's own work apart from what the file system spends on creating and renaming files.
void BM_write_pcx(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    bench_make_picture(which);
    bool in_memory = state.range(1) != 0;
    std::string path = (in_memory ? std::string("/dev/shm") : bench_dir()) + "/quillet-bench.pcx";
    for (auto _ : state) benchmark::DoNotOptimize(write_pcx(path.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(which)));
    state.SetLabel(bench_picture_name(which));
    image_free();
    if (in_memory) std::remove(path.c_str());
}

BENCHMARK(BM_read_pcx)->ArgsProduct({{BENCH_640X480X4, BENCH_1024X768X1}, {0}});
BENCHMARK(BM_read_pcx)->ArgsProduct({{BENCH_BUSY_640X480X4, BENCH_BUSY_1024X768X1}, {0, 1}});
BENCHMARK(BM_write_pcx)
    ->ArgsProduct({{BENCH_640X480X4, BENCH_1024X768X1, BENCH_BUSY_640X480X4, BENCH_BUSY_1024X768X1},
                   {0, 1}});

} // namespace
