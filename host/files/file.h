// Byte-stream files, as DOS gives them to a program, with two host rules: names are matched
// without regard to case (dos_path.h), and writing is atomic. A file opened for writing ("wb" or
// "w+b") is a temporary file in the target's directory; file_commit puts it in the target's
// place once the whole content is there. A write file closed any other way (an early return,
// Ctrl-C) leaves the old target as it was and no temporary file.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "host/files/dos_path.h"
#include "host/files/target.h"

// Which file is which: two names of one file have the same numbers.
struct FileId {
    uint64_t device, inode;
};
inline bool file_ids_equal(FileId a, FileId b) {
    return a.device == b.device && a.inode == b.inode;
}

struct HostFile {
    FILE* fp;
    int fd;                     // the stream's descriptor, also under the test disk's stream
    int writing;                // 1 for "wb" and "w+b"
    int slot;                   // entry in the table of temporary files, -1 for a read file
    int flush;                  // a write file: its data goes to the disk before the rename
    char* stream_buffer;        // the stream's buffer, or null for the default one
    char target[HOST_PATH_MAX]; // the name that the content will have
    int64_t size;               // a read file's size when it was opened
    int replaces;               // a write file: 1 when a file had the target's name at the open
    FileId replaced;            // that file
};

void file_close_discard(HostFile* f); // closes; a write file's content is dropped

struct FileCloser {
    void operator()(HostFile* f) const { file_close_discard(f); }
};
using File = std::unique_ptr<HostFile, FileCloser>;

// mode is "rb", "wb" or "w+b"; an empty File when the file cannot be opened or created.
File file_open(const char* dos_path, const char* mode);

// Closes the file. For a write file: flushes it and puts it in the target's place. 1 when all
// of that succeeded; 0 otherwise, with the old target left as it was.
int file_commit(File& f);

// Putting a target in place aside: a target's bytes, built in memory (target.h), go into its
// write file (opened as above, so that a target that cannot be made is told at once) and take
// the old file's place on a thread of the file layer's own, one target at a time, while the run
// goes on; the target handed over before waits to end first. The file and the bytes are the file
// layer's from here. A name looked up or opened meanwhile that could be the target's waits for it
// first. The ticket asks how it ended.
struct FileTicket {
    uint32_t number;
    FileId lands_as; // the file that the target's name leads to once it is in place
};
FileTicket file_put_later(File& file, Target&& bytes);
// How the target of `ticket` ended: 1 in place (or told before), 0 failed, the old target left
// as it was and file_error_text() saying why, waiting for it where `wait`; -1 when it has not
// ended and `wait` is 0.
int file_outcome(FileTicket ticket, int wait);
// For the exit paths, once they wait for no rename: how the target of `ticket` ended, as
// file_outcome but never waiting: 1 in place, 0 failed with `why` in file_error_text()'s words,
// -1 when it never reached its rename, and never will. Async-signal-safe.
int file_outcome_for_exit(FileTicket ticket, const char** why);
// Test hook: how many targets the second thread has put in place, or tried to.
uint32_t file_targets_put_aside();

// The byte loops use the unlocked stream functions: one thread at a time uses a stream (a write
// file put in place aside is the file layer's thread's from then on).
inline int file_getc(HostFile* f) {
    return getc_unlocked(f->fp);
} // EOF (-1) at the end
inline int file_putc(HostFile* f, int byte) {
    return putc_unlocked(byte, f->fp);
}
inline size_t file_read(HostFile* f, void* buf, size_t n) {
    return fread_unlocked(buf, 1, n, f->fp);
}
void file_note_write_error(); // keeps the host's error of a write that did not complete
inline size_t file_write(HostFile* f, const void* buf, size_t n) {
    errno = 0;
    size_t put = fwrite_unlocked(buf, 1, n, f->fp);
    if (put != n) file_note_write_error();
    return put;
}
// The stream's buffer, and the block in which it moves picture files. A write of whole blocks
// while nothing waits in the buffer goes to the file without a copy into it.
constexpr size_t FILE_BLOCK_BYTES = 32768;
// A read file's size as it was opened: a read that asks for no more than is left of it needs no
// further call to find the end.
inline int64_t file_size(const HostFile* f) {
    return f->size;
}
int file_seek(HostFile* f, uint32_t offset); // absolute; 1 or 0
// A target's bytes written out as it is built (target.h): `n` bytes at `offset` of a write file
// whose stream stands at `end`, where it stands again after them. 0 or the host's error number,
// returned, not kept.
int file_write_at(HostFile* f, size_t offset, size_t end, const void* from, size_t n);
uint32_t file_tell(HostFile* f);

// The host's words for why the last open, write, seek or commit failed, starting in lower case
// ("no such file or directory", "permission denied", "no space left on device", "is a
// directory"); "not a regular file" for a FIFO, a device or a socket.
const char* file_error_text();

// 1 when both names lead to one existing file.
int file_same(const char* dos_path_a, const char* dos_path_b);

// Which file a name leads to now: two names of one file give the same numbers (FileId, above).
// 0 when the name leads to no file.
int file_id(const char* dos_path, FileId* id);

// Gives the last part of a name the spelling of the entry it names in another case, where it
// names one: messages then name the file as the directory spells it.
void file_name_on_disk(char* dos_path);

constexpr int64_t FILE_ABSENT = -1;      // nothing has the name
constexpr int64_t FILE_NOT_REGULAR = -2; // a directory, a FIFO, a device or a socket has it
// The size of the regular file that a name leads to, or one of the two above.
int64_t file_size_at(const char* dos_path);

// For the exit paths: removes every temporary file still open. Async-signal-safe.
void file_discard_all_temporaries();

// Flushes before a rename. A target is renamed over the old file before the file system need
// have its data on the disk: after a power loss it may be empty. Where the old file is a picture
// this run has read (converted in place, it has no other copy), and for every target where all
// are asked for (--sync), the target's data goes to the disk first, on the thread that puts it
// in place. Opens for writing from now on see the change.
void file_flush_before_replacing(FileId source);
void file_flush_all_targets(int on);
void file_forget_flushes(); // at the end of a run: no file is a source any more
// Test hook: how many targets have had their data flushed so far.
unsigned long file_flushes_made();
