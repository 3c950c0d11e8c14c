// The readers and writers on bytes in memory against their path forms: a path form reads the
// file and hands its bytes over, or builds the target and writes it out, and nothing else; and
// the Target that the writers build in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/file_window.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "host/files/target.h"
#include "host/process/memory.h"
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

// Bytes of some runs and some noise, the same on every run.
Bytes mixed_bytes(size_t n, uint32_t seed) {
    Bytes b;
    uint32_t x = seed * 2654435761u + 1;
    while (b.size() < n) {
        x = x * 1103515245u + 12345u;
        size_t run = (x >> 16) % 16 == 0 ? 1 + (x >> 8) % 24 : 1;
        b.insert(b.end(), std::min(run, n - b.size()), uint8_t(x >> 24));
    }
    return b;
}

// A run-length coded bitmap of 4 or 8 bits with runs, absolute runs, deltas within the row and
// an end of line after each row.
Bytes mixed_coded_bitmap(uint16_t bits, uint32_t width, uint32_t height) {
    BmpLayout s;
    s.width = width;
    s.height = height;
    s.bits = bits;
    s.compression = bits == 8 ? 1 : 2;
    for (int i = 0; i < (bits == 8 ? 256 : 16); ++i)
        s.table.push_back(Rgb{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
    Bytes noise = mixed_bytes(size_t(width) * height, bits);
    size_t at = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width;) {
            uint32_t kind = (x * 5 + y) % 7, left = width - x;
            if (kind == 0 && left > 8) { // an absolute run of 3 to 8 pixels
                uint32_t n = 3 + (x + y) % 6;
                uint32_t bytes = bits == 8 ? n : (n + 1) / 2;
                s.data.insert(s.data.end(), {0, uint8_t(n)});
                s.data.insert(s.data.end(), noise.begin() + long(at),
                              noise.begin() + long(at + bytes));
                at += bytes;
                if (bytes & 1) s.data.push_back(0);
                x += n;
            } else if (kind == 1 && left > 4) { // a delta of 2 pixels along the row
                s.data.insert(s.data.end(), {0, 2, 2, 0});
                x += 2;
            } else {
                uint32_t n = std::min<uint32_t>(1 + noise[at % noise.size()] % 12, left);
                s.data.push_back(uint8_t(n));
                s.data.push_back(noise[(at + 1) % noise.size()]);
                at += 2;
                x += n;
            }
        }
        s.data.insert(s.data.end(), {0, 0});
    }
    s.data.insert(s.data.end(), {0, 1});
    return make_bmp(s);
}

Bytes plain_bitmap(uint16_t bits, uint32_t width, uint32_t height, uint32_t gap = 0) {
    BmpLayout s;
    s.width = width;
    s.height = height;
    s.bits = bits;
    if (bits <= 8)
        for (uint32_t i = 0; i < (1u << bits); ++i)
            s.table.push_back(Rgb{uint8_t(255 - i * 5), uint8_t(i * 9), uint8_t(i)});
    if (bits == 16) { // bit fields, their masks after the header
        s.compression = 3;
        for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) put_le32(s.header_tail, mask);
    }
    s.gap = Bytes(gap, 0x5A);
    uint32_t row_size = ((width * bits + 31) / 32) * 4;
    s.data = mixed_bytes(size_t(row_size) * height, bits + gap);
    return make_bmp(s);
}

// A PCX file of the given form whose decoded lines are `lines`, coded line by line (or plain),
// and the 256-colour table after them for 8 bits in one plane.
Bytes pcx_of(uint16_t width, uint16_t height, uint8_t bits, uint8_t planes, uint8_t encoding) {
    uint32_t line_bytes = ((uint32_t(width) * bits + 15) / 16) * 2;
    Bytes f(128, 0);
    f[0] = 10, f[1] = 5, f[2] = encoding, f[3] = bits, f[65] = planes;
    f[8] = uint8_t(width - 1), f[9] = uint8_t((width - 1) >> 8);
    f[10] = uint8_t(height - 1), f[11] = uint8_t((height - 1) >> 8);
    f[66] = uint8_t(line_bytes), f[67] = uint8_t(line_bytes >> 8);
    for (int i = 0; i < 48; ++i) f[16 + i] = uint8_t(i * 5);
    Bytes lines = mixed_bytes(size_t(line_bytes) * planes * height, bits * 3 + planes);
    if (encoding == 0) {
        f.insert(f.end(), lines.begin(), lines.end());
    } else {
        for (size_t i = 0; i < lines.size();) {
            size_t r = 1;
            while (i + r < lines.size() && r < 63 && lines[i + r] == lines[i]) ++r;
            if (r > 1 || lines[i] >= 0xC0) f.push_back(uint8_t(0xC0 | r));
            f.push_back(lines[i]);
            i += r;
        }
    }
    if (bits == 8 && planes == 1) {
        f.push_back(12);
        for (int i = 0; i < 768; ++i) f.push_back(uint8_t(i * 11));
    }
    return f;
}

// A path form that reads its file in pieces through a small window gives what the memory form
// gives: the same result, reason and store, for every depth and coding, whole and cut short
// anywhere in the rows.
TEST(MemoryForms, FilesReadInPiecesReadAsTheirBytes) {
    struct Source {
        const char* name;
        Bytes whole;
    };
    Bytes far_header; // a header whose size leads past the file: read whole after all
    {
        BmpLayout s;
        s.width = 300;
        s.height = 40;
        s.bits = 16;
        s.compression = 3;
        s.header_size = 0x9A200028;
        for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) put_le32(s.header_tail, mask);
        s.data_offset = 14 + 40 + 12;
        s.data = mixed_bytes(600 * 40, 3);
        far_header = make_bmp(s);
    }
    const Source sources[] = {
        {"1 bit.bmp", plain_bitmap(1, 1000, 200)},
        {"4 bits.bmp", plain_bitmap(4, 333, 120)},
        {"8 bits.bmp", plain_bitmap(8, 250, 70)},
        {"8 bits, rows far on.bmp", plain_bitmap(8, 250, 30, 20000)},
        {"16 bits.bmp", plain_bitmap(16, 201, 50)},
        {"24 bits.bmp", plain_bitmap(24, 190, 50)},
        {"32 bits.bmp", plain_bitmap(32, 130, 50)},
        {"32 bits, rows past the window.bmp", plain_bitmap(32, 3000, 4)},
        {"4-bit coding.bmp", mixed_coded_bitmap(4, 640, 200)},
        {"8-bit coding.bmp", mixed_coded_bitmap(8, 640, 150)},
        {"far header.bmp", far_header},
        {"1 plane.pcx", pcx_of(1000, 150, 1, 1, 1)},
        {"4 planes.pcx", pcx_of(400, 120, 1, 4, 1)},
        {"4 planes plain.pcx", pcx_of(400, 80, 1, 4, 0)},
        {"2 bits.pcx", pcx_of(640, 200, 2, 1, 1)},
        {"4 bits.pcx", pcx_of(640, 120, 4, 1, 1)},
        {"256 colours.pcx", pcx_of(300, 70, 8, 1, 1)},
        {"256 colours plain.pcx", pcx_of(300, 40, 8, 1, 0)},
        {"24 bits.pcx", pcx_of(200, 50, 8, 3, 1)},
        {"24 bits, lines past the window.pcx", pcx_of(3000, 4, 8, 3, 1)},
    };
    const FileReadLimits kept = file_read_limits();
    file_read_limits_set(FileReadLimits{0, FILE_WINDOW_LEAST});
    TempDir dir;
    for (const Source& source : sources) {
        const bool bmp = std::strstr(source.name, ".bmp") != nullptr;
        auto from_path = bmp ? static_cast<ReadResult (*)(const char*, Reason*)>(read_bmp)
                             : static_cast<ReadResult (*)(const char*, Reason*)>(read_pcx);
        auto from_bytes =
            bmp ? static_cast<ReadResult (*)(const uint8_t*, size_t, Reason*)>(read_bmp)
                : static_cast<ReadResult (*)(const uint8_t*, size_t, Reason*)>(read_pcx);
        EXPECT_GT(source.whole.size(), 3 * FILE_WINDOW_LEAST) << source.name;
        std::vector<Bytes> files = cuts_of(source.whole);
        for (size_t part : {size_t(3), size_t(2)}) // cut in the middle of the rows
            files.emplace_back(source.whole.begin(),
                               source.whole.end() - long(source.whole.size() / part));
        std::string path = dir.file(bmp ? "t.bmp" : "t.pcx");
        for (const Bytes& file : files) {
            SCOPED_TRACE(std::string(source.name) + ", " + std::to_string(file.size()) + " bytes");
            write_file(path, file);
            Outcome by_path = outcome_of([&](Reason* why) { return from_path(path.c_str(), why); });
            Outcome by_bytes =
                outcome_of([&](Reason* why) { return from_bytes(file.data(), file.size(), why); });
            EXPECT_EQ(by_path.result, by_bytes.result);
            EXPECT_EQ(by_path.why, by_bytes.why);
            EXPECT_TRUE(by_path.store == by_bytes.store);
        }
        if (source.whole.size() > 0) { // the whole file reads, in pieces too
            write_file(path, source.whole);
            EXPECT_NE(from_path(path.c_str(), nullptr), READ_FAILED) << source.name;
        }
    }
    file_read_limits_set(kept);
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
