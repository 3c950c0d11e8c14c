#include "driver/convert.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/paths.h"
#include "host/terminal/console.h"
#include "host/files/dir_search.h"
#include "host/files/file.h"
#include "image/image_store.h"
#include "screen/preview.h"

// "\n<name> <what>", and ": <reason>" where one was given; `print` may put it ahead of the
// console's deferred lines.
static void report(const char* name, const char* what, const Reason& why,
                   void (*print)(const char*, ...) = con_printf) {
    print("\n%s %s", name, what);
    if (why.text[0]) print(": %s", why.text);
}

// The targets this run has written, and the source each came from. Names that differ only in
// case lead to one file when the lookup ignores case (Pic.PCX and pic.pcx both to Pic.bmp): a
// second write there would replace the first without a word.
// One slot a target, found by a hash of its file: a look costs the same whatever the run's
// length. A slot keeps the file's device as its place in a short list of the devices seen, and
// the source as its place among the search's names: 16 bytes a target.
struct WrittenTarget {
    uint64_t inode;
    uint32_t device;
    uint32_t found; // the source's place among the search's names + 1; 0: empty, GONE: taken out
};
constexpr uint32_t GONE = UINT32_MAX;
static struct {
    std::vector<WrittenTarget> slots;
    size_t filled = 0;
    std::vector<uint64_t> devices;
} written;

static uint32_t device_number(uint64_t device, bool add) {
    for (size_t i = 0; i < written.devices.size(); ++i)
        if (written.devices[i] == device) return uint32_t(i);
    if (!add) return GONE;
    written.devices.push_back(device);
    return uint32_t(written.devices.size() - 1);
}

static size_t slot_hash(uint64_t inode, uint32_t device) {
    uint64_t h = (inode * 0x9E3779B97F4A7C15ull) ^ (uint64_t(device) * 0xC2B2AE3D27D4EB4Full);
    return size_t(h ^ (h >> 29));
}

static WrittenTarget* written_slot(FileId id) {
    uint32_t device = device_number(id.device, false);
    if (written.slots.empty() || device == GONE) return nullptr;
    size_t mask = written.slots.size() - 1;
    for (size_t i = slot_hash(id.inode, device) & mask; written.slots[i].found;
         i = (i + 1) & mask) {
        const WrittenTarget& w = written.slots[i];
        if (w.found != GONE && w.inode == id.inode && w.device == device) return &written.slots[i];
    }
    return nullptr;
}

static void place_written(WrittenTarget w) {
    size_t mask = written.slots.size() - 1;
    size_t i = slot_hash(w.inode, w.device) & mask;
    while (written.slots[i].found && written.slots[i].found != GONE) i = (i + 1) & mask;
    if (!written.slots[i].found) ++written.filled;
    written.slots[i] = w;
}

// Room for `targets` without a move: the search says how many files there are.
static void make_room_for_written(size_t targets) {
    size_t slots = 64;
    while (slots * 3 < targets * 4 + 4) slots *= 2;
    written.slots.assign(slots, WrittenTarget{0, 0, 0});
    written.filled = 0;
}

static void add_written(FileId id, unsigned found) {
    if (written_slot(id)) return; // the first source written there is the one told
    if ((written.filled + 1) * 4 > written.slots.size() * 3) {
        std::vector<WrittenTarget> old;
        old.swap(written.slots);
        written.slots.assign(old.empty() ? 64 : old.size() * 2, WrittenTarget{0, 0, 0});
        written.filled = 0;
        for (const WrittenTarget& w : old)
            if (w.found && w.found != GONE) place_written(w);
    }
    place_written({id.inode, device_number(id.device, true), uint32_t(found + 1)});
}

static void clear_written() {
    written.slots.clear();
    written.slots.shrink_to_fit();
    written.filled = 0;
    written.devices.clear();
}

// The place among the search's names of the source of the target written before to this file;
// false when there is none.
static bool written_before(const char* target, unsigned* found) {
    FileId id;
    if (!file_id(target, &id)) return false;
    const WrittenTarget* w = written_slot(id);
    if (!w) return false;
    *found = w->found - 1;
    return true;
}

// A target whose writes, close and rename go on aside while the program goes on with the next
// file (file.h). How they ended is told before anything of the files after it: until then, the
// console's lines wait behind it.
static bool aside_pending = false;
static char aside_target[PATTERN_MAX + 1];
static FileId aside_id;
static bool aside_failed = false;
static int converted = 0;      // targets written in this run
static bool shown_any = false; // a picture was on the screen in this run

// Tells how the pending target ended, waiting for it if need be: a failure goes ahead of the
// lines held back since.
static void tell_aside() {
    if (!aside_pending) return;
    aside_pending = false;
    if (!file_finish_aside()) {
        aside_failed = true;
        Reason why{};
        reason_from_file(&why);
        report(aside_target, "could not be written", why, con_printf_ahead);
        --converted;
        if (WrittenTarget* w = written_slot(aside_id)) w->found = GONE;
    }
    con_defer_end();
}

// The same, only when it has ended already.
static void tell_aside_if_ended() {
    if (aside_pending && file_aside_told_at_once()) tell_aside();
}

// Writes the target of one file; 1 when it and every file written beside it are in place.
static int write_target(const RunSides& run, const char* target) {
    Reason why{};
    // A target pattern without '*' receives every picture in turn, by design.
    bool one_each = std::strchr(run.target_pattern, '*') != nullptr;
    unsigned before_found = 0;
    bool before = one_each && written_before(target, &before_found);
    FileId id{};
    uint32_t asides_before = file_commits_aside(&id);
    if (before) {
        char before_source[PATTERN_MAX + 1];
        found_file_path(before_source, run.source_pattern, dos_found_name_at(before_found));
        reason_set(&why, "already written from %s in this run", before_source);
    } else if (run.no_clobber && file_size_at(target) != FILE_ABSENT) {
        reason_set(&why, "it exists (--no-clobber)");
    } else if (run.target->taken && run.target->taken(target, &why)) {
        // what is there belongs to another program
    } else if (run.target->write(target, &why)) {
        bool went_aside = file_commits_aside(&id) != asides_before;
        if (went_aside) {
            tell_aside(); // the target before it ended before this one could go aside
            aside_pending = true;
            std::strcpy(aside_target, target);
            aside_id = id; // its name leads to the new file once in place
            con_defer_begin("\n%s could not be written: ", target);
        }
        if (one_each && (went_aside || file_id(target, &id))) add_written(id, dos_found_index());
        if (!why.file[0]) {
            ++converted;
            return 1;
        }
        report(why.file, "could not be written", why); // the target is written, not all beside it
        return 0;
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
        (converting && !target_path(target, run.target_pattern, found, run.target->extension))) {
        con_printf("\n%s name too long", found);
        return 0;
    }

    // The file is read and named as the search found it: where two names differ only in case
    // (A.PCX and a.pcx), another spelling could lead to the other one.
    Reason why{};
    ReadResult result = run.source->read(source, &why);
    end_show();
    tell_aside_if_ended();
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
        con_printf("\n%s read", source);
    else
        report(source, "partly read", why);
    if (!converting) {
        show();
        return result == READ_COMPLETE;
    }
    file_name_on_disk(target); // a target found in another case is the file replaced
    if (result == READ_PARTIAL && file_same(source, target)) {
        // Writing the part that was read would destroy the rest of the only copy.
        con_printf("\n%s left as it was", target);
        show();
        return 0;
    }
    con_printf("\nwrite %s", target);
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
    clear_written();
    aside_failed = false;
    converted = 0;
    shown_any = false;
    file_let_commits_go_aside(1);
    int more = dos_find_first(run.source_pattern);
    if (more && std::strchr(run.target_pattern ? run.target_pattern : "", '*'))
        make_room_for_written(dos_found_count());
    con_printf("\nread %s", run.source_pattern);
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
    tell_aside();
    file_let_commits_go_aside(0);
    file_forget_flushes();
    if (aside_failed) all_good = 0;
    clear_written();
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
