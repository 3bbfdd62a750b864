// pages_posix.cpp -- pages.h on POSIX systems.
#include <sys/mman.h>

#include "runtime/pages.h"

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
    // ordinary ones.
    (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void Pages_Unmap(void *p, size_t bytes) {
    if (p != nullptr) (void)munmap(p, bytes);
}
