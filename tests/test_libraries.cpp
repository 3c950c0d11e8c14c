// The picture libraries are loaded when a picture of their kind is first read: a run that
// reads none maps none of them, and a library that is not there is said, not a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/process/libraries.h"

#ifndef QUILLET_BINARY
#error "QUILLET_BINARY comes from the build: the program under test"
#endif

TEST(Libraries, AMissingLibraryOrSymbolIsNull) {
    EXPECT_EQ(library_open("libquillet-no-such-library.so.0"), nullptr);
    EXPECT_EQ(library_symbol(nullptr, "malloc"), nullptr);
    void* c = library_open("libc.so.6");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(library_symbol(c, "malloc"), nullptr);
    EXPECT_EQ(library_symbol(c, "quillet_no_such_symbol"), nullptr);
}

// The program itself needs none of them to start: they are not among its shared libraries.
TEST(Libraries, TheProgramIsNotLinkedWithThePictureLibraries) {
    std::string command = std::string("ldd ") + QUILLET_BINARY + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) GTEST_SKIP() << "ldd cannot be run";
    std::string listed;
    char line[512];
    while (std::fgets(line, sizeof line, p)) listed += line;
    if (pclose(p) != 0 || listed.empty()) GTEST_SKIP() << "ldd cannot list the program's libraries";
    for (const char* name : {"libspng", "libgif", "libjpeg", "libwebp"})
        EXPECT_EQ(listed.find(name), std::string::npos) << name << " in\n" << listed;
}
