// The one picture in memory: bit planes of ⌈width / 8⌉ bytes a row, the leftmost pixel in the
// most significant bit, plane p holding bit p of a pixel's colour index. The rows live in equal
// blocks of at most 65535 bytes; a block holds consecutive rows of one plane, and the block of
// plane p holding rows b × rows_per_block onward sits in slot b × planes + p. A picture set up
// with image_alloc_as_rows_come takes a block from memory when one of its rows is first stored
// or looked at.
// Pixels right of the true width read 1 in every plane: image_put_row sets them.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t IMAGE_MAX_WIDTH = 65528; // the rounded width, bytes per row × 8, fits 16 bits
constexpr uint64_t IMAGE_MAX_BYTES = uint64_t(256) << 20; // of all the planes' rows together
constexpr const char* IMAGE_MAX_TEXT = "256 MiB";         // the same, in a reason

// Sets up a picture of cleared rows; 1, or 0 (refused) when it does not fit or its memory cannot
// be had.
int image_alloc(uint16_t width, uint16_t height, uint16_t planes);
// The same, with the blocks taken as rows are stored or looked at, so that a file that claims a
// large picture and ends early costs only the rows it gave; what it takes at once is a spare
// block. A new block's bytes are `fill`: 0xFF makes the rows never stored colour 15 (white in
// the sixteen colours), pad bits and all. The reader stores rows from row 0 on, or in any order,
// checks image_short_of_memory() and, when it is done, takes the blocks still missing with
// image_take_all_blocks(), so that the writers find every block there.
int image_alloc_as_rows_come(uint16_t width, uint16_t height, uint16_t planes, uint8_t fill = 0);
// 1 when every block of the picture is there (taken now where it was not); 0 when one could not
// be had.
int image_take_all_blocks();
// 1 when a picture of that size fits the store: width 1 to IMAGE_MAX_WIDTH, height at least 1,
// its planes' rows at most IMAGE_MAX_BYTES.
int image_fits(uint16_t width, uint16_t height, uint16_t planes);
// For the fuzz targets, which run many reads a second under a small memory: pictures whose
// planes pass `bytes` are refused as too large (their reason still names IMAGE_MAX_TEXT).
void image_limit_set(uint64_t bytes);
// 1 when a block of a picture set up by image_alloc_as_rows_come could not be had: the rows
// stored there went to a spare block and are lost, and the reader gives the picture up.
int image_short_of_memory();
// image_alloc_as_rows_come with the rows left as the memory held them, for a reader that puts
// every line in the order a PCX file holds them (each row's planes from 0 up, then the next row)
// and, where it stops short, clears the rest with image_clear_from: a picture is not cleared
// twice.
int image_alloc_unfilled(uint16_t width, uint16_t height, uint16_t planes);
void image_clear_from(uint16_t row, uint16_t plane);
// The blocks a picture of a width and height that the store takes needs.
uint32_t image_blocks_needed(uint16_t width, uint16_t height, uint16_t planes);
// The width is reported rounded up to a multiple of 8; all three are 0 when no picture is held.
void image_info(uint16_t* width, uint16_t* height, uint16_t* planes);
uint8_t* image_row_ptr(uint16_t row, uint16_t plane); // null outside the picture
// Every plane's row `row` at once (rows[p] = image_row_ptr(row, p) for p < 4), for writers and
// readers that take a row of all planes together.
void image_plane_rows(uint16_t row, uint8_t* rows[4]);
// After a row's planes were filled in place through image_row_ptr: sets their pad bits, as
// image_put_row does.
void image_row_filled(uint16_t row);
void image_put_row(const uint8_t* source, uint16_t row, uint16_t plane);
void image_get_row(uint16_t row, uint16_t plane, uint8_t* destination);
// image_put_row for `lines` lines in the order a PCX file holds them (each row's planes from 0
// up, then the next row), the first being row `row` of plane `plane`; the source lines are
// `stride` bytes apart. Lines past the picture's last are not stored.
void image_put_lines(const uint8_t* source, size_t stride, uint16_t row, uint16_t plane,
                     uint32_t lines);
void image_free();
// Keeps plane 0 alone and releases the others: a picture whose every pixel turned out black (0)
// or white (15) becomes a picture of one plane, black 0 and white 1, without a copy.
void image_keep_first_plane();

// For tests: the store's block arithmetic.
uint16_t image_rows_per_block();
uint8_t image_pad_mask();
const uint8_t* image_block(int slot); // null for a block not yet taken
uint32_t image_slot_count();
