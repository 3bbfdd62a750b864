// heap.h -- the platform heap beneath the traced allocator.
//
// The shipped library links runtime/heap.cpp (the plain C heap). The unit
// tests link their own implementation instead, which can be told to fail,
// so that every allocation failure path can be reached without that
// ability existing in the shipped library.
#ifndef GEOEXPORT_RUNTIME_HEAP_H
#define GEOEXPORT_RUNTIME_HEAP_H

#include <cstddef>

// count * size zero-filled bytes, or null.
void *Heap_Calloc(size_t count, size_t size);
// A block of size bytes holding the old contents (null p: a fresh block), or
// null with p left untouched.
void *Heap_Realloc(void *p, size_t size);
void Heap_Free(void *p);
// A mapping of bytes zero-filled bytes from the system (Pages_Map,
// runtime/pages.h), or null; and its return.
void *Heap_Map(size_t bytes);
void Heap_Unmap(void *p, size_t bytes);

#endif
