#include "driver/convert.h"

#include <cstring>

#include "driver/paths.h"
#include "driver/target_queue.h"
#include "host/files/dir_search.h"
#include "host/files/file.h"
#include "host/terminal/console.h"
#include "image/image_store.h"
#include "screen/preview.h"

// "\n<name> <what>", and ": <reason>" where one was given, in its place among the run's lines.
static void report(const char* name, const char* what, const Reason& why) {
    queue_printf("\n%s %s", name, what);
    if (why.text[0]) queue_printf(": %s", why.text);
}

static bool shown_any = false; // a picture was on the screen in this run

// Writes the target of one file, or hands it to the queue that puts it in place; 1 unless it
// was refused or could not be made (its outcome in place is the queue's to tell).
static int write_target(const RunSides& run, const char* target) {
    Reason why{};
    // A target pattern without '*' receives every picture in turn, by design.
    bool one_each = std::strchr(run.target_pattern, '*') != nullptr;
    unsigned before_found = 0;
    bool before = one_each && queue_written_from(target, &before_found);
    if (before) {
        char before_source[PATTERN_MAX + 1];
        found_file_path(before_source, run.source_pattern, dos_found_name_at(before_found));
        reason_set(&why, "already written from %s in this run", before_source);
    } else if (run.no_clobber && file_size_at(target) != FILE_ABSENT) {
        reason_set(&why, "it exists (--no-clobber)");
    } else if (run.target->taken && run.target->taken(target, &why)) {
        // what is there belongs to another program
    } else if (!run.target->build) {
        // A kind without a writer in memory puts its file in place itself.
        if (run.target->write(target, &why)) {
            queue_written_here(target, dos_found_index(), one_each, !why.file[0]);
            if (!why.file[0]) return 1;
            report(why.file, "could not be written",
                   why); // the target is written, not all beside it
            return 0;
        }
    } else if (File f = file_open(target, "wb")) { // an unwritable target is told as such
        Target bytes, beside;
        target_spill_to(&bytes, f.get()); // a large target is written out as it is built
        char beside_name[PATTERN_MAX + 4] = "";
        if (run.target->build(&bytes, target, &why) &&
            (!run.target->beside ||
             run.target->beside(&beside, target, beside_name, sizeof beside_name))) {
            queue_submit(target, dos_found_index(), one_each, std::move(f), std::move(bytes),
                         beside_name, std::move(beside));
            return 1;
        }
        if (!why.text[0]) reason_set(&why, "cannot allocate memory");
    } else {
        reason_write_failed(&why);
    }
    report(target, "could not be written", why);
    return 0;
}

static void show() {
    show_image();
    if (show_active) shown_any = true;
}

// One file found by the search; returns 1 when it was read completely and written.
static int convert_one(const RunSides& run, const char* found, int* count) {
    bool converting = run.target != nullptr;
    char target[PATTERN_MAX + 1];
    char source[PATTERN_MAX + 1];
    if (!found_file_path(source, run.source_pattern, found) ||
        (converting && !target_path(target, run.target_pattern, found, run.target->extension,
                                    std::strlen(run.source->extension)))) {
        queue_printf("\n%s name too long", found);
        return 0;
    }

    // The file is read and named as the search found it: where two names differ only in case
    // (A.PCX and a.pcx), another spelling could lead to the other one.
    Reason why{};
    ReadResult result = run.source->read(source, &why);
    end_show();
    queue_settle(false); // the target before it, where it has ended
    if (result == READ_FAILED) {
        // Nothing of this file is in the store: showing or writing would use another picture.
        report(source, "could not be read", why);
        return 0;
    }
    // Its picture may now be only in the target, where that replaces it (in place).
    FileId read_id;
    if (converting && file_id(source, &read_id)) file_flush_before_replacing(read_id);
    ++*count;
    if (result == READ_COMPLETE)
        queue_printf("\n%s read", source);
    else
        report(source, "partly read", why);
    if (!converting) {
        show();
        return result == READ_COMPLETE;
    }
    file_name_on_disk(target); // a target found in another case is the file replaced
    if (result == READ_PARTIAL && file_same(source, target)) {
        // Writing the part that was read would destroy the rest of the only copy.
        queue_printf("\n%s left as it was", target);
        show();
        return 0;
    }
    queue_printf("\nwrite %s", target);
    show();
    return write_target(run, target) && result == READ_COMPLETE;
}

// A source pattern without wildcards names one file; when the search did not find it, says
// why.
static void report_missing_source(const char* pattern) {
    Reason why{};
    if (File f = file_open(pattern, "rb")) {
        // A regular file that the search passes over.
        reason_set(&why, "a hidden file: names that begin with a dot are passed over");
    } else {
        reason_from_file(&why);
    }
    report(pattern, "could not be read", why);
}

int convert_all(const RunSides& run) {
    int count = 0;
    int all_good = 1;
    shown_any = false;
    int more = dos_find_first(run.source_pattern);
    bool one_each = std::strchr(run.target_pattern ? run.target_pattern : "", '*') != nullptr;
    queue_begin(more && one_each ? dos_found_count() : 0);
    queue_printf("\nread %s", run.source_pattern);
    if (!more && !has_wildcard(run.source_pattern)) {
        report_missing_source(run.source_pattern);
        all_good = 0;
    } else if (!more && dos_find_failure()) { // a directory mistyped is no run of 0 files
        Reason why{};
        reason_set(&why, "%s", dos_find_failure());
        report(run.source_pattern, "could not be read", why);
        all_good = 0;
    }
    while (more) {
        if (!convert_one(run, dos_found_name(), &count)) all_good = 0;
        more = dos_find_next();
    }
    int converted = queue_end(&all_good);
    file_forget_flushes();
    end_show();
    con_printf("\n%d file%s %s read and ", count, count == 1 ? "" : "s", run.source_pattern);
    image_free();
    if (!run.target)
        con_printf("displayed");
    else if (converted == count)
        con_printf("converted to %s", run.target_pattern);
    else // some were not written: say how many were
        con_printf("%d converted to %s", converted, run.target_pattern);
    con_printf("\n\nThank you for using Quillet from Vantrel");
    return all_good;
}

int convert_showed_pictures() {
    return shown_any ? 1 : 0;
}
