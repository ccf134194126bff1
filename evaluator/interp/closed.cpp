// Closed runs. A call of a closed function runs its body's nodes on values in registers: its
// arguments and locals in an array of its own, each node's value returned, nothing pushed. The
// frames the walk would mark meanwhile (the calls', the branches', the operators') are kept as a
// list of pending frames, a node each; nothing else the walk keeps (the position, a function's
// values moved to its call) is kept at all, as nothing in a closed run reads it.
//
// What could see the difference is code that reads the frames (an error as it is recorded, a
// native asking for the call's word, a port's actor run by an operator) and the position (an
// error's near). Each runs make_frames
// first, which marks the pending frames as the walk would have them and sets the position to the
// expression in progress; the run then goes on over those frames, popping them where it would
// have dropped the pending ones. So a closed run never needs a fallback of its own: it either ends
// with the body's value or with an error, raised where and as the walk raises it.
#include "evaluator/interp/form.h"

namespace zub::interp::detail::form {
namespace {

// The frames left unmade, innermost last: each the node of a call, branch or operator.
const Node* g_pending[stack::kFrames];
uint32_t g_count = 0;
// The expression in progress (its seq's block at its index: the position); null when no closed
// run is.
const Node* g_at = nullptr;
// A return's value is on its way to its call: the seqs and branches it passes end at once.
bool g_returning = false;

// A frame the walk marks for `n`: left pending, with the walk's limit on frames.
[[gnu::always_inline]] inline void pend(const Node& n, bool function) {
    const auto depth = static_cast<uint32_t>(stack::g_frame_top - stack::g_frames) + g_count;
    if (depth >= (function ? stack::kFunctionFrames : stack::kFrames)) [[unlikely]]
        stack::frame_overflow();
    g_pending[g_count++] = &n;
}

// The frame pended last, left: a pending one dropped, or the frame made of it popped.
[[gnu::always_inline]] inline void leave() {
    if (g_count) [[likely]] {
        --g_count;
        return;
    }
    --stack::g_frame_top;  // made with no values moved: nothing to restore
}

Cell eval(const Node& n, Cell* values);

// A node's value, the commonest leaves read here, with no call.
[[gnu::always_inline]] inline Cell value_of(const Node& n, Cell* values) {
    if (n.kind == Kind::local) return values[n.value.w3];
    if (n.kind == Kind::value) return n.value;
    return eval(n, values);
}

Cell seq_value(const Node& seq, Cell* values) {
    const Node* const before = g_at;
    Cell v;
    for (uint32_t k = 0; k < seq.size; ++k) {
        const Node& e = *seq.child[k];
        g_at = &e;
        v = value_of(e, values);
        if (g_returning) [[unlikely]]
            break;
    }
    g_at = before;
    return v;
}

// An operator's call with no frame made: its arguments pushed for it, as a lean call lays them.
[[gnu::noinline]] Cell call_operator(const Node& n, const Cell& left, const Cell& right) {
    const signatures::Shape& shape = shape_of(n.value);
    check(n.name, left, shape.param[0].mask, shape.param[0].word);
    check(n.name, right, shape.param[1].mask, shape.param[1].word);
    // A port's actions run its actor's code, which marks frames over these: they are made first.
    if (cell::is(left, TypeId::port) || cell::is(right, TypeId::port)) make_frames();
    Cell* const base = g_top;
    Cell* const args_before = g_args;
    stack::push(left);
    stack::push(right);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    g_args = base;
    if (cell::is(n.value, TypeId::native))
        (void)natives::g_entries[native::entry_number(n.value) - 1](kNoRefinements.data());
    else actions::g_entries[native::entry_number(n.value) - 1](kNoRefinements.data());
    const Cell result = *base;
    g_args = args_before;
    g_top = base;
    return result;
}

// An operator: answered in place between numbers, else called; its frame pending while its right
// operand runs code, as the walk marks it before that operand.
Cell op_value(const Node& n, Cell* values) {
    Cell left = value_of(*n.child[0], values);
    const Node& r = *n.child[1];
    Cell right;
    if (r.kind == Kind::value || r.kind == Kind::local) {
        right = r.kind == Kind::value ? r.value : values[r.value.w3];
        if (number_result(n.fast, left, right)) [[likely]]
            return left;
        pend(n, false);
    } else {
        pend(n, false);
        const signatures::Shape& shape = shape_of(n.value);
        check(n.name, left, shape.param[0].mask, shape.param[0].word);
        right = eval(r, values);
        if (number_result(n.fast, left, right)) {
            leave();
            return left;
        }
    }
    left = call_operator(n, left, right);
    leave();
    return left;
}

// if, unless, either: the native's frame pending while its condition and chosen block run.
Cell branch_value(const Node& n, Cell* values) {
    pend(n, false);
    const Cell condition = value_of(*n.child[0], values);
    const signatures::Shape& shape = shape_of(n.value);
    check(n.name, condition, shape.param[0].mask, shape.param[0].word);
    const uint32_t number = native::entry_number(n.value);
    Cell v;
    if (number == kEither) v = seq_value(*n.child[cell::truthy_checked(condition) ? 1 : 2], values);
    else if (cell::truthy(condition) == (number == kIf)) v = seq_value(*n.child[1], values);
    else v = cell::none();
    leave();
    return v;
}

// The type of a closed call's argument checked, as the walk checks it as it fetches it.
inline void check_value(const Node& n, int32_t plan, uint32_t k, const Cell& value) {
    if (Plan::default_types(plan)) [[likely]]
        return;  // any value but unset, which a closed run never holds
    const Cell& types = cells_of(cell::series_node(function::arg_cache(n.value)))[k];
    check(n.name, value, types, ArgWord{function::context_of(n.value), k});
}

// A closed call's body over its values, its arguments in place: its /local slots set as a call
// sets them, and its frame, pending since before its arguments, left.
Cell closed_body(const Form& callee, int32_t plan, Cell* own) {
    if (const uint32_t locals = Plan::locals(plan)) {
        const uint32_t arity = Plan::arity(plan);
        own[arity] = cell::logic(false);  // /local, a refinement not used
        for (uint32_t k = 1; k < locals; ++k) own[arity + k] = cell::none();
    }
    const Cell v = seq_value(callee.nodes[callee.root], own);
    g_returning = false;  // a return's value is its call's
    leave();
    return v;
}

// A closed function's call: its frame pending from before its arguments, as the walk marks it.
[[gnu::noinline]] Cell call_value(const Node& n, Cell* values) {
    depth::check();
    collector::interrupt_point();  // a closed run collects nothing, but halts as a walked call does
    pend(n, true);
    Cell own[kMaxValues];
    for (uint32_t k = 0; k < n.count; ++k) {
        own[k] = value_of(*n.child[k], values);
        check_value(n, n.plan, k, own[k]);
    }
    return closed_body(*n.callee, n.plan, own);
}

// return: its frame pending while its value is evaluated, then the way out to its call.
Cell return_value(const Node& n, Cell* values) {
    pend(n, false);
    const Cell v = value_of(*n.child[0], values);
    const signatures::Param& param = shape_of(n.value).param[0];
    check(n.name, v, param.mask, param.word);
    g_returning = true;
    leave();
    return v;
}

Cell eval(const Node& n, Cell* values) {
    switch (n.kind) {
        case Kind::value: return n.value;
        case Kind::local: return values[n.value.w3];
        case Kind::word: return *slot_of(n.value);     // a closed expression's, checked
        case Kind::path: return *node_field_value(n);  // before it runs (leaves_plain)
        case Kind::set_word: return values[n.value.w3] = value_of(*n.child[0], values);
        case Kind::op: return op_value(n, values);
        case Kind::branch: return branch_value(n, values);
        case Kind::seq: return seq_value(n, values);
        case Kind::function: return call_value(n, values);
        case Kind::builtin: return return_value(n, values);  // the one builtin closed_node takes
        default: ZUB_ASSERT(false); return cell::unset();    // closed_node takes no other kind
    }
}

// How a function node's callee stands for a closed call: `closed`, its form and plan then kept in
// the node; `not_yet`, as it has no argument cache or form so far; or `no`. A call through a word of
// a function's context or a method's path is never closed: what it calls is known only as it runs.
// `self`: the form being judged, whose own calls (a recursion) it takes as closed.
enum class Callee : uint8_t { closed, not_yet, no };
Callee closed_call(const Node& n, const Form* self) {
    if (n.dynamic || !cell::is(n.path, TypeId::none) || (n.value.header & function::kSystem)) return Callee::no;
    const Cell& cache = function::arg_cache(n.value);
    const Cell body = function::more_at(n.value, function::kBody);
    if (!cell::is(cache, TypeId::block) || !cell::is(body, TypeId::block)) return Callee::not_yet;
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    if (plan == Plan::kGeneral || Plan::arity(plan) != n.count || Plan::arity(plan) + Plan::locals(plan) > kMaxValues)
        return Callee::no;
    const uint32_t number = memory::buffer(cell::series_node(body))->spare;
    if (number == 0 || number == kSeen || number > g_forms.size() || !g_forms[number - 1]) return Callee::not_yet;
    Form* const callee = g_forms[number - 1].get();
    if (callee != self && (!callee->closed || callee->epoch != context::g_epoch)) return Callee::no;
    if (callee->block != cell::series_node(body) || callee->head != cell::series_index(body) ||
        (callee->locals && callee->locals != function::context_of(n.value)))
        return Callee::no;
    n.callee = callee;
    n.plan = plan;
    return Callee::closed;
}

// Whether a node can run closed, its children judged before it. Its values stay values a word
// gives as it is: locals start as such and are set only to what closed nodes give, which are
// values, numbers, logic and the results of closed calls.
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
        case Kind::local: return true;
        case Kind::set_word: return n.local && n.child[0]->closed && !n.child[0]->returns;
        case Kind::op:
            return n.fast != Fast::none && n.child[0]->closed && n.child[1]->closed && !n.child[0]->returns &&
                   !n.child[1]->returns;
        case Kind::builtin:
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
        case Kind::seq:
            if (!n.whole || n.size == 0) return false;  // an empty block's value is unset
            for (uint32_t k = 0; k < n.size; ++k) {
                if (!n.child[k]->closed) return false;
                n.returns |= n.child[k]->returns;
            }
            return true;
        case Kind::function: return closed_call(n, &f) == Callee::closed && kids_closed();
        default: return false;
    }
}

// Puts back what a closed run in progress leaves, however it ends.
class ClosedScope {
  public:
    ClosedScope() : count_(g_count), at_(g_at), args_(g_args) { cell::copy(position_, g_position); }
    ~ClosedScope() {
        g_returning = false;
        g_count = count_;
        g_at = at_;
        g_args = args_;
        cell::copy(g_position, position_);
    }
    ClosedScope(const ClosedScope&) = delete;
    ClosedScope& operator=(const ClosedScope&) = delete;

  private:
    uint32_t count_;
    const Node* at_;
    Cell* args_;
    Cell position_;
};

}  // namespace

Cell call_closed(const Node& n, const Form& callee, int32_t plan, Cell* own) {
    ClosedScope scope;
    depth::check();
    collector::interrupt_point();
    pend(n, true);
    for (uint32_t k = 0; k < n.count; ++k) check_value(n, plan, k, own[k]);
    return closed_body(callee, plan, own);
}

namespace {

enum Known : uint8_t { not_known = 0, yes = 1, no = kNotClosed };
constexpr uint8_t kMaxTries = 8;  // runs that look for an expression's callees to be closed

// Whether a node of a form's expression runs in a closed expression: reads of values (whose values
// are checked as each run starts), operators, parens, sets of the call's values and calls of closed
// functions. `later`: not yet, as a function it calls has not been called or compiled.
bool expression_node(const Node& n, bool& later) {
    if (n.guard) return false;  // a word after it may be an operator
    const auto kids = [&n, &later](uint32_t count) {
        for (uint32_t k = 0; k < count; ++k)
            if (!expression_node(*n.child[k], later)) return false;
        return true;
    };
    switch (n.kind) {
        case Kind::value:
        case Kind::local:
        case Kind::word:
        case Kind::path: return true;
        case Kind::set_word: return n.local && kids(1);
        case Kind::op: return n.fast != Fast::none && kids(2);
        case Kind::seq: return n.whole && n.size > 0 && kids(n.size);
        case Kind::function:
            if (trace::g_active) return false;
            switch (closed_call(n, nullptr)) {
                case Callee::closed: return kids(n.count);
                case Callee::not_yet: later = true; return false;
                default: return false;
            }
        default: return false;
    }
}

// Whether a closed expression calls a function.
bool has_call(const Node& n) {
    if (n.kind == Kind::function) return true;
    const uint32_t count = n.kind == Kind::seq ? n.size : n.kind == Kind::op ? 2 : n.kind == Kind::set_word ? 1 : 0;
    for (uint32_t k = 0; k < count; ++k)
        if (has_call(*n.child[k])) return true;
    return false;
}

// Whether every value a closed expression reads is one a word gives as it is, as it starts: nothing
// it runs sets a word or a field, so they stay so while it runs.
bool leaves_plain(const Node& n) {
    switch (n.kind) {
        case Kind::value: return true;
        case Kind::local: return g_locals && type_group::in(kPlainValue, cell::type(g_locals[n.value.w3]));
        case Kind::word: {
            const Cell* slot = slot_of(n.value);
            return slot && type_group::in(kPlainValue, cell::type(*slot));
        }
        case Kind::path: {
            const Cell* field = node_field_value(n);
            return field && type_group::in(kPlainValue, cell::type(*field));
        }
        case Kind::set_word: return g_locals && leaves_plain(*n.child[0]);
        case Kind::op: return leaves_plain(*n.child[0]) && leaves_plain(*n.child[1]);
        default: {  // a seq's expressions, a call's arguments
            const uint32_t count = n.kind == Kind::seq ? n.size : n.count;
            for (uint32_t k = 0; k < count; ++k)
                if (!leaves_plain(*n.child[k])) return false;
            return true;
        }
    }
}

}  // namespace

bool run_closed_expression(const Node& e) {
    if (e.closed_expression != yes) {
        if (e.closed_expression == no) return false;
        bool later = false;
        // Only an expression with a call gains: one that only reads is read in place already.
        if (expression_node(e, later) && has_call(e)) {
            e.closed_expression = yes;
        } else {
            if (!later || ++e.closed_tries >= kMaxTries) e.closed_expression = no;
            return false;
        }
    }
    if (!leaves_plain(e)) return false;
    ClosedScope scope;
    g_at = &e;
    stack::push(value_of(e, g_locals));
    return true;
}

void mark_closed(Form& f) {
    for (Node& n : f.nodes) n.closed = closed_node(f, n);
    f.closed = f.nodes[f.root].closed;
}

Cell run_closed(const Form& f, Cell* values) {
    ClosedScope scope;
    const Cell v = seq_value(f.nodes[f.root], values);
    g_returning = false;
    return v;
}

void make_frames() {
    if (!g_count && !g_at) return;
    Cell* const args = g_args;  // a call in progress (an operator's) reads its arguments there still
    for (uint32_t k = 0; k < g_count; ++k) {
        const Node& n = *g_pending[k];
        const bool function = n.kind == Kind::function;
        stack::Frame* frame = stack::mark(function ? stack::FrameType::function : stack::FrameType::native, n.name,
                                          stack::frame_flag::interpreted);
        if (function) frame->flags |= stack::frame_flag::body;
    }
    g_count = 0;
    g_args = args;
    if (!g_at) return;  // a call begun from a form: its arguments' position is the form's own
    g_position = g_at->seq->value;
    cell::set_series_index(g_position, g_at->src);
}

}  // namespace zub::interp::detail::form
