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
// Closed runs. A call of a closed function runs its body's nodes on values in registers: its
// arguments and locals in an array of its own, each node's value returned by its exec, nothing
// pushed. Of the frames the walk would mark meanwhile only the calls' are noted, a record each; the
// others (a branch's, an operator's, a return's) are known from where a node stands in its form
// (its parent and whether the parent's frame covers it), and so is the position. Nothing else the
// walk keeps (a function's values moved to its call) is kept at all, as nothing in a closed run
// reads it.
//
// What could see the difference is code that reads the frames (an error as it is recorded, a
// native asking for the call's word, a port's actor run by an operator) and the position (an
// error's near). Before anything that may do so, a closed run names the node in progress (at);
// make_frames then marks the frames the walk would have there, the records' and those the forms
// say stand over them, and sets the position to the expression in progress. An error unwinds
// past them; an operator's call that made them puts the run back as it was once it returns. So a
// closed run never needs a fallback of its own: it either ends with the body's value or with an
// error, raised where and as the walk raises it.
#include <algorithm>
#include <cstring>
#include <functional>

#include "evaluator/interp/form.h"
#include "runtime/depth.h"

namespace zub::interp::detail::form {
namespace {

// The calls in progress, outermost first, their frames unmade.
const Node* g_pending[stack::kFrames];
uint32_t g_count = 0;
// The frames the walk would have below the running body's root, made or not: a node's call is
// marked at g_base + its above.
uint32_t g_base = 0;
// The node in progress where something may look, and whether its own frame is then marked; null
// for the call noted last, itself.
const Node* g_at = nullptr;
bool g_at_own = false;
// Where the closed run in progress began: the frames over it in its form were marked by the
// walk's own road. Null for a closed body's run, whose form is all its own. `g_floor_expression`:
// the floor is an expression of its seq, which gives the position; a call's is the form's own.
const Node* g_floor = nullptr;
bool g_floor_expression = false;
// A closed run is in progress and its frames are not made.
bool g_active = false;
// Closed runs begun and not ended, the made ones included (an operator's call within one may run
// code that begins another).
uint32_t g_open = 0;
// A return's value is on its way to its call: the seqs and branches it passes end at once.
bool g_returning = false;

// Names the node in progress before something that may look at frames.
[[gnu::always_inline]] inline void at(const Node& n, bool own) {
    g_at = &n;
    g_at_own = own;
}

// Values travel between execs in a vector register, as one 16-byte unit: loaded and stored whole,
// so a value stored to a call's values is read back without a stall.
[[gnu::always_inline]] inline Value load(const Cell& c) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c));
}
[[gnu::always_inline]] inline void store(Cell& c, Value v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(&c), v); }
[[gnu::always_inline]] inline Value value_of(const Cell& made) { return std::bit_cast<Value>(made); }
[[gnu::always_inline]] inline Cell cell_of(Value v) { return std::bit_cast<Cell>(v); }
[[gnu::always_inline]] inline uint32_t type_id(Value v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(v)) & 0xFF; }
template <int lane>
[[gnu::always_inline]] inline uint32_t word(Value v) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, lane)));
}

[[gnu::noinline, gnu::cold]] void fail_arg(const Node& n, Value value, ArgWord word) {
    at(n, true);
    expect_arg(n.name, cell_of(value), word);
}

// The check of a built-in's argument, with the node's frame marked (an operator's, a branch's).
[[gnu::always_inline]] inline void check_param(const Node& n, Value value, uint32_t k) {
    const signatures::Param& param = shape_of(n.value).param[k];
    const uint32_t id = type_id(value);
    if (id >= 64 || !((param.mask >> id) & 1)) [[unlikely]]
        fail_arg(n, value, param.word);
}

// A closed node's operand: a value, a local and a field (a closed expression's, checked before it
// ran) read inline, any other by its exec.
enum class Leaf : uint8_t { value, local, word, field, other };

// Keeps the field a closed run's path of two words reaches, found as its values are checked: the
// object stays the one its first word holds (objects_kept), so only a move of buffers loses it.
void keep_field(const Node& n, const object::Field& field) {
    n.kept = field.value;
    n.kept_word = field.word;
    n.kept_moves = memory::g_moves;
}

[[gnu::noinline]] Cell* find_kept(const Node& n) {
    const object::Field* field = node_field(n);
    if (!field) [[unlikely]] {  // never, while the object is kept; raised as the walk would
        at(n, true);
        error::fire(n.kind == Kind::set_path ? ErrorId::invalid_path_set : ErrorId::invalid_path, n.value);
    }
    keep_field(n, *field);
    return n.kept;
}

// The value slot of the field a path of two words reaches in a closed run.
[[gnu::always_inline]] inline Cell* kept_field(const Node& n) {
    if (n.kept_moves == memory::g_moves) [[likely]]
        return n.kept;
    return find_kept(n);
}

// Keeps the slot of a word a closed run reads or sets, found as its values are checked: its
// context's values stay where they are while no buffer moves (a call's, on the evaluation stack,
// are found anew at each read). Null where the word has no value to reach.
Cell* keep_slot(const Node& n) {
    if (n.kept_moves == memory::g_moves) [[likely]]
        return n.kept;  // found before, its buffer where it was
    const Cell& word = n.value;
    if (word.w3 == context::kUnresolved) return nullptr;
    const context::ValuesEntry& e = context::entry_of(word.w1);
    if (!e.values) return nullptr;
    n.kept = e.values + word.w3;
    n.kept_moves = e.stack ? ~0u : memory::g_moves;
    n.kept_word = e.object && !e.stack ? &context::word_at(word.w1, word.w3) : nullptr;
    return n.kept;
}

// The slot of a word a closed run reads or sets, kept as its values were checked.
[[gnu::always_inline]] inline Cell* word_slot(const Node& n) {
    if (n.kept_moves == memory::g_moves) [[likely]]
        return n.kept;
    return slot_of(n.value);
}

template <Leaf kind>
[[gnu::always_inline]] inline const Cell* place_of(const Node& n, Cell* values) {
    if constexpr (kind == Leaf::value) return &n.value;
    else if constexpr (kind == Leaf::local) return &values[n.value.w3];
    else if constexpr (kind == Leaf::word) return word_slot(n);
    else return kept_field(n);
}

template <Leaf kind>
[[gnu::always_inline]] inline Value operand(const Node& n, Cell* values) {
    if constexpr (kind == Leaf::other) return n.exec(n, values);
    else return load(*place_of<kind>(n, values));
}

Leaf leaf_of(const Node& n) {
    switch (n.kind) {
        case Kind::value: return Leaf::value;
        case Kind::local: return Leaf::local;
        case Kind::word: return Leaf::word;
        case Kind::path: return n.two_words ? Leaf::field : Leaf::other;
        default: return Leaf::other;
    }
}

Value exec_value(const Node& n, Cell*) { return load(n.value); }
Value exec_local(const Node& n, Cell* values) { return load(values[n.value.w3]); }
// A closed expression's reads, whose values were checked before it ran (leaves_plain).
Value exec_word(const Node& n, Cell*) { return load(*word_slot(n)); }
Value exec_path(const Node& n, Cell*) { return load(n.two_words ? *kept_field(n) : *node_field_value(n)); }

// A run of a body that picks (Form::restarts) is in progress: a pick it cannot take gives it up.
bool g_restartable = false;
struct Restart {};

[[gnu::noinline, gnu::cold]] void lost_pick(const Node& n) {
    if (g_restartable) throw Restart{};
    at(n, true);
    error::fire(ErrorId::invalid_path, n.value);
}

// A pick at a place a word gives: the value its run's check found there, as nothing the run does
// changes the place or the blocks.
Value exec_pick_kept(const Node& n, Cell*) { return load(*n.kept); }

Value exec_pick(const Node& n, Cell* values) {
    const Cell* item = read_pick(n, values);
    if (!item || !type_group::in(kClosedValue, cell::type(*item))) [[unlikely]]
        lost_pick(n);
    return load(*item);
}

template <Leaf kind>
Value exec_set(const Node& n, Cell* values) {
    const Value v = operand<kind>(*n.child[0], values);
    store(values[n.value.w3], v);
    return v;
}

// A set-path of a field found settable, its object with no handlers, when the rounds began (and
// what holds the object is not set by them).
// The store rule for a closed set-path's field that held a callable, or is set to an operator.
[[gnu::noinline, gnu::cold]] void note_field_store(const Node& n, const Cell& old, const Cell& value) {
    const object::Field* field = node_field(n);
    context::rebound(field->context, field->index, old, value);
}

template <Leaf kind>
Value exec_set_path(const Node& n, Cell* values) {
    const Value v = operand<kind>(*n.child[0], values);
    Cell& slot = *kept_field(n);
    n.kept_word->header |= cell_flag::word_set;
    if (context::names_call(slot) || cell::is(cell_of(v), TypeId::op)) [[unlikely]]
        note_field_store(n, slot, cell_of(v));
    store(slot, v);
    return v;
}

[[gnu::noinline, gnu::cold]] void lost_target(const Node& n, Value v);

// A set of a word outside the function's context, its context's values stored straight: found so
// (target_plain) as the run's values were checked.
template <Leaf kind>
Value exec_set_outer(const Node& n, Cell* values) {
    const Value v = operand<kind>(*n.child[0], values);
    if (n.kept_moves == memory::g_moves) [[likely]] {
        if (n.kept_word) n.kept_word->header |= cell_flag::word_set;  // an object's field: set
        // The store rule has nothing to do: target_plain found no callable there as the run
        // began, and a closed run sets only values a word gives as it is.
        store(*n.kept, v);
    } else if (!context::store_direct(n.value.w1, n.value.w3, cell_of(v))) [[unlikely]] {
        lost_target(n, v);
    }
    return v;
}

Value exec_seq(const Node& n, Cell* values) {
    const Node* const* e = n.child;
    for (const Node* const* last = e + n.size - 1; e != last; ++e) (*e)->exec(**e, values);
    return (*e)->exec(**e, values);
}

Value exec_seq_one(const Node& n, Cell* values) {
    const Node& e = *n.child[0];
    return e.exec(e, values);
}

// A seq holding a return, which ends it.
Value exec_seq_returning(const Node& n, Cell* values) {
    Value v = _mm_setzero_si128();
    for (uint32_t k = 0; k < n.size; ++k) {
        const Node& e = *n.child[k];
        v = e.exec(e, values);
        if (g_returning) [[unlikely]]
            break;
    }
    return v;
}

// After a call within a closed run that made its frames: the run left pending again, as it was.
void pending_again(stack::Frame* top, uint32_t pending, const Cell& position) {
    if (g_active) return;
    stack::g_frame_top = top;
    g_count = pending;
    g_active = true;
    cell::copy(g_position, position);
}

// A built-in's call by its native or action entry, its frame made for it as the walk marks it: its
// arguments (an operator's two, a computing call's) checked and pushed for it, as a lean call lays
// them.
[[gnu::noinline]] Value call_builtin(const Node& n, const Value* args, uint32_t count) {
    at(n, true);
    for (uint32_t k = 0; k < count; ++k) check_param(n, args[k], k);
    // What the native runs may make the frames (a port's actor runs code over them): they are made
    // for it, then left pending again once it returns.
    stack::Frame* const top = stack::g_frame_top;
    const uint32_t pending = g_count;
    Cell position;
    cell::copy(position, g_position);
    constexpr auto port = static_cast<uint32_t>(TypeId::port);
    for (uint32_t k = 0; k < count; ++k)
        if (type_id(args[k]) == port) {
            make_frames();
            break;
        }
    const signatures::Shape& shape = shape_of(n.value);
    Cell* const base = g_top;
    Cell* const args_before = g_args;
    for (uint32_t k = 0; k < count; ++k) store(*stack::push_slot(), args[k]);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    g_args = base;
    if (cell::is(n.value, TypeId::native))
        (void)natives::g_entries[native::entry_number(n.value) - 1](kNoRefinements.data());
    else actions::g_entries[native::entry_number(n.value) - 1](kNoRefinements.data());
    const Value result = load(*base);
    g_args = args_before;
    g_top = base;
    pending_again(top, pending, position);
    return result;
}

// A word's set that cannot be stored straight after all, made as the walk makes it (a handler
// told), with the frames made for it. Never, while the values the run checked stay so.
void lost_target(const Node& n, Value v) {
    at(n, true);
    stack::Frame* const top = stack::g_frame_top;
    const uint32_t pending = g_count;
    Cell position;
    cell::copy(position, g_position);
    make_frames();
    context::set(n.value, cell_of(v));
    pending_again(top, pending, position);
}

[[gnu::noinline]] Value call_operator(const Node& n, Value left, Value right) {
    const Value args[2] = {left, right};
    return call_builtin(n, args, 2);
}

// The built-ins a closed run calls: those that only compute a value from their arguments, changing
// nothing and running no code of the program's (their `form` column says `computes`).
inline bool computes(const Cell& fn) { return role_of(fn) == Role::computes; }

constexpr uint32_t kMaxComputed = 3;  // the arguments of a computing call a closed run makes

// Whether a function node calls a routine that only computes (a type predicate), each argument of
// any type and evaluated: a closed run calls its entry as a computing built-in's.
bool computing_routine(const Node& n) {
    if (n.kind != Kind::function || !cell::is(n.value, TypeId::routine) || n.dynamic || n.count > kMaxComputed)
        return false;
    const Cell code = function::more_at(n.value, function::kCode);
    return cell::is(code, TypeId::integer) && function::routine_computes(static_cast<uint32_t>(cell::as_integer(code)));
}

// Whether a function node calls a routine.
inline bool routine_node(const Node& n) { return n.kind == Kind::function && cell::is(n.value, TypeId::routine); }

// Whether a builtin node is a closed run's call of a computing built-in, its arguments evaluated.
bool computing_call(const Node& n) {
    if (n.kind != Kind::builtin || n.dynamic || n.refs || n.count > kMaxComputed || !computes(n.value)) return false;
    for (uint32_t k = 0; k < n.count; ++k)
        if (n.child[k]->kind == Kind::get_arg) return false;
    return true;
}

constexpr uint32_t kMaxLean = 3;  // the arguments of a lean call a closed run makes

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

// A lean call the road said no to, made by the action's entry as call_builtin makes a call. What
// it may allocate collects nothing now (the registers of the run hold values no root reaches), and
// a change of a series its target's check (write_target_plain) found unwatched tells no one.
[[gnu::noinline]] Value lean_by_entry(const Node& n, const Cell* cells) {
    const collector::Guard hold;
    Value args[kMaxLean];
    for (uint32_t k = 0; k < n.count; ++k) args[k] = load(cells[k]);
    return call_builtin(n, args, n.count);
}

// A lean call's arguments, each checked as it is known: a type the action does not take raises as
// the walk raises it, or, `restart`, gives the run up.
template <bool restart>
[[gnu::always_inline]] inline void lean_args(const Node& n, Cell* values, Cell* args) {
    const signatures::Param* const params = shape_of(n.value).param;
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = *n.child[k];
        const Value v = a.exec(a, values);
        const uint32_t id = type_id(v);
        if (id >= 64 || !((params[k].mask >> id) & 1)) [[unlikely]] {
            if constexpr (restart) throw Restart{};
            else fail_arg(n, v, params[k].word);
        }
        store(args[k], v);
    }
}

// A lean call: its arguments checked as each is known, as the walk checks them, then its lean road
// over them; where the road says no, the action's entry. Its frame stands while its arguments run.
Value exec_lean(const Node& n, Cell* values) {
    Cell args[kMaxLean];
    lean_args<false>(n, values, args);
    Cell out;
    if (!actions::lean(static_cast<Slot>(native::entry_number(n.value) - 1), args, out)) [[unlikely]]
        return lean_by_entry(n, args);
    return load(out);
}

// A lean call that only reads, in a body that picks (Form::restarts): where its road cannot answer,
// or answers a value a word does not give as it is, the run is given up and made the plain way,
// which raises what the walk raises. Outside such a run (an expression of the body run closed on its
// own), as any lean call.
Value exec_lean_read(const Node& n, Cell* values) {
    if (!g_restartable) return exec_lean(n, values);
    Cell args[kMaxLean];
    lean_args<true>(n, values, args);
    Cell out;
    if (!actions::lean(static_cast<Slot>(native::entry_number(n.value) - 1), args, out) ||
        !type_group::in(kClosedValue, cell::type(out))) [[unlikely]]
        throw Restart{};
    return load(out);
}

// A computing routine's call: its arguments laid out for its entry, as invoke lays them.
Value exec_routine(const Node& n, Cell* values) {
    Value args[kMaxComputed];
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = *n.child[k];
        args[k] = a.exec(a, values);
    }
    at(n, true);
    Cell* const base = g_top;
    Cell* const args_before = g_args;
    for (uint32_t k = 0; k < n.count; ++k) store(*stack::push_slot(), args[k]);
    g_args = base;
    (void)run_routine(n.value);
    const Value result = load(*base);
    g_args = args_before;
    g_top = base;
    return result;
}

// A computing built-in's call: its frame stands while its arguments run.
Value exec_builtin(const Node& n, Cell* values) {
    Value args[kMaxComputed];
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = *n.child[k];
        args[k] = a.exec(a, values);
    }
    return call_builtin(n, args, n.count);
}

[[gnu::noinline, gnu::cold]] void check_left(const Node& n, Value left) {
    at(n, true);
    check_param(n, left, 0);
}

// An operator's operands that are not both integers: numbers (a float on either side) and strings
// compared answered in place, anything else called.
[[gnu::noinline]] Value not_integers(const Node& n, Value left, Value right) {
    Cell result = cell_of(left);
    if (operator_result(n.fast, result, cell_of(right))) return value_of(result);
    return call_operator(n, left, right);
}

// An operand of an operator as its type and integer payload, read field by field from where it
// lies (a value or a local) or from the vector its exec gave, and the whole value when it is
// needed. `held`: taken whole as it is read, as what runs after it may set where it lies.
template <Leaf kind, bool held = false>
struct Operand {
    static constexpr bool whole = kind == Leaf::other || held;
    const Cell* cell = nullptr;
    Value v;
    Operand(const Node& n, Cell* values) {
        if constexpr (kind == Leaf::other) v = n.exec(n, values);
        else if constexpr (held) v = load(*place_of<kind>(n, values));
        else cell = place_of<kind>(n, values);
    }
    [[gnu::always_inline]] uint32_t type() const {
        if constexpr (whole) return type_id(v);
        else return cell->header & 0xFF;
    }
    [[gnu::always_inline]] int32_t integer() const {
        if constexpr (whole) return static_cast<int32_t>(word<2>(v));
        else return cell::as_integer(*cell);
    }
    // A number's value as a float, the operator's arithmetic on a float takes it.
    [[gnu::always_inline]] double number() const {
        if (type() == static_cast<uint32_t>(TypeId::integer)) return integer();
        if constexpr (whole) return _mm_cvtsd_f64(_mm_castsi128_pd(_mm_unpackhi_epi64(v, v)));
        else return cell::as_float(*cell);
    }
    [[gnu::always_inline]] Value value() const {
        if constexpr (whole) return v;
        else return load(*cell);
    }
};

// An operator: answered in place between numbers, else called. The walk marks its frame before a
// right operand that runs code, having checked the left one. The left operand is read before the
// right one runs, whatever that sets.
template <Leaf left_kind, Leaf right_kind, Fast op>
Value exec_op(const Node& n, Cell* values) {
    const Operand<left_kind, right_kind == Leaf::other> left(*n.child[0], values);
    constexpr auto integer = static_cast<uint32_t>(TypeId::integer);
    if constexpr (right_kind == Leaf::other) {
        const uint32_t t = left.type();
        if (t != integer && t != static_cast<uint32_t>(TypeId::float_)) [[unlikely]]
            check_left(n, left.value());
    }
    const Operand<right_kind> right(*n.child[1], values);
    if (left.type() == integer && right.type() == integer) [[likely]] {
        int32_t r;
        switch (integer_op(op, left.integer(), right.integer(), r)) {
            case IntegerOp::integer: return value_of(cell::integer(r));
            case IntegerOp::logic: return value_of(cell::logic(r != 0));
            case IntegerOp::none: break;
        }
    } else if constexpr (float_operator(op)) {
        // A float with a number, as operator_result answers it.
        constexpr auto real = static_cast<uint32_t>(TypeId::float_);
        const uint32_t a = left.type(), b = right.type();
        if ((a == real || a == integer) && (b == real || b == integer))
            return value_of(float_result(op, left.number(), right.number()));
    }
    return not_integers(n, left.value(), right.value());
}

// An operator's exec for its operands' kinds, made for its operator: each runs one operator, so
// the processor foresees where each call of one goes.
template <Leaf left, Leaf right>
Exec exec_op_of(Fast op) {
    switch (op) {
        case Fast::add: return exec_op<left, right, Fast::add>;
        case Fast::subtract: return exec_op<left, right, Fast::subtract>;
        case Fast::multiply: return exec_op<left, right, Fast::multiply>;
        case Fast::remainder: return exec_op<left, right, Fast::remainder>;
        case Fast::lesser: return exec_op<left, right, Fast::lesser>;
        case Fast::greater: return exec_op<left, right, Fast::greater>;
        case Fast::lesser_or_equal: return exec_op<left, right, Fast::lesser_or_equal>;
        case Fast::greater_or_equal: return exec_op<left, right, Fast::greater_or_equal>;
        case Fast::equal: return exec_op<left, right, Fast::equal>;
        case Fast::not_equal: return exec_op<left, right, Fast::not_equal>;
        case Fast::strict_equal: return exec_op<left, right, Fast::strict_equal>;
        case Fast::none: break;
    }
    return nullptr;
}

// The exec `make` gives for an operand's leaf kind, made for that kind.
template <typename Make>
Exec by_leaf(Leaf kind, Make make) {
    switch (kind) {
        case Leaf::value: return make.template operator()<Leaf::value>();
        case Leaf::local: return make.template operator()<Leaf::local>();
        case Leaf::word: return make.template operator()<Leaf::word>();
        case Leaf::field: return make.template operator()<Leaf::field>();
        default: return make.template operator()<Leaf::other>();
    }
}

// A condition that is not a logic! value, checked as the branch's native checks it.
[[gnu::noinline]] bool condition_of(const Node& n, Value condition) {
    at(n, true);
    check_param(n, condition, 0);
    return cell::truthy_checked(cell_of(condition));
}

template <Leaf kind>
[[gnu::always_inline]] inline bool truth(const Node& n, Cell* values) {
    const Value condition = operand<kind>(*n.child[0], values);
    if (type_id(condition) == static_cast<uint32_t>(TypeId::logic)) [[likely]]
        return word<1>(condition) != 0;
    return condition_of(n, condition);
}

// if, unless, either: the native's frame stands while its condition and chosen block run.
template <Leaf kind>
Value exec_either(const Node& n, Cell* values) {
    const Node& seq = *n.child[truth<kind>(n, values) ? 1 : 2];
    return seq.exec(seq, values);
}

template <Leaf kind, bool when>
Value exec_if(const Node& n, Cell* values) {
    if (truth<kind>(n, values) != when) return value_of(cell::none());
    const Node& seq = *n.child[1];
    return seq.exec(seq, values);
}

// A closed call's argument that its function's spec types, checked as the walk checks it as it
// fetches it. In progress then is the call noted last, itself.
[[gnu::noinline]] void check_typed(const Node& n, uint32_t k, const Cell& value) {
    const Cell& types = cells_of(cell::series_node(function::arg_cache(n.value)))[k];
    if (typeset::contains(types, cell::type(value))) return;
    g_at = nullptr;
    expect_arg(n.name, value, ArgWord{function::context_of(n.value), k});
}

// What a call does before its frame: a deep enough C stack, an interrupt served, and room for
// its frame, each raising at the call with the frames over it.
[[gnu::noinline]] void call_limits(const Node& n, uint32_t depth) {
    at(n, false);
    depth::check();
    collector::interrupt_point();
    if (depth >= stack::g_function_frames) stack::frame_overflow();
}

// A closed call's body over its values, its arguments in place: its /local slots set as a call
// sets them. Its frame, noted before its arguments, is left.
[[gnu::always_inline]] inline Value closed_body(const Cell& fn, const Form& callee, int32_t plan, Cell* own,
                                                uint32_t depth) {
    if (const uint32_t locals = Plan::locals(plan)) {
        const uint32_t arity = Plan::arity(plan);
        if (Plan::refined(plan)) [[unlikely]] {
            fill_tail(fn, plan, own + arity);
        } else {
            store(own[arity], value_of(cell::logic(false)));  // /local, a refinement not used
            for (uint32_t k = 1; k < locals; ++k) store(own[arity + k], value_of(cell::none()));
        }
    }
    const uint32_t base = g_base;
    g_base = depth + 1;
    const Node& root = *callee.top;
    const Value v = root.exec(root, own);
    g_base = base;
    g_returning = false;  // a return's value is its call's
    if (g_count) [[likely]]
        --g_count;
    return v;
}

// A closed function's call: its frame noted before its arguments, as the walk marks it.
Value exec_call(const Node& n, Cell* values) {
    const uint32_t depth = g_base + n.above;
    if (depth::stack_pointer() < depth::g_limit || collector::g_state.requested || depth >= stack::g_function_frames)
        [[unlikely]]
        call_limits(n, depth);
    g_pending[g_count++] = &n;
    Cell own[kMaxValues];
    const bool typed = !Plan::default_types(n.plan);
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = *n.child[k];
        store(own[k], a.exec(a, values));
        if (typed) [[unlikely]]
            check_typed(n, k, own[k]);
    }
    return closed_body(n.value, *n.callee, n.plan, own, depth);
}

// return: its frame stands while its value is evaluated, then the way out to its call.
Value exec_return(const Node& n, Cell* values) {
    const Node& a = *n.child[0];
    const Value v = a.exec(a, values);
    check_param(n, v, 0);
    g_returning = true;
    return v;
}

// The exec of a node of each exec kind (node_kinds.def), made for its operands' kinds and its
// operator; null where closed runs do not take it.
namespace execs {
Exec value(const Node&) { return exec_value; }
Exec local(const Node&) { return exec_local; }
Exec word(const Node&) { return exec_word; }
Exec path(const Node&) { return exec_path; }
Exec pick(const Node& n) { return n.by_word ? exec_pick_kept : exec_pick; }
Exec set_word(const Node& n) {
    if (!n.local) return by_leaf(leaf_of(*n.child[0]), []<Leaf value>() -> Exec { return exec_set_outer<value>; });
    return by_leaf(leaf_of(*n.child[0]), []<Leaf value>() -> Exec { return exec_set<value>; });
}
Exec set_path(const Node& n) {
    if (!n.two_words) return nullptr;
    return by_leaf(leaf_of(*n.child[0]), []<Leaf value>() -> Exec { return exec_set_path<value>; });
}
Exec op(const Node& n) {
    if (n.fast == Fast::none) return nullptr;
    return by_leaf(leaf_of(*n.child[0]), [&n]<Leaf left>() {
        return by_leaf(leaf_of(*n.child[1]), [&n]<Leaf right>() { return exec_op_of<left, right>(n.fast); });
    });
}
Exec branch(const Node& n) {
    return by_leaf(leaf_of(*n.child[0]), [&n]<Leaf condition>() -> Exec {
        const uint32_t number = native::entry_number(n.value);
        if (number == kEither) return exec_either<condition>;
        return number == kIf ? exec_if<condition, true> : exec_if<condition, false>;
    });
}
Exec seq(const Node& n) {
    if (n.size == 0) return nullptr;
    return n.returns ? exec_seq_returning : n.size == 1 ? exec_seq_one : exec_seq;
}
Exec function(const Node& n) {
    if (routine_node(n)) return computing_routine(n) ? exec_routine : nullptr;
    return exec_call;
}
Exec builtin(const Node& n) {
    if (cell::is(n.value, TypeId::native) && native::entry_number(n.value) == kReturnNative) return exec_return;
    if (lean_call(n)) return exec_lean;
    return computing_call(n) ? exec_builtin : nullptr;
}
Exec none(const Node&) { return nullptr; }
}  // namespace execs

#define ZUB_NODE(kind, children, covers, runs, reader, runner, exec) \
    case Kind::kind: return execs::exec(n);
Exec exec_of(const Node& n) {
    switch (n.kind) {
#include "evaluator/interp/node_kinds.def"
    }
    return nullptr;
}

// Each node's parent and the frames over it in its form, from `n` down.
void place(Node& n, uint16_t above) {
    n.above = above;
    for (uint32_t k = 0; k < child_count(n); ++k) {
        Node& c = const_cast<Node&>(*n.child[k]);
        c.parent = &n;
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
Callee closed_callee(const Node& n, const Cell& fn, const Form* self) {
    if (!cell::is(fn, TypeId::function)) return Callee::no;
    const Cell& cache = function::arg_cache(fn);
    const Cell body = function::more_at(fn, function::kBody);
    if (!cell::is(cache, TypeId::block) || !cell::is(body, TypeId::block)) return Callee::not_yet;
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    if (plan == Plan::kGeneral || Plan::arity(plan) != n.count || Plan::arity(plan) + Plan::locals(plan) > kMaxValues)
        return Callee::no;
    const uint32_t number = memory::buffer(cell::series_node(body))->spare;
    if (!numbered(number) || number > g_forms.size() || !g_forms[number - 1]) return Callee::not_yet;
    Form* const callee = g_forms[number - 1].get();
    // The body judged is current as it is compiled; another callee is checked by the rule.
    if (callee->block != cell::series_node(body) || callee->head != cell::series_index(body) ||
        !call_runs_closed(*callee, fn, From::closed, self))
        return Callee::no;
    n.callee = callee;
    n.plan = plan;
    return Callee::closed;
}

Callee closed_call(const Node& n, const Form* self) {
    if (n.dynamic || n.refs || !cell::is(n.path, TypeId::none)) return Callee::no;
    return closed_callee(n, n.value, self);
}

// Whether a call node's callee is still the closed form of function `fn`'s body (a form freed with
// its block is made anew for another). The node's plan is its callee's only once a closed call was
// judged (closed_callee): the plain road's calls keep the callee's form in the node but not its
// plan.
bool callee_current(const Node& n, const Cell& fn) {
    return std::memcmp(&fn, &n.value, sizeof(Cell)) == 0 && n.plan != 0 && n.callee && n.callee->closed &&
           still_current(*n.callee, cell::series_node(function::more_at(fn, function::kBody)));
}

// Whether a call node calls function `fn` (null for none) closed now, its words as a closed run
// takes them; the node then keeps it as the function it calls.
bool calls_closed(const Node& n, const Cell* fn) {
    if (!fn || !cell::is(*fn, TypeId::function)) return false;
    if (!callee_current(n, *fn)) {
        if (closed_callee(n, *fn, nullptr) != Callee::closed) return false;
        n.value = *fn;
    }
    return n.callee->outer.empty() || outer_plain(*n.callee);
}

bool dynamic_closed(const Node& n) { return calls_closed(n, slot_of(n.name)); }

bool is_method(const Node& n) { return n.kind == Kind::function && !cell::is(n.path, TypeId::none); }

// A method's path of two words (c/add), whose first word a closed round can keep from its sets.
bool two_word_method(const Node& n) {
    const NodeId steps = cell::series_node(n.path);
    return length_of(steps) == cell::series_index(n.path) + 2;
}

// Whether a method's call runs closed now: its path reaches a closed function (each object's
// own, made from its prototype's, as a round goes through objects), whose words are as a closed
// run takes them. The node keeps it as the function it calls.
bool method_closed(const Node& n) { return calls_closed(n, object_path_field(n.path)); }

// Whether a set of a word outside a function's context can be made straight, as a closed run's:
// bound in a context that is not a function's (whose values come and go with its calls).
bool outer_target(const Node& n) {
    const Cell& word = n.value;
    return word.w1 != 0 && word.w3 != context::kUnresolved && context::kind_of(word.w1) != context::Kind::function;
}

// Whether a word's slot can take a closed run's sets: its values stored straight (no handler to
// tell), holding nothing a path goes through or a word calls, so no path or call of the run
// depends on it.
bool target_plain(const Node& n) {
    const Cell& word = n.value;
    if (word.w3 == context::kUnresolved || word.w1 == 0) return false;
    // Its slot kept by this check before, while no buffer moved: the context was judged then, and
    // an object's handlers come with it as it is made.
    if (n.kept_moves != memory::g_moves) {
        const context::ValuesEntry& e = context::entry_of(word.w1);
        if (!e.values || e.stack) return false;
        if (e.object && ((e.cell->header & cell_flag::stack_values) || context::owner_of(word.w1).w3 != 0))
            return false;
    }
    const Cell& value = *keep_slot(n);
    return (type_group::in(kClosedValue, cell::type(value)) && !cell::is(value, TypeId::object)) ||
           cell::is(value, TypeId::unset);
}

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
        case Kind::word: return true;        // a word outside, checked as each call begins (Form::outer)
        case Kind::pick: return !n.by_word;  // at places written in it; its run is given up on anything else
        case Kind::set_word: return (n.local || outer_target(n)) && n.child[0]->closed && !n.child[0]->returns;
        case Kind::op:
            return n.fast != Fast::none && n.child[0]->closed && n.child[1]->closed && !n.child[0]->returns &&
                   !n.child[1]->returns;
        case Kind::builtin:
            if (computing_call(n) || lean_read(n)) return kids_closed();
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
        case Kind::function:
            if (routine_node(n)) return computing_routine(n) && kids_closed();
            return closed_call(n, &f) == Callee::closed && kids_closed();
        default: return false;
    }
}

// What a closed run keeps, saved where one begins within other code and put back as it ends.
void save_state(ClosedState& saved) {
    saved.count = g_count;
    saved.base = g_base;
    saved.at = g_at;
    saved.at_own = g_at_own;
    saved.floor = g_floor;
    saved.floor_expression = g_floor_expression;
    saved.active = g_active;
    saved.args = g_args;
    cell::copy(saved.position, g_position);
}

void restore_state(const ClosedState& saved) {
    g_returning = false;
    g_count = saved.count;
    g_base = saved.base;
    g_at = saved.at;
    g_at_own = saved.at_own;
    g_floor = saved.floor;
    g_floor_expression = saved.floor_expression;
    g_active = saved.active;
    g_args = saved.args;
    cell::copy(g_position, saved.position);
}

// A closed run in progress: begun with its floor and the frames below its form's root, and, however
// it ends, what it changed put back (the frames made for it popped: they hold no moved values).
class ClosedScope {
  public:
    ClosedScope(const Node* floor, bool expression, uint32_t base) {
        if (g_active) make_frames();  // a run within another's operator: the outer's frames first
        save_state(saved_);
        ++g_open;
        frame_top_ = stack::g_frame_top;
        g_count = 0;
        g_base = base;
        g_at = nullptr;
        g_floor = floor;
        g_floor_expression = expression;
        g_active = true;
    }
    ~ClosedScope() {
        --g_open;
        restore_state(saved_);
        stack::g_frame_top = frame_top_;
    }
    ClosedScope(const ClosedScope&) = delete;
    ClosedScope& operator=(const ClosedScope&) = delete;

  private:
    ClosedState saved_;
    stack::Frame* frame_top_;
};

// The frames below the running code, as the walk counts them.
inline uint32_t frames_now() { return static_cast<uint32_t>(stack::g_frame_top - stack::g_frames); }

}  // namespace

namespace {

// A run of a body that picks, armed as it begins and put back however it ends.
class Restarting {
  public:
    Restarting() : top_(g_top), was_(g_restartable) { g_restartable = true; }
    ~Restarting() { g_restartable = was_; }
    Restarting(const Restarting&) = delete;
    Restarting& operator=(const Restarting&) = delete;
    // The run was given up: the stack as it began, one try fewer left.
    void given_up(const Form& f) const {
        g_top = top_;
        --f.restarts_left;
    }

  private:
    Cell* top_;
    bool was_;
};

inline void call_closed_run(const Node& n, const Form& callee, int32_t plan, Cell* own, Cell& out) {
    const uint32_t depth = frames_now();
    ClosedScope scope(&n, false, depth);
    if (depth::stack_pointer() < depth::g_limit || collector::g_state.requested || depth >= stack::g_function_frames)
        [[unlikely]]
        call_limits(n, depth);
    g_pending[g_count++] = &n;
    if (!Plan::default_types(plan))
        for (uint32_t k = 0; k < n.count; ++k) check_typed(n, k, own[k]);
    store(out, closed_body(n.value, callee, plan, own, depth));
}

[[gnu::noinline]] bool call_restartable(const Node& n, const Form& callee, int32_t plan, Cell* own, Cell& out) {
    if (callee.restarts_left == 0) return false;
    const Restarting restarting;
    try {
        call_closed_run(n, callee, plan, own, out);
    } catch (const Restart&) {
        restarting.given_up(callee);
        return false;
    }
    return true;
}

inline void run_closed_root(const Form& f, Cell* values, Cell& out) {
    ClosedScope scope(nullptr, false, frames_now());
    const Node& root = *f.top;
    store(out, root.exec(root, values));
}

[[gnu::noinline]] bool run_restartable(const Form& f, const Cell* values, uint32_t count, Cell& out) {
    if (f.restarts_left == 0 || count > kMaxValues) return false;  // more values than a copy takes: plainly
    // Over a copy: a run given up has set none of the call's values.
    Cell own[kMaxValues];
    std::copy_n(values, count, own);
    const Restarting restarting;
    try {
        run_closed_root(f, own, out);
    } catch (const Restart&) {
        restarting.given_up(f);
        return false;
    }
    return true;
}

}  // namespace

bool call_closed(const Node& n, const Form& callee, int32_t plan, Cell* own, Cell& out) {
    if (callee.restarts) [[unlikely]]
        return call_restartable(n, callee, plan, own, out);
    call_closed_run(n, callee, plan, own, out);
    return true;
}

namespace {

enum Known : uint8_t { not_known = 0, yes = 1, no = kNotClosed };
constexpr uint8_t kMaxTries = 8;  // runs that look for an expression's callees to be closed

// Whether a closed node's value may be one a word does not give as it is (a function picked from a
// block): a lean call's that answers a series' value, or one it passes on. Such a value is not
// kept in the call's values, a field or a callee's values, which closed runs read unchecked.
bool gives_any(const Node& n) {
    switch (n.kind) {
        case Kind::builtin:
            return lean_call(n) && actions::lean_gives_any(static_cast<Slot>(native::entry_number(n.value) - 1));
        case Kind::seq: return n.size > 0 && gives_any(*n.child[n.size - 1]);
        case Kind::set_word:
        case Kind::set_path: return gives_any(*n.child[0]);
        default: return false;
    }
}

// Whether a node of a form's expression runs in a closed expression: reads of values (whose values
// are checked as each run starts), operators, parens, sets of the call's values, calls of closed
// functions and lean calls (a change's series read through a local or a word, checked as each run
// starts). `later`: not yet, as a function it calls has not been called or compiled. `whole`: the
// node is part of a block's run whole, whose words of the function's context are all read by its
// nodes and found plain, so none after a node holds an operator.
bool expression_node(const Node& n, bool& later, bool whole) {
    if (n.guard && !whole) return false;  // a word after it may be an operator
    const auto kids = [&n, &later, whole] {
        for (uint32_t k = 0; k < child_count(n); ++k)
            if (!expression_node(*n.child[k], later, whole)) return false;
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
        case Kind::set_word: return (n.local || outer_target(n)) && kids() && kept();
        case Kind::set_path: return whole && n.two_words && kids() && kept();
        case Kind::op: return n.fast != Fast::none && kids();
        case Kind::builtin:
            if (lean_write(n) && n.child[0]->kind != Kind::local && n.child[0]->kind != Kind::word) return false;
            return (computing_call(n) || lean_call(n)) && kids();
        case Kind::seq: return n.whole && n.size > 0 && kids();
        case Kind::function:
            if (routine_node(n)) return computing_routine(n) && kids();
            // Its callee judged as each run begins.
            if (n.dynamic || (is_method(n) && two_word_method(n))) return whole && kids() && kept();
            switch (closed_call(n, nullptr)) {
                case Callee::closed: return kids() && kept();
                case Callee::not_yet: later = true; return false;
                default: return false;
            }
        default: return false;
    }
}

// Whether a closed expression calls a function.
bool has_call(const Node& n) {
    if (n.kind == Kind::function && !routine_node(n)) return true;
    for (uint32_t k = 0; k < child_count(n); ++k)
        if (has_call(*n.child[k])) return true;
    return false;
}

// The words a block's nodes set, and the first words of the paths they read or set.
// Calls `use` with each get-word a pick node takes a place from, until it answers false; false then.
template <typename Use>
bool each_place(const Node& n, Use use) {
    if (n.kind != Kind::pick || !n.by_word) return true;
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

void words_of(const Node& n, std::vector<const Cell*>& sets, std::vector<const Cell*>& heads, bool& paths) {
    if (n.kind == Kind::set_word) sets.push_back(&n.value);
    if (n.kind == Kind::path || n.kind == Kind::set_path || n.kind == Kind::pick) {
        heads.push_back(&n.name);
        paths &= n.two_words || n.kind == Kind::pick;
    }
    if (n.kind == Kind::function && n.dynamic) heads.push_back(&n.name);  // the word it calls through
    each_place(n, [&heads](const Cell& place) {                           // the words giving its places
        heads.push_back(&place);
        return true;
    });
    if (is_method(n)) heads.push_back(&cells_of(cell::series_node(n.path))[cell::series_index(n.path)]);
    for (uint32_t k = 0; k < child_count(n); ++k) words_of(*n.child[k], sets, heads, paths);
}

// Whether a block that sets fields keeps the objects it reaches: its paths are of two words, the
// first of which none of its set-words sets. So a field found settable as its rounds begin stays
// so, and a path's value stays what a word gives as it is.
bool objects_kept(const Node& seq) {
    std::vector<const Cell*> sets, heads;
    bool two_words = true;
    words_of(seq, sets, heads, two_words);
    return heads.empty() || (two_words && !sets_any(sets, heads));
}

// The words a block's lean calls change series through, the words its set-words set, and whether
// it reads a block through a path or sets a field.
void writes_of(const Node& n, std::vector<const Cell*>& targets, std::vector<const Cell*>& sets, bool& paths) {
    if (lean_write(n)) targets.push_back(&n.child[0]->value);
    if (n.kind == Kind::set_word) sets.push_back(&n.value);
    paths |= n.kind == Kind::pick || n.kind == Kind::set_path;
    for (uint32_t k = 0; k < child_count(n); ++k) writes_of(*n.child[k], targets, sets, paths);
}

// Whether a block that changes series keeps them: the words it changes them through are set by
// none of its set-words, nor by a set-path (a word of an object's is its field), so each stays the
// series checked as its runs start (write_target_plain). A change may put into a block a value a
// word does not give as it is, which a path's read would call: such a block reads none through a
// path either.
bool writes_kept(const Node& seq) {
    std::vector<const Cell*> targets, sets;
    bool paths = false;
    writes_of(seq, targets, sets, paths);
    return targets.empty() || (!paths && !sets_any(sets, targets));
}

// The nodes of a closed expression whose values are checked as it starts, kept in its form's list
// (Unit::first to end): its reads and sets, and its lean calls that change a series.
void collect_leaves(const Form& f, const Node& n) {
    switch (n.kind) {
        case Kind::local:
        case Kind::word:
        case Kind::path:
        case Kind::pick:
        case Kind::set_word:
        case Kind::set_path: f.leaves.push_back(&n); break;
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
    const auto locals =
        std::stable_partition(begin, f.leaves.end(), [](const Node* n) { return n->kind == Kind::local; });
    const auto rechecked = [](const Node* n) { return n->kind == Kind::pick && n->by_word; };
    const auto picks = std::stable_partition(locals, f.leaves.end(), std::not_fn(rechecked));
    u.first = first;
    u.locals = static_cast<uint32_t>(locals - f.leaves.begin());
    u.picks = static_cast<uint32_t>(picks - f.leaves.begin());
    u.end = static_cast<uint32_t>(f.leaves.size());
    e.rechecks = u.picks != u.end;
    for (uint32_t k = u.locals; k < u.end; ++k) {
        const Node& n = *f.leaves[k];
        if (n.kind == Kind::builtin && n.child[0]->kind == Kind::word) u.loose = true;
        each_place(n, [&](const Cell& place) {
            u.loose |= place.w1 != f.locals;
            return true;
        });
    }
}

// Whether the picks of a closed expression at places words give read values a word gives as it
// is, as it starts again, the rest of its values as they were checked: the values kept for them.
bool picks_plain(const Form& f, const Unit& u) {
    for (uint32_t k = u.picks; k < u.end; ++k) {
        const Node& n = *f.leaves[k];
        const Cell* value = read_pick(n, g_locals);
        if (!value || !type_group::in(kClosedValue, cell::type(*value))) return false;
        n.kept = const_cast<Cell*>(value);
    }
    return true;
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
        if (n.kind == Kind::builtin && n.child[0]->kind == Kind::word && !keep(n.child[0]->value)) return false;
        if (!each_place(n, [&](const Cell& place) { return place.w1 == f.locals || keep(place); })) return false;
    }
    const auto taken = [&](const Cell* slot) { return std::find(kept, kept + count, slot) != kept + count; };
    for (uint32_t k = u.locals; k < u.end; ++k) {
        const Node& n = *f.leaves[k];
        if (n.kind == Kind::set_path && taken(n.kept)) return false;
        if (n.kind == Kind::set_word && taken(n.kept)) return false;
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
    const Node& target = *n.child[0];
    const Cell* value;
    if (target.kind == Kind::local) {
        if (!g_locals) return false;
        value = &g_locals[target.value.w3];
    } else {
        value = slot_of(target.value);
        if (!value) return false;
    }
    switch (cell::type(*value)) {
        case TypeId::block:
        case TypeId::paren:
        case TypeId::string: return !(memory::buffer(cell::series_node(*value))->flags & series_flag::watched);
        case TypeId::map: return true;
        default: return false;
    }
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
                if (n.by_word) n.kept = const_cast<Cell*>(value);
                break;
            case Kind::set_word:  // of a word outside the call: the call's own are not kept here
                if (!target_plain(n)) return false;
                continue;
            case Kind::function:
                if (n.dynamic      ? !dynamic_closed(n)
                    : is_method(n) ? !method_closed(n)
                                   : !n.callee->outer.empty() && !outer_plain(*n.callee))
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
    return !u.loose || words_kept(f, u);
}

// The frames the walk has standing over node `m` in its form, outermost first, `m`'s own last when
// `own`, each marked. They end below `prior`, the call noted before, when `m` is in its arguments
// (marked already), and at the floor, when the run began within `m`'s form (past it, the walk
// marked them).
void mark_over(const Node& m, bool own, const Node* prior, const Node* floor) {
    const Node* over[kMaxDepth * 4];
    uint32_t count = 0;
    if (own) over[count++] = &m;
    for (const Node* c = &m; c != floor && c->parent && c->parent != prior; c = c->parent)
        if (covers(*c->parent, *c) && count < std::size(over)) over[count++] = c->parent;
    while (count) {
        const Node& n = *over[--count];
        const bool function = n.kind == Kind::function && !routine_node(n);
        stack::Frame* frame = stack::mark(function ? stack::FrameType::function : stack::FrameType::native, n.name,
                                          stack::frame_flag::interpreted);
        if (function) frame->flags |= stack::frame_flag::body;
    }
}

// The expression of its seq that `m` is part of, where the run is: none past the floor when
// `floor` (a call begun from a form: its arguments' position is the form's own).
const Node* expression_of(const Node& m, const Node* floor) {
    for (const Node* c = &m; c; c = c->parent) {
        if (c == floor && !g_floor_expression) return nullptr;
        if (c->seq) return c;
        if (c == floor) return nullptr;
    }
    return nullptr;
}

}  // namespace

namespace {

// Whether an expression (or, `whole`, a block a loop runs) is one a closed run takes, judged at its
// first runs and then kept: known no once none of its callees is left to be compiled or called.
bool closed_unit(const Form& f, Unit& u, const Node& e, bool whole) {
    if (e.closed_expression == yes) return true;
    if (e.closed_expression == no) return false;
    bool later = false;
    // An expression gains only with a call: one that only reads is read in place already.
    if (expression_node(e, later, whole) && (whole || has_call(e)) && objects_kept(e) && writes_kept(e)) {
        e.closed_expression = yes;
        keep_leaves(f, u, e);
        return true;
    }
    if (!later || ++u.tries >= kMaxTries) e.closed_expression = no;
    return false;
}

}  // namespace

bool run_closed_expression(const Form& f, const Node& e) {
    Unit& u = f.unit(e);
    if (trace::g_active || !closed_unit(f, u, e, false)) return false;  // traced, every step is told
    // Its operators' frames, unchecked, stay clear of the frame limit only below the functions'.
    const uint32_t depth = frames_now();
    if (depth > stack::g_function_frames || !leaves_plain(f, u)) return false;
    ClosedScope scope(&e, true, depth - e.above);
    const Value v = e.exec(e, g_locals);
    store(*stack::push_slot(), v);
    return true;
}

// Within another closed run (a loop in code an operator's call runs), what that run keeps is saved
// and put back; otherwise there is none to keep, and the rounds leave none in progress.
ClosedRounds::ClosedRounds() : within_(g_open != 0) {
    if (g_active) make_frames();  // the outer run's frames first
    if (within_) save_state(saved_);
    ++g_open;
}

ClosedRounds::~ClosedRounds() {
    --g_open;
    if (within_) {
        restore_state(saved_);
        return;
    }
    g_active = false;
    g_returning = false;
    g_count = 0;
    g_at = nullptr;
}

bool ClosedRounds::ready(const Form& f, const Node& seq, bool& plain) {
    Unit& u = f.unit(seq);
    if (trace::g_active || !closed_unit(f, u, seq, true)) return false;
    if (plain) return !seq.rechecks || (plain = picks_plain(f, u));
    // Its operators' frames, unchecked, stay clear of the frame limit only below the functions'.
    plain = frames_now() <= stack::g_function_frames && leaves_plain(f, u);
    return plain;
}

namespace {

// A round of block `seq` begins: no call pending, its floor the block, its frames the walk's below.
void begin_round(const Node& seq) {
    g_count = 0;
    g_base = frames_now() - seq.above;
    g_at = nullptr;
    g_floor = &seq;
    g_floor_expression = true;
    g_active = true;
}

}  // namespace

bool ClosedRounds::native_round(const Form& f, const Node& seq, Cell& out, bool& plain) {
    if (!ready(f, seq, plain)) return false;
    if (g_open != 0) [[unlikely]] {  // within another closed run, whose state is saved
        ClosedRounds rounds;
        rounds.round(seq, out);
        return true;
    }
    // No closed run to save: the round's state is dropped as it ends, however it ends.
    struct Ended {
        Ended() { ++g_open; }
        ~Ended() {
            --g_open;
            g_active = false;
            g_returning = false;
            g_count = 0;
            g_at = nullptr;
        }
    } ended;
    begin_round(seq);
    store(out, seq.exec(seq, g_locals));
    return true;
}

void ClosedRounds::round(const Node& seq, Cell& out) {
    safe_point();  // between rounds no closed value is held but in the call's values
    begin_round(seq);
    const Value v = seq.exec(seq, g_locals);
    g_active = false;  // between rounds the frames are the walk's own
    g_at = nullptr;
    store(out, v);
}

// The words outside its function's context a closed body reads or sets.
void gather_outer(Form& f, const Node& n) {
    if (n.kind == Kind::word || (n.kind == Kind::set_word && !n.local)) f.outer.push_back(&n);
    for (uint32_t k = 0; k < child_count(n); ++k) gather_outer(f, *n.child[k]);
}

// Whether a closed node of a body that restarts raises nothing: a read, a pick or a lean read (both
// give the run up where they cannot be made), a set of the call's own values, a block of them.
bool quiet_node(const Node& n) {
    switch (n.kind) {
        case Kind::value:
        case Kind::local:
        case Kind::word:
        case Kind::pick:
        case Kind::seq: break;
        case Kind::set_word:
            if (!n.local) return false;
            break;
        case Kind::builtin:
            if (!lean_read(n)) return false;
            break;
        default: return false;
    }
    for (uint32_t k = 0; k < child_count(n); ++k)
        if (!quiet_node(*n.child[k])) return false;
    return true;
}

void mark_closed(Form& f) {
    place(f.nodes[f.root], 0);
    for (Node& n : f.nodes) {
        n.closed = closed_node(f, n);
        n.exec = exec_of(n);
    }
    f.closed = f.top->closed;
    // A body that picks or makes lean reads is run again the plain way when one cannot be made:
    // it may then have changed nothing but its own values.
    f.restarts = false;
    for (const Node& n : f.nodes) f.restarts |= n.closed && (n.kind == Kind::pick || lean_read(n));
    for (const Node& n : f.nodes)
        if (f.restarts && n.closed && n.kind == Kind::set_word && !n.local) f.closed = false;
    f.restarts_left = kMaxRestarts;
    f.quiet = f.closed && f.restarts && quiet_node(*f.top);
    // A closed body's lean reads give its run up where they cannot be made; a loop's make them.
    if (f.closed && f.restarts)
        for (Node& n : f.nodes)
            if (n.closed && lean_read(n)) n.exec = exec_lean_read;
    if (f.closed) gather_outer(f, *f.top);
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

bool run_closed(const Form& f, Cell* values, uint32_t count, Cell& out) {
    if (f.restarts) [[unlikely]]
        return run_restartable(f, values, count, out);
    run_closed_root(f, values, out);
    return true;
}

void make_frames() {
    if (!g_active) return;
    g_active = false;
    Cell* const args = g_args;  // a call in progress (an operator's) reads its arguments there still
    for (uint32_t k = 0; k < g_count; ++k)
        mark_over(*g_pending[k], true, k ? g_pending[k - 1] : nullptr, k ? nullptr : g_floor);
    // The node in progress, unless it is the last call noted (none named: its arguments' check).
    const Node* const last = g_count ? g_pending[g_count - 1] : nullptr;
    if (g_at) mark_over(*g_at, g_at_own, last, last ? nullptr : g_floor);
    const Node* const here = g_at ? g_at : last;
    const bool first = g_at ? !last : g_count == 1;  // in the form the run began in, at its floor
    g_count = 0;
    g_args = args;
    if (const Node* e = here ? expression_of(*here, first ? g_floor : nullptr) : nullptr) {
        cell::copy(g_position, e->seq->value);
        set_position_index(e->src);
    }
}

}  // namespace zub::interp::detail::form
