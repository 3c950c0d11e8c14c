// The search loop: every file that the source pattern finds is read, reported, shown and,
// in a converting run, written.
#pragma once
#include "driver/kinds.h"

struct RunSides {
    const char* source_pattern;
    const char* target_pattern; // null in a run that only shows
    const KindEntry* source;
    const KindEntry* target; // null in a run that only shows (KIND_SCREEN)
    bool no_clobber = false; // an existing target is never replaced
};

// Runs the loop and prints the summary; the result is 1 when every file found was read
// completely and, in a converting run, written.
int convert_all(const RunSides& run);
// 1 when the last run put a picture on the screen.
int convert_showed_pictures();
