// The names a directory's cached entries give, held to a fresh listing of the directory after
// every kind of change: the program's own writes (in place and aside, on a slow disk too),
// another program's files appearing, going and renamed, and names that differ only in case.
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/convert.h"
#include "driver/kinds.h"
#include "formats/pcx.h"
#include "host/files/dir_search.h"
#include "host/files/dos_path.h"
#include "host/files/file.h"
#include "host/files/test_disk.h"
#include "tests/picture_fixture.h"
#include "tests/test_support.h"

namespace {

// What a fresh look at the directory says the name leads to: the name itself when it exists,
// else the first entry in sorted order equal to it but for case, else the name as written.
std::string fresh(const std::string& dir, const std::string& name) {
    std::vector<std::string> names = list_dir(dir);
    if (std::find(names.begin(), names.end(), name) != names.end()) return dir + "/" + name;
    for (const std::string& n : names)
        if (dos_names_equal(n.c_str(), name.c_str())) return dir + "/" + n;
    return dir + "/" + name;
}

const char* const PROBES[] = {"PIC.PCX", "pic.PCX", "Pic.pcx",  "OTHER.BMP",
                              "new.bmp", "NEW.BMP", "late.BMP", "another.BMP",
                              "zz.bmp",  "Zz.BMP",  "gone.bmp"};

void expect_fresh(const std::string& dir, const char* when) {
    SCOPED_TRACE(when);
    for (const char* probe : PROBES) {
        std::string dos = dir + "\\" + probe;
        char host[HOST_PATH_MAX];
        ASSERT_EQ(dos_resolve_path(dos.c_str(), host, sizeof host), 1);
        EXPECT_EQ(std::string(host), fresh(dir, probe)) << probe;
    }
}

void write_ours(const std::string& path, bool aside) {
    File f = file_open(path.c_str(), "wb");
    ASSERT_TRUE(f);
    if (aside) {
        Target bytes;
        ASSERT_EQ(target_append(&bytes, "x", 1), 1);
        ASSERT_EQ(file_outcome(file_put_later(f, std::move(bytes)), 1), 1);
    } else {
        ASSERT_EQ(file_write(f.get(), "x", 1), 1u);
        ASSERT_EQ(file_commit(f), 1);
    }
}

// Where the directory is checked by its time, a change must come in a later tick of the file
// system's clock than the look before it, or it could not be seen.
void next_tick(int watched) {
    if (!watched) usleep(12 * 1000);
}

using DirectoryCache = InProcessRun;

} // namespace

TEST_F(DirectoryCache, FollowsEveryChangeOfTheDirectory) {
    // Told of each change, or checking the directory's time where nothing is told.
    for (int watched : {1, 0})
        for (unsigned delay_ms : {0u, 30u}) {
            SCOPED_TRACE("renames " + std::to_string(delay_ms) + " ms late, watched " +
                         std::to_string(watched));
            dos_path_test_watches(watched);
            TempDir dir;
            for (const char* name : {"pic.pcx", "Pic.PCX", "Other.bmp", "gone.BMP"})
                write_file(dir.file(name), Bytes{1});
            expect_fresh(dir.path, "at first");

            write_ours(dir.file("NEW.BMP"), false);
            expect_fresh(dir.path, "after a write of our own");
            file_delay_renames_aside(delay_ms);
            write_ours(dir.file("LATE.bmp"), true);
            file_delay_renames_aside(0);
            expect_fresh(dir.path, "after a write of our own aside");
            write_ours(dir.file("new.BMP"), false); // an existing name in another case is replaced
            expect_fresh(dir.path, "after a replacement of our own");

            next_tick(watched);
            write_file(dir.file("Another.bmp"), Bytes{2});
            expect_fresh(dir.path, "after another program's new file");
            next_tick(watched);
            std::remove(dir.file("gone.BMP").c_str());
            expect_fresh(dir.path, "after another program's removal");
            next_tick(watched);
            std::rename(dir.file("Other.bmp").c_str(), dir.file("other.BMP").c_str());
            expect_fresh(dir.path, "after another program's rename");
            next_tick(watched);
            write_file(dir.file("zz.bmp"), Bytes{3});
            expect_fresh(dir.path, "after a new name");
            next_tick(watched);
            write_file(dir.file("ZZ.bmp"), Bytes{3}); // sorts before zz.bmp: it is the one found
            expect_fresh(dir.path, "after a name that differs only in case");
            next_tick(watched);
            std::remove(dir.file("pic.pcx").c_str());
            std::remove(dir.file("Pic.PCX").c_str());
            expect_fresh(dir.path, "after both names of a clash went");
        }
}

namespace {

std::string hook_dir;
// Another program puts b.BMP in place while the run reads B.PCX.
void another_program_writes(const char* name) {
    if (std::string(name) == "B.PCX") write_file(hook_dir + "/b.BMP", Bytes{9, 9});
}

} // namespace

TEST_F(DirectoryCache, SeesAFileAnotherProgramPutsInPlaceDuringARun) {
    // The run has looked in the directory for A's target; B's target then exists under another
    // case, and it is the file replaced.
    for (unsigned delay_ms : {0u, 30u}) {
        SCOPED_TRACE("renames " + std::to_string(delay_ms) + " ms late");
        TempDir dir;
        make_picture(16, 8, 4, [](int x, int y) { return (x + y) % 16; });
        Bytes picture = written_by(write_pcx, "a.pcx");
        for (const char* name : {"A.PCX", "B.PCX"}) write_file(dir.file(name), picture);
        hook_dir = dir.path;
        std::string pattern = dir.path + "/*.PCX", target = dir.path + "/*.BMP";
        dos_find_test_hook(another_program_writes);
        file_delay_renames_aside(delay_ms);
        int all_good = -1;
        std::string out = convert_here(
            RunSides{pattern.c_str(), target.c_str(), kind_of_name(".pcx"), kind_of_name(".bmp")},
            &all_good);
        EXPECT_EQ(all_good, 1);
        EXPECT_NE(out.find("\nwrite " + dir.path + "/b.BMP\n"), std::string::npos) << out;
        EXPECT_EQ(list_dir(dir.path),
                  (std::vector<std::string>{"A.PCX", "A.bmp", "B.PCX", "b.BMP"}));
        EXPECT_NE(read_file(dir.file("b.BMP")), (Bytes{9, 9}));
    }
}
