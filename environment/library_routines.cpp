// The C++ halves of library functions that programs call in loops (replace, rejoin, collect's
// keep, split, extract, pad, sum): the library's own functions keep their words, specs and doc
// strings and call these for the work, so a call no longer walks the library's Zub code. Each
// does what the Zub code did through the same actions, called as a call from code makes them, so
// results, owners' change handlers and errors stay as they were.
#include "environment/library_routines.h"

#include <algorithm>
#include <initializer_list>

#include "datatypes/function.h"
#include "datatypes/registry.h"
#include "evaluator/actions.h"
#include "evaluator/native_args.h"
#include "evaluator/part_skip.h"
#include "evaluator/stack.h"
#include "evaluator/words.h"

namespace zub::library_routines {
namespace {

using native_args::Args;
using native_args::Plain;

// The refinements of an action's call, all absent until one is given.
struct Refinements {
    int32_t at[16];
    Refinements() { std::fill(std::begin(at), std::end(at), -1); }
};

template <Slot slot>
consteval int32_t refinement(std::string_view word) {
    return native_args::detail::refinement<slot>(word);
}

// The action's word, made once: frames and error messages name it.
Cell action_word(Slot slot) {
    static Cell words[kActionCount];
    Cell& w = words[static_cast<uint8_t>(slot)];
    if (w.header == 0) w = words::global(symbol::make(registry::action_word(slot)));
    return w;
}

// Calls an action's generic entry as a call from code does: a frame named by the action, the
// arguments pushed (refinements' own after them, at the positions `refinements` gives). Returns
// the result, which the caller must root before anything else may collect. May collect, and may
// run user code (an owner's change handlers).
Cell act(Slot slot, std::initializer_list<Cell> arguments, const Refinements& refinements) {
    stack::mark(stack::FrameType::native, action_word(slot));
    for (const Cell& a : arguments) stack::push(a);
    actions::entry(slot)(refinements.at);
    stack::unwind();
    const Cell out = stack::top_cell();
    stack::pop(1);
    return out;
}
Cell act(Slot slot, std::initializer_list<Cell> arguments) { return act(slot, arguments, Refinements{}); }

bool is_text(TypeId t) { return type_group::in(type_group::text_like, t); }
bool is_block_like(TypeId t) { return type_group::in(type_group::block_like, t); }
bool is_series(TypeId t) { return type_group::in(type_group::series, t); }

// replace-values: replace's find mode (series pattern value many deep case), answering the
// series; none, with nothing done, where replace must run its rules instead: /deep on a block, a
// block or bitset pattern in text or binary, or a function as the value (called for each match).
Status replace_values(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const TypeId type = cell::type(args[0]);
    const bool many = cell::truthy(args[3]), deep = cell::truthy(args[4]), case_sensitive = cell::truthy(args[5]);
    const bool text = is_text(type), block_like = is_block_like(type);
    const TypeId pattern_type = cell::type(args[1]);
    const bool rule_pattern = pattern_type == TypeId::block || pattern_type == TypeId::bitset;
    if (deep ? block_like : (text || type == TypeId::binary) && rule_pattern) return args.done(cell::none());
    if (cell::is(args[2], TypeId::function)) return args.done(cell::none());
    if (text && pattern_type != TypeId::string && !rule_pattern) args[1] = act(Slot::form, {args[1]});
    // An empty pattern matches everywhere without moving: replacing all of its matches would
    // never end, so it replaces none.
    const bool series_pattern = is_series(cell::type(args[1]));
    if (many && series_pattern && cell::as_integer(act(Slot::length_q, {args[1]})) == 0) return args.done(args[0]);
    const bool by_length =
        (series_pattern && (text || type == TypeId::binary)) || (block_like && is_block_like(cell::type(args[1])));
    const int32_t size = by_length ? cell::as_integer(act(Slot::length_q, {args[1]})) : 1;
    // The position lives on the stack: finding and changing may collect. The type's own find and
    // change are called as the actions' entries call them.
    stack::push(args[0]);
    Cell& pos = args[6];
    FindOptions find_options{};
    find_options.case_sensitive = case_sensitive;
    for (;;) {
        const Cell found = registry::actions(cell::type(pos)).find(pos, args[1], find_options);
        if (cell::is(found, TypeId::none)) break;
        pos = found;
        InsertOptions change_options{-1, false, 1};
        const Cell range = cell::integer(size);
        if (!part_skip::part(pos, &range, change_options.part)) change_options.part = 0;
        pos = registry::actions(cell::type(pos)).change(pos, args[2], change_options);
        if (!many) break;
    }
    return args.done(args[0]);
}

}  // namespace

void register_routines() { (void)function::add_routine("replace-values", replace_values); }

}  // namespace zub::library_routines
