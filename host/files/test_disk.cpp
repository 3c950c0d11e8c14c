#include "host/files/test_disk.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

// The test hook's full disk. While a budget is set, a write file is a stream over its descriptor
// that charges the bytes by which the file grows: bytes written over earlier ones cost nothing.
static std::atomic<long> write_budget{-1};

struct BudgetedFile {
    int fd;
    off_t pos, end;
};

static ssize_t budgeted_read(void* cookie, char* buf, size_t n) {
    auto* b = static_cast<BudgetedFile*>(cookie);
    ssize_t got = pread(b->fd, buf, n, b->pos);
    if (got > 0) b->pos += got;
    return got;
}

static ssize_t budgeted_write(void* cookie, const char* buf, size_t n) {
    auto* b = static_cast<BudgetedFile*>(cookie);
    // Targets are written on both threads where commits go aside; the budget is theirs together.
    static pthread_mutex_t budget_lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&budget_lock);
    struct Unlock {
        ~Unlock() { pthread_mutex_unlock(&budget_lock); }
    } unlock;
    size_t take = n;
    if (write_budget >= 0) {
        off_t room = b->end - b->pos + write_budget;
        if (room < off_t(n)) take = room > 0 ? size_t(room) : 0;
    }
    ssize_t put = take ? pwrite(b->fd, buf, take, b->pos) : 0;
    if (put < 0) return 0; // the stream takes a short count as its error
    b->pos += put;
    if (b->pos > b->end) {
        if (write_budget >= 0) write_budget -= long(b->pos - b->end);
        b->end = b->pos;
    }
    if (take < n) errno = ENOSPC;
    return put;
}

static int budgeted_seek(void* cookie, off64_t* offset, int whence) {
    auto* b = static_cast<BudgetedFile*>(cookie);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b->pos : b->end;
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    b->pos = base + *offset;
    *offset = b->pos;
    return 0;
}

static int budgeted_close(void* cookie) {
    auto* b = static_cast<BudgetedFile*>(cookie);
    int result = close(b->fd);
    delete b;
    return result;
}

// A stream over `fd` that owns it once made; null (fd still open) when it cannot be made.
static FILE* open_budgeted(int fd, const char* fmode) {
    auto* b = new (std::nothrow) BudgetedFile{fd, 0, 0};
    if (!b) return nullptr;
    FILE* fp = fopencookie(
        b, fmode,
        cookie_io_functions_t{budgeted_read, budgeted_write, budgeted_seek, budgeted_close});
    if (!fp) delete b;
    return fp;
}

// The test hook's failing renames, and its slow ones.
static std::atomic<int> renames_to_fail{0};
static int rename_failure = 0;
static std::atomic<unsigned> rename_delay_ms{0};

void file_fail_renames(int error, int count) {
    rename_failure = error;
    renames_to_fail.store(count);
}

void file_delay_renames_aside(unsigned ms) {
    rename_delay_ms.store(ms);
}

void file_fail_writes_after(long bytes) {
    write_budget = bytes < 0 ? -1 : bytes;
}

int test_disk_on() {
    return write_budget >= 0;
}

FILE* test_disk_stream(int fd, const char* fmode) {
    return open_budgeted(fd, fmode);
}

void test_disk_rename_wait() {
    if (unsigned ms = rename_delay_ms.load()) {
        timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0) {
        }
    }
}

int test_disk_rename_failure() {
    if (renames_to_fail.load() <= 0) return 0;
    renames_to_fail.fetch_sub(1);
    return rename_failure;
}
