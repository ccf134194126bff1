// Fast path: the plain call road (fast_calls.h): natives, actions and functions called plainly,
// and methods.
#include "evaluator/interp/fast_calls.h"

#include <array>

#include "evaluator/interp/fast_conditionals.h"
#include "evaluator/interp/fast_integers.h"
#include "evaluator/interp/fast_lean.h"
#include "evaluator/interp/form.h"

namespace zub::interp::detail {

// ---- plain calls ---------------------------------------------------------------------------------
// The common call: a word (or an operator) in a block evaluated plainly, not apply, no refinements
// from a path. The same steps as invoke's, with what cannot occur left out.

[[gnu::hot]] Status call_builtin_plain(const Cell& fn, const Cell& name, Source& s, Cell* start, bool infix) {
    ZUB_ASSERT(!g_walk);
    const bool native = cell::is(fn, TypeId::native);
    if (!infix && !g_compiled) {
        const uint32_t number = native::entry_number(fn);
        if (native) {
            if (number <= kLastConditional) return conditional_call(fn, name, s, start, number);
            if (number == kReturn) return return_call(fn, name, s, start);
        } else if (kLeanActions[number - 1] != actions::Lean::none && lean_call(fn, s, start)) {
            return Status::normal;
        }
    }
    const signatures::Shape& shape = shape_of(fn);
    mark_call(fn, name, infix ? start : start + 1);
    uint32_t p = 0;
    if (infix) {
        check(name, g_args[0], shape.param[0].mask, shape.param[0].word);
        p = 1;
    }
    for (; p < shape.fixed; ++p) {
        const signatures::Param& param = shape.param[p];
        const Status st = param.kind == signatures::fetch_evaluated
                              ? fetch_plain(s, param.mask, name, param.word, infix && p == 1)
                              : fetch_other(s, param.kind, param.types, name, param.word, false, false);
        if (st != Status::normal) return abandon(start, st);
    }
    for (p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    if (infix && cell::is(g_args[0], TypeId::integer) && cell::is(g_args[1], TypeId::integer) &&
        integer_result(fast_kind(fn), cell::as_integer(g_args[0]), cell::as_integer(g_args[1]), g_args[0])) {
        // An operator between integers whose right operand took an evaluation of its own.
        finish(start);
        return Status::normal;
    }
    if (native) {
        const Status st = natives::g_entries[native::entry_number(fn) - 1](kNoRefinements.data());
        ++context::g_changes;  // whatever the call changed
        if (st != Status::normal) return abandon(start, st);
    } else {
        actions::g_entries[native::entry_number(fn) - 1](kNoRefinements.data());
        ++context::g_changes;
    }
    finish(start);
    return Status::normal;
}

// `path`: the path the function was reached through, with no refinements after it (a method);
// a separate instance, so the plain call carries no test of it.
template <bool method>
[[gnu::hot]] [[gnu::noinline]] Status call_function_framed(const Cell& fn, const Cell& name, Source& s, Cell* start,
                                                           bool infix, const Cell* path) {
    ZUB_ASSERT(!g_walk);
    Cell cached = function::arg_cache(fn);
    stack::Frame* frame = mark_plain_function(name, infix ? start : start + 1);
    // Values both: fetching the arguments cannot move them.
    const Cell body = function::more_at(fn, function::kBody);
    if (!cell::is(cached, TypeId::block)) cached = build_cache(fn);
    const NodeId cache = cell::series_node(cached);
    const auto plan = static_cast<int32_t>(function::cache_plan(cached));
    if (plan == Plan::kGeneral || (infix && Plan::arity(plan) == 0)) {
        const Status st = fetch_function(fn, name, s, method ? path : nullptr,
                                         method ? length_of(cell::series_node(*path)) : 0, infix, infix);
        if (st != Status::normal) return abandon(start, st);
    } else {
        const NodeId context = function::context_of(fn);
        const uint32_t arity = Plan::arity(plan);
        uint32_t k = 0;
        if (infix) {
            check(name, g_args[0], cells_of(cache)[0], ArgWord{context, 0});
            k = 1;
        }
        if (Plan::default_types(plan)) {
            for (; k < arity; ++k) {
                const Status st = fetch_plain(s, kAnyValue, name, ArgWord{context, k}, infix && k == 1, method);
                if (st != Status::normal) return abandon(start, st);
            }
        }
        for (; k < arity; ++k) {
            // A copy, read again for each argument: evaluating one may move the cache.
            const Cell types = cells_of(cache)[k];
            const Status st = fetch_plain(s, types, name, ArgWord{context, k}, infix && k == 1, method);
            if (st != Status::normal) return abandon(start, st);
        }
        if (g_compiled && !infix && form::closed_body(body) && call_body_closed(fn, plan, start, frame))
            return Status::normal;
        if (const uint32_t locals = Plan::locals(plan)) function::push_refinement_defaults(locals);
    }
    enter_values(frame, function::context_of(fn));
    const Status st = run_body(frame, body);
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

template Status call_function_framed<false>(const Cell& fn, const Cell& name, Source& s, Cell* start, bool infix,
                                            const Cell* path);
template Status call_function_framed<true>(const Cell& fn, const Cell& name, Source& s, Cell* start, bool infix,
                                           const Cell* path);

// A method: the function `field` holds, reached through an object path, called.
[[gnu::hot]] [[gnu::noinline]] Status method_call(const Cell& path, Source& s, const Cell* field) {
    const Cell fn = *field;
    const uint32_t end = length_of(cell::series_node(path));
    const Cell name = cells_of(cell::series_node(path))[end - 1];
    if (!cell::is(fn, TypeId::function) || s.mode != 0 || trace::g_active)
        return invoke(fn, name, s, &path, end, false);
    depth::check();
    Cell* const start = stack::push(fn);
    return call_function_plain<true>(fn, name, s, start, false, &path);
}

}  // namespace zub::interp::detail
