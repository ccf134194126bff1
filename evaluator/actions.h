// Action dispatch: the generic entry of each action, which reads its arguments from the evaluation
// stack and calls the direct entry of the first argument's type. The comparison every equality and
// ordering rests on is in datatypes/actions.h, below, for the datatypes' own use.
#pragma once

#include <cstdint>

#include "datatypes/actions.h"
#include "runtime/cell.h"

namespace zub::actions {

// The generic entry of a slot. Arguments are at stack::args()[0], [1], ...; refinements[i] is -1
// when the i-th refinement is absent, else the position of its first argument counted from the
// arguments base (refinements without argument are at the position of a logic). The result goes
// to stack::args()[0]. May collect.
using Entry = void (*)(const int32_t* refinements);
extern const Entry g_entries[kActionCount];
inline Entry entry(Slot slot) { return g_entries[static_cast<uint8_t>(slot)]; }

// The lean roads: what a call of an action that uses no refinement gives for the commonest
// arguments (blocks, parens and strings, integer indexes, maps, values that fit the room a series has
// left), from the argument values alone: no user code runs, nothing is allocated, nothing is
// raised. lean answers true with the result in `out`, written after every read of `args` (so it
// may be args[0]), or false with nothing done where the action itself must decide (and raise
// its errors). lean_kind tells the actions that have one, and whether it changes a series.
enum class Lean : uint8_t { none, reads, writes };
// The lean column of actions.def: the road's kind, and whether the value it gives may be one a word
// does not give as it is (a value picked from a series or put into one).
struct LeanColumn {
    Lean kind;
    bool any;
};
namespace lean_column {
inline constexpr LeanColumn none{Lean::none, false}, reads{Lean::reads, false}, writes{Lean::writes, false},
    reads_any{Lean::reads, true}, writes_any{Lean::writes, true};
}  // namespace lean_column
inline constexpr LeanColumn kLeanColumns[] = {
#define ZUB_ACTION(member, word, signature, op, form, lean) lean_column::lean,
#include "datatypes/actions.def"
};
constexpr Lean lean_kind(Slot slot) { return kLeanColumns[static_cast<uint8_t>(slot)].kind; }
// Whether an action's lean road may give a value a word does not give as it is.
constexpr bool lean_gives_any(Slot slot) { return kLeanColumns[static_cast<uint8_t>(slot)].any; }
bool lean(Slot slot, const Cell* args, Cell& out);
// The lean road of a call whose value is only tested for truth (a condition, not's argument):
// `out` holds a value of the same truth as the call's, not always its value. find on a map then
// answers whether it holds the key, with no copy of it made; every other action is as lean.
bool lean_truth(Slot slot, const Cell* args, Cell& out);
// pick's lean road alone, for a caller that knows it picks (a compiled form's read of a path's
// place in a string), without the dispatch over every road.
bool lean_pick_road(const Cell* args, Cell& out);

// The index of pick and poke: 1 for true, 2 for false, the value of an integer or char, else 0.
int32_t pick_poke_index(const Cell& index);

}  // namespace zub::actions
