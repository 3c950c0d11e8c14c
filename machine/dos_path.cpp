#include "machine/dos_path.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

int dos_names_equal(const char* a, const char* b) {
    while (*a && *b) {
        if (dos_upper(*a) != dos_upper(*b)) return 0;
        ++a;
        ++b;
    }
    return *a == *b;
}

// Looks `name` up in directory `dir` without regard to case; copies the entry's own spelling
// over `name` (same length) when one is found.
static void match_case_in_dir(const char* dir, char* name) {
    DIR* d = opendir(*dir ? dir : ".");
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (dos_names_equal(e->d_name, name)) {
            std::memcpy(name, e->d_name, std::strlen(name));
            break;
        }
    }
    closedir(d);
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
