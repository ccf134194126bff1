// A cache of contexts by node: their context! cell and where their values are. Reaching a
// word's value is then one check and one load instead of walking the context, its values series
// and their buffers. Entries hold while no buffer moves and no collection runs: every move empties
// the entries filled since the last (memory::g_on_moves), so a read compares the node alone. A
// function context's values live on the evaluation stack and move with every call, so the stack
// tells the cache each time they do, and empties the entry when no call of it is left.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace zub::context {

// Empty entries hold this node, which no context has.
inline constexpr NodeId kEmpty = 0xFFFFFFFF;

struct alignas(32) ValuesEntry {
    NodeId context = kEmpty;
    bool object = false;     // an object's context: its fields notify when set
    bool listed = false;     // its place is in the list of those a move empties
    bool stack = false;      // its values are a call's, on the evaluation stack
    Cell* cell = nullptr;    // the context! cell
    Cell* values = nullptr;  // the values, never null in a filled entry: a function context's while
                             // no call of it runs has none, and no entry
};
// Big enough that the few contexts a loop uses rarely share an entry: two that do evict each
// other on every word. Only the entries in use take cache lines.
inline constexpr uint32_t kValuesCache = 1024;
extern ValuesEntry g_values_cache[kValuesCache];

// Where a context! cell's values are (its w2): their node, or, with cell_flag::stack_values, their
// place on the evaluation stack (a cell index + 1; 0 while no call of the function runs).
inline uint32_t values_of(const Cell& context_cell) { return context_cell.w2; }
inline void set_values_of(Cell& context_cell, uint32_t values) { context_cell.w2 = values; }

inline ValuesEntry& cache_place(NodeId context) { return g_values_cache[context & (kValuesCache - 1)]; }
// Whether an entry holds the context (moves empty the entries, so one filled is current), and
// so its values.
inline bool valid(const ValuesEntry& e, NodeId context) { return e.context == context; }

// Puts an entry's place in the list of those a move empties.
void list_entry(ValuesEntry& e);

// Fills the entry of a function context whose values are now at `values`, on the stack.
inline void fill_stack_entry(ValuesEntry& e, NodeId context, Cell& context_cell, Cell* values) {
    if (!e.listed) list_entry(e);
    e.context = context;
    e.object = false;
    e.stack = true;
    e.cell = &context_cell;
    e.values = values;
}

}  // namespace zub::context
