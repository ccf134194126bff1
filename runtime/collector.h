// The garbage collector: a stop-the-world mark and compact over the series frames. Marking starts
// from precise roots only (the evaluation stack and its frames, the thrown values, the value
// slots, the external handles and the nodes that modules register) and follows values by type
// with an explicit work list, so deep data cannot overflow the C++ stack. Compaction slides live
// buffers into the free end of the oldest frame with room, or down their own, and updates only
// their node slots: node ids never change. Frames left empty go back to the system. The ownership
// table holds its records weakly: a record lasts as long as its owner object.
//
// Collections run at safe points only: allocation does not collect (but in the eager test mode),
// it grows the heap and asks for a collection, which the next safe_point (between expressions, at
// function entry, at loop iterations) or `recycle` runs. How C++ code keeps a new series alive
// until then is said once, in runtime/memory.h; it never keeps a raw buffer pointer across
// anything that may expand that series or evaluate code.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/assert.h"
#include "runtime/cell.h"

namespace zub::collector {

struct State {
    bool enabled;          // off at start; start-up and `recycle` switch it
    bool active;           // a cycle is under way
    bool requested;        // allocation neared or passed the threshold: collect at a safe point
    bool eager;            // stress: allocation collects at once instead of asking (tests)
    uint32_t holds;        // open Guards: no cycle runs while above 0
    uint32_t cycles;       // completed cycles
    uint32_t node_cycles;  // cycles that returned node frames
    uint64_t budget;       // growth allowed between cycles when little is live (kMinBudget)
    uint64_t heap;         // bytes of the series frames' data areas and of the big series
    uint64_t threshold;    // heap size from which growing it asks for a cycle
    uint64_t used;         // bytes live after the last cycle plus those allocated since
    uint64_t request_at;   // `used` from which allocation asks for the next cycle
};
extern State g_state;

// Growth allowed between cycles when little is live, and State::budget's value after reset: after
// a cycle allocation may carve the live bytes twice over, at least this and at most twice this,
// and once three fifths of the live bytes pass that, those three fifths (growth_after), before it
// asks for the next. Empty frames are kept up to that size, so the next growth reuses them instead
// of the kernel. It is what a program that keeps little peaks at beyond its start-up (7.7 MB): at
// 8 MB such programs peaked at 1.7x-2.0x python3's 8.5 MB, at 4 MB 1.4x-1.6x, at 3 MB 1.3x-1.45x
// (a cycle over start-up's heap is 1.6 M instructions, no longer 2.7 M, which paid for it). The
// live bytes twice over keep the marking a cycle does per byte allocated at most a half while they
// are under the budget, as a flat 8 MB did: a flat 4 MB made the programs that keep a few
// megabytes (block_trees) mark twice as often, 12% of their time.
inline constexpr uint64_t kMinBudget = uint64_t{3} << 20;
// Fifths of the live bytes a big heap may grow by between cycles: growing by the live bytes, a
// program keeping L peaked near twice L over its start-up (log_parse 1.70x python3's peak).
inline constexpr uint64_t kLiveGrowth = 3;

// The growth allowed after a cycle that leaves `live` bytes, by the budget (above).
uint64_t growth_after(uint64_t live);

// Counters to zero, the switch off and no registered roots; the last step before modules
// register theirs.
void reset();

// The on/off switch; returns the previous setting. Switching off drops a pending request.
bool enable(bool on);
inline bool enabled() { return g_state.enabled; }
inline bool active() { return g_state.active; }

void collect();   // a cycle when enabled and not held; may move series buffers
void do_cycle();  // a cycle now, enabled or not (unless a Guard holds collections off)

// Called by the allocator when it grows the heap by `bytes` (a new frame or big series): asks for
// a cycle once the heap has reached the threshold. Never collects.
void note_growth(uint64_t bytes);

// Room left under the threshold when allocation asks for the next cycle: the cycle then runs
// while the kept frames still have space, so none is made only to be returned after it. At most
// a quarter of the growth allowed, so a small budget still leaves room to allocate between cycles.
inline constexpr uint64_t kCycleRoom = uint64_t{2} << 20;

// Called by the allocator for every buffer it carves or big series it makes, and for memory held
// outside the heap until a cycle finds its series dead (a block's compiled form): asks for a
// cycle once the bytes in use reach request_at. Never collects.
inline void note_use(uint64_t bytes) {
    g_state.used += bytes;
    if (g_state.used >= g_state.request_at && g_state.enabled) [[unlikely]]
        g_state.requested = true;
}

// The converse of note_use and note_growth, for the allocator only: bytes it took back from the
// end of a frame (note_unused) or gave back to the system from a big series (note_shrink).
inline void note_unused(uint64_t bytes) { g_state.used -= bytes < g_state.used ? bytes : g_state.used; }
inline void note_shrink(uint64_t bytes) { g_state.heap -= bytes < g_state.heap ? bytes : g_state.heap; }

// An interrupt (Ctrl-C) asks for the safe point's slow road as allocation does: the handler then
// runs there, where an error could be raised anyway, and may raise (the console's halt). A signal
// handler calls request_interrupt after setting platform::g_interrupt; without a handler set,
// interrupts are not served.
using InterruptHandler = void (*)();
void set_interrupt_handler(InterruptHandler handler);
// Async-signal-safe: the next safe point takes its slow road.
inline void request_interrupt() { std::atomic_ref<bool>(g_state.requested).store(true, std::memory_order_relaxed); }
// The slow road: a cycle, then the interrupt handler when an interrupt waits. May raise.
void serve_requests();

// Where an interrupt may be served but no collection may run: code holding cells no root reaches,
// which allocates nothing meanwhile (the evaluator's closed runs). A collection asked for waits for
// the next safe point. May raise, as the interrupt handler may.
void serve_interrupt();
inline void interrupt_point() {
    if (g_state.requested) [[unlikely]]
        serve_interrupt();
}

// Where a collection may run: the caller holds no unrooted cells and no raw buffer pointers, and
// where an error could be raised. Collects when allocation asked for it, and serves an interrupt;
// built with ZUB_GC_TORTURE, collects every time. One compare and branch: the slow road is a call
// the compiler cannot see into, so no loop keeps an old reading of what a signal handler set.
#ifdef ZUB_GC_TORTURE
// Collect at one safe point in `every` (at least 1) instead of each: for test files whose thousands
// of rounds exercise something other than the collector, which would take minutes at every step.
void set_torture_every(uint32_t every);
#endif
inline void safe_point() {
#ifdef ZUB_GC_TORTURE
    serve_requests();
#else
    if (g_state.requested) [[unlikely]]
        serve_requests();
#endif
}

// Roots outside the evaluation stack: a global that holds a node (a series, a context or a hash
// table, by kind), or a cell kept in C++ (its payload is followed by type).
enum class RootKind : uint8_t { series, table };
void add_root(const NodeId* slot, RootKind kind = RootKind::series);
void add_cell_root(const Cell* cell);

// Roots that are not fixed slots: a subsystem with stacks of values (the evaluation and frame
// stacks, the exit values; the lexer's and parse's stacks) registers a function that reports them
// at the start of every cycle through the keep_root calls below. Registering a function again
// keeps one entry. reset forgets them all.
using RootWalker = void (*)();
void add_root_walker(RootWalker walk);
// For root walkers only: a cell, the cells of a range, and a series of cells that are roots.
void keep_root(const Cell& value);
void keep_roots(const Cell* from, const Cell* to);
void keep_root_cells(NodeId node);

// Roots held weakly: walkers run once the roots above are marked, before the weak records. Such a
// walker may ask `reached` whether marking got to a node through anything else, change what only it
// holds while nothing else sees it (never allocating), then report its roots through keep_root.
void add_weak_walker(RootWalker walk);
// For weak walkers only: whether this cycle's marking reached the node so far.
bool reached(NodeId node);

// The record table held weakly (the ownership table): a record lasts while the node in w1 of its
// second cell (its owner's context) is reachable, and only then keeps its key series and cells.
// A key that outlives its record loses series_flag::owned. Registered by its module at start.
void set_weak_records(const NodeId* slot);

// Holds collections off for its lifetime: for C++ sections that keep raw pointers across a
// callback that may reach a safe point (a sort's compare function). Keep such sections short.
// Guards end innermost first: with assertions on, each checks that the hold count is still the
// one it made.
class Guard {
  public:
    Guard() {
        ++g_state.holds;
#if ZUB_ASSERTS_ON
        level_ = g_state.holds;
#endif
    }
    ~Guard() {
        ZUB_ASSERT(g_state.holds == level_);
        --g_state.holds;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
#if ZUB_ASSERTS_ON
    uint32_t level_;  // the hold count this guard made
#endif
};

}  // namespace zub::collector
