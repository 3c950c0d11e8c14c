// The readers and writers on bytes in memory against their path forms: a path form reads the
// file and hands its bytes over, or builds the target and writes it out, and nothing else; and
// the Target that the writers build in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "host/process/memory.h"
#include "host/files/target.h"
#include "tests/picture_fixture.h"
#include "tests/stored_lines.h"
#include "tests/test_bmp_support.h"
#include "tests/test_support.h"

namespace {

struct Outcome {
    ReadResult result;
    std::string why;
    StoredPicture store;
};

template <class Read> Outcome outcome_of(Read read) {
    store_previous_picture();
    Reason why{};
    Outcome o{read(&why), why.text, {}};
    o.store = stored_picture();
    return o;
}

// Files of each reader, whole and cut short at places that end the data in the last bytes, which
// the readers take from a copy, and in the bytes before them, which they take where they lie.
std::vector<Bytes> cuts_of(const Bytes& whole) {
    std::vector<Bytes> files{whole};
    for (size_t back : {size_t(1), size_t(2), size_t(17), size_t(1023), size_t(1024), size_t(1025),
                        size_t(1026), size_t(1041), size_t(5000)})
        if (back < whole.size()) files.emplace_back(whole.begin(), whole.end() - long(back));
    files.emplace_back(whole.begin(), whole.begin() + 5); // inside the header
    return files;
}

int busy(int x, int y) {
    return (x * 7 + y * 3 + (x ^ y) / 5) % 16;
}

// A run-length coded bitmap of 4 or 8 bits, runs of 1 to 5 pixels, so that its rows are
// decoded where they lie but near the end.
Bytes coded_bitmap(uint16_t bits) {
    BmpLayout s;
    s.width = 320;
    s.height = 120;
    s.bits = bits;
    s.compression = bits == 8 ? 1 : 2;
    for (int i = 0; i < 16; ++i) s.table.push_back(Rgb{uint8_t(i * 16), uint8_t(255 - i), 0});
    for (uint32_t y = 0; y < s.height; ++y) {
        for (uint32_t x = 0; x < s.width;) {
            uint32_t n = std::min<uint32_t>(1 + (x + y) % 5, s.width - x);
            uint8_t v = uint8_t(busy(int(x), int(y)));
            s.data.push_back(uint8_t(n));
            s.data.push_back(bits == 8 ? v : uint8_t(v << 4 | (v ^ 5)));
            x += n;
        }
        s.data.insert(s.data.end(), {0, 0});
    }
    s.data.insert(s.data.end(), {0, 1});
    return make_bmp(s);
}

TEST(MemoryForms, PathFormsReadWhatTheBytesHold) {
    using MemoryReader = ReadResult (*)(const uint8_t*, size_t, Reason*);
    using PathReader = ReadResult (*)(const char*, Reason*);
    struct Kind {
        const char* name;
        MemoryReader from_bytes;
        PathReader from_path;
        int (*write)(const char*, Reason*);
    };
    const Kind kinds[] = {
        {"t.pcx", read_pcx, read_pcx, write_pcx},
        {"t.bmp", read_bmp, read_bmp, write_bmp},
        {"t.png", read_printshop, read_printshop, write_printshop},
    };
    TempDir dir;
    struct Source {
        const Kind* kind;
        Bytes whole;
    };
    std::vector<Source> sources;
    for (const Kind& k : kinds) {
        // Large enough that the coded data is mostly read where it lies.
        make_picture(320, 200, 4, busy);
        sources.push_back({&k, written_by(k.write, k.name)});
    }
    sources.push_back({&kinds[1], coded_bitmap(4)});
    sources.push_back({&kinds[1], coded_bitmap(8)});
    for (const auto& [kind, whole] : sources) {
        const Kind& k = *kind;
        ASSERT_GT(whole.size(), 8000u) << k.name;
        std::string path = dir.file(k.name);
        for (const Bytes& file : cuts_of(whole)) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(file.size()) + " bytes");
            write_file(path, file);
            Outcome by_path =
                outcome_of([&](Reason* why) { return k.from_path(path.c_str(), why); });
            Outcome by_bytes = outcome_of(
                [&](Reason* why) { return k.from_bytes(file.data(), file.size(), why); });
            EXPECT_EQ(by_path.result, by_bytes.result);
            EXPECT_EQ(by_path.why, by_bytes.why);
            EXPECT_TRUE(by_path.store == by_bytes.store);
        }
    }
    // A file that is not there has the file layer's reason.
    for (const Kind& k : kinds) {
        Outcome none =
            outcome_of([&](Reason* why) { return k.from_path(dir.file("none").c_str(), why); });
        EXPECT_EQ(none.result, READ_FAILED);
        EXPECT_EQ(none.why, "no such file or directory");
    }
    image_free();
}

TEST(MemoryForms, WritersBuildTheFilesThatThePathFormsWrite) {
    using MemoryWriter = int (*)(Target*, const char*, Reason*);
    struct Kind {
        const char* name;
        MemoryWriter to_target;
        int (*to_path)(const char*, Reason*);
    };
    const Kind kinds[] = {{"t.pcx", write_pcx_to, write_pcx}, {"t.bmp", write_bmp_to, write_bmp}};
    TempDir dir;
    for (uint16_t planes : {1, 4}) {
        make_picture(1000, 90, planes, busy); // more than one block of the file layer's
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(planes) + " planes");
            std::string path = dir.file(k.name);
            ASSERT_EQ(k.to_path(path.c_str(), nullptr), 1);
            // After what the target holds already.
            Target t;
            ASSERT_EQ(target_append(&t, "ahead", 5), 1);
            ASSERT_EQ(k.to_target(&t, path.c_str(), nullptr), 1);
            ASSERT_GE(t.size, 5u);
            EXPECT_EQ(std::memcmp(t.bytes.get(), "ahead", 5), 0);
            EXPECT_TRUE(Bytes(t.bytes.get() + 5, t.bytes.get() + t.size) == read_file(path));
        }
    }
    image_free();
    Target empty;
    Reason why{};
    EXPECT_EQ(write_pcx_to(&empty, "e.pcx", &why), 0);
    EXPECT_STREQ(why.text, "no picture to write");
}

TEST(MemoryForms, TargetGrowsAndTakesEarlierWrites) {
    Target t;
    EXPECT_EQ(target_append(&t, "0123456789", 10), 1);
    // Far past the first room: what was written stays through every move.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(target_append(&t, "abcdefgh", 8), 1);
    EXPECT_EQ(t.size, 16010u);
    EXPECT_EQ(std::memcmp(t.bytes.get(), "0123456789abcdefgh", 18), 0);
    // An earlier offset is written over; a write past the end leaves zeros before it.
    EXPECT_EQ(target_write_at(&t, 2, "XY", 2), 1);
    EXPECT_EQ(std::memcmp(t.bytes.get(), "01XY456789", 10), 0);
    EXPECT_EQ(t.size, 16010u);
    EXPECT_EQ(target_write_at(&t, 16012, "Z", 1), 1);
    EXPECT_EQ(t.size, 16013u);
    EXPECT_EQ(Bytes(t.bytes.get() + 16008, t.bytes.get() + 16013), (Bytes{'g', 'h', 0, 0, 'Z'}));
    // Refused memory: what was written stays as it was.
    size_t size = t.size;
    mem_fail_after(0);
    EXPECT_EQ(target_grow(&t, 1 << 20), nullptr);
    EXPECT_EQ(target_write_at(&t, 1 << 21, "Q", 1), 0);
    mem_fail_reset();
    EXPECT_EQ(t.size, size);
    EXPECT_EQ(std::memcmp(t.bytes.get(), "01XY456789", 10), 0);
}

} // namespace

namespace {

// A header whose size leads past the end of the file, before a colour table of no entries: the
// table is read whole (there is nothing of it to read) and the rows come from the pixel-data
// offset, as from a file.
TEST(MemoryForms, AnEmptyColourTablePastTheEndIsRead) {
    BmpLayout s;
    s.width = 11;
    s.height = 5;
    s.bits = 16;
    s.compression = 3; // bit fields, their masks in the header
    s.header_size = 0x9A200028;
    for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) put_le32(s.header_tail, mask);
    s.data_offset = 14 + 40 + 12;
    for (int i = 0; i < 5 * 24; ++i) s.data.push_back(uint8_t(i % 3 ? 0xFF : 0));
    Bytes file = make_bmp(s);
    Reason why{};
    EXPECT_EQ(read_bmp(file.data(), file.size(), &why), READ_COMPLETE) << why.text;
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 5);
    image_free();
}

} // namespace
