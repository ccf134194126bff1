// The operators a compiled form answers in place: integer and float arithmetic and comparisons,
// by the callable an operator was made from. Everything here answers false (or none), nothing
// done, where the operator's own call must give the value: an overflow, whose promotion the
// action makes, a value the action raises an error for, any other operator.
#pragma once

#include "datatypes/integer.h"
#include "evaluator/interp/builtins.h"
#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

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
        case Fast::modulo: return integer::modulo(a, b, r) ? IntegerOp::integer : IntegerOp::none;
        case Fast::divide:
            // An inexact quotient is a float (operator_result), a zero divisor or an overflow an error.
            if (b == 0 || (b == -1 && a == INT32_MIN) || a % b != 0) return IntegerOp::none;
            r = a / b;
            return IntegerOp::integer;
        case Fast::and_: r = a & b; return IntegerOp::integer;
        case Fast::or_: r = a | b; return IntegerOp::integer;
        case Fast::xor_: r = a ^ b; return IntegerOp::integer;
        case Fast::shift_left: r = integer::shift(a, b, true, false); return IntegerOp::integer;
        case Fast::shift_right: r = integer::shift(a, b, false, false); return IntegerOp::integer;
        case Fast::shift_logical: r = integer::shift(a, b, false, true); return IntegerOp::integer;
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

// Whether an operator is a comparison, which integer_op answers as a logic value: between two
// characters too, their code points ordered as char!'s compare orders them.
constexpr bool comparison(Fast kind) {
    return kind == Fast::lesser || kind == Fast::greater || kind == Fast::lesser_or_equal ||
           kind == Fast::greater_or_equal || kind == Fast::equal || kind == Fast::strict_equal ||
           kind == Fast::not_equal;
}

// Whether an operator between two numbers of which one is a float is answered in place: add,
// subtract, multiply, divide and the orderings, as the float actions compute them. Equality
// tolerates the last bits (float::almost_equal) and a remainder is the action's: they are called.
constexpr bool float_operator(Fast kind) {
    return kind == Fast::add || kind == Fast::subtract || kind == Fast::multiply || kind == Fast::divide ||
           kind == Fast::lesser || kind == Fast::greater || kind == Fast::lesser_or_equal ||
           kind == Fast::greater_or_equal;
}

// The value of such an operator (float_operator) between `x` and `y`, each a number as a float.
// Every ordering with a NaN is false, as the comparison natives answer it.
[[gnu::always_inline]] inline Cell float_result(Fast kind, double x, double y) {
    switch (kind) {
        case Fast::add: return cell::floating(x + y);
        case Fast::subtract: return cell::floating(x - y);
        case Fast::multiply: return cell::floating(x * y);
        case Fast::divide: return cell::floating(x / y);
        case Fast::lesser: return cell::logic(x < y);
        case Fast::greater: return cell::logic(x > y);
        case Fast::lesser_or_equal: return cell::logic(x <= y);
        default: return cell::logic(x >= y);
    }
}

}  // namespace zub::interp::detail
