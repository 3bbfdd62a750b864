// fault_heap.h -- the heap the unit tests link beneath the traced allocator.
//
// It behaves as the plain C heap until told to fail: then the chosen
// allocation (and, optionally, every later one) returns null, so that each
// allocation failure path of the library can be reached on purpose.
#ifndef GEOEXPORT_TESTS_SUPPORT_FAULT_HEAP_H
#define GEOEXPORT_TESTS_SUPPORT_FAULT_HEAP_H

#include <cstddef>

// After `successes` more successful allocations (calloc, realloc or a page
// mapping), the
// next one fails; with `persistent` every later one fails as well.
void Fault_Heap_Fail_After(long successes, bool persistent = false);
// Every allocation of more than `largest` bytes fails from now on, as in an
// address space whose free room lies in holes no larger than that (0: no
// such limit). Until Fault_Heap_Reset.
void Fault_Heap_Limit(size_t largest);
// Back to the plain heap.
void Fault_Heap_Reset(void);
// Allocations that failed on purpose since the last reset.
long Fault_Heap_Failures(void);

// Makes every allocation fail from here until the scope ends.
class FaultHeapScope {
public:
    explicit FaultHeapScope(long successes = 0, bool persistent = true) {
        Fault_Heap_Fail_After(successes, persistent);
    }
    ~FaultHeapScope() { Fault_Heap_Reset(); }
    FaultHeapScope(const FaultHeapScope &) = delete;
    FaultHeapScope &operator=(const FaultHeapScope &) = delete;
};

#endif
