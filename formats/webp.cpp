/*
 * Decodes the first frame of a WebP file into the picture store, over a white canvas. The path
 * form reads the file whole and hands the bytes to the memory form, which finds the frame with the
 * demuxer, decodes it into one buffer and passes it on as canvas-wide RGB rows. Data that ends
 * early still gives the rows decoded until then. The table of library calls and the memory limit
 * are shared by all reads; built without the library, a read only gives the reason.
 */
#include "formats/webp.h"

#include <cstring>
#include <memory>

#include "formats/library_calls.h"
#include "formats/picture_rows.h"
#include "formats/whole_file.h"
#include "image/image_store.h"

#ifdef QUILLET_HAVE_WEBP
#include <webp/decode.h>
#include <webp/demux.h>
#endif

// In bytes, 256 MiB at first; it is compared with the decoded frame alone, not with the file's
// bytes or the canvas row.
static size_t memory_limit = size_t(256) << 20;

void webp_memory_limit_set(size_t bytes) {
    memory_limit = bytes;
}

#ifdef QUILLET_HAVE_WEBP

namespace {

// The library's calls, looked up when the first such picture is read.
struct WebpCalls {
    bool tried, loaded;
    decltype(&::WebPINewRGB) WebPINewRGB;
    decltype(&::WebPIUpdate) WebPIUpdate;
    decltype(&::WebPIDecGetRGB) WebPIDecGetRGB;
    decltype(&::WebPIDelete) WebPIDelete;
    decltype(&::WebPDemuxInternal) WebPDemuxInternal;
    decltype(&::WebPDemuxGetI) WebPDemuxGetI;
    decltype(&::WebPDemuxGetFrame) WebPDemuxGetFrame;
    decltype(&::WebPDemuxReleaseIterator) WebPDemuxReleaseIterator;
    decltype(&::WebPDemuxDelete) WebPDemuxDelete;
};
WebpCalls lib{};

// 1 when the library is there, else 0 with the reason.
int library_loaded(Reason* why) {
    // One attempt a run: a failed load is remembered too, so later reads fail at once with the
    // same reason.
    if (!lib.tried) {
        lib.tried = true;
        void* lib0 = library_open(QUILLET_SONAME_webp);
        void* lib1 = library_open(QUILLET_SONAME_webpdemux);
        lib.loaded =
            LIBRARY_CALL(lib0, lib, WebPINewRGB) && LIBRARY_CALL(lib0, lib, WebPIUpdate) &&
            LIBRARY_CALL(lib0, lib, WebPIDecGetRGB) && LIBRARY_CALL(lib0, lib, WebPIDelete) &&
            LIBRARY_CALL(lib1, lib, WebPDemuxInternal) && LIBRARY_CALL(lib1, lib, WebPDemuxGetI) &&
            LIBRARY_CALL(lib1, lib, WebPDemuxGetFrame) &&
            LIBRARY_CALL(lib1, lib, WebPDemuxReleaseIterator) &&
            LIBRARY_CALL(lib1, lib, WebPDemuxDelete);
    }
    if (!lib.loaded)
        reason_set(why, "cannot load %s and %s, through which Quillet reads WebP pictures",
                   QUILLET_SONAME_webp, QUILLET_SONAME_webpdemux);
    return lib.loaded;
}

struct DemuxDelete {
    void operator()(WebPDemuxer* d) const { lib.WebPDemuxDelete(d); }
};
struct DecoderDelete {
    void operator()(WebPIDecoder* d) const { lib.WebPIDelete(d); }
};
struct Frame {
    WebPIterator it{};
    // Set only when WebPDemuxGetFrame succeeded, so an iterator that was never filled is not
    // released.
    bool had = false;
    ~Frame() {
        if (had) lib.WebPDemuxReleaseIterator(&it);
    }
};

} // namespace

ReadResult read_webp(const uint8_t* bytes, size_t size, Reason* why) {
    image_free(); // a file refused leaves no picture
    if (!library_loaded(why)) return READ_FAILED;
    // The size is tested first, so that neither comparison reads past a short input: the tags are
    // bytes 0 to 3 and 8 to 11.
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WEBP", 4) != 0) {
        reason_set(why, "not a WebP picture");
        return READ_FAILED;
    }
    WebPData data{bytes, size};
    WebPDemuxState state;
    std::unique_ptr<WebPDemuxer, DemuxDelete> demux(
        lib.WebPDemuxInternal(&data, 1, &state, WEBP_DEMUX_ABI_VERSION));
    // Declared after `demux` and so destroyed before it: the iterator is released while its
    // demuxer still exists.
    Frame frame;
    // The demuxer counts frames from 1; 0 would ask for the last one.
    if (demux) frame.had = lib.WebPDemuxGetFrame(demux.get(), 1, &frame.it) != 0;
    if (!demux || !frame.had) {
        reason_set(why, state == WEBP_DEMUX_PARSE_ERROR ? "its header is damaged"
                                                        : "the file ends before its first frame");
        return READ_FAILED;
    }
    const WebPIterator& it = frame.it;
    uint32_t width = lib.WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    uint32_t height = lib.WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    // The sums are made in 64 bits, so they cannot wrap. A frame 100 wide at offset 10 needs a
    // canvas of at least 110; on one of 109 it is refused.
    if (it.width <= 0 || it.height <= 0 || it.x_offset < 0 || it.y_offset < 0 ||
        uint64_t(it.x_offset) + uint32_t(it.width) > width ||
        uint64_t(it.y_offset) + uint32_t(it.height) > height) {
        reason_set(why, "its first frame lies outside the canvas");
        return READ_FAILED;
    }
    const uint32_t fw = uint32_t(it.width), fh = uint32_t(it.height);
    PictureRows rows;
    if (!picture_rows_begin(&rows, width, height, why)) return READ_FAILED;
    // A frame without transparency is decoded as red, green, blue: a quarter less to hold.
    const bool alpha = it.has_alpha != 0;
    // A 640 x 480 frame takes 1920 bytes a row and 921600 in all, or 2560 and 1228800 with
    // transparency.
    const size_t stride = size_t(fw) * (alpha ? 4 : 3), whole = stride * fh;
    if (whole > memory_limit) {
        reason_set(why, "a frame of %u x %u is more than Quillet decodes (%lu MiB)", unsigned(fw),
                   unsigned(fh), (unsigned long)(memory_limit >> 20));
        // Once picture_rows_begin has succeeded, each way out goes through picture_rows_end.
        return picture_rows_end(&rows, READ_FAILED, why);
    }
    Buffer decoded = buffer_alloc(whole);
    Buffer rgb = buffer_alloc(size_t(width) * 3);
    if (!decoded || !rgb) {
        reason_set(why, "not enough memory for a frame of %u x %u", unsigned(fw), unsigned(fh));
        return picture_rows_end(&rows, READ_FAILED, why);
    }
    // The decoder writes straight into `decoded`, which is declared earlier and so outlives it.
    std::unique_ptr<WebPIDecoder, DecoderDelete> decoder(
        lib.WebPINewRGB(alpha ? MODE_RGBA : MODE_RGB, decoded.get(), whole, int(stride)));
    if (!decoder) {
        reason_set(why, "not enough memory to begin the frame");
        return picture_rows_end(&rows, READ_FAILED, why);
    }
    // The incremental decoder is used because it can report the rows finished before the data ran
    // out; the whole fragment is given in one call, and a suspended status means that it wanted
    // more.
    VP8StatusCode status = lib.WebPIUpdate(decoder.get(), it.fragment.bytes, it.fragment.size);
    int last_y = 0;
    if (status == VP8_STATUS_OK || status == VP8_STATUS_SUSPENDED)
        lib.WebPIDecGetRGB(decoder.get(), &last_y, nullptr, nullptr, nullptr);
    if (last_y < 0) last_y = 0;
    // For 480 rows with `last_y` at 200, a suspended decode gives 200 and a finished one 480. Any
    // other status left `last_y` at 0, so nothing is given and the read fails.
    uint32_t given = status == VP8_STATUS_OK ? fh : uint32_t(last_y) < fh ? uint32_t(last_y) : fh;
    ReadResult result = READ_COMPLETE;
    if (given < fh) {
        result = given ? READ_PARTIAL : READ_FAILED;
        if (status == VP8_STATUS_SUSPENDED)
            reason_set(why, "the data ends in row %u of %u", unsigned(given) + 1, unsigned(fh));
        else
            reason_set(why, "its data is damaged in row %u of %u", unsigned(given) + 1,
                       unsigned(fh));
    }
    if (result != READ_FAILED) {
        // The canvas is white paper around the frame, as the store's rows begin; rows not given
        // stay so.
        std::memset(rgb.get(), 255, size_t(width) * 3);
        // One row buffer serves the whole frame: each pass overwrites the same columns, and the
        // margins left and right of them stay white from the fill above.
        for (uint32_t in = 0; in < given; ++in) {
            const uint8_t* row = decoded.get() + size_t(in) * stride;
            uint8_t* to = rgb.get() + size_t(it.x_offset) * 3;
            if (alpha)
                rgba_over_white(row, fw, to);
            else
                std::memcpy(to, row, size_t(fw) * 3);
            // Frame row 0 at a vertical offset of 20 is canvas row 20. A refused row ends the
            // copying, and picture_rows_end still runs.
            if (!picture_rows_put(&rows, rgb.get(), uint16_t(uint32_t(it.y_offset) + in))) break;
        }
    }
    return picture_rows_end(&rows, result, why);
}

#else

ReadResult read_webp(const uint8_t*, size_t, Reason* why) {
    reason_set(why, "Quillet was built without WebP support: install libwebp-dev and build again");
    return READ_FAILED;
}

#endif

ReadResult read_webp(const char* path, Reason* why) {
    Buffer bytes;
    size_t size = 0;
    if (!read_whole_file(path, &bytes, &size, why)) return READ_FAILED;
    return read_webp(bytes.get(), size, why);
}
