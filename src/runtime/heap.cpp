// heap.cpp -- the plain C heap, as shipped.
#include "runtime/heap.h"

#include <cstdlib>

#include "runtime/pages.h"

// Passes each call straight to the C allocator, or to the page functions for whole mappings,
// adding no checks or state.
void *Heap_Calloc(size_t count, size_t size) { return std::calloc(count, size); }
void *Heap_Realloc(void *p, size_t size) { return std::realloc(p, size); }
void Heap_Free(void *p) { std::free(p); }
void *Heap_Map(size_t bytes) { return Pages_Map(bytes); }
void Heap_Unmap(void *p, size_t bytes) { Pages_Unmap(p, bytes); }
