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
    xor_,
    // Operators made from the shift routines: integers shifted (integer::shift); any other
    // operand raises, as the routine's argument check does.
    shift_left,
    shift_right,
    shift_logical
};

// Whether an operator is made from a routine (the shifts), not a native or action: its call and
// its arguments' check are a routine's.
constexpr bool routine_operator(Fast kind) {
    return kind == Fast::shift_left || kind == Fast::shift_right || kind == Fast::shift_logical;
}

// How a form takes a call of a native or action (the `form` column): `branch` (if, unless,
// either), `loop` (while, until, loop, repeat, forever), `reduce` (reduce, any, all) and `choose`
// (switch, case) with their blocks written in place compiled into the form as nodes of their own;
// `computes`, one that only computes a value from its arguments, called by closed runs;
// `allocates`, one that makes a new value from its arguments (a copy, a text), changing nothing
// and running no code of the program's, called by closed runs too; `remakes`, one that changes only
// the series it is given, in place, running no code of the program's, called by closed runs on a
// series just made (`uppercase copy s`); `call`, any other.
enum class Role : uint8_t { call, computes, allocates, remakes, branch, loop, reduce, choose };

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

// The operator a routine answers in place: the shifts', found by their names in the routines'
// registry (compiling only: a cold path). None for any other routine or value.
inline Fast routine_fast(const Cell& fn) {
    if (!cell::is(fn, TypeId::routine)) return Fast::none;
    const Cell code = function::more_at(fn, function::kCode);
    if (!cell::is(code, TypeId::integer)) return Fast::none;
    const auto index = static_cast<uint32_t>(cell::as_integer(code));
    if (index == function::find_routine("shift-left")) return Fast::shift_left;
    if (index == function::find_routine("shift-right")) return Fast::shift_right;
    if (index == function::find_routine("shift-logical")) return Fast::shift_logical;
    return Fast::none;
}

// How a form takes a call of `fn`: `call` for anything but a native or action.
inline Role role_of(const Cell& fn) {
    const uint32_t index = native::entry_number(fn) - 1;
    if (cell::is(fn, TypeId::action)) return index < kActionRoles.size() ? kActionRoles[index] : Role::call;
    if (cell::is(fn, TypeId::native)) return index < kNativeRoles.size() ? kNativeRoles[index] : Role::call;
    return Role::call;
}

}  // namespace zub::interp::detail
