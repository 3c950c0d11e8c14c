#include "driver/convert.h"

#include "driver/paths.h"
#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "image/image_store.h"
#include "host/console.h"
#include "host/dir_search.h"
#include "host/file.h"
#include "screen/preview.h"

static ReadResult read_by_kind(FileKind kind, const char* path) {
    switch (kind) {
    case KIND_BMP:
        return read_bmp(path);
    case KIND_PCX:
        return read_pcx(path);
    case KIND_PRINTSHOP:
        return read_printshop(path);
    default:
        return READ_FAILED;
    }
}

static int write_by_kind(FileKind kind, const char* path) {
    switch (kind) {
    case KIND_BMP:
        return write_bmp(path);
    case KIND_PCX:
        return write_pcx(path);
    case KIND_PRINTSHOP:
        return write_printshop(path);
    default:
        return 0;
    }
}

// One file found by the search; returns 1 when it was read completely and written.
static int convert_one(const RunSides& run, const char* found, int* count) {
    bool converting = run.target_kind != KIND_SCREEN;
    char source[PATTERN_MAX + 1];
    char target[PATTERN_MAX + 1];
    char found_file[PATTERN_MAX + 1];
    if (!source_path(source, run.source_pattern, found, run.source_extension) ||
        !found_file_path(found_file, run.source_pattern, found) ||
        (converting && !target_path(target, run.target_pattern, found, run.target_extension))) {
        con_printf("\n%s name too long", found);
        return 0;
    }

    // The file is read under the name the search found: where two names differ only in case
    // (A.PCX and a.pcx), the source path's own spelling could lead to the other one.
    ReadResult result = read_by_kind(run.source_kind, found_file);
    end_show();
    if (result == READ_FAILED) {
        // Nothing of this file is in the store: showing or writing would use another picture.
        con_printf("\n%s could not be read", source);
        return 0;
    }
    ++*count;
    con_printf(result == READ_COMPLETE ? "\n%s read" : "\n%s partly read", source);
    if (!converting) {
        show_image();
        return result == READ_COMPLETE;
    }
    if (result == READ_PARTIAL && file_same(found_file, target)) {
        // Writing the part that was read would destroy the rest of the only copy.
        con_printf("\n%s left as it was", target);
        show_image();
        return 0;
    }
    con_printf("\nwrite %s", target);
    show_image();
    if (!write_by_kind(run.target_kind, target)) {
        con_printf("\n%s could not be written", target);
        return 0;
    }
    return result == READ_COMPLETE;
}

int convert_all(const RunSides& run) {
    int count = 0;
    int all_good = 1;
    int more = dos_find_first(run.source_pattern);
    con_printf("\nread %s", run.source_pattern);
    while (more) {
        if (!convert_one(run, dos_found_name(), &count)) all_good = 0;
        more = dos_find_next();
    }
    end_show();
    con_printf("\n%d file%s %s read and ", count, count == 1 ? "" : "s", run.source_pattern);
    image_free();
    if (run.target_kind == KIND_SCREEN)
        con_printf("displayed");
    else
        con_printf("converted to %s", run.target_pattern);
    con_printf("\n\nThank you for using Quillet from Vantrel");
    return all_good;
}
