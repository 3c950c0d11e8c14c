#include "host/drawing/kitty_frame.h"

#include <cstring>
#include <vector>

#include "host/drawing/frame_text.h"

#ifdef QUILLET_HAVE_ZLIB
#include <zlib.h>
#endif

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

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// A PNG chunk whose name and `length` bytes of body are in place after its length field: the
// length before them, the CRC of name and body after.
void end_chunk(uint8_t* chunk, uint32_t length) {
    put_be32(chunk, length);
    put_be32(chunk + 8 + length, uint32_t(crc32(0, chunk + 4, length + 4)));
}

// The PNG's rows as they are deflated: a filter byte, then two pixels a byte, the left one high.
// A terminal row that shows the same card row as the one above is filtered Up, which leaves it
// all zeros.
void build_rows(const HostScreen& screen, const ImagePlace& place, std::vector<uint8_t>* rows) {
    const int sw = screen.width, sh = screen.height;
    const size_t w = size_t(place.width), row_bytes = 1 + (w + 1) / 2;
    // The card column of each terminal pixel, so that a row is read straight into pairs.
    static std::vector<uint16_t> spans, column;
    image_spans(place.width, sw, &spans);
    column.resize(w);
    for (size_t x = 0, i = 0; x < size_t(sw); ++x)
        for (uint16_t n = spans[x]; n > 0; --n) column[i++] = uint16_t(x);
    rows->resize(row_bytes * size_t(place.height));
    int last = -1;
    for (int y = 0; y < place.height; ++y) {
        uint8_t* row = rows->data() + row_bytes * size_t(y);
        int card_row = int(int64_t(y) * sh / place.height);
        if (card_row == last) {
            row[0] = 2;
            std::memset(row + 1, 0, row_bytes - 1);
            continue;
        }
        last = card_row;
        const uint8_t* pixels = screen.pixels + size_t(card_row) * sw;
        row[0] = 0;
        for (size_t i = 0; i < w / 2; ++i)
            row[1 + i] =
                uint8_t((pixels[column[2 * i]] & 15) << 4 | (pixels[column[2 * i + 1]] & 15));
        if (w & 1) row[row_bytes - 1] = uint8_t((pixels[column[w - 1]] & 15) << 4);
    }
}

// The rows deflated into `out`, which has room for compressBound of them; their size, 0 when
// deflate failed. Only runs of one byte are looked for: the rows filtered Up are such runs, and so
// are card pixels shown side by side in one colour, and the search for them is quicker than
// level 1's for matches and finds a smaller picture here.
size_t deflate_rows(const std::vector<uint8_t>& rows, uint8_t* out, size_t room) {
    z_stream z = {};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return 0;
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    z.next_in = const_cast<uint8_t*>(rows.data());
    z.avail_in = uInt(rows.size());
    z.next_out = out;
    z.avail_out = uInt(room);
    return deflate(&z, Z_FINISH) == Z_STREAM_END ? size_t(z.total_out) : 0;
}

} // namespace

int kitty_frames_built() {
    return 1;
}

int kitty_frame(const HostScreen& screen, const ImagePlace& place, std::string* out) {
    if (place.width <= 0 || place.height <= 0 || screen.width == 0 || screen.height == 0) return 0;
    static std::vector<uint8_t> rows, png;
    build_rows(screen, place, &rows);

    // Signature, IHDR, PLTE of the sixteen colours, one IDAT, IEND.
    constexpr size_t IHDR = 8, PLTE = IHDR + 12 + 13, IDAT = PLTE + 12 + 48;
    size_t room = compressBound(uLong(rows.size()));
    png.resize(IDAT + 12 + room + 12);
    uint8_t* p = png.data();
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::memcpy(p, SIGNATURE, 8);
    std::memcpy(p + IHDR + 4, "IHDR", 4);
    put_be32(p + IHDR + 8, uint32_t(place.width));
    put_be32(p + IHDR + 12, uint32_t(place.height));
    // 4 bits a pixel, colour type 3 (palette); deflate, filters by row, no interlace.
    static const uint8_t FORM[5] = {4, 3, 0, 0, 0};
    std::memcpy(p + IHDR + 16, FORM, 5);
    end_chunk(p + IHDR, 13);
    std::memcpy(p + PLTE + 4, "PLTE", 4);
    for (int c = 0; c < 16; ++c) {
        uint8_t* rgb = p + PLTE + 8 + 3 * c;
        rgb[0] = uint8_t(screen.colours[c] >> 16);
        rgb[1] = uint8_t(screen.colours[c] >> 8);
        rgb[2] = uint8_t(screen.colours[c]);
    }
    end_chunk(p + PLTE, 48);
    std::memcpy(p + IDAT + 4, "IDAT", 4);
    size_t packed = deflate_rows(rows, p + IDAT + 8, room);
    if (packed == 0) return 0;
    end_chunk(p + IDAT, uint32_t(packed));
    const size_t iend = IDAT + 12 + packed, png_size = iend + 12;
    std::memcpy(p + iend + 4, "IEND", 4);
    end_chunk(p + iend, 0);

    out->append(KITTY_DELETE_ALL);
    put_cursor(out, unsigned(place.row + 1), unsigned(place.column + 1));
    constexpr size_t CHUNK = 3072; // bytes: 4096 characters of base64
    for (size_t at = 0; at < png_size; at += CHUNK) {
        size_t n = png_size - at < CHUNK ? png_size - at : CHUNK;
        bool more = at + n < png_size;
        out->append("\x1b_G");
        if (at == 0) {
            out->append("a=T,f=100,q=2,C=1,X=");
            put_number(out, unsigned(place.x_offset));
            out->append(",Y=");
            put_number(out, unsigned(place.y_offset));
            out->push_back(',');
        }
        out->append(more ? "m=1" : "m=0");
        if (at > 0) out->append(",q=2");
        out->push_back(';');
        put_base64(out, png.data() + at, n);
        out->append("\x1b\\");
    }
    return 1;
}

#endif
