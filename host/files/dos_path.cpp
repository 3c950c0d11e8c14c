#include "host/files/dos_path.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int dos_names_equal(const char* a, const char* b) {
    while (*a && *b) {
        if (dos_upper(*a) != dos_upper(*b)) return 0;
        ++a;
        ++b;
    }
    return *a == *b;
}

// The entries of the directories looked in lately: a search over *.PCX reads every file under a
// name whose case differs from the entry's, and writes each target into one directory. Where the
// system tells of a directory's changes (inotify), its entries are read once and every change
// since, the program's own (temporary files, renames) and another's alike, is applied to them as
// it is told; elsewhere they are read again whenever the directory's time changes.
//
// The names sit one after another in one block of text, each ended by '\0'; a table of open
// addressing finds them by a hash of the name in upper case, so that a look costs the same in a
// directory of 20 files or of 50,000.
struct DirectoryCache {
    std::string path; // empty: the slot is free
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    int watch = -1;           // the inotify watch, or -1 when the time is checked instead
    std::string text;         // the names, each ended by '\0'
    std::vector<uint32_t> at; // slots: 0 empty, DEAD removed, else the name's offset + 1
    size_t filled = 0;        // slots not empty (names and removed ones)
    size_t dead_bytes = 0;    // text of names removed
};
constexpr uint32_t DEAD = UINT32_MAX;
constexpr int CACHED_DIRECTORIES = 4;
static struct {
    DirectoryCache dirs[CACHED_DIRECTORIES];
    int next_victim = 0;
    int notify = -2;      // the inotify descriptor; -2 before the first try, -1 when there is none
    uint64_t changes = 0; // counts the changes told and the directories read or forgotten
    bool last_watched = false; // the directory of the last case-free look is watched
    bool watches_off = false;  // the test hook's: directories are checked by their time
} cache;

static uint32_t folded_hash(const char* name) {
    uint32_t h = 2166136261u;
    for (; *name; ++name) h = (h ^ uint8_t(dos_upper(*name))) * 16777619u;
    return h;
}

static void place(DirectoryCache& c, uint32_t offset) {
    size_t mask = c.at.size() - 1;
    for (size_t i = folded_hash(c.text.data() + offset) & mask;; i = (i + 1) & mask) {
        if (c.at[i] == 0 || c.at[i] == DEAD) {
            if (c.at[i] == 0) ++c.filled;
            c.at[i] = offset + 1;
            return;
        }
    }
}

// Builds the table anew for the names still listed, their text packed.
static void rebuild(DirectoryCache& c, size_t names) {
    std::string text;
    text.reserve(c.text.size() - c.dead_bytes);
    std::vector<uint32_t> old;
    old.swap(c.at);
    size_t slots = 16;
    while (slots < names * 2 + 2) slots *= 2;
    c.at.assign(slots, 0);
    c.filled = 0;
    c.dead_bytes = 0;
    std::string old_text;
    old_text.swap(c.text);
    c.text = std::move(text);
    for (uint32_t a : old) {
        if (a == 0 || a == DEAD) continue;
        const char* name = old_text.data() + a - 1;
        uint32_t offset = uint32_t(c.text.size());
        c.text.append(name, std::strlen(name) + 1);
        place(c, offset);
    }
}

static size_t names_listed(const DirectoryCache& c) {
    size_t n = 0;
    for (uint32_t a : c.at) n += a != 0 && a != DEAD;
    return n;
}

// The slot of exactly `name`, or -1.
static long slot_of(const DirectoryCache& c, const char* name) {
    if (c.at.empty()) return -1;
    size_t mask = c.at.size() - 1;
    for (size_t i = folded_hash(name) & mask; c.at[i] != 0; i = (i + 1) & mask)
        if (c.at[i] != DEAD && std::strcmp(c.text.data() + c.at[i] - 1, name) == 0) return long(i);
    return -1;
}

static void add_name(DirectoryCache& c, const char* name) {
    if (slot_of(c, name) >= 0) return;
    if (c.at.empty() || (c.filled + 1) * 4 > c.at.size() * 3) rebuild(c, names_listed(c) + 1);
    uint32_t offset = uint32_t(c.text.size());
    c.text.append(name, std::strlen(name) + 1);
    place(c, offset);
}

static void remove_name(DirectoryCache& c, const char* name) {
    long i = slot_of(c, name);
    if (i < 0) return;
    size_t offset = c.at[size_t(i)] - 1, bytes = std::strlen(name) + 1;
    c.at[size_t(i)] = DEAD;
    if (offset + bytes == c.text.size()) { // the name listed last, as a temporary file mostly is
        c.text.resize(offset);
        return;
    }
    c.dead_bytes += bytes;
    // Temporary files come and go at every target: their text is let go now and then.
    if (c.dead_bytes > 4096 && c.dead_bytes * 2 > c.text.size()) rebuild(c, names_listed(c));
}

// The entry of the names equal to `name` but for case that comes first in sorted order; null
// when there is none.
static const char* first_equal(const DirectoryCache& c, const char* name) {
    if (c.at.empty()) return nullptr;
    const char* first = nullptr;
    size_t mask = c.at.size() - 1;
    for (size_t i = folded_hash(name) & mask; c.at[i] != 0; i = (i + 1) & mask) {
        if (c.at[i] == DEAD) continue;
        const char* entry = c.text.data() + c.at[i] - 1;
        if (dos_names_equal(entry, name) && (!first || std::strcmp(entry, first) < 0))
            first = entry;
    }
    return first;
}

static void forget(DirectoryCache& c) {
    ++cache.changes;
    if (c.watch >= 0 && cache.notify >= 0) inotify_rm_watch(cache.notify, c.watch);
    c.watch = -1;
    c.path.clear();
    c.text.clear();
    c.text.shrink_to_fit();
    c.at.clear();
    c.at.shrink_to_fit();
    c.filled = c.dead_bytes = 0;
}

static DirectoryCache* watched(int wd) {
    for (DirectoryCache& c : cache.dirs)
        if (!c.path.empty() && c.watch == wd) return &c;
    return nullptr;
}

// Applies every change told since the last look to the directories watched.
static void take_changes() {
    if (cache.notify < 0) return;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = read(cache.notify, buf, sizeof buf);
        if (n <= 0) return; // nothing more (EAGAIN), or a read interrupted: the next look reads on
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
            ++cache.changes;
            off += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) { // changes were lost: every directory is read again
                for (DirectoryCache& c : cache.dirs) forget(c);
                continue;
            }
            DirectoryCache* c = watched(e->wd);
            if (!c) continue;
            if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                if (e->mask & IN_IGNORED) c->watch = -1; // the system took it away already
                forget(*c);
            } else if (e->len && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
                add_name(*c, e->name);
            } else if (e->len && (e->mask & (IN_DELETE | IN_MOVED_FROM))) {
                remove_name(*c, e->name);
            }
        }
    }
}

static int start_watch(const char* dir) {
    if (cache.watches_off) return -1;
    if (cache.notify == -2) cache.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (cache.notify < 0) return -1;
    return inotify_add_watch(cache.notify, dir,
                             IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_ONLYDIR);
}

static bool same_state(const DirectoryCache& c, const struct stat& st) {
    if (c.device != st.st_dev || c.inode != st.st_ino) return false;
    return c.watch >= 0 ||
           (c.modified.tv_sec == st.st_mtim.tv_sec && c.modified.tv_nsec == st.st_mtim.tv_nsec);
}

static DirectoryCache* cached(const char* dir) {
    for (DirectoryCache& c : cache.dirs)
        if (!c.path.empty() && c.path == dir) return &c;
    return nullptr;
}

// The directory's entries, read anew when it changed in a way that was not told.
// The changes told are taken by the lookup that asks, before it looks at the name.
static const DirectoryCache* entries_of(const char* dir) {
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    DirectoryCache* c = cached(dir);
    if (c && same_state(*c, st)) return c;
    if (c) forget(*c);
    if (!c) {
        c = &cache.dirs[cache.next_victim];
        cache.next_victim = (cache.next_victim + 1) % CACHED_DIRECTORIES;
        forget(*c);
    }
    // Watched before it is read: a change while it is read is told after it, and applying it
    // again changes nothing.
    c->watch = start_watch(dir);
    // The same directory under a second path gives the same watch: one of them keeps it.
    for (const DirectoryCache& other : cache.dirs)
        if (&other != c && c->watch >= 0 && !other.path.empty() && other.watch == c->watch)
            c->watch = -1;
    DIR* d = opendir(dir);
    if (!d) {
        forget(*c);
        return nullptr;
    }
    c->at.assign(16, 0);
    while (dirent* e = readdir(d)) add_name(*c, e->d_name);
    closedir(d);
    c->path = dir;
    c->device = st.st_dev;
    c->inode = st.st_ino;
    c->modified = st.st_mtim;
    return c;
}

// Only needed where the directory is not watched: the new name is listed and its time taken as
// the one it now has.
void dos_path_added(const char* host_path) {
    char dir[HOST_PATH_MAX];
    const char* slash = std::strrchr(host_path, '/');
    size_t dir_len = slash ? size_t(slash - host_path) : 0;
    if (dir_len >= sizeof dir) return;
    if (!slash) {
        std::strcpy(dir, ".");
    } else if (dir_len == 0) {
        std::strcpy(dir, "/");
    } else {
        std::memcpy(dir, host_path, dir_len);
        dir[dir_len] = '\0';
    }
    const char* name = slash ? slash + 1 : host_path;
    DirectoryCache* c = cached(dir);
    if (!c || c->watch >= 0) return;
    struct stat st;
    if (stat(dir, &st) != 0) {
        forget(*c);
        return;
    }
    add_name(*c, name);
    c->modified = st.st_mtim;
}

// Looks `name` up in directory `dir` without regard to case; copies the entry's own spelling
// over `name` (same length) when one is found. Of several entries that differ only in case the
// first in sorted order is taken, as the search hands them out: a run in place over Pic.PCX and
// pic.pcx then writes Pic.pcx over Pic.PCX, which it has read, never over pic.pcx, which it has
// still to read. 0 when the directory cannot be read.
static int match_case_in_dir(const char* dir, char* name) {
    const DirectoryCache* c = entries_of(*dir ? dir : ".");
    cache.last_watched = c && c->watch >= 0;
    if (!c) return 0;
    if (const char* first = first_equal(*c, name)) std::memcpy(name, first, std::strlen(first));
    return 1;
}

// Replaces every component of `out` that does not exist as written by its entry in another case.
// The last component is known not to exist as written when nothing before it was replaced.
static void match_every_component(char* out, size_t n) {
    size_t start = 0; // out[0..start) is the directory already resolved
    bool replaced = false;
    while (start < n) {
        size_t end = start;
        while (end < n && out[end] != '/') ++end;
        if (end > start) {
            char saved = out[end];
            out[end] = '\0';
            struct stat st;
            const char* comp = out + start;
            bool special = std::strcmp(comp, ".") == 0 || std::strcmp(comp, "..") == 0;
            bool known_missing = end == n && !replaced;
            if (!special && (known_missing || lstat(out, &st) != 0)) {
                // The directory part ends before this component ("" is the current one).
                char dir[HOST_PATH_MAX];
                size_t dn = start;
                std::memcpy(dir, out, dn);
                dir[dn] = '\0';
                if (dn > 1 && dir[dn - 1] == '/') dir[dn - 1] = '\0';
                if (dn == 1 && dir[0] == '/') dir[1] = '\0';
                char before[HOST_PATH_MAX];
                std::memcpy(before, comp, end - start + 1);
                match_case_in_dir(dir, out + start);
                replaced = replaced || std::strcmp(before, comp) != 0;
            }
            out[end] = saved;
        }
        start = end + 1;
    }
}

static DosEntry entry_of(const struct stat& st) {
    return DosEntry{1,
                    0,
                    unsigned(st.st_mode),
                    uint64_t(st.st_dev),
                    uint64_t(st.st_ino),
                    int64_t(st.st_size),
                    unsigned(st.st_uid),
                    unsigned(st.st_gid)};
}

// The last name found missing in a watched directory, in no case: a target is looked up a few
// times before it is written, and while the directory tells of no change it stays missing.
static struct {
    std::string path;
    int error = 0;
    uint64_t changes = 0;
} missing;

int dos_resolve_path(const char* dos_path, char* out, size_t cap, DosEntry* entry) {
    size_t n = std::strlen(dos_path);
    if (n + 1 > cap) return 0;
    for (size_t i = 0; i <= n; ++i) out[i] = dos_path[i] == '\\' ? '/' : dos_path[i];
    take_changes();
    uint64_t changes_before = cache.changes; // a change told from here on may be this name's
    if (!missing.path.empty() && missing.changes == changes_before && missing.path == out) {
        if (entry) *entry = DosEntry{0, missing.error, 0, 0, 0, 0};
        return 1;
    }
    struct stat st;
    if (lstat(out, &st) == 0) { // the name exists as written
        if (entry) *entry = entry_of(st);
        return 1;
    }
    if (entry) *entry = DosEntry{0, errno, 0, 0, 0, 0};

    // When the directory exists as written, only the last component is looked for: the
    // directory's listing (cached, and checked against the directory's time) says whether it is
    // there in another case. Otherwise every component is looked at.
    char* slash = std::strrchr(out, '/');
    char* name = slash ? slash + 1 : out;
    char dir[HOST_PATH_MAX];
    size_t dn = slash ? size_t(slash - out) : 0;
    std::memcpy(dir, out, dn);
    dir[dn] = '\0';
    if (slash && dn == 0) std::strcpy(dir, "/");
    bool plain_name = *name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
    char as_written[HOST_PATH_MAX];
    std::memcpy(as_written, out, n + 1);
    int missing_error = errno;
    cache.last_watched = false;
    if (!plain_name || !match_case_in_dir(dir, name)) match_every_component(out, n);
    if (std::strcmp(as_written, out) != 0) {
        // A name found in another case is looked at under its own spelling.
        if (entry) *entry = lstat(out, &st) == 0 ? entry_of(st) : DosEntry{0, errno, 0, 0, 0, 0};
    } else if (plain_name && cache.last_watched && missing_error == ENOENT) {
        missing.path = out;
        missing.error = missing_error;
        missing.changes = changes_before;
    }
    return 1;
}

void dos_path_test_watches(int on) {
    for (DirectoryCache& c : cache.dirs) forget(c);
    cache.watches_off = !on;
}
