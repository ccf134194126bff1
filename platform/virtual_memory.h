// Blocks of virtual memory for the memory manager's frames, straight from the kernel.
#pragma once

#include <cstddef>

namespace zub::platform {

size_t page_size();
// A new zero-filled, read-write block of `size` bytes (a multiple of the page size), executable
// too when asked; null when the system refuses.
void* allocate_virtual(size_t size, bool executable);
// A block from allocate_virtual given `new_size` bytes (a multiple of the page size), its contents
// kept up to the smaller size: the kernel moves its pages, copying nothing. It may move, and its
// old address is then gone; null, the block untouched, when the system refuses.
void* resize_virtual(void* block, size_t old_size, size_t new_size);
// Returns a block from allocate_virtual; false when the system refuses.
bool free_virtual(void* block, size_t size);
// The process's address-space limit in bytes (ulimit -v), 0 when there is none. Reservations of
// address space that are sized for an unlimited process scale themselves down to it.
size_t address_space_limit();

}  // namespace zub::platform
