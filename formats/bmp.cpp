#include "formats/bmp.h"

// Bitmaps are recognised by name but not read or written yet.
ReadResult read_bmp(const char*) {
    return READ_FAILED;
}
int write_bmp(const char*) {
    return 0;
}
