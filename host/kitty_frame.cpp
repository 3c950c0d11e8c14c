/*
 * Turns a screen of palette pixels into one picture in the kitty graphics protocol, appended to a
 * string as escape sequences. The pixels are stretched to the place's size as 24-bit RGB, deflated
 * with zlib and sent as base64 in pieces. Built without zlib, it returns 0 and appends nothing.
 */
#include "host/kitty_frame.h"

#include <cstring>
#include <vector>

#include "host/frame_text.h"

#ifdef QUILLET_HAVE_ZLIB
#include <zlib.h>
#endif

// q=2 keeps the terminal from answering; an answer would come in on standard input among the keys.
const char KITTY_DELETE_ALL[] = "\x1b_Ga=d,d=A,q=2\x1b\\";

#ifndef QUILLET_HAVE_ZLIB

int kitty_frames_built() {
    return 0;
}
int kitty_frame(const HostScreen&, const ImagePlace&, std::string*) {
    return 0;
}

#else

namespace {

// Grows the string once to its final length, four characters for every three bytes begun (4 bytes
// give 8), then fills it in place.
void put_base64(std::string* out, const uint8_t* p, size_t n) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t at = out->size();
    out->resize(at + (n + 2) / 3 * 4);
    char* o = &(*out)[at];
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        *o++ = DIGITS[v >> 18], *o++ = DIGITS[v >> 12 & 63];
        *o++ = DIGITS[v >> 6 & 63], *o++ = DIGITS[v & 63];
    }
    if (i < n) {
        uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0);
        *o++ = DIGITS[v >> 18], *o++ = DIGITS[v >> 12 & 63];
        *o++ = i + 1 < n ? DIGITS[v >> 6 & 63] : '=';
        *o++ = '=';
    }
}

// Fills the picture's rows; a terminal row that shows the same card row as the one above is a
// copy of it.
void build_rgb(const HostScreen& screen, const ImagePlace& place, std::vector<uint8_t>* rgb) {
    const int sw = screen.width, sh = screen.height;
    std::vector<uint16_t> spans;
    // The spans must add up to place.width: the loop below writes one pixel for each count, and
    // the row has room for no more.
    image_spans(place.width, sw, &spans);
    size_t row_bytes = size_t(place.width) * 3;
    rgb->resize(row_bytes * size_t(place.height));
    uint8_t colour[16][3];
    for (int c = 0; c < 16; ++c) {
        colour[c][0] = uint8_t(screen.colours[c] >> 16);
        colour[c][1] = uint8_t(screen.colours[c] >> 8);
        colour[c][2] = uint8_t(screen.colours[c]);
    }
    int last = -1;
    for (int y = 0; y < place.height; ++y) {
        uint8_t* row = rgb->data() + row_bytes * size_t(y);
        // Stays below sh, as y is below place.height: with 200 card rows on 400, y = 399 gives
        // 199.
        int card_row = int(int64_t(y) * sh / place.height);
        if (card_row == last) {
            std::memcpy(row, row - row_bytes, row_bytes);
            continue;
        }
        last = card_row;
        const uint8_t* pixels = screen.pixels + size_t(card_row) * sw;
        for (int x = 0; x < sw; ++x)
            for (uint16_t n = spans[size_t(x)]; n > 0; --n) {
                std::memcpy(row, colour[pixels[x] & 15], 3);
                row += 3;
            }
    }
}

} // namespace

int kitty_frames_built() {
    return 1;
}

int kitty_frame(const HostScreen& screen, const ImagePlace& place, std::string* out) {
    if (place.width <= 0 || place.height <= 0 || screen.width == 0 || screen.height == 0) return 0;
    static std::vector<uint8_t> rgb, packed;
    build_rgb(screen, place, &rgb);
    // compress2 takes the room from packed_size and leaves the compressed length there; packed
    // itself keeps the larger size.
    uLongf packed_size = compressBound(uLong(rgb.size()));
    packed.resize(packed_size);
    // The fastest level: the rows repeat, which deflate finds at any level.
    if (compress2(packed.data(), &packed_size, rgb.data(), uLong(rgb.size()), 1) != Z_OK) return 0;

    // Nothing is appended before this point, so a return of 0 leaves the string as it was.
    out->append(KITTY_DELETE_ALL);
    put_cursor(out, unsigned(place.row + 1), unsigned(place.column + 1));
    // A multiple of 3, so that only the last piece can end in padding: 7000 bytes go as 3072, 3072
    // and 856, the last with m=0.
    constexpr size_t CHUNK = 3072; // bytes: 4096 characters of base64
    for (size_t at = 0; at < packed_size; at += CHUNK) {
        size_t n = packed_size - at < CHUNK ? packed_size - at : CHUNK;
        bool more = at + n < packed_size;
        out->append("\x1b_G");
        if (at == 0) {
            out->append("a=T,f=24,o=z,q=2,C=1,s=");
            put_number(out, unsigned(place.width));
            out->append(",v=");
            put_number(out, unsigned(place.height));
            out->append(",X=");
            put_number(out, unsigned(place.x_offset));
            out->append(",Y=");
            put_number(out, unsigned(place.y_offset));
            out->push_back(',');
        }
        out->append(more ? "m=1" : "m=0");
        if (at > 0) out->append(",q=2");
        out->push_back(';');
        put_base64(out, packed.data() + at, n);
        out->append("\x1b\\");
    }
    return 1;
}

#endif
