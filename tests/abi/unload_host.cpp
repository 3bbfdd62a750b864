// unload_host.cpp -- a plug-in host that loads the library per job: load
// it by file name, create 300,000 named segments, save them, close the
// file and the database, and unload the library again, ten times. The
// memory the process has committed (Windows: PrivateUsage, or PagefileUsage where only that is given; Linux: the
// size of its address space, VmSize) must stay flat over the cycles, and
// every creator and every save must succeed in every cycle.
//
//   unload_host LIBRARY FOLDER
//   unload_host LIBRARY FOLDER --kept-log
//
// With --kept-log the host names a kept-open memory log ("TRACE_MEM=#path")
// in its environment, runs one small job and unloads the library: the log
// must be closed then (Windows: the file can be deleted, which an open
// handle prevents; Linux: no descriptor of the process names it).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#    include <windows.h>
// After windows.h:
#    include <psapi.h>
#else
#    include <dirent.h>
#    include <unistd.h>
#endif

#include "loaded_library.h"

namespace {

constexpr int kCycles = 10;
constexpr int32_t kSegments = 300000;
// Each cycle's database takes some 40 MB: an unload that kept it would add
// that much a cycle. What the process may gain over the nine cycles after
// the first (the heap's own bookkeeping, the C runtime's buffers); under
// AddressSanitizer, whose allocator keeps regions of its own as it goes
// (some 1.6 MiB a cycle), more, still well under one cycle's database.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kMostGrowth = uint64_t{32} << 20;
#else
constexpr uint64_t kMostGrowth = uint64_t{8} << 20;
#endif

// The memory the process holds now, in bytes; 0 when the system does not
// say.
uint64_t Committed_Bytes() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                              sizeof counters)) {
        return 0;
    }
    // Wine gives PagefileUsage only; Windows gives both, the same value.
    if (counters.PrivateUsage != 0) return counters.PrivateUsage;
    return counters.PagefileUsage;
#else
    uint64_t kib = 0;
    if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::sscanf(line, "VmSize: %" SCNu64, &kib) == 1) break;
        }
        std::fclose(f);
    }
    return kib * 1024;
#endif
}

// One job of `segments` named segments: false, with a line saying why,
// when a call fails.
bool Job(const LoadedLibrary &api, const std::string &path, int cycle, int32_t segments) {
    api.new_zarn_db(0);
    api.DB_Init_Default_Attrib();
    for (int32_t k = 0; k < segments; ++k) {
        const double x = k;
        const int32_t s = api.DB_Create_Segment_Tmp(x, 0, 0, x, 1, 0);
        if (s != k) {
            std::printf("FAIL cycle %d: segment %" PRId32 " got %" PRId32 "\n", cycle, k, s);
            return false;
        }
        api.DB_Build_Attrib(2, s);
    }
    api.DB_Confirm_All_Tmp();
    if (api.open_geo(path.c_str()) == nullptr) {
        std::printf("FAIL cycle %d: open_geo refuses %s\n", cycle, path.c_str());
        return false;
    }
    const int32_t saved = api.Save_Geometry(0, "unload_host", "1", 0, 0);
    api.close_geo();
    api.close_zarn_db();
    if (saved != 0) {
        std::printf("FAIL cycle %d: Save_Geometry gives %" PRId32 "\n", cycle, saved);
        return false;
    }
    return true;
}

// Whether the process still holds the file at path open.
bool Held_Open(const std::string &path) {
#ifdef _WIN32
    if (DeleteFileA(path.c_str())) return false;
    return GetLastError() == ERROR_SHARING_VIOLATION;
#else
    bool held = false;
    char real[4096];
    if (realpath(path.c_str(), real) == nullptr) return false;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d)) {
            char target[4096];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            if (std::strcmp(target, real) == 0) held = true;
        }
        closedir(d);
    }
    return held;
#endif
}

int Kept_Log(const char *library, const std::string &folder) {
    const std::string log = folder + "/unload_host_mem.log";
    static std::string setting;  // the environment keeps the text itself
    setting = "TRACE_MEM=#" + log;
#ifdef _WIN32
    _putenv(setting.c_str());
#else
    putenv(&setting[0]);
#endif
    LoadedLibrary api;
    if (!Library_Load(library, &api)) return 1;
    const bool done = Job(api, folder + "/unload_host_log.geo", 1, 1000);
    const bool held_loaded = Held_Open(log);
    if (!Library_Unload(&api)) {
        std::printf("FAIL: the library does not unload\n");
        return 1;
    }
    const bool held = Held_Open(log);
    if (!done || !held_loaded || held) {
        std::printf("FAIL: the kept log is %s while loaded and %s after the unload\n",
                    held_loaded ? "open" : "not open", held ? "still open" : "closed");
        return 1;
    }
    std::printf("the kept log is closed at the unload\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[3], "--kept-log") == 0) return Kept_Log(argv[1], argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: unload_host LIBRARY FOLDER [--kept-log]\n");
        return 2;
    }
    const std::string path = std::string(argv[2]) + "/unload_host.geo";
    uint64_t first = 0;
    int failures = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        LoadedLibrary api;
        if (!Library_Load(argv[1], &api)) return 1;
        if (!Job(api, path, cycle, kSegments)) ++failures;
        if (!Library_Unload(&api)) {
            std::printf("FAIL cycle %d: the library does not unload\n", cycle);
            return 1;
        }
        const uint64_t now = Committed_Bytes();
        std::printf("cycle %d: %.1f MiB committed after the unload\n", cycle,
                    static_cast<double>(now) / (1 << 20));
        if (now == 0) {
            std::printf("FAIL: the system does not say what the process holds\n");
            return 1;
        }
        if (cycle == 1) first = now;
    }
    const uint64_t last = Committed_Bytes();
    if (last > first + kMostGrowth) {
        std::printf("FAIL: %.1f MiB more after %d cycles than after the first (at most %.1f)\n",
                    static_cast<double>(last - first) / (1 << 20), kCycles,
                    static_cast<double>(kMostGrowth) / (1 << 20));
        ++failures;
    }
    if (failures == 0) std::printf("committed memory flat over %d cycles\n", kCycles);
    return failures == 0 ? 0 : 1;
}
