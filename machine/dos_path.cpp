#include "machine/dos_path.h"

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

// The entries of the directory looked in last, kept while the directory is unchanged: a search
// over *.PCX reads every file under a name whose case differs from the entry's.
struct DirectoryCache {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    std::vector<std::string> names;
};
static DirectoryCache cache;

static bool cache_is_current(const char* dir, const struct stat& st) {
    return cache.path == dir && cache.device == st.st_dev && cache.inode == st.st_ino &&
           cache.modified.tv_sec == st.st_mtim.tv_sec &&
           cache.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// Looks `name` up in directory `dir` without regard to case; copies the entry's own spelling
// over `name` (same length) when one is found.
static void match_case_in_dir(const char* dir, char* name) {
    const char* d_path = *dir ? dir : ".";
    struct stat st;
    if (stat(d_path, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!cache_is_current(d_path, st)) {
        DIR* d = opendir(d_path);
        if (!d) return;
        cache.names.clear();
        while (dirent* e = readdir(d)) cache.names.emplace_back(e->d_name);
        closedir(d);
        cache.path = d_path;
        cache.device = st.st_dev;
        cache.inode = st.st_ino;
        cache.modified = st.st_mtim;
    }
    for (const std::string& entry : cache.names) {
        if (dos_names_equal(entry.c_str(), name)) {
            std::memcpy(name, entry.data(), entry.size());
            return;
        }
    }
}

int dos_resolve_path(const char* dos_path, char* out, size_t cap) {
    size_t n = std::strlen(dos_path);
    if (n + 1 > cap) return 0;
    for (size_t i = 0; i <= n; ++i) out[i] = dos_path[i] == '\\' ? '/' : dos_path[i];

    // Walk the components; out[0..start) is the directory already resolved.
    size_t start = 0;
    while (start < n) {
        size_t end = start;
        while (end < n && out[end] != '/') ++end;
        if (end > start) {
            char saved = out[end];
            out[end] = '\0';
            struct stat st;
            const char* comp = out + start;
            bool special = std::strcmp(comp, ".") == 0 || std::strcmp(comp, "..") == 0;
            if (!special && lstat(out, &st) != 0) {
                // The directory part ends before this component ("" is the current one).
                char dir[HOST_PATH_MAX];
                size_t dn = start;
                std::memcpy(dir, out, dn);
                dir[dn] = '\0';
                if (dn > 1 && dir[dn - 1] == '/') dir[dn - 1] = '\0';
                if (dn == 1 && dir[0] == '/') dir[1] = '\0';
                match_case_in_dir(dir, out + start);
            }
            out[end] = saved;
        }
        start = end + 1;
    }
    return 1;
}
