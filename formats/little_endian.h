// The numbers of every picture file are little-endian and unsigned.
#pragma once
#include <cstdint>

inline uint32_t get16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t get32(const uint8_t* p) {
    return get16(p) | get16(p + 2) << 16;
}
inline void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
