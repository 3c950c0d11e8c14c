#include "host/files/dos_path.h"

#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

int dos_names_equal(const char* a, const char* b) {
    while (*a && *b) {
        if (dos_upper(*a) != dos_upper(*b)) return 0;
        ++a;
        ++b;
    }
    return *a == *b;
}

// The entries of the directories looked in lately, kept while a directory is unchanged: a search
// over *.PCX reads every file under a name whose case differs from the entry's, and writes each
// target into one directory.
struct DirectoryCache {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    std::vector<std::string> names;
};
constexpr int CACHED_DIRECTORIES = 4;
static DirectoryCache caches[CACHED_DIRECTORIES];
static int next_victim = 0;

static bool same_state(const DirectoryCache& c, const struct stat& st) {
    return c.device == st.st_dev && c.inode == st.st_ino &&
           c.modified.tv_sec == st.st_mtim.tv_sec && c.modified.tv_nsec == st.st_mtim.tv_nsec;
}

static DirectoryCache* cached(const char* dir) {
    for (DirectoryCache& c : caches)
        if (!c.path.empty() && c.path == dir) return &c;
    return nullptr;
}

// The directory's entries, read anew when it changed since they were read.
static const DirectoryCache* entries_of(const char* dir) {
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    DirectoryCache* c = cached(dir);
    if (c && same_state(*c, st)) return c;
    if (!c) {
        c = &caches[next_victim];
        next_victim = (next_victim + 1) % CACHED_DIRECTORIES;
    }
    c->path.clear();
    DIR* d = opendir(dir);
    if (!d) return nullptr;
    c->names.clear();
    while (dirent* e = readdir(d)) c->names.emplace_back(e->d_name);
    closedir(d);
    c->path = dir;
    c->device = st.st_dev;
    c->inode = st.st_ino;
    c->modified = st.st_mtim;
    return c;
}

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
    if (!c) return;
    struct stat st;
    if (stat(dir, &st) != 0) {
        c->path.clear();
        return;
    }
    bool known = false;
    for (const std::string& entry : c->names) known = known || entry == name;
    if (!known) c->names.emplace_back(name);
    c->modified = st.st_mtim;
}

// Looks `name` up in directory `dir` without regard to case; copies the entry's own spelling
// over `name` (same length) when one is found. Of several entries that differ only in case the
// first in sorted order is taken, as the search hands them out: a run in place over Pic.PCX and
// pic.pcx then writes Pic.pcx over Pic.PCX, which it has read, never over pic.pcx, which it has
// still to read. 0 when the directory cannot be read.
static int match_case_in_dir(const char* dir, char* name) {
    const DirectoryCache* c = entries_of(*dir ? dir : ".");
    if (!c) return 0;
    const std::string* first = nullptr;
    for (const std::string& entry : c->names)
        if (dos_names_equal(entry.c_str(), name) && (!first || entry < *first)) first = &entry;
    if (first) std::memcpy(name, first->data(), first->size());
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

int dos_resolve_path(const char* dos_path, char* out, size_t cap, DosEntry* entry) {
    size_t n = std::strlen(dos_path);
    if (n + 1 > cap) return 0;
    for (size_t i = 0; i <= n; ++i) out[i] = dos_path[i] == '\\' ? '/' : dos_path[i];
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
    if (!plain_name || !match_case_in_dir(dir, name)) match_every_component(out, n);
    // A name found in another case is looked at under its own spelling.
    if (entry && std::strcmp(as_written, out) != 0)
        *entry = lstat(out, &st) == 0 ? entry_of(st) : DosEntry{0, errno, 0, 0, 0, 0};
    return 1;
}
