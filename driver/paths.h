// Building the source and target path of each file that the search finds.
#pragma once
#include <cstddef>

constexpr size_t PATTERN_MAX = 129; // characters of a pattern, a prefix or a built path
constexpr size_t ANSWER_MAX = 127;  // characters of a dialogue answer

int has_wildcard(const char* pattern);        // a '*' or a '?'
size_t prefix_length(const char* pattern);    // the text before the first '*' (all of it when none)
size_t directory_length(const char* pattern); // up to and including the last '/' or '\'

// head (of head_len characters) followed by the found name, whose last `found_extension`
// characters (its kind's extension: 4, or 5 for .jpeg and .webp) are then replaced by the
// extension text. 0 when the result would pass PATTERN_MAX characters.
int build_path(char* out, const char* head, size_t head_len, const char* found,
               const char* extension, size_t found_extension = 4);

// The source path: the pattern's directory part and the found name when the pattern has
// wildcards (so B*.PCX and ?UNNY.PCX name the file found), else the pattern as typed.
int source_path(char* out, const char* pattern, const char* found, const char* extension);
// The file the search found: the pattern's directory part and the found name as it is (the
// pattern itself when it has no wildcard).
int found_file_path(char* out, const char* pattern, const char* found);
// The target path: the text before the '*' and the found name when the pattern has a '*',
// else the pattern as typed.
int target_path(char* out, const char* pattern, const char* found, const char* extension,
                size_t found_extension = 4);
