#include "formats/printshop.h"

// Print Shop graphics are recognised by name but not read or written yet.
ReadResult read_printshop(const char*) {
    return READ_FAILED;
}
int write_printshop(const char*) {
    return 0;
}
