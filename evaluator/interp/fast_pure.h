// Fast path: pure runs. A decoded leaf body (fast_leaf_bodies.h) whose every step is read in place
// or is a call of another such function is run whole from its outermost call, the calls within
// made in C++ on values of their own, with no frame and no walk; a run that meets anything else is
// dropped as if never made. Entered from a leaf call (read_body, fast_leaf.cpp) and from a parsed
// round's call of a function (fast_rounds.cpp), whose entries are inline here; a body is decoded
// for pure runs with its leaf decoding (decode_leaf), whose LeafForm keeps the nodes.
#pragma once

#include "evaluator/interp/fast_leaf_bodies.h"
#include "evaluator/interp/fast_lean.h"
#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

constexpr uint32_t kPureValues = 8;     // a callee's arguments and locals, at most
constexpr uint32_t kMaxPureDrops = 64;  // a body whose runs were dropped this often makes none

// Runs are made only from calls whose frame stack is no deeper than this: a dropped run's call
// sets it to its own depth, and a run made at that depth or below clears it.
// Open, it stands where the walk could mark no function frame: no run starts a call there.
inline constexpr stack::Frame* kPureFenceOpen = stack::g_frames + stack::kFunctionFrames - 1;
extern stack::Frame* g_pure_fence;
// The frame stack's top as the walk would have it just past the running call's function frame. A
// call whose frame the walk could not mark (stack::kFunctionFrames) drops the run: the road
// without one then ends in stack-overflow where the walk does, at that call.
extern const stack::Frame* g_pure_top;

constexpr uint32_t kNo = LeafForm::kNone;  // no node: a body, branch or step not decoded

// How a step of a pure run ended: with a value, with a return's, or dropped.
enum class PureEnd : uint8_t { value, returned, dropped };

extern uint32_t g_pure_set_count;  // the sets a run has made (fast_pure.cpp)
// A set from or to an object: a parsed round reaches objects' fields through the words holding
// them, and must see it (as read_statements counts every set outside the call's context).
extern bool g_pure_set_object;

// Puts back what a dropped run's sets replaced, the last first (fast_pure.cpp).
void undo_pure_sets();

// Any step of a pure run, its value in `out` (fast_pure.cpp).
PureEnd pure_step(const LeafForm& f, uint32_t n, Cell* values, Cell& out);

// A pure call's locals after its `arity` arguments in `own`: /local, as a refinement not used, then
// none.
[[gnu::always_inline]] inline void pure_locals(Cell* own, uint32_t arity, uint32_t locals) {
    if (!locals) return;
    own[arity] = cell::logic(false);
    for (uint32_t k = 1; k < locals; ++k) own[arity + k] = cell::none();
}

// A pure run of body `f` from its outermost call, over `own`, the call's values: true with the
// call's result; false, nothing seen, when the run is dropped.
[[gnu::always_inline]] inline bool pure_outermost(LeafForm& f, Cell* own, Cell& out) {
    ZUB_ASSERT(!g_walk);
    g_pure_fence = kPureFenceOpen;
    g_pure_top = stack::g_frame_top + 1;  // past the outermost call's own frame, as the walk marks it
    Cell result;
    if (pure_step(f, f.pure_root, own, result) != PureEnd::dropped) {
        g_pure_set_count = 0;
        if (g_pure_set_object) {
            g_pure_set_object = false;
            ++stack::g_runs;
        }
        cell::copy(out, result);
        return true;
    }
    undo_pure_sets();
    g_pure_fence = stack::g_frame_top;
    if (++f.pure_drops > kMaxPureDrops) f.pure_entry = false;
    return false;
}

// Copies an outermost call's `count` values to `own`: false where one is not a value a run reads as
// it is (an argument read by a lean call or a round's steps may hold a function, which the walk
// calls where the body reads its word).
[[gnu::always_inline]] inline bool pure_own(const Cell* values, uint32_t count, Cell* own) {
    for (uint32_t k = 0; k < count; ++k) {
        if (!type_group::in(kPlainValue, cell::type(values[k]))) return false;
        cell::copy(own[k], values[k]);
    }
    return true;
}

// The outermost call of a pure run, its values at `values` up to the stack's top (fast_pure.cpp).
[[gnu::noinline]] bool pure_run(LeafForm& f, const Cell* values, Cell& out);

// Where a pure call of `fn` finds its body's form, and whether its calls are made as pure runs now
// (fast_pure.cpp).
bool pure_callee(const Cell& fn, PureCallee& out);
bool pure_ready(const Cell& fn);

// Decodes a body for pure runs (fast_pure.cpp).
void decode_pure(LeafForm& f, NodeId node, uint32_t head);

// The form a pure call of `fn` at a call site runs: null when `fn` is not a function with a
// current decoding for such runs. `site` keeps what the site's first call found of `fn`, which
// the caller checks is what the site's word still holds.
[[gnu::always_inline]] inline LeafForm* pure_site(const Cell& fn, PureCallee& site) {
    if (stack::g_frame_top > g_pure_fence || (!site.form && !pure_callee(fn, site))) return nullptr;
    LeafForm& f = *site.form;
    if (f.node != site.node || f.head != site.head || f.context != site.context || !f.usable || f.pure_root == kNo ||
        f.pure_drops > kMaxPureDrops)
        return nullptr;
    if (f.runs != context::g_changes) {
        if (!leaf_current(f)) return nullptr;
        f.runs = context::g_changes;
    }
    return &f;
}

// A plain call of `fn` whose arguments, at the source's position, are read in place, made as a
// pure run: true with its result; false, nothing done (the source where it was), when `fn` has no
// current decoding for such runs, its arguments are not so read or the run is dropped. For the
// rounds, whose parse says where the call ends.
[[gnu::always_inline]] inline bool pure_call_read(const Cell& fn, PureCallee& site, const Source& s, Cell& out) {
    LeafForm* const f = pure_site(fn, site);
    if (!f) return false;
    Cell own[kPureValues];
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    uint32_t at = s.index;
    for (uint32_t k = 0; k < site.arity; ++k)
        if (!read_simple(buffer->cells(), at, end, own[k], 0) || !type_group::in(kPlainValue, cell::type(own[k])))
            return false;
    pure_locals(own, site.arity, site.locals);
    return pure_outermost(*f, own, out);
}

// The same, its arguments' values already read, by a round's steps.
[[gnu::always_inline]] inline bool pure_call_values(const Cell& fn, PureCallee& site, const Cell* args, Cell& out) {
    LeafForm* const f = pure_site(fn, site);
    if (!f) return false;
    Cell own[kPureValues];
    if (!pure_own(args, site.arity, own)) return false;
    pure_locals(own, site.arity, site.locals);
    return pure_outermost(*f, own, out);
}

}  // namespace zub::interp::detail
