// The payloads of native! and action! (an entry number, the argument block and a context series) and
// of op!: the cell of the native!, action!, function! or routine! it was made from, retyped, with
// that source type kept in header bits 16-23.
#pragma once

#include <cstdint>

#include "datatypes/actions.h"
#include "runtime/cell.h"
#include "runtime/symbol.h"

namespace zub::native {

// The built-ins' specs, which the evaluator loads at start-up and lends to the datatypes and to
// ZUBBIN; evaluator/hooks.cpp fills the table in before any value is made. The natives are the
// evaluator's list (evaluator/natives.def), so their count comes with the table.
struct Specs {
    uint32_t native_count;                // natives::kCount
    Cell (*native_spec)(uint32_t index);  // natives::spec: a filled native's argument block, head 0
    Cell (*action_spec)(Slot slot);       // natives::action_spec: an action slot's
    // The word of an action's argument, for its expect-arg error; 0 while the action specs are
    // not loaded or past the action's arguments.
    symbol::Id (*action_argument)(Slot slot, uint32_t argument);
};
extern Specs g_specs;

// Whether a 1-based index names a native, or an action.
inline bool is_native_index(uint32_t index) { return index >= 1 && index <= g_specs.native_count; }
inline constexpr bool is_action_index(uint32_t index) {
    return index >= 1 && index <= static_cast<uint32_t>(kActionCount);
}

// The entry a native! or action! calls: its 1-based place in the natives table or the actions'.
// An op! made from one keeps it.
inline uint32_t entry_number(const Cell& fn) { return fn.w1; }

}  // namespace zub::native

namespace zub::op {

inline constexpr uint32_t kSourceShift = 16;  // header bits of the source type
inline constexpr uint32_t kSourceMask = 0xFFu << kSourceShift;

inline TypeId source_type(const Cell& op) { return static_cast<TypeId>((op.header & kSourceMask) >> kSourceShift); }

// Whether w1 holds a context: made from a function! or routine!, not a built-in's entry index.
inline bool from_function(const Cell& op) {
    const TypeId source = source_type(op);
    return source == TypeId::function || source == TypeId::routine;
}

// An op! of a callable, and the callable again.
inline Cell from(Cell callable) {
    const auto source = static_cast<uint32_t>(callable.header & 0xFF);
    callable.header =
        (callable.header & ~kSourceMask & ~0xFFu) | static_cast<uint32_t>(TypeId::op) | source << kSourceShift;
    return callable;
}
inline Cell target(Cell op) {
    const uint32_t source = (op.header & kSourceMask) >> kSourceShift;
    op.header = (op.header & ~0xFFu & ~kSourceMask) | source;
    return op;
}

}  // namespace zub::op
