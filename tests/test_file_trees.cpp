/*
 * Turns directory trees into in-memory maps and back, so that a run's outcome can be judged by
 * comparing whole file contents. The name helpers link what a run prints to the keys of such a
 * map: written_targets takes names from the console text, and file_in finds the key despite a
 * difference in case. Apart from the picture maker, nothing here keeps state between calls.
 */
#include "tests/test_file_trees.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "tests/picture_fixture.h"

namespace fs = std::filesystem;

Tree read_tree(const std::string& root) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) tree[fs::relative(e.path(), root).string()] = read_file(e.path());
    return tree;
}

void make_tree(const std::string& root, const Tree& tree, const std::vector<std::string>& dirs) {
    // A Tree holds only files, so a directory that is to stay empty has to come through `dirs`.
    for (const std::string& d : dirs) fs::create_directories(root + "/" + d);
    for (const auto& [path, bytes] : tree) {
        fs::create_directories(fs::path(root + "/" + path).parent_path());
        write_file(root + "/" + path, bytes);
    }
}

void clear_dir(const std::string& root) {
    for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
}

Bytes noisy_picture(uint16_t width, uint16_t height, uint16_t planes, uint32_t seed,
                    int (*writer)(const char*, Reason*)) {
    make_picture(width, height, planes, [seed](uint32_t x, uint32_t y) {
        uint32_t h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ seed;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        // The top 12 bits, 0 to 4095, are the ones the multiplication mixes best.
        return int(h >> 20);
    });
    TempDir dir;
    std::string path = dir.file("picture");
    EXPECT_EQ(writer(path.c_str(), nullptr), 1);
    return read_file(path);
}

std::string lowercase(std::string s) {
    // Without the cast a byte above 0x7F could reach tolower as a negative value, which is
    // undefined.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string file_in(const Tree& tree, const std::string& printed) {
    if (tree.count(printed)) return printed;
    for (const auto& entry : tree)
        if (lowercase(entry.first) == lowercase(printed)) return entry.first;
    return printed;
}

std::string name_file_of(const std::string& graphic) {
    return graphic.substr(0, graphic.size() < 3 ? 0 : graphic.size() - 3) + "pnm";
}

bool is_graphic(const std::string& name) {
    std::string end = lowercase(name.substr(name.size() < 4 ? 0 : name.size() - 4));
    return end == ".png" || end == ".cng";
}

std::vector<std::string> written_targets(const std::string& console) {
    std::vector<std::string> names;
    const std::string mark = "\nwrite ";
    // The search resumes on the newline that ends a name, since it may also begin the next mark:
    // in "\nwrite A\nwrite B" the first name starts at 7 and the second mark at 8.
    for (size_t at = console.find(mark); at != std::string::npos; at = console.find(mark, at)) {
        at += mark.size();
        names.push_back(console.substr(at, console.find('\n', at) - at));
    }
    return names;
}

std::set<std::string> expect_before_or_after(const Tree& before, const Tree& after, const Tree& now,
                                             const std::string& context) {
    std::set<std::string> done;
    for (const auto& [path, bytes] : now) {
        auto b = before.find(path), a = after.find(path);
        bool as_before = b != before.end() && b->second == bytes;
        bool as_after = a != after.end() && a->second == bytes;
        if (!as_before && !as_after) {
            ADD_FAILURE() << context << ": " << path << " is neither as it was nor complete ("
                          << bytes.size() << " bytes)";
        } else if (as_after && !as_before) {
            // A file that a complete run leaves unchanged matches both trees and is not counted as
            // done.
            done.insert(path);
        }
    }
    for (const auto& [path, bytes] : before)
        if (!now.count(path)) ADD_FAILURE() << context << ": " << path << " is gone";
    return done;
}
