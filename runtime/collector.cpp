// Marking sets a bit in each reachable buffer and queues cell series on a work list; compaction
// then walks every frame once, sliding marked buffers into the free end of the oldest frame with
// room, or down over the dead ones, so that later frames drain and go back to the system. A
// buffer left unmarked is garbage: its node goes back to the free list (buffers abandoned by
// expansion have none).
#include "runtime/collector.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/handles.h"
#include "runtime/hash_index.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/poll.h"
#include "runtime/source_lines.h"
#include "runtime/type_traits.h"

namespace zub::collector {

State g_state{};

namespace {

// A frame receives runs from the frames after it while it has this much room.
constexpr uint64_t kSpillRoom = 0xCCCD;

struct Root {
    const NodeId* slot;
    RootKind kind;
};

std::vector<Root> g_roots;
std::vector<const Cell*> g_cell_roots;
std::vector<RootWalker> g_walkers;
std::vector<RootWalker> g_weak_walkers;
const NodeId* g_weak_records = nullptr;
InterruptHandler g_interrupt_handler = nullptr;  // serves Ctrl-C at safe points, when set
std::atomic<bool> g_poll{false};                 // a poll waits for the handler
bool g_at_safe_point = false;                    // the handler runs from serve_requests

// Whether an interrupt or a poll waits for a safe point: a cycle that drops the request keeps it
// for that.
bool interrupt_waits() {
    return (platform::g_interrupt || g_poll.load(std::memory_order_relaxed)) && g_interrupt_handler;
}

// Whether allocation asked for a cycle (the conditions under which note_use and note_growth ask).
bool cycle_due() {
    return g_state.enabled && (g_state.used >= g_state.request_at || g_state.heap >= g_state.threshold);
}
std::vector<NodeId> g_work;       // cell series marked but not yet scanned
std::vector<NodeId> g_unmanaged;  // marked buffers outside the frames, unmarked at the end
uint64_t g_newly_marked = 0;      // buffers marked so far in this cycle

bool marked(NodeId node) { return node && (memory::buffer(node)->flags & series_flag::marked); }

// A buffer reached for the first time: marked, and queued when it holds cells. Rare beside the
// references to buffers already marked, so kept out of the loops that test those.
[[gnu::noinline]] void mark_new(SeriesBuffer* b, NodeId node, bool cells) {
    b->flags |= series_flag::marked;
    ++g_newly_marked;
    if (b->flags & series_flag::unmanaged) [[unlikely]]
        g_unmanaged.push_back(node);
    if (cells) g_work.push_back(node);
}

[[gnu::always_inline]] inline bool keep(NodeId node) {
    if (node == 0) return false;
    SeriesBuffer* b = memory::buffer(node);
    if (b->flags & series_flag::marked) return false;
    mark_new(b, node, false);
    return true;
}

[[gnu::always_inline]] inline void keep_cells(NodeId node) {
    if (node == 0) return;
    SeriesBuffer* b = memory::buffer(node);
    if (!(b->flags & series_flag::marked)) mark_new(b, node, true);
}

void keep_any(NodeId node) {
    if (node && memory::buffer(node)->unit() == sizeof(Cell)) keep_cells(node);
    else keep(node);
}

void keep_table(NodeId node) {
    if (!keep(node)) return;
    const hashtable::Table t = *hashtable::table(node);
    keep(t.states);
    keep(t.keys);
    const auto kind = static_cast<hashtable::Kind>(t.kind);
    if (kind == hashtable::Kind::hash) {
        keep(t.aux);
        keep(t.duplicates);
        hash_index::for_each_chain(node, [](NodeId chain) { keep(chain); });
    }
    if (kind == hashtable::Kind::ownership) {
        // Weak: a record lives only as long as its owner (mark_owned_records).
        keep(t.indexed);
        return;
    }
    keep_cells(t.indexed);
    if (kind == hashtable::Kind::records) {
        // A record keeps the series it is about.
        hashtable::for_each_record(node, [](uint32_t key, Cell*) { keep_any(key); });
    }
}

// The kinds of reference but cells and bytes, which keep_ref tests in place.
[[gnu::noinline]] void keep_other(type_traits::Ref ref, uint32_t word) {
    if (ref == type_traits::Ref::table) keep_table(word);
    else if (ref == type_traits::Ref::handle && static_cast<int32_t>(word) >= 0) handles::mark(word);
}

// Most references are to a series marked already: that test is made in place, with no call.
[[gnu::always_inline]] inline void keep_ref(type_traits::Ref ref, uint32_t word) {
    if (ref == type_traits::Ref::cells) keep_cells(word);
    else if (ref == type_traits::Ref::bytes) keep(word);
    else if (ref != type_traits::Ref::none) keep_other(ref, word);
}

[[gnu::always_inline]] inline void mark_refs_in_place(const Cell& c, uint8_t words) {
    const type_traits::Traits& t = type_traits::of(cell::type(c));
    if ((words & type_traits::kGated) && !type_traits::gate_open(t, c)) [[unlikely]]
        words &= static_cast<uint8_t>(~t.gated);
    if (words & type_traits::kW1) keep_ref(t.refs[0], c.w1);
    if (words & type_traits::kW2) keep_ref(t.refs[1], c.w2);
    if (words & type_traits::kW3) keep_ref(t.refs[2], c.w3);
}

[[gnu::noinline]] void mark_refs(const Cell& c, uint8_t words) { mark_refs_in_place(c, words); }

// What each payload word refers to comes from the type's traits row; most cells refer to nothing,
// and cost one byte's test.
inline void mark_cell(const Cell& c) {
    const uint8_t words = type_traits::g_ref_words[static_cast<uint8_t>(cell::type(c))];
    if (words) mark_refs(c, words);
}

void drain() {
    while (!g_work.empty()) {
        const NodeId node = g_work.back();
        g_work.pop_back();
        SeriesBuffer* b = memory::buffer(node);  // marking never moves anything
        const Cell* cells = b->cells();
        const uint32_t n = b->used() / sizeof(Cell);
        // Most of a cycle's work: each cell's references tested in place (mark_refs_in_place).
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t words = type_traits::g_ref_words[static_cast<uint8_t>(cell::type(cells[i]))];
            if (words) mark_refs_in_place(cells[i], words);
        }
    }
}

void mark_roots() {
    for (RootWalker walk : g_walkers) walk();
    const error::Pending& pending = error::pending();
    for (const Cell& arg : pending.args) mark_cell(arg);
    mark_cell(pending.near);
    mark_cell(pending.value);
    // The series that mold, compare and copy are inside: their walks may allocate.
    for (uint32_t i = 0; i < cycles::depth(); ++i) keep_any(cycles::walked()[i]);
    for (const Root& r : g_roots) {
        if (r.kind == RootKind::table) keep_table(*r.slot);
        else keep_any(*r.slot);
    }
    for (const Cell* c : g_cell_roots) mark_cell(*c);
    drain();
}

// After the roots: what the weak walkers keep, once they have seen what the roots reached.
void mark_weak_roots() {
    for (RootWalker walk : g_weak_walkers) walk();
    drain();
}

NodeId weak_records() { return g_weak_records ? *g_weak_records : 0; }

// The ownership table holds its records weakly: a record whose owner object is reachable keeps
// its series, value and owner; one whose owner is not goes, so a dead object's series are not
// kept for ever and a reused node is never taken for an owned one. Marking a record's cells can
// reach further owners, so the pass repeats until it marks nothing new.
void mark_owned_records() {
    const NodeId table = weak_records();
    if (!table || !marked(table)) return;
    uint64_t before;
    do {
        before = g_newly_marked;
        hashtable::for_each_record(table, [](uint32_t key, Cell* record) {
            if (!marked(record[1].w1)) return;
            keep_any(key);
            mark_cell(record[0]);
            mark_cell(record[1]);
            mark_cell(record[2]);
        });
        drain();
    } while (g_newly_marked != before);
}

void sweep_owned_records() {
    const NodeId table = weak_records();
    if (!table || !marked(table)) return;
    std::vector<uint32_t> dead;
    hashtable::for_each_record(table, [&](uint32_t key, Cell* record) {
        if (marked(key) && marked(record[1].w1)) return;
        // A series that outlives its owner is free to be owned again.
        if (marked(key) && !cell::is(record[0], TypeId::image)) memory::buffer(key)->flags &= ~series_flag::owned;
        record[0] = record[1] = record[2] = cell::unset();
        dead.push_back(key);
    });
    for (uint32_t key : dead) hashtable::remove(table, key);
}

inline uint32_t length_at(const std::byte* p) {
    return reinterpret_cast<const SeriesBuffer*>(p)->size + kBufferOverhead;
}
inline bool marked_at(const std::byte* p) {
    return reinterpret_cast<const SeriesBuffer*>(p)->flags & series_flag::marked;
}

// Frees a dead buffer's node, and the compiled form and source lines its block had.
void free_node(SeriesBuffer* b) {
    if (b->flags & (series_flag::compiled | series_flag::sourced)) [[unlikely]] {
        if ((b->flags & series_flag::compiled) && memory::g_on_compiled_free)
            memory::g_on_compiled_free(b->node, b->spare);
        if (b->flags & series_flag::sourced) source_lines::forget(b->node);
    }
    memory::free_node(b->node);
}

// Buffers of a run at their final place: unmarked, and their nodes told where they are.
void settle(std::byte* at, size_t length) {
    for (std::byte* q = at; q < at + length; q += length_at(q)) {
        auto* b = reinterpret_cast<SeriesBuffer*>(q);
        b->flags &= ~series_flag::marked;
        memory::node_slot(b->node) = reinterpret_cast<uintptr_t>(b);
    }
}

void move_run(std::byte* from, std::byte* to, size_t length) {
    memory::unpoison(to, length);
    std::memmove(to, from, length);
    settle(to, length);
}

// Compacts a frame: its live buffers move into the free end of `into`, the oldest frame with room
// (frames are in the order made, so it is this one or one before it). A buffer too big for the
// room left goes to the frame after `into`, or down its own frame; once `into` has little room
// left, the frame after it is `into`. Answers the frame the next one fills. Moving into the one
// frame just before left a frame emptied by its own spill to take in the next one's data, so that
// the live data of a heap spread thin stayed as thin.
SeriesFrame* compact(SeriesFrame* f, SeriesFrame* into) {
    std::byte* const old_alloc = f->alloc;
    memory::unpoison(f->data(), static_cast<size_t>(old_alloc - f->data()));
    f->alloc = f->data();
    std::byte* p = f->data();
    while (p < old_alloc) {
        if (!marked_at(p)) {
            auto* b = reinterpret_cast<SeriesBuffer*>(p);
            if (b->node && memory::buffer(b->node) == b) free_node(b);
            p += length_at(p);
            continue;
        }
        if (into == f && f->alloc == p) {
            // A run that stays where it is (what the last cycles kept at a frame's start, such as
            // start-up's heap): its marks cleared in one pass, its node slots right already.
            while (p < old_alloc && marked_at(p)) {
                reinterpret_cast<SeriesBuffer*>(p)->flags &= ~series_flag::marked;
                p += length_at(p);
            }
            f->alloc = p;
            continue;
        }
        std::byte* end = p;
        while (end < old_alloc && marked_at(end)) end += length_at(end);
        while (p < end) {
            std::byte* cut = p;
            if (into != f) {
                const auto room = static_cast<size_t>(into->end - into->alloc);
                while (cut < end && static_cast<size_t>(cut + length_at(cut) - p) <= room) cut += length_at(cut);
                SeriesFrame* const next = into->next;
                const uint32_t length = length_at(p);
                if (cut == p && room >= kSpillRoom && next != f &&
                    static_cast<size_t>(next->end - next->alloc) >= length) {
                    // Too big for the room left: the frame after takes it, and `into` the rest.
                    move_run(p, next->alloc, length);
                    next->alloc += length;
                    p += length;
                    continue;
                }
                if (cut == p && room < kSpillRoom) {
                    into = into->next;
                    continue;
                }
            }
            if (cut > p) {
                move_run(p, into->alloc, static_cast<size_t>(cut - p));
                into->alloc += cut - p;
            } else {
                // Down its own frame: the whole run once `into` is this frame, else the one buffer.
                cut = into == f ? end : p + length_at(p);
                if (f->alloc == p) settle(p, static_cast<size_t>(cut - p));
                else move_run(p, f->alloc, static_cast<size_t>(cut - p));
                f->alloc += cut - p;
            }
            p = cut;
        }
    }
    memory::poison(f->alloc, static_cast<size_t>(old_alloc - f->alloc));
    return into;
}

void unlink_series_frame(SeriesFrame* f) {
    memory::Record& r = memory::record();
    if (f->prev) f->prev->next = f->next;
    else r.first_series_frame = f->next;
    if (f->next) f->next->prev = f->prev;
    else r.last_series_frame = f->prev;
    memory::free_virtual(f);
}

// Returns the bytes the frames still hold, counted once all are compacted: a frame's buffers
// may move into an earlier one after that one was done.
uint64_t compact_frames() {
    memory::Record& r = memory::record();
    SeriesFrame* into = r.first_series_frame;
    for (SeriesFrame* f = r.first_series_frame; f; f = f->next) into = compact(f, into);
    uint64_t live = 0;
    for (SeriesFrame* f = r.first_series_frame; f; f = f->next) live += static_cast<uint64_t>(f->alloc - f->data());
    r.current_series_frame = r.first_series_frame;
    return live;
}

// Returns empty frames, the newest first, while the heap without them still holds `keep` bytes:
// the frames kept would otherwise be made again before the next cycle. A frame the next growth
// reaches into stays, though it holds only the end of it: made again every round, its pages
// were fresh each time (inventory: 56,000 page faults instead of 9,000). The first frame
// always stays.
void return_empty_frames(uint64_t keep) {
    memory::Record& r = memory::record();
    for (SeriesFrame* f = r.last_series_frame; f && f != r.first_series_frame && g_state.heap > keep;) {
        SeriesFrame* prev = f->prev;
        if (f->alloc == f->data() && g_state.heap - f->size >= keep) {
            g_state.heap -= f->size;
            unlink_series_frame(f);
        }
        f = prev;
    }
}

uint64_t sweep_big_series() {
    memory::Record& r = memory::record();
    uint64_t live = 0;
    for (BigSeries* big = r.first_big; big;) {
        BigSeries* next = big->next;
        SeriesBuffer* b = big->buffer();
        if (b->flags & series_flag::marked) {
            b->flags &= ~series_flag::marked;
            live += big->size;
        } else {
            if (b->node && memory::buffer(b->node) == b) free_node(b);
            if (big->prev) big->prev->next = big->next;
            else r.first_big = big->next;
            if (big->next) big->next->prev = big->prev;
            else r.last_big = big->prev;
            memory::free_virtual(big);
        }
        big = next;
    }
    return live;
}

// Node frames with no live node go back; the others record whether their use was stable.
void review_node_frames() {
    memory::Record& r = memory::record();
    bool returned = false;
    for (NodeFrame* f = r.first_node_frame; f;) {
        NodeFrame* next = f->next;
        if (f->used == 0 || f->release) {
            if (f->prev) f->prev->next = f->next;
            else r.first_node_frame = f->next;
            if (f->next) f->next->prev = f->prev;
            else r.last_node_frame = f->prev;
            r.node_table[f->number] = nullptr;
            memory::free_virtual(f);
            returned = true;
        } else {
            f->history = (f->history << 1) | (f->used == f->used_at_last ? 1u : 0u);
            f->used_at_last = f->used;
        }
        f = next;
    }
    r.current_node_frame = r.first_node_frame;
    while (r.current_node_frame && r.current_node_frame->free_head == 0)
        r.current_node_frame = r.current_node_frame->next;
    if (returned) ++g_state.node_cycles;
}

// The request point and threshold once a cycle has left `live` bytes in a heap of g_state.heap.
// Allocation asks for the next cycle once it has carved most of the growth allowed; the heap asks
// only once it has grown a frame past both that and the frames the cycle kept, which may hold
// more than the live bytes and the growth together (frames' tails, a first frame of another
// size): a threshold below them asked for a cycle at every safe point.
void set_budget(uint64_t live) {
    const uint64_t growth = growth_after(live);
    g_state.used = live;
    g_state.request_at = live + growth - std::min(kCycleRoom, growth / 4);
    g_state.threshold = std::max(live + growth, g_state.heap) + memory::record().max_frame_size;
}

}  // namespace

uint64_t growth_after(uint64_t live) {
    const uint64_t budget = g_state.budget;
    return std::max(budget, std::min(2 * live, std::max(2 * budget, live * kLiveGrowth / 5)));
}

void reset() {
    g_state = State{};
    g_state.budget = kMinBudget;
    set_budget(0);
    // Start-up leaves some 2.4 MB in use, a third of it dead, as the collector is switched on: the
    // first cycle waits for the budget's worth in use, so a program that allocates little runs none
    // (at the request point of a budget of nothing live, a cycle came at once, 1.6 M instructions
    // and 0.6 MB more touched for every program).
    g_state.request_at = g_state.budget;
    g_roots.clear();
    g_cell_roots.clear();
    g_walkers.clear();
    g_weak_walkers.clear();
    g_weak_records = nullptr;
}

bool enable(bool on) {
    const bool was = g_state.enabled;
    g_state.enabled = on;
    if (!on) g_state.requested = interrupt_waits();
    return was;
}

void add_root(const NodeId* slot, RootKind kind) { g_roots.push_back({slot, kind}); }
void add_cell_root(const Cell* cell) { g_cell_roots.push_back(cell); }
void set_weak_records(const NodeId* slot) { g_weak_records = slot; }

void add_root_walker(RootWalker walk) {
    if (std::find(g_walkers.begin(), g_walkers.end(), walk) == g_walkers.end()) g_walkers.push_back(walk);
}
void add_weak_walker(RootWalker walk) {
    if (std::find(g_weak_walkers.begin(), g_weak_walkers.end(), walk) == g_weak_walkers.end())
        g_weak_walkers.push_back(walk);
}
bool reached(NodeId node) { return marked(node); }
void keep_root(const Cell& value) { mark_cell(value); }
void keep_roots(const Cell* from, const Cell* to) {
    for (const Cell* c = from; c < to; ++c) mark_cell(*c);
}
void keep_root_cells(NodeId node) { keep_cells(node); }

void collect() {
    if (g_state.enabled && g_state.holds == 0) do_cycle();
}

void set_interrupt_handler(InterruptHandler handler) { g_interrupt_handler = handler; }

void request_poll() {
    g_poll.store(true, std::memory_order_relaxed);
    request_interrupt();
}

bool take_poll() { return g_poll.exchange(false, std::memory_order_relaxed); }

bool at_safe_point() { return g_at_safe_point; }

namespace {

// The handler, told where it stands; what it runs may reach the other kind of point.
void call_handler(bool safe) {
    const bool outer = g_at_safe_point;
    g_at_safe_point = safe;
    struct Leave {
        bool outer;
        ~Leave() { g_at_safe_point = outer; }
    } leave{outer};
    g_interrupt_handler();
}

}  // namespace

#ifdef ZUB_GC_TORTURE
namespace {
uint32_t g_torture_every = 1;
uint32_t g_torture_count = 0;
}  // namespace

void set_torture_every(uint32_t every) {
    g_torture_every = std::max<uint32_t>(every, 1);
    g_torture_count = 0;
}
#endif

void serve_requests() {
#ifdef ZUB_GC_TORTURE
    // Called at every safe point: a cycle at its turn, or when allocation asks for one.
    if (++g_torture_count >= g_torture_every) {
        g_torture_count = 0;
        collect();
    } else if (cycle_due()) {
        collect();
    }
#else
    if (cycle_due() || !interrupt_waits()) collect();
#endif
    if (interrupt_waits()) call_handler(true);
    // What asked after the reading above keeps its request: cleared first, then asked again.
    g_state.requested = false;
    if (cycle_due() || interrupt_waits()) g_state.requested = true;
}

void serve_interrupt() {
    if (platform::g_interrupt && g_interrupt_handler) call_handler(false);
}

void note_growth(uint64_t bytes) {
    g_state.heap += bytes;
    if (g_state.enabled && g_state.heap >= g_state.threshold) g_state.requested = true;
}

void do_cycle() {
    if (g_state.holds || g_state.active) return;
    g_state.active = true;
    g_state.requested = interrupt_waits();
    g_newly_marked = 0;
    mark_roots();
    mark_weak_roots();
    mark_owned_records();
    sweep_owned_records();
    handles::sweep();
    const uint64_t framed = compact_frames();
    const uint64_t big = sweep_big_series();
    const uint64_t live = framed + big;
    g_state.heap = big;
    for (SeriesFrame* f = memory::record().first_series_frame; f; f = f->next) g_state.heap += f->size;
    return_empty_frames(live + growth_after(live));
    set_budget(live);
    for (NodeId node : g_unmanaged) memory::buffer(node)->flags &= ~series_flag::marked;
    g_unmanaged.clear();
    review_node_frames();
    memory::count_moves();  // buffers moved, nodes freed: kept buffer pointers are stale
    ++g_state.cycles;
    g_state.active = false;
}

}  // namespace zub::collector
