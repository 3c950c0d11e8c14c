// Fuzz target of the bitmap reader, given the input's bytes; small pictures go back through the
// bitmap and PCX writers into memory, and the bitmap written must read back as the picture it
// came from. Deep bitmaps come out in default_palette, or black and white in one plane.
#include <cstdint>
#include <cstring>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "tests/fuzz/fuzz_support.h"

// Pictures of up to 1 KiB are written back, through the bitmap and PCX writers only: the Print
// Shop writer fits every picture into 12 KB of bitmaps and would cost more than the read.
constexpr uint32_t WRITE_LIMIT_BYTES = 1024;

// The headers as the reader is to take them: the file header, then the information header of
// the layout its size names (12 bytes: the core header; 16 to 39 bytes: the fields it holds, the
// rest 0; other sizes under 40: read as 40 bytes; else up to 124 bytes of it are read); bit
// fields of 16 or 32 bits have masks after a header of under 52 bytes, and the colour table after
// them.
struct Header {
    bool refused; // before the colour table, or by it: nothing of the store or palette changes
    uint16_t bits;
    int64_t width, height;
    bool top_down;
    uint32_t header_size, compression, colours, entry_bytes;
    uint64_t table_at;
    bool deep() const { return bits > 4; }
    // Rows are read: the compression is one the depth is read with.
    bool rows_taken() const {
        return compression == 0 || (compression == 2 && bits <= 4) ||
               (compression == 1 && bits == 8) ||
               (compression == 3 && (bits == 16 || bits == 32) && header_size != 64);
    }
};

static Header header_of(const uint8_t* data, size_t size) {
    Header h{};
    h.header_size = size >= 18 ? fuzz_le32(data + 14) : 0;
    bool core = h.header_size == 12;
    bool cut = h.header_size >= 16 && h.header_size < 40;
    uint32_t layout = core                  ? 12
                      : cut                 ? h.header_size
                      : h.header_size < 40  ? 40
                      : h.header_size < 124 ? h.header_size
                                            : 124;
    if (size < 14 + size_t(layout) || fuzz_le16(data) != 0x4D42) {
        h.refused = true;
        return h;
    }
    uint8_t info[124] = {}; // the fields a cut header lacks are 0
    std::memcpy(info, data + 14, layout);
    if (core) {
        h.width = fuzz_le16(info + 4);
        h.height = fuzz_le16(info + 6);
        h.bits = uint16_t(fuzz_le16(info + 10));
        h.table_at = 26;
        h.entry_bytes = 3;
    } else {
        h.width = int32_t(fuzz_le32(info + 4));
        h.height = int32_t(fuzz_le32(info + 8));
        h.bits = uint16_t(fuzz_le16(info + 14));
        h.compression = fuzz_le32(info + 16);
        h.colours = fuzz_le16(info + 32);
        h.table_at = h.header_size >= 16 ? 14 + uint64_t(h.header_size) : 54;
        h.entry_bytes = 4;
    }
    if (h.colours == 0 && h.bits <= 8) h.colours = 1u << h.bits;
    h.top_down = h.height < 0;
    if (h.top_down) h.height = -h.height;
    bool bits_taken =
        h.bits == 1 || h.bits == 4 || h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32;
    h.refused = h.table_at > UINT32_MAX || !bits_taken || h.width < 1 || h.width > 65528 ||
                h.height < 1 || h.height > 65535 ||
                (h.top_down && (h.compression == 1 || h.compression == 2));
    if (!h.refused && h.compression == 3 && (h.bits == 16 || h.bits == 32) && h.header_size != 64 &&
        layout < 52) {
        h.refused = h.table_at + 12 > size; // the file ends in its masks
        h.table_at += 12;
    }
    // A table of no colours (deep pixels have none unless it says so) is never short.
    h.refused = h.refused || (h.colours && h.table_at + uint64_t(h.entry_bytes) * h.colours > size);
    return h;
}

// Rows are stored in the file's order (from the bottom up, or from the top down), all planes of
// a row at once, until a row fails; an end of bitmap completes a coded read early, the rows above
// it left clear or (in a picture whose bits are inverted) set.
static void check_rows(ReadResult r, const Header& h) {
    StoreLines l = fuzz_store_lines();
    const bool coded = h.compression == 1 || h.compression == 2;
    const bool from_bottom = !h.top_down;
    if (!l.pad) {
        // Only rows known to be clear can be told: none stored, or not the last one the file
        // stores.
        if (r == READ_FAILED) fuzz_check(fuzz_picture_zero(l), "a failed read stored a row");
        uint32_t last = from_bottom ? 0 : l.height - 1u;
        if (r == READ_PARTIAL)
            for (uint16_t p = 0; p < l.planes; ++p)
                fuzz_check(fuzz_rows_zero(l, p, last, last + 1),
                           "a partial read stored the file's last row");
        return;
    }
    uint32_t stored = fuzz_rows_stored(l, 0, from_bottom);
    for (uint16_t p = 1; p < l.planes; ++p)
        fuzz_check(fuzz_rows_stored(l, p, from_bottom) == stored,
                   "the planes of a row were not stored together");
    if (r == READ_COMPLETE && coded)
        fuzz_check(stored != 0, "a complete read stored nothing");
    else if (r == READ_COMPLETE)
        fuzz_check(stored == l.height, "a complete read left a row unstored");
    if (r == READ_PARTIAL) fuzz_check(stored && stored < l.height, "a partial read is not partial");
    if (r == READ_FAILED) fuzz_check(stored == 0, "a failed read stored a row");
}

// A complete read says nothing; any other says why, in a few words without a capital first or a
// full stop.
static void check_reason(ReadResult r, const Reason& why) {
    size_t n = std::strlen(why.text);
    if (r == READ_COMPLETE) {
        fuzz_check(n == 0, "a complete read gave a reason");
        return;
    }
    fuzz_check(n != 0, "a read that was not complete gave no reason");
    fuzz_check(!(why.text[0] >= 'A' && why.text[0] <= 'Z') && why.text[n - 1] != '.',
               "a reason begins with a capital or ends with a full stop");
}

static void write_back() {
    StoreInfo s = fuzz_store_info();
    if (!fuzz_worth_writing(s, WRITE_LIMIT_BYTES)) return;
    std::vector<uint8_t> before = fuzz_snapshot();
    Target pcx, bmp;
    fuzz_check(write_pcx_to(&pcx, "out.pcx") == 1, "write_pcx failed on a stored picture");
    fuzz_check(write_bmp_to(&bmp, "out.bmp") == 1, "write_bmp failed on a stored picture");
    fuzz_check(read_bmp(bmp.bytes.get(), bmp.size) == READ_COMPLETE,
               "a written bitmap does not read back whole");
    StoreInfo again = fuzz_store_info();
    fuzz_check(again.width == s.width && again.height == s.height && again.planes == s.planes,
               "a written bitmap reads back at another size");
    fuzz_check(fuzz_snapshot() == before, "a written bitmap reads back as another picture");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t limited = fuzz_limit_pictures();
    (void)limited;
    palette_clear();
    Reason why{};
    ReadResult r = read_bmp(data, size, &why);
    fuzz_check_outcome(r, true);
    check_reason(r, why);
    StoreInfo s = fuzz_store_info();

    Header h = header_of(data, size);
    if (h.refused) {
        fuzz_check(r == READ_FAILED && !s.held(), "a refused header gave a picture");
        fuzz_check_no_palette();
        return 0;
    }
    if (h.bits == 1 || (h.deep() && s.planes == 1)) {
        fuzz_check_black_and_white(); // whatever the table says
    } else if (h.deep()) {
        fuzz_check_default_palette();
    } else {
        uint32_t kept = h.colours < 16 ? h.colours : 16;
        fuzz_check(palette_count() == kept, "the palette is not the table's first colours");
        for (uint16_t i = 0; i < kept; ++i) {
            const uint8_t* e = data + h.table_at + h.entry_bytes * i;
            fuzz_check_palette_entry(i, e[2], e[1], e[0]);
        }
    }
    if (!s.held()) {
        fuzz_check(r == READ_FAILED, "a read without a picture did not fail");
        return 0;
    }
    // A deep picture is one plane only when something of it was read, and all of that black and
    // white; a picture of four planes that was read in part or whole holds a colour.
    uint16_t planes = h.deep() ? (s.planes == 1 && r != READ_FAILED ? 1 : 4) : h.bits;
    fuzz_check_dimensions(s, uint16_t(h.width), uint16_t(h.height), planes);
    if (h.deep() && planes == 4 && r != READ_FAILED && fuzz_worth_writing(s, WRITE_LIMIT_BYTES))
        fuzz_check(fuzz_has_colour(s), "a deep picture of only black and white has four planes");
    if (!h.rows_taken())
        fuzz_check(r == READ_FAILED, "a bitmap of a compression not read was read");
    check_rows(r, h);

    if (r != READ_FAILED) write_back();
    image_free();
    return 0;
}
