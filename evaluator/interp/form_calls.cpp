// Running compiled forms' calls of functions and routines: a function node's call, closed where
// its callee's body runs closed (call_runs_closed), its body by its form; a call through a path of
// its refinements; a dynamic call through a word of a function's context. The model is described
// in form.h.
#include <bit>
#include <cstring>

#include "evaluator/interp/form.h"
#include "evaluator/interp/form_run.h"
#include "evaluator/interp/internal.h"

namespace zub::interp::detail {
namespace form {

// The types a function's argument takes, checked as the plain road checks them.
inline void check_argument(const Node& n, int32_t plan, uint32_t k) {
    check_planned(n.value, n.name, plan, g_top[-1], k);
}

// The body's form when it has one to run as it stands, compiling nothing.
inline Form* current_form(const Cell& body) {
    const NodeId node = cell::series_node(body);
    const uint32_t number = memory::buffer(node)->spare;
    if (!numbered(number)) return nullptr;
    Form* const f = g_forms[number - 1].get();
    if (!current(*f, node, cell::series_index(body)) || f->empty) return nullptr;
    ++f->found;
    return f;
}

// The form a function node's callee runs its body by: the one its last call found while that is
// current (a form runs only at its own epoch) and still the body's (forms are kept for other blocks
// once theirs is freed), else the body's own; null while the body has none. A body is compiled by
// enter_function, once the call's values are in place: the compiler reads what the words of the
// function's context hold.
[[gnu::always_inline]] inline Form* callee_form(const Node& n, const Cell& body) {
    Form* c = n.callee;
    if (c && still_current(*c, cell::series_node(body))) [[likely]] {
        ++c->found;  // the churn rule counts the runs a node's callee makes as find's
        return c;
    }
    // A callee the closed judge took as another copy's form (share_form) stays the node's: its
    // closed runs read it, while the plain road calls the copy as it finds it.
    Form* const found = current_form(body);
    if (found) n.callee = found;
    return found;
}

Status run_expressions(const Form& f, const Node& seq);

// Whether a call of `fn`, its values laid out at the arguments base, runs closed by `callee`
// (call_runs_closed), its arguments all values a word gives as it is.
// Whether the body calls through its value `k` (Form::through).
inline bool through_slot(const Form& callee, uint32_t k) {
    for (const Node* n : callee.through)
        if (n->name.w3 == k) return true;
    return false;
}

// Whether a closed run of `callee` takes its call's first `count` values: values a word gives as it
// is, but where the body calls through them (a function, judged by through_plain). A call that
// tries again framed (`framed`: false) leaves its miss to be counted there.
inline bool closed_values(const Form& callee, const Cell* values, uint32_t count, bool framed = true) {
    for (uint32_t k = 0; k < count; ++k)
        if (!type_group::in(kClosedValue, cell::type(values[k])) && !through_slot(callee, k)) [[unlikely]]
            return false;
    if (callee.through.empty()) [[likely]]
        return true;
    if (!through_plain(callee, values, count)) {
        if (framed) ++g_counters.through_framed;
        return false;
    }
    ++g_counters.through_calls;
    return true;
}

inline bool closed_entry(const Form& callee, const Cell& fn, uint32_t arity) {
    return call_runs_closed(callee, fn, From::laid) && (callee.outer.empty() || outer_plain(callee, fn)) &&
           closed_values(callee, g_args, arity);
}

// A routine's entry over its arguments laid out, and the call left, as invoke leaves it.
[[gnu::noinline]] Status enter_routine(const Node& n, int32_t plan, Cell* start) {
    push_tail(n.value, plan);
    const Status st = run_routine(n.value);
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

// A library function's body that is one call of a routine (Form::direct), its arguments read in
// place and laid out above the function's values, the routine's entry run over them in the frame
// the walk marks for it, so a recursion through such wrappers counts as many frames on every road
// (an error in a library function is reported at the program's call of it all the same, and the
// stack it lists leaves library routines out). The body's expression runs as it stands
// where an argument cannot be read so (a word that calls, an operator after it) or the routine's
// types refuse it, which raises there.
[[gnu::noinline]] Status run_direct(const Form& f) {
    const Node& seq = *f.top;
    const Node& e = *seq.child[0];
    const Cell& cache = function::arg_cache(e.value);
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    if (!cell::is(cache, TypeId::block) || plan == Plan::kGeneral || Plan::arity(plan) != e.count) [[unlikely]]
        return run_expressions(f, seq);
    PositionScope scope;
    cell::copy(g_position, seq.value);
    set_position_index(e.src);
    Cell* const base = g_top;
    [[maybe_unused]] Cell* const args = g_args;
    mark_call(e.value, e.name, base);
    for (uint32_t k = 0; k < e.count; ++k) {
        const Node& a = *e.child[k];
        Cell v;
        if ((a.guard && operator_after(a)) || !a.read(a, v) ||
            !(Plan::default_types(plan) ? !cell::is(v, TypeId::unset)
                                        : typeset::contains(cells_of(cell::series_node(cache))[k], cell::type(v))))
            [[unlikely]] {
            stack::unwind_drop();
            return run_expressions(f, seq);
        }
        stack::push(v);
    }
    push_tail(e.value, plan);
    const Status st = run_routine(e.value);
    if (st == Status::normal) stack::unwind();
    else stack::unwind_drop();
    ZUB_ASSERT(g_args == args);
    return st;
}

// What a call node's run of its body's form (or the routine it hands its values to) leaves: the
// body's value made the call's, or its stop passed on as the body's result.
[[gnu::always_inline]] inline Status body_left(Cell* start, Status st) {
    if (st == Status::normal) [[likely]] {
        cell::copy(*start, g_top[-1]);  // the body's value, the call's
        stack::unwind();
        g_top = start + 1;
        return Status::normal;
    }
    st = body_result(st);
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

// Whether an operator follows argument `a` of a wrapper's routine as the walk reads its body: the
// call's own value after it read in `values`, where its frame holds them (the running form's
// locals are the caller's), else the cell after it.
inline bool operator_follows(const Node& a, const Cell* values) {
    if (a.follower) return cell::is(values[a.follower - 1], TypeId::op);
    return operator_after(a);
}

// The types slot `slot` of a call of function `fn` (its cache planned `plan`) may hold as its
// values are laid out, ids below 64 as bits (typeset::low_mask): a fixed argument's types, a
// refinement's logic!, its argument's types or none!, a /local's logic! or none!.
uint64_t slot_types(const Cell& fn, int32_t plan, uint32_t slot) {
    const NodeId cache = cell::series_node(function::arg_cache(fn));
    const Cell* entries = cells_of(cache);
    if (slot < Plan::arity(plan)) return typeset::low_mask(Plan::default_types(plan) ? g_default_types : entries[slot]);
    constexpr uint64_t kLocal = type_group::bit(TypeId::logic) | type_group::bit(TypeId::none);
    uint32_t at = Plan::arity(plan);
    for (uint32_t k = Plan::arity(plan), length = length_of(cache); k < length; ++k) {
        const Cell& entry = entries[k];
        if (cell::is(entry, TypeId::integer)) return kLocal;  // the /local word and its words
        const bool refinement = cell::is(entry, TypeId::refinement);
        if (!refinement && (entry.header & kKindMask) >> kKindShift == kReturnKind) continue;
        if (at++ == slot)
            return refinement ? type_group::bit(TypeId::logic)
                              : typeset::low_mask(entry) | type_group::bit(TypeId::none);
    }
    return kLocal;
}

// Which of a wrapper's routine arguments need no check at any call of `fn`, found at one: a value
// written whose type the routine takes; a value of the call (a word's or get-word's) whose every
// type its slot may hold is one the routine takes and, for a word, one a word gives as it is. An
// argument followed by one of the call's values needs that slot to hold no operator.
[[gnu::noinline]] uint32_t settle_wrapper(const Node& n, const Form& callee, const Cell& cache, int32_t own) {
    const Node& e = *callee.top->child[0];
    const auto plan = static_cast<int32_t>(function::cache_plan(function::arg_cache(n.value)));
    uint32_t settled = 0;
    for (uint32_t k = 0; k < e.count && plan != Plan::kGeneral; ++k) {
        const Node& a = *e.child[k];
        const uint64_t taken = Plan::default_types(own) ? ~type_group::bit(TypeId::unset)
                                                        : typeset::low_mask(cells_of(cell::series_node(cache))[k]);
        bool holds =
            a.kind == Kind::value
                ? type_group::in(taken, cell::type(a.value))
                : (slot_types(n.value, plan, a.value.w3) & ~(a.kind == Kind::local ? taken & kPlainValue : taken)) == 0;
        if (holds && a.guard)
            holds = a.follower && !type_group::in(slot_types(n.value, plan, a.follower - 1u), TypeId::op);
        if (holds) settled |= 1u << k;
    }
    callee.wrapped = n.value;
    callee.wrapped_types = cell::series_node(cache);
    callee.wrapped_settled = settled;
    ++g_counters.settled_wrappers;
    return settled;
}

// A library function's call whose body only hands its values to a routine (Form::passes: `cut
// series dlm`), its arguments laid out and checked in its frame: the routine's arguments taken
// from that frame, its frame marked over them and its entry run, as run_direct would from the
// body's form, with no run of the form begun. The function's values are moved into place as the
// walk moves them (code the routine runs, as rejoin's, may read the function's words), and an
// error leaving the routine leaves the body as it would. False, nothing done, where an argument
// is one the routine's types refuse, or a word its body reads is an operator's now: the body's
// form then runs, and raises as the walk raises. The checks that hold for any call of the
// function are settled at its first (settle_wrapper), kept in the form while it calls the same.
[[gnu::noinline]] bool run_wrapper(const Node& n, const Form& callee, Cell* start, stack::Frame* frame, Status& out) {
    const Node& seq = *callee.top;
    const Node& e = *seq.child[0];
    const Cell routine = e.value;  // the routine may run code that changes the body: its own copy
    const Cell& cache = function::arg_cache(routine);
    const auto own = static_cast<int32_t>(function::cache_plan(cache));
    if (!cell::is(cache, TypeId::block) || own == Plan::kGeneral || Plan::arity(own) != e.count) [[unlikely]]
        return false;
    Cell* const values = g_args;
    const uint32_t settled =
        callee.wrapped_types == cell::series_node(cache) && std::memcmp(&callee.wrapped, &n.value, sizeof(Cell)) == 0
            ? callee.wrapped_settled
            : settle_wrapper(n, callee, cache, own);
    // Only the arguments no call was found to hold are looked at: most wrappers' are none.
    const uint32_t all = e.count >= 32 ? ~0u : (1u << e.count) - 1u;
    for (uint32_t rest = ~settled & all; rest != 0; rest &= rest - 1u) {
        const auto k = static_cast<uint32_t>(std::countr_zero(rest));
        const Node& a = *e.child[k];
        const Cell& v = a.kind == Kind::value ? a.value : values[a.value.w3];
        // A word gives its value as it is only where it names no callable and has one; a get-word
        // gives any.
        if ((a.kind == Kind::local && !type_group::in(kPlainValue, cell::type(v))) ||
            (a.guard && operator_follows(a, values)) ||
            !(Plan::default_types(own) ? !cell::is(v, TypeId::unset)
                                       : typeset::contains(cells_of(cell::series_node(cache))[k], cell::type(v))))
            [[unlikely]] {
            ++g_counters.refused_wrappers;
            return false;
        }
    }
    ++g_counters.inlined_wrappers;
    enter_values(frame, function::context_of(n.value));
    frame->flags |= stack::frame_flag::body;
    safe_point();
    Status st;
    try {
        CallSiteNote note(frame);
        PositionScope scope;
        cell::copy(g_position, seq.value);
        set_position_index(e.src);
        mark_call(routine, e.name, g_top);
        if (static_cast<uint32_t>(stack::g_cells + stack::kCells - g_top) < e.count) stack::overflow();
        // Through locals: a cell stored through g_top could be g_top itself or a node, for all the
        // compiler knows, which would have it load both again for each argument.
        Cell* top = g_top;
        const Node* const* const child = e.child;
        for (uint32_t k = 0, count = e.count; k < count; ++k) {
            const Node& a = *child[k];
            *top++ = a.kind == Kind::value ? a.value : values[a.value.w3];
        }
        g_top = top;
        push_tail(routine, own);
        st = run_routine(routine);
        if (st == Status::normal) stack::unwind();
        else stack::unwind_drop();
        note.dismiss();
    } catch (const LibraryThrown&) {
        leave_body(frame);
    }
    out = body_left(start, st);
    return true;
}

// A closed run of function `fn`'s body by `callee` over its values laid out, begun in its call's
// `frame`, and the call left: an error raised in library code leaves the body as run_body lets it
// (leave_closed_body, as the frame holds no context yet). False, the frame as it was, where the
// run was given up.
inline bool run_closed_call(const Form& callee, const Cell& fn, int32_t plan, Cell* start, stack::Frame* frame) {
    const uint8_t flags = frame->flags;
    frame->flags |= stack::frame_flag::body;
    bool ran;
    try {
        CallSiteNote note(frame);
        ran = run_closed(callee, g_args, Plan::arity(plan) + Plan::locals(plan), *start);
        note.dismiss();
    } catch (const LibraryThrown&) {
        leave_closed_body(fn, frame);
    }
    if (!ran) [[unlikely]] {
        frame->flags = flags;
        return false;
    }
    stack::unwind();  // its frame restores nothing: no values were moved
    g_top = start + 1;
    return true;
}

// ---- keep in place ---------------------------------------------------------------------------
// A collect call's keep is a function whose body hands its value to collect-keep, which appends it
// to the buffer its body's `collected` names: a call's frame, its body's run and the routine's frame
// and entry, some 900 instructions, for an append of about 50. Where what the body would do is
// plain, the call does it in place of the body, its own frame standing as the walk marks it: the
// body still the library keep's (set_kept_keep) cell for cell but for where `collected` is bound,
// its `keep-value` still the routine, and the buffer an unwatched block taking one value (a block
// kept without /only is spliced: the body's road). What the body's road does there is the same
// append (block::append_value), with no code run and no error raised.
struct KeepShape {
    NodeId arguments = 0;  // the library keep's argument list, shared by every keep made from it
    NodeId context = 0;    // and its context, to which :value and only are bound
    Cell head[3]{};        // its body's first three cells: keep-value :value only
    Cell collected{};      // its last: the `collected` word, bound to a collect call's object
    Cell routine{};        // what keep-value holds: collect-keep
};
KeepShape g_keep_shape;

// Whether `fn` is a keep whose call the evaluator may make in place. Never allocates.
[[gnu::noinline]] bool keep_in_place(const Cell& fn, const Cell* values, bool only) {
    const KeepShape& k = g_keep_shape;
    const Cell& body = function::held_body(fn);  // a keep's is never pending: this makes none
    if (fn.w1 != k.context || !cell::is(body, TypeId::block) || trace::g_active) return false;
    SeriesBuffer* b = memory::buffer(cell::series_node(body));
    const uint32_t at = cell::series_index(body);
    if (b->length() != at + 4) return false;
    const Cell* cells = b->cells() + at;
    if (std::memcmp(cells, k.head, sizeof k.head) != 0 || cells[3].header != k.collected.header ||
        cells[3].w2 != k.collected.w2 || context::kind_of(cells[3].w1) != context::Kind::object ||
        std::memcmp(context::get(cells[0]), &k.routine, sizeof(Cell)) != 0)
        return false;
    const Cell buffer = *context::get(cells[3]);
    if (!cell::is(buffer, TypeId::block) || (memory::buffer(cell::series_node(buffer))->flags & series_flag::watched) ||
        (!only && type_group::in(type_group::block_like, cell::type(values[0]))))
        return false;
    (void)block::append_value(buffer, values[0]);  // may collect: the value is the call's, on the stack
    ++g_counters.kept_in_place;
    return true;
}

// A method's node whose path reaches another function than it called last (each object's own
// copy of the method, as a round goes through objects): that one taken, where it takes as many
// evaluated arguments (adopt), as a dynamic node takes what its word holds.
bool adopt(const Node& n, const Cell& fn);
void late_callee(const Node& n);
[[gnu::noinline]] bool adopt_method(const Node& n) {
    const Cell* field = object_path_field(n.path);
    return field && adopt(n, *field);
}

// A function's body over its arguments laid out (and the slots after them, when `laid`), and the
// call left: by the body's form when it has one, as run_body would run it.
inline Status enter_function(const Node& n, int32_t plan, Cell* start, stack::Frame* frame, bool laid = false) {
    if (cell::is(n.value, TypeId::routine)) [[unlikely]]
        return enter_routine(n, plan, start);
    // A keep, its /only laid out by a path of refinements (its one slot after the value).
    if (n.value.w2 == g_keep_shape.arguments && keep_in_place(n.value, g_args, laid && cell::truthy(g_args[1])))
        [[unlikely]] {
        cell::copy(*start, g_args[0]);  // keep's value is the value kept
        stack::unwind();
        g_top = start + 1;
        return Status::normal;
    }
    if (!laid) push_tail(n.value, plan);
    const Cell body = function::body(n.value);
    const bool formed = cell::is(body, TypeId::block) && !trace::g_active;
    Form* callee = formed ? callee_form(n, body) : nullptr;
    // Laid out through a path of refinements, the slots after the arguments hold their values too.
    const uint32_t given = laid ? Plan::arity(plan) + Plan::locals(plan) : Plan::arity(plan);
    if (callee && (callee->closed || closed_once_judged(*callee)) && closed_entry(*callee, n.value, given) &&
        run_closed_call(*callee, n.value, plan, start, frame)) [[likely]]
        return Status::normal;
    // A copy of a method's body another copy's form serves (share_form), its values laid out now.
    if (formed && !callee && call_body_closed(n.value, plan, start, frame, true)) [[unlikely]]
        return Status::normal;
    Status wrapped;
    if (callee && callee->passes && (n.value.header & function::kSystem) &&
        run_wrapper(n, *callee, start, frame, wrapped)) [[unlikely]]
        return wrapped;
    enter_values(frame, function::context_of(n.value));
    // A copied method's body walked by find is walked from here: another find would count this
    // evaluation twice.
    bool walked_copy = false;
    if (formed && !callee && !n.unformed) [[unlikely]] {
        const uint32_t spare = memory::buffer(cell::series_node(body))->spare;
        // A copy of a body func made again runs the form another copy compiled, moved to it.
        callee = n.callee = family_form(n.value);
        if (!callee) {
            callee = n.callee = find(body, true);
            walked_copy = copied(spare);
        }
    }
    if (callee) [[likely]] {
        frame->flags |= stack::frame_flag::body;
        safe_point();
        Status st;
        try {
            CallSiteNote note(frame);
            Running running(*callee);
            st = callee->direct && (n.value.header & function::kSystem) ? run_direct(*callee)
                                                                        : run_expressions(*callee, *callee->top);
            note.dismiss();
        } catch (const LibraryThrown&) {
            leave_body(frame);
        }
        return body_left(start, st);
    }
    const Status st = n.unformed || walked_copy ? run_body<false, false>(frame, body) : run_body(frame, body);
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

// ---- set of words written in place --------------------------------------------------------------
// `set [key value] pair`, `set 'name v`: the native's call costs a frame, its refinements' slots and
// its own decoding of them for a few stores. Where none of its errors can come (each word a plain
// word bound to values set_at would store straight, none of the values unset) the node makes the
// stores itself, each through the store rule's primitive (store_direct), in the order the native
// makes them; anything else is left to the native, which raises as the walk raises.

// Whether set_at would store into `word`'s slot straight, as store_direct does (its refusals).
inline bool stores_straight(const Cell& word) {
    if (!cell::is(word, TypeId::word) || word.w3 == context::kUnresolved || word.w1 == 0) return false;
    return context::stores_direct(context::entry_of(word.w1), word.w1);
}

// set's words (a word, or a block of them) given `value`, as set_many gives a block's values to
// them, stored in place: a word of the running call's values straight, as a set-word's node stores
// it. False, nothing stored, where the native is to make the call. Allocates nothing and raises
// nothing, so the cells read stay where they are.
[[gnu::noinline]] bool set_in_place(const Form& f, const Cell& words, const Cell& value) {
    if (trace::g_active || cell::is(value, TypeId::unset)) return false;
    const Cell* names = &words;
    uint32_t count = 1;
    const Cell* given = &value;  // the values the words take in turn, `taken` of them
    uint32_t taken = 1;
    bool spread = false;
    if (cell::is(words, TypeId::block)) {
        const NodeId node = cell::series_node(words);
        const uint32_t at = cell::series_index(words), length = length_of(node);
        names = cells_of(node) + at;
        count = at < length ? length - at : 0;
        spread = type_group::in(type_group::block_like, cell::type(value));
        if (spread) {
            const NodeId from = cell::series_node(value);
            const uint32_t first = cell::series_index(value), size = length_of(from);
            given = cells_of(from) + first;
            taken = first < size ? size - first : 0;
        }
    }
    const auto local = [&](const Cell& word) { return word.w1 == f.locals && g_locals; };
    for (uint32_t i = 0; i < count; ++i) {
        const Cell& word = names[i];
        if (!(local(word) && cell::is(word, TypeId::word) && word.w3 != context::kUnresolved) && !stores_straight(word))
            return false;
        if (spread && i < taken && cell::is(given[i], TypeId::unset)) return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const Cell& word = names[i];
        const Cell v = !spread ? value : i < taken ? given[i] : cell::none();
        if (local(word)) cell::copy(g_locals[word.w3], v);  // a call's values: nothing to tell
        else (void)context::store_direct(word.w1, word.w3, v);
    }
    return true;
}

}  // namespace form

// A function's call the plain road makes, run closed when its body's form is closed: as a call
// node's, with no node to keep the form in.
bool call_body_closed(const Cell& fn, int32_t plan, Cell* start, stack::Frame* frame, bool laid) {
    using namespace form;
    // Only a form the body has: one compiled here would read the words of the function's context
    // before the call's values are in place.
    const Cell body = function::body(fn);
    if (trace::g_active || Plan::arity(plan) + Plan::locals(plan) > kMaxValues) return false;
    const Form* callee = current_form(body);
    NodeId object = 0;
    if (!callee && !(callee = share_form(fn, object))) return false;
    judge_pending(*callee);
    const uint32_t given = laid ? Plan::arity(plan) + Plan::locals(plan) : Plan::arity(plan);
    const auto run = [&] {
        if (!closed_entry(*callee, fn, given)) return false;
        if (!laid) push_tail(fn, plan);
        return run_closed_call(*callee, fn, plan, start, frame);
    };
    if (!object) [[likely]]
        return run();
    // A copy's run of a form another copy compiled reads its own object's fields, checked too.
    const Instance copy(*callee, cell::series_node(body), object);
    return run();
}

namespace {

// What a repeated callback's calls take as given, found at one of them: a function taking `n`
// values whose body's form is current and closed (call_runs_closed, as from laid-out values), no
// more values than a closed run keeps, a run that picks not out of tries, and the words outside its
// call as a closed run takes them. Its closed runs keep all of it so: they change no block, bind
// no callable, move no operator and set words outside only to values such a run reads; anything
// else is done by a call made the plain way, which unsettles it.
bool settle(evaluation::Repeated& r, uint32_t n) {
    using namespace form;
    r.form = nullptr;
    const Cell& fn = r.callable;
    if (!cell::is(fn, TypeId::function) || trace::g_active) return false;
    const Cell& cache = function::arg_cache(fn);
    if (!cell::is(cache, TypeId::block)) return false;
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    if (plan == Plan::kGeneral || Plan::arity(plan) != n || n + Plan::locals(plan) > kMaxValues) return false;
    const Cell body = function::body(fn);
    if (!cell::is(body, TypeId::block)) return false;
    const Form* const callee = current_form(body);
    if (!callee) return false;
    judge_pending(*callee);
    if (!call_runs_closed(*callee, fn, From::laid)) return false;
    // Its values are checked at each call as values a closed run takes, none a function to call.
    if ((callee->restarts && callee->restarts_left == 0) || !callee->through.empty() ||
        !(callee->outer.empty() || outer_plain(*callee, fn)))
        return false;
    r.form = callee;
    r.plan = plan;
    r.body = cell::series_node(body);
    if (!cell::is(r.name, TypeId::word)) r.name = name_of(fn, r.name);
    return true;
}

}  // namespace

// A repeated callback's call (evaluation::Repeated) by what an earlier call settled, or settled
// now: its body run closed over the values, its result pushed. False, nothing done and nothing
// settled, where the call is to be made the plain way. Inlined into call_repeated, its one caller:
// a sort makes it once per comparison.
[[gnu::always_inline]] inline bool call_settled(evaluation::Repeated& r, const Cell* values, uint32_t n,
                                                Status& status) {
    using namespace form;
    const auto* callee = static_cast<const Form*>(r.form);
    if (!callee || !still_current(*callee, r.body) || trace::g_active) [[unlikely]] {
        if (!settle(r, n)) return false;
        callee = static_cast<const Form*>(r.form);
    }
    const Cell& fn = r.callable;
    const int32_t plan = r.plan;
    // The values as call_given lays them out, checked as closed_entry checks them; one a closed run
    // does not take, or one the function refuses, goes the plain way, which raises where it raises.
    Cell own[kMaxValues];
    const bool typed = !Plan::default_types(plan);
    for (uint32_t k = 0; k < n; ++k) {
        const TypeId t = cell::type(values[k]);
        if (!type_group::in(kClosedValue, t) ||
            (typed && !typeset::contains(cells_of(cell::series_node(function::arg_cache(fn)))[k], t))) [[unlikely]] {
            r.form = nullptr;
            return false;
        }
        own[k] = values[k];
    }
    const uint32_t locals = Plan::locals(plan);
    if (locals) fill_tail(fn, plan, own + n);
    depth::check();
    // Its frame as call_given marks it, the body's from the start: the run moves no values, so
    // taking the frame off restores nothing.
    stack::Frame* const frame = stack::mark_function(r.name, function::context_of(fn),
                                                     stack::frame_flag::interpreted | stack::frame_flag::body);
    CallSiteNote note(frame);
    ++callee->found;
    ++g_counters.settled_calls;
    Cell out;
    const bool ran = run_closed_own(*callee, own, out);
    note.dismiss();
    stack::g_args = stack::g_cells + frame->saved_args;
    stack::g_frame_top = frame;
    if (!ran) [[unlikely]] {  // given up at a pick: made again the plain way
        r.form = nullptr;
        return false;
    }
    stack::push(out);
    status = Status::normal;
    return true;
}

namespace form {

// A function's call from argument `k` on, by the plain road's fetch.
[[gnu::noinline]] Status resume_function(const Node& n, uint32_t k, uint32_t at, Cell* start, stack::Frame* frame) {
    const auto plan = static_cast<int32_t>(function::cache_plan(function::arg_cache(n.value)));
    const NodeId context = function::context_of(n.value);
    Source s{n.block, at};
    for (; k < n.count; ++k) {
        // A copy, read again for each argument: evaluating one may move the cache.
        const Cell types =
            Plan::default_types(plan) ? g_default_types : cells_of(cell::series_node(function::arg_cache(n.value)))[k];
        // A method's call is through a path: an argument past the block's end is none there.
        const Status st = fetch(s, signatures::fetch_evaluated, types, n.name, ArgWord{context, k}, false,
                                !cell::is(n.path, TypeId::none));
        if (st != Status::normal) return abandon(start, st);
    }
    ZUB_PASS(enter_function(n, plan, start, frame));
    g_resume_at = s.index;
    return Status::resume;
}

// The callee of a function node when its calls run closed: a program's function whose form is
// closed and reads its own values, and no more values than a closed call keeps.
inline const Form* closed_callee(const Node& n, int32_t plan) {
    if (trace::g_active || Plan::arity(plan) + Plan::locals(plan) > kMaxValues) return nullptr;
    const Cell body = function::body(n.value);
    if (!cell::is(body, TypeId::block)) return nullptr;
    const Form* callee = callee_form(n, body);
    NodeId object = 0;
    if (!callee) callee = share_form(n.value, object);  // its closed call runs it for this copy
    if (!callee || !(callee->closed || closed_once_judged(*callee)) || !call_runs_closed(*callee, n.value, From::node))
        return nullptr;
    return callee->outer.empty() || outer_plain(*callee, n.value) ? callee : nullptr;
}

// The arguments of a function node's call, its frame marked, then its body.
[[gnu::always_inline]] inline Status call_framed(const Form& f, const Node& n, int32_t plan, Cell* start,
                                                 stack::Frame* frame) {
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = *n.child[k];
        const Status st = after_infix(f, a, eval_node(f, a));
        if (st != Status::normal) [[unlikely]] {
            if (st != Status::resume) return abandon(start, st);
            check_argument(n, plan, k);
            return resume_function(n, k + 1, g_resume_at, start, frame);
        }
        check_argument(n, plan, k);
    }
    return enter_function(n, plan, start, frame);
}

// The frame of a function node's call: a routine's is a native's, as the walk marks it.
[[gnu::always_inline]] inline stack::Frame* mark_callee(const Node& n, Cell* args_base) {
    if (cell::is(n.value, TypeId::routine)) [[unlikely]]
        return mark_call(n.value, n.name, args_base);
    return mark_plain_function(n.name, args_base);
}

// A function's first call, which builds its argument cache as the walk's does, its frame marked
// first (a function made in a loop is called so once each).
[[gnu::noinline]] Status first_call(const Form& f, const Node& n) {
    depth::check();
    Cell* const start = stack::push(n.value);
    stack::Frame* frame = mark_callee(n, start + 1);
    const auto plan = static_cast<int32_t>(function::cache_plan(build_cache(n.value)));
    if (plan == Plan::kGeneral || Plan::arity(plan) != n.count) {
        (void)abandon(start, Status::normal);  // nothing ran: the walk makes the call again
        return walk_node(n);
    }
    return call_framed(f, n, plan, start, frame);
}

// A function's call through a path of its refinements: its fixed arguments laid out, its slots
// after them as a call through a word leaves them, the refinements named set, then each of their
// arguments put in its slot, as the plain road's fetch lays them. Past an argument that went on
// plainly, the rest are fetched plainly.
[[gnu::noinline]] Status run_refined_call(const Form& f, const Node& n) {
    if (!cell::is(function::arg_cache(n.value), TypeId::block)) (void)build_cache(n.value);
    const auto plan = static_cast<int32_t>(function::cache_plan(function::arg_cache(n.value)));
    const int32_t* const refs = f.refs.data() + n.refs - 1;
    const auto refinements = static_cast<uint32_t>(refs[0]);
    const int32_t* const places = refs + 1 + refinements;
    const uint32_t arity = Plan::arity(plan);
    if (plan == Plan::kGeneral || !Plan::refined(plan) || arity + Plan::locals(plan) < n.count) [[unlikely]]
        return walk_node(n);
    depth::check();
    Cell* const start = stack::push(n.value);
    stack::Frame* frame = mark_plain_function(n.name, start + 1);
    const NodeId context = function::context_of(n.value);
    Source s{n.block, 0};
    bool plain = false;
    for (uint32_t k = 0; k <= n.count; ++k) {
        if (k == arity) {
            push_tail(n.value, plan);
            for (uint32_t r = 0; r < refinements; ++r) g_args[refs[1 + r]] = cell::logic(true);
        }
        if (k == n.count) break;
        const bool fixed = k < arity;
        const uint32_t slot = fixed ? k : static_cast<uint32_t>(places[2 * (k - arity)]);
        const uint32_t entry = fixed ? k : static_cast<uint32_t>(places[2 * (k - arity) + 1]);
        const ArgWord word{context, slot};
        if (!plain) {
            const Node& a = *n.child[k];
            const Status st = after_infix(f, a, eval_node(f, a));
            if (st == Status::resume) {
                plain = true;
                s.index = g_resume_at;
            } else if (st != Status::normal) {
                return abandon(start, st);
            }
            // The types read once the value is made, which may have moved the cache; a fixed
            // argument's as any planned call's (none read where they are the default).
            if (fixed) {
                check_planned(n.value, n.name, plan, g_top[-1], k);
            } else if (const Cell& types = cells_of(cell::series_node(function::arg_cache(n.value)))[entry];
                       !typeset::contains(types, cell::type(g_top[-1]))) [[unlikely]] {
                expect_arg(n.name, g_top[-1], word);
            }
        } else {
            // A copy, read again for each argument: fetching one may move the cache.
            const Cell types = cells_of(cell::series_node(function::arg_cache(n.value)))[entry];
            const Status st = fetch(s, signatures::fetch_evaluated, types, n.name, word, false, true);
            if (st != Status::normal) return abandon(start, st);
        }
        if (!fixed) {
            g_args[slot] = g_top[-1];
            stack::pop(1);
        }
    }
    ZUB_PASS(enter_function(n, plan, start, frame, true));
    if (!plain) return Status::normal;
    g_resume_at = s.index;
    return Status::resume;
}

// A method's node: whether its path still reaches the function it was compiled for, checked
// before anything of that function is read (the object holding it may be gone). A method of each
// object in turn is called plainly, whose calls compile and run closed bodies as they do.
[[gnu::noinline]] bool current_method(const Node& n) {
    const Cell* field = object_path_field(n.path);
    return field && std::memcmp(field, &n.value, sizeof(Cell)) == 0;
}

bool read_inline_call(const Node& n, Cell& out) {
    if (n.dynamic || n.refs || !cell::is(n.value, TypeId::function)) [[unlikely]]
        return false;
    const Cell& cache = function::arg_cache(n.value);
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    if (!cell::is(cache, TypeId::block) || plan == Plan::kGeneral || Plan::arity(plan) != n.count) [[unlikely]]
        return false;
    const Form* callee = closed_callee(n, plan);
    if (!callee || !callee->inline_read) [[unlikely]]
        return false;
    Cell own[kMaxValues];
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = *n.child[k];
        if ((a.guard && operator_after(a)) || !a.read(a, own[k])) return false;
    }
    return closed_values(*callee, own, n.count, false) && read_inline(*callee, n.value, plan, own, n.count, out);
}

[[gnu::noinline]] Status run_call(const Form& f, const Node& n) {
    if (n.refs) [[unlikely]]
        return run_refined_call(f, n);
    if (!cell::is(n.path, TypeId::none) && !current_method(n)) [[unlikely]] {
        // Within another run of this form, that run may hold the node's callable for its call.
        if (f.running > 1 || !adopt_method(n)) return walk_node(n);
        // As a dynamic node's: a copy of a body others share counts its walks with theirs, so
        // the family's form is found again after the copy that compiled it is gone.
        if (n.unformed) late_callee(n);
    }
    // The plan the node was compiled for, from the cache its first call builds.
    const Cell& cache = function::arg_cache(n.value);
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    if (!cell::is(cache, TypeId::block) || plan == Plan::kGeneral || Plan::arity(plan) != n.count) [[unlikely]]
        return cell::is(cache, TypeId::block) ? walk_node(n) : first_call(f, n);
    // A keep is made in place (enter_function), its body never run closed: no form to look up.
    if (const Form* callee = n.value.w2 == g_keep_shape.arguments ? nullptr : closed_callee(n, plan)) {
        // Its arguments read in place, it runs closed from here, its frame pending like those of
        // the calls it makes.
        Cell own[kMaxValues];
        uint32_t k = 0;
        for (; k < n.count; ++k) {
            const Node& a = *n.child[k];
            if (!a.pure || (a.guard && operator_after(a)) || !a.read(a, own[k])) break;
        }
        Cell v;
        if (k == n.count && closed_values(*callee, own, k, false) && call_closed(n, *callee, plan, own, v)) {
            stack::push(v);
            return Status::normal;
        }
    }
    depth::check();
    Cell* const start = stack::push(n.value);
    stack::Frame* frame = mark_callee(n, start + 1);
    return call_framed(f, n, plan, start, frame);
}

// The form of the function a dynamic node calls once it changed kFresh times: a site that is
// passed ever new functions (made by a `func` in a loop, called once or twice each) would compile
// each body for a call or two, which costs more than walking them. So there a body is compiled at
// its third call, walked before (Node::unformed).
constexpr uint8_t kFresh = 4;
[[gnu::noinline]] void late_callee(const Node& n) {
    const Cell body = function::body(n.value);
    if (!cell::is(body, TypeId::block) || (n.callee = current_form(body))) {
        n.unformed = false;
        return;
    }
    // Its calls counted on its block while it has no form (the spare's states before a number).
    SeriesBuffer* const b = memory::buffer(cell::series_node(body));
    // A copy of a body other functions were made from too counts its walks with theirs: the one
    // compiled serves those made after (found_family).
    if ((b->flags & series_flag::shared) || ((b->flags & series_flag::copied) && family_due(cell::series_node(body)))) {
        n.unformed = false;
        return;
    }
    // The form another copy compiled, moved to this one, is run at once.
    if ((b->flags & series_flag::copied) && (n.callee = family_form(n.value))) {
        n.unformed = false;
        return;
    }
    if (b->spare == 0) {
        b->spare = kSeen;
    } else if (b->spare == kSeen) {
        b->spare = kSeenTwice;
    } else {
        n.unformed = false;  // its third call: compiled as it begins (enter_function)
        return;
    }
    ++g_counters.walked_fresh;
}

// Whether a dynamic call node (through a word of a function's context, or one switched between
// callables) can call `fn`, which its word holds now in place of the callable it last called: one
// that takes as many evaluated arguments, kept for the calls after (an inline cache of one). Only
// the node's own copy of the old callable is read: what held it may be gone.
bool adopt(const Node& n, const Cell& fn) {
    if (n.kind == Kind::function) {
        // A method node compiled before its path reached any (late_call) takes the first it meets.
        if (!cell::is(fn, TypeId::function) ||
            (!cell::is(n.value, TypeId::none) &&
             (fn.header & function::kSystem) != (n.value.header & function::kSystem)) ||
            evaluated_arity(fn) != static_cast<int32_t>(n.count))
            return false;
    } else if (!evaluated_only(fn) || shape_of(fn).fixed != n.count) {
        return false;
    }
    ++g_counters.dynamic_changes;
    n.value = fn;
    n.callee = nullptr;
    n.unformed = false;
    if (n.kind == Kind::function) {
        n.keep->plan = 0;  // another callee's, judged again by a closed run (callee_current)
        if (n.changes < kFresh) ++n.changes;
        else n.unformed = true;
    }
    return true;
}

// A dynamic node's call of what its word holds: the callable it was compiled for, or one it
// adopts; anything else is walked.
[[gnu::noinline]] Status run_dynamic(const Form& f, const Node& n) {
    const Cell* slot = word::context_of(n.name) == f.locals && g_locals ? g_locals + n.name.w3 : context::get(n.name);
    // Within another run of this form (a recursion through the function called here), that run
    // may be between this node's read of its callable and its call: the node keeps it, this walks.
    if (std::memcmp(slot, &n.value, sizeof(Cell)) != 0 && (f.running > 1 || !adopt(n, *slot))) return walk_node(n);
    if (n.unformed) [[unlikely]]
        late_callee(n);
    if (n.kind == Kind::function) return run_call(f, n);
    return n.reads_args ? run_read(f, n) : run_builtin(f, n);
}

}  // namespace form
}  // namespace zub::interp::detail

namespace zub::interp {

Status call_repeated(evaluation::Repeated& callback, const Cell* values, uint32_t n) {
    using namespace detail;
    // The walk takes nothing as settled: every call its plain one.
    if (!g_walk) [[likely]] {
        Status status;
        if (call_settled(callback, values, n, status)) [[likely]]
            return status;
        ++form::g_counters.unsettled_calls;
    }
    return call(callback.callable, values, n, cell::none(), callback.kind);
}

void set_kept_keep(const Cell& keep) {
    detail::form::KeepShape& k = detail::form::g_keep_shape;
    k = {};
    const Cell body = function::body(keep);
    if (!cell::is(body, TypeId::block) || series::length(cell::series_node(body)) != cell::series_index(body) + 4)
        return;  // not the keep this road knows: every keep is called as written
    const Cell* cells = memory::buffer(cell::series_node(body))->cells() + cell::series_index(body);
    std::memcpy(k.head, cells, sizeof k.head);
    k.collected = cells[3];
    k.routine = *context::get(cells[0]);
    k.context = function::context_of(keep);
    k.arguments = function::spec_of(keep);
}

}  // namespace zub::interp
