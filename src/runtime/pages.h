// pages.h -- memory straight from the virtual memory system, and hints
// about memory the library is about to fill. The hints change no content
// and report nothing.
#ifndef GEOEXPORT_RUNTIME_PAGES_H
#define GEOEXPORT_RUNTIME_PAGES_H

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#    include <sys/mman.h>
#endif

// The alignment of Pages_Map: the size of a huge page on the targets that
// have them (2 MiB on x86-64), so that a mapping of whole multiples of it
// can be backed by huge pages where the system offers them.
constexpr size_t kPagesAlign = size_t{1} << 21;

// A mapping of its own of `bytes` zero-filled bytes (a multiple of
// kPagesAlign), or null when the system has no room (or bytes is not such a
// multiple). On Linux the mapping is aligned to kPagesAlign and asks for
// transparent huge pages (MADV_HUGEPAGE): where they are on ("always" or
// "madvise"), its pages come 2 MiB at a time; where they are off the hint
// does nothing and the pages are the ordinary ones. On Windows it is plain
// committed memory, aligned to 64 KiB: large pages there need a privilege
// that a host does not hold.
void *Pages_Map(size_t bytes);
// Returns a mapping of Pages_Map, with its size, to the system.
void Pages_Unmap(void *p, size_t bytes);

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
