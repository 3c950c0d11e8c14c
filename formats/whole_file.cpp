#include "formats/whole_file.h"

int read_whole_file(const char* path, Buffer* bytes, size_t* size, Reason* why) {
    File f = file_open(path, "rb");
    if (!f) {
        reason_from_file(why);
        return 0;
    }
    // A read file's size is known at its open; the read stops there, as the readers always did.
    int64_t known = file_size(f.get());
    size_t want = known > 0 ? size_t(known) : 0;
    Buffer b = buffer_alloc(want);
    if (!b) {
        reason_set(why, "cannot allocate memory");
        return 0;
    }
    *size = want ? file_read(f.get(), b.get(), want) : 0;
    *bytes = std::move(b);
    return 1;
}

int write_target_file(const char* path, int (*build)(Target*, const char*, Reason*), Reason* why) {
    File f = file_open(path, "wb");
    if (!f) return reason_write_failed(why);
    Target t;
    target_spill_to(&t, f.get()); // a large target is written out as it is built
    if (!build(&t, path, why)) return 0;
    return file_outcome(file_put_later(f, std::move(t)), 1) ? 1 : reason_write_failed(why);
}
