#pragma once
#include <cstdint>

#include "formats/read_result.h"

ReadResult read_printshop(const char* path);
int write_printshop(const char* path); // 1 when the graphic and its name file were written
