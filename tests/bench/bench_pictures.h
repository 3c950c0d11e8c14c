// The pictures that the benchmarks measure, made in the image store: a 640 × 480 picture of four
// planes and a 1024 × 768 picture of one, both of clip-art-like content (large flat areas and
// edges), the same every time.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_store.h"
#include "image/palette.h"

enum BenchPicture { BENCH_640X480X4, BENCH_1024X768X1 };

inline void bench_picture_dims(BenchPicture which, uint16_t* w, uint16_t* h, uint16_t* planes) {
    if (which == BENCH_640X480X4) {
        *w = 640, *h = 480, *planes = 4;
    } else {
        *w = 1024, *h = 768, *planes = 1;
    }
}

// Bytes of plane data: what the MB/s figures count.
inline double bench_plane_bytes(BenchPicture which) {
    uint16_t w, h, p;
    bench_picture_dims(which, &w, &h, &p);
    return double(w / 8) * h * p;
}

// Fills the store: rings a tenth of the height wide crossed by bands, flat areas with many
// edges, so that rows hold both runs and single bytes.
inline void bench_make_picture(BenchPicture which) {
    uint16_t w, h, planes;
    bench_picture_dims(which, &w, &h, &planes);
    image_alloc(w, h, planes);
    palette_clear();
    for (uint16_t i = 0; i < (planes == 1 ? 2 : 16); ++i)
        palette_set(i, uint8_t(i * 17), uint8_t(255 - i * 17), uint8_t(i * 40));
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
