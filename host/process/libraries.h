// Shared libraries loaded while the program runs, when a picture that needs one is first read:
// a run that reads none of those pictures maps none of them, and pays nothing for them.
#pragma once

// The library of that name (as the dynamic loader finds it: "libspng.so.0"), loaded once and
// kept for the program's life; null when it cannot be loaded.
void* library_open(const char* soname);
// The address of the library's symbol `name`, or null.
void* library_symbol(void* library, const char* name);
