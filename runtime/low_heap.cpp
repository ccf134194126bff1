// The live list is intrusive: each block carries a small header linking it to its neighbours.
#include "runtime/low_heap.h"

#include "runtime/fatal.h"

#include <cstdlib>

namespace zub::low_heap {
namespace {

// Aligning the header to 16 bytes pads it to a multiple of 16, so the block at h + 1 keeps
// whatever 16-byte alignment malloc gave the header.
struct alignas(16) BlockHeader {
    BlockHeader* prev;  // live list, newest first
    BlockHeader* next;
    size_t size;  // bytes asked for
};

BlockHeader* g_live = nullptr;
size_t g_blocks = 0;
size_t g_bytes = 0;

void link(BlockHeader* h) {
    h->prev = nullptr;
    h->next = g_live;
    if (g_live) g_live->prev = h;
    g_live = h;
    ++g_blocks;
    g_bytes += h->size;
}

void unlink(BlockHeader* h) {
    if (h->prev) h->prev->next = h->next;
    else g_live = h->next;
    if (h->next) h->next->prev = h->prev;
    --g_blocks;
    g_bytes -= h->size;
}

// The caller's pointer is always h + 1, so the header sits just before it.
BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }

}  // namespace

void* allocate(size_t size) {
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!h) fatal::raise(fatal::Code::out_of_memory);
    h->size = size;
    link(h);
    return h + 1;
}

void* resize(void* block, size_t size) {
    if (!block) return allocate(size);
    BlockHeader* h = header_of(block);
    // Unlinked before realloc, since realloc may move or free h; on failure h is still valid and
    // is linked back, so the list and counters stay right when the fatal error is raised.
    unlink(h);
    auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
    if (!moved) {
        link(h);
        fatal::raise(fatal::Code::out_of_memory);
    }
    moved->size = size;
    link(moved);
    return moved + 1;
}

void free(void* block) {
    if (!block) return;
    BlockHeader* h = header_of(block);
    unlink(h);
    std::free(h);
}

// Walks from the head, freeing each block without unlinking it, then zeroes both counters at once.
void free_all() {
    while (g_live) {
        BlockHeader* h = g_live;
        g_live = h->next;
        std::free(h);
    }
    g_blocks = 0;
    g_bytes = 0;
}

size_t live_blocks() { return g_blocks; }
size_t live_bytes() { return g_bytes; }

}  // namespace zub::low_heap
