// Pictures of today made in the tests through the libraries themselves (libspng, giflib,
// libjpeg-turbo, libwebp), and the rule they are read by, worked out here on its own: laid over
// white, then the nearest of the sixteen colours.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

struct Rgba {
    uint8_t r, g, b, a;
};
// A picture as its maker means it: width × height pixels, row by row.
struct Pixels {
    uint32_t width = 0, height = 0;
    std::vector<Rgba> at;
    Rgba& operator()(uint32_t x, uint32_t y) { return at[size_t(y) * width + x]; }
    Rgba operator()(uint32_t x, uint32_t y) const { return at[size_t(y) * width + x]; }
};
Pixels pixels_of(uint32_t width, uint32_t height, Rgba (*colour)(uint32_t x, uint32_t y));

// The colour indices the store should hold for a picture: each pixel over white and to the
// nearest of the sixteen.
std::vector<uint8_t> indices_by_the_rule(const Pixels& p);
// The store's indices, row by row, of its first `width` columns; a picture of one plane as
// black 0 and white 15.
std::vector<uint8_t> store_indices(uint32_t width, uint32_t height);

// Portable Network Graphics: colour type (0, 2, 3, 4, 6) and bit depth as the file holds them,
// the samples packed as the format packs them (rows of whole bytes; 16 bits in the host's
// order, which libspng's encoder takes).
struct PngMaking {
    uint32_t width, height;
    uint8_t colour_type, depth;
    bool interlaced;
    Bytes samples;                                   // the rows, packed
    std::vector<Rgba> palette;                       // type 3; alpha below 255 goes to a tRNS chunk
    int key_red = -1, key_green = -1, key_blue = -1; // types 0 (key_red) and 2: a tRNS colour
};
Bytes png_made(const PngMaking& m); // empty when the library refused

// GIF: frames of indices into a colour table, one frame or more (an animation).
struct GifFrame {
    uint32_t left, top, width, height;
    bool interlaced;
    std::vector<uint8_t> indices; // row by row, top to bottom
    std::vector<Rgba> local;      // a local colour table, or none
    int transparent = -1;
};
Bytes gif_made(uint32_t width, uint32_t height, const std::vector<Rgba>& global,
               const std::vector<GifFrame>& frames);

// JPEG of a picture's colours (greyscale: the red), with an EXIF orientation where it is not 0.
enum class JpegForm { Colour, Grey, Progressive, Cmyk };
Bytes jpeg_made(const Pixels& p, JpegForm form, int orientation = 0);
// The library's own decoding of the same bytes, as it stands in the file (not turned).
Pixels jpeg_decoded(const Bytes& jpeg);

// WebP, lossless (exact) or lossy.
Bytes webp_made(const Pixels& p, bool lossless);
Pixels webp_decoded(const Bytes& webp);
// A lossless WebP animation of the frames, each the size of the canvas; empty without the
// library's muxer.
Bytes webp_animation_made(const std::vector<Pixels>& frames);
