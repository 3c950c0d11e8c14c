// The yardstick of the whole-run benchmarks: reads every file of a folder whole and writes a new
// file for each into another, doing nothing else. Usage:
//   copy_only [--through-temporary] SOURCE_DIR TARGET_DIR [BYTES [NAME_FILE_BYTES]]
// Each target has the source's size, or BYTES when given (the size of the program's targets);
// with NAME_FILE_BYTES a second file of that size is written beside it, as a Print Shop graphic
// has its name file. With --through-temporary each file is written as the program writes its
// targets, to a new file beside it that is then renamed over it, so that an old target is
// whole until the new one is: the floor of a safe write.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

static bool through_temporary = false;

static bool write_whole(const std::string& path, const std::vector<char>& bytes, size_t n) {
    std::string written = through_temporary ? path + ".tmp" : path;
    FILE* out = std::fopen(written.c_str(), through_temporary ? "wbx" : "wb");
    if (!out) return false;
    bool ok = std::fwrite(bytes.data(), 1, n, out) == n;
    ok = std::fclose(out) == 0 && ok;
    return ok && (!through_temporary || std::rename(written.c_str(), path.c_str()) == 0);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--through-temporary") {
        through_temporary = true;
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 5) return 2;
    long target_bytes = argc > 3 ? std::atol(argv[3]) : -1;
    long name_file_bytes = argc > 4 ? std::atol(argv[4]) : -1;
    DIR* d = opendir(argv[1]);
    if (!d) return 1;
    std::vector<char> buf;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string from = std::string(argv[1]) + "/" + e->d_name;
        std::string to = std::string(argv[2]) + "/" + e->d_name;
        FILE* in = std::fopen(from.c_str(), "rb");
        if (!in) continue;
        buf.clear();
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            buf.insert(buf.end(), chunk, chunk + n);
        std::fclose(in);
        size_t size = target_bytes >= 0 ? size_t(target_bytes) : buf.size();
        size_t largest = name_file_bytes > long(size) ? size_t(name_file_bytes) : size;
        if (buf.size() < largest) buf.resize(largest);
        if (!write_whole(to, buf, size)) return 1;
        if (name_file_bytes >= 0 && !write_whole(to + ".name", buf, size_t(name_file_bytes)))
            return 1;
    }
    closedir(d);
    return 0;
}
