// A set of files by their numbers (FileId), in one table of open addressing: 16 bytes a slot and
// a look of the same cost however many files a run has read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/files/file.h"

struct FileIdSet {
    std::vector<FileId> slots; // an empty slot holds {0, 0}, which no file has
    size_t count = 0;
};

inline size_t file_id_slot(const FileIdSet& s, FileId id) {
    uint64_t h = (id.device * 0x9E3779B97F4A7C15ull) ^ (id.inode * 0xC2B2AE3D27D4EB4Full);
    size_t mask = s.slots.size() - 1;
    size_t i = size_t(h ^ (h >> 29)) & mask;
    while ((s.slots[i].device || s.slots[i].inode) && !file_ids_equal(s.slots[i], id))
        i = (i + 1) & mask;
    return i;
}

inline bool file_id_set_has(const FileIdSet& s, FileId id) {
    if (s.slots.empty() || (!id.device && !id.inode)) return false;
    return file_ids_equal(s.slots[file_id_slot(s, id)], id);
}

inline void file_id_set_add(FileIdSet& s, FileId id) {
    if ((!id.device && !id.inode) || file_id_set_has(s, id)) return;
    if ((s.count + 1) * 4 > s.slots.size() * 3) {
        std::vector<FileId> old;
        old.swap(s.slots);
        s.slots.assign(old.empty() ? 64 : old.size() * 2, FileId{0, 0});
        for (FileId o : old)
            if (o.device || o.inode) s.slots[file_id_slot(s, o)] = o;
    }
    s.slots[file_id_slot(s, id)] = id;
    ++s.count;
}

inline void file_id_set_clear(FileIdSet& s) {
    s.slots.clear();
    s.slots.shrink_to_fit();
    s.count = 0;
}
