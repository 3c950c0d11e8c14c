// PCX reading and writing, in MB of plane data a second, and whole runs of the program.
#include <benchmark/benchmark.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "formats/pcx.h"
#include "tests/bench/bench_pictures.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

void BM_read_pcx(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    bench_make_picture(which);
    std::string path = bench_dir() + "/read.pcx";
    write_pcx(path.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(read_pcx(path.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(which)));
    image_free();
}

// Arg 1 = 1: the file goes to memory (/dev/shm) instead of the disk's file system, which shows
// the writer's own work apart from what the file system spends on creating and renaming files.
void BM_write_pcx(benchmark::State& state) {
    auto which = BenchPicture(state.range(0));
    bench_make_picture(which);
    bool in_memory = state.range(1) != 0;
    std::string path = (in_memory ? std::string("/dev/shm") : bench_dir()) + "/quillet-bench.pcx";
    for (auto _ : state) benchmark::DoNotOptimize(write_pcx(path.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations() * bench_plane_bytes(which)));
    image_free();
    if (in_memory) fs::remove(path);
}

BENCHMARK(BM_read_pcx)->Arg(BENCH_640X480X4)->Arg(BENCH_1024X768X1);
BENCHMARK(BM_write_pcx)->ArgsProduct({{BENCH_640X480X4, BENCH_1024X768X1}, {0, 1}});

// Runs a program to its end; returns its peak resident memory in KiB. The peak is read from
// /proc when the program is about to exit (stopped there by ptrace): the rusage of a child also
// counts the memory of the process that started it, before its exec.
long peak_memory_of(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        if (chdir(dir.c_str()) != 0) _exit(127);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0); // stopped at its exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    long peak = -1;
    while (waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(proc, line))
                if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
        }
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    }
    return peak;
}

// Runs a program to its end, as quickly as a shell would start it.
void run_program(const std::vector<std::string>& args, const std::string& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// 200 sources, half of each benchmark picture, as the program itself writes them.
std::string whole_run_sources() {
    static std::string src = [] {
        std::string dir = bench_dir() + "/sources";
        fs::create_directories(dir);
        for (int which = 0; which < 2; ++which) {
            bench_make_picture(BenchPicture(which));
            for (int i = which; i < 200; i += 2) {
                char name[32];
                std::snprintf(name, sizeof name, "/P%03d.PCX", i);
                write_pcx((dir + name).c_str());
            }
        }
        image_free();
        return dir;
    }();
    return src;
}

void BM_whole_run_quillet(benchmark::State& state) {
    std::string src = whole_run_sources();
    std::string out = bench_dir() + "/out";
    fs::create_directories(out);
    std::vector<std::string> args{QUILLET_BINARY, "*.PCX", out + "/*.PCX"};
    for (auto _ : state) run_program(args, src);
    state.counters["peak_KiB"] = double(peak_memory_of(args, src));
}

void BM_whole_run_copy_only(benchmark::State& state) {
    std::string src = whole_run_sources();
    std::string out = bench_dir() + "/copy";
    fs::create_directories(out);
    std::vector<std::string> args{COPY_ONLY_BINARY, src, out};
    for (auto _ : state) run_program(args, src);
    state.counters["peak_KiB"] = double(peak_memory_of(args, src));
}

BENCHMARK(BM_whole_run_quillet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_whole_run_copy_only)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
