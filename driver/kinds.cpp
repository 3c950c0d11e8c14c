#include "driver/kinds.h"

#include <cstring>

#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/png.h"
#include "formats/printshop.h"
#include "formats/webp.h"
#include "host/dos_path.h"
#include "host/file.h"

// A .png source goes by its own first bytes: a Portable Network Graphics picture, or a Print
// Shop graphic.
static ReadResult read_png_name(const char* path, Reason* why) {
    uint8_t first[8] = {};
    size_t n = 0;
    if (File f = file_open(path, "rb")) n = file_read(f.get(), first, sizeof first);
    return png_signature(first, n) ? read_png(path, why) : read_printshop(path, why);
}

const KindEntry KIND_TABLE[] = {
    {".bmp", KIND_BMP, read_bmp, write_bmp, nullptr},
    {".pcx", KIND_PCX, read_pcx, write_pcx, nullptr},
    // As a target a Print Shop graphic, whatever other programs mean by the name: their pictures
    // are kept.
    {".png", KIND_PRINTSHOP, read_png_name, write_printshop, printshop_target_taken},
    {".cng", KIND_PRINTSHOP, read_printshop, write_printshop, printshop_target_taken},
    {".gif", KIND_READ_ONLY, read_gif, nullptr, nullptr},
    {".jpg", KIND_READ_ONLY, read_jpeg, nullptr, nullptr},
    {".jpeg", KIND_READ_ONLY, read_jpeg, nullptr, nullptr},
    {".webp", KIND_READ_ONLY, read_webp, nullptr, nullptr},
};
const size_t KIND_COUNT = sizeof KIND_TABLE / sizeof KIND_TABLE[0];

const KindEntry* kind_of_name(const char* name) {
    size_t n = std::strlen(name);
    for (size_t i = 0; i < KIND_COUNT; ++i) {
        size_t e = std::strlen(KIND_TABLE[i].extension);
        if (n >= e && dos_names_equal(name + n - e, KIND_TABLE[i].extension)) return &KIND_TABLE[i];
    }
    return nullptr;
}
