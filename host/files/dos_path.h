// Names as DOS matches them: '/' and '\' both separate directories, and a name that does not
// exist as written is looked up again in its directory without regard to the case of A-Z.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t HOST_PATH_MAX = 4096;

inline char dos_upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
int dos_names_equal(const char* a, const char* b); // equal but for the case of A-Z

// What the lookup saw of the entry that a resolved path names, as lstat gives it (a symbolic
// link is itself).
struct DosEntry {
    int exists;    // 0 when no entry of the path's directory has the name in any case
    int error;     // when it does not exist: the host's error number of the look
    unsigned mode; // type and permissions
    uint64_t device, inode;
    int64_t size;
    unsigned owner = 0, group = 0; // user and group ids
};

// The host path that a DOS path names: every component that does not exist as written is
// replaced by the entry of its directory that equals it but for case, when there is one.
// Returns 0 when the result would not fit into `cap` bytes. With `entry`, also says what the path
// names, so that the caller need not look again.
int dos_resolve_path(const char* dos_path, char* out, size_t cap, DosEntry* entry = nullptr);

// Tells the name lookup that the program itself has just put this file (a host path) in place,
// so that the directory's entries need not be read again for it.
void dos_path_added(const char* host_path);

// Test hook: 0 has the lookups check a directory by its time, as where the system tells of no
// change; 1 (at the start) watches again. Either forgets every directory read.
void dos_path_test_watches(int on);
