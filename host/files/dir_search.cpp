#include "host/files/dir_search.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/files/dos_path.h"

// The names found, one after another in one block of text, each ended by '\0', and where each
// begins, in sorted order: a few bytes a name however many there are.
static struct {
    std::string text;
    std::vector<uint32_t> at;
    size_t next = 0;
    std::string current;
} found;
static void (*found_hook)(const char* name) = nullptr;

static const char* found_at(size_t i) {
    return found.text.data() + found.at[i];
}

int dos_name_matches(const char* pattern, const char* name) {
    // Iterative wildcard match with one backtrack point for the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern && (*pattern == '?' || dos_upper(*pattern) == dos_upper(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return 0;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// Why the last search's directory could not be read: a host error number, 0 when it was read.
static int directory_error = 0;

const char* dos_find_failure() {
    if (!directory_error) return nullptr;
    static char text[128];
    std::snprintf(text, sizeof text, "%s", std::strerror(directory_error));
    if (text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
    return text;
}

// A name without wildcards names one file: the one of exactly that name when there is one,
// else the first that equals it but for case.
static void keep_the_one_named(const char* name_part) {
    if (std::strpbrk(name_part, "*?") || found.at.size() < 2) return;
    uint32_t one = found.at.front();
    for (size_t i = 0; i < found.at.size(); ++i)
        if (std::strcmp(found_at(i), name_part) == 0) one = found.at[i];
    found.at.assign(1, one);
}

int dos_find_first(const char* pattern) {
    found.text.clear();
    found.text.shrink_to_fit();
    found.at.clear();
    found.at.shrink_to_fit();
    found.next = 0;
    directory_error = 0;
    const char* last_sep = nullptr;
    for (const char* p = pattern; *p; ++p)
        if (*p == '/' || *p == '\\') last_sep = p;
    std::string dir = last_sep ? std::string(pattern, size_t(last_sep - pattern + 1)) : "";
    const char* name_part = last_sep ? last_sep + 1 : pattern;

    char host_dir[HOST_PATH_MAX];
    if (dir.empty()) {
        std::strcpy(host_dir, ".");
    } else if (!dos_resolve_path(dir.c_str(), host_dir, sizeof host_dir)) {
        directory_error = ENAMETOOLONG;
        return 0;
    }
    DIR* d = opendir(host_dir);
    if (!d) {
        directory_error = errno;
        return 0;
    }
    std::string base = host_dir;
    if (base.back() != '/') base += '/';
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // A path cannot name a file whose name holds '\': the '\' would separate directories,
        // so "a\..\..\x.pcx" would read and write outside the directory searched.
        if (std::strchr(e->d_name, '\\')) continue;
        if (!dos_name_matches(name_part, e->d_name)) continue;
        // The directory says what most entries are; a link (followed) or an entry of a kind it
        // does not say is looked at.
        if (e->d_type != DT_REG) {
            struct stat st;
            if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
            if (stat((base + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        }
        found.at.push_back(uint32_t(found.text.size()));
        found.text.append(e->d_name, std::strlen(e->d_name) + 1);
    }
    closedir(d);
    const char* text = found.text.data();
    std::sort(found.at.begin(), found.at.end(),
              [text](uint32_t a, uint32_t b) { return std::strcmp(text + a, text + b) < 0; });
    keep_the_one_named(name_part);
    return dos_find_next();
}

int dos_find_next() {
    if (found.next >= found.at.size()) {
        found.current.clear();
        return 0;
    }
    found.current = found_at(found.next++);
    if (found_hook) found_hook(found.current.c_str());
    return 1;
}

void dos_find_test_hook(void (*hook)(const char* name)) {
    found_hook = hook;
}

const char* dos_found_name() {
    return found.current.c_str();
}

unsigned dos_found_index() {
    return unsigned(found.next - 1);
}

const char* dos_found_name_at(unsigned index) {
    return index < found.next ? found_at(index) : "";
}

unsigned dos_found_count() {
    return unsigned(found.at.size());
}
