// mmap and munmap. munmap needs the length, so callers remember their block sizes.
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

namespace zub::platform {
namespace {
constexpr size_t kHugeAdviceFrom = size_t{4} << 20;
}  // namespace

size_t page_size() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void* allocate_virtual(size_t size, bool executable) {
    const int protection = PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0);
    void* block = ::mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    // Large blocks (big series: images, long texts) are filled soon after: huge pages cut the page
    // faults of a 48 MB image from 12,000 to a few dozen. Advice only; refusal changes nothing.
    if (size >= kHugeAdviceFrom) (void)::madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void* resize_virtual(void* block, size_t old_size, size_t new_size) {
    if (new_size < kHugeAdviceFrom) {
        void* moved = ::mremap(block, old_size, new_size, MREMAP_MAYMOVE);
        return moved == MAP_FAILED ? nullptr : moved;
    }
    // Moved to a huge-page boundary: huge pages move whole there and the pages the block gains
    // are huge too, as a fresh block's are (a large map read at random needs them). A kernel left
    // to choose the place could split them into small ones.
    constexpr size_t kHuge = size_t{2} << 20;
    void* area = ::mmap(nullptr, new_size + kHuge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t at = (start + kHuge - 1) & ~(kHuge - 1);
    if (at > start) ::munmap(area, at - start);
    if (start + kHuge > at) ::munmap(reinterpret_cast<void*>(at + new_size), start + kHuge - at);
    void* moved = ::mremap(block, old_size, new_size, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(at));
    if (moved == MAP_FAILED) {
        ::munmap(reinterpret_cast<void*>(at), new_size);
        return nullptr;
    }
    (void)::madvise(moved, new_size, MADV_HUGEPAGE);
    return moved;
}

bool free_virtual(void* block, size_t size) { return ::munmap(block, size) == 0; }

size_t address_space_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace zub::platform
