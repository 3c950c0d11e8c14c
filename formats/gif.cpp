#include "formats/gif.h"

#include <cstring>
#include <memory>

#include "formats/byte_source.h"
#include "formats/library_calls.h"
#include "formats/picture_rows.h"
#include "image/image_store.h"

#ifdef QUILLET_HAVE_GIF
#include <gif_lib.h>
#endif

#ifdef QUILLET_HAVE_GIF

namespace {

// The library's calls, looked up when the first such picture is read.
struct GifCalls {
    bool tried, loaded;
    decltype(&::DGifOpen) DGifOpen;
    decltype(&::DGifCloseFile) DGifCloseFile;
    decltype(&::DGifGetRecordType) DGifGetRecordType;
    decltype(&::DGifGetLine) DGifGetLine;
    decltype(&::DGifGetImageDesc) DGifGetImageDesc;
    decltype(&::DGifGetExtension) DGifGetExtension;
    decltype(&::DGifGetExtensionNext) DGifGetExtensionNext;
    decltype(&::DGifExtensionToGCB) DGifExtensionToGCB;
    decltype(&::GifErrorString) GifErrorString;
};
GifCalls lib{};

// 1 when the library is there, else 0 with the reason.
int library_loaded(Reason* why) {
    if (!lib.tried) {
        lib.tried = true;
        void* lib0 = library_open(QUILLET_SONAME_gif);
        lib.loaded =
            LIBRARY_CALL(lib0, lib, DGifOpen) && LIBRARY_CALL(lib0, lib, DGifCloseFile) &&
            LIBRARY_CALL(lib0, lib, DGifGetRecordType) && LIBRARY_CALL(lib0, lib, DGifGetLine) &&
            LIBRARY_CALL(lib0, lib, DGifGetImageDesc) &&
            LIBRARY_CALL(lib0, lib, DGifGetExtension) &&
            LIBRARY_CALL(lib0, lib, DGifGetExtensionNext) &&
            LIBRARY_CALL(lib0, lib, DGifExtensionToGCB) && LIBRARY_CALL(lib0, lib, GifErrorString);
    }
    if (!lib.loaded)
        reason_set(why, "cannot load %s, through which Quillet reads GIF pictures",
                   QUILLET_SONAME_gif);
    return lib.loaded;
}

int read_input(GifFileType* gif, GifByteType* to, int n) {
    return n <= 0 ? 0
                  : int(byte_source_read(static_cast<ByteSource*>(gif->UserData), to, size_t(n)));
}

struct GifClose {
    void operator()(GifFileType* g) const {
        int error;
        lib.DGifCloseFile(g, &error);
    }
};

// The rows of an interlaced frame come in four passes: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1. The frame's row of the n-th line given.
uint32_t interlaced_row(uint32_t n, uint32_t height) {
    static const uint32_t START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        uint32_t in_pass =
            height > START[pass] ? (height - START[pass] + STEP[pass] - 1) / STEP[pass] : 0;
        if (n < in_pass) return START[pass] + n * STEP[pass];
        n -= in_pass;
    }
    return height; // past the frame
}

ReadResult read_gif_from(ByteSource* source, Reason* why) {
    image_free(); // a file refused leaves no picture
    if (!library_loaded(why)) return READ_FAILED;
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(lib.DGifOpen(source, read_input, &error));
    if (!gif) {
        if (error == D_GIF_ERR_NOT_GIF_FILE)
            reason_set(why, "not a GIF picture");
        else if (error == D_GIF_ERR_READ_FAILED)
            reason_set(why, "the file ends in its header");
        else
            reason_set(why, "its header: %s", lib.GifErrorString(error));
        return READ_FAILED;
    }
    // The records before the first frame: a graphics control block may name its transparent
    // colour.
    int transparent = -1;
    GifRecordType type;
    for (;;) {
        if (lib.DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            reason_set(why, "the file ends before its first frame");
            return READ_FAILED;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type == TERMINATE_RECORD_TYPE) {
            reason_set(why, "the file holds no frame");
            return READ_FAILED;
        }
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code;
        GifByteType* block;
        if (lib.DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
            reason_set(why, "the file ends in an extension before its first frame");
            return READ_FAILED;
        }
        while (block) {
            GraphicsControlBlock gcb;
            if (code == GRAPHICS_EXT_FUNC_CODE &&
                lib.DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                transparent = gcb.TransparentColor;
            if (lib.DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                reason_set(why, "the file ends in an extension before its first frame");
                return READ_FAILED;
            }
        }
    }
    if (lib.DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        reason_set(why, "the file ends in its first frame's header");
        return READ_FAILED;
    }
    const GifImageDesc& d = gif->Image;
    if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0) {
        reason_set(why, "its first frame is %d x %d", int(d.Width), int(d.Height));
        return READ_FAILED;
    }
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) {
        reason_set(why, "the first frame has no colour table");
        return READ_FAILED;
    }
    // The canvas holds the frame even where the screen it gives is smaller.
    uint32_t frame_w = uint32_t(d.Width), frame_h = uint32_t(d.Height);
    uint32_t width = uint32_t(gif->SWidth), height = uint32_t(gif->SHeight);
    if (width < uint32_t(d.Left) + frame_w) width = uint32_t(d.Left) + frame_w;
    if (height < uint32_t(d.Top) + frame_h) height = uint32_t(d.Top) + frame_h;
    PictureRows rows;
    if (!picture_rows_begin(&rows, width, height, why)) return READ_FAILED;

    // Each index's colour; indices past the table black, the transparent one white.
    uint8_t colours[256][3] = {};
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        colours[i][0] = map->Colors[i].Red;
        colours[i][1] = map->Colors[i].Green;
        colours[i][2] = map->Colors[i].Blue;
    }
    if (transparent >= 0 && transparent < 256) std::memset(colours[transparent], 255, 3);

    // An interlaced frame is gathered whole where it is dithered, whose rows go top to bottom
    // (a frame of more than 64 MiB is dithered in the order its lines come); otherwise each line
    // goes to its row as it comes.
    const bool gather = d.Interlace && colour_options().dither &&
                        uint64_t(frame_w) * frame_h <= (uint64_t(64) << 20);
    Buffer line = buffer_alloc(frame_w);
    Buffer frame = gather ? buffer_alloc(size_t(frame_w) * frame_h) : Buffer();
    Buffer rgb = buffer_alloc(size_t(width) * 3);
    if (!line || !rgb || (gather && !frame)) {
        reason_set(why, "not enough memory for the row buffers");
        return picture_rows_end(&rows, READ_FAILED, why);
    }
    std::memset(rgb.get(), 255, size_t(width) * 3); // the canvas beside the frame
    auto put = [&](const uint8_t* indices, uint32_t frame_row) {
        uint8_t* at = rgb.get() + size_t(d.Left) * 3;
        for (uint32_t x = 0; x < frame_w; ++x, at += 3) std::memcpy(at, colours[indices[x]], 3);
        return picture_rows_put(&rows, rgb.get(), uint16_t(d.Top + frame_row));
    };
    // The canvas around the frame is white paper, as the store's rows begin; beside the frame
    // in its rows, white too.
    ReadResult result = READ_COMPLETE;
    Buffer had = gather ? buffer_alloc(frame_h) : Buffer();
    if (gather && !had) {
        reason_set(why, "not enough memory for the row buffers");
        return picture_rows_end(&rows, READ_FAILED, why);
    }
    if (gather) std::memset(had.get(), 0, frame_h);
    uint32_t n = 0;
    for (; n < frame_h; ++n) {
        uint32_t row = d.Interlace ? interlaced_row(n, frame_h) : n;
        uint8_t* to = gather ? frame.get() + size_t(row) * frame_w : line.get();
        if (lib.DGifGetLine(gif.get(), to, int(frame_w)) == GIF_ERROR) break;
        if (gather) had[row] = 1;
        if (!gather && !put(to, row)) return picture_rows_end(&rows, result, why);
    }
    if (n < frame_h) {
        result = n ? READ_PARTIAL : READ_FAILED;
        reason_set(why, "the data ends in line %u of %u of the first frame", unsigned(n) + 1,
                   unsigned(frame_h));
    }
    if (gather && result != READ_FAILED) {
        for (uint32_t r = 0; r < frame_h; ++r) // lines not given stay white paper
            if (had[r] && !put(frame.get() + size_t(r) * frame_w, r))
                return picture_rows_end(&rows, result, why);
    }
    return picture_rows_end(&rows, result, why);
}

} // namespace

#else

namespace {

ReadResult read_gif_from(ByteSource*, Reason* why) {
    image_free();
    reason_set(why, "Quillet was built without GIF support: install libgif-dev and build again");
    return READ_FAILED;
}

} // namespace

#endif

ReadResult read_gif(const uint8_t* bytes, size_t size, Reason* why) {
    ByteSource source = byte_source_memory(bytes, size);
    return read_gif_from(&source, why);
}

ReadResult read_gif(const char* path, Reason* why) {
    File f = file_open(path, "rb");
    if (!f) {
        reason_from_file(why);
        return READ_FAILED;
    }
    ByteSource source = byte_source_file(f.get());
    return read_gif_from(&source, why);
}
