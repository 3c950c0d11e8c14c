#include "driver/paths.h"

#include <cstring>

int has_wildcard(const char* pattern) {
    return std::strpbrk(pattern, "*?") != nullptr;
}

size_t prefix_length(const char* pattern) {
    return std::strcspn(pattern, "*");
}

size_t directory_length(const char* pattern) {
    size_t n = 0;
    for (size_t i = 0; pattern[i]; ++i)
        if (pattern[i] == '/' || pattern[i] == '\\') n = i + 1;
    return n;
}

int build_path(char* out, const char* head, size_t head_len, const char* found,
               const char* extension, size_t found_extension) {
    size_t found_len = std::strlen(found);
    size_t stem = found_len >= found_extension ? found_len - found_extension : 0;
    size_t total = head_len + stem + std::strlen(extension);
    if (total > PATTERN_MAX) return 0;
    std::memcpy(out, head, head_len);
    std::memcpy(out + head_len, found, stem);
    std::strcpy(out + head_len + stem, extension);
    return 1;
}

int source_path(char* out, const char* pattern, const char* found, const char* extension) {
    if (!has_wildcard(pattern)) {
        std::strcpy(out, pattern); // patterns are refused beyond PATTERN_MAX before the search
        return 1;
    }
    return build_path(out, pattern, directory_length(pattern), found, extension,
                      std::strlen(extension));
}

int found_file_path(char* out, const char* pattern, const char* found) {
    if (!has_wildcard(pattern)) {
        std::strcpy(out, pattern);
        return 1;
    }
    size_t dir = directory_length(pattern), n = std::strlen(found);
    if (dir + n > PATTERN_MAX) return 0;
    std::memcpy(out, pattern, dir);
    std::memcpy(out + dir, found, n + 1);
    return 1;
}

int target_path(char* out, const char* pattern, const char* found, const char* extension,
                size_t found_extension) {
    if (!std::strchr(pattern, '*')) {
        std::strcpy(out, pattern);
        return 1;
    }
    return build_path(out, pattern, prefix_length(pattern), found, extension, found_extension);
}
