// Judging what runs closed: which nodes of a form a closed run takes and whether its body is
// closed (mark_closed), whether an expression or a loop's block runs as a closed unit and whether
// the values it reads are as a closed run takes them as it starts (closed_unit, leaves_plain), and
// whether a call's callee is a closed function's body. The model is in closed.cpp's head.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "evaluator/interp/closed.h"

namespace zub::interp::detail::form {

using namespace tier;

namespace tier {

// Keeps the slot of a word a closed run reads or sets, found as its values are checked: its
// context's values stay where they are while no buffer moves (a call's, on the evaluation stack,
// are found anew at each read). Null where the word has no value to reach.
Cell* keep_slot(const Node& n) {
    if (n.keep->moves == memory::g_moves) [[likely]]
        return n.keep->slot;  // found before, its buffer where it was
    const Cell& word = n.value;
    if (word.w3 == context::kUnresolved) return nullptr;
    if (n.self) [[unlikely]]  // a field of the running copy's object
        return self_slot(n);
    const context::ValuesEntry& e = context::entry_of(word.w1);
    if (!e.values) return nullptr;
    n.keep->slot = e.values + word.w3;
    n.keep->moves = e.stack ? ~0u : memory::g_moves;
    n.keep->word = e.object && !e.stack ? &context::word_at(word.w1, word.w3) : nullptr;
    return n.keep->slot;
}

// The built-ins a closed run calls: those that only compute a value from their arguments, changing
// nothing and running no code of the program's (their `form` column says `computes`).
inline bool computes(const Cell& fn) { return role_of(fn) == Role::computes; }

// Whether a reduce node is one of any or all, whose values closed runs only test; else reduce's own,
// whose block closed runs make (exec_reduce).
inline bool any_all(const Node& n) { return native::entry_number(n.value) != kReduce; }

// Whether closed runs take an operator: answered in place, or made from a native or action that
// computes (power, same?), whose entry they call.
inline bool answered(const Node& op) { return op.fast != Fast::none || computes(op.value); }

// Whether a function node calls a routine that only computes (a type predicate), each argument of
// any type and evaluated: a closed run calls its entry as a computing built-in's.
bool computing_routine(const Node& n) {
    if (n.kind != Kind::function || !cell::is(n.value, TypeId::routine) || n.dynamic || n.count > kMaxComputed)
        return false;
    const Cell code = function::more_at(n.value, function::kCode);
    return cell::is(code, TypeId::integer) && function::routine_computes(static_cast<uint32_t>(cell::as_integer(code)));
}

// Whether a builtin node is a closed run's call of a built-in whose role is `role`, its arguments
// evaluated; `refined`: through a path of its refinements too (`copy/part`).
bool call_of_role(const Node& n, Role role, bool refined = false) {
    if (n.kind != Kind::builtin || n.dynamic || (n.refs && !refined) || n.count > kMaxComputed ||
        role_of(n.value) != role)
        return false;
    for (uint32_t k = 0; k < n.count; ++k)
        if (n.child[k]->kind == Kind::get_arg) return false;
    return true;
}

// Whether a builtin node is a closed run's call of a computing built-in, its arguments evaluated.
bool computing_call(const Node& n) { return call_of_role(n, Role::computes); }

// Whether a builtin node is a closed run's call of a built-in that makes a new value (copy, form),
// or changes in place one such a call just made (`uppercase copy s`: a series nobody else holds,
// so no form or owner is told of the change), its arguments evaluated: called under a collector
// guard (exec_allocating). What a run makes is collected only at the next safe point after it, and
// a body may be called any number of times in one run (a recursive call tree making a string at
// each call grew the heap without bound): a closed body making values is one whose run may give up,
// given up past the collector's budget (mark_closed, metered_exec). A round or expression, which
// holds no loop and calls no such body but from a round that gives up, makes at most one value a
// node of its own.
bool allocating_call(const Node& n) {
    return call_of_role(n, Role::allocates, true) ||
           (call_of_role(n, Role::remakes, true) && n.count > 0 && allocating_call(*n.child[0]));
}

inline actions::Lean lean_kind_of(const Node& n) {
    return actions::lean_kind(static_cast<Slot>(native::entry_number(n.value) - 1));
}

// Whether a builtin node is a lean call a closed expression or round makes: an action with a lean
// road (actions::lean), its arguments evaluated.
bool lean_call(const Node& n) {
    if (n.kind != Kind::builtin || n.dynamic || n.refs || !cell::is(n.value, TypeId::action) || n.count > kMaxLean ||
        lean_kind_of(n) == actions::Lean::none)
        return false;
    for (uint32_t k = 0; k < n.count; ++k)
        if (n.child[k]->kind == Kind::get_arg) return false;
    return true;
}

// Whether a lean call changes a series, the one its first argument names; or only reads.
bool lean_write(const Node& n) { return lean_call(n) && lean_kind_of(n) == actions::Lean::writes; }
bool lean_read(const Node& n) { return lean_call(n) && lean_kind_of(n) == actions::Lean::reads; }

bool logged_write(const Node& n) {
    if (!lean_write(n)) return false;
    const auto slot = static_cast<Slot>(native::entry_number(n.value) - 1);
    return (slot == Slot::poke && n.count == 3) || (slot == Slot::swap && n.count == 2);
}

// Whether a node is a lean call of to, whose value is a number where its road answers, but may be
// any (to unset!) where the action answers: a run that meets one its road does not answer is given
// up (exec_lean_read), so only runs that give up take it.
bool converts(const Node& n) {
    return lean_call(n) && static_cast<Slot>(native::entry_number(n.value) - 1) == Slot::to;
}

// Whether a call of to may be one its road answers, as its target reads when judged: a target
// written or read through a word outside the call names integer! or float! (or a prototype of
// one). to time! or to string!, which the road never answers, would give up every run it is in.
bool converts_numbers(const Node& n) {
    const Node& target = *n.child[0];
    const Cell* value = &target.value;
    if (target.kind == Kind::word) {
        const Cell& word = target.value;
        if (word.w3 == context::kUnresolved) return false;
        const context::ValuesEntry& e = context::entry_of(word.w1);
        if (!e.values) return false;
        if (e.stack) return true;  // a call's value, found as each run begins
        value = e.values + word.w3;
    } else if (target.kind != Kind::value) {
        return true;  // the call's own value: as each run finds it
    }
    const TypeId t = cell::is(*value, TypeId::datatype) ? cell::datatype_type(*value) : cell::type(*value);
    return t == TypeId::integer || t == TypeId::float_;
}

// A break with no value, through its word: in a loop's round, the way out of it and its loop.
bool plain_break(const Node& n) {
    return n.kind == Kind::builtin && !n.dynamic && n.refs == 0 && n.count == 0 && cell::is(n.value, TypeId::native) &&
           native::entry_number(n.value) == kBreakNative;
}

// Whether a node is a plain break, or a seq or branch holding one as an expression of a block it
// runs (not in a branch's condition); its children known before it, as mark_closed takes them.
bool breaks_within(const Node& n) {
    if (plain_break(n)) return true;
    uint32_t from;
    switch (n.kind) {
        case Kind::seq: from = 0; break;
        case Kind::branch: from = 1; break;
        default: return false;
    }
    for (uint32_t k = from; k < child_count(n); ++k)
        if (n.child[k]->breaks) return true;
    return false;
}

// Whether a break's way out to round `unit` passes seqs and branches' blocks only, which end at
// once as it passes (exec_seq_returning): nothing is left unfinished that the walk would finish.
bool breaks_out(const Node& n, const Node& unit) {
    for (const Node* p = &n; p != &unit; p = p->parent) {
        const Node* parent = p->parent;
        if (!parent) return false;
        if (parent->kind == Kind::seq) continue;
        if (parent->kind != Kind::branch || parent->child[0] == p) return false;
    }
    return true;
}

// The arguments a lean call that changes series changes them through: swap both, the rest the first.
uint32_t written_count(const Node& n) {
    return static_cast<Slot>(native::entry_number(n.value) - 1) == Slot::swap ? 2 : 1;
}

// The local or word naming the series a lean call changes through its argument `arg`: the argument
// itself, or the one a position in the same series is taken from by a lean read (`at b i`,
// `next b`); null for anything else.
const Node* written_word(const Node& arg) {
    if (arg.kind == Kind::local || arg.kind == Kind::word) return &arg;
    if (!lean_read(arg)) return nullptr;
    switch (static_cast<Slot>(native::entry_number(arg.value) - 1)) {
        case Slot::at:
        case Slot::skip:
        case Slot::next:
        case Slot::back:
        case Slot::head:
        case Slot::tail: {
            const Node& from = *arg.child[0];
            return from.kind == Kind::local || from.kind == Kind::word ? &from : nullptr;
        }
        default: return nullptr;
    }
}

// Calls `use` with the local or word naming each series a lean call that changes series changes
// through; false where one is named otherwise.
template <typename Use>
bool each_written(const Node& n, Use use) {
    for (uint32_t k = 0; k < written_count(n); ++k) {
        const Node* word = written_word(*n.child[k]);
        if (!word) return false;
        use(*word);
    }
    return true;
}

// Each node's parent and the frames over it in its form, from `n` down.
void place(Node& n, uint16_t above) {
    n.above = above;
    for (uint32_t k = 0; k < child_count(n); ++k) {
        Node& c = const_cast<Node&>(*n.child[k]);
        c.parent = &n;
        // A case's conditions lie in its block, where the position is while they run.
        if (n.kind == Kind::case_ && k % 2 == 1) c.seq = n.child[0];
        place(c, static_cast<uint16_t>(above + covers(n, c)));
    }
}

// How a function node's callee stands for a closed call: `closed`, its form and plan then kept in
// the node; `not_yet`, as it has no argument cache or form so far; or `no`. A call through a word of
// a function's context or a method's path is never closed: what it calls is known only as it runs.
// `self`: the form being judged, whose own calls (a recursion) it takes as closed.
enum class Callee : uint8_t { closed, not_yet, no };
// The same judgement of function `fn` as the callee of node `n`, whatever word or path it is called
// through.
// The same judgement of function `fn` called with `count` arguments from a closed run, whatever
// node calls it: its body's form (`callee`) and its plan where it is closed.
template <From from = From::closed>
Callee closed_form_of(const Cell& fn, uint32_t count, const Form* self, Form*& callee, int32_t& plan) {
    if (!cell::is(fn, TypeId::function)) return Callee::no;
    const Cell& cache = function::arg_cache(fn);
    const Cell body = function::body(fn);
    if (!cell::is(cache, TypeId::block) || !cell::is(body, TypeId::block)) return Callee::not_yet;
    plan = static_cast<int32_t>(function::cache_plan(cache));
    if (plan == Plan::kGeneral || Plan::arity(plan) != count || Plan::arity(plan) + Plan::locals(plan) > kMaxValues)
        return Callee::no;
    const uint32_t number = memory::buffer(cell::series_node(body))->spare;
    NodeId object = 0;
    if (const Form* shared = share_form(fn, object)) {
        // A copy of a body another copy's form serves, from code that is not closed: one copy at a
        // time runs a shared form (Instance).
        if (tier::g_open && from != From::live) return Callee::no;
        callee = const_cast<Form*>(shared);
    } else {
        if (!numbered(number) || number > g_forms.size() || !g_forms[number - 1]) return Callee::not_yet;
        callee = g_forms[number - 1].get();
    }
    // The body judged is current as it is compiled; another callee is checked by the rule. One to
    // be judged again at a later call of its own (judge_again, none left once closed) may be
    // closed then, and so may its caller.
    if ((callee->block != cell::series_node(body) && !object) || callee->head != cell::series_index(body) ||
        !call_runs_closed(*callee, fn, from, self))
        return callee != self && callee->judge_later ? Callee::not_yet : Callee::no;
    ++callee->found;  // its caller runs it closed from now on, never through find
    return Callee::closed;
}

template <From from = From::closed>
Callee closed_callee(const Node& n, const Cell& fn, const Form* self) {
    Form* callee = nullptr;
    int32_t plan = 0;
    const Callee c = closed_form_of<from>(fn, n.count, self, callee, plan);
    if (c != Callee::closed) return c;
    n.callee = callee;
    n.keep->plan = plan;
    return Callee::closed;
}

template <From from = From::closed>
Callee closed_call(const Node& n, const Form* self) {
    if (n.dynamic || n.refs || !cell::is(n.path, TypeId::none)) return Callee::no;
    return closed_callee<from>(n, n.value, self);
}

// Whether a call node's callee is still the closed form of function `fn`'s body (a form freed with
// its block is made anew for another). The node's plan is its callee's only once a closed call was
// judged (closed_callee): the plain road's calls keep the callee's form in the node but not its
// plan.
bool callee_current(const Node& n, const Cell& fn) {
    return std::memcmp(&fn, &n.value, sizeof(Cell)) == 0 && n.keep->plan != 0 && n.callee && n.callee->closed &&
           still_current(*n.callee, cell::series_node(function::held_body(fn)));
}

// Whether the form a call node's last plain call of function `fn` ran its body by stands as the
// body's form and is not closed: closed_callee then says no (call_runs_closed takes closed forms
// only), and a form's closedness changes only as it is compiled again, which makes it stale. A
// call through a word of a function's context or a method's path is judged as each closed round
// starts; one whose callee runs framed is so found without judging it again.
namespace {
bool callee_open(const Node& n, const Cell& fn) {
    const Form* const c = n.callee;
    if (!c || c->closed || std::memcmp(&fn, &n.value, sizeof(Cell)) != 0) return false;
    const Cell& body = function::held_body(fn);
    if (!cell::is(body, TypeId::block)) return false;
    const NodeId node = cell::series_node(body);
    return still_current(*c, node) && c->head == cell::series_index(body) && memory::buffer(node)->spare == c->number;
}
}  // namespace

// Whether a call node calls function `fn` (null for none) closed now, its words as a closed run
// takes them; the node then keeps it as the function it calls.
bool calls_closed(const Node& n, const Cell* fn) {
    if (!fn || !cell::is(*fn, TypeId::function)) return false;
    if (!callee_current(n, *fn)) {
        // Its exec was chosen for a library function or a program's (exec_call_library).
        if ((fn->header ^ n.value.header) & function::kSystem) return false;
        if (callee_open(n, *fn)) [[likely]]
            return false;
        if (closed_callee(n, *fn, nullptr) != Callee::closed) return false;
        n.value = *fn;
    }
    return n.callee->outer.empty() || outer_plain(*n.callee, *fn);
}

bool dynamic_closed(const Node& n) { return calls_closed(n, slot_of(n.name)); }

bool is_method(const Node& n) { return n.kind == Kind::function && !cell::is(n.path, TypeId::none); }

// A method called through a path whose first word is one of the call's values (Compiler::local_method).
bool method_of_value(const Node& n) { return n.index != 0 && is_method(n); }

// Whether a closed function node of a round or expression calls a body that gives its runs up:
// the round then gives up with it (restart_round).
bool calls_restarting(const Node& n) {
    return n.kind == Kind::function && !routine_node(n) && !n.dynamic && !is_method(n) && n.callee &&
           n.callee->restarts;
}

// A method's path of two words (c/add), whose first word a closed round can keep from its sets.
bool two_word_method(const Node& n) {
    const NodeId steps = cell::series_node(n.path);
    return length_of(steps) == cell::series_index(n.path) + 2;
}

// Whether a method's call runs closed now: its path reaches a closed function (each object's
// own, made from its prototype's, as a round goes through objects), whose words are as a closed
// run takes them. The node keeps it as the function it calls.
bool method_closed(const Node& n) { return calls_closed(n, object_path_field(n.path)); }

// Whether function `fn` is another copy of the body a live node called last, found alike the form
// it shares: that form was judged as the node took it, and stands while its epoch does.
bool shares_last(const Node& n, const Cell& fn) {
    const Form* const last = n.callee;
    if (!last || !last->family || last->epoch != context::g_epoch || last->running) return false;
    const Cell& cache = function::arg_cache(fn);
    return cell::is(cache, TypeId::block) && static_cast<int32_t>(function::cache_plan(cache)) == n.keep->plan &&
           shared_object(*last, fn) != 0;
}

// A run given up after such a call makes it again: its callee sets no word outside its call (a
// closed body's own callees have none to set), and its words are checked here, as its object is
// known only now. A library function's is called the plain way.
bool live_callee(const Node& n, const Cell& fn, bool& later) {
    if (!cell::is(fn, TypeId::function) || (fn.header & function::kSystem)) return false;
    if (!callee_current(n, fn)) {
        if (!shares_last(n, fn)) {
            const Callee c = closed_callee<From::live>(n, fn, nullptr);
            later = c == Callee::not_yet;
            if (c != Callee::closed) return false;
        }
        n.value = fn;
    }
    const Form& callee = *n.callee;
    if (callee.outer.empty()) return true;
    for (const Node* o : callee.outer)
        if (o->kind == Kind::set_word) return false;
    return outer_plain(callee, fn);
}

// Whether a set of a word outside a function's context can be made straight, as a closed run's:
// bound in a context that is not a function's (whose values come and go with its calls).
bool outer_target(const Node& n) {
    const Cell& word = n.value;
    return word.w1 != 0 && word.w3 != context::kUnresolved && context::kind_of(word.w1) != context::Kind::function;
}

// The slot of a word outside the call a closed run sets, where its values are stored straight (no
// handler to tell); null where they are not.
const Cell* settable_slot(const Node& n) {
    const Cell& word = n.value;
    if (word.w3 == context::kUnresolved || word.w1 == 0) return nullptr;
    // Its slot kept by this check before, while no buffer moved: the context was judged then, and
    // an object's handlers come with it as it is made.
    if (n.self && n.value.w1 == g_self_from) [[unlikely]]
        return g_self_settable ? self_slot(n) : nullptr;
    if (n.keep->moves != memory::g_moves) {
        const NodeId context = n.self ? self_context(n) : word.w1;
        const context::ValuesEntry& e = context::entry_of(context);
        if (!e.values || e.stack) return nullptr;
        if (e.object && ((e.cell->header & cell_flag::stack_values) || context::owner_of(context).w3 != 0))
            return nullptr;
    }
    return keep_slot(n);
}

// Whether a word's slot can take a closed run's sets: its values stored straight, holding nothing
// a path goes through or a word calls, so no path or call of the run depends on it.
bool target_plain(const Node& n) {
    const Cell* value = settable_slot(n);
    return value && ((type_group::in(kClosedValue, cell::type(*value)) && !cell::is(*value, TypeId::object)) ||
                     cell::is(*value, TypeId::unset));
}

// A ruled set: a set-word of a word outside the call storing a get-word's value (`cb: :f`), which
// may be any value, a function's too. A closed run makes it by the store rule, and takes it only
// where nothing else the run does reads that word as a value, calls through it or sets it
// straight (ruled_kept, callees_leave), and where no value it stores is an operator (ruled_plain).
bool ruled_set(const Node& n) {
    return n.kind == Kind::set_word && !n.local && n.child[0]->kind == Kind::get_word && outer_target(n) &&
           outer_target(*n.child[0]);
}

// Whether a ruled set's slot and the slot its get-word reads can be so as a run starts: the one
// stored straight, and neither holding an operator (nor the get-word's nothing).
bool ruled_plain(const Node& n) {
    const Cell* target = settable_slot(n);
    const Cell* source = keep_slot(*n.child[0]);
    return target && source && !cell::is(*target, TypeId::op) && !cell::is(*source, TypeId::op) &&
           !cell::is(*source, TypeId::unset);
}

// Whether mark_closed met a call whose callee was not called or compiled yet.
bool g_judged_later = false;

// Whether a node can run closed, its children judged before it. Its values stay values a word
// gives as it is: locals start as such and are set only to what closed nodes give, which are
// values, numbers, logic, the results of closed calls and of lean reads (whose run is given up on
// any other value).
// A return's way out passes seqs and branches only: a node holding one anywhere else (an
// operand, an argument, a set-word's value) is not closed, as the walk would leave it unfinished.
bool closed_node(const Form& f, Node& n) {
    const auto kids_closed = [&n] {
        for (uint32_t k = 0; k < n.count; ++k)
            if (!n.child[k]->closed || n.child[k]->returns) return false;
        return true;
    };
    switch (n.kind) {
        case Kind::value:
        case Kind::local:
        case Kind::word:
            return true;  // a word outside, checked as each call begins (Form::outer)
        // A get-word of the call's own values: read as a local is, as they hold only values a word
        // gives as it is.
        case Kind::get_word: return f.locals && n.value.w1 == f.locals && n.value.w3 != context::kUnresolved;
        case Kind::pick:
            return !n.by_word || n.named;  // places written in it; its run given up on any other
        // A field of an object the call's values hold, read as it runs (exec_path_local), the run
        // given up on any other value.
        case Kind::path: return n.local;
        // A set of a get-word's value is a ruled set where a closed expression takes it.
        case Kind::set_word:
            return (n.local || outer_target(n)) && n.child[0]->kind != Kind::get_word && n.child[0]->closed &&
                   !n.child[0]->returns;
        case Kind::op:
            return answered(n) && n.child[0]->closed && n.child[1]->closed && !n.child[0]->returns &&
                   !n.child[1]->returns;
        case Kind::builtin:
            if (converts(n) && !converts_numbers(n)) return false;
            // A call that makes a value makes the body one whose run may give up (mark_closed).
            if (computing_call(n) || lean_read(n) || allocating_call(n)) return kids_closed();
            if (!cell::is(n.value, TypeId::native) || native::entry_number(n.value) != kReturnNative) return false;
            n.returns = true;
            return kids_closed();
        case Kind::branch: {
            const Node& condition = *n.child[0];
            if (!condition.closed || condition.returns) return false;
            for (uint32_t k = 1; k < n.count; ++k) {
                if (!n.child[k]->closed) return false;
                n.returns |= n.child[k]->returns;
            }
            return true;
        }
        case Kind::reduce:  // a return inside would leave it unfinished
            return n.child[0]->closed && !n.child[0]->returns;
        case Kind::case_:  // its conditions, each then a block's seq
            for (uint32_t k = 1; k < n.size; k += 2) {
                if (!n.child[k]->closed || n.child[k]->returns || !n.child[k + 1]->closed) return false;
                n.returns |= n.child[k + 1]->returns;
            }
            return true;
        case Kind::switch_: {  // its value, then a block's seq
            if (!n.child[0]->closed || n.child[0]->returns) return false;
            for (uint32_t k = n.count; k < n.size; ++k) {
                if (!n.child[k]->closed) return false;
                n.returns |= n.child[k]->returns;
            }
            return true;
        }
        case Kind::seq:
            if (!n.whole || n.size == 0) return false;  // an empty block's value is unset
            for (uint32_t k = 0; k < n.size; ++k) {
                if (!n.child[k]->closed) return false;
                n.returns |= n.child[k]->returns;
            }
            return true;
        case Kind::function:
            if (routine_node(n)) return computing_routine(n) && kids_closed();
            if (n.through) return kids_closed();           // its callee judged as each run begins (through_plain)
            if (method_of_value(n)) return kids_closed();  // judged as it is called (live_callee)
            if (const Callee c = closed_call(n, &f); c != Callee::closed) {
                g_judged_later |= c == Callee::not_yet;
                return false;
            }
            if (!kids_closed()) return false;
            depend_on(f, *n.callee);
            return true;
        default: return false;
    }
}

enum Known : uint8_t { not_known = 0, yes = 1, no = kNotClosed };
constexpr uint8_t kMaxTries = 8;  // runs that look for an expression's callees to be closed

// Whether a closed node's value may be one a word does not give as it is (a function picked from a
// block): a lean call's that answers a series' value, or one it passes on. Such a value is not
// kept in the call's values, a field or a callee's values, which closed runs read unchecked.
bool gives_any(const Node& n) {
    switch (n.kind) {
        case Kind::builtin:
            // A copy of such a value is one too (copy of a function); a text made is not.
            if (allocating_call(n)) {
                for (uint32_t k = 0; k < n.count; ++k)
                    if (gives_any(*n.child[k])) return true;
                return false;
            }
            return lean_call(n) && actions::lean_gives_any(static_cast<Slot>(native::entry_number(n.value) - 1));
        case Kind::seq: return n.size > 0 && gives_any(*n.child[n.size - 1]);
        case Kind::branch:  // the chosen block's value
            for (uint32_t k = 1; k < n.count; ++k)
                if (gives_any(*n.child[k])) return true;
            return false;
        case Kind::switch_:
            for (uint32_t k = n.count; k < n.size; ++k)
                if (gives_any(*n.child[k])) return true;
            return false;
        case Kind::case_:
            for (uint32_t k = 2; k < n.size; k += 2)
                if (gives_any(*n.child[k])) return true;
            return false;
        case Kind::reduce: {  // any or all: the value of any of its expressions; reduce's a block
            if (!any_all(n)) return false;
            const Node& seq = *n.child[0];
            for (uint32_t k = 0; k < seq.size; ++k)
                if (gives_any(*seq.child[k])) return true;
            return false;
        }
        case Kind::set_word:
        case Kind::set_path: return gives_any(*n.child[0]);
        default: return false;
    }
}

// Whether a node is a lean read whose value, which may be any, a set-word of the call's own values
// keeps (`token: pick code i`): as a call of to, taken only by a round that gives up, where its
// exec gives the round up on a value a word does not give as it is (exec_lean_read).
bool kept_read(const Node& n) {
    const Node* set = n.parent;
    return set && set->kind == Kind::set_word && set->local && set->child[0] == &n && lean_read(n) && gives_any(n);
}

// Whether a guarded node ends where its expression `unit` ends, the word after it the block's
// next.
inline bool trailing(const Node& n, const Node& unit) { return n.block == unit.block && n.end == unit.end; }

// Whether expression `unit` reads, as a node of its own, the local after guarded node `n`.
bool reads_local_at(const Node& unit, const Node& n) {
    if (unit.kind == Kind::local && unit.block == n.block && unit.src == n.end && unit.value.w3 + 1u == n.follower)
        return true;
    for (uint32_t k = 0; k < child_count(unit); ++k)
        if (reads_local_at(*unit.child[k], n)) return true;
    return false;
}

// Whether a node of a form's expression runs in a closed expression: reads of values (whose values
// are checked as each run starts), operators, parens, sets of the call's values, calls of closed
// functions and lean calls (a change's series read through a local or a word, checked as each run
// starts). `later`: not yet, as a function it calls has not been called or compiled. `whole`: the
// node is part of a block's run whole, whose words of the function's context are all read by its
// nodes and found plain, so none after a node holds an operator. `unit`: the expression or block
// judged.
bool expression_node(const Node& n, const Node& unit, bool& later, bool whole) {
    // A word after it may be an operator: taken where the word is a local the expression reads
    // (checked as each run starts to hold a value a word gives as it is) or one after the
    // expression (closed_unit keeps it, checked as each run starts); nothing a run does stores an
    // operator.
    if (n.guard && !whole && !(n.follower && (trailing(n, unit) || reads_local_at(unit, n)))) return false;
    const auto kids = [&n, &unit, &later, whole] {
        for (uint32_t k = 0; k < child_count(n); ++k)
            if (!expression_node(*n.child[k], unit, later, whole)) return false;
        return true;
    };
    const auto kept = [&n] {  // values its children give that it keeps
        for (uint32_t k = 0; k < child_count(n); ++k)
            if (gives_any(*n.child[k])) return false;
        return true;
    };
    switch (n.kind) {
        case Kind::value:
        case Kind::local:
        case Kind::word:
        case Kind::path: return true;
        case Kind::pick: return true;
        // Only in a round that gives up (closed_unit): its places are read as it runs.
        case Kind::pick_at: return whole && kids();
        case Kind::set_word:
            // A ruled set's value, which may be any, is kept by nothing of the run: it ends an
            // expression of a block but its last, or the run's own.
            if (ruled_set(n))
                return n.parent && n.parent->kind == Kind::seq &&
                       (n.parent == &unit || n.parent->child[n.parent->size - 1] != &n);
            if (n.local && kept_read(*n.child[0])) return whole && kids();
            return (n.local || outer_target(n)) && kids() && kept();
        case Kind::set_path: return whole && (n.two_words || pick_set(n)) && kids() && kept();
        case Kind::op: return answered(n) && kids();
        case Kind::builtin:
            if (plain_break(n)) return whole && breaks_out(n, unit);
            if (lean_write(n) && !each_written(n, [](const Node&) {})) return false;
            // Only in a round that gives up (closed_unit), as a pick.
            if (converts(n)) return whole && converts_numbers(n) && kids();
            if (kept_read(n)) return whole && kids();
            return (computing_call(n) || allocating_call(n) || lean_call(n)) && kids();
        case Kind::seq: return n.whole && n.size > 0 && kids();
        case Kind::branch:
        case Kind::switch_:
        case Kind::case_: return kids();
        case Kind::reduce: return kids();
        case Kind::function:
            if (routine_node(n)) return computing_routine(n) && kids();
            // Its callee judged as each run begins.
            if (n.dynamic || (is_method(n) && two_word_method(n))) return whole && kids() && kept();
            // A round's callee that gives up is taken where the round gives up (closed_unit).
            switch (whole ? closed_call<From::round>(n, nullptr) : closed_call(n, nullptr)) {
                case Callee::closed: return kids() && kept();
                case Callee::not_yet: later = true; return false;
                default: return false;
            }
        default: return false;
    }
}

// Whether a closed expression gains by running closed: it calls a function, or makes values
// (calls of built-ins that make one or change one just made, `copy`, `form`, `uppercase copy s`,
// and reduce's blocks), each of which, run framed, marks a frame a closed run leaves unmade. The closed run's own start (its
// values checked, its state saved) costs about as much as one such frame, so an expression that
// makes one value and calls no function gains nothing by it (`text: form value` measured dearer
// closed). `made`: the values counted so far.
constexpr uint32_t kMadeToGain = 2;

bool gains(const Node& n, uint32_t& made) {
    if (n.kind == Kind::function && !routine_node(n)) return true;
    if (allocating_call(n) || (n.kind == Kind::reduce && !any_all(n))) {
        if (++made >= kMadeToGain) return true;
    }
    for (uint32_t k = 0; k < child_count(n); ++k)
        if (gains(*n.child[k], made)) return true;
    return false;
}

// The words a block's nodes set, and the first words of the paths they read or set.
// Calls `use` with each get-word a pick node takes a place from, until it answers false; false then.
template <typename Use>
bool each_place(const Node& n, Use use) {
    if ((n.kind != Kind::pick || !n.by_word) && n.kind != Kind::pick_at && !pick_set(n)) return true;
    const Cell* steps = cells_of(cell::series_node(n.value)) + cell::series_index(n.value) + 1;
    for (uint32_t s = 0; s < n.steps; ++s)
        if (cell::is(steps[s], TypeId::get_word) && !use(steps[s])) return false;
    return true;
}

// Whether one of the words `sets` names is one of `words`.
bool sets_any(const std::vector<const Cell*>& sets, const std::vector<const Cell*>& words) {
    for (const Cell* set : sets)
        for (const Cell* word : words)
            if (set->w1 == word->w1 && set->w3 == word->w3) return true;
    return false;
}

void words_of(const Node& n, std::vector<const Cell*>& sets, std::vector<const Cell*>& heads, bool& paths, bool picks) {
    if (n.kind == Kind::set_word) sets.push_back(&n.value);
    // A set-path of a pick's places is read as it runs, as a pick of a round that gives up.
    const bool pick_like = n.kind == Kind::pick || n.kind == Kind::pick_at || pick_set(n);
    if (n.kind == Kind::path || (n.kind == Kind::set_path && (!pick_set(n) || picks)) ||
        (n.kind == Kind::pick && picks)) {
        heads.push_back(&n.name);
        paths &= n.two_words || n.kind == Kind::pick;
    }
    if (n.kind == Kind::function && n.dynamic) heads.push_back(&n.name);  // the word it calls through
    if (!pick_like || picks)
        each_place(n, [&heads](const Cell& place) {  // the words giving its places
            heads.push_back(&place);
            return true;
        });
    if (is_method(n)) heads.push_back(&cells_of(cell::series_node(n.path))[cell::series_index(n.path)]);
    for (uint32_t k = 0; k < child_count(n); ++k) words_of(*n.child[k], sets, heads, paths, picks);
}

// Whether a block that sets fields keeps the objects it reaches: its paths are of two words, the
// first of which none of its set-words sets. So a field found settable as its rounds begin stays
// so, and a path's value stays what a word gives as it is. `picks`: its picks count, as they are
// read as checked when the run starts; a round that gives up reads them as they run.
bool objects_kept(const Node& seq, bool picks = true) {
    std::vector<const Cell*> sets, heads;
    bool two_words = true;
    words_of(seq, sets, heads, two_words, picks);
    return heads.empty() || (two_words && !sets_any(sets, heads));
}

// The words a block's lean calls change series through, the words its set-words set, and whether
// it reads a block through a path or sets a field.
void writes_of(const Node& n, std::vector<const Cell*>& targets, std::vector<const Cell*>& sets, bool& paths,
               bool picks) {
    if (lean_write(n)) each_written(n, [&targets](const Node& word) { targets.push_back(&word.value); });
    if (n.kind == Kind::set_word) sets.push_back(&n.value);
    paths |= ((n.kind == Kind::pick || pick_set(n)) && picks) || (n.kind == Kind::set_path && !pick_set(n));
    for (uint32_t k = 0; k < child_count(n); ++k) writes_of(*n.child[k], targets, sets, paths, picks);
}

// Whether a block that changes series keeps them: the words it changes them through are set by
// none of its set-words, nor by a set-path (a word of an object's is its field), so each stays the
// series checked as its runs start (write_target_plain). A change may put into a block a value a
// word does not give as it is, which a path's read would call: such a block reads none through a
// path either.
bool writes_kept(const Node& seq, bool picks = true) {
    std::vector<const Cell*> targets, sets;
    bool paths = false;
    writes_of(seq, targets, sets, paths, picks);
    return targets.empty() || (!paths && !sets_any(sets, targets));
}

// Whether a block calls a body that gives up, which runs closed only in a round that gives up.
bool has_restarting(const Node& n) {
    if (calls_restarting(n)) return true;
    for (uint32_t k = 0; k < child_count(n); ++k)
        if (has_restarting(*n.child[k])) return true;
    return false;
}

// Whether a block holds a pick with parens among its places, a call of to or a lean read a local
// keeps, which run closed only in a round that gives up.
bool picks_at(const Node& n) {
    if (n.kind == Kind::pick_at || pick_set(n) || converts(n) || kept_read(n)) return true;
    for (uint32_t k = 0; k < child_count(n); ++k)
        if (picks_at(*n.child[k])) return true;
    return false;
}

template <typename Visit>
void each_node(const Node& n, Visit visit) {
    visit(n);
    for (uint32_t k = 0; k < child_count(n); ++k) each_node(*n.child[k], visit);
}

// Whether the word of a set-path of a pick's places holds a block now: a local's in the running
// call's values.
bool holds_block(const Node& n) {
    const Cell* holder = pick_holder(n);
    return holder && cell::is(*holder, TypeId::block);
}

// Whether a block a loop runs can give a round up at a pick it cannot take (Node::gives_up): it
// changes nothing before its last pick, as the walk runs it, but the call's values (then copied as
// the round starts, `saves`) and the cells its pokes and swaps change (logged as they are made,
// put back where it gives up: note_cell), and calls no function, whose own picks and sets a round
// could not undo, but bodies that give up themselves (first, last), which change nothing outside
// their calls: such a call is a pick. Its picks then read as they run, unchecked as it starts. An
// append or insert may move its buffer: logged by nothing, it is a change like a set outside.
bool restart_round(const Form& f, const Node& seq, uint32_t& saves) {
    bool changed = false;
    uint32_t set_own = 0;  // the call's values set so far, a bit for each
    bool picks = false;
    bool fits = true;
    // The cells its pokes and swaps may log (each made at most once a round); past the log's room
    // they are changes like any other.
    uint32_t logged = 0;
    each_node(seq, [&logged](const Node& n) {
        if (logged_write(n)) logged += static_cast<Slot>(native::entry_number(n.value) - 1) == Slot::swap ? 2 : 1;
        logged += pick_set(n);
    });
    const bool logs = logged <= kMaxCells;
    // A callee that sets words outside its call could not have them put back by the round.
    const auto sets_outer = [](const Node& n) {
        return std::any_of(n.callee->outer.begin(), n.callee->outer.end(),
                           [](const Node* o) { return o->kind == Kind::set_word; });
    };
    // Each point where a round may give up, in the order the round reaches them: the last one's,
    // and the pokes and swaps made before it, which log their cells. One made after it has no pick
    // left to give the round up, and is made as any lean call.
    uint32_t order = 0;
    uint32_t last = 0;
    const Node* writes[kMaxCells];
    uint32_t at[kMaxCells];
    uint32_t count = 0;
    const auto gives_up_here = [&] {
        picks = true;
        if (changed) fits = false;
        saves |= set_own;
        last = ++order;
    };
    const auto visit = [&](const auto& self, const Node& n) -> void {
        if (n.kind == Kind::function && (!calls_restarting(n) || sets_outer(n))) fits = false;
        for (uint32_t k = 0; k < child_count(n); ++k) self(self, *n.child[k]);
        if (n.logs_cells) {  // judged before: a poke's or swap's exec as any lean call's again
            n.logs_cells = false;
            if (n.kind == Kind::builtin) n.exec = exec_of(n);
        }
        switch (n.kind) {
            case Kind::function:
            case Kind::pick:
            case Kind::pick_at: gives_up_here(); break;
            case Kind::set_word:
                if (n.local) set_own |= n.value.w3 < kMaxValues ? 1u << n.value.w3 : ~0u;
                else changed = true;
                break;
            case Kind::set_path:
                // A set-path of a pick's places is made only with its cell logged, giving the round
                // up where it cannot be (exec_set_pick): a point of giving up itself. Its word is to
                // hold a block as the round is judged: one of a map's keys (`m/:k: v`) would give
                // every round up.
                if (pick_set(n) && logs && holds_block(n)) {
                    n.logs_cells = true;
                    gives_up_here();
                    break;
                }
                fits &= !pick_set(n);
                changed = true;
                break;
            case Kind::builtin:
                // Given up as a pick is where its road does not answer, or gives what a local
                // cannot keep.
                if (converts(n) || kept_read(n)) {
                    gives_up_here();
                    break;
                }
                // A poke or swap before which the round changed nothing it cannot put back: its
                // cells logged, put back where the round gives up; it gives the round up itself
                // where its road does not take it. After such a change, a change as any other.
                if (logs && !changed && logged_write(n)) {
                    writes[count] = &n;
                    at[count++] = ++order;
                    break;
                }
                // A break ends the round: nothing after it runs.
                changed |= !lean_read(n) && !computing_call(n) && !plain_break(n);
                break;
            default: break;
        }
    };
    saves = 0;
    visit(visit, seq);
    for (uint32_t k = 0; k < count; ++k) {
        const Node& w = *writes[k];
        if (at[k] > last) continue;  // made as any lean call, by the exec it has
        w.logs_cells = true;
        w.exec = logged_write_exec(w);
        seq.logs_cells = true;
    }
    each_node(seq, [&seq](const Node& n) { seq.logs_cells |= pick_set(n) && n.logs_cells; });
    if (!logs) ++g_counters.unlogged_rounds;
    return fits && picks && (!saves || context::word_count(f.locals) <= kMaxValues);
}

// Calls `use` with each word bound outside a call's values that node `n` names: reads, sets (but a
// ruled set's own), calls through, takes a path or a pick's places from; a get-word's read too,
// unless `reads` is false.
template <typename Use>
void mentions_of(const Node& n, bool reads, Use use) {
    const auto named = [&use](const Cell& c) {
        if (type_group::in(type_group::all_word, cell::type(c))) use(c);
    };
    if (n.kind == Kind::word || (n.kind == Kind::set_word && !ruled_set(n)) || (n.kind == Kind::get_word && reads))
        named(n.value);
    named(n.name);
    if (is_method(n)) named(cells_of(cell::series_node(n.path))[cell::series_index(n.path)]);
    each_place(n, [&named](const Cell& place) {
        named(place);
        return true;
    });
}

bool names_any(const std::vector<const Cell*>& words, const Cell& word) {
    for (const Cell* w : words)
        if (w->w1 == word.w1 && w->w3 == word.w3) return true;
    return false;
}

// Whether the words a block's ruled sets set are named by none of its other nodes but get-words:
// nothing of the run reads them unchecked, calls through them or sets them straight.
bool ruled_kept(const Node& e) {
    std::vector<const Cell*> targets;
    each_node(e, [&targets](const Node& n) {
        if (ruled_set(n)) targets.push_back(&n.value);
    });
    bool kept = true;
    if (!targets.empty())
        each_node(
            e, [&](const Node& n) { mentions_of(n, false, [&](const Cell& w) { kept &= !names_any(targets, w); }); });
    return kept;
}

constexpr uint32_t kMaxCallees = 32;  // the forms the check of a run's callees looks through

// Whether no function a closed run with ruled sets calls, nor any those call, names a word they
// set: closed bodies read words unchecked and call through them as they were compiled.
bool callees_leave(const Form& f, const Unit& u) {
    std::vector<const Cell*> targets;
    const Form* found[kMaxCallees];
    uint32_t count = 0;
    const auto reach = [&found, &count](const Node& n) {
        if (n.kind != Kind::function || routine_node(n) || !n.callee) return true;
        if (std::find(found, found + count, n.callee) != found + count) return true;
        if (count == kMaxCallees) return false;
        found[count++] = n.callee;
        return true;
    };
    for (uint32_t k = u.locals; k < u.end; ++k) {
        const Node& n = *f.leaves[k];
        if (ruled_set(n)) targets.push_back(&n.value);
        if (!reach(n)) return false;
    }
    for (uint32_t c = 0; c < count; ++c) {
        for (const Node& n : found[c]->nodes) {
            bool named = false;
            mentions_of(n, true, [&](const Cell& w) { named |= names_any(targets, w); });
            if (named || !reach(n)) return false;
        }
    }
    return true;
}

// The nodes of a closed expression whose values are checked as it starts, kept in its form's list
// (Unit::first to end): its reads and sets, and its lean calls that change a series.
void collect_leaves(const Form& f, const Node& n) {
    switch (n.kind) {
        case Kind::local:
        case Kind::word:
        case Kind::path:
        case Kind::pick:
        case Kind::set_word: f.leaves.push_back(&n); break;
        case Kind::set_path:  // a field's; one of a pick's places is read as it runs
            if (!pick_set(n)) f.leaves.push_back(&n);
            break;
        case Kind::function:
            if (!routine_node(n)) f.leaves.push_back(&n);  // its callee's words
            break;
        case Kind::builtin:
            if (lean_write(n)) f.leaves.push_back(&n);
            break;
        default: break;
    }
    for (uint32_t k = 0; k < child_count(n); ++k) collect_leaves(f, *n.child[k]);
}

// Kept with the reads of the call's values first, checked by a loop of their own, and the picks at
// places words give last, checked again each round (picks_plain); the sets of the call's values
// (Unit::sets) need only the values to be there. `loose`: the words giving places or naming series
// a lean call changes include some not of the call's own (words_kept).
void keep_leaves(const Form& f, Unit& u, const Node& e) {
    const auto first = static_cast<uint32_t>(f.leaves.size());
    collect_leaves(f, e);
    const auto begin = f.leaves.begin() + first;
    const auto is_set = [](const Node* n) { return n->kind == Kind::set_word && n->local; };
    u.sets = std::any_of(begin, f.leaves.end(), is_set);
    f.leaves.erase(std::remove_if(begin, f.leaves.end(), is_set), f.leaves.end());
    // A round that gives up reads its picks as they run.
    if (e.gives_up)
        f.leaves.erase(std::remove_if(f.leaves.begin() + first, f.leaves.end(),
                                      [](const Node* n) { return n->kind == Kind::pick; }),
                       f.leaves.end());
    auto locals = std::stable_partition(f.leaves.begin() + first, f.leaves.end(),
                                        [](const Node* n) { return n->kind == Kind::local; });
    // A value read in many places is checked once: a round's check runs as often as its rounds.
    auto distinct = f.leaves.begin() + first;
    for (auto it = distinct; it != locals; ++it) {
        const uint32_t slot = (*it)->value.w3;
        if (std::none_of(f.leaves.begin() + first, distinct, [slot](const Node* m) { return m->value.w3 == slot; }))
            *distinct++ = *it;
    }
    locals = f.leaves.erase(distinct, locals);
    // So is a word or a field named in many places, its nodes sharing a Keep (share_keeps).
    distinct = locals;
    for (auto it = distinct; it != f.leaves.end(); ++it) {
        const Node* n = *it;
        const bool shares =
            n->kind == Kind::word || ((n->kind == Kind::path || n->kind == Kind::set_path) && n->two_words);
        if (!shares ||
            std::none_of(locals, distinct, [n](const Node* m) { return m->keep == n->keep && m->kind == n->kind; }))
            *distinct++ = n;
    }
    f.leaves.erase(distinct, f.leaves.end());
    const auto rechecked = [](const Node* n) { return n->kind == Kind::pick && n->by_word; };
    const auto picks = std::stable_partition(locals, f.leaves.end(), std::not_fn(rechecked));
    u.first = first;
    u.locals = static_cast<uint32_t>(locals - f.leaves.begin());
    u.picks = static_cast<uint32_t>(picks - f.leaves.begin());
    u.end = static_cast<uint32_t>(f.leaves.size());
    e.rechecks = u.picks != u.end;
    u.ruled = std::any_of(f.leaves.begin() + u.locals, f.leaves.end(), [](const Node* n) { return ruled_set(*n); });
    for (uint32_t k = u.locals; k < u.end; ++k) {
        const Node& n = *f.leaves[k];
        if (n.kind == Kind::builtin) each_written(n, [&u](const Node& word) { u.loose |= word.kind == Kind::word; });
        each_place(n, [&](const Cell& place) {
            u.loose |= place.w1 != f.locals;
            return true;
        });
    }
}

constexpr uint32_t kMaxLoose = 8;  // the slots of kept words a check compares

// Whether no set a closed expression may make reaches a word it keeps, beyond its own set-words
// (objects_kept, writes_kept): a word one of its picks takes a place from, or one naming a series
// one of its lean calls changes, set through a set-path (a word of an object's is its field) or by
// a callee. The place stays the one checked, and the series the one found plain.
bool words_kept(const Form& f, const Unit& u) {
    const Cell* kept[kMaxLoose];
    uint32_t count = 0;
    const auto keep = [&](const Cell& word) {
        if (count == kMaxLoose) return false;
        kept[count++] = slot_of(word);
        return true;
    };
    for (uint32_t k = u.locals; k < u.end; ++k) {
        const Node& n = *f.leaves[k];
        bool room = true;
        if (n.kind == Kind::builtin)
            each_written(n, [&](const Node& word) { room &= word.kind != Kind::word || keep(word.value); });
        if (!room) return false;
        if (!each_place(n, [&](const Cell& place) { return place.w1 == f.locals || keep(place); })) return false;
    }
    const auto taken = [&](const Cell* slot) { return std::find(kept, kept + count, slot) != kept + count; };
    for (uint32_t k = u.locals; k < u.end; ++k) {
        const Node& n = *f.leaves[k];
        if (n.kind == Kind::set_path && taken(n.keep->slot)) return false;
        if (n.kind == Kind::set_word && taken(n.keep->slot)) return false;
        if (n.kind != Kind::function) continue;
        for (const Node* o : n.callee->outer)
            if (o->kind == Kind::set_word && taken(slot_of(o->value))) return false;
    }
    return true;
}

// Whether the series a lean call changes, through a local or a word, is one a closed run may change:
// a block, paren or string whose change tells no one (no owner's handlers to run, no form to make
// stale: series_flag::watched), or a map. Nothing a closed run does makes it watched, and its word
// is not set by the run (writes_kept), so it stays so while the run goes on.
bool write_target_plain(const Node& n) {
    bool plain = true;
    each_written(n, [&plain](const Node& target) {
        const Cell* value;
        if (target.kind == Kind::local) {
            value = g_locals ? &g_locals[target.value.w3] : nullptr;
        } else {
            value = slot_of(target.value);
        }
        if (!value) {
            plain = false;
            return;
        }
        switch (cell::type(*value)) {
            case TypeId::block:
            case TypeId::paren:
            case TypeId::string:
                plain &= !(memory::buffer(cell::series_node(*value))->flags & series_flag::watched);
                return;
            case TypeId::map: return;
            default: plain = false;
        }
    });
    return plain;
}

// Whether every value a closed expression reads is one a word gives as it is, as it starts, and
// every field it sets is one it can store straight: nothing it runs sets a word, so they stay so
// while it runs.
bool leaves_plain(const Form& f, const Unit& u) {
    const Node* const* leaf = f.leaves.data() + u.first;
    const Node* const* const locals = f.leaves.data() + u.locals;
    if ((leaf != locals || u.sets) && !g_locals) return false;
    for (; leaf != locals; ++leaf)
        if (!type_group::in(kClosedValue, cell::type(g_locals[(*leaf)->value.w3]))) return false;
    for (const Node* const* const end = f.leaves.data() + u.end; leaf != end; ++leaf) {
        const Node& n = **leaf;
        const Cell* value;
        switch (n.kind) {
            case Kind::word: value = keep_slot(n); break;
            case Kind::path:
                value = node_field_value(n);
                if (value && n.two_words) keep_field(n, *n.field);
                break;
            case Kind::pick:
                value = read_pick(n, g_locals);
                if (n.by_word) n.keep->slot = kept_pick(n, value);
                break;
            case Kind::set_word:  // of a word outside the call: the call's own are not kept here
                if (ruled_set(n) ? !ruled_plain(n) : !target_plain(n)) return false;
                continue;
            case Kind::function:
                if (n.dynamic      ? !dynamic_closed(n)
                    : is_method(n) ? !method_closed(n)
                                   : !n.callee->outer.empty() && !outer_plain(*n.callee, n.value))
                    return false;
                continue;
            case Kind::builtin:  // a lean call that changes a series
                if (!write_target_plain(n)) return false;
                continue;
            default: {  // a set-path
                const object::Field* field = node_field(n);
                if (!field || !field->settable || field->owner->w3 != 0 || cell::is(*field->value, TypeId::object))
                    return false;
                keep_field(n, *field);
                value = field->value;
            }
        }
        if (!value || !type_group::in(kClosedValue, cell::type(*value))) return false;
    }
    return (!u.loose || words_kept(f, u)) && (!u.ruled || callees_leave(f, u));
}

// Makes form `f` stale with the forms a closed expression calls by their words (depend_on); those
// called through a local or a method's path are checked as each run starts.
void depend_on_callees(const Form& f, const Node& e) {
    each_node(e, [&](const Node& n) {
        if (n.kind == Kind::function && !routine_node(n) && !n.dynamic && !is_method(n)) depend_on(f, *n.callee);
    });
}

// Whether an expression (or, `whole`, a block a loop runs) is one a closed run takes, judged at its
// first runs and then kept: known no once none of its callees is left to be compiled or called.
bool closed_unit(const Form& f, Unit& u, const Node& e, bool whole) {
    if (e.closed_expression == yes) return true;
    if (e.closed_expression == no) return false;
    bool later = false;
    // An expression gains only with a call, or a value made: one that only reads is read in place
    // already.
    uint32_t made = 0;
    if (expression_node(e, e, later, whole) && (whole || gains(e, made)) && ruled_kept(e)) {
        // A round that can give up reads its picks as they run: no check of them as each starts.
        uint32_t saves = 0;
        const bool gives_up = whole && restart_round(f, e, saves) && objects_kept(e, false) && writes_kept(e, false);
        if (gives_up || (!picks_at(e) && !has_restarting(e) && objects_kept(e) && writes_kept(e))) {
            depend_on_callees(f, e);
            e.closed_expression = yes;
            e.gives_up = gives_up;
            e.saves = saves != 0;
            u.saved = static_cast<uint16_t>(saves);
            u.tries = kMaxRestarts;
            keep_leaves(f, u, e);
            u.follower = 0;
            if (!whole)
                each_node(e, [&u, &e](const Node& n) {
                    if (n.guard && trailing(n, e)) u.follower = n.follower;
                });
            return true;
        }
    }
    if (!later || ++u.tries >= kMaxTries) e.closed_expression = no;
    return false;
}

}  // namespace tier

// The words outside its function's context a closed body reads or sets.
void gather_outer(Form& f, const Node& n) {
    // Nodes sharing a Keep (share_keeps) are checked once.
    const auto checked = [&f, &n] {
        return std::any_of(f.outer.begin(), f.outer.end(), [&n](const Node* o) { return o->keep == n.keep; });
    };
    if ((n.kind == Kind::word || (n.kind == Kind::set_word && !n.local)) && !checked()) f.outer.push_back(&n);
    for (uint32_t k = 0; k < child_count(n); ++k) gather_outer(f, *n.child[k]);
}

namespace {

// The words naming value `slot` of function context `locals` in block `node` from `head`, in the
// blocks, parens and paths within it too; past kMaxDepth, more than any count.
uint32_t names_of(NodeId node, uint32_t head, NodeId locals, uint32_t slot, uint32_t depth) {
    if (depth > kMaxDepth) return ~0u >> 1;
    uint32_t count = 0;
    const uint32_t length = length_of(node);
    for (uint32_t i = head; i < length && count < ~0u >> 1; ++i) {
        const Cell c = cells_of(node)[i];
        const TypeId t = cell::type(c);
        if (type_group::in(type_group::all_word, t)) {
            count += word::context_of(c) == locals && c.w3 == slot;
        } else if (type_group::in(type_group::block_like, t)) {
            count += names_of(cell::series_node(c), cell::series_index(c), locals, slot, depth + 1);
        }
    }
    return count;
}

// The dynamic calls of a body's form through words of its own values that the body names nowhere
// else (Form::through): nothing in a run of the body can set such a value, or read or pass on the
// function it holds, so a closed run can take the function found there as it begins.
void find_through(Form& f) {
    f.through.clear();
    if (!f.locals) return;
    const auto head = [&f](const Node& n) {
        return n.kind == Kind::function && n.dynamic && cell::is(n.path, TypeId::none) && !n.refs &&
               word::context_of(n.name) == f.locals && n.name.w3 < kMaxValues;
    };
    uint32_t heads[kMaxValues] = {};
    each_node(*f.top, [&](const Node& n) {
        if (head(n)) ++heads[n.name.w3];
    });
    for (uint32_t slot = 0; slot < kMaxValues; ++slot) {
        if (!heads[slot] || names_of(f.block, f.head, f.locals, slot, 0) != heads[slot]) continue;
        each_node(*f.top, [&](const Node& n) {
            if (head(n) && n.name.w3 == slot) {
                f.nodes[static_cast<size_t>(&n - f.nodes.data())].through = true;
                f.through.push_back(&n);
            }
        });
    }
}

}  // namespace

bool through_plain(const Form& f, const Cell* values, uint32_t count) {
    for (const Node* n : f.through) {
        if (n->name.w3 >= count) return false;  // a /local's: none as a call begins
        const Cell& fn = values[n->name.w3];
        Form* callee = nullptr;
        int32_t plan = 0;
        // Its exec was chosen for a program's function (exec_call_through), which finds the form
        // its body runs by again: its own, or the one another copy compiled that serves it.
        if ((fn.header & function::kSystem) || closed_form_of(fn, n->count, nullptr, callee, plan) != Callee::closed ||
            !(callee->outer.empty() || outer_plain(*callee, fn)))
            return false;
        n->keep->through = callee;
        n->keep->through_body = cell::series_node(function::body(fn));
    }
    return true;
}

// Whether a node makes a value: a call of copy, form or mold, or reduce's block.
bool makes_value(const Node& n) {
    return (n.kind == Kind::builtin && allocating_call(n)) || (n.kind == Kind::reduce && !any_all(n));
}

// Whether a closed function node calls another body that gives its runs up (a recursion runs as
// its caller does).
bool calls_other_restarting(const Form& f, const Node& n) {
    return n.kind == Kind::function && !routine_node(n) && n.callee && n.callee != &f && n.callee->restarts;
}

void mark_closed(Form& f) {
    g_judged_later = false;
    f.outer.clear();
    place(f.nodes[f.root], 0);
    find_through(f);
    for (Node& n : f.nodes) {
        n.closed = closed_node(f, n);
        n.breaks = breaks_within(n);
    }
    f.closed = f.top->closed;
    // A closed body's paths through its call's values are read as it runs: nothing checks them
    // before (an expression's or a round's are found as it starts, and read where found).
    for (Node& n : f.nodes) {
        n.live = f.closed && ((n.kind == Kind::path && n.local) || method_of_value(n));
        n.exec = exec_of(n);
    }
    // A body that picks, reads a field through one of its values or makes lean reads, or calls a
    // body that does, is run again the plain way when one cannot be made: it may then have changed
    // nothing but its own values and the words outside its call it set, which the run given up
    // puts back (undo_sets).
    // So is a body that makes values, where it made more than the collector lets the heap grow
    // between cycles: nothing a closed run made is collected before it ends, and a body may run any
    // number of times in one run (a recursive call tree making a string at each call).
    f.restarts = false;
    for (const Node& n : f.nodes)
        f.restarts |= n.closed && (n.kind == Kind::pick || n.live || lean_read(n) || calls_other_restarting(f, n) ||
                                   makes_value(n));
    f.restarts_left = kMaxRestarts;
    f.later_left = kMaxLater;
    f.made_left = kMaxMade;
    // A closed body's lean reads give its run up where they cannot be made; a loop's make them.
    // Its sets of words outside its call are logged, to be put back where its run is given up.
    f.logs = false;
    if (f.closed && f.restarts)
        for (Node& n : f.nodes) {
            if (n.closed && lean_read(n)) n.exec = lean_read_exec(n);
            if (n.closed && makes_value(n)) n.exec = metered_exec(n);
            if (n.closed && n.kind == Kind::set_word && !n.local && !ruled_set(n)) {
                n.exec = set_outer_logged(n);
                f.logs = true;
            }
        }
    if (f.closed) gather_outer(f, *f.top);
    f.inline_read = nullptr;
    if (f.closed && f.locals && f.top->size == 1 && f.outer.empty()) {
        // One lean read of the call's values and values written, or of such reads in turn
        // (`last`: pick s length? s).
        const auto leaf = [](const Node& a) { return a.kind == Kind::value || a.kind == Kind::local; };
        const auto one_read = [](const Node& e) {
            return e.kind == Kind::builtin && lean_read(e) && !e.guard && e.count <= kMaxLean;
        };
        const Node& e = *f.top->child[0];
        bool reads = one_read(e);
        for (uint32_t k = 0; reads && k < e.count; ++k) {
            const Node& a = *e.child[k];
            reads = leaf(a) || one_read(a);
            for (uint32_t j = 0; reads && !leaf(a) && j < a.count; ++j) reads = leaf(*a.child[j]);
        }
        if (reads) f.inline_read = &e;
    }
    if (f.closed || !g_judged_later) f.judge_later = 0;
}

void judge_again(const Form& f) {
    // Only a body that is not closed is judged again: no closed run holds its nodes, and a caller
    // that found it open finds it closed at its next judgement (callee_open).
    ZUB_ASSERT(!f.closed && f.judge_later > 0);
    Form& body = const_cast<Form&>(f);  // the forms are g_forms' own; the callers' are const
    --body.judge_later;
    ++g_counters.judged_again;
    mark_closed(body);
}

bool outer_plain(const Form& f) {
    for (const Node* n : f.outer) {
        if (n->kind == Kind::set_word) {
            if (!target_plain(*n)) return false;
        } else if (const Cell* v = keep_slot(*n); !v || !type_group::in(kClosedValue, cell::type(*v))) {
            return false;
        }
    }
    return true;
}

bool outer_plain(const Form& f, const Cell& fn) {
    if (!f.self) [[likely]]
        return outer_plain(f);
    const Instance copy(f, fn);
    return outer_plain(f);
}

}  // namespace zub::interp::detail::form
