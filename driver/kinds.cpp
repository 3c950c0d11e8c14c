#include "driver/kinds.h"

#include <cstring>

#include "host/dos_path.h"

const KindEntry KIND_TABLE[KIND_TABLE_SIZE] = {
    {".bmp", KIND_BMP},
    {".pcx", KIND_PCX},
    {".png", KIND_PRINTSHOP}, // a Print Shop graphic, whatever other programs mean by the name
    {".cng", KIND_PRINTSHOP},
};

FileKind kind_of_name(const char* name, const char** extension) {
    *extension = nullptr;
    size_t n = std::strlen(name);
    if (n < 4) return KIND_NONE;
    for (const KindEntry& e : KIND_TABLE) {
        if (dos_names_equal(name + n - 4, e.extension)) {
            *extension = e.extension;
            return e.kind;
        }
    }
    return KIND_NONE;
}
