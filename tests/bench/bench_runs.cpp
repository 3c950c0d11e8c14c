// Whole runs of the program over 200 files, each workload against copy_only on the same files:
// the floor that reading the sources and writing files of the targets' sizes sets. Every
// iteration is a triple, copy_only, copy_only writing through a temporary and a rename as the
// program does (the floor of a safe write) and then the program, back to back; the counters are
// medians over the triples: floor_ms, safe_floor_ms, run_ms, ratio (of the program to the floor,
// triple by triple) and safe_ratio (to the safe floor), the processor time of each
// (floor_cpu_ms, run_cpu_ms) and the program's MB/s of plane data, and its peak memory in KiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_pictures.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr int RUN_FILES = 200;
constexpr int RUN_TRIPLES = 9;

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

// What a run took: seconds of the clock on the wall, and of the processor (user and system).
struct RunTimes {
    double wall = -1, cpu = -1;
};

// Runs a program to its end, as quickly as a shell would start it; wall is -1 when it failed.
RunTimes run_program(const std::vector<std::string>& args, const std::string& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int status = -1;
    struct rusage use {};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        wait4(pid, &status, 0, &use);
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    RunTimes t;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return t;
    auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + tv.tv_usec / 1e6; };
    t.wall = std::chrono::duration<double>(end - start).count();
    t.cpu = seconds(use.ru_utime) + seconds(use.ru_stime);
    return t;
}

enum SourceSet { BUSY_PCX, BUSY_BMP, BUSY_RLE4, BUSY_MONO_PCX, CLIPART_PCX };

// The 200 sources of a set in a folder of their own, each of its own seed; made once.
const std::string& sources(SourceSet set) {
    static std::string made[5];
    std::string& dir = made[set];
    if (!dir.empty()) return dir;
    static const char* const folders[] = {"busy-pcx", "busy-bmp", "busy-rle4", "busy-mono-pcx",
                                          "clipart-pcx"};
    dir = bench_dir() + "/" + folders[set];
    fs::create_directories(dir);
    for (int i = 0; i < RUN_FILES; ++i) {
        char name[32];
        const char* ext = set == BUSY_BMP || set == BUSY_RLE4 ? "BMP" : "PCX";
        std::snprintf(name, sizeof name, "/P%03d.%s", i, ext);
        std::string path = dir + name;
        switch (set) {
        case BUSY_PCX:
            bench_make_picture(BENCH_BUSY_640X480X4, uint64_t(i));
            bench_write_pcx_as_others(path);
            break;
        case BUSY_BMP:
            bench_make_picture(BENCH_BUSY_640X480X4, uint64_t(i));
            write_bmp(path.c_str());
            break;
        case BUSY_RLE4:
            bench_make_picture(BENCH_BUSY_640X480X4, uint64_t(i));
            bench_write_rle4_bmp(path);
            break;
        case BUSY_MONO_PCX:
            bench_make_picture(BENCH_BUSY_1024X768X1, uint64_t(i));
            bench_write_pcx_as_others(path);
            break;
        case CLIPART_PCX:
            // Half of each clip-art picture, as the program itself writes them.
            bench_make_picture(i % 2 ? BENCH_1024X768X1 : BENCH_640X480X4);
            write_pcx(path.c_str());
            break;
        }
    }
    image_free();
    return dir;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Mean size of the files in `dir` whose names end in `ext`.
long mean_size(const std::string& dir, const std::string& ext) {
    long total = 0, count = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.size() > ext.size() &&
            name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
            total += long(e.file_size());
            ++count;
        }
    }
    return count ? total / count : 0;
}

// One workload: the program converts the set into `target_ext` ("BMP", "PCX" or "PNG").
void BM_whole_run(benchmark::State& state, SourceSet set, const char* target_ext) {
    const std::string& src = sources(set);
    std::string name = std::string(fs::path(src).filename()) + "-to-" + target_ext;
    std::string out = bench_dir() + "/out-" + name;
    fs::create_directories(out);
    const char* source_pattern = set == BUSY_BMP || set == BUSY_RLE4 ? "*.BMP" : "*.PCX";
    std::vector<std::string> run{QUILLET_BINARY, source_pattern, out + "/*." + target_ext};

    // A first run makes the targets, so that every measured run replaces them, and tells the
    // sizes that the floor writes.
    if (run_program(run, src).wall < 0) {
        state.SkipWithError("the program failed");
        return;
    }
    // The program names its targets with the kind's extension in lower case.
    std::string written = std::string(".") + target_ext;
    for (char& c : written) c = char(std::tolower(static_cast<unsigned char>(c)));
    // copy_only into a folder of its own, written in place or through a temporary.
    auto floor_run = [&](const std::vector<std::string>& options, const std::string& folder) {
        std::string floor_out = bench_dir() + "/" + folder + "-" + name;
        fs::create_directories(floor_out);
        std::vector<std::string> args{COPY_ONLY_BINARY};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {src, floor_out, std::to_string(mean_size(out, written))});
        if (written == ".png") args.push_back(std::to_string(mean_size(out, ".pnm")));
        return args;
    };
    std::vector<std::string> floor = floor_run({}, "floor");
    std::vector<std::string> safe_floor = floor_run({"--through-temporary"}, "safe-floor");
    run_program(floor, src);
    run_program(safe_floor, src);

    std::vector<double> floor_s, safe_s, run_s, ratios, safe_ratios, floor_cpu, run_cpu;
    for (auto _ : state) {
        RunTimes f = run_program(floor, src);
        RunTimes s = run_program(safe_floor, src);
        RunTimes q = run_program(run, src);
        if (f.wall <= 0 || s.wall <= 0 || q.wall <= 0) {
            state.SkipWithError("a run failed");
            break;
        }
        floor_s.push_back(f.wall);
        safe_s.push_back(s.wall);
        run_s.push_back(q.wall);
        ratios.push_back(q.wall / f.wall);
        safe_ratios.push_back(q.wall / s.wall);
        floor_cpu.push_back(f.cpu);
        run_cpu.push_back(q.cpu);
        state.SetIterationTime(q.wall);
    }
    if (run_s.empty()) return;
    uint16_t w, h, planes;
    bench_picture_dims(set == BUSY_MONO_PCX ? BENCH_BUSY_1024X768X1 : BENCH_BUSY_640X480X4, &w, &h,
                       &planes);
    double plane_bytes =
        set == CLIPART_PCX
            ? (bench_plane_bytes(BENCH_640X480X4) + bench_plane_bytes(BENCH_1024X768X1)) / 2
            : double(w / 8) * h * planes;
    state.counters["floor_ms"] = median(floor_s) * 1e3;
    state.counters["run_ms"] = median(run_s) * 1e3;
    state.counters["ratio"] = median(ratios);
    state.counters["safe_floor_ms"] = median(safe_s) * 1e3;
    state.counters["safe_ratio"] = median(safe_ratios);
    // The processor's time is steadier than the wall's on a busy machine, where writing back
    // to the disk comes and goes.
    state.counters["floor_cpu_ms"] = median(floor_cpu) * 1e3;
    state.counters["run_cpu_ms"] = median(run_cpu) * 1e3;
    state.counters["MB/s"] = RUN_FILES * plane_bytes / median(run_s) / 1e6;
    state.counters["peak_KiB"] = double(peak_memory_of(run, src));
}

BENCHMARK_CAPTURE(BM_whole_run, pcx_to_bmp, BUSY_PCX, "BMP")
    ->Iterations(RUN_TRIPLES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_whole_run, pcx_to_pcx, BUSY_PCX, "PCX")
    ->Iterations(RUN_TRIPLES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_whole_run, bmp_to_pcx, BUSY_BMP, "PCX")
    ->Iterations(RUN_TRIPLES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_whole_run, rle4_to_pcx, BUSY_RLE4, "PCX")
    ->Iterations(RUN_TRIPLES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_whole_run, pcx_to_printshop, BUSY_PCX, "PNG")
    ->Iterations(RUN_TRIPLES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_whole_run, mono_pcx_to_bmp, BUSY_MONO_PCX, "BMP")
    ->Iterations(RUN_TRIPLES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_whole_run, mono_pcx_to_pcx, BUSY_MONO_PCX, "PCX")
    ->Iterations(RUN_TRIPLES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_whole_run, clipart_pcx_to_pcx, CLIPART_PCX, "PCX")
    ->Iterations(RUN_TRIPLES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
