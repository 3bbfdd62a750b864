// inspect_bench.cpp -- the tools on the largest files hosts write: a file of
// about 2 GB (18 million segments, each with its attribute record) written
// through the exports, then, in alternated order, medians of several runs:
//
//   cat FILE > /dev/null                 the time to read the file
//   geo-inspect FILE > /dev/null         time and peak memory
//   geo-inspect FILE --json > /dev/null  time and peak memory
//   geo-render FILE -o /dev/null         time and peak memory
//
// Peak memory is the child's maximum resident set size (wait4). A child
// started by a process counts that process's memory in its peak from the
// start, so the file is written by a child of its own (--write) and this
// process stays small. The file is read once before the first run, so every
// run reads it from the page cache. Targets: geo-inspect's peak memory at most a quarter of the file's
// size, its time at most three times cat's. The file is removed at the end.
//
//   inspect_bench [--dir DIR] [--segments N] [--runs R] [--keep]
//                 [--inspect PATH] [--render PATH]
//
// DIR must be on a disk, not tmpfs (its pages would count as memory).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "geoexport.h"

extern char **environ;

namespace {

constexpr long kTmpfsMagic = 0x01021994;

std::string g_remove;  // the file to remove when a run fails

[[noreturn]] void Fail() {
    if (!g_remove.empty()) std::remove(g_remove.c_str());
    std::exit(2);
}

struct Run {
    double seconds = 0;
    long max_rss_kb = 0;
};

// Runs argv with stdout to out_path (and stderr kept), waits, and returns
// its wall time and peak memory; exits when it fails.
Run Spawn(const std::vector<std::string> &argv, const char *out_path) {
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "inspect_bench: cannot run %s\n", args[0]);
        Fail();
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::fprintf(stderr, "inspect_bench: wait for %s failed\n", args[0]);
        Fail();
    }
    const auto stop = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "inspect_bench: %s exited with status %d\n", args[0], status);
        Fail();
    }
    return Run{std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

template <class T>
T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A grid of short segments, each named and stamped by DB_Build_Attrib.
bool Write_File(const std::string &path, long segments) {
    new_zarn_db(0);
    DB_Init_Default_Attrib();
    DB_Set_Pen(3, 1);
    DB_Set_Layer(1);
    for (long k = 0; k < segments; ++k) {
        const double x = static_cast<double>(k % 4096), y = static_cast<double>(k / 4096);
        const int32_t s = DB_Create_Segment_Tmp(x, y, 0, x + 0.75, y + 0.5, 0);
        if (s < 0) return false;
        DB_Build_Attrib(GEO_TYPE_SEGMENT, s);
    }
    DB_Confirm_All_Tmp();
    if (open_geo(path.c_str()) == nullptr) return false;
    const int32_t rc = Save_Geometry(0, "inspect_bench", "1.0", 0, 0);
    const int32_t closed = close_geo();
    close_zarn_db();
    return rc == 0 && closed == 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
        if (Write_File(argv[2], std::atol(argv[3]))) return 0;
        std::fprintf(stderr, "inspect_bench: cannot write %s\n", argv[2]);
        return 2;
    }
    std::string dir = ".";
    std::string inspect = GEO_INSPECT_PATH, render = GEO_RENDER_PATH;
    long segments = 18000000;
    int runs = 5;
    bool keep = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const bool more = k + 1 < argc;
        if (arg == "--dir" && more)
            dir = argv[++k];
        else if (arg == "--segments" && more)
            segments = std::atol(argv[++k]);
        else if (arg == "--runs" && more)
            runs = std::atoi(argv[++k]);
        else if (arg == "--inspect" && more)
            inspect = argv[++k];
        else if (arg == "--render" && more)
            render = argv[++k];
        else if (arg == "--keep")
            keep = true;
        else {
            std::fprintf(stderr,
                         "usage: inspect_bench [--dir DIR] [--segments N] [--runs R] [--keep] "
                         "[--inspect PATH] [--render PATH]\n");
            return 2;
        }
    }
    if (segments < 1 || runs < 1) {
        std::fprintf(stderr, "inspect_bench: --segments and --runs must be positive\n");
        return 2;
    }
    struct statfs fs {};
    if (statfs(dir.c_str(), &fs) != 0) {
        std::fprintf(stderr, "inspect_bench: cannot reach %s\n", dir.c_str());
        return 2;
    }
    if (static_cast<long>(fs.f_type) == kTmpfsMagic) {
        std::fprintf(stderr, "inspect_bench: %s is on tmpfs; give a folder on a disk\n", dir.c_str());
        return 2;
    }
    const double need = static_cast<double>(segments) * 125.0;
    const double free_bytes = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_bsize);
    if (free_bytes < 1.5 * need) {
        std::fprintf(stderr, "inspect_bench: %s has %.1f GB free, the file needs about %.1f GB\n",
                     dir.c_str(), free_bytes / 1e9, need / 1e9);
        return 2;
    }

    const std::string path = dir + "/inspect_bench.geo";
    if (!keep) g_remove = path;
    const Run writer = Spawn({"/proc/self/exe", "--write", path, std::to_string(segments)}, "/dev/null");
    const double write_s = writer.seconds;
    std::ifstream probe(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<double>(probe.tellg());

    // The summary's last line gives the sections and records; this also
    // reads the file once, so that every timed run finds it in the cache.
    const std::string summary = dir + "/inspect_bench.summary";
    Spawn({"/bin/cat", path}, "/dev/null");
    Spawn({inspect, path}, summary.c_str());
    std::string total;
    {
        std::ifstream in(summary);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("total:", 0) == 0) total = line;
        }
    }
    std::remove(summary.c_str());

    struct Tool {
        const char *what;
        std::vector<std::string> argv;
        std::vector<Run> runs;
    };
    std::vector<Tool> tools = {
        {"cat FILE > /dev/null", {"/bin/cat", path}, {}},
        {"geo-inspect FILE > /dev/null", {inspect, path}, {}},
        {"geo-inspect FILE --json --records > /dev/null", {inspect, path, "--json", "--records"}, {}},
        {"geo-render FILE -o /dev/null", {render, path, "-o", "/dev/null"}, {}},
    };
    for (int r = 0; r < runs; ++r) {
        for (size_t k = 0; k < tools.size(); ++k) {
            Tool &t = tools[r % 2 == 0 ? k : tools.size() - 1 - k];
            t.runs.push_back(Spawn(t.argv, "/dev/null"));
            std::fprintf(stderr, "run %d: %-38s %8.2f s %10.1f MB\n", r + 1, t.what, t.runs.back().seconds,
                         static_cast<double>(t.runs.back().max_rss_kb) / 1024.0);
        }
    }
    if (!keep) std::remove(path.c_str());

    std::printf("file: %s, %.0f bytes (%.2f GB), %ld segments, written in %.1f s%s\n", path.c_str(), size,
                size / 1e9, segments, write_s, keep ? "" : " (removed)");
    std::printf("geo-inspect: %s\n", total.c_str());
    std::printf("%d runs each, alternating order, warm page cache; medians:\n", runs);
    std::printf("  %-38s %10s %9s %14s %9s\n", "", "time (s)", "x cat", "peak RSS (MB)", "x file");
    std::vector<double> medians_s;
    std::vector<long> medians_kb;
    for (const Tool &t : tools) {
        std::vector<double> s;
        std::vector<long> kb;
        for (const Run &r : t.runs) {
            s.push_back(r.seconds);
            kb.push_back(r.max_rss_kb);
        }
        medians_s.push_back(Median(s));
        medians_kb.push_back(Median(kb));
        const double mb = static_cast<double>(medians_kb.back()) / 1024.0;
        std::printf("  %-38s %10.2f %9.2f %14.1f %9.4f\n", t.what, medians_s.back(),
                    medians_s.back() / std::max(medians_s[0], 1e-9), mb, mb * 1048576.0 / size);
    }
    const bool memory_ok = static_cast<double>(medians_kb[1]) * 1024.0 <= size / 4;
    const bool time_ok = medians_s[1] <= 3 * medians_s[0];
    std::printf("target: geo-inspect peak memory <= file size / 4: %s\n", memory_ok ? "met" : "MISSED");
    std::printf("target: geo-inspect time <= 3 x cat: %s\n", time_ok ? "met" : "MISSED");
    return memory_ok && time_ok ? 0 : 1;
}
