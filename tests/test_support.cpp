/*
 * Test helpers built on plain files and process-wide state. A run of the real program gets its
 * input from a file in a private temporary directory and leaves its output and errors there, so
 * nothing has to be pumped through pipes while it runs. Runs inside the test process share the
 * globals of the virtual machine, the console and the file layer instead, so these are reset
 * before a run, and the test hooks after each test of the fixture.
 */
#include "tests/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/files/dir_search.h"
#include "host/files/dos_path.h"
#include "host/files/file.h"
#include "host/files/target.h"
#include "host/files/test_disk.h"
#include "host/terminal/console.h"
#include "image/palette.h"
#include "screen/adapter.h"
#include "screen/preview.h"

extern char** environ;
namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp fills in the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/quillet-test-XXXXXX";
    char* made = mkdtemp(tmpl);
    path = made ? made : "/tmp";
}

TempDir::~TempDir() {
    // With an error code a failed removal is not thrown out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
}

// A file that can't be opened gives the same empty result as an empty file.
Bytes read_file(const std::string& path) {
    Bytes bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) { // in large blocks: trees are read after runs
        uint8_t block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool file_exists(const std::string& path) {
    return fs::exists(path);
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_to_end(int fd) {
    std::string got;
    char buf[4096];
    // An error ends the loop as the end of the data does, and what was read before it is still
    // returned.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    close(fd);
    return got;
}

RunResult run_quillet(const std::string& dir, const std::vector<std::string>& args,
                      const std::string& input, bool as_user) {
    TempDir io;
    std::string in_path = io.file("in"), out_path = io.file("out"), err_path = io.file("err");
    write_file(in_path, Bytes(input.begin(), input.end()));
    std::vector<std::string> argv_strings{QUILLET_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers point into argv_strings, which must not change from here until the program is
    // started.
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    RunResult result{-1, "", ""};
    // Only root can switch user, so for anyone else as_user changes nothing and the run takes the
    // spawn path.
    if (as_user && geteuid() == 0) {
        pid = fork();
        if (pid == 0) {
            int in = open(in_path.c_str(), O_RDONLY);
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // The order matters: the files are opened while still root, since the temporary
            // directory is closed to others. Groups go before the user, because after setuid the
            // right to change them is gone. The chdir comes last, so it is checked against
            // nobody's permissions. A failed step exits with 126, a failed execve with 127.
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0 || setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 ||
                setuid(NOBODY) != 0 || chdir(dir.c_str()) != 0)
                _exit(126);
            execve(QUILLET_BINARY, argv.data(), environ);
            _exit(127);
        }
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        if (posix_spawn(&pid, QUILLET_BINARY, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Without a child the status stays -1. Waiting before the files are read makes sure the
    // program has finished writing. A run killed by SIGINT, signal 2, gives 130.
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    Bytes out = read_file(out_path), err = read_file(err_path);
    result.output.assign(out.begin(), out.end());
    result.errors.assign(err.begin(), err.end());
    return result;
}

// Only the low 16 bits are kept: 0x12345 is stored as 45 23.
void put_le16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put_le32(Bytes& b, uint32_t v) {
    // Low half first: 0x12345678 becomes 78 56 34 12.
    put_le16(b, v & 0xFFFF);
    put_le16(b, v >> 16);
}
// Overwrites two bytes that must already exist; neither this nor the getters check the range.
void put_le16_at(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
uint32_t get_le16(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
uint32_t get_le32(const Bytes& b, size_t at) {
    return get_le16(b, at) | (get_le16(b, at + 2) << 16);
}

std::vector<Rgb> palette_now() {
    std::vector<Rgb> p(palette_count());
    for (uint16_t i = 0; i < p.size(); ++i) palette_get(i, &p[i][0], &p[i][1], &p[i][2]);
    return p;
}

Bytes printshop_header(uint8_t has_colour, uint8_t size_mask, uint32_t colour_offset,
                       uint16_t small_count) {
    Bytes h{0, 0, has_colour, size_mask};
    put_le32(h, colour_offset);
    put_le16(h, small_count);
    return h;
}

void fresh_run_machine(PcCard card) {
    pc_test_machine(card);
    // These globals outlive a run, so a value left by an earlier test would carry over into the
    // next.
    adapter_kind = ADAPTER_NONE;
    show_active = 0;
}

std::string convert_here(const RunSides& run, int* all_good) {
    fresh_run_machine();
    con_capture_begin();
    int status = convert_all(run);
    if (all_good) *all_good = status;
    // The text is copied out before the capture ends.
    std::string out = con_captured();
    con_capture_end();
    return out;
}

void InProcessRun::SetUp() {
    fresh_run_machine();
}

// GoogleTest calls this even after a fatal assertion in the test body, so no hook setting leaks
// into the next test.
void InProcessRun::TearDown() {
    file_fail_writes_after(-1);
    target_hold_at_most(0);
    file_fail_renames(0, 0);
    file_delay_renames_aside(0);
    file_flush_all_targets(0);
    dos_find_test_hook(nullptr);
    dos_path_test_watches(1);
    con_test_terminal(-1);
}
