// Reading deep pictures, brought down to sixteen colours, in MB of source pixels a second (the
// bytes of their pixels as the file holds them before coding, padding left out): 640 × 480
// bitmaps of 8, 16, 24 and 32 bits per pixel, and PCX pictures of 256 colours and of 24 bits.
// Two pictures: clip art (the benchmark picture in sixteen colours of its own, none of them
// default_palette's) and a photograph's worst case, a picture of smooth shading and noise whose
// every pixel differs from the one before.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_pictures.h"

namespace {

enum DeepPicture { CLIP_ART, PHOTOGRAPH };
constexpr uint16_t W = 640, H = 480;

struct Colour24 {
    uint8_t r, g, b;
};

// The picture's colours, rows top first.
std::vector<std::vector<Colour24>> deep_picture(DeepPicture which) {
    std::vector<std::vector<Colour24>> rows(H, std::vector<Colour24>(W));
    if (which == PHOTOGRAPH) {
        uint32_t noise = 12345;
        for (uint16_t y = 0; y < H; ++y)
            for (uint16_t x = 0; x < W; ++x) {
                noise = noise * 1103515245u + 12345u;
                uint32_t n = noise >> 27; // 0..31
                rows[y][x] = {uint8_t(x * 255 / W ^ n), uint8_t(y * 255 / H + n),
                              uint8_t((x + y) * 255 / (W + H) - n)};
            }
        return rows;
    }
    bench_make_picture(BENCH_640X480X4);
    std::vector<std::vector<uint8_t>> indices = bench_store_indices();
    image_free();
    for (uint16_t y = 0; y < H; ++y)
        for (uint16_t x = 0; x < W; ++x) {
            int v = indices[y][x];
            rows[y][x] = {uint8_t(v * 13 + 20), uint8_t(250 - v * 11), uint8_t(v * v)};
        }
    return rows;
}

void put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The picture as a bitmap of `bits` per pixel: 8 bits with its own table of at most 256 colours
// (the photograph's shades quantised to 6-7-6 levels), plain or run-length coded; 16 bits as
// 5-6-5 bit fields; 24 bits; 32 bits plain. Returns the file's path and, through `pixel_bytes`,
// the bytes of its pixels.
std::string write_deep_bmp(DeepPicture which, uint16_t bits, bool coded, double* pixel_bytes) {
    std::vector<std::vector<Colour24>> picture = deep_picture(which);
    std::vector<uint8_t> table; // blue, green, red, 0
    auto value8 = [&](const Colour24& c) {
        if (which == CLIP_ART) {
            for (size_t i = 0; i < table.size(); i += 4)
                if (table[i] == c.b && table[i + 1] == c.g && table[i + 2] == c.r)
                    return uint8_t(i / 4);
            table.insert(table.end(), {c.b, c.g, c.r, 0});
            return uint8_t(table.size() / 4 - 1);
        }
        return uint8_t((c.r * 6 / 256) * 42 + (c.g * 7 / 256) * 6 + c.b * 6 / 256);
    };
    if (bits == 8 && which == PHOTOGRAPH)
        for (int i = 0; i < 252; ++i)
            table.insert(table.end(),
                         {uint8_t(i % 6 * 51), uint8_t(i / 6 % 7 * 42), uint8_t(i / 42 * 51), 0});
    std::vector<uint8_t> data;
    const uint32_t row_size = (uint32_t(W) * bits / 8 + 3) & ~3u;
    for (uint16_t y = H; y-- > 0;) {
        const std::vector<Colour24>& row = picture[y];
        size_t start = data.size();
        if (bits == 8 && coded) {
            for (uint16_t x = 0; x < W;) {
                uint8_t v = value8(row[x]);
                uint16_t n = 1;
                while (x + n < W && n < 255 && value8(row[x + n]) == v) ++n;
                data.push_back(uint8_t(n));
                data.push_back(v);
                x = uint16_t(x + n);
            }
            data.insert(data.end(), {0, 0});
            continue;
        }
        for (const Colour24& c : row) {
            if (bits == 8) data.push_back(value8(c));
            if (bits == 16) put(data, uint32_t(c.r >> 3 << 11 | c.g >> 2 << 5 | c.b >> 3), 2);
            if (bits == 24) data.insert(data.end(), {c.b, c.g, c.r});
            if (bits == 32) put(data, uint32_t(c.r << 16 | c.g << 8 | c.b | 0xFF000000u), 4);
        }
        data.resize(start + row_size, 0);
    }
    if (coded) data.insert(data.end(), {0, 1});
    std::vector<uint8_t> masks;
    if (bits == 16)
        for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) put(masks, m, 4);
    uint32_t data_at = 14 + 40 + uint32_t(masks.size() + table.size());
    std::vector<uint8_t> f = {'B', 'M'};
    put(f, data_at + uint32_t(data.size()), 4);
    put(f, 0, 4);
    put(f, data_at, 4);
    for (uint32_t v : {40u, uint32_t(W), uint32_t(H)}) put(f, v, 4);
    put(f, 1, 2);
    put(f, bits, 2);
    uint32_t compression = coded ? BMP_RLE8 : bits == 16 ? BMP_BITFIELDS : BMP_PLAIN;
    for (uint32_t v : {compression, uint32_t(data.size()), 0u, 0u, uint32_t(table.size() / 4), 0u})
        put(f, v, 4);
    f.insert(f.end(), masks.begin(), masks.end());
    f.insert(f.end(), table.begin(), table.end());
    f.insert(f.end(), data.begin(), data.end());
    std::string path = bench_dir() + "/deep" + std::to_string(bits) + (coded ? "rle" : "") +
                       (which == CLIP_ART ? "clip" : "photo") + ".bmp";
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
    }
    *pixel_bytes = double(W) * H * bits / 8;
    return path;
}

// Arguments: bits per pixel, 8-bit run-length coding (1) or not, the picture.
void BM_read_deep_bmp(benchmark::State& state) {
    auto bits = uint16_t(state.range(0));
    bool coded = state.range(1) != 0;
    auto which = DeepPicture(state.range(2));
    state.SetLabel(std::string(which == CLIP_ART ? "clip art" : "photograph") +
                   (coded ? ", run-length coded" : ""));
    double pixel_bytes = 0;
    std::string path = write_deep_bmp(which, bits, coded, &pixel_bytes);
    if (read_bmp(path.c_str()) != READ_COMPLETE) state.SkipWithError("the bitmap did not read");
    for (auto _ : state) benchmark::DoNotOptimize(read_bmp(path.c_str()));
    state.SetBytesProcessed(int64_t(double(state.iterations()) * pixel_bytes));
    image_free();
}

BENCHMARK(BM_read_deep_bmp)
    ->Args({24, 0, CLIP_ART})
    ->Args({24, 0, PHOTOGRAPH})
    ->Args({8, 0, CLIP_ART})
    ->Args({8, 0, PHOTOGRAPH})
    ->Args({8, 1, CLIP_ART})
    ->Args({16, 0, CLIP_ART})
    ->Args({16, 0, PHOTOGRAPH})
    ->Args({32, 0, CLIP_ART})
    ->Args({32, 0, PHOTOGRAPH});

// The picture as a run-length coded PCX picture of 8 bits with its 256-colour table (the
// photograph's shades quantised as for the bitmap), or of 24 bits in three planes.
std::string write_deep_pcx(DeepPicture which, uint8_t planes, double* pixel_bytes) {
    std::vector<std::vector<Colour24>> picture = deep_picture(which);
    std::vector<Colour24> table;
    auto value8 = [&](const Colour24& c) {
        if (which == PHOTOGRAPH)
            return uint8_t((c.r * 6 / 256) * 42 + (c.g * 7 / 256) * 6 + c.b * 6 / 256);
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].r == c.r && table[i].g == c.g && table[i].b == c.b) return uint8_t(i);
        table.push_back(c);
        return uint8_t(table.size() - 1);
    };
    std::vector<uint8_t> f(128, 0);
    f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 8;
    f[8] = uint8_t(W - 1), f[9] = uint8_t((W - 1) >> 8);
    f[10] = uint8_t(H - 1), f[11] = uint8_t((H - 1) >> 8);
    f[65] = planes;
    f[66] = uint8_t(W), f[67] = uint8_t(W >> 8);
    std::vector<uint8_t> line(W);
    for (uint16_t y = 0; y < H; ++y)
        for (uint8_t p = 0; p < planes; ++p) {
            for (uint16_t x = 0; x < W; ++x) {
                const Colour24& c = picture[y][x];
                line[x] = planes == 1 ? value8(c) : p == 0 ? c.r : p == 1 ? c.g : c.b;
            }
            for (uint16_t x = 0; x < W;) {
                uint16_t n = 1;
                while (x + n < W && n < 63 && line[x + n] == line[x]) ++n;
                if (n > 1 || line[x] >= 0xC0) f.push_back(uint8_t(0xC0 | n));
                f.push_back(line[x]);
                x = uint16_t(x + n);
            }
        }
    if (planes == 1) {
        f.push_back(12);
        for (int i = 0; i < 256; ++i) {
            Colour24 c =
                which == PHOTOGRAPH
                    ? Colour24{uint8_t(i / 42 * 51), uint8_t(i / 6 % 7 * 42), uint8_t(i % 6 * 51)}
                : size_t(i) < table.size() ? table[size_t(i)]
                                           : Colour24{0, 0, 0};
            f.insert(f.end(), {c.r, c.g, c.b});
        }
    }
    std::string path = bench_dir() + "/deep" + std::to_string(planes) +
                       (which == CLIP_ART ? "clip" : "photo") + ".pcx";
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
    }
    *pixel_bytes = double(W) * H * planes;
    return path;
}

// Arguments: planes (1: 256 colours, 3: 24 bits), the picture.
void BM_read_deep_pcx(benchmark::State& state) {
    auto planes = uint8_t(state.range(0));
    auto which = DeepPicture(state.range(1));
    state.SetLabel(std::string(planes == 1 ? "256 colours, " : "24 bits, ") +
                   (which == CLIP_ART ? "clip art" : "photograph"));
    double pixel_bytes = 0;
    std::string path = write_deep_pcx(which, planes, &pixel_bytes);
    if (read_pcx(path.c_str()) != READ_COMPLETE) state.SkipWithError("the picture did not read");
    for (auto _ : state) benchmark::DoNotOptimize(read_pcx(path.c_str()));
    state.SetBytesProcessed(int64_t(double(state.iterations()) * pixel_bytes));
    image_free();
}

BENCHMARK(BM_read_deep_pcx)
    ->Args({1, CLIP_ART})
    ->Args({1, PHOTOGRAPH})
    ->Args({3, CLIP_ART})
    ->Args({3, PHOTOGRAPH});

} // namespace
