// The run's targets on their way into place. A target's bytes are built in memory and its
// temporary file made at once (an open that fails is told at once); then the file layer puts it
// in place on its second thread while the run reads the next file. Until its outcome is told,
// the run's lines wait here, behind it; a target that failed is told in its place before them,
// in the words a failure while writing would have, and leaves the run's list of written targets.
// A file that goes beside a target (a Print Shop graphic's name file) is put in place once the
// target is, and only then. The driver's loop reads: read, show, submit, settle.
#pragma once
#include <cstddef>

#include "host/files/file.h"

// A run begins: nothing written, nothing pending; room is made for `targets` written ones
// (0: none is remembered, a target without '*' takes every picture).
void queue_begin(size_t targets);

// A line of the run (printf-like as con_printf): behind the pending target while there is one,
// on the console at once otherwise.
void queue_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether this run wrote to the file that `target` leads to; the source's place among the
// search's names in *found.
bool queue_written_from(const char* target, unsigned* found);

// Hands over the target `name` (converted from the search's name `found`, remembered for
// queue_written_from where `remember`): its write file and its bytes, and what goes beside it
// once it is in place (its path, empty for none, and its bytes).
void queue_submit(const char* name, unsigned found, bool remember, File file, Target bytes,
                  const char* beside_name, Target beside);

// A target put in place without the queue, by its kind's own writer: remembered for
// queue_written_from where `remember`, counted where `complete` (all beside it in place too).
void queue_written_here(const char* target, unsigned found, bool remember, bool complete);

// Tells the pending target's outcome, and lets the lines behind it go: only when it has ended
// already, or, with `wait`, once it has.
void queue_settle(bool wait);

// The run's end: every target told. The number of targets that went in place, each with what
// goes beside it; *all_good is 0 when one did not.
int queue_end(int* all_good);
