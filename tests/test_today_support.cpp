/*
 * Builds small images in memory for tests, encodes them as PNG, GIF, JPEG or WebP, and gives the
 * pixels or palette indices to compare against. Pixels is the common currency: pixels_of fills one
 * from a colour function, some encoders take it and the decoders return it. Expected indices come
 * from blending and colour matching, actual ones from the image store's bit planes. Each codec is
 * compiled in only under its macro; otherwise a stub with the same signature returns an empty
 * result, so callers still link. The functions keep no state between calls, apart from what
 * store_indices reads from the image store.
 */
#include "tests/test_today_support.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/colour_rule.h"
#include "image/image_store.h"

#ifdef QUILLET_HAVE_PNG
#include <spng.h>
#endif
#ifdef QUILLET_HAVE_GIF
#include <gif_lib.h>
#endif
#ifdef QUILLET_HAVE_JPEG
#include <jerror.h>
#include <jpeglib.h>
#endif
#ifdef QUILLET_HAVE_WEBP
#include <webp/decode.h>
#include <webp/encode.h>
#endif
#ifdef QUILLET_HAVE_WEBPMUX
#include <webp/mux.h>
#endif

Pixels pixels_of(uint32_t width, uint32_t height, Rgba (*colour)(uint32_t, uint32_t)) {
    Pixels p;
    p.width = width;
    p.height = height;
    // Widening before the multiplication keeps the count from wrapping in 32 bits. The vector must
    // have its full size before the loop, which assigns in place.
    p.at.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) p(x, y) = colour(x, y);
    return p;
}

// Gives one index per pixel, in the order of p.at, so it can be compared with store_indices when
// the store holds the whole image.
std::vector<uint8_t> indices_by_the_rule(const Pixels& p) {
    std::vector<uint8_t> out;
    for (const Rgba& c : p.at) {
        // Blends the channel over white, with 127 added so that the division rounds to nearest.
        // Black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127; alpha 255 leaves the value
        // as it is and alpha 0 gives 255.
        auto over = [&](uint8_t v) {
            return uint8_t((uint32_t(v) * c.a + 255u * (255u - c.a) + 127u) / 255u);
        };
        out.push_back(nearest_default_colour(over(c.r), over(c.g), over(c.b)));
    }
    return out;
}

// Reads indices back from the store's planes, row by row. The area is clipped to the store's own
// size, so the result is shorter than width * height when the store is smaller.
std::vector<uint8_t> store_indices(uint32_t width, uint32_t height) {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < height && y < h; ++y)
        for (uint32_t x = 0; x < width && x < w; ++x) {
            // Gathers one bit from each plane, plane 0 being the lowest bit of the index. The
            // leftmost pixel is a byte's top bit: x = 10 is read from byte 1, shifted right by 5.
            uint8_t index = 0;
            for (uint16_t p = 0; p < planes; ++p)
                if (image_row_ptr(uint16_t(y), p)[x / 8] >> (7 - x % 8) & 1)
                    index = uint8_t(index | 1 << p);
            // A single plane can only say 0 or 1, so a set bit is widened to 15, the top of the
            // four-bit range.
            out.push_back(planes == 1 ? (index ? 15 : 0) : index);
        }
    return out;
}

#ifdef QUILLET_HAVE_PNG
Bytes png_made(const PngMaking& m) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{m.width, m.height, m.depth, m.colour_type, 0, 0, uint8_t(m.interlaced)};
    spng_set_ihdr(ctx, &ihdr);
    // The header is set first because the chunks below are checked against its colour type. The
    // palette may have at most 256 entries, the size of the arrays filled here.
    if (m.colour_type == 3) {
        spng_plte plte{};
        spng_trns trns{};
        plte.n_entries = uint32_t(m.palette.size());
        for (size_t i = 0; i < m.palette.size(); ++i) {
            plte.entries[i] = {m.palette[i].r, m.palette[i].g, m.palette[i].b, 255};
            trns.type3_alpha[i] = m.palette[i].a;
            // Ends up one past the last entry that isn't opaque, since PNG takes missing entries
            // as opaque. Alphas 255, 0, 255 give 2, and a wholly opaque palette gives 0 and no
            // transparency chunk.
            if (m.palette[i].a != 255) trns.n_type3_entries = uint32_t(i + 1);
        }
        spng_set_plte(ctx, &plte);
        if (trns.n_type3_entries) spng_set_trns(ctx, &trns);
    }
    // A negative red means no colour key. Grey and red are both filled from key_red, so one field
    // serves greyscale and truecolour; a negative green or blue counts as 0.
    if (m.key_red >= 0) {
        spng_trns trns{};
        trns.gray = trns.red = uint16_t(m.key_red);
        trns.green = uint16_t(m.key_green < 0 ? 0 : m.key_green);
        trns.blue = uint16_t(m.key_blue < 0 ? 0 : m.key_blue);
        spng_set_trns(ctx, &trns);
    }
    Bytes out;
    // SPNG_FMT_PNG means the samples are already laid out at the header's depth and colour type,
    // so their size must match it.
    int e = spng_encode_image(ctx, m.samples.data(), m.samples.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
    if (e == 0) {
        size_t n = 0;
        // The buffer passes to the caller here, hence the free after copying. If encoding fails,
        // out stays empty.
        void* png = spng_get_png_buffer(ctx, &n, &e);
        if (png) out.assign(static_cast<uint8_t*>(png), static_cast<uint8_t*>(png) + n);
        std::free(png);
    }
    spng_ctx_free(ctx);
    return out;
}
#else
Bytes png_made(const PngMaking&) {
    return {};
}
#endif

#ifdef QUILLET_HAVE_GIF
// Output callback for giflib, which takes any count other than n as a write error. UserData is the
// Bytes pointer given to EGifOpen.
static int gif_write(GifFileType* gif, const GifByteType* bytes, int n) {
    Bytes* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

static ColorMapObject* gif_map(const std::vector<Rgba>& colours) {
    if (colours.empty()) return nullptr;
    // GIF colour tables hold a power of two entries, and GifMakeMapObject refuses other counts.
    // Five colours become a table of 8, the last three black.
    int n = 2;
    while (n < int(colours.size())) n *= 2;
    std::vector<GifColorType> c(size_t(n), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colours.size(); ++i) c[i] = {colours[i].r, colours[i].g, colours[i].b};
    return GifMakeMapObject(n, c.data());
}

Bytes gif_made(uint32_t width, uint32_t height, const std::vector<Rgba>& global,
               const std::vector<GifFrame>& frames) {
    Bytes out;
    int error;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    // Graphics control extensions belong to GIF89a, and the version must be chosen before the
    // screen descriptor writes the header.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = gif_map(global);
    EGifPutScreenDesc(gif, int(width), int(height), 8, 0, map);
    for (const GifFrame& f : frames) {
        // The extension applies to the image that follows it, so it goes before the descriptor. A
        // negative index means no transparency; the delay of 10 is in hundredths of a second.
        if (f.transparent >= 0) {
            GraphicsControlBlock gcb{0, false, 10, f.transparent};
            GifByteType ext[4];
            size_t n = EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        }
        ColorMapObject* local = gif_map(f.local);
        EGifPutImageDesc(gif, int(f.left), int(f.top), int(f.width), int(f.height), f.interlaced,
                         local);
        // An interlaced frame's lines go in the order of its four passes.
        std::vector<uint32_t> order;
        // giflib writes lines in the order given, so the reordering is done here. A height of 10
        // gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        if (f.interlaced) {
            for (uint32_t start : {0u, 4u, 2u, 1u})
                for (uint32_t y = start; y < f.height; y += start == 0   ? 8
                                                            : start == 4 ? 8
                                                            : start == 2 ? 4
                                                                         : 2)
                    order.push_back(y);
        } else {
            for (uint32_t y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (uint32_t y : order) {
            // A copy is needed because EGifPutLine takes a mutable pointer and may mask the pixels
            // in place. f.indices must hold width * height entries in plain top-to-bottom order.
            std::vector<uint8_t> line(f.indices.begin() + long(y * f.width),
                                      f.indices.begin() + long((y + 1) * f.width));
            EGifPutLine(gif, line.data(), int(f.width));
        }
        if (local) GifFreeMapObject(local);
    }
    // Closing writes the trailer through gif_write, so out is complete only after this call.
    EGifCloseFile(gif, &error);
    if (map) GifFreeMapObject(map);
    return out;
}
#else
Bytes gif_made(uint32_t, uint32_t, const std::vector<Rgba>&, const std::vector<GifFrame>&) {
    return {};
}
#endif

#ifdef QUILLET_HAVE_JPEG
Bytes jpeg_made(const Pixels& p, JpegForm form, int orientation) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so no failure is returned to the
    // caller.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = p.width;
    c.image_height = p.height;
    // Size, component count and colour space must be set before jpeg_set_defaults, which derives
    // the file's colour space from them.
    c.input_components = form == JpegForm::Grey ? 1 : form == JpegForm::Cmyk ? 4 : 3;
    c.in_color_space = form == JpegForm::Grey   ? JCS_GRAYSCALE
                       : form == JpegForm::Cmyk ? JCS_CMYK
                                                : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (form == JpegForm::Progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Markers are accepted only between starting compression and the first scanline. An
    // orientation of 0 writes no Exif block.
    if (orientation) {
        // "Exif\0\0", a little-endian TIFF header and one entry: orientation, a short.
        const uint8_t exif[] = {'E', 'x',  'i',  'f', 0,
                                0,   'I',  'I',  42,  0,
                                8,   0,    0,    0,   1,
                                0,   0x12, 0x01, 3,   0,
                                1,   0,    0,    0,   uint8_t(orientation),
                                0,   0,    0,    0,   0,
                                0,   0};
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }
    // Four bytes per pixel fit the widest form, Cmyk; the others use only the front of the row.
    std::vector<uint8_t> row(size_t(p.width) * 4);
    while (c.next_scanline < c.image_height) {
        for (uint32_t x = 0; x < p.width; ++x) {
            Rgba v = p(x, c.next_scanline);
            if (form == JpegForm::Grey) {
                row[x] = v.r;
            } else if (form == JpegForm::Cmyk) {
                // The channels go in unconverted as the first three inks, with the fourth at 0.
                // Grey likewise takes red alone.
                row[4 * x] = v.r, row[4 * x + 1] = v.g, row[4 * x + 2] = v.b, row[4 * x + 3] = 0;
            } else {
                row[3 * x] = v.r, row[3 * x + 1] = v.g, row[3 * x + 2] = v.b;
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    // With a null starting buffer, jpeg_mem_dest allocates with malloc and leaves the release to
    // the caller.
    std::free(buffer);
    return out;
}

Pixels jpeg_decoded(const Bytes& jpeg) {
    jpeg_decompress_struct c{};
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, jpeg.data(), jpeg.size());
    jpeg_read_header(&c, TRUE);
    // Must come after the header is read, which sets the default, and before decompression starts,
    // which fixes the output size and format.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    Pixels p;
    p.width = c.output_width;
    p.height = c.output_height;
    p.at.resize(size_t(p.width) * p.height);
    std::vector<uint8_t> row(size_t(p.width) * 3);
    while (c.output_scanline < c.output_height) {
        // Saved first because reading a line advances output_scanline.
        uint32_t y = c.output_scanline;
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&c, &r, 1);
        for (uint32_t x = 0; x < p.width; ++x)
            p(x, y) = {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return p;
}
#else
Bytes jpeg_made(const Pixels&, JpegForm, int) {
    return {};
}
Pixels jpeg_decoded(const Bytes&) {
    return {};
}
#endif

#ifdef QUILLET_HAVE_WEBP
Bytes webp_made(const Pixels& p, bool lossless) {
    std::vector<uint8_t> rgba;
    for (const Rgba& c : p.at) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    uint8_t* out = nullptr;
    // Lossless keeps visible pixels exact, but by default the encoder may change the colour
    // beneath fully transparent ones. The lossy path uses quality 90.
    size_t n = lossless ? WebPEncodeLosslessRGBA(rgba.data(), int(p.width), int(p.height),
                                                 int(p.width * 4), &out)
                        : WebPEncodeRGBA(rgba.data(), int(p.width), int(p.height), int(p.width * 4),
                                         90, &out);
    Bytes bytes(out, out + n);
    WebPFree(out);
    return bytes;
}

Pixels webp_decoded(const Bytes& webp) {
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(webp.data(), webp.size(), &w, &h);
    Pixels p;
    p.width = uint32_t(w);
    p.height = uint32_t(h);
    for (int i = 0; i < w * h; ++i)
        p.at.push_back({rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]});
    WebPFree(rgba);
    return p;
}
#else
Bytes webp_made(const Pixels&, bool) {
    return {};
}
Pixels webp_decoded(const Bytes&) {
    return {};
}
#endif

#ifdef QUILLET_HAVE_WEBPMUX
Bytes webp_animation_made(const std::vector<Pixels>& frames) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    // at(0) throws on an empty list. The first frame sets the canvas, and the encoder accepts only
    // frames of that size.
    const Pixels& first = frames.at(0);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(int(first.width), int(first.height), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int at = 0;
    for (const Pixels& p : frames) {
        std::vector<uint8_t> rgba;
        for (const Rgba& c : p.at) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Set before the import so the pixels are stored as ARGB, which lossless coding works
        // from, rather than as YUV.
        picture.use_argb = 1;
        picture.width = int(p.width);
        picture.height = int(p.height);
        WebPPictureImportRGBA(&picture, rgba.data(), int(p.width * 4));
        WebPAnimEncoderAdd(encoder, &picture, at, &config);
        WebPPictureFree(&picture);
        at += 100;
    }
    // A null frame marks the end and gives the last frame its duration: three frames start at 0,
    // 100 and 200 ms and end at 300.
    WebPAnimEncoderAdd(encoder, nullptr, at, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return out;
}
#else
Bytes webp_animation_made(const std::vector<Pixels>&) {
    return {};
}
#endif
