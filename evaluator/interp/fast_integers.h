// Fast path: integer operators read in place. An operator between integers whose right operand is
// read without evaluating anything (an integer, a word holding one, an object's field, a paren
// that only reads values) is computed where it stands, without its call; so is a block or paren
// that is one such expression (read_value). The other fast paths read their operands and
// operators with these helpers too. Everything here answers false, nothing done, where the plain
// road must take the expression. Entered from the walker (apply_operators, set_path_expression,
// paren_expression: walk.cpp) and a Body's walk (entry.cpp).
#pragma once

#include <array>

#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

// The operators that integer arithmetic and comparison answer directly, by their callable.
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
    not_equal
};

// The fast operator of each action and native, by index: tables, so the test is one load.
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
    table[static_cast<size_t>(Native::strict_equal_q)] = Fast::equal;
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
// The same for an op! cell, read from the type it was made from.
inline Fast op_fast_kind(const Cell& op) { return fast_kind(op::source_type(op), native::entry_number(op)); }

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
        case Fast::equal: r = a == b; return IntegerOp::logic;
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

// One operator of a chain read in place, on the integer value so far: false for what integer_op
// leaves to the action and for an operator after a comparison (`logic`, which a comparison sets).
[[gnu::always_inline]] inline bool chain_integer(Fast kind, int32_t& value, int32_t right, bool& logic) {
    if (logic) return false;
    switch (integer_op(kind, value, right, value)) {
        case IntegerOp::integer: return true;
        case IntegerOp::logic: logic = true; return true;
        case IntegerOp::none: return false;
    }
    return false;
}

// The value of cells that are one expression only reading values (fast_integers.cpp).
[[gnu::hot]] [[gnu::noinline]] bool read_cells(const Cell* cells, uint32_t at, uint32_t end, Cell& out);

// The same for a block or paren from its index to its tail. An operand and pairs of an operator
// and an operand make an odd count of values: any other count (a call with its argument, most
// often) is told at once.
inline bool read_value(const Cell& block, Cell& out) {
    SeriesBuffer* const buffer = memory::buffer(cell::series_node(block));
    const uint32_t end = buffer->used() / static_cast<uint32_t>(sizeof(Cell));
    const uint32_t at = cell::series_index(block);
    return at < end && ((end - at) & 1) != 0 && read_cells(buffer->cells(), at, end, out);
}

// A value an expression may start with that is read without evaluating anything: a value of its
// own, a word holding a plain value or an object's field through a path; null for any other.
// Valid until the next allocation.
inline const Cell* plain_operand(const Cell& at) {
    const Cell* value;
    if (cell::is(at, TypeId::word)) value = slot_of(at);
    else if (cell::is(at, TypeId::path)) value = object_path_field(at);
    else return type_group::in(type_traits::g_self_evaluating, cell::type(at)) ? &at : nullptr;
    return value && type_group::in(kPlainValue, cell::type(*value)) ? value : nullptr;
}

// The integer operators from `next` on the integer operand `first` (the cell it was read from), as
// far as they go: each with a plain integer right operand (with `parens`, a paren read in place
// too); `next` moved past the last. The value in `out`: the operand's cell as it is when no
// operator follows; false, `next` unspecified, for anything else (an overflow, an operator after
// a comparison). The value is kept in a register until the end.
template <bool parens>
[[gnu::always_inline]] inline bool integer_operators(const Cell* cells, uint32_t& next, uint32_t end, const Cell& first,
                                                     Cell& out) {
    const Cell* op = next < end ? op_slot(cells[next]) : nullptr;
    if (!op) {
        cell::copy(out, first);
        return true;
    }
    int32_t value = cell::as_integer(first);
    bool logic = false;
    do {
        if (next + 1 >= end) return false;
        const Cell* right = cells + next + 1;
        Cell read;
        if (cell::is(*right, TypeId::word)) right = slot_of(*right);
        else if (cell::is(*right, TypeId::path)) right = object_path_field(*right);
        else if (parens && cell::is(*right, TypeId::paren)) right = read_value(*right, read) ? &read : nullptr;
        if (!right || !cell::is(*right, TypeId::integer) ||
            !chain_integer(op_fast_kind(*op), value, cell::as_integer(*right), logic))
            return false;
        next += 2;
    } while (next < end && (op = op_slot(cells[next])));
    out = logic ? cell::logic(value != 0) : cell::integer(value);
    return true;
}

// An operator between two integers, when its right operand is an integer written as it is, a word
// holding one or an object's field through a path: the result replaces the left operand, as the
// operator's call would leave it, without a frame. `op` is the op! cell, its word at the
// source's position; `cells` and `end` are the source's. Answers false (nothing consumed) when the
// call must go the general way: other operands, other operators, or an overflow.
inline bool integer_operation(const Cell& op, Source& s, const Cell* cells, uint32_t end) {
    ZUB_ASSERT(!g_walk);
    Cell& left = g_top[-1];
    if (!cell::is(left, TypeId::integer)) return false;
    const Fast kind = op_fast_kind(op);
    const uint32_t at = s.index + 1;  // the right operand
    if (kind == Fast::none || at >= end) return false;
    const Cell* right = cells + at;
    Cell read;
    if (cell::is(*right, TypeId::word)) {
        if (!(right = slot_of(*right))) return false;
    } else if (cell::is(*right, TypeId::path)) {
        if (!(right = object_path_field(*right))) return false;
    } else if (cell::is(*right, TypeId::paren)) {
        if (!read_value(*right, read)) return false;
        right = &read;
    }
    // A word after the right operand may be another operator; it is taken by the caller's loop.
    if (!cell::is(*right, TypeId::integer) ||
        !integer_result(kind, cell::as_integer(left), cell::as_integer(*right), left))
        return false;
    s.index = at + 1;
    return true;
}

}  // namespace zub::interp::detail
