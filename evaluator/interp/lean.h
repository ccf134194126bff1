// Lean calls: the actions whose lean road (actions::lean) may take a call without its frame, its
// arguments or its entry, when the arguments are read in place. A compiled form calls such an
// action that way (form.cpp), and reads a call of one that only reads as a pure node.
#pragma once

#include <array>

#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

// Each action's lean road, by index: a table, so the test is one load.
inline constexpr auto kLeanActions = [] {
    std::array<actions::Lean, kActionCount> kinds{};
    for (uint32_t i = 0; i < kActionCount; ++i) kinds[i] = actions::lean_kind(static_cast<Slot>(i));
    return kinds;
}();

// Whether a value is an action with a lean road.
inline bool lean_action(const Cell& fn) {
    return cell::is(fn, TypeId::action) && kLeanActions[native::entry_number(fn) - 1] != actions::Lean::none;
}

}  // namespace zub::interp::detail
