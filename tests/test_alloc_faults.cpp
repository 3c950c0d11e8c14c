// Every allocation of a conversion refused in turn. A conversion is a read and, when the read
// stored something, a write, as a run makes them; its allocations are counted on a clean run,
// and for each one the run is repeated with that allocation and all after it refused. A reader
// that meets the refusal fails or stops part way with a store that says so; a writer fails and
// leaves the old target and no temporary file, or writes the clean run's bytes; and the next
// clean run gives the clean result again. Leaks show in the sanitizer build, at the end of the
// test's process.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "formats/printshop_fit.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/picture_fixture.h"
#include "tests/stored_lines.h"
#include "tests/test_bmp_support.h"
#include "tests/test_file_trees.h"
#include "tests/test_support.h"

namespace {

struct Source {
    const char* name;
    Bytes bytes;
    ReadResult (*read)(const char*, Reason*);
    LineOrder order;
    ReadResult clean; // what a clean read gives
};

struct Conversion {
    const Source* source;
    const char* target;
    int (*write)(const char*, Reason*);
};

using Files = std::map<std::string, Bytes>;

struct Run {
    ReadResult read = READ_FAILED;
    int written = -1; // -1: the read failed, so nothing was written
    StoredPicture store;
    Files files; // the directory afterwards
    long reader_allocations = 0;
    long allocations = 0;
};

const Bytes OLD_TARGET{'o', 'l', 'd', ' ', 't', 'a', 'r', 'g', 'e', 't'};
const Bytes OLD_NAME_FILE{'o', 'l', 'd', ' ', 'n', 'a', 'm', 'e'};

bool printshop_target(const Conversion& c) {
    return c.write == write_printshop;
}

Files directory(const TempDir& dir) {
    Files f;
    for (const std::string& name : list_dir(dir.path)) f[name] = read_file(dir.file(name));
    return f;
}

// The directory as every run finds it: the source, an old target and, beside a Print Shop
// target, an old name file.
Files prepare(const Conversion& c, const TempDir& dir) {
    for (const std::string& name : list_dir(dir.path)) std::remove(dir.file(name).c_str());
    write_file(dir.file(c.source->name), c.source->bytes);
    write_file(dir.file(c.target), OLD_TARGET);
    if (printshop_target(c)) write_file(dir.file(name_file_of(c.target)), OLD_NAME_FILE);
    return directory(dir);
}

// One conversion; with refuse_from >= 0, that many allocations are let through and every later
// one is refused.
Run convert(const Conversion& c, const TempDir& dir, long refuse_from) {
    prepare(c, dir);
    store_previous_picture();
    Run run;
    long start = mem_alloc_count();
    if (refuse_from >= 0) mem_fail_after(refuse_from);
    run.read = c.source->read(dir.file(c.source->name).c_str(), nullptr);
    run.reader_allocations = mem_alloc_count() - start;
    if (run.read != READ_FAILED) run.written = c.write(dir.file(c.target).c_str(), nullptr);
    run.allocations = mem_alloc_count() - start;
    mem_fail_reset();
    run.store = stored_picture();
    run.files = directory(dir);
    return run;
}

// Where two directories differ, in a line: a file missing on one side, or its length and first
// differing byte.
std::string difference(const Files& got, const Files& expected) {
    std::string out;
    for (const auto& [name, bytes] : expected) {
        auto it = got.find(name);
        if (it == got.end()) {
            out += " " + name + " missing;";
        } else if (it->second != bytes) {
            size_t i = 0;
            while (i < bytes.size() && i < it->second.size() && bytes[i] == it->second[i]) ++i;
            out += " " + name + ": " + std::to_string(it->second.size()) + " bytes for " +
                   std::to_string(bytes.size()) + ", first difference at " + std::to_string(i) +
                   ";";
        }
    }
    for (const auto& [name, bytes] : got)
        if (!expected.count(name)) out += " " + name + " is new;";
    return out;
}

bool all_lines_blank(const StoredPicture& s) {
    for (uint8_t b : s.lines)
        if (b) return false;
    return true;
}

void sweep(const Conversion& c) {
    SCOPED_TRACE(std::string(c.source->name) + " to " + c.target);
    TempDir dir;
    const Files before = prepare(c, dir);
    store_previous_picture();
    const StoredPicture previous = stored_picture();
    const Run clean = convert(c, dir, -1);
    ASSERT_EQ(clean.read, c.source->clean);
    if (clean.read != READ_FAILED) {
        ASSERT_EQ(clean.written, 1);
    }
    ASSERT_GT(clean.allocations, 0);
    const ReaderTraits traits = traits_of(c.source->order, clean.store.planes);
    const testing::TestResult* result =
        testing::UnitTest::GetInstance()->current_test_info()->result();
    const int faults_before = result->total_part_count();

    for (long n = 0; n < clean.allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                     std::to_string(clean.allocations) + " refused");
        Run got = convert(c, dir, n);
        if (n < clean.reader_allocations) {
            EXPECT_NE(got.read, READ_COMPLETE);
            if (got.read == READ_FAILED) {
                // Nothing of the file: the previous picture, none, or a blank one of its size.
                EXPECT_TRUE(got.store == previous || got.store.width == 0 ||
                            (got.store.same_size(clean.store) && all_lines_blank(got.store)));
                EXPECT_EQ(difference(got.files, before), "");
            } else {
                EXPECT_GE(lines_in_place(got.store, clean.store, traits), 1);
                if (got.written == 0) {
                    EXPECT_EQ(difference(got.files, before), "");
                }
            }
        } else {
            EXPECT_EQ(got.read, clean.read);
            EXPECT_TRUE(got.store == clean.store) << "the writer changed the store";
            if (got.written == 0) {
                EXPECT_EQ(difference(got.files, before), "")
                    << "a failed write touched the directory";
            } else {
                EXPECT_EQ(got.written, 1);
                Files expected = clean.files;
                if (printshop_target(c)) {
                    // The name file's buffer is the last thing the Print Shop writer asks for,
                    // refused with every refusal here: the graphic stands written and the old
                    // name file stays.
                    expected[name_file_of(c.target)] = OLD_NAME_FILE;
                    // Without the content box's buffer the fitting scales the whole picture
                    // instead of cropping it: another graphic, but a whole one.
                    if (got.files[c.target] != clean.files.at(c.target)) {
                        TempDir other;
                        write_file(other.file(c.target), got.files[c.target]);
                        EXPECT_EQ(read_printshop(other.file(c.target).c_str()), READ_COMPLETE);
                        image_free();
                        expected[c.target] = got.files[c.target];
                    }
                }
                EXPECT_EQ(difference(got.files, expected), "")
                    << "a write that succeeded differs from the clean one";
            }
        }

        Run again = convert(c, dir, -1);
        EXPECT_EQ(again.read, clean.read);
        EXPECT_EQ(again.written, clean.written);
        EXPECT_TRUE(again.store == clean.store);
        EXPECT_EQ(difference(again.files, clean.files), "")
            << "a clean run after the refusal differs";
        if (result->total_part_count() > faults_before) return; // the first refusal that breaks one
    }
}

// --- the sources: pictures of a size that the Print Shop writer crops to their content ---

int drawing(uint16_t x, uint16_t y) {
    if (x < 60 || x >= 180 || y < 20 || y >= 80) return 15; // a background of all 1 bits
    return (x / 9 + y / 7 + x * y % 3) & 15;
}

void set_colours() {
    palette_clear();
    for (uint16_t i = 0; i < 16; ++i)
        palette_set(i, uint8_t(16 * i), uint8_t(255 - 16 * i), uint8_t(i * 7));
}

Bytes cut(Bytes b, size_t keep) {
    b.resize(keep);
    return b;
}

// The drawing as a bitmap of 24 bits per pixel, each pixel its colour of default_palette, and as
// one of 8 bits, run-length coded a run of each colour at a time, with a table of those colours.
Bytes deep_drawing(uint16_t bits) {
    BmpLayout s;
    s.width = 237;
    s.height = 100;
    s.bits = bits;
    if (bits == 8) {
        s.compression = 1;
        for (int i = 0; i < 16; ++i)
            s.table.push_back(Rgb{default_palette[3 * i], default_palette[3 * i + 1],
                                  default_palette[3 * i + 2]});
    }
    for (uint16_t y = 100; y-- > 0;) {
        if (bits == 24) {
            for (uint16_t x = 0; x < 237; ++x)
                for (int c = 2; c >= 0; --c)
                    s.data.push_back(default_palette[3 * drawing(x, y) + c]);
            s.data.push_back(0); // 711 bytes padded to 712
            continue;
        }
        for (uint16_t x = 0; x < 237;) {
            uint16_t n = 1;
            while (x + n < 237 && n < 255 && drawing(x + n, y) == drawing(x, y)) ++n;
            s.data.push_back(uint8_t(n));
            s.data.push_back(uint8_t(drawing(x, y)));
            x = uint16_t(x + n);
        }
        s.data.insert(s.data.end(), {0, 0});
    }
    return make_bmp(s);
}

// The drawing as a PCX picture of 8 bits with its 256-colour table (of default_palette's colours
// first), or of 24 bits in 3 planes, run-length coded a line at a time.
Bytes deep_drawing_pcx(uint8_t planes) {
    const uint16_t w = 237, h = 100, line = 238;
    Bytes f(128, 0);
    f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 8;
    f[8] = uint8_t(w - 1), f[10] = uint8_t(h - 1);
    f[65] = planes;
    f[66] = uint8_t(line), f[67] = uint8_t(line >> 8);
    for (uint16_t y = 0; y < h; ++y)
        for (uint8_t p = 0; p < planes; ++p) {
            Bytes b(line, 0);
            for (uint16_t x = 0; x < w; ++x) {
                int i = drawing(x, y);
                b[x] = planes == 1 ? uint8_t(i) : default_palette[3 * i + p];
            }
            for (uint16_t x = 0; x < line;) {
                uint16_t n = 1;
                while (x + n < line && n < 63 && b[x + n] == b[x]) ++n;
                if (n > 1 || b[x] >= 0xC0) f.push_back(uint8_t(0xC0 | n));
                f.push_back(b[x]);
                x = uint16_t(x + n);
            }
        }
    if (planes == 1) {
        f.push_back(12);
        for (int i = 0; i < 768; ++i) f.push_back(i < 48 ? default_palette[i] : uint8_t(i));
    }
    return f;
}

struct Sources {
    Source pcx4, pcx4_cut, pcx1, pcx1_cut, bmp, bmp_cut, graphic, graphic_damaged;
    Source bmp24, bmp8_cut, pcx8, pcx24_cut;
};

const Sources& sources() {
    static const Sources s = [] {
        Sources m;
        make_picture(237, 100, 4, drawing);
        set_colours();
        Bytes pcx4 = written_by(write_pcx, "p.pcx");
        Bytes bmp = written_by(write_bmp, "p.bmp");
        make_picture(237, 100, 1, [](uint16_t x, uint16_t y) { return drawing(x, y) & 1; });
        Bytes pcx1 = written_by(write_pcx, "p.pcx");
        make_picture(150, 90, 4, [](uint16_t x, uint16_t y) { return (x / 6 ^ y / 5) & 15; });
        set_colours();
        Bytes graphic = written_by(write_printshop, "p.cng");
        image_free();

        // The monochrome size-2 bitmap one code byte short: the colour planes are read, then the
        // last literal run finds too few bytes left.
        Bytes damaged = graphic;
        uint32_t at = get_le32(graphic, 10 + 572); // the size-2 offset
        uint32_t length = get_le16(graphic, at) - 1;
        damaged[at] = uint8_t(length);
        damaged[at + 1] = uint8_t(length >> 8);

        const LineOrder PCX = LineOrder::TOP_ROW_FIRST, BMP = LineOrder::BOTTOM_ROW_FIRST;
        const LineOrder PS = LineOrder::COLOUR_PLANES_FIRST;
        m.pcx4 = {"in4.pcx", pcx4, read_pcx, PCX, READ_COMPLETE};
        m.pcx4_cut = {"cut4.pcx", cut(pcx4, pcx4.size() / 2), read_pcx, PCX, READ_PARTIAL};
        m.pcx1 = {"in1.pcx", pcx1, read_pcx, PCX, READ_COMPLETE};
        m.pcx1_cut = {"cut1.pcx", cut(pcx1, pcx1.size() / 2), read_pcx, PCX, READ_PARTIAL};
        m.bmp = {"in.bmp", bmp, read_bmp, BMP, READ_COMPLETE};
        m.bmp_cut = {"cut.bmp", cut(bmp, bmp.size() / 2 + 7), read_bmp, BMP, READ_PARTIAL};
        m.graphic = {"in.cng", graphic, read_printshop, PS, READ_COMPLETE};
        m.graphic_damaged = {"bad.cng", damaged, read_printshop, PS, READ_FAILED};
        Bytes bmp8 = deep_drawing(8);
        m.bmp24 = {"in24.bmp", deep_drawing(24), read_bmp, BMP, READ_COMPLETE};
        m.bmp8_cut = {"cut8.bmp", cut(bmp8, bmp8.size() / 2), read_bmp, BMP, READ_PARTIAL};
        Bytes pcx24 = deep_drawing_pcx(3);
        m.pcx8 = {"in8.pcx", deep_drawing_pcx(1), read_pcx, PCX, READ_COMPLETE};
        m.pcx24_cut = {"cut24.pcx", cut(pcx24, pcx24.size() / 2), read_pcx, PCX, READ_PARTIAL};
        return m;
    }();
    return s;
}

TEST(AllocationSweep, FromPcx) {
    const Sources& s = sources();
    for (const Source* src : {&s.pcx4, &s.pcx4_cut}) {
        sweep({src, "out.pcx", write_pcx});
        sweep({src, "out.bmp", write_bmp});
        sweep({src, "out.cng", write_printshop});
    }
    for (const Source* src : {&s.pcx1, &s.pcx1_cut}) sweep({src, "out.png", write_printshop});
    image_free();
}

TEST(AllocationSweep, FromBitmap) {
    const Sources& s = sources();
    for (const Source* src : {&s.bmp, &s.bmp_cut}) {
        sweep({src, "out.pcx", write_pcx});
        sweep({src, "out.png", write_printshop});
    }
    image_free();
}

TEST(AllocationSweep, FromDeepBitmap) {
    const Sources& s = sources();
    for (const Source* src : {&s.bmp24, &s.bmp8_cut}) {
        sweep({src, "out.bmp", write_bmp});
        sweep({src, "out.pcx", write_pcx});
        sweep({src, "out.cng", write_printshop});
    }
    image_free();
}

TEST(AllocationSweep, FromDeepPcx) {
    const Sources& s = sources();
    for (const Source* src : {&s.pcx8, &s.pcx24_cut}) {
        sweep({src, "out.pcx", write_pcx});
        sweep({src, "out.bmp", write_bmp});
        sweep({src, "out.cng", write_printshop});
    }
    image_free();
}

TEST(AllocationSweep, FromPrintShop) {
    const Sources& s = sources();
    for (const Source* src : {&s.graphic, &s.graphic_damaged}) {
        sweep({src, "out.pcx", write_pcx});
        sweep({src, "out.bmp", write_bmp});
    }
    image_free();
}

// The fitting tells the writer when it went without its row buffer, since its bitmaps are then
// blank; without the content box's buffer it scales the whole picture, which is a fitting still.
TEST(PrintShopFitMemory, RefusalsAreReported) {
    struct Case {
        uint16_t width, height;
        long successes; // -1: no refusal
        int fitted;
    };
    const Case cases[] = {
        {237, 100, -1, 1},
        {237, 100, 0, 0},
        {237, 100, 1, 1}, // cropped: the box's buffer comes second
        {40, 30, 1, 1},   // placed unscaled: no box is looked for
    };
    std::vector<uint8_t> b1(572), b2(2288), b3(9152);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        make_picture(c.width, c.height, 1,
                     [](uint16_t x, uint16_t y) { return drawing(x, y) & 1; });
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        if (c.successes >= 0) mem_fail_after(c.successes);
        int fitted = fit_printshop(w, h, 0, b1.data(), b2.data(), b3.data());
        mem_fail_reset();
        EXPECT_EQ(fitted, c.fitted) << "case " << i;
    }
    image_free();
}

} // namespace
