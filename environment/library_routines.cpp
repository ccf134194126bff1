// The C++ halves of library functions that programs call in loops (replace, rejoin, collect's
// keep, split, extract, pad, sum): the library's own functions keep their words, specs and doc
// strings and call these for the work, so a call no longer walks the library's Zub code. Each
// does what the Zub code did through the same actions, called as a call from code makes them, so
// results, owners' change handlers and errors stay as they were.
#include "environment/library_routines.h"

#include <algorithm>
#include <initializer_list>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "evaluator/actions.h"
#include "evaluator/interp.h"
#include "evaluator/native_args.h"
#include "evaluator/part_skip.h"
#include "evaluator/stack.h"
#include "evaluator/words.h"
#include "runtime/error.h"

namespace zub::library_routines {
namespace {

using native_args::Args;
using native_args::Plain;
using stack::g_top;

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

// ---- collect and keep ---------------------------------------------------------------------------
// Each collect call has an object of its own (collected, keep) to which a deep copy of its body is
// bound, as the Zub version made one; its keep is a routine! whose record holds that object, so a
// keep called from a function the body made still keeps into the call that bound it.

uint32_t g_keep_code = 0;  // the routine index of collect-keep

symbol::Id collected_symbol() {
    static const symbol::Id id = symbol::make("collected");
    return id;
}
symbol::Id keep_symbol() {
    static const symbol::Id id = symbol::make("keep");
    return id;
}

bool is_keep(const Cell& fn) {
    if (!cell::is(fn, TypeId::routine)) return false;
    const Cell code = function::more_at(fn, function::kCode);
    return cell::is(code, TypeId::integer) && static_cast<uint32_t>(cell::as_integer(code)) == g_keep_code;
}

// The keep being called: a call pushes a copy of its callable just below its arguments.
Cell called_keep(const Cell* arguments) {
    if (is_keep(arguments[-1])) return arguments[-1];
    // Else the word it was called through, in the context that word is bound to.
    const stack::Frame* frame = stack::current_frame();
    if (frame && frame->word_context) {
        const int32_t at = context::find_word(frame->word_context, frame->symbol, false);
        const Cell* value = at >= 0 ? context::value_at(frame->word_context, static_cast<uint32_t>(at)) : nullptr;
        if (value && is_keep(*value)) return *value;
    }
    error::fire(ErrorId::not_done);
}

// collect-keep: keep's work (value, only), appending to its collect call's `collected`.
Status collect_keep(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const Cell own = function::more_at(called_keep(args.cells()), function::kBody);
    const Cell buffer = object::select_word(own, collected_symbol());
    const TypeId type = cell::type(buffer);
    if (type == TypeId::block || type == TypeId::string) {
        InsertOptions options{-1, cell::truthy(args[1]), 1};
        (void)registry::actions(type).append(buffer, args[0], options);
    } else {
        Refinements only;
        if (cell::truthy(args[1])) only.at[refinement<Slot::append>("only")] = 2;
        (void)(cell::truthy(args[1]) ? act(Slot::append, {buffer, args[0], cell::logic(true)}, only)
                                     : act(Slot::append, {buffer, args[0]}));
    }
    return args.done(args[0]);
}

// A keep of its own for one collect call: the prototype's record, holding the call's object.
Cell make_keep(const Cell& prototype, const Cell& own) {
    const NodeId more = memory::alloc_cells(function::kMoreCells);
    series::append_cell(more, own);
    // The argument cache depends on the spec alone, which every keep shares.
    series::append_cell(more, function::more_at(prototype, function::kArgCache));
    series::append_cell(more, function::more_at(prototype, function::kCode));
    series::append_cell(more, cell::unset());
    series::append_cell(more, cell::unset());
    Cell keep = prototype;
    keep.w3 = more;
    return keep;
}

// collect-run: collect's work (body collected into keep-prototype object-prototype).
Status collect_run(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const bool into = cell::truthy(args[2]);
    stack::push(into ? args[1] : block::make(16));                 // args[5]: the buffer
    stack::push(object::copy(args[4], false, nullptr));            // args[6]: the call's object
    stack::push(make_keep(args[3], args[6]));                      // args[7]: its keep
    Refinements deep;
    deep.at[refinement<Slot::copy>("deep")] = 1;
    stack::push(act(Slot::copy, {args[0], cell::logic(true)}, deep));  // args[8]: the body
    // Every call's object is a copy of the one prototype: its fields keep their places.
    static const auto collected_at = static_cast<uint32_t>(object::find_word(args[4], collected_symbol()));
    static const auto keep_at = static_cast<uint32_t>(object::find_word(args[4], keep_symbol()));
    object::set_field(args[6], collected_at, args[5]);
    object::set_field(args[6], keep_at, args[7]);
    const NodeId context = args[6].w1;
    context::bind_block(args[8], context, context::kind_of(context) == context::Kind::object);
    const Cell body = args[8];
    ZUB_PASS(interp::eval(body, false));
    // Later keeps share the cache the first one built.
    if (cell::is(function::more_at(args[3], function::kArgCache), TypeId::unset))
        function::set_more_at(args[3], function::kArgCache, function::more_at(args[7], function::kArgCache));
    if (into) return args.done(args[1]);
    Cell collected = object::select_word(args[6], collected_symbol());
    return args.done(act(Slot::head, {collected}));
}

// ---- rejoin -------------------------------------------------------------------------------------

// rejoin-values: rejoin's work, reducing as it joins. Nothing to reduce gives a new empty block;
// else a copy of the first value (a series) or its form, the other values appended to it: formed
// one by one into text, as one block of them into anything else (as append splits it).
Status rejoin_values(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const Cell block = args[0];
    const NodeId node = cell::series_node(block);
    uint32_t index = cell::series_index(block);
    if (index >= series::length(node)) return args.done(block::make(0));
    ZUB_PASS(interp::eval_next(block, index));
    const Cell first = g_top[-1];
    Cell* const out = stack::push(is_series(cell::type(first)) ? act(Slot::copy, {first}) : act(Slot::form, {first}));
    Cell* const base = g_top;
    if (is_text(cell::type(*out))) {
        while (index < series::length(node)) {
            ZUB_PASS(interp::eval_next(block, index));
            string::append_formed(cell::series_node(*out), g_top[-1]);
            g_top = base;
        }
        Cell made = *out;
        cell::set_series_index(made, 0);
        return args.done(made);
    }
    Cell* const rest = stack::push(block::make(series::length(node) - index));
    Cell* const rest_base = g_top;
    while (index < series::length(node)) {
        ZUB_PASS(interp::eval_next(block, index));
        block::append(cell::series_node(*rest), g_top[-1]);
        g_top = rest_base;
    }
    return args.done(act(Slot::append, {*out, *rest}));
}

}  // namespace

void register_routines() {
    (void)function::add_routine("replace-values", replace_values);
    (void)function::add_routine("collect-run", collect_run);
    (void)function::add_routine("rejoin-values", rejoin_values);
    g_keep_code = function::add_routine("collect-keep", collect_keep);
}

}  // namespace zub::library_routines
