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

// The coded data of a busy picture as others code it, and the decoded length of its lines.
std::vector<uint8_t> busy_coded(BenchPicture which, uint64_t seed, size_t* decoded) {
    bench_make_picture(which, seed);
    std::string path = bench_dir() + "/coded.pcx";
    bench_write_pcx_as_others(path);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> all;
    int c;
    while (f && (c = std::getc(f)) != EOF) all.push_back(uint8_t(c));
    if (f) std::fclose(f);
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    *decoded = size_t(all[66] | uint32_t(all[67]) << 8) * h * planes;
    image_free();
    std::vector<uint8_t> data(all.begin() + 128, all.end());
    data.resize(data.size() + PCX_DECODE_READ_SLACK);
    return data;
}

// Eight pictures of their own seeds in turn, as a run over many files meets them: a predictor
// cannot learn the branches of one picture by heart.
constexpr int DECODED_PICTURES = 8;

// Arg 1: 0 the fast form the processor takes, 1 byte by byte, 2 the 64-byte block form.
void BM_pcx_decode(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    int form = int(state.range(1));
    auto decode = form == 0 ? pcx_decode : form == 1 ? pcx_decode_bytewise : pcx_decode_blocks;
    std::vector<uint8_t> data[DECODED_PICTURES];
    size_t want = 0;
    for (int i = 0; i < DECODED_PICTURES; ++i) data[i] = busy_coded(which, uint64_t(i), &want);
    std::vector<uint8_t> out(want + PCX_DECODE_WRITE_SLACK);
    int i = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& d = data[i++ % DECODED_PICTURES];
        PcxDecoded r = decode(d.data(), d.size() - PCX_DECODE_READ_SLACK, out.data(), want);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * want));
    static const char* const forms[] = {pcx_decode_expanding_here() ? ", expanding" : ", blocks",
                                        ", byte by byte", ", blocks"};
    state.SetLabel(std::string(bench_picture_name(which)) + forms[form]);
}
BENCHMARK(BM_pcx_decode)->ArgsProduct({{BENCH_BUSY_640X480X4, BENCH_BUSY_1024X768X1}, {0, 1, 2}});

} // namespace

namespace {

// Arg 1: 0 the fast form (shuffled, with SSSE3), 1 byte by byte, 2 the marked form.
void BM_pcx_code(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    int form = int(state.range(1));
    uint16_t w, h, planes;
    bench_picture_dims(which, &w, &h, &planes);
    uint32_t k = w / 8u, lines = uint32_t(h) * planes;
    // Eight pictures in turn, as for the decoder.
    std::vector<uint8_t> rows(size_t(k) * lines * DECODED_PICTURES);
    for (int p = 0; p < DECODED_PICTURES; ++p) {
        bench_make_picture(which, uint64_t(p));
        for (uint32_t i = 0; i < lines; ++i)
            image_get_row(uint16_t(i / planes), uint16_t(i % planes),
                          &rows[(size_t(p) * lines + i) * k]);
    }
    image_free();
    std::vector<uint8_t> out(pcx_coded_room(k));
    std::vector<uint64_t> ends(pcx_code_scratch_room(k) / sizeof(uint64_t));
    int picture = 0;
    for (auto _ : state) {
        size_t total = 0;
        const uint8_t* first = &rows[size_t(picture++ % DECODED_PICTURES) * lines * k];
        for (uint32_t i = 0; i < lines; ++i) {
            const uint8_t* line = first + size_t(i) * k;
            total += form == 1   ? pcx_code_line_bytewise(line, k, false, out.data())
                     : form == 2 ? pcx_code_line_marked(line, k, false, out.data(), ends.data())
                                 : pcx_code_line(line, k, false, out.data(), ends.data());
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * k * lines);
    static const char* const forms[] = {"", ", byte by byte", ", marked"};
    state.SetLabel(std::string(bench_picture_name(which)) + forms[form]);
}
BENCHMARK(BM_pcx_code)
    ->ArgsProduct({{BENCH_640X480X4, BENCH_BUSY_640X480X4, BENCH_BUSY_1024X768X1}, {0, 1, 2}});

} // namespace
