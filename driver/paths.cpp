/*
 * Takes patterns apart and joins their pieces with a found name into the path of one file.
 * target_path prepares the text that follows the name and leaves the joining to build_path. The
 * caller's buffers need PATTERN_MAX + 1 bytes; a joined path that would be longer gives 0 and is
 * not cut short.
 */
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
    // A name shorter than the extension leaves an empty stem; the bare subtraction would wrap
    // round.
    size_t stem = found_len >= found_extension ? found_len - found_extension : 0;
    size_t total = head_len + stem + std::strlen(extension);
    if (total > PATTERN_MAX) return 0;
    std::memcpy(out, head, head_len);
    std::memcpy(out + head_len, found, stem);
    std::strcpy(out + head_len + stem, extension);
    return 1;
}

int found_file_path(char* out, const char* pattern, const char* found) {
    size_t dir = directory_length(pattern), n = std::strlen(found);
    if (dir + n > PATTERN_MAX) return 0;
    std::memcpy(out, pattern, dir);
    // The + 1 brings the terminator along.
    std::memcpy(out + dir, found, n + 1);
    return 1;
}

int target_path(char* out, const char* pattern, const char* found, const char* extension,
                size_t found_extension) {
    const char* star = std::strchr(pattern, '*');
    if (!star) {
        // Copied without a length check: the pattern must already be within PATTERN_MAX, as
        // check_name ensures.
        std::strcpy(out, pattern);
        return 1;
    }
    // The text between the '*' and the extension follows the found name (*_new.BMP).
    size_t len = std::strlen(pattern), ext = std::strlen(extension);
    size_t after = size_t(star - pattern) + 1;
    // For *_new.BMP: len 9, ext 4, after 1, so middle is 4, "_new". For *.BMP nothing lies
    // between, and the comparison keeps the subtraction from wrapping.
    size_t middle = len >= ext && len - ext > after ? len - ext - after : 0;
    char tail[PATTERN_MAX + 1];
    if (middle + std::strlen(extension) > PATTERN_MAX) return 0;
    std::memcpy(tail, star + 1, middle);
    std::strcpy(tail + middle, extension);
    return build_path(out, pattern, prefix_length(pattern), found, tail, found_extension);
}

const char* target_pattern_fault(const char* pattern) {
    const char* star = std::strchr(pattern, '*');
    if (std::strchr(pattern, '?') || (star && std::strchr(star + 1, '*')))
        return "a target takes one * and no ?";
    // In a*b/c.BMP the star is at 1 and the directory part is 4 long, so it is refused.
    if (star && size_t(star - pattern) < directory_length(pattern))
        return "wildcards are matched in the last part of a name only";
    return nullptr;
}

const char* source_pattern_fault(const char* pattern) {
    size_t dir = directory_length(pattern);
    for (size_t i = 0; i < dir; ++i)
        if (pattern[i] == '*' || pattern[i] == '?')
            return "wildcards are matched in the last part of a name only";
    return nullptr;
}
