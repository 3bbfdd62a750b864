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
