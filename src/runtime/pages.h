// pages.h -- hints to the virtual memory system about memory the library
// is about to fill. Hints only: they change no content and report nothing.
#ifndef GEOEXPORT_RUNTIME_PAGES_H
#define GEOEXPORT_RUNTIME_PAGES_H

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#    include <sys/mman.h>
#endif

// Makes the whole pages inside [p, p + bytes) present and writable in one
// call, so that filling them takes no page fault per page. A fresh table
// slab is filled from its start, record after record, so its pages would
// all be touched soon anyway. Linux 5.14 and later (MADV_POPULATE_WRITE);
// elsewhere, and where the call fails (an older kernel, no memory left for
// the pages now), nothing happens and the pages come on first touch as
// before.
inline void Pages_Prefault(void *p, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t kPage = 4096;  // the smallest page of every Linux target
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (start + bytes) & ~(kPage - 1);
    if (end > first) (void)madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

#endif
