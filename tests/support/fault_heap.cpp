// fault_heap.cpp -- a heap that fails on request (tests only).
#include "fault_heap.h"

#include <cstdlib>

#include "runtime/heap.h"
#include "runtime/pages.h"

namespace {
long g_remaining = -1;  // -1: never fail
bool g_persistent = false;
long g_failures = 0;
size_t g_largest = 0;  // 0: no limit

// The size limit is tested before the countdown, so a request refused for its size does not use up
// one of the remaining successes.
bool Should_Fail(size_t bytes) {
    if (g_largest != 0 && bytes > g_largest) {
        ++g_failures;
        return true;
    }
    if (g_remaining < 0) return false;
    if (g_remaining > 0) {
        --g_remaining;
        return false;
    }
    ++g_failures;
    // A one-shot failure disarms itself here; a persistent one stays at 0 and refuses every later
    // request until rearmed or reset.
    if (!g_persistent) g_remaining = -1;
    return true;
}
}  // namespace

void Fault_Heap_Fail_After(long successes, bool persistent) {
    g_remaining = successes;
    g_persistent = persistent;
    g_failures = 0;
}

void Fault_Heap_Limit(size_t largest) {
    g_largest = largest;
    g_failures = 0;
}

// Leaves the failure count alone, so it can still be read afterwards.
void Fault_Heap_Reset(void) {
    g_remaining = -1;
    g_persistent = false;
    g_largest = 0;
}

long Fault_Heap_Failures(void) { return g_failures; }

void *Heap_Calloc(size_t count, size_t size) {
    if (Should_Fail(count * size)) return nullptr;
    return std::calloc(count, size);
}

void *Heap_Realloc(void *p, size_t size) {
    // Returning before realloc leaves the old block valid and still the caller's.
    if (Should_Fail(size)) return nullptr;
    return std::realloc(p, size);
}

void Heap_Free(void *p) { std::free(p); }

void *Heap_Map(size_t bytes) {
    // Mappings draw on the same countdown as heap requests.
    if (Should_Fail(bytes)) return nullptr;
    return Pages_Map(bytes);
}

void Heap_Unmap(void *p, size_t bytes) { Pages_Unmap(p, bytes); }
