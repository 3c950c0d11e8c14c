#include "driver/kinds.h"

#include <cstring>

#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/png.h"
#include "formats/printshop.h"
#include "formats/webp.h"
#include "host/files/dos_path.h"
#include "host/files/file.h"

// A .png source goes by its own first bytes: a Portable Network Graphics picture, or a Print
// Shop graphic.
static ReadResult read_png_name(const char* path, Reason* why) {
    uint8_t first[8] = {};
    size_t n = 0;
    if (File f = file_open(path, "rb")) n = file_read(f.get(), first, sizeof first);
    return png_signature(first, n) ? read_png(path, why) : read_printshop(path, why);
}

// A kind that is only read has neither writer.
const KindEntry KIND_TABLE[] = {
    {".bmp", read_bmp, write_bmp, nullptr, write_bmp_to, nullptr},
    {".pcx", read_pcx, write_pcx, nullptr, write_pcx_to, nullptr},
    // As a target a Print Shop graphic, whatever other programs mean by the name: their pictures
    // are kept.
    {".png", read_png_name, write_printshop, printshop_target_taken, write_printshop_to,
     printshop_name_file_to},
    {".cng", read_printshop, write_printshop, printshop_target_taken, write_printshop_to,
     printshop_name_file_to},
    {".gif", read_gif, nullptr, nullptr, nullptr, nullptr},
    {".jpg", read_jpeg, nullptr, nullptr, nullptr, nullptr},
    {".jpeg", read_jpeg, nullptr, nullptr, nullptr, nullptr},
    {".webp", read_webp, nullptr, nullptr, nullptr, nullptr},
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
