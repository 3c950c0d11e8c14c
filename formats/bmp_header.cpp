// The headers of a Windows bitmap. Little-endian fields, offsets from the start of the file.
//
// File header, 14 bytes:  0 "BM"   2 file size (4)   6 reserved (2 × 2)   10 pixel-data offset (4)
// The information header follows at 14; its first 4 bytes give its size, which names its layout:
//   12       OS/2 1.x core header: 18 width (2), 20 height (2), 22 planes (2), 24 bits per pixel
//            (2); no compression; the colour table at 26 has 2^bits entries of blue, green, red
//   40       Windows 3: 18 width (4, signed), 22 height (4, signed: below 0 the rows are stored
//            top row first), 26 planes (2, not read), 28 bits per pixel (2), 30 compression (4),
//            34 image size, 38 and 42 pixels per metre (4 each, not read), 46 colours used (4,
//            its low 16 bits; 0 means 2^bits up to 8 bits, no table past them), 50 important
//            colours (not read). With bit fields the three masks of red, green and blue (4 each)
//            follow the header, and the colour table follows them
//   52, 56, 64, 108, 124 and any other size of 40 or more: the 40-byte fields first, then the
//            masks of red, green and blue at 54, 58 and 62 (52, 56, 108, 124: an alpha mask at
//            66, not read), OS/2 2.x fields (64, whose compression 3 is Huffman coding and has no
//            masks) or colour spaces (108, 124, not read); the colour table follows the header
//   16 to 39 the 40-byte fields that the header holds (an OS/2 2.x header may end after any of
//            them, the first four at least), the missing ones 0; the colour table follows it
//   others   read as if they were the 40-byte header, with the colour table at 54
// Colour table entries are blue, green, red and a fourth byte that is not read, but after a core
// header, whose entries are 3 bytes.
// Masks are read only for bit fields (compression 3) of 16 or 32 bits per pixel; plain pixels of
// those depths have the masks 7C00, 03E0, 001F (5 bits each) and FF0000, FF00, FF (8 bits each).
#include "formats/bmp_header.h"

#include "formats/bmp.h"
#include "formats/little_endian.h"
#include "image/image_store.h"

namespace {

const char BMP_CODINGS_TAKEN[] = "Quillet reads plain, run-length coded and bit-field bitmaps";

// The longest header whose fields a reader of today's forms could want: a layout read here is
// read whole up to this many bytes, and the rest of a longer one is passed over.
constexpr uint32_t BMP_LONGEST_HEADER = 124;
constexpr uint32_t BMP_MASKS_HEADER_BYTES = 52; // the first layout that holds the masks
constexpr uint32_t BMP_OS2_HEADER_BYTES = 64;
constexpr uint32_t BMP_MASK_BYTES = 12;
constexpr uint32_t BMP_SHORTEST_INFO_HEADER = 16; // width, height, planes and bits per pixel

void read_core_header(const uint8_t* info, BmpHeader* h) {
    h->width = int32_t(get16(info + 4));
    h->height = int32_t(get16(info + 6));
    h->bits = uint16_t(get16(info + 10));
    h->compression = BMP_PLAIN;
    h->colours = h->bits < 16 ? 1u << h->bits : 0;
    h->table_at = BMP_FILE_HEADER_BYTES + BMP_CORE_HEADER_BYTES;
    h->entry_bytes = 3;
}

void read_info_header(const uint8_t* info, BmpHeader* h) {
    h->width = int32_t(get32(info + 4));
    h->height = int32_t(get32(info + 8));
    h->bits = uint16_t(get16(info + 14));
    h->compression = get32(info + 16);
    h->colours = get16(info + 32);
    if (h->colours == 0 && h->bits <= 8) h->colours = 1u << h->bits;
    h->table_at = h->header_size >= BMP_SHORTEST_INFO_HEADER
                      ? uint64_t(BMP_FILE_HEADER_BYTES) + h->header_size
                      : BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;
    h->entry_bytes = 4;
}

// The depths the reader takes: 1 and 4 bits as planes of the store, the deeper ones brought down
// to its sixteen colours.
bool bits_taken(uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool run_length_coded(uint32_t compression) {
    return compression == BMP_RLE8 || compression == BMP_RLE4;
}

// Whether the masks are the file's own: bit fields of a depth that has them, under any header
// but the OS/2 2.x one, whose compression 3 is another coding.
bool has_masks(const BmpHeader& h) {
    return h.compression == BMP_BITFIELDS && (h.bits == 16 || h.bits == 32) &&
           h.header_size != BMP_OS2_HEADER_BYTES;
}

void default_masks(BmpHeader* h) {
    bool wide = h->bits == 32;
    h->masks[0] = wide ? 0xFF0000 : 0x7C00;
    h->masks[1] = wide ? 0x00FF00 : 0x03E0;
    h->masks[2] = wide ? 0x0000FF : 0x001F;
}

// Whether the reader takes the form the header describes; the reason when it does not.
int form_taken(BmpHeader* h, Reason* why) {
    // A JPEG or PNG picture inside a bitmap gives no depth of its own: its coding says more.
    if (h->bits == 0 && !bmp_compression_taken(*h)) {
        bmp_compression_reason(*h, why);
        return 0;
    }
    if (!bits_taken(h->bits)) {
        reason_set(why,
                   "%u bits per pixel; Quillet reads Windows bitmaps of 1, 4, 8, 16, 24 or 32 bits "
                   "per pixel",
                   unsigned(h->bits));
        return 0;
    }
    if (h->width < 1) {
        reason_set(why, "width %d is less than 1", int(h->width));
        return 0;
    }
    if (h->width > IMAGE_MAX_WIDTH) {
        reason_set(why, "width %d is more than %u", int(h->width), unsigned(IMAGE_MAX_WIDTH));
        return 0;
    }
    h->top_down = h->height < 0;
    int64_t rows = h->top_down ? -int64_t(h->height) : int64_t(h->height);
    if (rows == 0) {
        reason_set(why, "height 0 is less than 1");
        return 0;
    }
    if (rows > BMP_MAX_HEIGHT) {
        reason_set(why, "height %lu is more than %u", static_cast<unsigned long>(rows),
                   unsigned(BMP_MAX_HEIGHT));
        return 0;
    }
    h->rows = uint32_t(rows);
    // A coder's end-of-line and end-of-bitmap codes work from the bottom row up.
    if (h->top_down && run_length_coded(h->compression)) {
        reason_set(why, "a top-down bitmap cannot be run-length coded");
        return 0;
    }
    return 1;
}

} // namespace

int read_bmp_header(ByteReader* in, BmpHeader* h, Reason* why) {
    *h = BmpHeader{};
    uint8_t head[BMP_FILE_HEADER_BYTES];
    size_t got = byte_read(in, head, sizeof head);
    if (got < 2 || get16(head) != BMP_TYPE) {
        reason_set(why, "not a Windows bitmap");
        return 0;
    }
    uint8_t info[BMP_LONGEST_HEADER] = {};
    if (got < sizeof head || byte_read(in, info, 4) != 4) {
        reason_set(why, "the file ends in its header");
        return 0;
    }
    h->data_at = get32(head + 10);
    h->header_size = get32(info);
    uint32_t layout = h->header_size == BMP_CORE_HEADER_BYTES     ? BMP_CORE_HEADER_BYTES
                      : h->header_size < BMP_SHORTEST_INFO_HEADER ? BMP_INFO_HEADER_BYTES
                      : h->header_size < BMP_LONGEST_HEADER       ? h->header_size
                                                                  : BMP_LONGEST_HEADER;
    if (byte_read(in, info + 4, layout - 4) != layout - 4) {
        reason_set(why, "the file ends in its header");
        return 0;
    }
    if (layout == BMP_CORE_HEADER_BYTES)
        read_core_header(info, h);
    else
        read_info_header(info, h);
    if (h->table_at > UINT32_MAX) {
        reason_set(why, "the file ends in its header"); // a header longer than any file
        return 0;
    }
    if (!form_taken(h, why)) return 0;
    default_masks(h);
    if (has_masks(*h)) {
        if (layout >= BMP_MASKS_HEADER_BYTES) {
            for (int c = 0; c < 3; ++c) h->masks[c] = get32(info + 40 + 4 * c);
        } else {
            // After a shorter header, they come where the colour table would, and it after them.
            uint8_t masks[BMP_MASK_BYTES];
            byte_seek(in, h->table_at);
            if (byte_read(in, masks, sizeof masks) != sizeof masks) {
                reason_set(why, "the file ends in its bit masks");
                return 0;
            }
            for (int c = 0; c < 3; ++c) h->masks[c] = get32(masks + 4 * c);
            h->table_at += BMP_MASK_BYTES;
            return 1;
        }
    }
    // On to the colour table, past the rest of a longer header (past the end of the file, the
    // table's read fails).
    byte_seek(in, h->table_at);
    return 1;
}

bool bmp_compression_taken(const BmpHeader& h) {
    switch (h.compression) {
    case BMP_PLAIN:
        return true;
    case BMP_RLE4:
        return h.bits == 1 || h.bits == 4;
    case BMP_RLE8:
        return h.bits == 8;
    case BMP_BITFIELDS:
        return has_masks(h);
    default:
        return false;
    }
}

void bmp_compression_reason(const BmpHeader& h, Reason* why) {
    // The names of the codings; OS/2 2.x gives 3 and 4 its own.
    bool os2 = h.header_size == BMP_OS2_HEADER_BYTES;
    unsigned long compression = h.compression;
    const char* name = compression == BMP_RLE8        ? "8-bit run-length coding"
                       : compression == BMP_RLE4      ? "4-bit run-length coding"
                       : compression == BMP_BITFIELDS ? (os2 ? "Huffman coding" : "bit fields")
                       : compression == 4             ? (os2 ? "24-bit run-length coding" : "JPEG")
                       : compression == 5             ? "PNG"
                                                      : nullptr;
    // The codings the reader knows, and the depths it reads each with.
    const char* depths = compression == BMP_RLE8                ? "8 bits per pixel"
                         : compression == BMP_RLE4              ? "1 or 4 bits per pixel"
                         : compression == BMP_BITFIELDS && !os2 ? "16 or 32 bits per pixel"
                                                                : nullptr;
    if (depths)
        reason_set(why, "compression %lu (%s) with %u bit%s per pixel; Quillet reads it with %s",
                   compression, name, unsigned(h.bits), h.bits == 1 ? "" : "s", depths);
    else if (name)
        reason_set(why, "compression %lu (%s); %s", compression, name, BMP_CODINGS_TAKEN);
    else
        reason_set(why, "compression %lu; %s", compression, BMP_CODINGS_TAKEN);
}
