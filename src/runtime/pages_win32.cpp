// pages_win32.cpp -- pages.h on Windows.
#include <windows.h>

#include "runtime/pages.h"

// Committed memory, aligned to the allocation granularity (64 KiB): with no
// huge pages to back it, a larger alignment would buy nothing.
void *Pages_Map(size_t bytes) {
    if (bytes == 0 || bytes % kPagesAlign != 0) return nullptr;
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void Pages_Unmap(void *p, size_t bytes) {
    (void)bytes;
    if (p != nullptr) (void)VirtualFree(p, 0, MEM_RELEASE);
}

// Windows has no call that makes a fresh commit's pages present ahead (a
// loop that touches them takes the same faults as the stores would), and
// no huge pages to watch.
void Pages_Prefault(void *p, size_t bytes) {
    (void)p;
    (void)bytes;
}

bool Pages_Huge_Wanted() { return false; }

void Pages_Watch_Huge_Pages(long slow_ns) { (void)slow_ns; }
