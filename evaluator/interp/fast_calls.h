// Fast path: the plain call road. A call in a block evaluated plainly (not apply, no refinements
// from a path) takes invoke's steps with what cannot occur left out: its arguments fetched with the
// commonest expression (a value or a word holding one) pushed in place, natives and actions
// called through their entry tables, functions laid out by their argument plan. Taken only where
// a Source has no mode bits (s.mode == 0); call_plain sends everything else to invoke. Entered from
// the walker (call_plain in expression, word_call and operator_call, plain_expression in
// set_word_expression: walk.cpp) and from evaluate_path (method_call, paths.cpp); a function's
// call tries the frameless leaf call first (fast_leaf.h).
#pragma once

#include "evaluator/interp/fast_leaf.h"
#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

// An argument that takes the default types: every value but unset.
struct AnyValue {};
constexpr AnyValue kAnyValue{};
inline void check(const Cell& name, const Cell& value, AnyValue, ArgWord word) {
    if (cell::is(value, TypeId::unset)) expect_arg(name, value, word);
}
// The typeset! the general road checks against.
inline const Cell& full_types(const Cell& types) { return types; }
inline Cell full_types(AnyValue) { return g_default_types; }
inline Cell full_types(uint64_t mask) {
    Cell set = typeset::make_empty();
    for (uint32_t id = 0; id < 64; ++id)
        if ((mask >> id) & 1) typeset::add(set, static_cast<TypeId>(id));
    return set;
}

// The commonest expression, a value or a word holding one, pushed with the operators after it
// (when infix); anything else goes to the evaluator. `buffer` and `end` are the source's, read
// once by the caller: nothing here allocates before an operator runs.
[[gnu::always_inline]] inline Status plain_expression(Source& s, SeriesBuffer* buffer, uint32_t end, bool infix) {
    const Cell* const at = buffer->cells() + s.index;
    const Cell* value = at;
    if (cell::is(*at, TypeId::word)) value = slot_of(*at);
    else if (!type_group::in(type_traits::g_self_evaluating, cell::type(*at))) value = nullptr;
    if (!value || !type_group::in(kPlainValue, cell::type(*value))) return expression(s, infix);
    const uint32_t next = ++s.index;
    stack::push(*value);
    if (infix && next < end) {
        // An operator after the value takes it as its left operand.
        if (const Cell* slot = op_slot(at[1])) return apply_operators(s, slot);
    }
    return Status::normal;
}

// Fetches an evaluated argument. Most arguments are a value or a word holding one, with no operator
// after it: those are pushed here; the rest go to the evaluator. `types` is a typeset! cell, a mask
// of type ids (typeset::low_mask) or kAnyValue.
template <typename Types>
inline Status fetch_plain(Source& s, const Types& types, const Cell& name, ArgWord word, bool operand,
                          bool from_path = false) {
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    if (s.index >= end) return fetch_other(s, 0, full_types(types), name, word, operand, from_path);
    ZUB_PASS(plain_expression(s, buffer, end, !operand));
    check(name, g_top[-1], types, word);
    return Status::normal;
}

// Natives and actions called plainly (fast_calls.cpp).
[[gnu::hot]] Status call_builtin_plain(const Cell& fn, const Cell& name, Source& s, Cell* start, bool infix);

// A function called plainly, its frame marked (fast_calls.cpp). `path`: the path the function was
// reached through, with no refinements after it (a method).
template <bool method = false>
[[gnu::hot]] [[gnu::noinline]] Status call_function_framed(const Cell& fn, const Cell& name, Source& s, Cell* start,
                                                           bool infix, const Cell* path);

// A leaf function's call is tried frameless first (leaf_call), ahead of the framed road's
// registers and layout.
template <bool method = false>
[[gnu::always_inline]] inline Status call_function_plain(const Cell& fn, const Cell& name, Source& s, Cell* start,
                                                         bool infix, const Cell* path = nullptr) {
    if (const int32_t leaf = infix || g_compiled ? 0 : leaf_plan(function::arg_cache(fn))) [[unlikely]] {
        if (Status st; leaf_call(name, s, start, leaf, st)) return st;
    }
    return call_function_framed<method>(fn, name, s, start, infix, path);
}

// Calls `fn` named `name`, its arguments from `s`; for an operator (infix), the left operand is on
// top of the stack and the result takes its place.
inline Status call_plain(const Cell& fn, const Cell& name, Source& s, bool infix) {
    if (s.mode != 0 || cell::is(fn, TypeId::routine)) return invoke(fn, name, s, nullptr, 0, infix);
    depth::check();
    Cell* const start = infix ? g_top - 1 : stack::push(fn);
    if (cell::is(fn, TypeId::function)) return call_function_plain(fn, name, s, start, infix);
    return call_builtin_plain(fn, name, s, start, infix);
}

// A method: the function an object path reaches, called (fast_calls.cpp).
[[gnu::hot]] [[gnu::noinline]] Status method_call(const Cell& path, Source& s, const Cell* field);

}  // namespace zub::interp::detail
