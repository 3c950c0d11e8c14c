// What a reader tells the driver about the file it was given.
#pragma once

enum ReadResult {
    READ_FAILED = 0,   // nothing of the file's picture is in the store
    READ_PARTIAL = 1,  // the data ended or broke off after at least one line was stored
    READ_COMPLETE = 2, // the whole picture is in the store
};
