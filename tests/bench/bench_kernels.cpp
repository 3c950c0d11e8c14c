// The PCX run-length decoder and coder alone, in MB of plane data a second, on the busy
// pictures' coded data in memory: the fast forms and the byte-by-byte ones.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/pcx_runs.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_pictures.h"

namespace {

std::vector<uint8_t> busy_coded(BenchPicture which, uint32_t* line_bytes, uint32_t* lines) {
    bench_make_picture(which);
    std::string path = bench_dir() + "/coded.pcx";
    bench_write_pcx_as_others(path);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> all;
    int c;
    while (f && (c = std::getc(f)) != EOF) all.push_back(uint8_t(c));
    if (f) std::fclose(f);
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    *line_bytes = all[66] | uint32_t(all[67]) << 8;
    *lines = uint32_t(h) * planes;
    image_free();
    std::vector<uint8_t> data(all.begin() + 128, all.end());
    data.resize(data.size() + PCX_DECODE_READ_SLACK);
    return data;
}

// Arg 1: 0 the form chosen for this machine, 1 byte by byte, 2 the block form of every machine.
void BM_pcx_decode(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    int form = int(state.range(1));
    auto decode = form == 0 ? pcx_decode : form == 1 ? pcx_decode_bytewise : pcx_decode_by_runs;
    uint32_t line_bytes, lines;
    std::vector<uint8_t> data = busy_coded(which, &line_bytes, &lines);
    size_t n = data.size() - PCX_DECODE_READ_SLACK, want = size_t(line_bytes) * lines;
    std::vector<uint8_t> out(want + PCX_DECODE_WRITE_SLACK);
    for (auto _ : state) {
        PcxDecoded d = decode(data.data(), n, out.data(), want);
        benchmark::DoNotOptimize(d);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * want));
    static const char* const forms[] = {"", ", byte by byte", ", blocks without SSSE3"};
    state.SetLabel(std::string(bench_picture_name(which)) + forms[form]);
}
BENCHMARK(BM_pcx_decode)->ArgsProduct({{BENCH_BUSY_640X480X4, BENCH_BUSY_1024X768X1}, {0, 1, 2}});

} // namespace

namespace {

// Arg 1: 0 the fast form, 1 byte by byte.
void BM_pcx_code(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    int form = int(state.range(1));
    bench_make_picture(which);
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    uint32_t k = w / 8u, lines = uint32_t(h) * planes;
    std::vector<uint8_t> rows(size_t(k) * lines);
    for (uint32_t i = 0; i < lines; ++i)
        image_get_row(uint16_t(i / planes), uint16_t(i % planes), &rows[size_t(i) * k]);
    image_free();
    std::vector<uint8_t> out(pcx_coded_room(k));
    std::vector<uint64_t> ends(pcx_code_scratch_room(k) / sizeof(uint64_t));
    for (auto _ : state) {
        size_t total = 0;
        for (uint32_t i = 0; i < lines; ++i) {
            const uint8_t* line = &rows[size_t(i) * k];
            total += form == 1 ? pcx_code_line_bytewise(line, k, false, out.data())
                               : pcx_code_line(line, k, false, out.data(), ends.data());
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * k * lines);
    static const char* const forms[] = {"", ", byte by byte"};
    state.SetLabel(std::string(bench_picture_name(which)) + forms[form]);
}
BENCHMARK(BM_pcx_code)
    ->ArgsProduct({{BENCH_640X480X4, BENCH_BUSY_640X480X4, BENCH_BUSY_1024X768X1}, {0, 1}});

} // namespace
