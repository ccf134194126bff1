// Frames come from the kernel; buffers are carved from frames by bumping a pointer, and space
// comes back through the collector's compaction (or trim_series, for a buffer's unused end). Nodes
// come from an intrusive free list.
#include "runtime/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "platform/virtual_memory.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/low_heap.h"
#include "runtime/source_lines.h"

namespace zub::memory {

Record g_record{};
uintptr_t* g_node_slots = nullptr;
uint32_t g_moves = 0;
void (*g_on_moves)() = nullptr;
void (*g_on_compiled_change)(NodeId) = nullptr;
void (*g_on_compiled_rebind)(NodeId, NodeId, NodeId) = nullptr;
void (*g_on_body_copied)(NodeId, NodeId, NodeId, NodeId) = nullptr;
void (*g_on_compiled_free)(NodeId, uint32_t) = nullptr;
uint64_t g_kept_writes = 0;
uint32_t g_lent_changes = 0;

namespace {

constexpr size_t kBlockPrefix = 16;  // a system block starts with its size, keeping 16-alignment
// Largest data area a buffer may have: its size and offsets are 32-bit.
constexpr uint64_t kMaxBufferSize = 0xFFFFFF00u;

constexpr uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t{15}; }

uintptr_t free_slot(uint32_t next_plus_one) { return uintptr_t{next_plus_one} << 1 | 1; }

uint32_t take_node_number() {
    Record& r = g_record;
    for (uint32_t i = 0; i < r.node_table_size; ++i)
        if (!r.node_table[i]) return i;
    const uint32_t grown = r.node_table_size ? r.node_table_size * 2 : 16;
    auto* table = static_cast<NodeFrame**>(low_heap::resize(r.node_table, grown * sizeof(NodeFrame*)));
    std::fill(table + r.node_table_size, table + grown, nullptr);
    const uint32_t first_free = r.node_table_size;
    r.node_table = table;
    r.node_table_size = grown;
    return first_free;
}

// Node ids are 32-bit: this many frames of slots cover them all.
constexpr uint64_t kNodeFrameLimit = (uint64_t{1} << 32) / kNodesPerFrame + 1;
constexpr uint64_t kFrameSlotBytes = uint64_t{kNodesPerFrame} * sizeof(uintptr_t);
// Under an address-space limit the slot area takes this share of it: a slot is 8 bytes and its
// buffer at least 40, so the heap fills before the slots run out.
constexpr uint64_t kSlotShare = 8;
constexpr uint64_t kMinSlotFrames = 16;

uint64_t g_slot_frames = 0;  // node frames whose slots the reserved area holds

// Reserves the slot area once per process: address space only, no memory. Whole ids' worth when
// the process may have it, else what the limit leaves, less when the system still refuses.
void reserve_node_slots() {
    if (g_node_slots) return;
    uint64_t frames = kNodeFrameLimit;
    if (const uint64_t limit = platform::address_space_limit())
        frames = std::clamp(limit / kSlotShare / kFrameSlotBytes, kMinSlotFrames, kNodeFrameLimit);
    for (;;) {
        void* area =
            ::mmap(nullptr, frames * kFrameSlotBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (area != MAP_FAILED) {
            g_node_slots = static_cast<uintptr_t*>(area);
            g_slot_frames = frames;
            return;
        }
        if (frames == kMinSlotFrames) fatal::raise(fatal::Code::out_of_memory);
        frames = std::max(frames / 2, kMinSlotFrames);
    }
}

// Makes a frame's slots usable (the pages at its ends may be shared with its neighbours).
uintptr_t* commit_node_slots(uint32_t number) {
    uintptr_t* slots = g_node_slots + uint64_t{number} * kNodesPerFrame;
    const size_t page = 4096;
    const auto start = reinterpret_cast<uintptr_t>(slots) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(slots + kNodesPerFrame) + page - 1) & ~(page - 1);
    if (::mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) != 0)
        error::fire(ErrorId::no_memory);
    return slots;
}

NodeFrame* new_node_frame() {
    Record& r = g_record;
    const uint32_t number = take_node_number();
    if (uint64_t{number + 1} * kNodesPerFrame > 0xFFFFFFFFu || number >= g_slot_frames) error::fire(ErrorId::no_memory);
    auto* f = static_cast<NodeFrame*>(allocate_virtual(sizeof(NodeFrame)));
    f->slots = commit_node_slots(number);
    f->number = number;
    f->capacity = kNodesPerFrame;
    for (uint32_t i = 0; i + 1 < kNodesPerFrame; ++i) f->slots[i] = free_slot(i + 2);
    f->slots[kNodesPerFrame - 1] = free_slot(0);
    f->free_head = 1;
    f->used = 0;
    f->stamp = collector::g_state.cycles;
    f->used_at_last = 0;
    f->history = 0;
    f->release = 0;
    f->next = nullptr;
    f->prev = r.last_node_frame;
    if (r.last_node_frame) r.last_node_frame->next = f;
    else r.first_node_frame = f;
    r.last_node_frame = f;
    r.node_table[number] = f;
    return f;
}

SeriesFrame* new_series_frame(uint32_t need) {
    Record& r = g_record;
    if (need >= r.next_frame_size) r.next_frame_size = r.max_frame_size;
    const uint32_t size = r.next_frame_size;
    if (r.next_frame_size < r.max_frame_size) r.next_frame_size = std::min(r.next_frame_size * 2, r.max_frame_size);

    auto* f = static_cast<SeriesFrame*>(allocate_virtual(sizeof(SeriesFrame) + size));
    f->size = size;
    f->alloc = f->data();
    f->end = f->data() + size;
    f->spare = 0;
    // The list runs oldest first: compaction fills the oldest frames, whose pages are resident
    // already, and empties the newest, which go back to the system. In address order, a frame the
    // kernel placed below the others took the live data at the next cycle and touched pages of its
    // own while the frames above stayed resident: a program keeping 1.7 MB made a third frame every
    // round and peaked 1.5 MB higher (inventory 13.3 MB, now 11.7 MB).
    f->prev = r.last_series_frame;
    f->next = nullptr;
    if (r.last_series_frame) r.last_series_frame->next = f;
    else r.first_series_frame = f;
    r.last_series_frame = f;
    return f;
}

bool fits(const SeriesFrame* f, uint32_t need) { return f->alloc + need < f->end; }

SeriesFrame* find_series_frame(uint32_t need) {
    for (SeriesFrame* f = g_record.first_series_frame; f; f = f->next)
        if (fits(f, need)) return f;
    return nullptr;
}

// The frame to carve `need` bytes from once the current one has no room for them.
[[gnu::noinline]] SeriesFrame* next_series_frame(uint32_t need) {
    SeriesFrame* f = find_series_frame(need);
    if (!f && collector::g_state.eager) {
        collector::collect();
        f = find_series_frame(need);
        if (f && static_cast<uint64_t>(f->end - f->alloc) < kMinFrameRoom) f = nullptr;
    }
    if (!f) {
        f = new_series_frame(need);
        collector::note_growth(f->size);
    }
    g_record.current_series_frame = f;
    return f;
}

// `need` bytes carved from a frame that has the room.
inline SeriesBuffer* carve_from(SeriesFrame* f, uint32_t need) {
    auto* b = reinterpret_cast<SeriesBuffer*>(f->alloc);
    f->alloc += need;
    collector::note_use(need);
    unpoison(b, need);
    return b;
}

SeriesBuffer* carve(uint32_t need) {
    SeriesFrame* f = g_record.current_series_frame;
    if (!f || !fits(f, need)) [[unlikely]]
        f = next_series_frame(need);
    return carve_from(f, need);
}

SeriesBuffer* new_big_series(uint32_t need) {
    Record& r = g_record;
    if (collector::g_state.eager) collector::collect();
    auto* big = static_cast<BigSeries*>(allocate_virtual(sizeof(BigSeries) + need));
    collector::note_growth(need);
    collector::note_use(need);
    big->size = need;
    big->spare = 0;
    big->next = nullptr;
    big->prev = r.last_big;
    if (r.last_big) r.last_big->next = big;
    else r.first_big = big;
    r.last_big = big;
    return big->buffer();
}

// The head offset of a new buffer; -1 asks for the middle, kept on a unit boundary.
uint32_t head_offset(int32_t offset, uint32_t size, uint32_t unit) {
    if (offset >= 0) return std::min(static_cast<uint32_t>(offset), size);
    const uint32_t middle = size / 2;
    return middle - middle % unit;
}

uint32_t checked_size(uint64_t bytes) {
    const uint64_t size = round16(bytes);
    if (size > kMaxBufferSize) error::fire(ErrorId::no_memory);
    return static_cast<uint32_t>(size);
}

void init_header(SeriesBuffer* b, uint32_t flags, uint32_t size, uint32_t head) {
    b->flags = flags;
    b->node = 0;
    b->size = size;
    b->head = head;
    b->tail = head;
    b->spare = 0;
}

// Grows the buffer last carved from the current frame where it lies, when the frame has the room
// and it stays below the big-series bar: nothing copied, nothing moved, no dead copy left for the
// collector. Null, nothing done, otherwise.
SeriesBuffer* grow_in_place(SeriesBuffer* b, uint64_t wanted) {
    SeriesFrame* f = g_record.current_series_frame;
    std::byte* const end = b->end_ptr();
    if (!f || end != f->alloc || b->head != 0) return nullptr;
    const uint32_t size = checked_size(wanted);
    if (size <= b->size || size + kBufferOverhead >= g_record.max_frame_size) return nullptr;
    const uint32_t extra = size - b->size;
    if (!fits(f, extra)) return nullptr;
    f->alloc += extra;
    collector::note_use(extra);
    unpoison(end, extra);
    b->size = size;
    return b;
}

// Gives a big series `size` bytes of data where its block lies, the kernel moving its pages: no copy
// and no abandoned block held until the next cycle, so a long text or block grown by doubling
// peaks at its own size, not at the old and the new buffers together. A smaller size gives the
// pages past it back (trim_series). Null, nothing done, when the system refuses.
SeriesBuffer* resize_big(NodeId node, uint32_t size, bool copy) {
    SeriesBuffer* b = buffer(node);
    const uint64_t need = uint64_t{size} + kBufferOverhead;
    if (copy && b->head) std::memmove(b->data(), b->head_ptr(), b->size - b->head);
    b->tail = b->used();
    b->head = 0;
    auto* big = reinterpret_cast<BigSeries*>(b) - 1;
    const uint64_t old_need = big->size;
    big = static_cast<BigSeries*>(resize_virtual(big, sizeof(BigSeries) + need));
    if (!big) return nullptr;  // the buffer is as it was, its used bytes at its head
    Record& r = g_record;
    if (big->prev) big->prev->next = big;
    else r.first_big = big;
    if (big->next) big->next->prev = big;
    else r.last_big = big;
    big->size = need;
    b = big->buffer();
    b->size = size;
    if (need > old_need) {
        collector::note_growth(need - old_need);
        collector::note_use(need - old_need);
    } else {
        collector::note_shrink(old_need - need);
        collector::note_unused(old_need - need);
    }
    node_slot(node) = reinterpret_cast<uintptr_t>(b);
    count_moves();
    return b;
}

SeriesBuffer* expand(NodeId node, uint64_t new_size, bool copy) {
    SeriesBuffer* old = buffer(node);
    const uint64_t size = new_size ? new_size : uint64_t{old->size} * 2;
    if (size == 0) error::fire(ErrorId::no_memory);  // doubling an empty buffer
    const uint32_t unit = old->unit();
    const uint32_t used = old->used();
    const uint64_t wanted = std::max<uint64_t>(size, used);
    if (wanted > kMaxBufferSize) error::fire(ErrorId::no_memory);
    if (!(old->flags & (series_flag::unmanaged | series_flag::big)))
        if (SeriesBuffer* grown = grow_in_place(old, wanted)) return grown;

    if (old->flags & series_flag::unmanaged) {
        // An unmanaged buffer stays on the low-level heap, where the collector never looks.
        const uint32_t bytes = checked_size(wanted);
        auto* fresh = static_cast<SeriesBuffer*>(low_heap::allocate(kBufferOverhead + bytes));
        init_header(fresh, old->flags, bytes, 0);
        fresh->spare = old->spare;
        fresh->node = node;
        fresh->tail = used;
        if (copy) std::memcpy(fresh->data(), old->head_ptr(), std::min(old->size - old->head, bytes));
        low_heap::free(old);
        node_slot(node) = reinterpret_cast<uintptr_t>(fresh);
        count_moves();
        return fresh;
    }

    if (old->flags & series_flag::big) {
        if (collector::g_state.eager) collector::collect();  // as a new big series would
        // A size under the bar takes a buffer in a frame instead.
        const uint32_t bytes = checked_size((wanted + unit - 1) / unit * unit);
        if (uint64_t{bytes} + kBufferOverhead >= g_record.max_frame_size)
            if (SeriesBuffer* grown = resize_big(node, bytes, copy)) return grown;
        old = buffer(node);
    }

    SeriesBuffer* fresh = alloc_series_buffer(static_cast<uint32_t>((wanted + unit - 1) / unit), unit, 0);
    old = buffer(node);  // the allocation may have collected and moved it
    fresh->flags = (old->flags & ~series_flag::big) | (fresh->flags & series_flag::big);
    fresh->spare = old->spare;  // a compiled block's form stays with its node
    old->flags &= ~series_flag::compiled;
    fresh->node = node;
    fresh->head = 0;
    fresh->tail = used;
    if (copy) std::memcpy(fresh->data(), old->head_ptr(), std::min(old->size - old->head, fresh->size));
    old->node = 0;
    old->flags &= ~series_flag::live;
    poison(old->data(), old->size);  // the header stays readable: compaction steps over it
    node_slot(node) = reinterpret_cast<uintptr_t>(fresh);
    count_moves();
    return fresh;
}

}  // namespace

void init() {
    count_moves();  // buffers kept from an earlier runtime are gone
    reserve_node_slots();
    g_record = Record{};
    g_record.initial_frame_size = kInitialFrameSize;
    g_record.next_frame_size = kInitialFrameSize;
    g_record.max_frame_size = kMaxFrameSize;
}

void free_all() {
    Record& r = g_record;
    for (NodeFrame* f = r.first_node_frame; f;) {
        NodeFrame* next = f->next;
        free_virtual(f);
        f = next;
    }
    for (SeriesFrame* f = r.first_series_frame; f;) {
        SeriesFrame* next = f->next;
        free_virtual(f);
        f = next;
    }
    for (BigSeries* b = r.first_big; b;) {
        BigSeries* next = b->next;
        free_virtual(b);
        b = next;
    }
    low_heap::free(r.node_table);
    source_lines::reset();
    init();
}

void* allocate_virtual(size_t size, bool executable) {
    const size_t page = platform::page_size();
    const size_t total = (size + kBlockPrefix + page - 1) / page * page;
    void* block = platform::allocate_virtual(total, executable);
    if (!block) error::fire(ErrorId::no_memory);
    *static_cast<uint64_t*>(block) = total;
    g_record.used_bytes += total;
    return static_cast<std::byte*>(block) + kBlockPrefix;
}

void* resize_virtual(void* block, size_t size) {
    void* base = static_cast<std::byte*>(block) - kBlockPrefix;
    const uint64_t old_total = *static_cast<uint64_t*>(base);
    const size_t page = platform::page_size();
    const size_t total = (size + kBlockPrefix + page - 1) / page * page;
    void* moved = platform::resize_virtual(base, old_total, total);
    if (!moved) return nullptr;
    *static_cast<uint64_t*>(moved) = total;
    g_record.used_bytes = g_record.used_bytes - old_total + total;
    return static_cast<std::byte*>(moved) + kBlockPrefix;
}

void free_virtual(void* block) {
    void* base = static_cast<std::byte*>(block) - kBlockPrefix;
    const uint64_t total = *static_cast<uint64_t*>(base);
    unpoison(base, total);  // the shadow of unmapped memory would outlive it
    if (!platform::free_virtual(base, total)) error::fire(ErrorId::wrong_mem);
    g_record.used_bytes -= total;
}

namespace {

// The node frame to take a node from once the current one is full. Out of line, as is every slow
// road here: the fast ones then need no registers saved.
[[gnu::noinline]] NodeFrame* next_node_frame() {
    Record& r = g_record;
    NodeFrame* const start = r.current_node_frame;
    // Next fit: go on from the current frame, so frames with a few free slots are not walked again
    // from the first for every node.
    NodeFrame* f = start && start->next ? start->next : r.first_node_frame;
    while (f && f != start && (f->free_head == 0 || f->release))
        f = f->next ? f->next : (start ? r.first_node_frame : nullptr);
    if (!f || f == start) f = new_node_frame();
    r.current_node_frame = f;
    return f;
}

// A node of a frame with a free slot, its slot holding `address`.
inline NodeId take_node(NodeFrame* f, uintptr_t address) {
    const uint32_t index = f->free_head - 1;
    f->free_head = static_cast<uint32_t>(f->slots[index] >> 1);
    f->slots[index] = address;
    ++f->used;
    return f->number * kNodesPerFrame + index + 1;
}

}  // namespace

NodeId alloc_node() {
    NodeFrame* f = g_record.current_node_frame;
    if (!f || f->free_head == 0) [[unlikely]]
        f = next_node_frame();
    return take_node(f, 0);
}

void free_node(NodeId node) {
    const uint32_t index = (node - 1) % kNodesPerFrame;
    NodeFrame* f = g_record.node_table[(node - 1) / kNodesPerFrame];
    f->slots[index] = free_slot(f->free_head);
    f->free_head = index + 1;
    --f->used;
}

SeriesBuffer* alloc_series_buffer(uint32_t count, uint32_t unit, int32_t offset) {
    const uint32_t size = checked_size(uint64_t{count} * unit);
    const uint32_t need = size + kBufferOverhead;
    uint32_t flags = unit | series_flag::live | series_flag::allocated;
    SeriesBuffer* b;
    if (need >= g_record.max_frame_size) {
        b = new_big_series(need);
        flags |= series_flag::big;
    } else {
        b = carve(need);
    }
    if (offset == -1) flags |= series_flag::middle;
    init_header(b, flags, size, head_offset(offset, size, unit));
    return b;
}

namespace {

[[gnu::noinline]] NodeId alloc_series_slow(uint32_t count, uint32_t unit, int32_t offset) {
    SeriesBuffer* b = alloc_series_buffer(count, unit, offset);
    const NodeId node = alloc_node();  // takes no series space, so `b` stays put
    b->node = node;
    node_slot(node) = reinterpret_cast<uintptr_t>(b);
    return node;
}

// Buffers up to this many data bytes are carved by alloc_series's fast road.
constexpr uint64_t kSmallBytes = 4096;

}  // namespace

// Most series made are small, with their head at the start: a buffer carved from the current frame
// when it has the room and a node from the current node frame when it has one, nothing else asked
// (no collection can be due, as none is in the eager mode while a frame has room). Every other case
// takes the general road. What the fast road writes is what the general one writes.
NodeId alloc_series(uint32_t count, uint32_t unit, int32_t offset) {
    const uint64_t bytes = uint64_t{count} * unit;
    SeriesFrame* const sf = g_record.current_series_frame;
    NodeFrame* const nf = g_record.current_node_frame;
    if (bytes > kSmallBytes || offset < 0 || !sf || !nf || nf->free_head == 0) [[unlikely]]
        return alloc_series_slow(count, unit, offset);
    const auto size = static_cast<uint32_t>(round16(bytes));
    const uint32_t need = size + kBufferOverhead;
    if (!fits(sf, need)) [[unlikely]]
        return alloc_series_slow(count, unit, offset);
    SeriesBuffer* b = carve_from(sf, need);
    const NodeId node = take_node(nf, reinterpret_cast<uintptr_t>(b));
    init_header(b, unit | series_flag::live | series_flag::allocated, size,
                std::min(static_cast<uint32_t>(offset), size));
    b->node = node;
    return node;
}

NodeId alloc_cells(uint32_t count) { return alloc_series(count, sizeof(Cell), 0); }

NodeId alloc_unset_cells(uint32_t count) {
    const NodeId node = alloc_cells(count);
    SeriesBuffer* b = buffer(node);
    std::fill_n(reinterpret_cast<Cell*>(b->data()), b->size / sizeof(Cell), cell::unset());
    return node;
}

NodeId alloc_bytes(uint32_t count) { return alloc_series(count ? count : 16, 1, 0); }

NodeId alloc_bytes_filled(uint32_t count, uint8_t byte) {
    const NodeId node = alloc_bytes(count);
    SeriesBuffer* b = buffer(node);
    fill_bytes(b->data(), b->end_ptr(), byte);
    return node;
}

NodeId alloc_series_flags(uint32_t count, uint32_t unit) {
    if (count == 0) count = 16u >> (unit / 2);
    return alloc_series(count, unit, 0);
}

NodeId alloc_unmanaged_series(uint32_t count, uint32_t unit, int32_t offset) {
    const uint32_t size = checked_size(uint64_t{count} * unit);
    auto* b = static_cast<SeriesBuffer*>(low_heap::allocate(kBufferOverhead + size));
    uint32_t flags = unit | series_flag::live | series_flag::allocated | series_flag::unmanaged;
    if (offset == -1) flags |= series_flag::middle;
    init_header(b, flags, size, head_offset(offset, size, unit));
    const NodeId node = alloc_node();
    b->node = node;
    node_slot(node) = reinterpret_cast<uintptr_t>(b);
    return node;
}

void set_series_flags(NodeId node, uint32_t bits) { buffer(node)->flags |= bits; }

SeriesBuffer* expand_series(NodeId node, uint64_t new_size) { return expand(node, new_size, false); }

SeriesBuffer* expand_series_copy(NodeId node, uint64_t new_size) { return expand(node, new_size, true); }

SeriesBuffer* expand_series_filled(NodeId node, uint64_t new_size, uint8_t byte) {
    const uint32_t old_size = buffer(node)->size;
    SeriesBuffer* b = expand(node, new_size, true);
    if (b->size > old_size) fill_bytes(b->data() + old_size, b->end_ptr(), byte);
    return b;
}

void trim_series(NodeId node) {
    SeriesBuffer* b = buffer(node);
    const uint32_t size = std::max(checked_size(b->tail), uint32_t{16});
    if (size >= b->size || (b->flags & series_flag::unmanaged)) return;
    if (b->flags & series_flag::big) {
        // Its used bytes move to the data start. Refused by the system, it stays as it was.
        (void)resize_big(node, std::max(checked_size(b->used()), uint32_t{16}), true);
        return;
    }
    const uint32_t gap = b->size - size;
    std::byte* const room = b->data() + size;
    SeriesFrame* f = g_record.current_series_frame;
    if (f && b->end_ptr() == f->alloc) {
        f->alloc = room;
        collector::note_unused(gap);
        poison(room, gap);
    } else if (gap >= kBufferOverhead) {
        // A dead buffer in the gap, stepped over by compaction as one abandoned by expansion is.
        // Its data size need not be a multiple of 16: only where it ends matters.
        init_header(reinterpret_cast<SeriesBuffer*>(room), 0, gap - kBufferOverhead, 0);
        poison(room + kBufferOverhead, gap - kBufferOverhead);
    } else {
        return;
    }
    b->size = size;
}

NodeId copy_series(NodeId node) {
    SeriesBuffer* old = buffer(node);
    const uint32_t unit = old->unit();
    const NodeId copy = alloc_series(old->size / unit, unit, static_cast<int32_t>(old->head));
    old = buffer(node);
    SeriesBuffer* b = buffer(copy);
    // A copy has no compiled form of its own yet.
    constexpr uint32_t kPlacement = series_flag::big | series_flag::unmanaged | series_flag::marked |
                                    series_flag::compiled | series_flag::shared | series_flag::counted;
    b->flags = (old->flags & ~kPlacement) | (b->flags & series_flag::big);
    b->tail = old->tail;
    std::memcpy(b->head_ptr(), old->head_ptr(), old->used());
    if (b->flags & series_flag::sourced) [[unlikely]]
        source_lines::copied(node, 0, copy, b->length());
    return copy;
}

void fill_bytes(std::byte* start, std::byte* end, uint8_t byte) {
    if (end > start) std::memset(start, byte, static_cast<size_t>(end - start));
}

}  // namespace zub::memory
