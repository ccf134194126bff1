// Fast path: lean action calls. A call of an action whose arguments only read values and whose
// lean road decides it (actions::lean) is read in place, without its frame, its arguments or its
// entry; read_argument, an argument that evaluates nothing, is how the other fast paths read
// theirs. Entered from the walker (lean_action and action_call in expression, walk.cpp), a Body's
// walk (entry.cpp) and the plain call road (call_builtin_plain).
#pragma once

#include <array>

#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

// Actions whose lean road may take a call without its frame (lean_call, fast_lean.cpp).
inline constexpr auto kLeanActions = [] {
    std::array<actions::Lean, kActionCount> kinds{};
    for (uint32_t i = 0; i < kActionCount; ++i) kinds[i] = actions::lean_kind(static_cast<Slot>(i));
    return kinds;
}();

// A plain call of an action taken without its frame when its lean road decides it, and an
// argument read in place (fast_lean.cpp).
bool lean_call(const Cell& fn, Source& s, Cell* start);
[[gnu::hot]] bool read_argument(const Cell* cells, uint32_t& at, uint32_t end, Cell& out, uint32_t depth);

// Whether a value is an action with a lean road (action_call's).
inline bool lean_action(const Cell& fn) {
    return cell::is(fn, TypeId::action) && kLeanActions[native::entry_number(fn) - 1] != actions::Lean::none;
}

// read_argument with its commonest case in place, for the leaf calls' arguments and bodies: a value
// or a word holding one, no word after it that could be an operator.
[[gnu::always_inline]] inline bool read_simple(const Cell* cells, uint32_t& at, uint32_t end, Cell& out,
                                               uint32_t depth) {
    if (at < end && (at + 1 >= end || !cell::is(cells[at + 1], TypeId::word))) {
        const Cell& first = cells[at];
        const Cell* value = nullptr;
        if (cell::is(first, TypeId::word)) value = slot_of(first);
        else if (type_group::in(type_traits::g_self_evaluating, cell::type(first))) value = &first;
        if (value && type_group::in(kPlainValue, cell::type(*value))) {
            cell::copy(out, *value);
            ++at;
            return true;
        }
    }
    return read_argument(cells, at, end, out, depth);
}

// word_call for an action with a lean road (fast_lean.cpp).
[[gnu::noinline]] Status action_call(const Cell& fn, const Cell& name, Source& s);

}  // namespace zub::interp::detail
