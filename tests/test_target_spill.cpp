// Targets written out as they are built: once a target given its write file holds too much, its
// bytes go to the file and only what follows stays in memory. The file then holds the very bytes
// the target would have held whole.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "driver/kinds.h"
#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "host/files/file.h"
#include "host/files/target.h"
#include "tests/picture_fixture.h"
#include "tests/test_file_trees.h"
#include "tests/test_support.h"

namespace {

int busy(int x, int y) {
    return (x * 5 + y * 11 + (x ^ y) / 3) % 16;
}

// The most a target holds, set for one test and put back after it.
struct HeldAtMost {
    explicit HeldAtMost(size_t bytes) { target_hold_at_most(bytes); }
    ~HeldAtMost() { target_hold_at_most(0); }
    HeldAtMost(const HeldAtMost&) = delete;
    HeldAtMost& operator=(const HeldAtMost&) = delete;
};

TEST(TargetSpill, EveryWriterWritesOutTheBytesItWouldHold) {
    using MemoryWriter = int (*)(Target*, const char*, Reason*);
    struct Case {
        const char* what;
        const char* name;
        MemoryWriter build;
        uint16_t width, height, planes;
        size_t held_most; // 1: written out at every step
    };
    const Case cases[] = {
        {"PCX, four planes, every step", "T.PCX", write_pcx_to, 1000, 90, 4, 1},
        {"PCX, four planes, in pieces", "T.PCX", write_pcx_to, 1000, 90, 4, 5000},
        {"PCX, one plane, over a block", "T.PCX", write_pcx_to, 1000, 300, 1, 40000},
        {"BMP, four bits, every step", "T.BMP", write_bmp_to, 1000, 90, 4, 1},
        {"BMP, four bits, over a block", "T.BMP", write_bmp_to, 1000, 200, 4, 40000},
        {"BMP, one bit, in pieces", "T.BMP", write_bmp_to, 200, 300, 1, 777},
        {"Print Shop, monochrome, every step", "T.PNG", write_printshop_to, 48, 40, 1, 1},
        {"Print Shop, colour, every step", "T.PNG", write_printshop_to, 200, 120, 4, 1},
        {"Print Shop, colour, in pieces", "T.PNG", write_printshop_to, 200, 120, 4, 300},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_picture(c.width, c.height, c.planes, busy);
        Target whole;
        ASSERT_EQ(c.build(&whole, c.name, nullptr), 1);
        const Bytes held(whole.bytes.get(), whole.bytes.get() + whole.size);

        HeldAtMost limit(c.held_most);
        std::string path = dir.file(c.name);
        File f = file_open(path.c_str(), "wb");
        ASSERT_TRUE(f);
        Target t;
        target_spill_to(&t, f.get());
        ASSERT_EQ(c.build(&t, c.name, nullptr), 1);
        EXPECT_EQ(t.size, held.size());
        EXPECT_GT(t.spilled, 0u);
        EXPECT_LE(t.room, c.held_most + FILE_BLOCK_BYTES); // never the whole target
        ASSERT_EQ(file_outcome(file_put_later(f, std::move(t)), 1), 1);
        EXPECT_TRUE(read_file(path) == held);
    }
    image_free();
}

TEST(TargetSpill, EarlierWritesReachTheFileAndWhatIsHeld) {
    HeldAtMost limit(8);
    TempDir dir;
    std::string path = dir.file("T");
    File f = file_open(path.c_str(), "wb");
    ASSERT_TRUE(f);
    Target t;
    target_spill_to(&t, f.get());
    ASSERT_EQ(target_append(&t, "0123456789", 10), 1);
    ASSERT_EQ(target_append(&t, "abcdefgh", 8), 1); // the ten before it go out first
    EXPECT_EQ(t.spilled, 10u);
    ASSERT_EQ(target_write_at(&t, 8, "XYZW", 4), 1); // half in the file, half held
    ASSERT_EQ(target_write_at(&t, 1, "-", 1), 1);
    ASSERT_EQ(target_write_at(&t, 20, "Q", 1), 1); // past the end: zeros before it
    EXPECT_EQ(t.size, 21u);
    ASSERT_EQ(file_outcome(file_put_later(f, std::move(t)), 1), 1);
    const char want[] = "0-234567XYZWcdefgh\0\0Q";
    EXPECT_TRUE(read_file(path) == Bytes(want, want + 21));
}

using TargetSpillRun = InProcessRun;

// A run's targets, written out as they are built, are the ones it writes whole, and it says the
// same.
TEST_F(TargetSpillRun, ARunWritesTheSameTargets) {
    TempDir dir;
    write_file(dir.file("A.PCX"), noisy_picture(640, 200, 4, 1, write_pcx));
    write_file(dir.file("B.PCX"), noisy_picture(200, 100, 1, 2, write_pcx));
    for (const char* target : {"out/*.BMP", "out/*.PCX", "out/*.PNG"}) {
        SCOPED_TRACE(target);
        std::string pattern = dir.file("*.PCX"), to = dir.file(target);
        auto run = [&](size_t held_most) {
            clear_dir(dir.file("out"));
            target_hold_at_most(held_most);
            std::string out =
                convert_here(RunSides{pattern.c_str(), to.c_str(), kind_of_name(".pcx"),
                                      kind_of_name(to.c_str() + to.size() - 4)});
            target_hold_at_most(0);
            return std::make_pair(out, read_tree(dir.file("out")));
        };
        std::filesystem::create_directories(dir.file("out"));
        auto whole = run(0);
        EXPECT_EQ(whole.second.size(), is_graphic(target) ? 4u : 2u);
        auto written_out = run(1000);
        EXPECT_EQ(written_out.first, whole.first);
        EXPECT_TRUE(written_out.second == whole.second);
    }
}

} // namespace
