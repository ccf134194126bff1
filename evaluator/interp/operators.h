// The operators a compiled form answers in place: integer and float arithmetic and comparisons,
// by the callable an operator was made from. Everything here answers false (or none), nothing
// done, where the operator's own call must give the value: an overflow, whose promotion the
// action makes, a value the action raises an error for, any other operator.
#pragma once

#include <array>

#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

// The operators answered in place, by their callable.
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
    strict_equal  // equal between integers; strings compared with their case
};

// The operator of each action and native, by index: tables, so the test is one load.
inline constexpr auto kFastActions = [] {
    std::array<Fast, kActionCount> table{};
    table[static_cast<size_t>(Slot::add)] = Fast::add;
    table[static_cast<size_t>(Slot::subtract)] = Fast::subtract;
    table[static_cast<size_t>(Slot::multiply)] = Fast::multiply;
    table[static_cast<size_t>(Slot::remainder)] = Fast::remainder;
    return table;
}();
inline constexpr auto kFastNatives = [] {
    using natives::Native;
    std::array<Fast, natives::kCount> table{};
    table[static_cast<size_t>(Native::lesser_q)] = Fast::lesser;
    table[static_cast<size_t>(Native::greater_q)] = Fast::greater;
    table[static_cast<size_t>(Native::lesser_or_equal_q)] = Fast::lesser_or_equal;
    table[static_cast<size_t>(Native::greater_or_equal_q)] = Fast::greater_or_equal;
    table[static_cast<size_t>(Native::equal_q)] = Fast::equal;
    table[static_cast<size_t>(Native::strict_equal_q)] = Fast::strict_equal;
    table[static_cast<size_t>(Native::not_equal_q)] = Fast::not_equal;
    return table;
}();

// `number` is the callable's payload: its place in its table, from 1.
inline Fast fast_kind(TypeId type, uint32_t number) {
    const uint32_t index = number - 1;
    if (type == TypeId::action) return index < kFastActions.size() ? kFastActions[index] : Fast::none;
    if (type == TypeId::native) return index < kFastNatives.size() ? kFastNatives[index] : Fast::none;
    return Fast::none;
}
inline Fast fast_kind(const Cell& fn) { return fast_kind(cell::type(fn), native::entry_number(fn)); }

// The value of an operator between two integers: integer with it in `r`, logic with a comparison's
// truth in `r`; none for an overflow, whose promotion the action itself makes, and for what the
// action raises an error for.
enum class IntegerOp : uint8_t { none, integer, logic };
[[gnu::always_inline]] inline IntegerOp integer_op(Fast kind, int32_t a, int32_t b, int32_t& r) {
    switch (kind) {
        case Fast::add: return __builtin_add_overflow(a, b, &r) ? IntegerOp::none : IntegerOp::integer;
        case Fast::subtract: return __builtin_sub_overflow(a, b, &r) ? IntegerOp::none : IntegerOp::integer;
        case Fast::multiply: return __builtin_mul_overflow(a, b, &r) ? IntegerOp::none : IntegerOp::integer;
        case Fast::remainder:
            if (b == 0 || (b == -1 && a == INT32_MIN)) return IntegerOp::none;
            r = a % b;
            return IntegerOp::integer;
        case Fast::lesser: r = a < b; return IntegerOp::logic;
        case Fast::greater: r = a > b; return IntegerOp::logic;
        case Fast::lesser_or_equal: r = a <= b; return IntegerOp::logic;
        case Fast::greater_or_equal: r = a >= b; return IntegerOp::logic;
        case Fast::equal:
        case Fast::strict_equal: r = a == b; return IntegerOp::logic;
        case Fast::not_equal: r = a != b; return IntegerOp::logic;
        case Fast::none: return IntegerOp::none;
    }
    return IntegerOp::none;
}

// The same as a cell, in `out`; false, `out` left alone, for none.
[[gnu::always_inline]] inline bool integer_result(Fast kind, int32_t a, int32_t b, Cell& out) {
    int32_t r;
    switch (integer_op(kind, a, b, r)) {
        case IntegerOp::integer: out = cell::integer(r); return true;
        case IntegerOp::logic: out = cell::logic(r != 0); return true;
        case IntegerOp::none: return false;
    }
    return false;
}

}  // namespace zub::interp::detail
