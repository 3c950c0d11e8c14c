/*
 * Builds bitmap files in memory for the tests and gives them ways to check what the reader made of
 * them. A test feeds such bytes, or a file from disk, to the reader, which fills the shared image
 * store and palette; the store and palette helpers then show the latest picture read. The
 * colour-table helpers work from the file's own bytes without the reader, so that expected colours
 * do not depend on the code under test.
 */
#include "tests/test_bmp_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "image/image_store.h"
#include "image/palette.h"

Bytes make_bmp(const BmpLayout& s) {
    const bool core = s.header_size == 12;
    // An OS/2 2.x header may end after any of the 40-byte one's fields.
    const bool cut = s.header_size >= 16 && s.header_size < 40;
    const uint32_t entry = core ? 3 : 4;
    // The stated header size moves the table only for 12 and 16 to 39; any other counts as 40
    // bytes plus the tail. With 40, no tail and two colours the table is at 54 and the data at 62.
    uint32_t table_at = 14 +
                        (core  ? 12
                         : cut ? s.header_size
                               : 40) +
                        uint32_t(s.header_tail.size());
    uint32_t data_at = s.data_offset
                           ? s.data_offset
                           : table_at + entry * uint32_t(s.table.size()) + uint32_t(s.gap.size());
    Bytes b;
    b.push_back(uint8_t(s.type[0]));
    b.push_back(uint8_t(s.type[1]));
    put_le32(b, data_at + uint32_t(s.data.size()));
    put_le32(b, 0);
    put_le32(b, data_at);
    put_le32(b, s.header_size);
    if (core) {
        put_le16(b, s.width);
        put_le16(b, s.height);
        put_le16(b, 1);
        put_le16(b, s.bits);
    } else {
        put_le32(b, s.width);
        put_le32(b, s.height);
        put_le16(b, 1);
        put_le16(b, s.bits);
        put_le32(b, s.compression);
        put_le32(b, 0);
        put_le32(b, 0);
        put_le32(b, 0);
        put_le32(b, s.colours_used);
        put_le32(b, 0);
        // All 40 bytes were written above, so a size of 16 keeps 30 bytes of file, ending after
        // the bit count.
        if (cut) b.resize(14 + s.header_size);
    }
    b.insert(b.end(), s.header_tail.begin(), s.header_tail.end());
    for (const Rgb& c : s.table) {
        b.push_back(c[2]);
        b.push_back(c[1]);
        b.push_back(c[0]);
        if (!core) b.push_back(0);
    }
    b.insert(b.end(), s.gap.begin(), s.gap.end());
    b.resize(std::max<size_t>(b.size(), data_at), 0); // an offset past the table: zero bytes
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

ReadResult read_bmp_bytes(const Bytes& file, Reason* why) {
    return read_bmp(file.data(), file.size(), why);
}

std::vector<Rgb> one_bit_look(const std::vector<Rgb>& table) {
    if (table.size() < 2) return {{0, 0, 0}, {255, 255, 255}};
    // The weights add up to 1000, so whole numbers do: red gives 76245 and blue 29070, and a table
    // of red, blue comes back as blue, red.
    auto light = [](const Rgb& c) { return 299u * c[0] + 587u * c[1] + 114u * c[2]; };
    if (light(table[0]) > light(table[1])) return {table[1], table[0]};
    return {table[0], table[1]};
}

std::vector<Rgb> bmp_table(const Bytes& file) {
    uint32_t header = get_le32(file, 14);
    bool core = header == 12;
    uint32_t bits = core ? get_le16(file, 24) : get_le16(file, 28);
    uint32_t count = core ? 0 : get_le16(file, 46);
    // A count of 0 means a full table, 256 colours for 8 bits; deeper files keep 0 and get no
    // table.
    if (count == 0 && bits <= 8) count = 1u << bits;
    size_t at = core ? 26 : header >= 40 ? 14 + header : 54;
    // Bit fields of 16 or 32 bits put their masks after a header shorter than 52 bytes.
    if (!core && get_le32(file, 30) == 3 && (bits == 16 || bits == 32) && header < 52) at += 12;
    std::vector<Rgb> table;
    // A table cut off by the end of the file comes back shorter than its count.
    for (uint32_t i = 0; i < count && at + (core ? 3 : 4) <= file.size(); ++i) {
        table.push_back({file[at + 2], file[at + 1], file[at]});
        at += core ? 3 : 4;
    }
    return table;
}

// The left pixel of each pair takes the high four bits: 1, 2, 3 become 0x12, 0x30 and two zero
// bytes.
Bytes nibble_row(const std::vector<uint8_t>& pixels) {
    Bytes row((pixels.size() + 1) / 2, 0);
    for (size_t x = 0; x < pixels.size(); ++x)
        row[x / 2] |= uint8_t((pixels[x] & 15) << (x % 2 ? 0 : 4));
    row.resize((row.size() + 3) & ~size_t(3), 0);
    return row;
}

std::vector<std::vector<uint8_t>> store_indices(uint16_t width) {
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(width));
    for (uint16_t y = 0; y < h; ++y)
        for (uint16_t x = 0; x < width && x < w; ++x) rows[y][x] = store_index(x, y);
    return rows;
}

std::vector<Rgb> table_colours() {
    std::vector<Rgb> t(16);
    for (uint16_t i = 0; i < 16; ++i) {
        // Set first, so that an entry palette_get leaves alone keeps its default.
        t[i] = {default_palette[3 * i], default_palette[3 * i + 1], default_palette[3 * i + 2]};
        palette_get(i, &t[i][0], &t[i][1], &t[i][2]);
    }
    return t;
}

bool read_pixmap(const std::string& path, Pixmap* out) {
    std::ifstream in(path);
    std::string magic;
    uint32_t maxval = 0;
    // The decoders write no comments into a P3 file.
    if (!(in >> magic >> out->width >> out->height >> maxval) || magic != "P3" || maxval != 255)
        return false;
    out->pixels.assign(size_t(out->width) * out->height, Rgb{});
    for (Rgb& p : out->pixels) {
        unsigned r, g, b;
        if (!(in >> r >> g >> b)) return false;
        p = {uint8_t(r), uint8_t(g), uint8_t(b)};
    }
    return true;
}

std::string bmp_fixture(const std::string& name) {
    return std::string(QUILLET_SOURCE_DIR) + "/tests/fixtures/bmp/" + name;
}

std::string bmpsuite_dir() {
    std::string dir = std::string(QUILLET_SOURCE_DIR) + "/../shared/bmpsuite";
    return std::filesystem::is_directory(dir + "/g") ? dir : std::string();
}

std::string peer_bitmaps_dir() {
    std::string dir = std::string(QUILLET_SOURCE_DIR) + "/../shared/peer-bitmaps";
    return std::filesystem::is_directory(dir) ? dir : std::string();
}

uint32_t fnv1a(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    // Exclusive-or before multiplying, wrapping at 32 bits: the stored digests depend on this
    // order.
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}
