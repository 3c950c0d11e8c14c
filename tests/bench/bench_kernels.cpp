// The PCX run-length decoder and coder alone, in MB of plane data a second, on the busy
// pictures' coded data in memory: the fast forms and the byte-by-byte ones. Then the colour rule
// on rows of a photograph's pixels, the split of 256-colour values into planes and the sampling
// of a scaled Print Shop row, each fast form beside the plain one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/colour_rule.h"
#include "formats/index_rows.h"
#include "formats/pcx_runs.h"
#include "formats/printshop_fit.h"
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

namespace {

// Random bytes: a photograph's worst case, every pixel unlike the one before.
std::vector<uint8_t> noise(size_t n) {
    BenchRandom r{12345};
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(r.next());
    return v;
}

constexpr uint32_t ROW_PIXELS = 640;

// Arg 0: 0 red, green and blue lines; 3 and 4 pixels of that many bytes. Arg 1: 1 the plain form.
void BM_colour_rule(benchmark::State& state) {
    uint32_t step = uint32_t(state.range(0));
    bool plain = state.range(1) != 0;
    std::vector<uint8_t> in = noise(ROW_PIXELS * 4), out(ROW_PIXELS);
    const uint8_t* p = in.data();
    for (auto _ : state) {
        if (step == 0)
            (plain ? nearest_colours_of_lines_plain : nearest_colours_of_lines)(
                p, p + ROW_PIXELS, p + 2 * ROW_PIXELS, ROW_PIXELS, out.data());
        else
            (plain ? nearest_colours_of_pixels_plain
                   : nearest_colours_of_pixels)(p, step, ROW_PIXELS, out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ROW_PIXELS);
    state.SetLabel(std::string(step ? std::to_string(step) + "-byte pixels" : "lines") +
                   (plain ? ", plain" : ""));
}
BENCHMARK(BM_colour_rule)->ArgsProduct({{0, 3, 4}, {0, 1}});

// Arg: 1 the plain form.
void BM_planes_from_values(benchmark::State& state) {
    bool plain = state.range(0) != 0;
    static ValueIndices t;
    for (int v = 0; v < 256; ++v) t.index_of[v] = uint8_t(v * 7 % 16);
    value_indices_begin(&t);
    std::vector<uint8_t> values = noise(ROW_PIXELS), rows(4 * ROW_PIXELS / 8);
    uint8_t* planes[4];
    for (int p = 0; p < 4; ++p) planes[p] = rows.data() + p * ROW_PIXELS / 8;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            plain ? planes_from_values_plain(values.data(), ROW_PIXELS, t, planes)
                  : planes_from_values(values.data(), ROW_PIXELS, t, planes));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ROW_PIXELS);
    state.SetLabel(plain ? "plain" : "");
}
BENCHMARK(BM_planes_from_values)->Arg(0)->Arg(1);

// A 640-pixel row scaled into size 3's 44 bytes, as the busy pictures' fitting samples it. Arg:
// the form.
void BM_sample_row(benchmark::State& state) {
    auto form = SampleForm(state.range(0));
    if (!sample_form_available(form)) {
        state.SkipWithError("the processor has no fast bit extract");
        return;
    }
    const uint32_t n = ROW_PIXELS / 8, nw = n * 22 / 13, nt = 44;
    uint16_t from[8 * nt];
    for (uint32_t i = 0; i < 8 * nt; ++i)
        from[i] = uint16_t(uint32_t(uint64_t(i) * nw / nt) * 13 / 22);
    static RowSampling s;
    row_sampling_begin(&s, from, nt, n);
    std::vector<uint8_t> row = noise(n), out(nt);
    for (auto _ : state) {
        sample_row_as(form, s, row.data(), out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * nt);
    static const char* const names[] = {"plain", "shifts", "bit extract"};
    state.SetLabel(names[form]);
}
BENCHMARK(BM_sample_row)->Arg(SAMPLE_PLAIN)->Arg(SAMPLE_SHIFTS)->Arg(SAMPLE_EXTRACT);

} // namespace
