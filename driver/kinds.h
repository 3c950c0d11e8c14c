// The kind of a file, told from the last four characters of its name.
#pragma once
#include <cstdint>

enum FileKind : uint16_t {
    KIND_NONE = 0,   // the name ends in none of the table's extensions
    KIND_SCREEN = 1, // no target: pictures are only shown
    KIND_BMP = 2,
    KIND_PCX = 3,
    KIND_PRINTSHOP = 4,
};

struct KindEntry {
    const char* extension; // lower case, as the paths are built with it
    FileKind kind;
};
constexpr int KIND_TABLE_SIZE = 4;
extern const KindEntry KIND_TABLE[KIND_TABLE_SIZE];

// The kind of a name and the extension text of its table entry (null for KIND_NONE).
FileKind kind_of_name(const char* name, const char** extension);
