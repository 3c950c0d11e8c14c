// Whole runs of the program over 200 files, each workload against copy_only on the same files:
// the floor that reading the sources and writing files of the targets' sizes sets. Every
// iteration is a triple, copy_only, copy_only writing through a temporary and a rename as the
// program does (the floor of a safe write) and then the program, back to back; the counters are
// medians over the triples: floor_ms, safe_floor_ms, run_ms, ratio (of the program to the floor,
// triple by triple) and safe_ratio (to the safe floor), the processor time of each
// (floor_cpu_ms, run_cpu_ms) and the program's MB/s of plane data, and its peak memory in KiB.
// The count runs (BM_count_run) take 1,000 and 8,000 small files in one folder instead, against
// the safe floor alone. QUILLET_BENCH_PROGRAM names another build's program to measure in this
// one's place, so that two versions meet the same files and floors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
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

enum SourceSet {
    BUSY_PCX,
    BUSY_BMP,
    BUSY_RLE4,
    BUSY_MONO_PCX,
    CLIPART_PCX,
    PHOTO_BMP,
    PHOTO_PCX256,
    SOURCE_SETS
};

// The program measured: QUILLET_BENCH_PROGRAM when set (another build's binary, to compare two
// versions on the same files), else this build's.
const std::string& program() {
    static const std::string path = [] {
        const char* other = std::getenv("QUILLET_BENCH_PROGRAM");
        return std::string(other && *other ? other : QUILLET_BINARY);
    }();
    return path;
}

// A photograph of 640 x 480 as a bottom-up 24-bit bitmap, or as a PCX picture of 256 colours
// (its shades quantised to 6-7-6 levels, the table at the end): smooth shading under noise, so
// that every pixel differs from the one before; each starting number gives other noise.
std::vector<uint8_t> photograph_file(uint64_t seed, bool pcx256) {
    constexpr uint32_t W = 640, H = 480;
    uint32_t noise = uint32_t(12345 + seed * 2654435761u);
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint32_t n = noise >> 27; // 0..31
            uint8_t* c = &rgb[(size_t(y) * W + x) * 3];
            c[0] = uint8_t(x * 255 / W ^ n);
            c[1] = uint8_t(y * 255 / H + n);
            c[2] = uint8_t((x + y) * 255 / (W + H) - n);
        }
    std::vector<uint8_t> f;
    if (!pcx256) {
        f = {'B', 'M'};
        bench_put32(f, 54 + W * H * 3);
        bench_put32(f, 0);
        bench_put32(f, 54);
        for (uint32_t v : {40u, W, H}) bench_put32(f, v);
        bench_put16(f, 1);
        bench_put16(f, 24);
        for (uint32_t v : {0u, W * H * 3, 0u, 0u, 0u, 0u}) bench_put32(f, v);
        for (uint32_t y = H; y-- > 0;)
            for (uint32_t x = 0; x < W; ++x) {
                const uint8_t* c = &rgb[(size_t(y) * W + x) * 3];
                f.insert(f.end(), {c[2], c[1], c[0]});
            }
        return f;
    }
    f.assign(128, 0);
    f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 8;
    f[8] = uint8_t(W - 1), f[9] = uint8_t((W - 1) >> 8);
    f[10] = uint8_t(H - 1), f[11] = uint8_t((H - 1) >> 8);
    f[65] = 1;
    f[66] = uint8_t(W), f[67] = uint8_t(W >> 8);
    std::vector<uint8_t> line(W);
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            const uint8_t* c = &rgb[(size_t(y) * W + x) * 3];
            line[x] = uint8_t((c[0] * 6 / 256) * 42 + (c[1] * 7 / 256) * 6 + c[2] * 6 / 256);
        }
        bench_code_pcx_line(line.data(), W, f);
    }
    f.push_back(12);
    for (int i = 0; i < 256; ++i)
        f.insert(f.end(), {uint8_t(i / 42 * 51), uint8_t(i / 6 % 7 * 42), uint8_t(i % 6 * 51)});
    return f;
}

// The 200 sources of a set in a folder of their own, each of its own seed; made once.
const std::string& sources(SourceSet set) {
    static std::string made[SOURCE_SETS];
    std::string& dir = made[set];
    if (!dir.empty()) return dir;
    static const char* const folders[] = {"busy-pcx",      "busy-bmp",    "busy-rle4",
                                          "busy-mono-pcx", "clipart-pcx", "photo-bmp",
                                          "photo-pcx256"};
    dir = bench_dir() + "/" + folders[set];
    fs::create_directories(dir);
    for (int i = 0; i < RUN_FILES; ++i) {
        char name[32];
        const char* ext = set == BUSY_BMP || set == BUSY_RLE4 || set == PHOTO_BMP ? "BMP" : "PCX";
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
        case PHOTO_BMP:
        case PHOTO_PCX256:
            bench_write_file(path, photograph_file(uint64_t(i), set == PHOTO_PCX256));
            break;
        default:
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
    const char* source_pattern =
        set == BUSY_BMP || set == BUSY_RLE4 || set == PHOTO_BMP ? "*.BMP" : "*.PCX";
    std::vector<std::string> run{program(), source_pattern, out + "/*." + target_ext};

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
        set == PHOTO_BMP      ? 640.0 * 480 * 3
        : set == PHOTO_PCX256 ? 640.0 * 480
        : set == CLIPART_PCX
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

// The count of files: `files` small PCX pictures in one folder (a 4-plane and a 1-bit one of
// 96 x 64 by turns) into bitmaps in another, made anew each time, against the safe floor on the
// same files, pair by pair. Time a file (per_file_ms) should not grow with the count; nor should
// peak memory.
void BM_count_run(benchmark::State& state) {
    const int files = int(state.range(0));
    std::string src = bench_dir() + "/count-" + std::to_string(files);
    std::string out = src + "-out", floor_out = src + "-safe-floor";
    for (const std::string& d : {src, out, floor_out}) fs::create_directories(d);
    std::vector<uint8_t> pictures[2];
    for (int k = 0; k < 2; ++k) {
        std::string path = bench_dir() + (k ? "/count-mono.pcx" : "/count-colour.pcx");
        image_alloc(96, 64, k ? 1 : 4);
        bench_make_busy_rows(96, 64, k ? 1 : 4, uint64_t(k));
        write_pcx(path.c_str());
        std::ifstream in(path, std::ios::binary);
        pictures[k].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    image_free();
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/F%05d.PCX", i);
        bench_write_file(src + name, pictures[i % 2]);
    }
    std::vector<std::string> run{program(), "*.PCX", out + "/*.BMP"};
    if (run_program(run, src).wall < 0) {
        state.SkipWithError("the program failed");
        return;
    }
    std::vector<std::string> safe_floor{COPY_ONLY_BINARY, "--through-temporary", src, floor_out,
                                        std::to_string(mean_size(out, ".bmp"))};
    run_program(safe_floor, src);
    // Every measured run makes its targets anew, as the first conversion of a collection does.
    auto empty = [](const std::string& dir) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    };
    std::vector<double> safe_s, run_s, ratios, run_cpu;
    for (auto _ : state) {
        empty(floor_out);
        empty(out);
        RunTimes s = run_program(safe_floor, src);
        RunTimes q = run_program(run, src);
        if (s.wall <= 0 || q.wall <= 0) {
            state.SkipWithError("a run failed");
            break;
        }
        safe_s.push_back(s.wall);
        run_s.push_back(q.wall);
        ratios.push_back(q.wall / s.wall);
        run_cpu.push_back(q.cpu);
        state.SetIterationTime(q.wall);
    }
    if (run_s.empty()) return;
    state.counters["per_file_ms"] = median(run_s) * 1e3 / files;
    state.counters["safe_floor_per_file_ms"] = median(safe_s) * 1e3 / files;
    state.counters["safe_ratio"] = median(ratios);
    state.counters["run_cpu_ms"] = median(run_cpu) * 1e3;
    empty(out);
    state.counters["peak_KiB"] = double(peak_memory_of(run, src));
}

BENCHMARK(BM_count_run)
    ->ArgName("files")
    ->Arg(1000)
    ->Arg(8000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
BENCHMARK_CAPTURE(BM_whole_run, photo_bmp_to_pcx, PHOTO_BMP, "PCX")
    ->Iterations(RUN_TRIPLES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_whole_run, pcx256_to_bmp, PHOTO_PCX256, "BMP")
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
