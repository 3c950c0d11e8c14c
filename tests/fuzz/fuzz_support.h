// What the three fuzz targets share: a private folder for the files the Print Shop writer
// writes, a look at the store after a read, and the writers run on what was read.
//
// Each target hands the input's bytes to its reader, checks the outcome and what the store and
// the palette hold against the file's header, writes small pictures back through the writers
// (the PCX and bitmap writers into memory, the Print Shop writer to a file), and frees the
// store. A broken promise aborts with a line that says which.
#pragma once
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "formats/pcx.h"
#include "formats/read_result.h"
#include "image/image_store.h"
#include "image/palette.h"

// The store's limit for a fuzz run: a small file may claim a picture of many MB, which the
// reader would take and clear (or fill with white paper) thousands of times a second. Larger
// pictures are refused as too large. Returns 0, for a static's first value.
constexpr uint64_t FUZZ_PICTURE_MEMORY = uint64_t(16) << 20;
inline uint32_t fuzz_limit_pictures() {
    image_limit_set(FUZZ_PICTURE_MEMORY);
    return 0;
}

[[noreturn]] inline void fuzz_fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
inline void fuzz_check(bool ok, const char* what) {
    if (!ok) fuzz_fail(what);
}

inline uint32_t fuzz_le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t fuzz_le32(const uint8_t* p) {
    return fuzz_le16(p) | fuzz_le16(p + 2) << 16;
}

inline void fuzz_remove_dir(const char* dir) {
    if (DIR* dp = opendir(dir)) {
        char name[512];
        while (dirent* e = readdir(dp))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) {
                std::snprintf(name, sizeof name, "%s/%s", dir, e->d_name);
                unlink(name);
            }
        closedir(dp);
    }
    rmdir(dir);
}

// A run that is interrupted ends without its exit handlers: the folders of runs whose process
// is gone are removed when the next run starts. Their names hold the process id.
inline void fuzz_remove_stale_dirs(const char* parent) {
    DIR* dp = opendir(parent);
    if (!dp) return;
    char name[512];
    while (dirent* e = readdir(dp)) {
        int pid = 0;
        if (std::sscanf(e->d_name, "quillet-fuzz-%d-", &pid) != 1 || pid <= 0) continue;
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::snprintf(name, sizeof name, "%s/%s", parent, e->d_name);
        fuzz_remove_dir(name);
    }
    closedir(dp);
}

// The folder, made once: in memory (/dev/shm) where there is one, else in the temporary folder.
// It goes with its files when the run ends normally. (Its name has no destructor, so that it is
// still there when the exit handler runs.)
inline const char* fuzz_dir() {
    static char dir[256] = "";
    if (dir[0]) return dir;
    const char* tmp = std::getenv("TMPDIR");
    const char* parents[] = {"/dev/shm", tmp && *tmp ? tmp : "/tmp"};
    for (const char* parent : parents) {
        struct stat st;
        if (stat(parent, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        fuzz_remove_stale_dirs(parent);
        int n = std::snprintf(dir, sizeof dir, "%s/quillet-fuzz-%d-XXXXXX", parent, int(getpid()));
        if (n > 0 && size_t(n) < sizeof dir && mkdtemp(dir)) break;
        dir[0] = 0;
    }
    if (!dir[0]) fuzz_fail("no folder for the input");
    std::atexit([] { fuzz_remove_dir(dir); });
    return dir;
}

inline std::string fuzz_path(const char* name) {
    return std::string(fuzz_dir()) + "/" + name;
}

// A reader's outcome is one of the three, and a reader of whole graphics never reports a part.
inline void fuzz_check_outcome(ReadResult r, bool partial_allowed) {
    fuzz_check(r == READ_FAILED || r == READ_COMPLETE || (partial_allowed && r == READ_PARTIAL),
               "the outcome is none of the reader's own");
}

struct StoreInfo {
    uint16_t width, height, planes; // as image_info reports them; 0 without a picture
    bool held() const { return width != 0; }
};

inline StoreInfo fuzz_store_info() {
    StoreInfo s;
    image_info(&s.width, &s.height, &s.planes);
    fuzz_check((s.width == 0) == (s.height == 0) && (s.width == 0) == (s.planes == 0),
               "image_info reports a picture with a zero side");
    return s;
}

// The width the store reports for a picture allocated `width` pixels wide.
inline uint16_t fuzz_rounded(uint16_t width) {
    return uint16_t((uint32_t(width) + 7) / 8 * 8);
}

inline void fuzz_check_dimensions(const StoreInfo& s, uint16_t width, uint16_t height,
                                  uint16_t planes) {
    fuzz_check(s.width == fuzz_rounded(width) && s.height == height && s.planes == planes,
               "the stored picture is not the size the header gives");
}

// What the store shows of the lines that were stored. image_alloc clears every line and
// image_put_row sets the bits right of the width, so with a width that is not a multiple of 8
// a stored line and a line never stored can be told apart by its last byte; with whole bytes
// only a line that is not all zero is known to have been stored. The lines are looked at through
// the store's blocks, counted stored lines one by one (as many as the reader stored) and the
// others in runs: a look at every line would cost more than the read of a tall narrow picture.
struct StoreLines {
    uint32_t bytes; // of one line
    uint16_t height, planes, rows_per_block;
    uint8_t pad;                        // the bits right of the width in a line's last byte
    std::vector<const uint8_t*> blocks; // a block not yet taken reads as zero lines
};

inline const uint8_t* fuzz_zero_block() {
    static const uint8_t zeros[65536] = {};
    return zeros;
}

inline StoreLines fuzz_store_lines() {
    StoreInfo s = fuzz_store_info();
    StoreLines l{s.width / 8u, s.height, s.planes, image_rows_per_block(), image_pad_mask(), {}};
    uint32_t slots = image_slot_count();
    if (s.height)
        fuzz_check(slots == uint32_t(l.planes) * ((l.height + l.rows_per_block - 1u) /
                                                  std::max<uint32_t>(l.rows_per_block, 1)),
                   "the store has not a slot for every block of the picture");
    for (uint32_t i = 0; i < slots; ++i)
        l.blocks.push_back(image_block(int(i)) ? image_block(int(i)) : fuzz_zero_block());
    return l;
}

inline const uint8_t* fuzz_line(const StoreLines& l, uint16_t row, uint16_t plane) {
    return l.blocks[(row / l.rows_per_block) * l.planes + plane] +
           size_t(row % l.rows_per_block) * l.bytes;
}

// Rows [from, to) of a plane hold nothing but zero bits.
inline bool fuzz_rows_zero(const StoreLines& l, uint16_t plane, uint32_t from, uint32_t to) {
    const uint8_t* zeros = fuzz_zero_block();
    while (from < to) {
        uint32_t block_end = (from / l.rows_per_block + 1) * l.rows_per_block;
        uint32_t end = block_end < to ? block_end : to;
        if (std::memcmp(fuzz_line(l, uint16_t(from), plane), zeros, (end - from) * l.bytes))
            return false;
        from = end;
    }
    return true;
}

inline bool fuzz_picture_zero(const StoreLines& l) {
    for (uint16_t p = 0; p < l.planes; ++p)
        if (!fuzz_rows_zero(l, p, 0, l.height)) return false;
    return true;
}

// With pad bits: the rows of a plane stored one after another from the top (or from the
// bottom), none after the first row that was not stored; their count.
inline uint32_t fuzz_rows_stored(const StoreLines& l, uint16_t plane, bool from_bottom) {
    uint32_t n = 0;
    while (n < l.height) {
        uint16_t row = uint16_t(from_bottom ? l.height - 1 - n : n);
        if ((fuzz_line(l, row, plane)[l.bytes - 1] & l.pad) != l.pad) break;
        ++n;
    }
    bool rest_zero = from_bottom ? fuzz_rows_zero(l, plane, 0, l.height - n)
                                 : fuzz_rows_zero(l, plane, n, l.height);
    fuzz_check(rest_zero, "a line that was not stored holds bits, or follows one that was not");
    return n;
}

inline void fuzz_check_no_palette() {
    fuzz_check(palette_count() == 0, "a refused file changed the palette");
}

inline void fuzz_check_palette_entry(uint16_t i, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t pr = 0, pg = 0, pb = 0;
    palette_get(i, &pr, &pg, &pb);
    fuzz_check(pr == r && pg == g && pb == b, "a palette entry is not the file's colour");
}

inline void fuzz_check_black_and_white() {
    fuzz_check(palette_count() == 2, "a one-plane picture's palette is not two colours");
    fuzz_check_palette_entry(0, 0, 0, 0);
    fuzz_check_palette_entry(1, 255, 255, 255);
}

// A picture brought down to sixteen colours has default_palette.
inline void fuzz_check_default_palette() {
    fuzz_check(palette_count() == 16, "a deep picture's palette is not the sixteen colours");
    for (uint16_t i = 0; i < 16; ++i)
        fuzz_check_palette_entry(i, default_palette[3 * i], default_palette[3 * i + 1],
                                 default_palette[3 * i + 2]);
}

// Some pixel of the store's picture of four planes is neither black (0) nor white (15).
inline bool fuzz_has_colour(const StoreInfo& s) {
    StoreLines l = fuzz_store_lines();
    for (uint16_t y = 0; y < s.height; ++y)
        for (uint32_t i = 0; i < l.bytes; ++i) {
            uint8_t all = 0xFF, any = 0;
            for (uint16_t p = 0; p < 4; ++p) {
                all &= fuzz_line(l, y, p)[i];
                any |= fuzz_line(l, y, p)[i];
            }
            if (all != any) return true;
        }
    return false;
}

// Every line of every plane, as the store holds it.
inline std::vector<uint8_t> fuzz_snapshot() {
    StoreInfo s = fuzz_store_info();
    StoreLines l = fuzz_store_lines();
    std::vector<uint8_t> all;
    all.reserve(size_t(l.bytes) * l.height * l.planes);
    for (uint16_t y = 0; y < s.height; ++y)
        for (uint16_t p = 0; p < s.planes; ++p) {
            const uint8_t* line = fuzz_line(l, y, p);
            all.insert(all.end(), line, line + l.bytes);
        }
    return all;
}

// Writing costs time for every byte of picture: only pictures of at most `limit` bytes are
// written back, which keeps every target fast.
inline bool fuzz_worth_writing(const StoreInfo& s, uint32_t limit) {
    return s.held() && uint32_t(s.width / 8u) * s.height * s.planes <= limit;
}

// A writer's atomic temporary file is gone once the writer returns, whatever it returned.
inline void fuzz_check_no_temporaries() {
    DIR* dp = opendir(fuzz_dir());
    if (!dp) fuzz_fail("cannot list the fuzz folder");
    while (dirent* e = readdir(dp))
        if (std::strncmp(e->d_name, ".quillet-", 9) == 0) {
            closedir(dp);
            fuzz_fail("a writer left its temporary file behind");
        }
    closedir(dp);
}
