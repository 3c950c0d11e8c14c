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

// The file the search found, as the directory spells it: the pattern's directory part and the
// found name.
int found_file_path(char* out, const char* pattern, const char* found);
// The target path: the text before the '*', the found name and the text after the '*' when the
// pattern has a '*' (*_new.BMP turns BUNNY.PCX into BUNNY_new.bmp), else the pattern as typed.
// `found_extension` is the length of the found name's extension (that of the source's kind).
int target_path(char* out, const char* pattern, const char* found, const char* extension,
                size_t found_extension = 4);

// Why a pattern cannot be used, or null when it can: a target takes one '*' and no '?', and
// neither side takes a wildcard in a directory part.
const char* target_pattern_fault(const char* pattern);
const char* source_pattern_fault(const char* pattern);
