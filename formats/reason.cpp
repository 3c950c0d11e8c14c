/*
 * Formats failure reasons into the caller's fixed-size struct, cutting longer text to fit and
 * doing nothing for a null one.
 */
#include "formats/reason.h"

#include <cstdarg>
#include <cstdio>

#include "host/files/file.h"

void reason_set(Reason* why, const char* format, ...) {
    if (!why) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(why->text, sizeof why->text, format, args);
    va_end(args);
}

void reason_from_file(Reason* why) {
    // Passed as an argument, so a '%' in the text stays literal.
    reason_set(why, "%s", file_error_text());
}

int reason_write_failed(Reason* why) {
    reason_from_file(why);
    return 0;
}

void reason_about(Reason* why, const char* file) {
    if (why) std::snprintf(why->file, sizeof why->file, "%s", file);
}
