// The yardstick of the whole-run benchmark: reads every file of a folder and writes a file of the
// same size into another, doing nothing else. Usage: copy_only SOURCE_DIR TARGET_DIR
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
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
        FILE* out = std::fopen(to.c_str(), "wb");
        if (!out) return 1;
        std::fwrite(buf.data(), 1, buf.size(), out);
        std::fclose(out);
    }
    closedir(d);
    return 0;
}
