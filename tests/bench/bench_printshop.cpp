// Print Shop graphics: the fitting of one plane, the whole colour write (four fittings, the file
// and its name file), and the read of a colour graphic with all three sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/printshop.h"
#include "formats/printshop_fit.h"
#include "image/image_store.h"
#include "tests/bench/bench_pictures.h"

namespace {

void BM_FitPrintShop(benchmark::State& state, BenchPicture which) {
    bench_make_picture(which);
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    build_pair_table();
    static uint8_t b1[572], b2[2288], b3[9152];
    for (auto _ : state) {
        fit_printshop(w, h, 0, b1, b2, b3);
        benchmark::DoNotOptimize(b1);
        benchmark::DoNotOptimize(b3);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w / 8) * h);
    image_free();
}
BENCHMARK_CAPTURE(BM_FitPrintShop, 640x480, BENCH_640X480X4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitPrintShop, 1024x768, BENCH_1024X768X1)->Unit(benchmark::kMicrosecond);

// replacing = 1: every write replaces the graphic and name file of the write before, as a second
// run over the same files does; 0: every write makes them anew.
void BM_WritePrintShop(benchmark::State& state) {
    std::string file = bench_dir() + "/WRITE.png", name = bench_dir() + "/WRITE.pnm";
    bench_make_picture(BENCH_640X480X4);
    bool replacing = state.range(0) != 0;
    for (auto _ : state) {
        if (!write_printshop(file.c_str())) state.SkipWithError("write failed");
        if (!replacing) {
            state.PauseTiming();
            std::filesystem::remove(file);
            std::filesystem::remove(name);
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(BENCH_640X480X4)));
    image_free();
}
BENCHMARK(BM_WritePrintShop)->ArgName("replacing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadPrintShop(benchmark::State& state) {
    std::string file = bench_dir() + "/READ.png";
    bench_make_picture(BENCH_640X480X4);
    if (!write_printshop(file.c_str())) state.SkipWithError("write failed");
    for (auto _ : state) {
        if (read_printshop(file.c_str()) != READ_COMPLETE) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(file)));
    image_free();
}
BENCHMARK(BM_ReadPrintShop)->Unit(benchmark::kMicrosecond);

} // namespace
