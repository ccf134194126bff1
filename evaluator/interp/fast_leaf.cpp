// Fast path: frameless calls of leaf functions (fast_leaf.h): a body read in place, the walk from
// where the reading stopped, and the judgement of which bodies are tried.
#include "evaluator/interp/fast_leaf.h"

#include "evaluator/interp/fast_integers.h"
#include "evaluator/interp/fast_leaf_bodies.h"
#include "evaluator/interp/fast_lean.h"
#include "evaluator/interp/fast_pure.h"

namespace zub::interp::detail {

// ---- frameless calls of leaf functions ------------------------------------------------------
// A function whose arguments are read in place (read_argument) and whose body only reads values
// and sets words where no handler is told has nothing anyone could see between its start and its
// end but those sets: no code, no allocation, no error. Its body may be expressions read in place,
// set-words of them, and if, unless or either whose condition is read in place and whose chosen
// branch is read in place or returns a value read in place (`if n < 0 [return 0]`). Such a call
// moves its context's values to its arguments, reads its body and moves them back, without a frame
// or a walk. From the first expression that must be evaluated, the rest of the body is walked
// with the frame the plain call marks, marked late: nothing before it changed the stacks or was
// seen, and the sets it made are the ones the walk would have made.

// Reads a function's body from stop.at as far as it is read in place, setting the words its
// set-words name: true with the body's value (or the value a `return` in it gives) when all of it
// is; false with `stop` where the walk goes on. `cells` to `end` are the body's, `value` the one
// the expressions before stop.at gave, `context` the call's own.
bool read_statements(const Cell* cells, uint32_t end, NodeId context, Cell value, Cell& out, Stop& stop) {
    uint32_t& at = stop.at;
    while (at < end) {
        const Cell& first = cells[at];
        if (cell::is(first, TypeId::set_word)) {
            uint32_t k = at + 1;
            if (!read_argument(cells, k, end, value, 0) || first.w3 == context::kUnresolved || first.w1 == 0 ||
                !context::store_direct(first.w1, first.w3, value))
                return false;
            // A word set outside the call's own context is a change a parsed round must see.
            if (first.w1 != context) ++stack::g_runs;
            at = k;
            continue;
        }
        const uint32_t number = conditional_number(first);
        if (!number) {
            if (read_simple(cells, at, end, value, 0)) continue;
            // `return x`: the function, which has no frame between it and this, gives x.
            uint32_t k = at + 1;
            return is_return(cell::is(first, TypeId::word) ? slot_of(first) : nullptr) &&
                   read_argument(cells, k, end, out, 0);
        }
        Choice& c = stop.choice;
        if (!read_choice(cells, at + 1, end, number, c)) return false;
        if (!c.chosen) {
            value = cell::none();
        } else if (!read_value(cells[c.chosen], value)) {
            // The function has no frame between it and this return: it gives the value.
            if (read_return_branch(cells[c.chosen], out)) return true;
            stop.branch = true;
            return false;
        }
        at = c.after;
    }
    out = value;
    return true;
}

namespace {

// Reads a function's body as read_statements does from its head, through its decoded form where
// it has a current one. `call` holds the call's values, which its context is moved to only for
// what reads them through it. Inlined in leaf_call, its one caller: the call's values and the
// value read stay in registers there.
[[gnu::always_inline]] inline bool read_body(const Cell& body, CallValues& call, Cell& out, Stop& stop) {
    const NodeId context = call.context;
    const NodeId node = cell::series_node(body);
    const uint32_t head = cell::series_index(body);
    SeriesBuffer* const buffer = memory::buffer(node);
    const uint32_t end = buffer->used() / static_cast<uint32_t>(sizeof(Cell));
    stop.at = head;
    // A body of one value gains nothing from a decoding: read_statements would read it so, one
    // of the call's own words straight from its values.
    if (end <= head + 1) {
        Cell value = cell::unset();
        if (end == head + 1) {
            const Cell& only = buffer->cells()[head];
            if (cell::is(only, TypeId::word) && only.w1 == context && only.w3 != context::kUnresolved &&
                type_group::in(kPlainValue, cell::type(call.values[only.w3]))) {
                cell::copy(value, call.values[only.w3]);
            } else {
                call.move();
                if (!read_simple(buffer->cells(), stop.at, end, value, 0)) return false;
            }
        }
        cell::copy(out, value);
        return true;
    }
    LeafForm& f = leaf_place(node, head);
    if (f.node != node || f.head != head || f.context != context) {
        f.parses = 0;
        decode_leaf(f, node, head, context);
    } else if (f.runs != context::g_changes && f.usable) {
        if (leaf_current(f)) {
            f.runs = context::g_changes;
        } else if (++f.parses <= kMaxLeafParses) {
            decode_leaf(f, node, head, context);
        } else {
            f.usable = false;  // changed too often: read as it is from then on
        }
    }
    if (!f.usable) {
        call.move();
        return read_statements(buffer->cells(), end, context, cell::unset(), out, stop);
    }
    if (f.pure_entry && stack::g_frame_top <= g_pure_fence) [[unlikely]] {
        if (pure_run(f, call.values, out)) return true;
    }
    return run_leaf(f, buffer->cells(), end, call, out, stop);
}

// run_block's walk of a body from the expression after the one just evaluated, whose value is at
// `base`: the next expressions, each at a safe point, the last one's value left at `base`.
Status walk_rest(Source& s, Cell* base) {
    while (!s.at_end()) {
        g_top = base;
        safe_point();
        set_position_index(s.index);
        ZUB_PASS(expression(s, true));
    }
    return Status::normal;
}

// run_body's walk of a leaf function's body from the conditional read_body stopped in: its call
// made as the plain road makes it (its frame and arguments, the condition as read), the chosen
// branch walked, then the operators after it and the rest of the body. The function's frame is
// on top, its values in place.
Status walk_from_branch(stack::Frame* frame, const Cell& body, const Stop& stop) {
    frame->flags |= stack::frame_flag::body;
    Status st;
    {
        PositionScope scope;
        Cell* const base = g_top;
        cell::copy(g_position, body);
        set_position_index(stop.at);
        Source s{cell::series_node(body), stop.choice.after};
        depth::check();
        const Cell* const cells = s.buffer()->cells();  // as read_body left them: nothing ran since
        Cell* const start = stack::push(*slot_of(cells[stop.at]));
        st = walk_choice(*start, cells[stop.at], start, cells, stop.choice);
        if (st == Status::normal) st = operators(s);
        if (st == Status::normal) st = walk_rest(s, base);
        if (st != Status::normal) {
            g_top = base;
        } else {
            cell::copy(*g_args, *base);
            g_top = g_args + 1;
        }
    }
    return body_result(st);
}

}  // namespace

// Whether a function's body may be read by read_body, judged once as its cache is built from the
// values its words hold then: set-words, words that hold no function or only one read_body takes
// (the conditionals, return, actions read in place), values, blocks, parens and paths. Only such a
// body's calls try to read it, and read_body judges it again as they do.
bool leaf_shape(const Cell& body) {
    if (!cell::is(body, TypeId::block)) return false;
    SeriesBuffer* const buffer = memory::buffer(cell::series_node(body));
    const uint32_t end = buffer->used() / static_cast<uint32_t>(sizeof(Cell));
    const Cell* const cells = buffer->cells();
    const uint32_t head = cell::series_index(body);
    if (head >= end) return false;
    for (uint32_t at = head; at < end; ++at) {
        const Cell& c = cells[at];
        switch (cell::type(c)) {
            case TypeId::set_word:
            case TypeId::block:
            case TypeId::paren:
            case TypeId::path: break;
            case TypeId::word: {
                const Cell* const slot = slot_of(c);
                if (!slot || !is_callable(cell::type(*slot))) break;
                if (cell::is(*slot, TypeId::action) &&
                    kLeanActions[native::entry_number(*slot) - 1] == actions::Lean::reads)
                    break;
                if (conditional_number(c) || is_return(slot)) break;
                return false;
            }
            default:
                if (!type_group::in(type_traits::g_self_evaluating, cell::type(c))) return false;
        }
    }
    return true;
}

// A plain call of the function pushed at `start`, `plan` its argument plan (default types, no
// refinements): taken here when its arguments are read in place, its result over the callable and
// `st` its status; false, nothing done, otherwise.
[[gnu::hot]] [[gnu::noinline]] bool leaf_call(const Cell& name, Source& s, Cell* start, int32_t plan, Status& st) {
    ZUB_ASSERT(!g_walk);
    const Cell body = function::more_at(*start, function::kBody);
    // A call whose frame the walk could not mark is left to the framed road, to end as the walk does.
    if (!cell::is(body, TypeId::block) || stack::g_frame_top >= stack::g_frames + stack::kFunctionFrames) return false;
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    uint32_t at = s.index;
    for (uint32_t k = 0, arity = Plan::arity(plan); k < arity; ++k) {
        Cell value;
        // An unset value is left to the plain call, whose check refuses it.
        if (!read_simple(buffer->cells(), at, end, value, 0) || cell::is(value, TypeId::unset)) {
            g_top = start + 1;
            return false;
        }
        stack::push(value);
    }
    s.index = at;
    if (const uint32_t locals = Plan::locals(plan)) function::push_refinement_defaults(locals);
    // enter_values' work when the body needs it, the frame to come keeping where the values were.
    const NodeId context = function::context_of(*start);
    CallValues call{context, start + 1};
    Stop stop;
    if (Cell value; read_body(body, call, value, stop)) {
        if (call.moved) stack::set_values_place(context, call.saved);
        *start = value;
        g_top = start + 1;
        safe_point();  // the one a function's entry makes
        st = Status::normal;
        return true;
    }
    call.move();
    stack::Frame* const frame = mark_plain_function(name, start + 1);
    frame->function_context = context;
    frame->saved_values = call.saved;
    if (stop.branch) {
        try {
            st = walk_from_branch(frame, body, stop);
        } catch (const LibraryThrown&) {
            leave_body(frame);
        }
    } else {
        Cell rest = body;
        cell::set_series_index(rest, stop.at);
        st = run_body(frame, rest);
    }
    if (st != Status::normal) st = abandon(start, st);
    else finish(start);
    return true;
}

}  // namespace zub::interp::detail
