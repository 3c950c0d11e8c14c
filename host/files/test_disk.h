// The test disk: a disk that fills, renames that fail and slow ones, as the file layer meets
// them on real disks, for the tests to bring about at will. Off unless a test turns them on.
#pragma once
#include <cstdio>

// Test hook: a disk that fills. Write files opened from now on share a budget of `bytes` by which
// they may grow, all together; a write past it fails as on a full disk (ENOSPC), part written.
// -1 turns it off (the default): write files are plain streams again.
void file_fail_writes_after(long bytes);
// Test hook: the next `count` commits fail at their rename with `error`, as on a file system that
// turned read-only. A count of 0 turns it off.
void file_fail_renames(int error, int count);
// Test hook: each rename aside waits `ms` first, as on a slow disk, so that what the program does
// meanwhile happens while a target is still to go in place. 0 turns it off.
void file_delay_renames_aside(unsigned ms);

// For the file layer: whether write files go through the test disk's stream, and that stream
// over `fd` (which it owns once made; null, fd still open, when it cannot be made).
int test_disk_on();
FILE* test_disk_stream(int fd, const char* fmode);
// For the file layer's renames: the test disk's delay, and its failure (an error number, or 0).
void test_disk_rename_wait();
int test_disk_rename_failure();
