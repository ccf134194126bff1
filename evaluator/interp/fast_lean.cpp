// Fast path: lean action calls (fast_lean.h): arguments read in place, actions' calls decided by
// their lean roads, and the call of a word holding such an action.
#include "evaluator/interp/fast_lean.h"

#include "evaluator/interp/fast_integers.h"

namespace zub::interp::detail {

// ---- frameless calls of lean actions ---------------------------------------------------------
// A call of an action whose arguments only read values and whose lean road decides it has nothing
// anyone could see between its start and its end: no user code, no allocation, no error (the
// roads refuse whatever would raise one). Such a call is read in place, without its frame, its
// arguments or its entry; anything else, found at any point, leaves it to the plain call, which
// reads the same values again: reading them changed nothing.

namespace {

// Calls of reading actions nested as arguments (pick s length? b ...) are followed this deep.
constexpr uint32_t kLeanDepth = 8;

bool read_lean_call(const Cell& fn, const Cell* cells, uint32_t& at, uint32_t end, Cell& out, uint32_t depth);

}  // namespace

// An argument that evaluates nothing, read from `at` (moved past it): a plain operand then integer
// operators, each with a plain integer right operand, as read_cells takes them; or a call of an
// action whose lean road only reads and decides it, whose last argument has taken the operators
// after it. False, `at` left alone, for anything else.
[[gnu::hot]] bool read_argument(const Cell* cells, uint32_t& at, uint32_t end, Cell& out, uint32_t depth) {
    if (at >= end) return false;
    const Cell& first = cells[at];
    uint32_t next = at + 1;
    if (const Cell* operand = plain_operand(first)) {
        if (cell::is(*operand, TypeId::integer)) {
            if (!integer_operators<true>(cells, next, end, *operand, out)) return false;
        } else {
            if (next < end && op_slot(cells[next])) return false;
            cell::copy(out, *operand);
        }
        at = next;
        return true;
    }
    const Cell* slot = cell::is(first, TypeId::word) ? slot_of(first) : nullptr;
    if (!slot || !cell::is(*slot, TypeId::action) || depth >= kLeanDepth ||
        kLeanActions[native::entry_number(*slot) - 1] != actions::Lean::reads ||
        !read_lean_call(*slot, cells, next, end, out, depth + 1))
        return false;
    at = next;
    return true;
}

namespace {

// The call of the action `fn`, its arguments from `at` (moved past the last), decided by its lean
// road; false, `at` left alone, when an argument or the road says no.
bool read_lean_call(const Cell& fn, const Cell* cells, uint32_t& at, uint32_t end, Cell& out, uint32_t depth) {
    const uint32_t number = native::entry_number(fn);
    const uint32_t n = g_action_shapes[number - 1].fixed;
    Cell args[3];
    if (n > std::size(args)) return false;
    uint32_t next = at;
    for (uint32_t k = 0; k < n; ++k)
        if (!read_argument(cells, next, end, args[k], depth)) return false;
    if (!actions::lean(static_cast<Slot>(number - 1), args, out)) return false;
    at = next;
    return true;
}

}  // namespace

// A plain call of the action `fn`, pushed at `start`, taken without its frame when its lean road
// decides it: its result replaces the callable. False, nothing done, otherwise.
bool lean_call(const Cell& fn, Source& s, Cell* start) {
    ZUB_ASSERT(!g_walk);
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    uint32_t at = s.index;
    Cell out;
    if (!read_lean_call(fn, buffer->cells(), at, end, out, 0)) return false;
    // A series changed without a frame: decoded bodies check theirs again.
    if (kLeanActions[native::entry_number(fn) - 1] == actions::Lean::writes) ++context::g_changes;
    s.index = at;
    cell::copy(*start, out);
    g_top = start + 1;
    return true;
}

// word_call for an action with a lean road (lean_action): a call the road decides is taken here,
// past the layers of a call, as call_builtin_plain would take it after call_plain's depth check
// and push.
[[gnu::noinline]] Status action_call(const Cell& fn, const Cell& name, Source& s) {
    if (s.mode == 0) {
        depth::check();
        Cell* const start = stack::push(fn);
        if (lean_call(*start, s, start)) return operators(s);
        g_top = start;
    }
    return word_call(fn, name, s);
}

}  // namespace zub::interp::detail
