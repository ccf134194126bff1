// Running compiled forms: each node as the plain road would evaluate its expression (calls of
// functions and routines in form_calls.cpp); the model is described in form.h.
#include <array>
#include <cstring>
#include <optional>

#include "datatypes/block.h"
#include "datatypes/string.h"
#include "evaluator/interp/form.h"
#include "evaluator/interp/form_run.h"
#include "evaluator/interp/internal.h"
#include "evaluator/interp/lean.h"
#include "evaluator/loops.h"

namespace zub::interp::detail {
namespace form {

// ---- running ----------------------------------------------------------------------------------

// Walks one expression from the node's first cell, no operators: what the node stands for.
[[gnu::noinline]] Status walk_node(const Node& n) {
    if (n.kind == Kind::generic) {
        ++g_counters.walked;
        switch (n.why) {
            case Walked::other: ++g_counters.walked_paths; break;
            case Walked::held: ++g_counters.walked_held; break;
            case Walked::later: ++g_counters.walked_later; break;
            case Walked::steps: ++g_counters.walked_steps; break;
        }
    }
    if (n.kind == Kind::pick) ++g_counters.walked_picks;
    if (n.kind == Kind::function) ++g_counters.walked_calls;
    Source s{n.block, n.src};
    ZUB_PASS(expression(s, false));
    if (s.index == n.end) return Status::normal;
    count_resume(n.kind);
    g_resume_at = s.index;
    return Status::resume;
}

// The same for a read that met a call (a word or field that names one now): what follows goes on
// plainly, as the call may have changed what the form took as settled while the epoch, which a
// read does not check, moved.
[[gnu::noinline]] Status walk_read(const Node& n) {
    count_resume(n.kind);
    Source s{n.block, n.src};
    ZUB_PASS(expression(s, false));
    g_resume_at = s.index;
    return Status::resume;
}

// The operators after an operand from `at` on in `block`, plainly, the operand's value on top.
[[gnu::noinline]] Status resume_operators(NodeId block, uint32_t at) {
    Source s{block, at};
    ZUB_PASS(operators(s));
    g_resume_at = s.index;
    return Status::resume;
}

// A builtin's call from argument `p` on, by the plain road's fetch, its frame marked and the
// arguments before `p` on the stack.
[[gnu::noinline]] Status resume_builtin(const Node& n, uint32_t p, uint32_t at, Cell* start) {
    const signatures::Shape& shape = shape_of(n.value);
    Source s{n.block, at};
    for (; p < shape.fixed; ++p) {
        const signatures::Param& param = shape.param[p];
        const Status st = fetch(s, param.kind, param.types, n.name, param.word, false, false);
        if (st != Status::normal) return abandon(start, st);
    }
    for (p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    ZUB_PASS(enter_builtin(n.value, start));
    g_resume_at = s.index;
    return Status::resume;
}

bool text_result(Fast kind, Cell& left, const Cell& right) {
    if (!comparison(kind)) return false;
    // Two strings are compared in place: equality by their units, an ordering by the first units
    // that differ folded, as the comparison natives' dispatch would end up comparing them.
    int32_t r;
    switch (kind) {
        case Fast::equal: r = string::equal_strings(left, right, false); break;
        case Fast::not_equal: r = !string::equal_strings(left, right, false); break;
        case Fast::strict_equal: r = string::equal_strings(left, right, true); break;
        default: integer_op(kind, string::order_strings(left, right), 0, r);
    }
    left = cell::logic(r != 0);
    return true;
}

// A native's or action's call begun as the plain road begins it: the depth checked, the callable
// pushed, its frame marked over its arguments to come. Where its result goes.
inline Cell* begin_call(const Node& n) {
    depth::check();
    Cell* const start = stack::push(n.value);
    mark_call(n.value, n.name, start + 1);
    return start;
}

// The parameters of a call's arguments in order: a call through a word lays them so.
constexpr auto kInOrder = [] {
    std::array<int32_t, 16> slots{};
    for (uint32_t p = 0; p < slots.size(); ++p) slots[p] = static_cast<int32_t>(p);
    return slots;
}();

// An argument read in place into `out`, as eval_node would push it: a local holding a value a word
// gives as it is, a value, or a pure node's reader. False where it is not so read (it is then run).
[[gnu::always_inline]] inline bool read_argument(const Node& a, Cell& out) {
    if (a.kind == Kind::local && g_locals) {
        const Cell& v = g_locals[a.value.w3];
        if (!type_group::in(kPlainValue, cell::type(v))) [[unlikely]]
            return false;
        cell::copy(out, v);
        return true;
    }
    if (a.kind == Kind::value) {
        cell::copy(out, a.value);
        return true;
    }
    return a.pure && a.read(a, out);
}

// A lean call: an action whose arguments are read in place, decided by its lean road, which raises
// nothing, runs no code and makes nothing anyone could see; no frame, nothing pushed but its value.
// False, nothing done, where an argument or the road says no, or the road is skipped (lean_worth).
[[gnu::always_inline]] inline bool lean_builtin(const Node& n) {
    if (!lean_worth(n)) return false;
    Cell args[3];
    for (uint32_t p = 0; p < n.count; ++p) {
        const Node& a = *n.child[p];
        if ((a.guard && operator_after(a)) || !read_argument(a, args[p])) return false;
    }
    Cell out;
    if (!lean_noted(n, lean_road(n, args, out))) return false;
    stack::push(out);
    return true;
}

// A call whose arguments all read in place, through a word or a path of refinements: its frame
// and stack as the plain road leaves them, made in one step. The arguments are read into their
// places above the callable before the frame is marked (nothing runs in a read, so nothing could
// see it missing), the room for the call's cells checked once, then each checked in the frame in
// order, the stack top where the plain road has it as it raises. `slots`: each argument's
// parameter. Status::resume, nothing done, where an argument does not read so, an operator may
// follow one, or the stack has no room: the call is then made argument by argument.
[[gnu::always_inline]] inline Status read_call(const Node& n, const int32_t* slots, const int32_t* refinements) {
    const signatures::Shape& shape = shape_of(n.value);
    const uint32_t params = shape.params;
    Cell* const start = g_top;
    if (static_cast<uint32_t>(stack::g_cells + stack::kCells - start) <= params) [[unlikely]]
        return Status::resume;
    Cell* const args = start + 1;
    for (uint32_t p = shape.fixed; p < params; ++p) cell::copy(args[p], cell::none());
    for (uint32_t p = 0; p < n.count; ++p) {
        const Node& a = *n.child[p];
        if ((a.guard && operator_after(a)) || !read_argument(a, args[slots[p]])) return Status::resume;
    }
    depth::check();
    cell::copy(*start, n.value);
    stack::mark(stack::FrameType::native, n.name, stack::frame_flag::interpreted);
    g_args = args;
    for (uint32_t p = 0; p < n.count; ++p) {
        const signatures::Param& param = shape.param[slots[p]];
        const auto id = static_cast<uint32_t>(cell::type(args[slots[p]]));
        if (id >= 64 || !((param.mask >> id) & 1)) [[unlikely]] {
            // Raised as the plain road raises it: the fixed arguments before it on the stack, or
            // all the parameters with a refinement's argument above them.
            g_top = args + (p < shape.fixed ? p + 1 : params);
            if (p >= shape.fixed) *g_top++ = args[slots[p]];
            expect_arg(n.name, args[slots[p]], param.word);
        }
    }
    g_top = args + params;
    return enter_builtin(n.value, start, refinements);
}

// A set node whose arguments read in place: its stores made with no frame (with room for one, so
// the frame limit falls where the walk's does), its value pushed.
[[gnu::noinline]] bool set_read(const Form& f, const Node& n) {
    Cell args[2];
    for (uint32_t p = 0; p < 2; ++p) {
        const Node& a = *n.child[p];
        if ((a.guard && operator_after(a)) || !read_argument(a, args[p])) return false;
    }
    if (!cell::is(n.value, TypeId::native) || native::entry_number(n.value) != kSetNative ||
        stack::g_frame_top >= stack::g_frames + stack::kFrames || g_top == stack::g_cells + stack::kCells)
        return false;
    if (!set_in_place(f, args[0], args[1])) {
        ++g_counters.sets_framed;
        return false;
    }
    ++g_counters.sets_in_place;
    stack::push(args[1]);
    return true;
}

// A call through a path of refinements from argument `p` on, by the plain road's fetch, its frame
// marked and the arguments before `p` laid out: each refinement's argument fetched above them,
// then put in its parameter's place.
[[gnu::noinline]] Status resume_refined(const Form& f, const Node& n, uint32_t p, uint32_t at, Cell* start) {
    const signatures::Shape& shape = shape_of(n.value);
    const int32_t* const refinements = f.refs.data() + n.refs - 1;
    const int32_t* const slots = refinements + shape.refinements;
    Source s{n.block, at};
    for (; p < n.count; ++p) {
        if (p == shape.fixed)
            for (uint32_t q = shape.fixed; q < shape.params; ++q) stack::push(cell::none());
        const signatures::Param& param = shape.param[slots[p]];
        // A call through a path: an argument past the block's end is none, as the plain road takes it.
        const Status st = fetch(s, signatures::fetch_evaluated, param.types, n.name, param.word, false, true);
        if (st != Status::normal) return abandon(start, st);
        if (p >= shape.fixed) g_args[slots[p]] = *--g_top;
    }
    if (n.count == shape.fixed)
        for (uint32_t q = shape.fixed; q < shape.params; ++q) stack::push(cell::none());
    ZUB_PASS(enter_builtin(n.value, start, refinements));
    g_resume_at = s.index;
    return Status::resume;
}

// A call through a path of refinements: fixed arguments pushed, the rest of the parameters none,
// then each refinement's argument fetched above them and put in its place, as the plain road
// fetches a path's refinements.
[[gnu::noinline]] Status run_refined(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    const int32_t* const refinements = f.refs.data() + n.refs - 1;
    const int32_t* const slots = refinements + shape.refinements;
    Cell* const start = begin_call(n);
    for (uint32_t p = 0; p < n.count; ++p) {
        if (p == shape.fixed)
            for (uint32_t q = shape.fixed; q < shape.params; ++q) stack::push(cell::none());
        const Node& a = *n.child[p];
        const signatures::Param& param = shape.param[slots[p]];
        const Status st = after_infix(f, a, eval_node(f, a));
        if (st != Status::normal && st != Status::resume) [[unlikely]]
            return abandon(start, st);
        check(n.name, g_top[-1], param.mask, param.word);
        if (p >= shape.fixed) g_args[slots[p]] = *--g_top;
        if (st == Status::resume) [[unlikely]]
            return resume_refined(f, n, p + 1, g_resume_at, start);
    }
    if (n.count == shape.fixed)
        for (uint32_t q = shape.fixed; q < shape.params; ++q) stack::push(cell::none());
    return enter_builtin(n.value, start, refinements);
}

// `return` of a value read in place (`if done [return x]`): nothing runs in its frame that could
// see it, so the return starts with no frame, as the native starts it from its own, where it
// reaches a function's body and there was room for the frame. False, nothing done, for the native's
// call to make (and raise where it raises).
[[gnu::noinline]] bool return_in_place(const Node& n) {
    const Node& a = *n.child[0];
    Cell v;
    if (trace::g_active || (a.guard && operator_after(a)) || !a.read(a, v) ||
        !(shape_of(n.value).param[0].mask & type_group::bit(cell::type(v))) ||
        stack::g_frame_top >= stack::g_frames + stack::kFrames || !exits::return_reaches(stack::g_frame_top - 1))
        return false;
    exits::value() = v;
    return true;
}

// A builtin's call argument by argument, each fetched in its frame as the plain road fetches it.
[[gnu::noinline]] Status call_by_arguments(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    Cell* const start = begin_call(n);
    for (uint32_t p = 0; p < n.count; ++p) {
        const Node& a = *n.child[p];
        const signatures::Param& param = shape.param[p];
        if (a.kind == Kind::get_arg) {
            Source s{a.block, a.src};
            const Status st = fetch_other(s, 2, param.types, n.name, param.word, false, false);
            if (st != Status::normal) return abandon(start, st);
            continue;
        }
        const Status st = after_infix(f, a, eval_node(f, a));
        if (st != Status::normal) [[unlikely]] {
            if (st != Status::resume) return abandon(start, st);
            check(n.name, g_top[-1], param.mask, param.word);
            return resume_builtin(n, p + 1, g_resume_at, start);
        }
        check(n.name, g_top[-1], param.mask, param.word);
    }
    // set's value made by its argument in set's frame, as the walk makes it: the stores in place.
    if (n.sets && cell::is(n.value, TypeId::native) && native::entry_number(n.value) == kSetNative) [[unlikely]] {
        const Cell value = g_top[-1];
        if (set_in_place(f, g_top[-2], value)) {
            ++g_counters.sets_in_place;
            g_args[0] = value;  // set's value, where the native leaves it
            finish(start);
            return Status::normal;
        }
        ++g_counters.sets_framed;
    }
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    return enter_builtin(n.value, start);
}

[[gnu::noinline]] Status run_builtin(const Form& f, const Node& n) {
    if (n.refs) return run_refined(f, n);
    if (n.count == 1 && n.child[0]->pure && cell::is(n.value, TypeId::native) &&
        native::entry_number(n.value) == kReturnNative && return_in_place(n))
        return Status::return_;
    return call_by_arguments(f, n);
}

// A builtin whose arguments all read in place (Node::reads_args), through a word or a path of
// refinements: by its lean road where it has one that answers, else made in one step by
// read_call, else argument by argument, counted.
[[gnu::noinline]] Status run_read(const Form& f, const Node& n) {
    if (n.lean && lean_builtin(n)) return Status::normal;
    if (n.sets && set_read(f, n)) [[unlikely]]
        return Status::normal;
    const int32_t* refinements = kNoRefinements.data();
    const int32_t* slots = kInOrder.data();
    if (n.refs) {
        refinements = f.refs.data() + n.refs - 1;
        slots = refinements + shape_of(n.value).refinements;
    }
    if (const Status st = read_call(n, slots, refinements); st != Status::resume) [[likely]]
        return st;
    ++g_counters.unread_calls;
    return n.refs ? run_refined(f, n) : call_by_arguments(f, n);
}

// The slot a word node reads: a local's in the running call's values.
[[gnu::always_inline]] inline const Cell* word_slot(const Node& n) {
    if (n.kind == Kind::local && g_locals) [[likely]]
        return g_locals + n.value.w3;
    return context::get(n.value);
}

// The operator's call, as the plain road makes it: its frame, the right operand fetched in it.
[[gnu::noinline]] Status op_call(const Form& f, const Node& n, Cell* start) {
    const Node& right = *n.child[1];
    depth::check();
    const signatures::Shape& shape = shape_of(n.value);
    mark_call(n.value, n.name, start);
    check(n.name, g_args[0], shape.param[0].mask, shape.param[0].word);
    const Status st = eval_node(f, right);
    if (st != Status::normal && st != Status::resume) return abandon(start, st);
    check(n.name, g_args[1], shape.param[1].mask, shape.param[1].word);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    if (operator_result(n.fast, g_args[0], g_args[1])) {
        finish(start);
    } else {
        ZUB_PASS(enter_builtin(n.value, start));
    }
    if (st == Status::resume) return resume_operators(n.block, g_resume_at);
    if (right.runs && f.epoch != context::g_epoch) [[unlikely]] {
        count_resume(n.kind);
        return resume_operators(n.block, n.end);
    }
    return Status::normal;
}

Status run_op(const Form& f, const Node& n) {
    const Node& left = *n.child[0];
    const Node& right = *n.child[1];
    if (const Status st = eval_node(f, left); st != Status::normal) [[unlikely]] {
        if (st != Status::resume) return st;
        return resume_operators(n.block, g_resume_at);
    }
    if (left.runs && f.epoch != context::g_epoch) [[unlikely]] {
        count_resume(n.kind);
        return resume_operators(n.block, left.end);
    }
    Cell* const start = g_top - 1;
    if (right.pure) {
        Cell r;
        if (right.read(right, r) && operator_result(n.fast, *start, r)) return Status::normal;
    }
    // A routine's operator not answered in place is called by the plain road from its word: its
    // right operand has not run yet.
    if (routine_operator(n.fast)) [[unlikely]] {
        count_resume(n.kind);
        return resume_operators(n.block, left.end);
    }
    return op_call(f, n, start);
}

Status run_set_word(const Form& f, const Node& n) {
    Cell* const start = g_top;
    const Node& value = *n.child[0];
    if (n.local && g_locals && value.pure && !value.guard) {
        // A value read in place, set where nothing could see it meanwhile.
        if (Cell v; value.read(value, v)) {
            g_locals[n.value.w3] = v;
            stack::push(v);
            return Status::normal;
        }
    }
    const Status st = after_infix(f, value, eval_node(f, value));
    if (st != Status::normal && st != Status::resume) {
        g_top = start;
        return st;
    }
    if (n.local && g_locals) g_locals[n.value.w3] = *start;  // a call's values: no handler to tell, nothing counted
    else context::store_any(n.value, *start);
    g_top = start + 1;
    return st;
}

Status run_seq(const Form& f, const Node& n);

// A paren of a pick_at node's path or a set-path's (its `nth`), as path_eval takes it: by its seq
// while the form stands and the path holds the paren compiled there; else evaluated as a block,
// as the walk evaluates it.
Status paren_step(const PathParens& parens, uint32_t nth, const Cell& paren) {
    const Form& f = *static_cast<const Form*>(parens.form);
    const Node& n = *static_cast<const Node*>(parens.node);
    const uint32_t k = (n.kind == Kind::set_path ? 1 : 0) + nth;
    if (f.epoch == context::g_epoch && k < n.count) [[likely]] {
        const Node& seq = *n.child[k];
        if (cell::series_node(seq.value) == cell::series_node(paren) &&
            cell::series_index(seq.value) == cell::series_index(paren)) [[likely]]
            return run_seq(f, seq);
    }
    return eval(paren, true);
}

// A pick_at node not read in place: its path evaluated as the walk evaluates it (a value it
// reaches that calls is called, its arguments after the path), its parens by their seqs.
[[gnu::noinline]] Status run_pick_at(const Form& f, const Node& n) {
    ++g_counters.walked_picks;
    const PathParens parens{paren_step, &f, &n};
    Source s{n.block, n.end};
    ZUB_PASS(path_eval(n.value, s, kEvaluate, cell::unset(), &parens));
    if (s.index == n.end) return Status::normal;
    count_resume(n.kind);
    g_resume_at = s.index;
    return Status::resume;
}

// A set-path of a pick's places, some of them parens, to a block's place its value can be
// written to straight (a poke's lean road): its places read in place, the value on top.
bool poke_at(const Node& n) {
    const Cell* holder = pick_holder(n);
    if (!holder) return false;
    const Cell* steps = cells_of(cell::series_node(n.value)) + cell::series_index(n.value) + 1;
    const Node* const* paren = n.child + 1;  // the value's first
    Cell args[3];
    for (uint32_t s = 0; s < n.steps; ++s) {
        Cell place;
        if (!read_place(steps[s], paren, place)) return false;
        if (!cell::is(*holder, TypeId::block) || !cell::is(place, TypeId::integer)) return false;
        if (s + 1 == n.steps) {
            args[0] = *holder;
            args[1] = place;
            break;
        }
        holder = pick_place(*holder, cell::as_integer(place));
    }
    args[2] = g_top[-1];
    Cell out;
    return actions::lean(Slot::poke, args, out);
}

// A set-path: its value read in place and stored to a field where no handler is told, with no
// frame; else its frame marked before the value's expression, as the walk marks it. A path of a
// pick's places with parens takes them by their seqs.
[[gnu::noinline]] Status run_set_path(const Form& f, const Node& n) {
    Cell* const start = g_top;
    const Node& value = *n.child[0];
    const PathParens parens{paren_step, &f, &n};
    const PathParens* const places = n.count > 1 ? &parens : nullptr;
    // A local after the value may hold an operator, whose result the path takes: read in place only
    // where it does not.
    if (Cell v; value.pure && !(value.guard && operator_after(value)) && value.read(value, v)) {
        stack::push(v);
        if (places) {
            if (poke_at(n)) return Status::normal;
        } else if (const object::Field* field = node_field(n); field && object::store_field(*field, *start)) {
            return Status::normal;
        } else if (!field && !trace::g_active && lean_set_map_path(n.value, *start)) {
            return Status::normal;
        }
        mark_set_path(start);
        Source s{n.block, n.end};
        return store_set_path(n.value, s, start, places);
    }
    mark_set_path(start);
    const Status st = after_infix(f, value, eval_node(f, value));
    if (st != Status::normal && st != Status::resume) return abandon(start, st);
    if (places && st == Status::normal && f.epoch == context::g_epoch && poke_at(n)) {
        stack::unwind();  // the value stays where the frame's arguments began
        return Status::normal;
    }
    Source s{n.block, st == Status::resume ? g_resume_at : n.end};
    ZUB_PASS(store_set_path(n.value, s, start, places));
    if (st == Status::normal) return Status::normal;
    g_resume_at = s.index;
    return Status::resume;
}

// Whether a branch's condition is read in place, its value of a type the branch takes: it raises
// and runs nothing, nor does an operator after it.
[[gnu::always_inline]] inline bool condition_read(const Node& condition, uint64_t mask, Cell& truth) {
    if (!condition.pure || (condition.guard && operator_after(condition)) || !condition.read(condition, truth))
        return false;
    const auto id = static_cast<uint32_t>(cell::type(truth));
    return id < 64 && ((mask >> id) & 1);
}

// The end of a construct's call: the block it chose run by its seq, its value the call's; none
// when it chose none.
inline Status end_chosen(const Form& f, const Node* chosen, Cell* start) {
    if (chosen) {
        const Status st = run_seq(f, *chosen);
        if (st != Status::normal) return abandon(start, st);
        g_args[0] = g_top[-1];
    } else {
        g_args[0] = cell::none();
    }
    finish(start);
    return Status::normal;
}

// if, unless or either: the native's frame with the condition and the blocks as its arguments,
// then the chosen block run as the native would run it, its value the call's.
[[gnu::noinline]] Status run_branch(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    const uint32_t number = native::entry_number(n.value);
    const Node& condition = *n.child[0];
    Cell truth;
    const bool read = condition_read(condition, shape.param[0].mask, truth);
    // An `if` or `unless` whose condition, read in place, takes no branch gives none, with no frame:
    // nothing ran that could see one (as a lean call makes none), and there was room for it.
    if (read && number != kEither && cell::truthy(truth) != (number == kIf) &&
        stack::g_frame_top < stack::g_frames + stack::kFrames) [[likely]] {
        stack::push(cell::none());
        return Status::normal;
    }
    Cell* const start = begin_call(n);
    if (read) {
        stack::push(truth);
    } else {
        const Status st = after_infix(f, condition, eval_node(f, condition));
        if (st != Status::normal) [[unlikely]] {
            if (st != Status::resume) return abandon(start, st);
            check(n.name, g_top[-1], shape.param[0].mask, shape.param[0].word);
            return resume_builtin(n, 1, g_resume_at, start);
        }
        check(n.name, g_top[-1], shape.param[0].mask, shape.param[0].word);
    }
    for (uint32_t k = 1; k < n.count; ++k) stack::push(n.child[k]->value);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    if (number == kEither) return end_chosen(f, n.child[cell::truthy_checked(g_args[0]) ? 1 : 2], start);
    return end_chosen(f, cell::truthy(g_args[0]) == (number == kIf) ? n.child[1] : nullptr, start);
}

// switch: the native's frame with its arguments laid out as a call of it lays them, then the block
// it would evaluate run by its seq, its value the call's. A block the form holds no seq for (its
// cases block changed) is the native's own to find and evaluate.
[[gnu::noinline]] Status run_switch(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    Cell* const start = begin_call(n);
    const Node& value = *n.child[0];
    const Status st = after_infix(f, value, eval_node(f, value));
    if (st != Status::normal) [[unlikely]] {
        if (st != Status::resume) return abandon(start, st);
        check(n.name, g_top[-1], shape.param[0].mask, shape.param[0].word);
        return n.refs ? resume_refined(f, n, 1, g_resume_at, start) : resume_builtin(n, 1, g_resume_at, start);
    }
    check(n.name, g_top[-1], shape.param[0].mask, shape.param[0].word);
    if (value.runs && f.epoch != context::g_epoch) [[unlikely]] {
        count_resume(n.kind);
        return n.refs ? resume_refined(f, n, 1, value.end, start) : resume_builtin(n, 1, value.end, start);
    }
    stack::push(n.child[1]->value);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    const int32_t* refinements = kNoRefinements.data();
    if (n.refs) {
        refinements = f.refs.data() + n.refs - 1;
        g_args[refinements[0]] = n.child[2]->value;
    }
    if (const int32_t chosen = switch_hashed(n, g_args[0]); chosen >= 0)
        return end_chosen(f, chosen ? n.child[chosen] : n.refs ? n.child[n.size - 1] : nullptr, start);
    if (Cell body; natives::switch_case(g_args[0], g_args[1], body)) {
        const Node* const chosen = case_seq(n, body);
        return chosen ? end_chosen(f, chosen, start) : enter_builtin(n.value, start, refinements);
    }
    return end_chosen(f, n.refs ? n.child[n.size - 1] : nullptr, start);
}

// case: the native's frame with its block as its argument, then each condition run by its node with
// the position in the block where it lies, as the native evaluates it, and the block after the
// first true one run by its seq, its value the call's. A condition that went on plainly, or after
// which the epoch moved, leaves the rest to the native's work from where it ended.
[[gnu::noinline]] Status run_case(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    Cell* const start = begin_call(n);
    const Cell& cases = n.child[0]->value;
    stack::push(cases);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    Cell* const base = g_top;
    for (uint32_t k = 1; k < n.size; k += 2) {
        const Node& c = *n.child[k];
        Status st;
        {
            PositionScope scope;
            cell::copy(g_position, cases);
            set_position_index(c.src);
            st = after_infix(f, c, eval_node(f, c));
        }
        if (st != Status::normal && st != Status::resume) [[unlikely]]
            return abandon(start, st);
        if (st == Status::resume || (c.runs && f.epoch != context::g_epoch)) [[unlikely]] {
            count_resume(n.kind);
            ZUB_PASS(natives::case_from(kNoRefinements.data(), st == Status::resume ? g_resume_at : c.end, true));
            finish(start);
            g_resume_at = n.end;
            return Status::resume;
        }
        const bool truth = cell::truthy_checked(g_top[-1]);
        g_top = base;
        if (truth) return end_chosen(f, n.child[k + 1], start);
    }
    return end_chosen(f, nullptr, start);
}

// The expressions of block `seq` (a form's root or a block written in place), each one's value left
// on the stack for `take`, until take answers false: by their nodes until one goes on plainly or
// the block changes, then eval_next's from there. `own`: the form, when it is the block's own, in
// use while its nodes run.
template <typename Take>
[[gnu::always_inline]] inline Status each_of(const Form& f, const Node& seq, Form* own, Take take) {
    const NodeId source = cell::series_node(seq.value);
    uint32_t at = cell::series_index(seq.value);
    bool more = true;
    {
        PositionScope scope;
        cell::copy(g_position, seq.value);
        std::optional<Running> running;
        if (own) running.emplace(*own);
        bool plain = false;
        for (uint32_t k = 0; k < seq.size && !plain && more; ++k) {
            const Node& e = *seq.child[k];
            set_position_index(e.src);
            Status st = after_infix(f, e, eval_node(f, e));
            at = e.end;
            if (st == Status::resume) {
                ZUB_ASSERT(g_resume_at > e.src);
                // An operator after the value so far (cells added while it ran) takes it.
                Source s{source, g_resume_at};
                st = takes_operators(e) ? operators(s) : Status::normal;
                at = s.index;
                plain = true;
            }
            if (st != Status::normal) return st;
            more = take();
            plain |= f.epoch != context::g_epoch;
        }
        if (more && !plain && seq.whole) at = length_of(source);
        if (more && !plain && !seq.whole) ++g_counters.walked_rests;
    }
    while (more && at < length_of(source)) {
        ZUB_PASS(interp::eval_next(seq.value, at));
        more = take();
    }
    return Status::normal;
}

// reduce over its block compiled in place: the native's frame with the block as its argument, each
// expression's value appended to the block made, as the native appends them; past an expression
// that went on plainly (or a block changed while it ran), the rest one expression at a time.
[[gnu::noinline]] Status run_reduce(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    const Node& seq = *n.child[0];
    Cell* const start = begin_call(n);
    stack::push(seq.value);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    const NodeId made = cell::series_node(*stack::push(block::make(seq.size)));
    Cell* const base = g_top;
    const Status st = each_of(f, seq, nullptr, [&] {
        block::append(made, g_top[-1]);
        g_top = base;
        safe_point();
        return true;
    });
    if (st != Status::normal) return abandon(start, st);
    g_args[0] = base[-1];
    finish(start);
    return Status::normal;
}

// any or all over its block compiled in place: the native's frame with the block as its argument,
// its expressions run until one decides (a truthy value for any, a falsy one for all), as the
// native runs them; past an expression that went on plainly (or a block changed while it ran), the
// rest one expression at a time.
[[gnu::noinline]] Status run_any_all(const Form& f, const Node& n) {
    const bool any = native::entry_number(n.value) == kAny;
    const signatures::Shape& shape = shape_of(n.value);
    const Node& seq = *n.child[0];
    Cell* const start = begin_call(n);
    stack::push(seq.value);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    Cell* const base = g_top;
    // The last value, read before anything else runs: it decides, or the next one replaces it.
    Cell last = cell::none();
    bool decided = false;
    const Status st = each_of(f, seq, nullptr, [&] {
        last = g_top[-1];
        g_top = base;
        decided = cell::truthy(last) == any;
        return !decided;
    });
    if (st != Status::normal) return abandon(start, st);
    g_args[0] = any == decided ? last : cell::none();
    finish(start);
    return Status::normal;
}

// A round of a loop node's block once its form is stale: by the form the block then has of its own
// (taken over, kept in `own` for the rounds after), or walked, as the native's rounds would be.
[[gnu::noinline]] Status stale_round(const Node& seq, Form*& own) {
    if (!own || own->epoch != context::g_epoch) own = find(seq.value);
    if (!own) return run_block<Road::plain, true, false>(seq.value, true);
    depth::check();
    safe_point();
    return run_form(*own, true);
}

// A round of a loop node's block, its value in `value`: by its seq while the form stands.
Status loop_round(const Form& f, const Node& seq, Cell& value, Form*& own) {
    const Status st = f.epoch == context::g_epoch ? run_seq(f, seq) : stale_round(seq, own);
    if (st == Status::normal) cell::copy(value, g_top[-1]);
    return st;
}

// while, until, loop, repeat or forever: the native's frame with its arguments, then its rounds as
// the native makes them, each block run by its seq.
[[gnu::noinline]] Status run_loop(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    Cell* const start = begin_call(n);
    for (uint32_t p = 0; p < n.count; ++p) {
        const Node& a = *n.child[p];
        const signatures::Param& param = shape.param[p];
        if (a.kind == Kind::seq || param.kind != signatures::fetch_evaluated) {
            stack::push(a.value);  // a block, or repeat's word, taken as it is
        } else if (const Status st = after_infix(f, a, eval_node(f, a)); st != Status::normal) [[unlikely]] {
            if (st != Status::resume) return abandon(start, st);
            check(n.name, g_top[-1], param.mask, param.word);
            return resume_builtin(n, p + 1, g_resume_at, start);
        }
        check(n.name, g_top[-1], param.mask, param.word);
    }
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    const Node& body = *n.child[n.count - 1];
    Form* own_body = nullptr;
    Form* own_test = nullptr;
    // Rounds run closed while what their blocks read was found plain and only closed rounds ran.
    std::optional<ClosedRounds> closed;
    bool plain_body = false;
    bool plain_test = false;
    ClosedTries body_tries, test_tries;
    // A block runs by the loop's form while it stands, else by the form it takes over (own).
    const auto closed_round = [&](const Node& seq, Form*& own, bool& plain, Cell& value, ClosedTries& tries) {
        const Form* form = &f;
        const Node* block = &seq;
        if (f.epoch != context::g_epoch) {
            if (!own || own->epoch != context::g_epoch) {
                plain = false;
                own = find(seq.value);
                if (!own || (own->locals && own->locals != f.locals)) return false;
            }
            form = own;
            block = own->top;
        }
        if (!plain || block->rechecks) {
            if (!tries.due()) [[unlikely]]
                return false;
            if (block->closed_expression == kNotClosed || !ClosedRounds::ready(*form, *block, plain)) {
                tries.failed();
                return false;
            }
            tries.ran();
        }
        if (!closed) closed.emplace();
        if (block->gives_up) [[unlikely]] {
            if (ClosedRounds::round_giving_up(*form, *block, value)) return true;
            plain = false;
            tries.failed();
            return false;
        }
        closed->round(*block, value);
        return true;
    };
    const auto run_body = [&](Cell& value) {
        if (closed_round(body, own_body, plain_body, value, body_tries)) return ClosedRounds::ended();
        plain_body = plain_test = false;
        return loop_round(f, body, value, own_body);
    };
    Cell value = cell::unset();
    Status st = Status::normal;
    switch (native::entry_number(n.value)) {
        case kWhile: {
            const Node& test = *n.child[0];
            // The common condition, a comparison read in place, runs nothing; beside a body whose
            // rounds run closed it runs closed too, cheaper than a read once its values are
            // checked (`any`/`all` of lean reads read in place cost several times a closed round).
            const auto condition = [&](Cell& truth) {
                if (((plain_body || plain_test) && closed_round(test, own_test, plain_test, truth, test_tries)) ||
                    (test.pure && f.epoch == context::g_epoch && test.read(test, truth)) ||
                    closed_round(test, own_test, plain_test, truth, test_tries))
                    return ClosedRounds::ended();
                plain_body = plain_test = false;
                return loop_round(f, test, truth, own_test);
            };
            st = loops::while_rounds(condition, run_body);
            break;
        }
        case kUntil: st = loops::until_rounds(run_body, value); break;
        case kForever: st = loops::rounds(run_body, value, [] { return true; }); break;
        case kLoop: {
            const int32_t count = loops::count_of(g_args[0]);
            if (count <= 0) {
                value = cell::none();
                break;
            }
            int32_t i = 0;
            st = loops::rounds(run_body, value, [&] { return i++ < count; });
            break;
        }
        default: {  // repeat
            const int32_t count = loops::count_of(g_args[1]);
            if (count <= 0) {
                value = cell::none();
                break;
            }
            int32_t i = 0;
            loops::LoopWord word(g_args[0]);
            st = loops::rounds(run_body, value, [&] {
                if (++i > count) return false;
                word.store_count(i);
                if (!word.direct()) plain_body = false;  // a handler ran
                return true;
            });
        }
    }
    if (st != Status::normal) return abandon(start, st);
    g_args[0] = value;
    finish(start);
    return Status::normal;
}

// How each runner kind of node runs (node_kinds.def).
namespace runners {
[[gnu::always_inline]] inline Status value(const Form&, const Node& n) {
    stack::push(n.value);
    return Status::normal;
}
[[gnu::always_inline]] inline Status word(const Form& f, const Node& n) {
    const Cell* slot = word_slot(n);
    if (type_group::in(kPlainValue, cell::type(*slot))) [[likely]] {
        stack::push(*slot);
        return Status::normal;
    }
    // It names a call now, or holds no value; a word compiled before it named one (as a
    // program's words are, their function's body compiled at its first call) makes its
    // form compile again, the call known.
    if (n.kind == Kind::word) {
        made_stale(f);
        ++g_counters.stale_read;
    }
    return walk_read(n);
}
[[gnu::always_inline]] inline Status get_word(const Form&, const Node& n) {
    stack::push(*context::get(n.value));
    return Status::normal;
}
[[gnu::always_inline]] inline Status path(const Form& f, const Node& n) {
    if (const Cell* field = node_field_value(n); field && type_group::in(kPlainValue, cell::type(*field))) [[likely]] {
        stack::push(*field);
        return Status::normal;
    }
    made_stale(f);  // no longer such a field, or one holding a call: compiled again
    ++g_counters.stale_read;
    // A method there is called as one by the next compilation, a pair's part read as one; any other
    // value is read through its type's path, as are the form's other paths through the same word.
    if (!late_path(f, n.value)) no_field(f, n.value);
    return walk_read(n);
}
// A pick is a read that met something else (a call, another type, an error); a get-argument is
// only ever an argument, fetched by its call.
[[gnu::always_inline]] inline Status walk(const Form&, const Node& n) { return walk_node(n); }
[[gnu::always_inline]] inline Status set_word(const Form& f, const Node& n) { return run_set_word(f, n); }
[[gnu::always_inline]] inline Status set_path(const Form& f, const Node& n) { return run_set_path(f, n); }
[[gnu::always_inline]] inline Status pick_at(const Form& f, const Node& n) { return run_pick_at(f, n); }
[[gnu::always_inline]] inline Status builtin(const Form& f, const Node& n) {
    if (n.dynamic) [[unlikely]]
        return run_dynamic(f, n);
    if (n.reads_args) return run_read(f, n);
    return run_builtin(f, n);
}
[[gnu::always_inline]] inline Status function(const Form& f, const Node& n) {
    if (n.dynamic) [[unlikely]]
        return run_dynamic(f, n);
    return run_call(f, n);
}
[[gnu::always_inline]] inline Status op(const Form& f, const Node& n) { return run_op(f, n); }
// The constructs whose last cell is a block taken as written: a local after one that holds an
// operator takes that block as its left operand, as the walk reads it, before the construct runs.
template <Status (*runner)(const Form&, const Node&)>
[[gnu::always_inline]] inline Status unless_block_taken(const Form& f, const Node& n) {
    if (n.guard && operator_after(n)) [[unlikely]]
        return walk_node(n);
    return runner(f, n);
}
inline Status run_any_reduce(const Form& f, const Node& n) {
    return native::entry_number(n.value) == kReduce ? run_reduce(f, n) : run_any_all(f, n);
}
[[gnu::always_inline]] inline Status branch(const Form& f, const Node& n) {
    return unless_block_taken<run_branch>(f, n);
}
[[gnu::always_inline]] inline Status switch_(const Form& f, const Node& n) {
    return unless_block_taken<run_switch>(f, n);
}
[[gnu::always_inline]] inline Status case_(const Form& f, const Node& n) { return unless_block_taken<run_case>(f, n); }
[[gnu::always_inline]] inline Status reduce(const Form& f, const Node& n) {
    return unless_block_taken<run_any_reduce>(f, n);
}
[[gnu::always_inline]] inline Status loop(const Form& f, const Node& n) { return unless_block_taken<run_loop>(f, n); }
[[gnu::always_inline]] inline Status seq(const Form& f, const Node& n) { return run_seq(f, n); }
}  // namespace runners

#define ZUB_NODE(kind, children, covers, runs, reader, runner, ...) \
    case Kind::kind: return runners::runner(f, n);
[[gnu::hot]] Status run(const Form& f, const Node& n) {
    switch (n.kind) {
#include "evaluator/interp/node_kinds.def"
    }
    return Status::normal;
}

// A block's expressions by their nodes, from the seq's: the result pushed. The rest of the block
// (what was not compiled, or all after a guard failed) is evaluated plainly.
[[gnu::hot]] Status run_expressions(const Form& f, const Node& seq) {
    PositionScope scope;
    Cell* const base = g_top;
    [[maybe_unused]] const stack::Frame* const frames = stack::g_frame_top;
    cell::copy(g_position, seq.value);
    const NodeId block = cell::series_node(seq.value);
    uint32_t at = cell::series_index(seq.value);
    const uint32_t count = seq.size;
    bool operand = false;  // the value on top takes an operator after it: no set-word's
    for (uint32_t k = 0; k < count; ++k) {
        const Node& e = *seq.child[k];
        operand = takes_operators(e);
        ZUB_ASSERT(f.epoch == context::g_epoch);  // once it moved, the rest went on plainly
        set_position_index(e.src);
        const Status st = e.closed_expression != kNotClosed && run_closed_expression(f, e)
                              ? Status::normal
                              : after_infix(f, e, eval_node(f, e));
        ZUB_ASSERT(stack::g_frame_top == frames);  // each node pops the frames it marked, however it ends
        if (st != Status::normal) [[unlikely]] {
            if (st != Status::resume) {
                g_top = base;
                return st;
            }
            // Past the block's end only once it changed (shrunk), which made the form stale.
            ZUB_ASSERT(g_resume_at > e.src && (g_resume_at <= length_of(block) || f.epoch != context::g_epoch));
            at = g_resume_at;
            goto rest;
        }
        at = e.end;
        if (k + 1 == count) break;
        g_top = base;
        safe_point();
    }
    // A block compiled to its end ends with its last node unless it changed, which made the form
    // stale.
    if (!seq.whole || (f.epoch != context::g_epoch && at < length_of(block))) {
        if (!seq.whole) ++g_counters.walked_rests;
    rest:
        Source s{block, at};
        if (g_top != base && operand) {
            // An operator after the value so far (cells added while it ran) takes it.
            const Status st = operators(s);
            if (st != Status::normal) {
                g_top = base;
                return st;
            }
        }
        while (!s.at_end()) {
            g_top = base;
            safe_point();
            set_position_index(s.index);
            const Status st = expression(s, true);
            if (st != Status::normal) {
                g_top = base;
                return st;
            }
        }
    }
    if (g_top == base) stack::push(cell::unset());
    return Status::normal;
}

// A paren's or a branch's block, as run_block runs it: the depth checked, a safe point first.
Status run_seq(const Form& f, const Node& n) {
    depth::check();
    safe_point();
    return run_expressions(f, n);
}

}  // namespace form

// A block's expressions by its form: run_block's road when the block has one.
bool run_form_closed(form::Form& f, Cell& value, bool& plain) {
    const form::Node& root = *f.top;
    if (root.closed_expression == form::kNotClosed) return plain = false;
    form::Running running(f);
    if (form::ClosedRounds::native_round(f, root, value, plain)) return true;
    return plain = false;
}

// each_expression by the block's form: the values its nodes give until one goes on plainly, the
// block changes or `take` runs code that makes the form stale, then eval_next's from there.
Status form_expressions(form::Form& f, [[maybe_unused]] const Cell& block, Take take, void* context) {
    depth::check();
    return form::each_of(f, *f.top, &f, [&] { return take(context); });
}

bool run_form_next(const Cell& block, uint32_t& index, Status& st) {
    const NodeId node = cell::series_node(block);
    form::Form* f;
    if (index == cell::series_index(block)) {
        // The block's evaluation begins: counted, so a block evaluated so twice is compiled.
        f = form::find(block);
        if (!f) return false;
        f->next = 0;
    } else {
        // Within it: the form standing for the block, as find would give it, compiling nothing.
        const uint32_t number = memory::buffer(node)->spare;
        if (number == 0 || number == form::kSeen || number > form::g_forms.size()) return false;
        f = form::g_forms[number - 1].get();
        if (!f || !form::current(*f, block)) return false;
    }
    const form::Node& root = *f->top;
    uint32_t k = f->next;
    if (k >= root.size || root.child[k]->src != index) {
        for (k = 0; k < root.size && root.child[k]->src != index; ++k) {
        }
        if (k == root.size) return false;
    }
    const form::Node& e = *root.child[k];
    f->next = k + 1;
    form::Running running(*f);
    st = form::after_infix(*f, e, form::eval_node(*f, e));
    if (st == Status::normal) {
        index = e.end;
    } else if (st == Status::resume) {
        ZUB_ASSERT(form::g_resume_at > e.src);
        index = form::g_resume_at;
        st = Status::normal;
    }
    return true;
}

[[gnu::hot]] Status run_form(form::Form& f, bool keep) {
    form::Running running(f);
    ZUB_PASS(form::run_expressions(f, *f.top));
    if (!keep) {
        cell::copy(*g_args, g_top[-1]);
        g_top = g_args + 1;
    }
    return Status::normal;
}

}  // namespace zub::interp::detail
