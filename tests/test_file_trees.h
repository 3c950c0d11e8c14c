// What the tests of failed and interrupted runs share: directory trees as maps of their files,
// noisy pictures written by the program's own writers, and the check that a run left each file
// either as it was or as a complete run leaves it.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/reason.h"
#include "tests/test_support.h"

using Tree = std::map<std::string, Bytes>; // path below the root → content

// Every regular file below `root`, hidden ones included, under its path relative to `root`.
Tree read_tree(const std::string& root);
// Writes the files of `tree` below `root`, with their directories, and the directories `dirs`.
void make_tree(const std::string& root, const Tree& tree, const std::vector<std::string>& dirs);
// Removes everything below `root`, keeping `root` itself.
void clear_dir(const std::string& root);

// A picture of pseudo-random pixels (runs of every length are rare: it codes poorly), written
// by `writer` (write_pcx, write_bmp) and returned as the file's bytes.
Bytes noisy_picture(uint16_t width, uint16_t height, uint16_t planes, uint32_t seed,
                    int (*writer)(const char*, Reason*));

std::string lowercase(std::string s);
// The file of `tree` that a name the program printed leads to: a target that existed under
// another case keeps that file's own name.
std::string file_in(const Tree& tree, const std::string& printed);
// A Print Shop graphic's name file: the name with "pnm" for its last three characters.
std::string name_file_of(const std::string& graphic);
bool is_graphic(const std::string& name); // a ".png" or ".cng" name, in any case

// The targets of a run in the order it wrote them: the "write NAME" lines of its console.
std::vector<std::string> written_targets(const std::string& console);

// Compares `now` with the tree before a run and after a complete one: every file must be one of
// the two (or absent where it was absent before), and no other file may be there. Each failure
// is reported with `context`. Gives back the files that are in their complete state and differ
// from before.
std::set<std::string> expect_before_or_after(const Tree& before, const Tree& after, const Tree& now,
                                             const std::string& context);
