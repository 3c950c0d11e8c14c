// The pictures that the benchmarks measure, made in the image store: a 640 × 480 picture of four
// planes and a 1024 × 768 picture of one, either of clip-art-like content (large flat areas and
// edges) or busy (mostly spans of a few pixels, as in detailed or dithered art, which codes as
// many short runs among single bytes), the same for the same seed.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_store.h"
#include "image/palette.h"

enum BenchPicture {
    BENCH_640X480X4,
    BENCH_1024X768X1,
    BENCH_BUSY_640X480X4,
    BENCH_BUSY_1024X768X1
};

inline void bench_picture_dims(BenchPicture which, uint16_t* w, uint16_t* h, uint16_t* planes) {
    if (which == BENCH_640X480X4 || which == BENCH_BUSY_640X480X4) {
        *w = 640, *h = 480, *planes = 4;
    } else {
        *w = 1024, *h = 768, *planes = 1;
    }
}

inline const char* bench_picture_name(BenchPicture which) {
    switch (which) {
    case BENCH_640X480X4:
        return "640x480x4";
    case BENCH_1024X768X1:
        return "1024x768x1";
    case BENCH_BUSY_640X480X4:
        return "busy 640x480x4";
    case BENCH_BUSY_1024X768X1:
        return "busy 1024x768x1";
    }
    return "";
}

// Bytes of plane data: what the MB/s figures count.
inline double bench_plane_bytes(BenchPicture which) {
    uint16_t w, h, p;
    bench_picture_dims(which, &w, &h, &p);
    return double(w / 8) * h * p;
}

inline bool bench_busy(BenchPicture which) {
    return which == BENCH_BUSY_640X480X4 || which == BENCH_BUSY_1024X768X1;
}

// A small generator of the same numbers on every machine (xorshift).
struct BenchRandom {
    uint64_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 11);
    }
};

// Each row is spans of one colour: most of 1 to 5 pixels, some of 8 to 63, a few of 100 to 400.
// In the planes that gives bytes that differ from their neighbours, runs of 2 to 8 equal bytes
// among them and now and then a long one; coded, about 70 % of the plane data.
inline void bench_make_busy_rows(uint16_t w, uint16_t h, uint16_t planes, uint64_t seed) {
    BenchRandom r{0x9E3779B97F4A7C15ull ^ (seed * 0xD1B54A32D192ED03ull)};
    std::vector<uint8_t> colours(w);
    std::vector<uint8_t> row(w / 8);
    for (uint16_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w;) {
            uint32_t kind = r.next() % 64, len;
            if (kind < 52)
                len = 1 + r.next() % 5;
            else if (kind < 63)
                len = 8 + r.next() % 56;
            else
                len = 100 + r.next() % 301;
            uint8_t c = uint8_t(r.next() % (1u << planes));
            for (uint32_t i = 0; i < len && x < w; ++i, ++x) colours[x] = c;
        }
        for (uint16_t p = 0; p < planes; ++p) {
            for (uint32_t bx = 0; bx < w / 8u; ++bx) {
                uint8_t byte = 0;
                for (uint32_t bit = 0; bit < 8; ++bit)
                    if (colours[bx * 8 + bit] >> p & 1) byte |= uint8_t(0x80 >> bit);
                row[bx] = byte;
            }
            image_put_row(row.data(), y, p);
        }
    }
}

// Fills the store with the picture. The clip-art-like one: rings a tenth of the height wide
// crossed by bands, flat areas with many edges, so that rows hold both runs and single bytes.
inline void bench_make_picture(BenchPicture which, uint64_t seed = 0) {
    uint16_t w, h, planes;
    bench_picture_dims(which, &w, &h, &planes);
    image_alloc(w, h, planes);
    palette_clear();
    for (uint16_t i = 0; i < (planes == 1 ? 2 : 16); ++i)
        palette_set(i, uint8_t(i * 17), uint8_t(255 - i * 17), uint8_t(i * 40));
    if (bench_busy(which)) {
        bench_make_busy_rows(w, h, planes, seed);
        return;
    }
    std::vector<uint8_t> row(w / 8);
    for (uint16_t y = 0; y < h; ++y) {
        for (uint16_t p = 0; p < planes; ++p) {
            for (uint16_t bx = 0; bx < w / 8; ++bx) {
                uint8_t byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    int x = bx * 8 + bit;
                    int dx = x - w / 2, dy = y - h / 2;
                    int ring = int(std::sqrt(double(dx * dx + dy * dy))) / (h / 10);
                    int colour = (ring + x / (w / 7) + y / (h / 8)) & 15;
                    if (colour >> p & 1) byte |= uint8_t(0x80 >> bit);
                }
                row[bx] = byte;
            }
            image_put_row(row.data(), y, p);
        }
    }
}

// The folder that the benchmarks write into: made once, removed when the program ends.
inline const std::string& bench_dir() {
    static struct Dir {
        std::string path;
        Dir() {
            char tmpl[] = "/tmp/quillet-bench-XXXXXX";
            const char* made = mkdtemp(tmpl);
            path = made ? made : "/tmp";
        }
        ~Dir() {
            std::error_code ec;
            if (path != "/tmp") std::filesystem::remove_all(path, ec);
        }
    } dir;
    return dir.path;
}
