// Why a read or a write did not go as planned, in a few words a user can act on: the reader, the
// writer or the file layer that knows it says it, and the driver prints it after the file's
// line. The text begins in lower case and has no full stop.
#pragma once
#include <cstddef>

constexpr size_t REASON_MAX = 192;

struct Reason {
    char text[REASON_MAX]; // empty when nothing was said
    // Empty, or the file that the text is about when it is not the one the caller named: a
    // writer that wrote its file may still fail to make one it writes beside it.
    char file[REASON_MAX];
};

// printf-like (%s, %d, %u, %lu): says why into `why`, unless it is null; what was said before
// is replaced.
void reason_set(Reason* why, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The file layer's own words for its last failure ("no such file or directory").
void reason_from_file(Reason* why);
// The same, and 0: a writer's way out when the file layer refused it.
int reason_write_failed(Reason* why);

// Says that the reason is about `file`, another file than the one the caller named.
void reason_about(Reason* why, const char* file);
