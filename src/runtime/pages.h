// pages.h -- memory straight from the virtual memory system, and hints
// about memory the library is about to fill. The hints change no content
// and report nothing.
#ifndef GEOEXPORT_RUNTIME_PAGES_H
#define GEOEXPORT_RUNTIME_PAGES_H

#include <cstddef>
#include <cstdint>

// The alignment of Pages_Map: the size of a huge page on the targets that
// have them (2 MiB on x86-64), so that a mapping of whole multiples of it
// can be backed by huge pages where the system offers them.
constexpr size_t kPagesAlign = size_t{1} << 21;

// A mapping of its own of `bytes` zero-filled bytes (a multiple of
// kPagesAlign), or null when the system has no room (or bytes is not such a
// multiple). On Linux the mapping is aligned to kPagesAlign and asks for
// transparent huge pages (MADV_HUGEPAGE), unless huge pages were found
// slow to come (Pages_Prefault): where they are on ("always" or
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
//
// On Linux it also watches what the huge pages of Pages_Map's mappings
// cost: once kSlowHugePagesToStop of them have each taken more than
// kSlowHugePageNs of the thread's processor time to be made present (a
// virtual machine whose host has taken back the memory the guest had freed
// makes every huge page some hundred times dearer than one it still backs),
// the mappings made so far and every later one ask for ordinary pages
// (MADV_NOHUGEPAGE), for the rest of the process. The huge pages already
// present stay.
void Pages_Prefault(void *p, size_t bytes);

// The processor time above which one huge page made present is slow (one
// the host backs takes 0.05 ms, one it must bring back about 5 ms), and
// how many slow ones turn huge pages off: two, since a process's first
// huge page is as slow on such a machine either way.
constexpr long kSlowHugePageNs = 1000000;
constexpr int kSlowHugePagesToStop = 2;

// Whether Pages_Map still asks for huge pages (false once one was slow;
// always false on Windows).
bool Pages_Huge_Wanted();

// For tests: the processor time per huge page above which it is slow
// (kSlowHugePageNs unless set), and huge pages wanted again for the
// mappings made from now on.
void Pages_Watch_Huge_Pages(long slow_ns);

#endif
