#include "host/files/file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

#include "host/files/file_id_set.h"
#include "host/files/test_disk.h"
#include "host/process/exit_hold.h"
#include "host/process/process.h"

// Why the last open, write, seek or commit failed, as the host's error number, or NOT_REGULAR.
static int last_error = 0;
// A name that leads to a FIFO, a device or a socket: no error number of the host says that.
constexpr int NOT_REGULAR = -1;

// The words for an error into `text`, starting in lower case.
static void error_words(int error, char* text, size_t room) {
    if (error == NOT_REGULAR) {
        std::snprintf(text, room, "not a regular file");
        return;
    }
    char said[128];
    std::snprintf(text, room, "%s", strerror_r(error ? error : EIO, said, sizeof said));
    if (text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
}

const char* file_error_text() {
    static char text[128];
    error_words(last_error, text, sizeof text);
    return text;
}

void file_note_write_error() {
    last_error = errno ? errno : EIO;
}

// The error for a name that leads to something other than a regular file.
static int not_regular_error(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? EISDIR : NOT_REGULAR;
}

static FileId id_of(const struct stat& st) {
    return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// Temporary files still open, so that an exit on a signal can remove them: each by its name in
// the directory it was made in, held open, so that the directory may move meanwhile.
constexpr int MAX_TEMPORARIES = 8;
static const char TEMP_STEM[] = ".quillet-XXXXXX";
static char temp_names[MAX_TEMPORARIES][sizeof TEMP_STEM];
static int temp_dirs[MAX_TEMPORARIES];
// An entry is let go by the thread that puts targets in place, and read by a signal's handler.
static std::atomic<int> temp_used[MAX_TEMPORARIES];

// Lets entry `slot` go, once its file is renamed or removed.
static void free_slot(int slot) {
    temp_used[slot] = 0;
    close(temp_dirs[slot]);
}

// The targets whose data goes to the disk before their rename (file.h): those that replace a
// file of this set, and every one where all are asked for.
static FileIdSet flush_replacing;
static bool flush_all = false;
static std::atomic<unsigned long> flushes_made{0};

void file_flush_before_replacing(FileId source) {
    file_id_set_add(flush_replacing, source);
}

void file_flush_all_targets(int on) {
    flush_all = on != 0;
}

void file_forget_flushes() {
    file_id_set_clear(flush_replacing);
}

unsigned long file_flushes_made() {
    return flushes_made.load();
}

static bool flushes_before_replacing(FileId replaced) {
    return file_id_set_has(flush_replacing, replaced);
}

// Picture files move in large blocks: fewer system calls than the stream's default.
constexpr size_t STREAM_BUFFER_BYTES = FILE_BLOCK_BYTES;

// The buffer is the file's own (the C library ignores a size given without one); without it the
// stream keeps its default.
static char* use_large_buffer(FILE* fp) {
    char* buf = static_cast<char*>(std::malloc(STREAM_BUFFER_BYTES));
    if (buf && std::setvbuf(fp, buf, _IOFBF, STREAM_BUFFER_BYTES) != 0) {
        std::free(buf);
        buf = nullptr;
    }
    return buf;
}

// Holds back the signals that end a run while a temporary file's name and its entry in the
// table change together: the exit path then never removes a name that was tried and found taken
// (another program's file), nor a name already renamed away. The program's own hold: the
// kernel's mask would cost two system calls each time.
struct ExitsHeld {
    ExitsHeld() { exits_hold(); }
    ~ExitsHeld() { exits_release(); }
    ExitsHeld(const ExitsHeld&) = delete;
    ExitsHeld& operator=(const ExitsHeld&) = delete;
};

// A stream's buffer after its close.
static void give_back_buffer(char* buffer) {
    std::free(buffer);
}

static int claim_temp_slot() {
    for (int i = 0; i < MAX_TEMPORARIES; ++i)
        if (!temp_used[i]) return i;
    return -1;
}

static void wait_aside();

// The files' exit step: a run's end waits for the target going in place; every exit removes the
// temporary files still open.
static void files_at_exit(ExitMoment moment) {
    if (moment == MOMENT_STOP || moment == MOMENT_GO_ON) return;
    if (moment == MOMENT_END) wait_aside();
    file_discard_all_temporaries();
}

void file_discard_all_temporaries() {
    for (int i = 0; i < MAX_TEMPORARIES; ++i) {
        if (temp_used[i]) {
            unlinkat(temp_dirs[i], temp_names[i], 0);
            temp_used[i] = 0;
        }
    }
}

// The names of temporary files: ".quillet-" and six letters or digits, drawn anew until a name is
// free.
static void draw_temp_name(char* six) {
    static uint64_t state = 0;
    if (!state) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        state = (uint64_t(now.tv_sec) << 32) ^ uint64_t(now.tv_nsec) ^ (uint64_t(getpid()) << 16);
        state |= 1;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < 6; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        six[i] = letters[(state >> 20) % (sizeof letters - 1)];
    }
}

// Makes the temporary file of table entry `slot` in the directory `dir` (which the entry then
// owns), its name drawn anew; the file and its entry come into being together. A new file is
// made with the mode every new file gets (0666 less the umask), one that replaces a file with
// 0600 until it takes that file's mode. The descriptor, or -1 with the directory closed.
static int make_temporary(int slot, int dir, bool replacing) {
    char* temp = temp_names[slot];
    std::memcpy(temp, TEMP_STEM, sizeof TEMP_STEM);
    char* six = temp + sizeof TEMP_STEM - 7;
    temp_dirs[slot] = dir;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        draw_temp_name(six);
        int fd;
        {
            ExitsHeld held;
            fd = openat(dir, temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
            if (fd >= 0) temp_used[slot] = 1;
        }
        if (fd < 0 && errno != EEXIST && errno != EINTR) {
            int why = errno;
            close(dir);
            errno = why;
            return -1;
        }
        if (fd >= 0) return fd;
    }
    close(dir);
    errno = EEXIST;
    return -1;
}

// Opens a temporary file beside `target` for a write file; `entry` is what the name lookup saw
// of the target.
static HostFile* open_for_write(const char* target, DosEntry entry, const char* fmode) {
    char host[HOST_PATH_MAX];
    std::strcpy(host, target);
    struct stat st;
    bool exists = entry.exists != 0;
    st.st_mode = mode_t(entry.mode);
    // A name that leads through a symbolic link is written where the link points; one that leads
    // nowhere is replaced by the file.
    st.st_uid = uid_t(entry.owner);
    st.st_gid = gid_t(entry.group);
    bool link = exists && S_ISLNK(st.st_mode);
    if (link) exists = stat(host, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = not_regular_error(st);
        return nullptr;
    }
    // The rename would need only the directory's permission: a file that its owner made
    // read-only, or that belongs to someone else, must stay as it is.
    if (exists && access(host, W_OK) != 0) return nullptr;
    FileId replaced{0, 0};
    if (exists) replaced = link ? id_of(st) : FileId{entry.device, entry.inode};
    if (exists && link) {
        char real[PATH_MAX];
        if (!realpath(host, real)) return nullptr;
        if (std::strlen(real) >= HOST_PATH_MAX) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        std::strcpy(host, real);
    }

    host_exit_step(EXIT_STEP_FILES, files_at_exit);
    int slot = claim_temp_slot();
    if (slot < 0) {
        errno = EMFILE;
        return nullptr;
    }
    // The temporary file is made, renamed and removed in the target's directory as it is now,
    // held open: a directory moved meanwhile takes both along.
    const char* slash = std::strrchr(host, '/');
    int dir;
    if (!slash) {
        dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        char dir_path[HOST_PATH_MAX];
        size_t dir_len = slash == host ? 1 : size_t(slash - host);
        std::memcpy(dir_path, host, dir_len);
        dir_path[dir_len] = '\0';
        dir = open(dir_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (dir < 0) return nullptr;
    int fd = make_temporary(slot, dir, exists);
    if (fd < 0) return nullptr;
    // A file that replaces another keeps the other's owner and group, where the system lets it
    // (root replacing a user's file), and then its mode, which a change of owner may clear.
    if (exists && (st.st_uid != geteuid() || st.st_gid != getegid()))
        if (fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0; // not ours to give: kept as made
    if (exists) fchmod(fd, st.st_mode & 07777);
    // A temporary that gets no stream or no record is removed again; errno says why.
    auto give_up = [&](int why) -> HostFile* {
        ExitsHeld held;
        unlinkat(dir, temp_names[slot], 0);
        free_slot(slot);
        errno = why;
        return nullptr;
    };
    FILE* fp = test_disk_on() ? test_disk_stream(fd, fmode) : fdopen(fd, fmode);
    if (!fp) {
        int why = errno ? errno : ENOMEM;
        close(fd);
        return give_up(why);
    }
    char* buffer = use_large_buffer(fp);
    int flush = flush_all || (exists && flushes_before_replacing(replaced));
    auto* f = new (std::nothrow) HostFile{fp, fd, 1, slot, flush, buffer, {}, 0, exists, replaced};
    if (!f) {
        fclose(fp);
        give_back_buffer(buffer);
        return give_up(ENOMEM);
    }
    std::strcpy(f->target, host);
    return f;
}

// Putting targets in place aside. A run of many files lets the writes, the close and the rename
// of each target (the rename waits for the file system to take the new file's blocks, and to
// free the old file's) go on while the program reads, decodes and codes the next file. One
// thread of the file layer's own does them, one target at a time, from the target's bytes in
// memory; it takes no signal, and its step that renames holds the exits as the main thread's
// steps do. A target whose work has ended waits, as an outcome, until its ticket is asked for;
// outcomes are told in the order the targets were handed over.
enum AsideState { ASIDE_NONE, ASIDE_RUNNING, ASIDE_DONE };
constexpr size_t WHY_ROOM = 96; // an error's words, made ready for an exit's handler
struct Aside {
    std::atomic<int> state; // AsideState: set under the lock, read without it
    HostFile* file;
    Target bytes;    // what the file is to hold, let go once written
    int written;     // -1, or the bytes were written already, with this outcome (0 or an error)
    uint32_t ticket; // the number it was handed over with
    int error;       // the outcome: 0 or the host's error number
    char why[WHY_ROOM];
};
struct AsideOutcome {
    HostFile* file;
    uint32_t ticket;
    int error;
    char why[WHY_ROOM];
};
static Aside aside{};
// Ended targets not yet told, oldest first; with the one under way, never more than two.
constexpr int MOST_UNTOLD = 2;
static AsideOutcome untold[MOST_UNTOLD];
static std::atomic<int> untold_count{0}; // read by the exits' handler too
// The target under way got as far as its rename: an exit then waits for it, and it ends; once
// the rename is done, its outcome is in `aside` before the exits are let go.
static std::atomic<int> rename_began{0};
static std::atomic<int> rename_ended{0};
static uint32_t handed_aside = 0; // targets handed over so far
static uint32_t put_aside = 0;    // of them, those the thread took
static int aside_thread = 0;      // 1 running, -1 when it could not be started
static pthread_mutex_t aside_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t aside_moved = PTHREAD_COND_INITIALIZER;

static int put_in_place(HostFile* f, bool on_aside_thread, int error);
static int commit_ended(HostFile* f, int error);
static int flush_error(HostFile* f);

// Hands the bytes a target still holds to its file's stream: the whole blocks go straight to the
// file without a copy, the rest waits in the stream's buffer for the flush. 0 or the host's error
// number, or that of a write that failed while the target was written out as it was built; on
// either thread, the error is returned, not kept.
static int write_bytes(HostFile* f, const Target& t) {
    if (t.spill_error) return t.spill_error;
    size_t held = target_held(t);
    size_t whole = held - held % FILE_BLOCK_BYTES;
    for (size_t at = 0, n; at < held; at += n) {
        n = at < whole ? whole : held - whole;
        errno = 0;
        if (fwrite_unlocked(t.bytes.get() + at, 1, n, f->fp) != n) return errno ? errno : EIO;
    }
    return 0;
}

static void* put_targets_in_place(void*) {
    pthread_mutex_lock(&aside_lock);
    for (;;) {
        while (aside.state.load() != ASIDE_RUNNING) pthread_cond_wait(&aside_moved, &aside_lock);
        HostFile* f = aside.file;
        pthread_mutex_unlock(&aside_lock);
        int error = aside.written >= 0 ? aside.written : write_bytes(f, aside.bytes);
        aside.bytes = Target{}; // its memory is let go at once
        if (!error) error = flush_error(f);
        put_in_place(f, true, error); // leaves its outcome in `aside`
        pthread_mutex_lock(&aside_lock);
        aside.state.store(ASIDE_DONE);
        pthread_cond_broadcast(&aside_moved);
    }
    return nullptr;
}

// A child process (tests fork some) has no such thread: it starts its own when it needs one.
static void forget_aside_thread() {
    aside_thread = 0;
    pthread_mutex_init(&aside_lock, nullptr);
    pthread_cond_init(&aside_moved, nullptr);
}

// The thread starts with every signal held back, and a small stack.
static bool start_aside_thread() {
    if (aside_thread) return aside_thread > 0;
    pthread_atfork(nullptr, nullptr, forget_aside_thread);
    aside_thread = -1;
    sigset_t all, old;
    sigfillset(&all);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t thread;
    if (pthread_create(&thread, &attr, put_targets_in_place, nullptr) == 0) aside_thread = 1;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    return aside_thread > 0;
}

// Keeps an outcome to be told.
static void keep_outcome(HostFile* f, uint32_t ticket, int error, const char* why) {
    AsideOutcome& o = untold[untold_count.load()];
    o.file = f;
    o.ticket = ticket;
    o.error = error;
    std::snprintf(o.why, sizeof o.why, "%s", why);
    untold_count.fetch_add(1);
}

// Takes a target that has ended off the thread: the name lookups learn of the new name at once,
// and the outcome waits to be told.
static void collect_aside() {
    if (aside.state.load() != ASIDE_DONE) return;
    HostFile* f = aside.file;
    int caller_error = errno; // the caller's last look stays its own
    if (!aside.error) dos_path_added(f->target);
    give_back_buffer(f->stream_buffer);
    f->stream_buffer = nullptr;
    keep_outcome(f, aside.ticket, aside.error, aside.why);
    aside.state.store(ASIDE_NONE); // only this thread moves it from here
    errno = caller_error;
}

// Waits until no target is under way aside; its outcome waits to be told.
static void wait_aside() {
    if (aside.state.load() == ASIDE_RUNNING) {
        pthread_mutex_lock(&aside_lock);
        while (aside.state.load() == ASIDE_RUNNING) pthread_cond_wait(&aside_moved, &aside_lock);
        pthread_mutex_unlock(&aside_lock);
    }
    collect_aside();
}

// A file that a name leads to (or, absent, does not) while a target is under way aside, or has
// ended and is not yet taken off the thread (the lookups may not know its new name yet), could
// be that target's: the file it replaces, through a second name or a link to its name, or a name
// the new file will have. The caller then waits for the target and looks again.
static bool could_be_aside(bool exists, FileId id) {
    if (aside.state.load() == ASIDE_NONE) return false;
    if (!exists) return true;
    const HostFile* f = aside.file;
    return f->replaces && file_ids_equal(f->replaced, id);
}

// What a resolved name's entry leads to, through a symbolic link too: 1 and its look, or 0
// when it leads nowhere.
static int entry_leads_to(const char* host, const DosEntry& entry, struct stat* st) {
    if (!entry.exists) {
        errno = entry.error;
        return 0;
    }
    if (S_ISLNK(mode_t(entry.mode))) return stat(host, st) == 0;
    *st = {};
    st->st_mode = mode_t(entry.mode);
    st->st_dev = dev_t(entry.device);
    st->st_ino = ino_t(entry.inode);
    st->st_size = off_t(entry.size);
    return 1;
}

// The same for a resolved name.
static bool name_could_be_aside(const char* host, const DosEntry& entry) {
    if (aside.state.load() == ASIDE_NONE) return false;
    struct stat st;
    bool exists = entry_leads_to(host, entry, &st) == 1;
    return could_be_aside(exists, exists ? id_of(st) : FileId{});
}

// The same for a source just opened (fd, or -1 with errno).
static bool source_could_be_aside(int fd, FileId id) {
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) && could_be_aside(false, id);
    return could_be_aside(true, id);
}

FileTicket file_put_later(File& file, Target&& bytes) {
    HostFile* f = file.release();
    FileTicket ticket{++handed_aside, {0, 0}};
    struct stat st;
    if (f && fstat(f->fd, &st) == 0) ticket.lands_as = id_of(st); // a rename keeps the file
    // Its bytes go to the stream here, from memory still warm, while the target before it may
    // still be going in place: the whole blocks are written at once, and the thread is left what
    // the stream holds, the flush, the close and the rename, where the file system makes the
    // program wait.
    int written = -1;
    if (f) {
        written = write_bytes(f, bytes);
        bytes = Target{};
    }
    wait_aside(); // the target before it ends first
    if (!f) {
        keep_outcome(nullptr, ticket.number, last_error ? last_error : EIO, "");
        return ticket;
    }
    if (!start_aside_thread() || untold_count >= MOST_UNTOLD) {
        // No thread, or no place for its outcome: put in place here and now.
        int error = written >= 0 ? written : write_bytes(f, bytes);
        if (!error) error = flush_error(f);
        bytes = Target{};
        error = put_in_place(f, false, error);
        if (!error) dos_path_added(f->target);
        char why[WHY_ROOM] = "";
        if (error) error_words(error, why, sizeof why);
        keep_outcome(f, ticket.number, error, why);
        return ticket;
    }
    ++put_aside;
    rename_began.store(0);
    rename_ended.store(0);
    pthread_mutex_lock(&aside_lock);
    aside.file = f;
    aside.bytes = std::move(bytes);
    aside.written = written;
    aside.ticket = ticket.number;
    aside.error = 0;
    aside.state.store(ASIDE_RUNNING);
    pthread_cond_signal(&aside_moved);
    pthread_mutex_unlock(&aside_lock);
    return ticket;
}

int file_outcome(FileTicket ticket, int wait) {
    if (aside.state.load() != ASIDE_NONE && aside.ticket == ticket.number) {
        if (!wait && aside.state.load() == ASIDE_RUNNING) return -1;
        wait_aside();
    }
    for (int i = 0; i < untold_count.load(); ++i) {
        if (untold[i].ticket != ticket.number) continue;
        AsideOutcome o = untold[i];
        for (int k = i + 1; k < untold_count.load(); ++k) untold[k - 1] = untold[k];
        untold_count.fetch_sub(1);
        if (!o.file) { // it never had a file
            last_error = o.error;
            return 0;
        }
        return commit_ended(o.file, o.error);
    }
    return 1; // told before
}

uint32_t file_targets_put_aside() {
    return put_aside;
}

int file_outcome_for_exit(FileTicket ticket, const char** why) {
    for (int i = 0; i < untold_count.load(); ++i) {
        const AsideOutcome& o = untold[i];
        if (o.ticket != ticket.number) continue;
        *why = o.why;
        return o.error ? 0 : 1;
    }
    int state = aside.state.load();
    if (state == ASIDE_NONE || aside.ticket != ticket.number) return 1;
    if (state == ASIDE_RUNNING && !rename_ended.load()) return -1;
    *why = aside.why;
    return aside.error ? 0 : 1;
}

static File file_open_host(const char* dos_path, const char* mode);

File file_open(const char* dos_path, const char* mode) {
    errno = 0;
    File f = file_open_host(dos_path, mode);
    if (!f) last_error = errno ? errno : EIO;
    return f;
}

// Opens a source without waiting (a FIFO put in its place cannot hang the run) and takes it only
// when it is a regular file, whose size it gives. O_NONBLOCK means nothing for a regular file,
// so it stays.
static int open_source(const char* host, int64_t* size, FileId* id) {
    int fd = open(host, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int why = 0;
    if (fstat(fd, &st) != 0)
        why = errno;
    else if (!S_ISREG(st.st_mode))
        why = not_regular_error(st); // directories and devices are no picture files
    if (why) {
        close(fd);
        errno = why;
        return -1;
    }
    *size = int64_t(st.st_size);
    *id = id_of(st);
    return fd;
}

// Most sources exist as written (the search found them): the open itself says so; otherwise the
// name is looked for without regard to case. `host` has room for HOST_PATH_MAX bytes, more than
// the name's.
static int open_named_source(const char* dos_path, char* host, int64_t* size, FileId* id) {
    size_t n = std::strlen(dos_path);
    for (size_t i = 0; i <= n; ++i) host[i] = dos_path[i] == '\\' ? '/' : dos_path[i];
    int fd = open_source(host, size, id);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        dos_resolve_path(dos_path, host, HOST_PATH_MAX);
        fd = open_source(host, size, id);
    }
    return fd;
}

static File file_open_host(const char* dos_path, const char* mode) {
    char host[HOST_PATH_MAX];
    if (std::strcmp(mode, "rb") == 0) {
        if (std::strlen(dos_path) + 1 > sizeof host) {
            errno = ENAMETOOLONG;
            return File();
        }
        int64_t size = 0;
        FileId id{};
        int fd = open_named_source(dos_path, host, &size, &id);
        if (source_could_be_aside(fd, id)) {
            // What the name leads to once that commit is done is what is to be read.
            if (fd >= 0) close(fd);
            wait_aside();
            fd = open_named_source(dos_path, host, &size, &id);
        }
        if (fd < 0) return File();
        FILE* fp = fdopen(fd, "rb");
        if (!fp) {
            int why = errno;
            close(fd);
            errno = why;
            return File();
        }
        auto* f =
            new (std::nothrow) HostFile{fp, fd, 0, -1, 0, use_large_buffer(fp), {}, size, 0, {}};
        if (!f) {
            std::fclose(fp);
            errno = ENOMEM;
            return File();
        }
        std::strcpy(f->target, host);
        return File(f);
    }
    if (std::strcmp(mode, "wb") == 0 || std::strcmp(mode, "w+b") == 0) {
        DosEntry entry;
        for (int look = 0;; ++look) {
            if (!dos_resolve_path(dos_path, host, sizeof host, &entry)) {
                errno = ENAMETOOLONG;
                return File();
            }
            if (look || !name_could_be_aside(host, entry)) break;
            wait_aside(); // then what the name leads to is settled
        }
        return File(open_for_write(host, entry, mode));
    }
    errno = EINVAL;
    return File();
}

static void release(HostFile* f) {
    give_back_buffer(f->stream_buffer);
    delete f;
}

void file_close_discard(HostFile* f) {
    if (!f) return;
    std::fclose(f->fp);
    if (f->writing && f->slot >= 0) {
        ExitsHeld held;
        unlinkat(temp_dirs[f->slot], temp_names[f->slot], 0);
        free_slot(f->slot);
    }
    release(f);
}

// Closes a write file and puts it in its target's place, or removes it when its flush failed
// with `error` or the close fails; 0 or the host's error number. Aside, the outcome is also left
// in `aside`, before an exit may look at it.
static int put_in_place(HostFile* f, bool on_aside_thread, int error) {
    errno = 0;
    if (!error && f->flush) {
        if (fdatasync(f->fd) != 0)
            error = errno ? errno : EIO;
        else
            flushes_made.fetch_add(1);
    }
    if (std::fclose(f->fp) != 0 && !error) error = errno ? errno : EIO;
    const char* temp = temp_names[f->slot];
    int dir = temp_dirs[f->slot];
    const char* slash = std::strrchr(f->target, '/');
    const char* name = slash ? slash + 1 : f->target;
    if (on_aside_thread) {
        if (!exits_hold_aside()) {
            for (;;) pause(); // the program is ending, and removes the temporary file itself
        }
        rename_began.store(1);
        test_disk_rename_wait();
    } else {
        exits_hold();
    }
    // The name leaves the table as it leaves the directory.
    if (!error && (error = test_disk_rename_failure()) != 0) {
        // as on a file system that turned read-only
    } else if (!error) {
        // Aside, the file replaced is let go after the rename: its blocks are freed (on a disk
        // that is told of freed blocks, a wait) without holding the directory, where the main
        // thread makes the next temporary file.
        int replaced = on_aside_thread && f->replaces
                           ? openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC)
                           : -1;
        if (renameat(dir, temp, dir, name) != 0) error = errno ? errno : EIO;
        if (replaced >= 0) close(replaced);
    }
    if (error) unlinkat(dir, temp, 0);
    free_slot(f->slot);
    if (on_aside_thread) {
        aside.error = error;
        if (error) error_words(error, aside.why, sizeof aside.why);
        rename_ended.store(1);
        exits_release_aside();
    } else {
        exits_release();
    }
    return error;
}

// What the main thread does once a commit's outcome is told (`error`, 0 when the file is in
// place): file_error_text() learns of a failure. 1 or 0.
static int commit_ended(HostFile* f, int error) {
    if (error) last_error = error;
    release(f);
    return error ? 0 : 1;
}

// Writes what the stream still holds; 0 or the host's error number.
static int flush_error(HostFile* f) {
    errno = 0;
    bool flushed = std::fflush(f->fp) == 0 && !std::ferror(f->fp);
    return flushed ? 0 : (errno ? errno : EIO);
}

int file_commit(File& file) {
    HostFile* f = file.release();
    if (!f) return 0;
    if (!f->writing) {
        std::fclose(f->fp);
        release(f);
        return 1;
    }
    int error = flush_error(f);
    error = put_in_place(f, false, error);
    if (!error) dos_path_added(f->target);
    return commit_ended(f, error);
}

int file_seek(HostFile* f, uint32_t offset) {
    // A seek hands buffered output over first: a full disk may show here.
    errno = 0;
    if (fseeko(f->fp, off_t(offset), SEEK_SET) == 0) return 1;
    file_note_write_error();
    return 0;
}

int file_write_at(HostFile* f, size_t offset, size_t end, const void* from, size_t n) {
    errno = 0;
    bool moved = offset != end;
    if (moved && fseeko(f->fp, off_t(offset), SEEK_SET) != 0) return errno ? errno : EIO;
    if (n && fwrite_unlocked(from, 1, n, f->fp) != n) return errno ? errno : EIO;
    if (moved && fseeko(f->fp, off_t(end), SEEK_SET) != 0) return errno ? errno : EIO;
    return 0;
}

uint32_t file_tell(HostFile* f) {
    return uint32_t(ftello(f->fp));
}

// What a name leads to: the lookup's own look at it, unless it is a symbolic link, which is
// followed. 0 when it leads nowhere.
static int look_once(const char* dos_path, struct stat* st) {
    char host[HOST_PATH_MAX];
    DosEntry entry;
    if (!dos_resolve_path(dos_path, host, sizeof host, &entry)) return -1;
    return entry_leads_to(host, entry, st);
}

static int look_at(const char* dos_path, struct stat* st) {
    int seen = look_once(dos_path, st);
    if (seen >= 0 && could_be_aside(seen == 1, seen == 1 ? id_of(*st) : FileId{})) {
        wait_aside(); // then what the name leads to is settled
        seen = look_once(dos_path, st);
    }
    return seen;
}

int file_same(const char* a, const char* b) {
    struct stat sa, sb;
    if (look_at(a, &sa) != 1 || look_at(b, &sb) != 1) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int file_id(const char* dos_path, FileId* id) {
    struct stat st;
    if (look_at(dos_path, &st) != 1) return 0;
    *id = id_of(st);
    return 1;
}

int64_t file_size_at(const char* dos_path) {
    struct stat st;
    int seen = look_at(dos_path, &st);
    if (seen < 0) return FILE_NOT_REGULAR;
    if (seen == 0) return errno == ENOENT || errno == ENOTDIR ? FILE_ABSENT : FILE_NOT_REGULAR;
    return S_ISREG(st.st_mode) ? int64_t(st.st_size) : FILE_NOT_REGULAR;
}

void file_name_on_disk(char* dos_path) {
    struct stat st;
    look_at(dos_path, &st); // a name that could be the target going in place aside waits for it
    char host[HOST_PATH_MAX];
    if (!dos_resolve_path(dos_path, host, sizeof host)) return;
    const char* slash = std::strrchr(host, '/');
    const char* name = slash ? slash + 1 : host;
    char* typed = dos_path;
    for (char* p = dos_path; *p; ++p)
        if (*p == '/' || *p == '\\') typed = p + 1;
    size_t n = std::strlen(name);
    if (n == std::strlen(typed)) std::memcpy(typed, name, n);
}
