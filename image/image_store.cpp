#include "image/image_store.h"

#include <cstring>

#include "host/process/memory.h"

static uint16_t bytes_per_row = 0;
static uint16_t height_rows = 0;
static uint16_t plane_count = 0;
static uint16_t rows_per_block = 0;
// ⌈2^32 / rows_per_block⌉: row × it >> 32 is row / rows_per_block for every 16-bit row, without
// a division for every row.
static uint64_t block_reciprocal = 0;
static uint16_t allocated = 0;
static uint8_t pad_mask = 0;
// The slots, one a block; a block is taken when a row of it is first stored or looked at, so
// that a file that claims a large picture and ends early costs only the rows it gave.
// Every block but the last of a plane holds more than 65535 - 8191 bytes, so 256 MiB of planes
// need fewer than 4700 slots.
constexpr uint32_t MAX_SLOTS = 8192;
static uint8_t* blocks[MAX_SLOTS] = {};
static uint32_t slot_count = 0;
static size_t block_bytes = 0;
static bool clear_new_blocks = false;
static uint8_t new_block_byte = 0; // what a new block is filled with where it is cleared
// Where the rows of a block that could not be had go, so that no caller writes through a null
// pointer; the reader sees image_short_of_memory() and gives up the picture.
static uint8_t* spare_block = nullptr;
static bool short_of_memory = false;

void image_free() {
    allocated = 0;
    for (uint32_t i = 0; i < slot_count; ++i) {
        mem_release(blocks[i]);
        blocks[i] = nullptr;
    }
    mem_release(spare_block);
    spare_block = nullptr;
    slot_count = 0;
    short_of_memory = false;
}

int image_short_of_memory() {
    return short_of_memory ? 1 : 0;
}

static uint64_t limit_bytes = IMAGE_MAX_BYTES;

void image_limit_set(uint64_t bytes) {
    limit_bytes = bytes;
}

int image_fits(uint16_t width, uint16_t height, uint16_t planes) {
    if (width == 0 || width > IMAGE_MAX_WIDTH || height == 0) return 0;
    uint64_t bytes = (uint64_t(width) + 7) / 8 * height * planes;
    return bytes <= limit_bytes ? 1 : 0;
}

// The block of a slot, taken now if it was not yet.
static uint8_t* block_of(uint32_t slot) {
    uint8_t* block = blocks[slot];
    if (block) return block;
    block = mem_alloc(block_bytes);
    if (!block) {
        short_of_memory = true;
        return spare_block;
    }
    if (clear_new_blocks) std::memset(block, new_block_byte, block_bytes);
    blocks[slot] = block;
    return block;
}

uint32_t image_blocks_needed(uint16_t width, uint16_t height, uint16_t planes) {
    if (width == 0 || height == 0) return 0;
    uint32_t row_bytes = (uint32_t(width) + 7) / 8, per_block = 65535u / row_bytes;
    if (per_block > height) per_block = height;
    return (uint32_t(height) + per_block - 1) / per_block * planes;
}

static int alloc_blocks(uint16_t width, uint16_t height, uint16_t planes, bool cleared, bool lazy,
                        uint8_t fill = 0) {
    image_free();
    if (width == 0 || width > IMAGE_MAX_WIDTH || height == 0) return 0;
    bytes_per_row = uint16_t((uint32_t(width) + 7) / 8);
    pad_mask = (width % 8) ? uint8_t(0xFF >> (width % 8)) : 0;
    height_rows = height;
    plane_count = planes;
    rows_per_block = uint16_t(65535u / bytes_per_row);
    if (rows_per_block > height) rows_per_block = height;
    block_reciprocal = ((uint64_t(1) << 32) + rows_per_block - 1) / rows_per_block;
    uint32_t blocks_per_plane = (uint32_t(height) + rows_per_block - 1) / rows_per_block;
    if (!image_fits(width, height, planes)) return 0;

    block_bytes = size_t(rows_per_block) * bytes_per_row;
    clear_new_blocks = cleared;
    new_block_byte = fill;
    uint32_t slots = blocks_per_plane * planes;
    if (slots > MAX_SLOTS) return 0;
    slot_count = slots;
    if (lazy) {
        spare_block = mem_alloc(block_bytes);
        if (!spare_block) {
            image_free();
            return 0;
        }
    } else {
        for (uint32_t i = 0; i < slots; ++i) {
            if (block_of(i) == spare_block) { // not had
                image_free();
                return 0;
            }
        }
    }
    allocated = 1;
    return 1;
}

int image_alloc(uint16_t width, uint16_t height, uint16_t planes) {
    return alloc_blocks(width, height, planes, true, false);
}

int image_alloc_unfilled(uint16_t width, uint16_t height, uint16_t planes) {
    return alloc_blocks(width, height, planes, false, true);
}

int image_alloc_as_rows_come(uint16_t width, uint16_t height, uint16_t planes, uint8_t fill) {
    return alloc_blocks(width, height, planes, true, true, fill);
}

int image_take_all_blocks() {
    if (!allocated) return 0;
    for (uint32_t i = 0; i < slot_count; ++i) block_of(i);
    return short_of_memory ? 0 : 1;
}

static inline uint32_t slots_of(uint16_t row, uint32_t* in_block);

void image_clear_from(uint16_t row, uint16_t plane) {
    if (!allocated) return;
    // Blocks not yet taken come cleared from now on; the rows of those taken are cleared here.
    clear_new_blocks = true;
    new_block_byte = 0;
    for (; row < height_rows; ++row, plane = 0) {
        uint32_t in_block;
        uint32_t first = slots_of(row, &in_block);
        for (; plane < plane_count; ++plane)
            if (uint8_t* block = blocks[first + plane])
                std::memset(block + size_t(in_block) * bytes_per_row, 0, bytes_per_row);
    }
}

void image_keep_first_plane() {
    if (!allocated || plane_count <= 1) return;
    uint32_t blocks_per_plane = (uint32_t(height_rows) + rows_per_block - 1) / rows_per_block;
    for (uint32_t b = 0; b < blocks_per_plane; ++b) {
        uint8_t* first = blocks[b * plane_count];
        for (uint32_t p = 1; p < plane_count; ++p) mem_release(blocks[b * plane_count + p]);
        for (uint32_t p = 0; p < plane_count; ++p) blocks[b * plane_count + p] = nullptr;
        blocks[b] = first; // slot b x 1 + 0: b never passes b x planes
    }
    slot_count = blocks_per_plane;
    plane_count = 1;
}

void image_info(uint16_t* width, uint16_t* height, uint16_t* planes) {
    if (!allocated) {
        *width = *height = *planes = 0;
        return;
    }
    *width = uint16_t(bytes_per_row * 8u);
    *height = height_rows;
    *planes = plane_count;
}

// The first slot of the planes' blocks that hold `row`, and the row's place in them (in rows),
// found without a division.
static inline uint32_t slots_of(uint16_t row, uint32_t* in_block) {
    uint32_t b = uint32_t((row * block_reciprocal) >> 32);
    *in_block = row - b * rows_per_block;
    return b * plane_count;
}

uint8_t* image_row_ptr(uint16_t row, uint16_t plane) {
    if (!allocated || row >= height_rows || plane >= plane_count) return nullptr;
    uint32_t in_block;
    return block_of(slots_of(row, &in_block) + plane) + size_t(in_block) * bytes_per_row;
}

void image_plane_rows(uint16_t row, uint8_t* rows[4]) {
    for (int p = 0; p < 4; ++p) rows[p] = nullptr;
    if (!allocated || row >= height_rows) return;
    uint32_t in_block;
    uint32_t first = slots_of(row, &in_block);
    for (uint16_t p = 0; p < plane_count && p < 4; ++p)
        rows[p] = block_of(first + p) + size_t(in_block) * bytes_per_row;
}

void image_row_filled(uint16_t row) {
    if (!pad_mask) return;
    for (uint16_t p = 0; p < plane_count; ++p) {
        uint8_t* r = image_row_ptr(row, p);
        if (r) r[bytes_per_row - 1] |= pad_mask;
    }
}

// Copies a row of n bytes and sets its pad bits on the way: read back from the copy just made,
// the last byte would wait for the copy's stores. Rows of 16 bytes or more go 16 at a time, the
// last 16 (overlapping the ones before) with the pad bits put into their last byte in a
// register; shorter rows go through a library copy, and the last byte on its own.
static inline void copy_row_padded(uint8_t* dst, const uint8_t* src, size_t n, uint8_t pad) {
    if (n < 16) {
        std::memcpy(dst, src, n - 1);
        dst[n - 1] = src[n - 1] | pad;
        return;
    }
    for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(dst + i, src + i, 16);
    uint64_t low, high;
    std::memcpy(&low, src + n - 16, 8);
    std::memcpy(&high, src + n - 8, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    high |= uint64_t(pad) << 56;
#else
    high |= pad;
#endif
    std::memcpy(dst + n - 16, &low, 8);
    std::memcpy(dst + n - 8, &high, 8);
}

void image_put_row(const uint8_t* source, uint16_t row, uint16_t plane) {
    uint8_t* dst = image_row_ptr(row, plane);
    if (!dst) return;
    copy_row_padded(dst, source, bytes_per_row, pad_mask);
}

void image_put_lines(const uint8_t* source, size_t stride, uint16_t row, uint16_t plane,
                     uint32_t lines) {
    if (!allocated || plane >= plane_count) return;
    size_t n = bytes_per_row;
    while (lines && row < height_rows) {
        // The rows of this block, each plane's one after another within it.
        uint32_t in_block;
        uint32_t first = slots_of(row, &in_block);
        uint32_t rows_here = rows_per_block - in_block;
        if (rows_here > uint32_t(height_rows - row)) rows_here = height_rows - row;
        size_t at = size_t(in_block) * n;
        for (; rows_here && lines; --rows_here, ++row, at += n, plane = 0) {
            for (; plane < plane_count && lines; ++plane, --lines, source += stride)
                copy_row_padded(block_of(first + plane) + at, source, n, pad_mask);
            if (plane < plane_count) return; // the lines ended inside this row
        }
    }
}

void image_get_row(uint16_t row, uint16_t plane, uint8_t* destination) {
    const uint8_t* src = image_row_ptr(row, plane);
    if (!src) return;
    std::memcpy(destination, src, bytes_per_row);
}

uint16_t image_rows_per_block() {
    return allocated ? rows_per_block : 0;
}
uint8_t image_pad_mask() {
    return allocated ? pad_mask : 0;
}
const uint8_t* image_block(int slot) {
    return (slot >= 0 && uint32_t(slot) < slot_count) ? blocks[slot] : nullptr;
}
uint32_t image_slot_count() {
    return slot_count;
}
