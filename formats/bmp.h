#pragma once
#include <cstdint>

#include "formats/read_result.h"
#include "machine/file.h"

ReadResult read_bmp(const char* name);
int write_bmp(const char* name); // 1 when the whole file was written
