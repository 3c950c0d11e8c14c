// What the tests share: temporary directories, whole files, runs of the real program and runs of
// the driver in this process, the program's farewell, the palette as it stands, and the first
// bytes of a Print Shop graphic.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "driver/convert.h"
#include "pc/pc.h"

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

// A fresh directory, removed with everything in it when the test ends.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& path); // sorted names
// What a descriptor gives until its end (a pipe: until every writer has closed it); the
// descriptor is closed after.
std::string read_to_end(int fd);

struct RunResult {
    int status;         // the exit status, or 128 + signal
    std::string output; // everything written to standard output
    std::string errors; // everything written to standard error
};
// Runs build/quillet in `dir` with the arguments, standard input from `input` (at its end
// after that), standard output and standard error captured. With `as_user`, a run by root is
// made as the user nobody, for whom permissions hold (the directories it needs must let it in).
RunResult run_quillet(const std::string& dir, const std::vector<std::string>& args,
                      const std::string& input = "", bool as_user = false);
constexpr uid_t NOBODY = 65534;

// Little-endian numbers for building fixtures.
void put_le16(Bytes& b, uint32_t v);
void put_le32(Bytes& b, uint32_t v);
void put_le16_at(Bytes& b, size_t at, uint16_t v); // in place
uint32_t get_le16(const Bytes& b, size_t at);
uint32_t get_le32(const Bytes& b, size_t at);

// The line a run ends with, as printed, and with the line end that follows it.
inline const std::string FAREWELL_TEXT = "\n\nThank you for using Quillet from Vantrel";
inline const std::string FAREWELL = FAREWELL_TEXT + "\n";

// The palette's entries as they stand, one a colour.
std::vector<Rgb> palette_now();

// A Print Shop graphic's 10-byte header: the colour flag, the sizes present, where the colour
// table is and the count of size-1 bitmaps.
Bytes printshop_header(uint8_t has_colour, uint8_t size_mask, uint32_t colour_offset,
                       uint16_t small_count);

// A fresh virtual PC as a run finds it: this card, no card of the show's own, no show under way.
void fresh_run_machine(PcCard card = PC_CARD_MONO_TEXT);
// The driver's search loop in this process on a fresh text-only machine, the console captured:
// the run's lines, and its status in `all_good` when given.
std::string convert_here(const RunSides& run, int* all_good = nullptr);

// Tests that run the driver in this process or turn on the file layer's test hooks: each starts
// on a fresh text-only machine, and every hook is turned off again when it ends, however it ends.
struct InProcessRun : ::testing::Test {
    void SetUp() override;
    void TearDown() override;
};
