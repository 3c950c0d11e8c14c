/*
 * Carries files into memory for the readers and out of it for the writers. Small sources are read
 * whole, while large ones stay open behind a window that read_source_whole can later swap for the
 * full bytes. All whole reads go through read_open_whole.
 */
#include "formats/whole_file.h"

// `*size` is the count that file_read returned, not `want`; a `want` of 0 reads nothing and
// succeeds.
static int read_open_whole(HostFile* f, size_t want, Buffer* bytes, size_t* size, Reason* why) {
    Buffer b = buffer_alloc(want);
    if (!b) {
        reason_set(why, "cannot allocate memory");
        return 0;
    }
    *size = want ? file_read(f, b.get(), want) : 0;
    *bytes = std::move(b);
    return 1;
}

int read_whole_file(const char* path, Buffer* bytes, size_t* size, Reason* why) {
    File f = file_open(path, "rb");
    if (!f) {
        reason_from_file(why);
        return 0;
    }
    // A read file's size is known at its open; the read stops there, as the readers always did.
    int64_t known = file_size(f.get());
    return read_open_whole(f.get(), known > 0 ? size_t(known) : 0, bytes, size, why);
}

int open_read_source(const char* path, File* file, Buffer* bytes, FileWindow* source, Reason* why) {
    File f = file_open(path, "rb");
    if (!f) {
        reason_from_file(why);
        return 0;
    }
    int64_t known = file_size(f.get());
    size_t want = known > 0 ? size_t(known) : 0;
    FileReadLimits limits = file_read_limits();
    // A file of exactly `whole_below` bytes gets a window, but one larger than UINT32_MAX is read
    // whole.
    if (want < limits.whole_below || uint64_t(want) > UINT32_MAX) {
        size_t size = 0;
        if (!read_open_whole(f.get(), want, bytes, &size, why)) return 0;
        *source = file_window_memory(bytes->get(), size);
        return 1;
    }
    if (!file_window_open(source, f.get(), want, limits.window)) {
        reason_set(why, "cannot allocate memory");
        return 0;
    }
    *file = std::move(f);
    return 1;
}

int read_source_whole(HostFile* file, Buffer* bytes, FileWindow* source, Reason* why) {
    size_t size = 0;
    // Taken before the window is cleared, as the read below needs it.
    uint64_t want = source->size;
    *source = FileWindow{};
    // Reads through the window may have moved the file's position.
    if (!file_seek(file, 0)) {
        reason_from_file(why);
        return 0;
    }
    if (!read_open_whole(file, size_t(want), bytes, &size, why)) return 0;
    *source = file_window_memory(bytes->get(), size);
    return 1;
}

int write_target_file(const char* path, int (*build)(Target*, const char*, Reason*), Reason* why) {
    File f = file_open(path, "wb");
    if (!f) return reason_write_failed(why);
    Target t;
    target_spill_to(&t, f.get()); // a large target is written out as it is built
    // `build` has already given its reason, which must not be replaced by the file layer's.
    if (!build(&t, path, why)) return 0;
    return file_outcome(file_put_later(f, std::move(t)), 1) ? 1 : reason_write_failed(why);
}
