// What the interpreter's parts share: the source arguments are fetched from, the frames and
// results of calls, the roads a block is run by, functions' argument plans, and the small helpers
// every part calls in its hot loops, kept inline here so that no call between the files costs a
// call that one file did not. Internal to evaluator/interp/; the public entries are in
// evaluator/interp.h.
//
// The parts: walk.cpp (a block's expressions, operators, set-words and set-paths, the traced road
// and the plain walk), calls.cpp (argument caches, fetching, invoke), paths.cpp, entry.cpp (the
// public entries, the globals, a loop's Body), and the compiled forms: form.cpp (compiling and
// running them), closed.cpp (closed runs), operators.h and lean.h (what a form answers in place).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/stack.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "evaluator/actions.h"
#include "evaluator/interp.h"
#include "evaluator/natives.h"
#include "evaluator/signatures.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/depth.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/type_traits.h"

namespace zub::interp::detail {

// The functions every expression, call and round passes through are marked [[gnu::hot]]: kept
// together, their placement (which moved whole programs by a twentieth) no longer shifts with
// every change to the code around them.

using stack::g_args;
using stack::g_top;

constexpr uint32_t kNoTail = 0xFFFFFFFF;
// A Source mode bit beside the kApply* ones: the block is evaluated while tracing, so its
// arguments take the general road, where their expressions are reported.
constexpr uint32_t kTraced = 16;
// The same for the walk (g_walk): the block is walked, and so are its arguments' expressions.
constexpr uint32_t kWalk = 32;
constexpr uint32_t kKindShift = 20;
constexpr uint32_t kKindMask = 3u << kKindShift;
constexpr uint32_t kReturnKind = 3;  // the return: entry of a cache: not an argument
constexpr int kMaxRefinements = 32;  // more than any built-in has
// The refinements of a call that names none: every one unused.
inline constexpr auto kNoRefinements = [] {
    std::array<int32_t, kMaxRefinements> none{};
    none.fill(-1);
    return none;
}();

extern Cell g_position;  // the block being evaluated, at the expression in progress

// ZUB_EVAL=walk, read once at start-up (set_walk): every evaluation takes the plain walk (the walk
// section of walk.cpp), the meaning every compiled form specialises, so the two can be compared: no
// block is compiled and nothing is read in place. It is tested only where a road is entered (eval, a
// function's body, a loop's body, apply), never inside one: a walk stays a walk, because every
// Source it makes carries kWalk and every call it makes goes through invoke. Otherwise blocks run by
// their compiled forms (form.cpp; a block from its second evaluation, a function's body from its
// first call).
extern bool g_walk;

// Where a collection may run: between expressions, at function entry and at every block
// evaluation (so a loop whose body is one expression reaches one each round).
inline void safe_point() { collector::safe_point(); }
extern Cell g_anon;  // the word <anon>, for calls of functions without a name
// The global words of the natives and actions, so a call of one without a name (apply, a
// comparator, a handler) still reports the word a user can look up. Filled at init.
extern Cell g_native_names[natives::kCount];
extern Cell g_action_names[kActionCount];
extern Cell g_set_path;             // the word set-path, naming a set-path's frame
extern NodeId g_empty;              // an empty block: the source of calls given no block
extern const Cell g_default_types;  // what an argument without a type block takes
extern const signatures::Shape* g_native_shapes;
extern const signatures::Shape* g_action_shapes;

using block::cells_of;
using block::length_of;

// Where arguments come from: a block from an index, up to its tail or an earlier limit. Its buffer
// is looked up at every step (one indexed load), as evaluating anything may move it.
struct Source {
    NodeId node;
    uint32_t index;
    uint32_t tail = kNoTail;
    uint32_t mode = 0;  // kApply* bits

    Source(NodeId n, uint32_t i, uint32_t t = kNoTail, uint32_t m = 0) : node(n), index(i), tail(t), mode(m) {}

    SeriesBuffer* buffer() const { return memory::buffer(node); }
    uint32_t end() { return std::min(tail, buffer()->used() / static_cast<uint32_t>(sizeof(Cell))); }
    bool at_end() { return index >= end(); }
    Cell peek() { return buffer()->cells()[index]; }
    Cell take() { return buffer()->cells()[index++]; }
};

using context::slot_of;
using context::store;

// The slot of an operator's word: the cell is a word holding an op!; null for any other cell.
[[gnu::always_inline]] inline const Cell* op_slot(const Cell& c) {
    if (!cell::is(c, TypeId::word)) return nullptr;
    const Cell* slot = slot_of(c);
    return slot && cell::is(*slot, TypeId::op) ? slot : nullptr;
}

// A value called where an expression starts: every function type but op!, which is called only
// after a value (see type_group::any_function for all of them).
inline bool is_callable(TypeId t) {
    return t == TypeId::native || t == TypeId::action || t == TypeId::function || t == TypeId::routine;
}

// An op! as the callable it was made from.
inline Cell op_target(const Cell& op) { return op::target(op); }

// Restores the position cell however an evaluation ends.
struct PositionScope {
    Cell saved;
    PositionScope() { cell::copy(saved, g_position); }
    ~PositionScope() { cell::copy(g_position, saved); }
};

// The position moved to `index` of its block. Written whole, as one 16-byte store: a store of the
// index alone could not be forwarded to the whole load of the next PositionScope, which would
// wait for it to reach the cache.
[[gnu::always_inline]] inline void set_position_index(uint32_t index) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&g_position));
    v = _mm_insert_epi16(v, static_cast<int>(index & 0xFFFF), 2);
    v = _mm_insert_epi16(v, static_cast<int>(index >> 16), 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&g_position), v);
}

// Values a word may hold and give as they are.
constexpr uint64_t kPlainValue =
    ~(type_group::bit(TypeId::unset) | type_group::bit(TypeId::native) | type_group::bit(TypeId::action) |
      type_group::bit(TypeId::function) | type_group::bit(TypeId::routine) | type_group::bit(TypeId::op));

// ---- expressions (walk.cpp) --------------------------------------------------------------------

[[gnu::hot]] Status expression(Source& s, bool infix);
[[gnu::noinline]] Status traced_expression(Source& s, bool infix);
[[gnu::noinline]] Status walk_expression(Source& s, bool infix);

// An expression where tracing or the walk may be in force; the evaluator's own loops test for
// them once, outside.
inline Status any_expression(Source& s, bool infix) {
    if (trace::g_active) [[unlikely]]
        return traced_expression(s, infix);
    if (s.mode & kWalk) [[unlikely]]
        return walk_expression(s, infix);
    return expression(s, infix);
}

// The operators after a value, applied to it (walk.cpp), and those at the source's position.
[[gnu::hot]] Status apply_operators(Source& s, const Cell* slot);

// The operator at the source's position: the slot of the word there when it holds an op!.
inline const Cell* operator_at(Source& s) {
    SeriesBuffer* const buffer = s.buffer();
    if (s.index >= std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)))) return nullptr;
    return op_slot(buffer->cells()[s.index]);
}

inline Status operators(Source& s) {
    const Cell* slot = operator_at(s);
    return slot ? apply_operators(s, slot) : Status::normal;
}

// How path_eval takes the value of a paren in the path: by a compiled form's node for it (`run`,
// given the paren's count among the path's parens from 0 and the paren, its value pushed), or,
// where none is given, the paren evaluated as a block.
struct PathParens {
    Status (*run)(const PathParens& parens, uint32_t nth, const Cell& paren);
    const void* form;
    const void* node;
};

// A set-word and a set-path, each with the expression after it (walk.cpp).
[[gnu::hot]] [[gnu::noinline]] Status set_word_expression(Cell word, Source& s);
[[gnu::noinline]] Status set_path_expression(const Cell& path, Source& s);
// A set-path's frame, as if marked before `start` where its value sits; and the store of the value
// there to the path, the frame left (walk.cpp).
void mark_set_path(Cell* start);
// `parens`: how path_eval takes the path's parens, where a form's nodes run them.
Status store_set_path(const Cell& path, Source& s, Cell* start, const PathParens* parens = nullptr);

// ---- paths (paths.cpp) -------------------------------------------------------------------------

Status path_eval(Cell path, Source& s, int mode, Cell set_value, const PathParens* parens = nullptr);
Status get_path_value(const Cell& path, Source& s);
enum PathMode { kEvaluate = 0, kGet = 1, kSet = 2 };
[[gnu::hot]] [[gnu::noinline]] Status evaluate_path(const Cell& path, Source& s);
bool set_object_path(const Cell& path, const Cell& value);
// A set-path of a map's key (`m/:k: v`) stored by put's lean road, which raises nothing, runs no
// code and allocates nothing, so a form may store it before marking the path's frame: false,
// nothing done, where the path's own road must store it (store_set_path).
bool lean_set_map_path(const Cell& path, const Cell& value);

// object_chain for a path of more than two words (paths.cpp).
[[gnu::noinline]] object::Field* deeper_chain(const Cell* steps, uint32_t n);

// The field a path of words names through objects: a word holding an object, then words, each
// but the last naming a field that holds an object (o/x, o/inner/x ...). Null for any other path.
[[gnu::always_inline]] inline object::Field* object_chain(const Cell& path) {
    SeriesBuffer* const buffer = memory::buffer(cell::series_node(path));
    const uint32_t head = cell::series_index(path);
    const uint32_t end = buffer->used() / sizeof(Cell);
    const Cell* const steps = buffer->cells() + head;
    if (end != head + 2) [[unlikely]]
        return end > head + 2 ? deeper_chain(steps, end - head) : nullptr;
    if (!cell::is(steps[0], TypeId::word) || !cell::is(steps[1], TypeId::word)) return nullptr;
    const Cell* object = slot_of(steps[0]);
    if (!object || !cell::is(*object, TypeId::object)) return nullptr;
    return object::field_of(object->w1, steps[1].w2);
}

// The commonest paths, a word holding an object then words naming fields: the last field's slot,
// read straight from the objects' contexts; null for anything else (a missing or unset field
// too), which path_eval takes.
inline const Cell* object_path_field(const Cell& path) {
    const object::Field* field = object_chain(path);
    return field && !cell::is(*field->value, TypeId::unset) ? field->value : nullptr;
}

// ---- calls (calls.cpp) -------------------------------------------------------------------------

// Payload 3 of the record's cache cell, so a call reads it with the body: for a function whose
// arguments are all evaluated, their count, the count of the slots after them (its refinements'
// and /local's, as a call through a word leaves them: kRefined when it has refinements of its
// own) and whether every argument takes the default types, so a compiled form's call lays them out
// without walking the cache; kGeneral for any other function. A `return:` after the arguments, or
// after the refinements and their arguments (the last entry but /local's), lays nothing out; one
// anywhere else would shift the cache's entries from their slots, so such a function is general.
struct Plan {
    static constexpr int32_t kGeneral = -1;
    static constexpr uint32_t kMaxArity = 0xFF;
    static constexpr uint32_t kDefaultTypes = 1u << 24;
    static constexpr uint32_t kRefined = 1u << 25;

    static int32_t of(NodeId cache) {
        const uint32_t n = length_of(cache);
        const Cell& any = g_default_types;
        uint32_t arity = 0, tail = 0, defaults = kDefaultTypes, refined = 0;
        bool returns = false, closing = false;  // closing: a return: met past a refinement
        for (uint32_t k = 0; k < n; ++k) {
            const Cell entry = cells_of(cache)[k];
            if (cell::is(entry, TypeId::integer)) {
                tail += static_cast<uint32_t>(cell::as_integer(entry));
                break;
            }
            if (cell::is(entry, TypeId::refinement)) {
                if (closing) return kGeneral;
                refined = kRefined;
                ++tail;
                continue;
            }
            if (!cell::is(entry, TypeId::typeset)) return kGeneral;
            if ((entry.header & kKindMask) >> kKindShift == kReturnKind) {
                if (returns) return kGeneral;
                returns = true;
                closing = refined != 0;
                continue;
            }
            if (refined) {  // a refinement's argument: none in a call through a word
                if (closing) return kGeneral;
                ++tail;
                continue;
            }
            if ((entry.header & kKindMask) != 0 || returns) return kGeneral;
            if (!typeset::same_types(entry, any)) defaults = 0;
            ++arity;
        }
        if (arity > kMaxArity || tail > 0xFFFF) return kGeneral;
        return static_cast<int32_t>(arity | tail << 8 | defaults | refined);
    }
    static uint32_t arity(int32_t plan) { return static_cast<uint32_t>(plan) & kMaxArity; }
    // The slots after the arguments.
    static uint32_t locals(int32_t plan) { return (static_cast<uint32_t>(plan) >> 8) & 0xFFFF; }
    static bool default_types(int32_t plan) { return (static_cast<uint32_t>(plan) & kDefaultTypes) != 0; }
    static bool refined(int32_t plan) { return (static_cast<uint32_t>(plan) & kRefined) != 0; }
};

// The slots after a planned call's arguments as a call through a word leaves them (each
// refinement false, its arguments none, then /local's: false, then none), appended to cache `cache`
// after its entries as it is built: each call copies them from there.
void append_tail(NodeId cache, int32_t plan);
// Those slots of function `fn`'s planned call, from `out` on.
inline void fill_tail(const Cell& fn, int32_t plan, Cell* out) {
    const uint32_t tail = Plan::locals(plan);
    SeriesBuffer* const cache = memory::buffer(cell::series_node(function::arg_cache(fn)));
    std::memcpy(static_cast<void*>(out), cache->cells() + cache->used() / sizeof(Cell) - tail, tail * sizeof(Cell));
}
// The same, pushed, with one check for room.
inline void push_tail(const Cell& fn, int32_t plan) {
    const uint32_t tail = Plan::locals(plan);
    if (tail == 0) return;
    if (static_cast<uint32_t>(stack::g_cells + stack::kCells - g_top) < tail) stack::overflow();
    fill_tail(fn, plan, g_top);
    g_top += tail;
}

// Builds the cache of a function! or routine! from its spec. May collect.
Cell build_cache(const Cell& fn);
// The arity of a function whose cache will have a plan (only evaluated arguments, perhaps
// refinements and /local after them), read from its spec without building the cache; -1 for any
// other function. Never allocates.
int32_t plain_arity(const Cell& fn);
// The same, of a spec block from index `from` (a spec written in place, before `func` makes it one).
int32_t spec_arity(NodeId spec, uint32_t from);

// The word of an argument, for error messages: its symbol, or a function context's word found
// only when an error needs it. One 64-bit value (the context in the high half, else zero), so it
// travels in a register.
class ArgWord {
  public:
    ArgWord(symbol::Id s) : bits_(s) {}
    ArgWord(NodeId c, uint32_t slot) : bits_(uint64_t{c} << 32 | slot) {}
    Cell word() const {
        const auto context = static_cast<NodeId>(bits_ >> 32), low = static_cast<uint32_t>(bits_);
        return words::global(context ? word::symbol_of(context::word_at(context, low)) : low);
    }

  private:
    uint64_t bits_;
};

[[noreturn]] void expect_arg(const Cell& name, const Cell& value, ArgWord word);

inline void check(const Cell& name, const Cell& value, const Cell& types, ArgWord word) {
    if (!typeset::contains(types, cell::type(value))) expect_arg(name, value, word);
}
// The same against a mask of type ids (typeset::low_mask): a built-in's argument.
inline void check(const Cell& name, const Cell& value, uint64_t mask, ArgWord word) {
    const auto id = static_cast<uint32_t>(cell::type(value));
    if (id >= 64 || !((mask >> id) & 1)) expect_arg(name, value, word);
}

// Argument k of a planned call (Plan) checked against the function's types; its word, a load of the
// function's context, is looked up only for the error.
inline void check_planned(const Cell& fn, const Cell& name, int32_t plan, const Cell& value, uint32_t k) {
    const bool taken =
        Plan::default_types(plan)
            ? !cell::is(value, TypeId::unset)
            : typeset::contains(cells_of(cell::series_node(function::arg_cache(fn)))[k], cell::type(value));
    if (!taken) [[unlikely]]
        expect_arg(name, value, ArgWord{function::context_of(fn), k});
}

// Fetches one argument by its kind, every case but an expression taken plainly (calls.cpp).
Status fetch_other(Source& s, uint32_t kind, const Cell& types, const Cell& name, ArgWord word, bool operand,
                   bool from_path);

// Fetches one argument by its kind and pushes it, checked against its types. The common case, an
// expression, goes straight to the evaluator.
inline Status fetch(Source& s, uint32_t kind, const Cell& types, const Cell& name, ArgWord word, bool operand,
                    bool from_path) {
    if (kind != signatures::fetch_evaluated || (s.mode & (kApplyValues | kTraced | kWalk)) || s.at_end())
        return fetch_other(s, kind, types, name, word, operand, from_path);
    ZUB_PASS(expression(s, !operand));
    check(name, g_top[-1], types, word);
    return Status::normal;
}

// The calling frame: natives and actions one kind, functions another.
inline stack::Frame* mark_call(const Cell& fn, const Cell& name, Cell* args_base) {
    constexpr uint8_t kFlags = stack::frame_flag::interpreted;
    stack::Frame* f = cell::is(fn, TypeId::function) ? stack::mark_function(name, function::context_of(fn), kFlags)
                                                     : stack::mark(stack::FrameType::native, name, kFlags);
    g_args = args_base;
    return f;
}

// Leaves a finished call: its result, at its arguments base, replaces the pushed callable (or,
// for an operator, the left operand at `start`).
[[gnu::always_inline]] inline void finish(Cell* start) {
    stack::unwind();
    cell::copy(*start, g_top[-1]);
    g_top = start + 1;
}

// Leaves a call that an exit passes through.
inline Status abandon(Cell* start, Status status) {
    stack::unwind_drop();
    g_top = start;
    return status;
}

// A native's or action's argument shape.
inline const signatures::Shape& shape_of(const Cell& fn) {
    return cell::is(fn, TypeId::native) ? g_native_shapes[native::entry_number(fn) - 1]
                                        : g_action_shapes[native::entry_number(fn) - 1];
}

// A native's or action's entry over its arguments laid out (with no refinements unless given),
// then its call left (finish), or abandoned for an exit.
[[gnu::always_inline]] inline Status enter_builtin(const Cell& fn, Cell* start,
                                                   const int32_t* refinements = kNoRefinements.data()) {
    Status st = Status::normal;
    if (cell::is(fn, TypeId::native)) st = natives::g_entries[native::entry_number(fn) - 1](refinements);
    else actions::g_entries[native::entry_number(fn) - 1](refinements);
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

// What a trace reports a call by, and the word a call reports.
Cell traced_name(const Cell& fn, const Cell& name);
Cell name_of(const Cell& fn, const Cell& name);

// Fetches a function!'s or routine!'s arguments (calls.cpp).
Status fetch_function(const Cell& fn, const Cell& name, Source& s, const Cell* path, uint32_t path_index, bool infix,
                      uint32_t preset);

// ---- blocks and function bodies ----------------------------------------------------------------

// The roads a block is run by: the plain one (by its compiled form where it has one, else walked as
// the walk's meaning), the traced one, the walk.
enum class Road : uint8_t { plain, traced, walk };

// Compiled forms (form.cpp): a block's form, compiled at its second evaluation or, with `first`
// (a function's body), at its first; null while it has none to run. `ahead`: the evaluations a
// loop knows it will make of the block, this one included (a copied block is compiled once it is
// known to be evaluated often enough). And its run, run_block's plain road when the block has one.
namespace form {
struct Form;
Form* find(const Cell& block, bool first = false, uint32_t ahead = 0);
void changed(NodeId node);
void rebound(NodeId node, NodeId from, NodeId to);
void body_copied(NodeId source, NodeId copy, NodeId object, NodeId more);
void found_family(Form& f);
void forget_copy(NodeId node);
// Whether a copy of a method's body is compiled at once where it would be walked: its source's
// copies were walked as often as one copy is before its form, and none has a form the others run.
bool family_due(NodeId node);
// The form another copy of function `fn`'s body (one func made again) compiled, moved to this copy
// found alike: null where there is none, it is running, or the copy differs.
Form* family_form(const Cell& fn);
void unshare(NodeId node);
void release(NodeId node, uint32_t number);
bool watcher_live(const context::Watch& w);
bool stale_watcher(const context::Watch& w);
}  // namespace form
Status run_form(form::Form& f, bool keep);
// A function's call by the plain road, its arguments laid out at the arguments base (its /local
// slots too, when `laid`) and its frame marked: run closed when its body's form is closed and
// every argument is a value a word gives as it is, true with its value at `start` and the call
// left; false, nothing done, otherwise.
bool call_body_closed(const Cell& fn, int32_t plan, Cell* start, stack::Frame* frame, bool laid = false);
// A function's call with all its arguments given (a comparator's, a handler's), nothing traced: laid
// out by its plan and run closed when its body's form is, else as invoke runs it; its result pushed
// and its status in `status`. False, nothing done, for a function without a plan of `n` arguments.
bool call_given(const Cell& fn, const Cell* values, uint32_t n, const Cell& name, Status& status);
// A loop native's round of a block by its form, run closed when the block is a closed expression
// whose every read value is one a word gives as it is now: true with its value; false, nothing
// done, otherwise. `plain`: what it reads was checked for the last round and is as it was, left
// so when it ran closed.
bool run_form_closed(form::Form& f, Cell& value, bool& plain);
// One expression of a block from `index` by the block's form, as eval_next evaluates it (reduce, any,
// all ... evaluate a block so): true with its value pushed, or its exit in `st`, and `index` past
// it; false, nothing done, when the block has no form standing or none of its nodes starts there.
bool run_form_next(const Cell& block, uint32_t& index, Status& st);
// each_expression's steps by the block's form `f`, current as find gave it.
Status form_expressions(form::Form& f, const Cell& block, Take take, void* context);

// A block's expressions, one after the other; traced, its entry, each expression completed and its
// exit are reported. An instance per road, so the plain one carries no test of tracing. Unguarded,
// the depth check and the safe point are left to the caller: a function's body, where the call has
// made both just before. Without `forms`, the plain road walks the block: its caller has looked for
// its form.
template <Road road, bool guarded = true, bool forms = true>
Status run_block(const Cell& block_cell, bool keep) {
    constexpr bool traced = road == Road::traced;
    if constexpr (guarded) {
        depth::check();
        safe_point();
    }
    const Cell block = block_cell;  // the cell may be on the stack, where evaluation writes
    if constexpr (road == Road::plain) {
        // A function's body (the unguarded instance) is compiled at its first call: a function is
        // made to be called, and the loops of one called once then run in its form.
        if constexpr (forms) {
            if (form::Form* f = form::find(block, !guarded)) return run_form(*f, keep);
        }
    }
    PositionScope scope;
    Cell* const base = g_top;
    constexpr uint32_t mode = traced ? kTraced : road == Road::walk ? kWalk : 0;
    Source s{cell::series_node(block), cell::series_index(block), kNoTail, mode};
    if constexpr (traced) trace::emit(trace::event::enter, block, s.index, cell::none(), cell::none());
    if (s.at_end()) {
        stack::push(cell::unset());
    } else {
        cell::copy(g_position, block);
        for (;;) {
            set_position_index(s.index);
            const Status st = traced               ? traced_expression(s, true)
                              : road == Road::walk ? walk_expression(s, true)
                                                   : expression(s, true);
            if (st != Status::normal) {
                g_top = base;
                return st;
            }
            if constexpr (traced) trace::emit_at(trace::event::expr, s.node, s.index, g_top[-1], cell::none());
            if (s.at_end()) break;
            g_top = base;
            safe_point();
        }
    }
    if constexpr (traced) trace::emit(trace::event::exit, block, s.index, *base, cell::none());
    if (!keep) {
        cell::copy(*g_args, *base);
        g_top = g_args + 1;
    }
    return Status::normal;
}

// A block on the traced road and on the walk (walk.cpp).
[[gnu::noinline]] Status traced_eval(const Cell& block_cell, bool keep);
[[gnu::noinline]] Status walk_eval(const Cell& block_cell, bool keep);

// A function body's end as its call takes it: a return's value or an exit's unset becomes the
// call's result; any other exit goes on.
// An error raised in library code leaves the body of a function, whose run has put the position
// back to the code that called it. When that is a library function called from the program's own
// code, the error is reported at that call and goes on as a plain error; else it goes on as it is
// (a call from C++ with no code around it leaves the library's own near). calls.cpp.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void leave_body(const stack::Frame* frame);
// The same for the call of function `fn` in `frame` (a closed run's, whose frame holds no context),
// made from `site`: true when the error is now reported at that call, the library's function
// called there from the program's code; false when it is to go on as it is.
[[gnu::cold]] bool report_at_library_call(const Cell& fn, const stack::Frame* frame, const Cell& site);
// leave_body for a closed run of `fn`'s body begun in `frame`, which holds no context while it runs.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void leave_closed_body(const Cell& fn, const stack::Frame* frame);

// Notes, as an error leaves a function's body, where the call was made, the position being back
// at the caller's code by then (stack::note_call_site). Dismissed as the body ends, the note is
// seen to be gone there and costs nothing: only the unwinding runs it, with no catch and no throw
// again.
class CallSiteNote {
  public:
    explicit CallSiteNote(const stack::Frame* frame) : frame_(frame) {}
    ~CallSiteNote() {
        if (frame_) [[unlikely]]
            stack::note_call_site(frame_, g_position);
    }
    void dismiss() { frame_ = nullptr; }
    CallSiteNote(const CallSiteNote&) = delete;
    CallSiteNote& operator=(const CallSiteNote&) = delete;

  private:
    const stack::Frame* frame_;
};

inline Status body_result(Status st) {
    switch (st) {
        case Status::normal: break;
        case Status::return_: *g_args = exits::value(); break;
        case Status::exit_: *g_args = cell::unset(); break;
        default: return st;
    }
    return Status::normal;
}

// Runs a function's body over the arguments laid out at the arguments base, its context's values
// already moved there; `walk`: by the walk. Without `forms`, walked even on the compiled road.
template <bool walk = false, bool forms = true>
[[gnu::always_inline]] inline Status run_body(stack::Frame* frame, const Cell& body) {
    frame->flags |= stack::frame_flag::body;
    safe_point();
    if (!cell::is(body, TypeId::block)) {
        *g_args = cell::unset();
        return Status::normal;
    }
    Status st;
    try {
        CallSiteNote note(frame);
        st = trace::g_active ? traced_eval(body, false)
             : walk          ? run_block<Road::walk, false>(body, false)
                             : run_block<Road::plain, false, forms>(body, false);
        note.dismiss();
    } catch (const LibraryThrown&) {
        leave_body(frame);
    }
    return body_result(st);
}

// The same, moving the values there first: the general road's (invoke's), where the walk is
// taken under g_walk.
[[gnu::always_inline]] inline Status run_function(const Cell& fn, stack::Frame* frame, const Cell& body) {
    stack::set_values_place(function::context_of(fn), stack::index_of(g_args) + 1);
    if (g_walk) [[unlikely]]
        return run_body<true>(frame, body);
    // A copy of a body func made again takes the form another copy compiled (family_form).
    if (cell::is(body, TypeId::block) && (memory::buffer(cell::series_node(body))->flags & series_flag::copied))
        [[unlikely]]
        form::family_form(fn);
    return run_body(frame, body);
}

// A compiled form's call's frame, marked before its arguments are fetched: a function frame that restores no
// context until enter_values gives it one, so the context's values place is read and moved in one
// look at its cache entry.
inline stack::Frame* mark_plain_function(const Cell& name, Cell* args_base) {
    stack::Frame* f = stack::mark(stack::FrameType::function, name, stack::frame_flag::interpreted);
    g_args = args_base;
    return f;
}

// A routine's call: its C++ entry over the arguments laid out in its frame.
Status run_routine(const Cell& fn);

// Moves a function context's values to the arguments base, the frame keeping where they were.
// Moves a function context's values to `args` on the stack; where they were, for putting back.
inline uint32_t move_values(NodeId context, Cell* args) {
    const uint32_t base = stack::index_of(args) + 1;
    context::ValuesEntry& e = context::cache_place(context);
    uint32_t saved;
    if (context::valid(e, context)) [[likely]] {
        saved = context::values_of(*e.cell);
        context::set_values_of(*e.cell, base);
        e.values = args;
    } else {
        Cell& place = stack::values_place(context);
        saved = context::values_of(place);
        context::set_values_of(place, base);
        context::fill_stack_entry(e, context, place, args);
    }
    return saved;
}

inline void enter_values(stack::Frame* frame, NodeId context) {
    frame->function_context = context;
    frame->saved_values = move_values(context, g_args);
}

// A function's body while tracing, and a call while tracing (calls.cpp).
[[gnu::noinline]] Status traced_run(const Cell& fn, const Cell& name, stack::Frame* frame, Source& s);
[[gnu::noinline]] Status traced_invoke(Cell fn, Cell name, Source& s, const Cell* path, uint32_t path_index, bool infix,
                                       uint32_t preset);

// Calls a callable, its arguments fetched from `s`, the general way (calls.cpp).
Status invoke(const Cell& fn, const Cell& name, Source& s, const Cell* path, uint32_t path_index, bool infix,
              uint32_t preset = 0);

}  // namespace zub::interp::detail
