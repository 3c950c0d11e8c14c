/*
 * Decodes PNG data from memory or an open file into the image store, one row at a time through
 * PictureRows. Both read_png overloads wrap their input in a ByteSource and share read_png_from,
 * which loads libspng on first use, reads the header, then takes one of two paths: plain pictures
 * are decoded row by row, interlaced ones whole before their first row is stored. Either way
 * to_rgb flattens each row over white. The memory limit and the checksum switch are file-wide
 * state, consulted during each read, so they must be set before it.
 */
#include "formats/png.h"

#include <cstring>
#include <memory>

#include "formats/byte_source.h"
#include "formats/library_calls.h"
#include "formats/picture_rows.h"
#include "image/image_store.h"

#ifdef QUILLET_HAVE_PNG
#include <spng.h>
#endif

static size_t memory_limit = size_t(256) << 20;

void png_memory_limit_set(size_t bytes) {
    memory_limit = bytes;
}

static bool checksums_ignored = false;

void png_checksums_ignored_set(bool ignored) {
    checksums_ignored = ignored;
}

bool png_signature(const uint8_t* bytes, size_t size) {
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The size test comes first, so fewer than 8 bytes give false without being compared.
    return size >= 8 && std::memcmp(bytes, SIGNATURE, 8) == 0;
}

#ifdef QUILLET_HAVE_PNG

namespace {

// The library's calls, looked up when the first such picture is read.
struct SpngCalls {
    bool tried, loaded;
    decltype(&::spng_ctx_new) spng_ctx_new;
    decltype(&::spng_ctx_free) spng_ctx_free;
    decltype(&::spng_set_chunk_limits) spng_set_chunk_limits;
    decltype(&::spng_set_crc_action) spng_set_crc_action;
    decltype(&::spng_set_png_stream) spng_set_png_stream;
    decltype(&::spng_set_png_buffer) spng_set_png_buffer;
    decltype(&::spng_get_ihdr) spng_get_ihdr;
    decltype(&::spng_strerror) spng_strerror;
    decltype(&::spng_decode_image) spng_decode_image;
    decltype(&::spng_decode_row) spng_decode_row;
    decltype(&::spng_decoded_image_size) spng_decoded_image_size;
};
SpngCalls lib{};

// 1 when the library is there, else 0 with the reason.
int library_loaded(Reason* why) {
    // The load is tried once: tried is set before the outcome is known, so a failure is remembered
    // and later calls only set the reason again. The chain stops at the first call that cannot be
    // found, which leaves loaded false; no pointer in lib may be used unless this function
    // returned 1.
    if (!lib.tried) {
        lib.tried = true;
        void* lib0 = library_open(QUILLET_SONAME_spng);
        lib.loaded =
            LIBRARY_CALL(lib0, lib, spng_ctx_new) && LIBRARY_CALL(lib0, lib, spng_ctx_free) &&
            LIBRARY_CALL(lib0, lib, spng_set_chunk_limits) &&
            LIBRARY_CALL(lib0, lib, spng_set_crc_action) &&
            LIBRARY_CALL(lib0, lib, spng_set_png_stream) &&
            LIBRARY_CALL(lib0, lib, spng_set_png_buffer) &&
            LIBRARY_CALL(lib0, lib, spng_get_ihdr) && LIBRARY_CALL(lib0, lib, spng_strerror) &&
            LIBRARY_CALL(lib0, lib, spng_decode_image) &&
            LIBRARY_CALL(lib0, lib, spng_decode_row) &&
            LIBRARY_CALL(lib0, lib, spng_decoded_image_size);
    }
    if (!lib.loaded)
        reason_set(why,
                   "cannot load %s, through which Quillet reads Portable Network Graphics pictures",
                   QUILLET_SONAME_spng);
    return lib.loaded;
}

// Frees through the looked-up pointer, so a context may exist only after library_loaded has
// succeeded.
struct ContextFree {
    void operator()(spng_ctx* c) const { lib.spng_ctx_free(c); }
};

// Largest chunk and chunk cache that a picture may carry: text and profiles are skipped, but a
// hostile file could ask for much more.
constexpr size_t CHUNK_LIMIT = size_t(16) << 20;

// A row of the decoded format (8 bits: RGBA8; 16 bits: RGBA16 in the host's order) to red,
// green, blue over white.
void to_rgb(const uint8_t* decoded, bool sixteen, uint32_t width, uint8_t* rgb) {
    if (!sixteen) {
        rgba_over_white(decoded, width, rgb);
        return;
    }
    // Each pixel is four 16-bit values, copied out because the byte pointer promises no alignment.
    // Levels drop to 8 bits before blending: black at alpha 32768 gives alpha 128, then (0 + 255 ×
    // 127 + 127) / 255 = 127.
    for (uint32_t x = 0; x < width; ++x, decoded += 8, rgb += 3) {
        uint16_t v[4];
        std::memcpy(v, decoded, 8);
        uint8_t a = level_of_16(v[3]);
        for (int k = 0; k < 3; ++k) rgb[k] = over_white(level_of_16(v[k]), a);
    }
}

// A file is read as the library asks, exactly what it asks for or the end.
int read_file_source(spng_ctx*, void* user, void* to, size_t n) {
    // Any short count is reported as the end of the data, which later becomes the "data ends"
    // reasons.
    return byte_source_read(static_cast<ByteSource*>(user), to, n) == n ? 0 : SPNG_IO_EOF;
}

ReadResult read_png_from(ByteSource* source, Reason* why) {
    image_free(); // a file refused leaves no picture
    if (!library_loaded(why)) return READ_FAILED;
    // Two checksums are switched off in two places: the compressed data's here, as a flag at
    // creation, and the chunks' by spng_set_crc_action below.
    std::unique_ptr<spng_ctx, ContextFree> ctx(
        lib.spng_ctx_new(checksums_ignored ? SPNG_CTX_IGNORE_ADLER32 : 0));
    if (!ctx) {
        reason_set(why, "not enough memory to begin the picture");
        return READ_FAILED;
    }
    // Set before the header is read, so that the limits hold from the first chunk on.
    lib.spng_set_chunk_limits(ctx.get(), CHUNK_LIMIT, CHUNK_LIMIT);
    if (checksums_ignored) lib.spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
    if (source->file)
        lib.spng_set_png_stream(ctx.get(), read_file_source, source);
    else
        lib.spng_set_png_buffer(ctx.get(), source->memory.bytes, source->memory.size);
    spng_ihdr ihdr;
    if (int e = lib.spng_get_ihdr(ctx.get(), &ihdr)) {
        if (e == SPNG_ESIGNATURE)
            reason_set(why, "not a Portable Network Graphics picture");
        else if (e == SPNG_IO_EOF || e == SPNG_IO_ERROR)
            reason_set(why, "the file ends in its header");
        else
            reason_set(why, "its header: %s", lib.spng_strerror(e));
        return READ_FAILED;
    }
    PictureRows rows;
    // Must come before the row loops: PictureRows keeps a 16-bit height, and the casts of y to
    // uint16_t rely on taller pictures being refused here. Once this succeeds, every way out goes
    // through picture_rows_end.
    if (!picture_rows_begin(&rows, ihdr.width, ihdr.height, why)) return READ_FAILED;

    const bool sixteen = ihdr.bit_depth == 16;
    const int format = sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    const size_t row_bytes = size_t(ihdr.width) * (sixteen ? 8 : 4);
    Buffer rgb = buffer_alloc(size_t(ihdr.width) * 3);
    if (!rgb) {
        reason_set(why, "not enough memory for the row buffers");
        return picture_rows_end(&rows, READ_FAILED, why);
    }
    ReadResult result = READ_COMPLETE;
    // Turns a library error into the result and reason. Rows already stored make the picture
    // partial, none make it failed; row counts from 0, so an end of data at row 99 of 200 reads
    // "row 100 of 200". SPNG_EOI is the normal end and changes nothing.
    auto ended = [&](int e, uint32_t row) {
        if (e == SPNG_EOI) return;
        result = rows.stored_rows ? READ_PARTIAL : READ_FAILED;
        if (e == SPNG_IO_EOF)
            reason_set(why, "the data ends in row %u of %u", unsigned(row) + 1,
                       unsigned(ihdr.height));
        else if (e == SPNG_EMEM)
            reason_set(why, "not enough memory for a picture of %u x %u in 16 colours",
                       unsigned(ihdr.width), unsigned(ihdr.height));
        else
            reason_set(why, "row %u of %u: %s", unsigned(row) + 1, unsigned(ihdr.height),
                       lib.spng_strerror(e));
    };
    if (ihdr.interlace_method == 0) {
        // Row by row: one row of the picture in memory at a time.
        Buffer decoded = buffer_alloc(row_bytes);
        // With no output buffer and the progressive flag, this call only prepares decoding; the
        // pixels come from spng_decode_row. A missing row buffer is treated as the library's own
        // out-of-memory error.
        int e = decoded ? lib.spng_decode_image(ctx.get(), nullptr, 0, format,
                                                SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)
                        : SPNG_EMEM;
        uint32_t y = 0;
        while (e == 0 && y < ihdr.height) {
            e = lib.spng_decode_row(ctx.get(), decoded.get(), row_bytes);
            // SPNG_EOI arrives together with the last row, so that row must still be stored. For
            // three rows the calls return 0, 0, SPNG_EOI, and y ends at 3.
            if (e != 0 && e != SPNG_EOI) break;
            to_rgb(decoded.get(), sixteen, ihdr.width, rgb.get());
            if (!picture_rows_put(&rows, rgb.get(), uint16_t(y))) break;
            ++y;
        }
        // When picture_rows_put fails, e may still be 0, so SPNG_EMEM stands in for it.
        if (y < ihdr.height) ended(e ? e : SPNG_EMEM, y);
    } else {
        // Adam7 spreads every row over seven passes: the whole picture is decoded first.
        size_t whole = 0;
        int e = lib.spng_decoded_image_size(ctx.get(), format, &whole);
        // A picture exactly at the limit passes: 8192 x 8192 at 4 bytes a pixel is 256 MiB, while
        // at 8 bytes a pixel it is refused.
        if (e == 0 && whole > memory_limit) {
            reason_set(
                why, "an interlaced picture of %u x %u is more than Quillet decodes (%lu MiB)",
                unsigned(ihdr.width), unsigned(ihdr.height), (unsigned long)(memory_limit >> 20));
            return picture_rows_end(&rows, READ_FAILED, why);
        }
        Buffer decoded = e == 0 ? buffer_alloc(whole) : Buffer();
        if (e == 0 && !decoded) e = SPNG_EMEM;
        if (e == 0)
            e = lib.spng_decode_image(ctx.get(), decoded.get(), whole, format, SPNG_DECODE_TRNS);
        if (e != 0) {
            // No row has been stored yet, so an error here means a failed read, never a partial
            // one.
            ended(e, 0);
        } else {
            for (uint32_t y = 0; y < ihdr.height; ++y) {
                to_rgb(decoded.get() + y * row_bytes, sixteen, ihdr.width, rgb.get());
                // Leaving the loop keeps result at READ_COMPLETE; picture_rows_end turns it into
                // READ_FAILED when memory ran short.
                if (!picture_rows_put(&rows, rgb.get(), uint16_t(y))) break;
            }
        }
    }
    return picture_rows_end(&rows, result, why);
}

} // namespace

#else

namespace {

// Same signature as the real reader, so both read_png overloads build unchanged; the store is
// emptied here too.
ReadResult read_png_from(ByteSource*, Reason* why) {
    image_free();
    reason_set(why, "Quillet was built without Portable Network Graphics support: install "
                    "libspng-dev and build again");
    return READ_FAILED;
}

} // namespace

#endif

ReadResult read_png(const uint8_t* bytes, size_t size, Reason* why) {
    ByteSource source = byte_source_memory(bytes, size);
    return read_png_from(&source, why);
}

ReadResult read_png(const char* path, Reason* why) {
    File f = file_open(path, "rb");
    if (!f) {
        reason_from_file(why);
        return READ_FAILED;
    }
    // The source borrows the handle, so f must stay open until read_png_from returns.
    ByteSource source = byte_source_file(f.get());
    return read_png_from(&source, why);
}
