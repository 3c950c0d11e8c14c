#include "driver/target_queue.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/paths.h"
#include "formats/reason.h"
#include "host/terminal/console.h"

namespace {

// The lines behind the pending target, which an exit on a signal may write at any moment.
using Lines = HeldText;

// A target that was handed over and whose outcome is not told yet.
struct Pending {
    bool active;
    char name[PATTERN_MAX + 1];
    FileTicket ticket;
    char failure_head[2 * PATTERN_MAX + 64]; // "\n<name> could not be written: ", formatted
    bool remembered;                         // it is in `written`
    bool is_beside;                          // the file beside a target, not a target
    char beside_name[PATTERN_MAX + 4];       // what goes beside it once it is in place
    Target beside;
};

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
struct Written {
    std::vector<WrittenTarget> slots;
    size_t filled = 0;
    std::vector<uint64_t> devices;
};

struct Queue {
    Pending pending;
    Lines lines;
    Written written;
    int in_place; // targets in place, with what goes beside them
    bool failed;
    bool at_exit; // the exit knows of the lines
};
Queue q = {};

uint32_t device_number(uint64_t device, bool add) {
    Written& w = q.written;
    for (size_t i = 0; i < w.devices.size(); ++i)
        if (w.devices[i] == device) return uint32_t(i);
    if (!add) return GONE;
    w.devices.push_back(device);
    return uint32_t(w.devices.size() - 1);
}

size_t slot_hash(uint64_t inode, uint32_t device) {
    uint64_t h = (inode * 0x9E3779B97F4A7C15ull) ^ (uint64_t(device) * 0xC2B2AE3D27D4EB4Full);
    return size_t(h ^ (h >> 29));
}

WrittenTarget* written_slot(FileId id) {
    Written& written = q.written;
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

void place_written(WrittenTarget w) {
    Written& written = q.written;
    size_t mask = written.slots.size() - 1;
    size_t i = slot_hash(w.inode, w.device) & mask;
    while (written.slots[i].found && written.slots[i].found != GONE) i = (i + 1) & mask;
    if (!written.slots[i].found) ++written.filled;
    written.slots[i] = w;
}

// Room for `targets` without a move: the search says how many files there are.
void make_room_for_written(size_t targets) {
    size_t slots = 64;
    while (slots * 3 < targets * 4 + 4) slots *= 2;
    q.written.slots.assign(slots, WrittenTarget{0, 0, 0});
    q.written.filled = 0;
}

void add_written(FileId id, unsigned found) {
    Written& written = q.written;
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

void clear_written() {
    q.written.slots.clear();
    q.written.slots.shrink_to_fit();
    q.written.filled = 0;
    q.written.devices.clear();
}

void keep_line(const char* p, size_t n) {
    Lines& l = q.lines;
    if (!held_text_append(&l, p, n, 4096)) { // no room to keep it: the order gives way
        con_write(l.buf, l.len);
        l.len = 0;
        con_write(p, n);
    }
}

// At an exit, after the console's own lines: the pending target's failure where it failed, and
// the lines behind it, unless it never reached its rename, or what goes beside it never will
// (then they are dropped, as that file is).
void lines_at_exit(int) {
    if (q.pending.active) {
        const char* why = "";
        int ended = file_outcome_for_exit(q.pending.ticket, &why);
        if (ended < 0 || (ended == 1 && q.pending.beside_name[0])) return;
        if (ended == 0) {
            con_write_for_exit(q.pending.failure_head, std::strlen(q.pending.failure_head));
            con_write_for_exit(why, std::strlen(why));
        }
    }
    if (q.lines.len) con_write_for_exit(q.lines.buf, q.lines.len);
}

void report_failure(const char* name, const Reason& why) {
    queue_printf("\n%s could not be written", name);
    if (why.text[0]) queue_printf(": %s", why.text);
}

// Makes a file handed over the pending one. Its name first, its ticket then: an exit in between
// finds the one before it, whose outcome is known by then.
void make_pending(const char* name, FileTicket ticket, bool is_beside) {
    Pending& p = q.pending;
    std::strcpy(p.name, name);
    con_format(p.failure_head, sizeof p.failure_head, "\n%s could not be written: ", name);
    p.is_beside = is_beside;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    p.ticket = ticket;
    p.active = true;
}

void hand_over(const char* name, File file, Target bytes, bool is_beside) {
    make_pending(name, file_put_later(file, std::move(bytes)), is_beside);
}

} // namespace

void queue_begin(size_t targets) {
    q.pending.active = false;
    q.pending.beside = Target{};
    q.lines.len = 0;
    clear_written();
    if (targets) make_room_for_written(targets);
    q.in_place = 0;
    q.failed = false;
    if (!q.at_exit) {
        q.at_exit = true;
        con_at_exit_follow(lines_at_exit);
    }
}

void queue_printf(const char* format, ...) {
    char text[4 * PATTERN_MAX + 256]; // a line of the run: names, a few words and a reason
    va_list args;
    va_start(args, format);
    size_t n = con_vformat(text, sizeof text, format, args);
    va_end(args);
    if (q.pending.active)
        keep_line(text, n);
    else
        con_write(text, n);
}

bool queue_written_from(const char* target, unsigned* found) {
    FileId id;
    if (!file_id(target, &id)) return false;
    const WrittenTarget* w = written_slot(id);
    if (!w) return false;
    *found = w->found - 1;
    return true;
}

void queue_written_here(const char* target, unsigned found, bool remember, bool complete) {
    FileId id;
    if (remember && file_id(target, &id)) add_written(id, found);
    if (complete) ++q.in_place;
}

void queue_settle(bool wait) {
    while (q.pending.active) {
        Pending& p = q.pending;
        int outcome = file_outcome(p.ticket, wait);
        if (outcome < 0) return;
        if (outcome && p.beside_name[0]) {
            // The target is in place: what goes beside it follows, and the lines still wait (an
            // exit meanwhile drops them, as it drops that file).
            char beside_name[PATTERN_MAX + 4];
            std::strcpy(beside_name, p.beside_name);
            if (File f = file_open(beside_name, "wb")) {
                hand_over(beside_name, std::move(f), std::move(p.beside), true);
                p.beside_name[0] = '\0';
                continue;
            }
            Reason why{};
            reason_write_failed(&why);
            p.active = false;
            p.beside_name[0] = '\0';
            report_failure(beside_name, why);
            q.failed = true; // the target stays in place, without what goes beside it
        } else if (!outcome) {
            Reason why{};
            reason_from_file(&why);
            p.active = false;
            report_failure(p.name, why);
            q.failed = true;
            if (!p.is_beside && p.remembered)
                if (WrittenTarget* w = written_slot(p.ticket.lands_as)) w->found = GONE;
            p.beside = Target{};
            p.beside_name[0] = '\0';
        } else {
            p.active = false;
            ++q.in_place;
        }
        // Told: the lines behind it go out.
        Lines& l = q.lines;
        con_write(l.buf, l.len);
        l.len = 0;
    }
}

void queue_submit(const char* name, unsigned found, bool remember, File file, Target bytes,
                  const char* beside_name, Target beside) {
    Pending& p = q.pending;
    FileTicket ticket{};
    bool handed = false;
    if (!(p.active && p.beside_name[0])) {
        // The bytes go to the file layer at once, written while the target before still goes in
        // place; the target before is told once the file layer is done with it.
        ticket = file_put_later(file, std::move(bytes));
        handed = true;
    }
    // What goes beside the target before goes in place before this one: it is told first.
    queue_settle(true);
    std::strcpy(p.beside_name, beside_name ? beside_name : "");
    p.beside = std::move(beside);
    if (handed)
        make_pending(name, ticket, false);
    else
        hand_over(name, std::move(file), std::move(bytes), false);
    p.remembered = remember;
    if (remember) add_written(p.ticket.lands_as, found);
}

int queue_end(int* all_good) {
    queue_settle(true);
    if (q.failed) *all_good = 0;
    clear_written();
    return q.in_place;
}
