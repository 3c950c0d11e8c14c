#include "driver/kinds.h"

#include <cstring>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "host/files/dos_path.h"

const KindEntry KIND_TABLE[] = {
    {".bmp", read_bmp, write_bmp, nullptr},
    {".pcx", read_pcx, write_pcx, nullptr},
    // A Print Shop graphic, whatever other programs mean by the name: their pictures are kept.
    {".png", read_printshop, write_printshop, printshop_target_taken},
    {".cng", read_printshop, write_printshop, printshop_target_taken},
};
const size_t KIND_COUNT = sizeof KIND_TABLE / sizeof KIND_TABLE[0];

const KindEntry* kind_of_name(const char* name) {
    size_t n = std::strlen(name);
    if (n < 4) return nullptr;
    for (size_t i = 0; i < KIND_COUNT; ++i)
        if (dos_names_equal(name + n - 4, KIND_TABLE[i].extension)) return &KIND_TABLE[i];
    return nullptr;
}
