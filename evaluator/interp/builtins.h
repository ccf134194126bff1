// What compiled forms know of each native and action, generated from the columns of natives.def
// and actions.def: the operator a form answers in place, and how a form takes a call of it. A
// native's or action's fact is its line's column there, read here by its index: one load each.
#pragma once

#include <array>

#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

// The operators answered in place, by their callable (the `op` column).
enum class Fast : uint8_t {
    none,
    add,
    subtract,
    multiply,
    remainder,
    lesser,
    greater,
    lesser_or_equal,
    greater_or_equal,
    equal,
    not_equal,
    strict_equal,  // equal between integers; strings compared with their case
    modulo,        // a nonnegative remainder: between integers, the remainder by the divisor's size
    divide,        // an exact quotient of integers an integer, any other a float
    and_,          // bits of integers, truth of logic values
    or_,
    xor_
};

// How a form takes a call of a native or action (the `form` column): `branch` (if, unless,
// either), `loop` (while, until, loop, repeat, forever) and `reduce` (reduce, any, all) with their
// blocks written in place compiled into the form as nodes of their own; `computes`, one that only
// computes a value from its arguments, called by closed runs; `call`, any other.
enum class Role : uint8_t { call, computes, branch, loop, reduce };

inline constexpr std::array<Fast, kActionCount> kFastActions{
#define ZUB_ACTION(member, word, signature, op, ...) Fast::op,
#include "datatypes/actions.def"
};
inline constexpr std::array<Fast, natives::kCount> kFastNatives{
#define ZUB_NATIVE(member, word, entry, op, ...) Fast::op,
#include "evaluator/natives.def"
};
inline constexpr std::array<Role, kActionCount> kActionRoles{
#define ZUB_ACTION(member, word, signature, op, form, ...) Role::form,
#include "datatypes/actions.def"
};
inline constexpr std::array<Role, natives::kCount> kNativeRoles{
#define ZUB_NATIVE(member, word, entry, op, form) Role::form,
#include "evaluator/natives.def"
};

// The operator a native or action answers in place. `number` is the callable's payload: its place
// in its table, from 1.
inline Fast fast_kind(TypeId type, uint32_t number) {
    const uint32_t index = number - 1;
    if (type == TypeId::action) return index < kFastActions.size() ? kFastActions[index] : Fast::none;
    if (type == TypeId::native) return index < kFastNatives.size() ? kFastNatives[index] : Fast::none;
    return Fast::none;
}
inline Fast fast_kind(const Cell& fn) { return fast_kind(cell::type(fn), native::entry_number(fn)); }

// How a form takes a call of `fn`: `call` for anything but a native or action.
inline Role role_of(const Cell& fn) {
    const uint32_t index = native::entry_number(fn) - 1;
    if (cell::is(fn, TypeId::action)) return index < kActionRoles.size() ? kActionRoles[index] : Role::call;
    if (cell::is(fn, TypeId::native)) return index < kNativeRoles.size() ? kNativeRoles[index] : Role::call;
    return Role::call;
}

}  // namespace zub::interp::detail
