// Files of the store's picture as other programs write them, for the readers to measure on: a PCX
// coded the way most other coders do it, and a 4-bit run-length coded bitmap.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "image/image_store.h"
#include "image/palette.h"

inline void bench_put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void bench_put32(std::vector<uint8_t>& b, uint32_t v) {
    bench_put16(b, v & 0xFFFF);
    bench_put16(b, v >> 16);
}

inline bool bench_write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

// Codes one line as most PCX coders do: a run of up to 63 equal bytes as a count and the value,
// a single byte as itself unless its two top bits are set (then as 0xC1 and the byte). Unlike
// ours, bytes of 0x40 to 0xBF stand alone, so there are more single bytes between the runs.
inline void bench_code_pcx_line(const uint8_t* b, uint32_t n, std::vector<uint8_t>& out) {
    for (uint32_t i = 0; i < n;) {
        uint32_t run = 1;
        while (i + run < n && run < 63 && b[i + run] == b[i]) ++run;
        if (run > 1 || b[i] >= 0xC0) out.push_back(uint8_t(0xC0 | run));
        out.push_back(b[i]);
        i += run;
    }
}

// The store's picture as a PCX file of version 5 coded by bench_code_pcx_line; lines of an even
// number of bytes, the extra byte 0.
inline bool bench_write_pcx_as_others(const std::string& path) {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    uint32_t k = w / 8u, line_bytes = (k + 1) & ~1u;
    std::vector<uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 1;
    f[8] = uint8_t(w - 1);
    f[9] = uint8_t((w - 1) >> 8);
    f[10] = uint8_t(h - 1);
    f[11] = uint8_t((h - 1) >> 8);
    for (uint16_t i = 0; i < 16; ++i) {
        uint8_t* rgb = &f[16 + 3 * i];
        rgb[0] = default_palette[3 * i], rgb[1] = default_palette[3 * i + 1];
        rgb[2] = default_palette[3 * i + 2];
        palette_get(i, &rgb[0], &rgb[1], &rgb[2]);
    }
    f[65] = uint8_t(planes);
    f[66] = uint8_t(line_bytes);
    f[67] = uint8_t(line_bytes >> 8);
    f[68] = 1;
    std::vector<uint8_t> line(line_bytes, 0);
    for (uint16_t y = 0; y < h; ++y) {
        for (uint16_t p = 0; p < planes; ++p) {
            image_get_row(y, p, line.data());
            bench_code_pcx_line(line.data(), line_bytes, f);
        }
    }
    return bench_write_file(path, f);
}

// Codes one row of pixel values as a plain coder would: runs of 3 or more equal pixels as coded
// runs, the pixels between them as absolute runs (or coded runs of 1 and 2), then an end of line.
// With `deltas`, runs of 4 or more pixels of colour 0 are passed over by deltas instead, as a
// coder of pictures over a background does, and the 0s that end a row are left to its end of
// line.
inline void bench_code_rle4_row(const std::vector<uint8_t>& px, std::vector<uint8_t>& out,
                                bool deltas = false) {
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

// The store's picture as colour indices, a byte a pixel, rows top first.
inline std::vector<std::vector<uint8_t>> bench_store_indices() {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w));
    std::vector<uint8_t> plane_rows[4];
    for (auto& p : plane_rows) p.resize((w + 7) / 8);
    for (uint16_t y = 0; y < h; ++y) {
        for (uint16_t p = 0; p < planes; ++p) image_get_row(y, p, plane_rows[p].data());
        for (uint16_t x = 0; x < w; ++x) {
            uint8_t v = 0;
            for (uint16_t p = 0; p < planes; ++p)
                v |= uint8_t((plane_rows[p][x / 8] >> (7 - x % 8) & 1) << p);
            rows[y][x] = v;
        }
    }
    return rows;
}

// Rows of colour indices (top first) as a run-length coded 4-bit bitmap in sixteen greys; with
// `deltas` its colour 0 passed over, blank rows too.
inline std::vector<uint8_t> bench_rle4_bmp(const std::vector<std::vector<uint8_t>>& rows,
                                           bool deltas) {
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
        bench_code_rle4_row(px, data, deltas);
    }
    data.push_back(0);
    data.push_back(1);

    std::vector<uint8_t> f = {'B', 'M'};
    uint32_t data_at = 14 + 40 + 64;
    bench_put32(f, data_at + uint32_t(data.size()));
    bench_put32(f, 0);
    bench_put32(f, data_at);
    for (uint32_t v : {40u, w, h}) bench_put32(f, v);
    bench_put16(f, 1);
    bench_put16(f, 4);
    for (uint32_t v : {BMP_RLE4, uint32_t(data.size()), 0u, 0u, 0u, 0u}) bench_put32(f, v);
    for (uint32_t i = 0; i < 16; ++i) bench_put32(f, i * 0x111111u);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// The store's picture as a run-length coded 4-bit bitmap.
inline bool bench_write_rle4_bmp(const std::string& path) {
    return bench_write_file(path, bench_rle4_bmp(bench_store_indices(), false));
}
