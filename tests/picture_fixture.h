// Pictures for the tests, made in the image store: pixel (x, y) of colour f(x, y), stored plane
// by plane.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/reason.h"
#include "image/image_store.h"
#include "tests/test_support.h"

template <class F> void make_picture(uint16_t width, uint16_t height, uint16_t planes, F colour) {
    ASSERT_EQ(image_alloc(width, height, planes), 1);
    std::vector<uint8_t> row((width + 7) / 8);
    for (uint16_t y = 0; y < height; ++y)
        for (uint16_t p = 0; p < planes; ++p) {
            std::fill(row.begin(), row.end(), 0);
            for (uint16_t x = 0; x < width; ++x)
                if (colour(x, y) >> p & 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            image_put_row(row.data(), y, p);
        }
}

// The colour index of pixel (x, y) in the store: its bit of every plane.
inline uint8_t store_index(uint16_t x, uint16_t y) {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    uint8_t index = 0;
    for (uint16_t p = 0; p < planes; ++p) {
        const uint8_t* row = image_row_ptr(y, p);
        if (row && (row[x / 8] >> (7 - x % 8) & 1)) index |= uint8_t(1 << p);
    }
    return index;
}

// What a writer made of the picture in the store: the file's bytes.
inline Bytes written_by(int (*writer)(const char*, Reason*), const char* name) {
    TempDir dir;
    std::string path = dir.file(name);
    EXPECT_EQ(writer(path.c_str(), nullptr), 1) << name;
    return read_file(path);
}
