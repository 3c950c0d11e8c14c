#include "formats/jpeg.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>

#include "formats/byte_source.h"
#include "formats/library_calls.h"
#include "formats/picture_rows.h"
#include "image/image_store.h"

#ifdef QUILLET_HAVE_JPEG
#include <jerror.h>
#include <jpeglib.h>
#endif

static size_t memory_limit = size_t(256) << 20;

void jpeg_memory_limit_set(size_t bytes) {
    memory_limit = bytes;
}

int exif_orientation(const uint8_t* data, size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const uint8_t* tiff = data + 6;
    size_t n = size - 6;
    bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
    auto get16 = [&](size_t at) {
        return big ? uint32_t(tiff[at]) << 8 | tiff[at + 1]
                   : uint32_t(tiff[at + 1]) << 8 | tiff[at];
    };
    auto get32 = [&](size_t at) {
        return big ? get16(at) << 16 | get16(at + 2) : get16(at + 2) << 16 | get16(at);
    };
    if (get16(2) != 42) return 1;
    size_t ifd = get32(4);
    if (ifd > n || n - ifd < 2) return 1;
    uint32_t entries = get16(ifd);
    for (uint32_t i = 0; i < entries; ++i) {
        size_t at = ifd + 2 + size_t(i) * 12;
        if (at > n || n - at < 12) return 1;
        if (get16(at) == 0x0112 && get16(at + 2) == 3) { // orientation, a short
            uint32_t v = get16(at + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

#ifdef QUILLET_HAVE_JPEG

namespace {

// The library's calls, looked up when the first such picture is read.
struct JpegCalls {
    bool tried, loaded;
    decltype(&::jpeg_CreateDecompress) jpeg_CreateDecompress;
    decltype(&::jpeg_std_error) jpeg_std_error;
    decltype(&::jpeg_save_markers) jpeg_save_markers;
    decltype(&::jpeg_read_header) jpeg_read_header;
    decltype(&::jpeg_start_decompress) jpeg_start_decompress;
    decltype(&::jpeg_read_scanlines) jpeg_read_scanlines;
    decltype(&::jpeg_finish_decompress) jpeg_finish_decompress;
    decltype(&::jpeg_destroy_decompress) jpeg_destroy_decompress;
    decltype(&::jpeg_resync_to_restart) jpeg_resync_to_restart;
};
JpegCalls lib{};

// 1 when the library is there, else 0 with the reason.
int library_loaded(Reason* why) {
    if (!lib.tried) {
        lib.tried = true;
        void* lib0 = library_open(QUILLET_SONAME_jpeg);
        lib.loaded = LIBRARY_CALL(lib0, lib, jpeg_CreateDecompress) &&
                     LIBRARY_CALL(lib0, lib, jpeg_std_error) &&
                     LIBRARY_CALL(lib0, lib, jpeg_save_markers) &&
                     LIBRARY_CALL(lib0, lib, jpeg_read_header) &&
                     LIBRARY_CALL(lib0, lib, jpeg_start_decompress) &&
                     LIBRARY_CALL(lib0, lib, jpeg_read_scanlines) &&
                     LIBRARY_CALL(lib0, lib, jpeg_finish_decompress) &&
                     LIBRARY_CALL(lib0, lib, jpeg_destroy_decompress) &&
                     LIBRARY_CALL(lib0, lib, jpeg_resync_to_restart);
    }
    if (!lib.loaded)
        reason_set(why, "cannot load %s, through which Quillet reads JPEG pictures",
                   QUILLET_SONAME_jpeg);
    return lib.loaded;
}

struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    bool data_ended; // the library met the end of the data and made up the rest
};

void error_exit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->back, 1);
}

void emit_message(j_common_ptr cinfo, int level) {
    Errors* e = reinterpret_cast<Errors*>(cinfo->err);
    if (level < 0 && e->manager.msg_code == JWRN_JPEG_EOF) e->data_ended = true;
}

// The bytes come to the library through a buffer of its own, from memory or from a file alike;
// at the end of the data it gets an end of picture, and says that the data ended.
struct Source {
    jpeg_source_mgr manager;
    ByteSource* from;
    JOCTET buffer[4096];
};

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr c) {
    Source* s = reinterpret_cast<Source*>(c->src);
    size_t n = byte_source_read(s->from, s->buffer, sizeof s->buffer);
    if (n == 0) {
        WARNMS(c, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
    }
    s->manager.next_input_byte = s->buffer;
    s->manager.bytes_in_buffer = n;
    return TRUE;
}

void skip_input_data(j_decompress_ptr c, long n) {
    if (n <= 0) return;
    jpeg_source_mgr* m = c->src;
    while (n > long(m->bytes_in_buffer)) {
        n -= long(m->bytes_in_buffer);
        fill_input_buffer(c);
    }
    m->next_input_byte += n;
    m->bytes_in_buffer -= size_t(n);
}

// What the decoding needs that outlives a jump back from the library: made before it begins.
struct Job {
    jpeg_decompress_struct cinfo;
    Source source;
    Errors errors;
    PictureRows rows;
    Buffer line;    // a decoded row, 3 bytes a pixel
    Buffer flipped; // the same, right to left, for the orientations that mirror
    bool begun;     // the rows are set up
    uint32_t given; // rows given by the library
    char message[JMSG_LENGTH_MAX];
};

// The library's last word, in lower case at the start as a reason is.
void library_message(Job* job, Reason* why, const char* before) {
    job->errors.manager.format_message(reinterpret_cast<j_common_ptr>(&job->cinfo), job->message);
    char* m = job->message;
    if (m[0] >= 'A' && m[0] <= 'Z' && !(m[1] >= 'A' && m[1] <= 'Z')) m[0] = char(m[0] - 'A' + 'a');
    reason_set(why, "%s%s", before, m);
}

// Everything between the first call into the library and the last, which may jump back here.
ReadResult decode(Job* job, Reason* why) {
    jpeg_decompress_struct* c = &job->cinfo;
    if (setjmp(job->errors.back)) {
        if (!job->begun || job->given == 0) {
            library_message(job, why, "");
            return READ_FAILED;
        }
        library_message(job, why, "");
        return READ_PARTIAL;
    }
    lib.jpeg_CreateDecompress(c, JPEG_LIB_VERSION, sizeof *c);
    c->mem->max_memory_to_use = long(memory_limit);
    c->src = &job->source.manager;
    lib.jpeg_save_markers(c, JPEG_APP0 + 1, 0xFFFF);
    if (lib.jpeg_read_header(c, TRUE) != JPEG_HEADER_OK) {
        reason_set(why, "the file holds no picture");
        return READ_FAILED;
    }
    if (c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK) {
        reason_set(why, "a CMYK picture: Quillet reads greyscale and colour JPEG pictures");
        return READ_FAILED;
    }
    int orientation = 1;
    for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1) {
            orientation = exif_orientation(m->data, m->data_length);
            if (orientation != 1) break;
        }
    c->out_color_space = JCS_RGB;
    const uint32_t w = c->image_width, h = c->image_height;
    const bool turned = orientation >= 5; // a quarter turn: rows become columns
    if (!picture_rows_begin(&job->rows, turned ? h : w, turned ? w : h, why)) return READ_FAILED;
    job->begun = true;
    job->line = buffer_alloc(size_t(w) * 3);
    job->flipped = buffer_alloc(size_t(w) * 3);
    if (!job->line || !job->flipped) {
        reason_set(why, "not enough memory for the row buffers");
        return READ_FAILED;
    }
    lib.jpeg_start_decompress(c); // a progressive picture's data is read whole here
    // The row's pixels from the right for the orientations that mirror them.
    const bool mirror =
        orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool bottom_up =
        orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    uint32_t ended_at = 0;
    bool ended = false;
    while (c->output_scanline < c->output_height) {
        JSAMPROW row = job->line.get();
        if (lib.jpeg_read_scanlines(c, &row, 1) != 1) break;
        uint32_t sy = job->given++;
        if (job->errors.data_ended && !ended) {
            ended = true;
            ended_at = sy;
        }
        const uint8_t* pixels = job->line.get();
        if (mirror) {
            uint8_t* f = job->flipped.get();
            for (uint32_t x = 0; x < w; ++x) std::memcpy(f + 3 * x, pixels + 3 * (w - 1 - x), 3);
            pixels = f;
        }
        uint32_t to = bottom_up ? h - 1 - sy : sy;
        int ok = turned ? picture_rows_put_column(&job->rows, pixels, to)
                        : picture_rows_put(&job->rows, pixels, uint16_t(to));
        if (!ok) return READ_COMPLETE; // picture_rows_end says what ran short
    }
    if (job->errors.data_ended) {
        if (c->progressive_mode || !ended)
            reason_set(why, "the data ends before the picture is complete");
        else
            reason_set(why, "the data ends in row %u of %u", unsigned(ended_at) + 1, unsigned(h));
        return job->given ? READ_PARTIAL : READ_FAILED;
    }
    lib.jpeg_finish_decompress(c);
    return READ_COMPLETE;
}

ReadResult read_jpeg_from(ByteSource* from, Reason* why) {
    image_free(); // a file refused leaves no picture
    if (!library_loaded(why)) return READ_FAILED;
    Job held{};
    Job* job = &held;
    job->cinfo.err = lib.jpeg_std_error(&job->errors.manager);
    job->errors.manager.error_exit = error_exit;
    job->errors.manager.emit_message = emit_message;
    Source& s = job->source;
    s.from = from;
    s.manager.init_source = init_source;
    s.manager.fill_input_buffer = fill_input_buffer;
    s.manager.skip_input_data = skip_input_data;
    s.manager.resync_to_restart = lib.jpeg_resync_to_restart;
    s.manager.term_source = term_source;
    ReadResult result = decode(job, why);
    lib.jpeg_destroy_decompress(&job->cinfo);
    if (!job->begun) return READ_FAILED;
    return picture_rows_end(&job->rows, result, why);
}

} // namespace

#else

namespace {

ReadResult read_jpeg_from(ByteSource*, Reason* why) {
    image_free();
    reason_set(why, "Quillet was built without JPEG support: install libjpeg62-turbo-dev and "
                    "build again");
    return READ_FAILED;
}

} // namespace

#endif

ReadResult read_jpeg(const uint8_t* bytes, size_t size, Reason* why) {
    ByteSource source = byte_source_memory(bytes, size);
    return read_jpeg_from(&source, why);
}

ReadResult read_jpeg(const char* path, Reason* why) {
    File f = file_open(path, "rb");
    if (!f) {
        reason_from_file(why);
        return READ_FAILED;
    }
    ByteSource source = byte_source_file(f.get());
    return read_jpeg_from(&source, why);
}
