// The calls of a picture library, looked up in it by name when a picture of its kind is first
// read (host/process/libraries.h), into a table of the library's own function types.
#pragma once
#include "host/process/libraries.h"

// `*call` is the library's function `name`; false, with `*call` null, where it has none.
template <class F> bool library_call(void* library, const char* name, F* call) {
    void* at = library_symbol(library, name);
    *call = reinterpret_cast<F>(at);
    return at != nullptr;
}
// One row of a table whose member is named as the library's function.
#define LIBRARY_CALL(library, table, name) library_call(library, #name, &(table).name)
