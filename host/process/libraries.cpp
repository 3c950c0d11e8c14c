#include "host/process/libraries.h"

#include <dlfcn.h>

void* library_open(const char* soname) {
    // Symbols are bound as they are first called, and kept to this library and its own.
    return dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
}

void* library_symbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}
