// fragment_host.cpp -- a 32-bit host whose free address space lies in 4 MiB
// holes only: before its first creator it reserves every free region, in
// 4 MiB pieces with 64 KiB between them, and releases the 4 MiB pieces
// again, so that no 8 MiB region is free. It then creates 300,000 named
// segments, far past the 8,191 of one table's growing slabs, saves them,
// and loads the file back: every creator and the save must succeed, and
// the file must hold every segment under its name.
//
//   fragment_host LIBRARY FOLDER
#include <windows.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loaded_library.h"

namespace {

constexpr size_t kHole = size_t{4} << 20;
constexpr size_t kGap = size_t{64} << 10;  // the allocation granularity
constexpr int32_t kSegments = 300000;

// Whether the system gives a reservation of `bytes` anywhere now (and
// gives it back).
bool Room_For(size_t bytes) {
    void *p = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
    if (p != nullptr) VirtualFree(p, 0, MEM_RELEASE);
    return p != nullptr;
}

// Reserves all the room the system gives, then lays every reservation out
// again as 4 MiB pieces (returned in *holes) with 64 KiB kept reserved
// between them, what is left of each kept whole. The system is asked, not
// VirtualQuery: it may give room that the query does not list as free.
void Reserve_All(std::vector<void *> *holes) {
    struct Region {
        uintptr_t base;
        size_t size;
    };
    std::vector<Region> regions;
    regions.reserve(4096);
    for (size_t size = size_t{1} << 30; size >= kGap;) {
        void *p = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
        if (p == nullptr) {
            size /= 2;
            continue;
        }
        regions.push_back(Region{reinterpret_cast<uintptr_t>(p), size});
    }
    for (const Region &r : regions) {
        VirtualFree(reinterpret_cast<void *>(r.base), 0, MEM_RELEASE);
        uintptr_t base = r.base;
        const uintptr_t end = r.base + r.size;
        for (; base + kHole + kGap <= end; base += kHole + kGap) {
            void *hole = VirtualAlloc(reinterpret_cast<void *>(base), kHole, MEM_RESERVE, PAGE_NOACCESS);
            if (hole != nullptr) holes->push_back(hole);
            VirtualAlloc(reinterpret_cast<void *>(base + kHole), kGap, MEM_RESERVE, PAGE_NOACCESS);
        }
        if (base < end) VirtualAlloc(reinterpret_cast<void *>(base), end - base, MEM_RESERVE, PAGE_NOACCESS);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fragment_host LIBRARY FOLDER\n");
        return 2;
    }
    LoadedLibrary api;
    if (!Library_Load(argv[1], &api)) return 1;
    api.new_zarn_db(0);
    api.DB_Init_Default_Attrib();
    const std::string path = std::string(argv[2]) + "/fragment_host.geo";

    std::vector<void *> holes;
    holes.reserve(1024);
    Reserve_All(&holes);
    for (void *hole : holes) VirtualFree(hole, 0, MEM_RELEASE);
    const double free_mib = static_cast<double>(holes.size() * kHole) / (1 << 20);
    const bool eight = Room_For(size_t{8} << 20), four = Room_For(kHole);
    std::printf("free: %.0f MiB in %zu holes of 4 MiB; 8 MiB %s, 4 MiB %s\n", free_mib, holes.size(),
                eight ? "given" : "refused", four ? "given" : "refused");
    if (eight || !four || holes.size() < 64) {
        std::printf("FAIL: the address space is not fragmented as the test needs\n");
        return 1;
    }

    for (int32_t k = 0; k < kSegments; ++k) {
        const double x = k;
        const int32_t s = api.DB_Create_Segment_Tmp(x, 0, 0, x, 1, 0);
        if (s != k) {
            std::printf("FAIL: segment %" PRId32 " got %" PRId32 "\n", k, s);
            return 1;
        }
        api.DB_Build_Attrib(2, s);
    }
    api.DB_Confirm_All_Tmp();
    if (api.open_geo(path.c_str()) == nullptr) {
        std::printf("FAIL: open_geo refuses %s\n", path.c_str());
        return 1;
    }
    const int32_t saved = api.Save_Geometry(0, "fragment_host", "1", 0, 0);
    api.close_geo();
    api.close_zarn_db();
    if (saved != 0) {
        std::printf("FAIL: Save_Geometry gives %" PRId32 "\n", saved);
        return 1;
    }

    // The file read back: every segment, named SEG1 to SEG300000.
    api.new_zarn_db(0);
    const int32_t loaded = api.Load_Geometry(path.c_str());
    const int32_t count = api.db_mark(2);
    if (loaded != 0 || count != kSegments) {
        std::printf("FAIL: Load_Geometry gives %" PRId32 " with %" PRId32 " segments\n", loaded, count);
        return 1;
    }
    for (int32_t k = 0; k < kSegments; k += 997) {
        const ElementAttributes *a = api.DB_Get_Element_Attribute(2, k);
        const std::string name = "SEG" + std::to_string(k + 1);
        if (a == nullptr || std::strncmp(a->name, name.c_str(), sizeof a->name) != 0) {
            std::printf("FAIL: segment %" PRId32 " is not named %s\n", k, name.c_str());
            return 1;
        }
    }
    api.close_zarn_db();
    std::printf("%" PRId32 " segments created, saved and loaded back in 4 MiB holes\n", kSegments);
    return 0;
}
