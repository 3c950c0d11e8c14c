// Writes the whole of a buffer to a descriptor, again after a signal broke a write off; on any
// other failure it gives up, since the console and the terminal are the only places to report
// it. Safe in a signal handler: the exit paths restore the screen with it.
#pragma once
#include <cerrno>
#include <cstddef>
#include <unistd.h>

// 0 when a write failed, errno saying why.
inline int write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return 0;
        }
        p += w;
        n -= size_t(w);
    }
    return 1;
}
