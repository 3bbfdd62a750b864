// pages_posix.cpp -- pages.h on POSIX systems.
#include <sys/mman.h>
#include <time.h>

#include "runtime/pages.h"

namespace {

// The mappings that ask for huge pages, so that they can stop asking. A
// process holds a few dozen large slabs at most; the ones beyond the list
// keep their hint.
constexpr int kMostWatched = 64;
struct Watched {
    uintptr_t start, end;
};
Watched g_watched[kMostWatched];
int g_watched_count = 0;
bool g_huge_wanted = true;
long g_slow_ns = kSlowHugePageNs;
int g_slow_seen = 0;  // huge pages found slow so far

bool In_Watched(uintptr_t start, uintptr_t end) {
    for (int k = 0; k < g_watched_count; ++k) {
        if (start >= g_watched[k].start && end <= g_watched[k].end) return true;
    }
    return false;
}

void Watch(uintptr_t start, size_t bytes) {
    if (g_watched_count < kMostWatched) g_watched[g_watched_count++] = Watched{start, start + bytes};
}

void Unwatch(uintptr_t start) {
    for (int k = 0; k < g_watched_count; ++k) {
        if (g_watched[k].start == start) {
            g_watched[k] = g_watched[--g_watched_count];
            return;
        }
    }
}

long Thread_Cpu_Ns() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return -1;
    return static_cast<long>(t.tv_sec) * 1000000000L + t.tv_nsec;
}

// Huge pages are slow to come: every mapping asks for ordinary pages.
void Stop_Huge_Pages() {
    g_huge_wanted = false;
#if defined(MADV_NOHUGEPAGE)
    for (int k = 0; k < g_watched_count; ++k) {
        (void)madvise(reinterpret_cast<void *>(g_watched[k].start), g_watched[k].end - g_watched[k].start,
                      MADV_NOHUGEPAGE);
    }
#endif
    g_watched_count = 0;
}

}  // namespace

bool Pages_Huge_Wanted() { return g_huge_wanted; }

void Pages_Watch_Huge_Pages(long slow_ns) {
    g_slow_ns = slow_ns;
    g_huge_wanted = true;
    g_slow_seen = 0;
}

void Pages_Prefault(void *p, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t kPage = 4096;  // the smallest page of every Linux target
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (start + bytes) & ~(kPage - 1);
    if (end <= first) return;
    // Timed where the range holds whole huge pages of a mapping that asks
    // for them: the steps in which a large slab is made present.
    const size_t huge_pages = (end - first) / kPagesAlign;
    const bool timed = g_huge_wanted && huge_pages > 0 && In_Watched(first, end);
    const long before = timed ? Thread_Cpu_Ns() : -1;
    if (madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE) != 0) return;
    if (before >= 0) {
        const long after = Thread_Cpu_Ns();
        if (after >= 0 && after - before > g_slow_ns * static_cast<long>(huge_pages) &&
            ++g_slow_seen >= kSlowHugePagesToStop) {
            Stop_Huge_Pages();
        }
    }
#else
    (void)p;
    (void)bytes;
#endif
}

void *Pages_Map(size_t bytes) {
    if (bytes == 0 || bytes % kPagesAlign != 0) return nullptr;
    // One alignment more than asked, then the parts before and after the
    // aligned range go back: mmap itself aligns only to the small page.
    const size_t span = bytes + kPagesAlign;
    void *map = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(map);
    const uintptr_t aligned = (base + kPagesAlign - 1) & ~static_cast<uintptr_t>(kPagesAlign - 1);
    if (aligned > base) (void)munmap(map, aligned - base);
    const uintptr_t tail = base + span - (aligned + bytes);
    if (tail > 0) (void)munmap(reinterpret_cast<void *>(aligned + bytes), tail);
    void *p = reinterpret_cast<void *>(aligned);
#if defined(MADV_HUGEPAGE)
    // A hint: refused (huge pages off, an older kernel), the pages are the
    // ordinary ones. Not asked for once huge pages were found slow.
    if (g_huge_wanted && madvise(p, bytes, MADV_HUGEPAGE) == 0) Watch(aligned, bytes);
#endif
    return p;
}

void Pages_Unmap(void *p, size_t bytes) {
    if (p == nullptr) return;
    Unwatch(reinterpret_cast<uintptr_t>(p));
    (void)munmap(p, bytes);
}
