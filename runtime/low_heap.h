// The low-level heap: what the collector does not manage (native tables, scratch space, buffers of
// the platform layer). Every block is linked into one live list so that all of them can be freed
// together at exit. Exhausting it is fatal.
#pragma once

#include <cstddef>

namespace zub::low_heap {

// A new block of `size` bytes, 16-byte aligned, on the live list. Never returns null.
void* allocate(size_t size);
// Keeps the contents up to the smaller size; a null block is allocated.
void* resize(void* block, size_t size);
void free(void* block);  // null is ignored
void free_all();         // frees every live block

size_t live_blocks();
size_t live_bytes();  // sum of the sizes asked for

}  // namespace zub::low_heap
