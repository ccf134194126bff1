// Fast path: conditionals read in place, and the conditionals' own road. if, unless, either, any,
// all and return called plainly take their arguments and walk their branches here, without the
// native's entry between; one whose condition and chosen branch only read values is taken without
// its frame. Entered from the plain call road (call_builtin_plain, fast_calls.cpp); the frameless
// leaf calls read a body's conditionals with read_choice too.
#pragma once

#include "evaluator/interp/fast_lean.h"
#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

// if, unless, either, any, all and return: their own road (fast_conditionals.cpp).
constexpr uint32_t kLastConditional = natives::index_of(natives::Native::all);
constexpr uint32_t kReturn = natives::index_of(natives::Native::return_);
[[gnu::noinline]] Status conditional_call(const Cell& fn, const Cell& name, Source& s, Cell* start, uint32_t number);
[[gnu::noinline]] Status return_call(const Cell& fn, const Cell& name, Source& s, Cell* start);

// Whether a slot holds the native return.
inline bool is_return(const Cell* slot) {
    return slot && cell::is(*slot, TypeId::native) && native::entry_number(*slot) == kReturn;
}

// The if, unless or either a word names; 0 for any other value.
inline uint32_t conditional_number(const Cell& word) {
    const Cell* const slot = cell::is(word, TypeId::word) ? slot_of(word) : nullptr;
    if (!slot || !cell::is(*slot, TypeId::native)) return 0;
    const uint32_t number = native::entry_number(*slot);
    return number <= natives::index_of(natives::Native::either) ? number : 0;
}

// An if, unless or either read in place up to its branch: its condition, where its blocks are and
// the one the condition chooses.
struct Choice {
    Cell condition;
    uint32_t blocks = 0;  // the index of its first block
    uint32_t after = 0;   // past its last block
    uint32_t chosen = 0;  // the branch taken; 0 when none is (the call gives none)
};

// Reads the condition and the blocks of the conditional `number` from `at`, the blocks written as
// they are with no operator after them; false, nothing done, when they are not so read.
[[gnu::always_inline]] inline bool read_choice(const Cell* cells, uint32_t at, uint32_t end, uint32_t number,
                                               Choice& c) {
    using natives::Native;
    if (!read_argument(cells, at, end, c.condition, 0)) return false;
    c.blocks = at;
    c.after = at + (number == natives::index_of(Native::either) ? 2 : 1);
    if (c.after > end || !cell::is(cells[at], TypeId::block) || !cell::is(cells[c.after - 1], TypeId::block) ||
        (c.after < end && op_slot(cells[c.after])))
        return false;
    if (number == natives::index_of(Native::either)) c.chosen = cell::truthy(c.condition) ? at : at + 1;
    else c.chosen = cell::truthy(c.condition) == (number == natives::index_of(Native::if_)) ? at : 0;
    return true;
}

// The call of a conditional read up to its chosen branch, the branch walked (fast_conditionals.cpp).
[[gnu::hot]] Status walk_choice(const Cell& fn, const Cell& name, Cell* start, const Cell* cells, const Choice& c);

// A branch `[return x]` with x read in place (fast_conditionals.cpp).
bool read_return_branch(const Cell& block, Cell& out);

}  // namespace zub::interp::detail
