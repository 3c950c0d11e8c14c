// What a reader tells the driver about the file it was given.
#pragma once

#include "formats/reason.h"

enum ReadResult {
    READ_FAILED = 0,   // no picture of the file: what the store holds (nothing, a blank
                       // picture of the header's size, or a graphic's colour planes) is not used
    READ_PARTIAL = 1,  // the data ended or broke off after at least one line was stored
    READ_COMPLETE = 2, // the whole picture is in the store
};
