// The DOS directory search (find first, find next) with attribute 0. The pattern's directory
// part ends at its last '/' or '\'; its name part may hold '*' (any run of characters) and '?'
// (any one character), and letters match without regard to the case of A-Z. Only regular files
// are found (symbolic links followed): no directories, devices, FIFOs, names beginning with '.'
// or names holding '\', which no path could name. The names come in a fixed sorted order. A name
// part without wildcards finds one file: the one of exactly that name, else the first that
// differs from it only in case. One search at a time, as with DOS.
#pragma once

int dos_find_first(const char* pattern); // 1 when a file was found, 0 when none
int dos_find_next();                     // 1 when another file was found, 0 when none is left
const char* dos_found_name();            // the bare name of the file found last
// The place of the file found last among the search's names (0 for the first found), and the
// name at a place already handed out: a caller keeps a number instead of the name.
unsigned dos_found_index();
unsigned dos_found_count(); // how many files the search found in all
const char* dos_found_name_at(unsigned index);
// Why the last search found nothing because its directory could not be read ("no such file or
// directory", "not a directory"); null when the directory was read.
const char* dos_find_failure();

int dos_name_matches(const char* pattern, const char* name); // the name part's rule alone

// Test hook: called with each name as the search hands it out, before the program uses it (a
// test can take the file away between the search and the read). Null turns it off.
void dos_find_test_hook(void (*hook)(const char* name));
