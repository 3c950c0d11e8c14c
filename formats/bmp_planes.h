// The split of 4-bit bitmap rows into bit planes and the join back (bmp_split_row and
// bmp_join_row in bmp.h) in their plain form, a table look-up a byte, which machines without
// SSE2 use and the tests hold the vector form to.
#pragma once
#include <cstdint>

void bmp_split_row_by_table(const uint8_t* row, uint32_t k, uint8_t* const planes[4]);
void bmp_join_row_by_table(const uint8_t* const planes[4], uint32_t k, uint8_t* row);
