// What the tests share: temporary directories, whole files, and runs of the real program.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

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
