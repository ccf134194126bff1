// The interpreter walks a block by node and index, re-reading its length after anything that may
// evaluate code (the block may be changed under it) and its buffer once any buffer has moved.
// Every expression pushes exactly one result; a call pushes a copy of its callable (so it stays
// referenced), marks a frame above it, lays its arguments out in the order of its argument block
// and leaves its result over the copy.
//
// Argument caches: natives and actions are described by the loaded signatures; a function! or
// routine! keeps a block built from its spec on its first call, in the second cell of its record:
// a typeset! per argument (the fetch kind in header bits 20-21), a copy of each refinement, and an
// integer! at the end counting the /local slots. Payload 3 of the cache cell holds its Plan.
#include "evaluator/interp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error_value.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/actions.h"
#include "evaluator/depth.h"
#include "evaluator/natives.h"
#include "evaluator/signatures.h"
#include "evaluator/stack.h"
#include "evaluator/trace.h"
#include "evaluator/words.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/hash_index.h"
#include "runtime/lowrt.h"
#include "runtime/memory.h"
#include "runtime/type_traits.h"

namespace zub::interp {
namespace {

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

Cell g_position = cell::unset();

// ZUB_EVAL=walk, read once at start-up (set_walk): every evaluation takes the plain walk (the walk
// section below), the meaning every fast path here specialises, so the two can be compared. None
// of the speed paths engages under it: integer operators read in place, the plain call road,
// conditionals read in place, frameless leaf calls, decoded leaf bodies, pure runs, lean action
// calls and parsed loop rounds. It is tested only where a road is entered (eval, a function's
// body, a loop's body, apply), never inside one: a walk stays a walk, because every Source it
// makes carries kWalk and every call it makes goes through invoke. With assertions on, each fast
// path checks that it is not reached under it.
bool g_walk = false;
// ZUB_EVAL=compiled, read once at start-up (set_compiled): blocks evaluated more than once run by
// their compiled forms (the compiled form's section below), and the fast paths that the forms are
// to take over stay out of the way: frameless leaf calls and pure runs, conditionals and returns
// read in place, lean action calls, parsed loop rounds. The road the compiled forms grow on until
// they carry every case those paths carry.
bool g_compiled = false;

// Where a collection may run: between expressions, at function entry and at every block
// evaluation (so a loop whose body is one expression reaches one each round).
inline void safe_point() { collector::safe_point(); }
Cell g_anon = cell::unset();  // the word <anon>, for calls of functions without a name
// The global words of the natives and actions, so a call of one without a name (apply, a
// comparator, a handler) still reports the word a user can look up. Filled at init.
Cell g_native_names[natives::kCount];
Cell g_action_names[kActionCount];
Cell g_set_path = cell::unset();                       // the word set-path, naming a set-path's frame
NodeId g_empty = 0;                                    // an empty block: the source of calls given no block
const Cell g_default_types = typeset::make_default();  // what an argument without a type block takes
const signatures::Shape* g_native_shapes = nullptr;
const signatures::Shape* g_action_shapes = nullptr;

inline Cell* cells_of(NodeId node) { return memory::buffer(node)->cells(); }
inline uint32_t length_of(NodeId node) { return memory::buffer(node)->used() / sizeof(Cell); }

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

// The value slot of a word, raising no-value or not-in-context when it has none.
inline Cell* lookup(const Cell& word) {
    if (Cell* slot = slot_of(word)) return slot;
    return context::get_in(word, word::context_of(word));
}

// The slot of an operator's word: the cell is a word holding an op!; null for any other cell.
[[gnu::always_inline]] inline const Cell* op_slot(const Cell& c) {
    if (!cell::is(c, TypeId::word)) return nullptr;
    const Cell* slot = slot_of(c);
    return slot && cell::is(*slot, TypeId::op) ? slot : nullptr;
}

// Values a path step changes by giving a new value rather than changing a series in place.
inline bool held_by_value(TypeId t) {
    switch (t) {
        case TypeId::time:
        case TypeId::date:
        case TypeId::pair:
        case TypeId::tuple:
        case TypeId::point2D:
        case TypeId::point3D:
        case TypeId::money:
        case TypeId::event:
        case TypeId::triple: return true;
        default: return false;
    }
}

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

Status expression(Source& s, bool infix);
Status traced_expression(Source& s, bool infix);
Status walk_expression(Source& s, bool infix);
// An expression where tracing or the walk may be in force; the evaluator's own loops test for
// them once, outside.
inline Status any_expression(Source& s, bool infix) {
    if (trace::g_active) [[unlikely]]
        return traced_expression(s, infix);
    if (s.mode & kWalk) [[unlikely]]
        return walk_expression(s, infix);
    return expression(s, infix);
}
Status apply_operators(Source& s, const Cell* slot);
inline const Cell* operator_at(Source& s);
inline const Cell* object_path_field(const Cell& path);
inline Status operators(Source& s);
Status path_eval(Cell path, Source& s, int mode, Cell set_value);
Status get_path_value(const Cell& path, Source& s);
inline bool read_value(const Cell& block, Cell& out);
inline const Cell* plain_operand(const Cell& at);
enum PathMode { kEvaluate = 0, kGet = 1, kSet = 2 };
inline bool leaf_shape(const Cell& body);
Status action_call(const Cell& fn, const Cell& name, Source& s);
template <bool read_tried = false>
inline Status run_branch(const Cell& block_cell, Cell* start);

// ---- argument caches of functions and routines -------------------------------------------------

// Payload 3 of the record's cache cell, so a call reads it with the body: for a function whose
// argument block holds only evaluated arguments (and perhaps /local), their count, the count of
// /local slots and whether every argument takes the default types, so a plain call lays them out
// without walking the cache; kGeneral for any other function.
struct Plan {
    static constexpr int32_t kGeneral = -1;
    static constexpr uint32_t kMaxArity = 0xFF;
    static constexpr uint32_t kDefaultTypes = 1u << 24;

    static int32_t of(NodeId cache) {
        const uint32_t n = length_of(cache);
        const Cell& any = g_default_types;
        uint32_t arity = 0, locals = 0, defaults = kDefaultTypes;
        for (uint32_t k = 0; k < n; ++k) {
            const Cell entry = cells_of(cache)[k];
            if (cell::is(entry, TypeId::integer)) {
                locals = static_cast<uint32_t>(cell::as_integer(entry));
                break;
            }
            if (!cell::is(entry, TypeId::typeset) || (entry.header & kKindMask) != 0) return kGeneral;
            if (!typeset::same_types(entry, any)) defaults = 0;
            ++arity;
        }
        if (arity > kMaxArity || locals > 0xFFFF) return kGeneral;
        return static_cast<int32_t>(arity | locals << 8 | defaults);
    }
    static uint32_t arity(int32_t plan) { return static_cast<uint32_t>(plan) & kMaxArity; }
    static uint32_t locals(int32_t plan) { return (static_cast<uint32_t>(plan) >> 8) & 0xFFFF; }
    static bool default_types(int32_t plan) { return (static_cast<uint32_t>(plan) & kDefaultTypes) != 0; }
    // Set when every argument takes the default types and the body held only what a leaf call reads
    // (leaf_shape) as the cache was built: only such a function's calls try to read it, the body
    // judged again as they do.
    static constexpr uint32_t kLeaf = 1u << 25;
    static bool leaf(int32_t plan) { return (static_cast<uint32_t>(plan) & kLeaf) != 0; }
};

// The types a spec's type block names: datatypes and typesets, directly or through words that
// hold them; before the environment defines the standard typeset words, their built-in meaning.
Cell types_of(Cell block) {
    Cell types = typeset::make_empty();
    for (uint32_t k = cell::series_index(block); k < length_of(cell::series_node(block)); ++k) {
        const Cell item = cells_of(cell::series_node(block))[k];
        if (cell::is(item, TypeId::block)) continue;  // a callback's own spec
        if (cell::is(item, TypeId::word)) {
            const Cell* slot = slot_of(item);
            if ((!slot || cell::is(*slot, TypeId::unset)) && signatures::add_named(types, word::symbol_of(item)))
                continue;
        }
        typeset::add_value(types, item);
    }
    return types;
}

Cell argument_cell(Cell types, uint32_t kind) {
    types.header = (types.header & ~kKindMask) | (kind << kKindShift);
    return types;
}

// Builds the cache of a function! or routine! from its spec. May collect.
Cell build_cache(const Cell& fn) {
    const NodeId spec = function::spec_of(fn);
    Cell cache = block::make(length_of(spec) + 1);
    stack::push(cache);  // held while typesets are looked up
    const NodeId out = cell::series_node(cache);
    const uint32_t n = length_of(spec);
    for (uint32_t i = 0; i < n; ++i) {
        const Cell item = cells_of(spec)[i];
        const TypeId t = cell::type(item);
        if (t == TypeId::word || t == TypeId::get_word || t == TypeId::lit_word) {
            Cell types = typeset::make_default();
            if (i + 1 < n && cell::is(cells_of(spec)[i + 1], TypeId::block)) {
                const Cell block = cells_of(spec)[++i];
                if (length_of(cell::series_node(block)) > cell::series_index(block)) types = types_of(block);
            }
            const uint32_t kind = t == TypeId::word ? 0 : t == TypeId::get_word ? 1 : 2;
            block::append(out, argument_cell(types, kind));
        } else if (t == TypeId::set_word) {
            block::append(out, argument_cell(typeset::make_empty(), kReturnKind));
            if (i + 1 < n && cell::is(cells_of(spec)[i + 1], TypeId::block)) ++i;
        } else if (t == TypeId::refinement) {
            if (symbol::resolve(word::symbol_of(item)) == symbol::resolve(words::id(words::Word::local))) {
                int32_t locals = 1;
                for (uint32_t k = i + 1; k < n; ++k)
                    if (cell::is(cells_of(spec)[k], TypeId::word)) ++locals;
                block::append(out, cell::integer(locals));
                break;
            }
            block::append(out, item);
        } else if (t == TypeId::block && i + 1 < n && !cell::is(cells_of(spec)[i + 1], TypeId::block)) {
            // attributes, or a type block already taken
        } else if (t != TypeId::string && t != TypeId::block) {
            error::fire(ErrorId::bad_func_def, item);
        }
    }
    int32_t plan = Plan::of(out);
    if (plan != Plan::kGeneral && Plan::default_types(plan) && leaf_shape(function::more_at(fn, function::kBody)))
        plan |= Plan::kLeaf;
    function::set_cache_plan(cache, static_cast<uint32_t>(plan));
    function::set_more_at(fn, function::kArgCache, cache);
    stack::pop(1);
    return cache;
}

inline NodeId cache_of(const Cell& fn) {
    const Cell& cached = function::arg_cache(fn);
    if (cell::is(cached, TypeId::block)) return cell::series_node(cached);
    return cell::series_node(build_cache(fn));
}

// ---- fetching arguments -------------------------------------------------------------------------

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

[[noreturn]] void expect_arg(const Cell& name, const Cell& value, ArgWord word) {
    error::fire(ErrorId::expect_arg, name, cell::datatype_of(value), word.word());
}

inline void check(const Cell& name, const Cell& value, const Cell& types, ArgWord word) {
    if (!typeset::contains(types, cell::type(value))) expect_arg(name, value, word);
}
// The same against a mask of type ids (typeset::low_mask): a built-in's argument.
inline void check(const Cell& name, const Cell& value, uint64_t mask, ArgWord word) {
    const auto id = static_cast<uint32_t>(cell::type(value));
    if (id >= 64 || !((mask >> id) & 1)) expect_arg(name, value, word);
}

// An argument taken as written while tracing: fetched and pushed at once.
[[gnu::noinline]] void report_taken(Source& s) {
    trace::emit_at(trace::event::fetch, s.node, s.index - 1, g_top[-1], cell::none());
    trace::emit_at(trace::event::push, s.node, s.index - 1, g_top[-1], cell::none());
}

// Fetches one argument by its kind and pushes it, checked against its types: every case but an
// expression.
Status fetch_other(Source& s, uint32_t kind, const Cell& types, const Cell& name, ArgWord word, bool operand,
                   bool from_path) {
    if (s.at_end()) {
        if (from_path) {
            // Still checked: a callable must never receive a type it does not take.
            stack::push(cell::none());
            check(name, g_top[-1], types, word);
            return Status::normal;
        }
        if (kind == 2 && typeset::contains(types, TypeId::unset)) {
            stack::push(cell::unset());
            return Status::normal;
        }
        error::fire(ErrorId::no_arg, name, word.word());
    }
    if (kind == 0) {
        if (s.mode & kApplyValues) {
            Source one{s.node, s.index, s.index + 1, s.mode & (kTraced | kWalk)};
            ZUB_PASS(any_expression(one, false));
            ++s.index;
        } else {
            ZUB_PASS(any_expression(s, !operand));
        }
    } else if (kind == 1) {
        stack::push(s.take());
        if (trace::g_active) [[unlikely]]
            report_taken(s);
    } else {
        const Cell v = s.take();
        switch (cell::type(v)) {
            case TypeId::paren: ZUB_PASS(eval(v, true)); break;
            case TypeId::get_word: stack::push(*lookup(v)); break;
            case TypeId::get_path: {
                Source none{g_empty, 0};
                ZUB_PASS(get_path_value(v, none));
                break;
            }
            default: stack::push(v);
        }
    }
    check(name, g_top[-1], types, word);
    return Status::normal;
}

// Fetches one argument by its kind and pushes it, checked against its types. The common case, an
// expression, goes straight to the evaluator.
inline Status fetch(Source& s, uint32_t kind, const Cell& types, const Cell& name, ArgWord word, bool operand,
                    bool from_path) {
    if (kind != 0 || (s.mode & (kApplyValues | kTraced | kWalk)) || s.at_end())
        return fetch_other(s, kind, types, name, word, operand, from_path);
    ZUB_PASS(expression(s, !operand));
    check(name, g_top[-1], types, word);
    return Status::normal;
}

// Skips what an inactive refinement's argument would have been (apply/safer).
inline void skip_argument(Source& s) {
    if (!s.at_end()) ++s.index;
}

// A refinement named in a path or an apply block: its symbol, and whether it is in use. False
// when the element ends the refinements.
bool refinement_element(const Cell& element, bool has_refinements, symbol::Id& symbol, bool& active) {
    switch (cell::type(element)) {
        case TypeId::word:
        case TypeId::refinement:
            symbol = word::symbol_of(element);
            active = true;
            return true;
        case TypeId::get_word:
            symbol = word::symbol_of(element);
            active = cell::truthy(*lookup(element));
            return true;
        default:
            if (!has_refinements) return false;
            error::fire(ErrorId::bad_refine, element);
    }
}

// Walks the refinements a path names after the callable, handing each to `use`.
template <typename Use>
Status path_refinements(const Cell& path, uint32_t from, bool has_refinements, Use use) {
    const NodeId node = cell::series_node(path);
    for (uint32_t k = from; k < length_of(node); ++k) {
        const Cell element = cells_of(node)[k];
        symbol::Id symbol;
        bool active;
        if (!refinement_element(element, has_refinements, symbol, active)) break;
        ZUB_PASS(use(symbol, active, element, path));
    }
    return Status::normal;
}

// Walks the refinements an apply block gives after the arguments: each a refinement! value
// followed by an expression giving its truth, handing each to `use`.
template <typename Use>
Status block_refinements(Source& s, const Cell& name, Use use) {
    while (!s.at_end() && cell::is(s.peek(), TypeId::refinement)) {
        const Cell element = s.take();
        bool active = true;
        if (!s.at_end()) {
            ZUB_PASS(fetch(s, 0, typeset::make_default(), name, word::symbol_of(element), false, false));
            active = cell::truthy(g_top[-1]);
            stack::pop(1);
        }
        ZUB_PASS(use(word::symbol_of(element), active, element, element));
    }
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
inline void finish(Cell* start) {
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

// What a trace reports a call by: the word it was made through, else the callable itself.
Cell traced_name(const Cell& fn, const Cell& name) {
    return cell::is(name, TypeId::word) && word::symbol_of(name) != word::symbol_of(g_anon) ? name : fn;
}

// Natives and actions: arguments in spec order, then every refinement's arguments.
Status call_builtin(const Cell& fn, const Cell& name, Source& s, const Cell* path, uint32_t path_index, Cell* start,
                    bool infix, uint32_t preset) {
    const bool native = cell::is(fn, TypeId::native);
    const signatures::Shape& shape =
        native ? g_native_shapes[native::entry_number(fn) - 1] : g_action_shapes[native::entry_number(fn) - 1];
    int32_t refinements[kMaxRefinements];
    for (uint32_t r = 0; r < shape.refinements; ++r) refinements[r] = -1;

    Cell* base = infix ? start : start + 1;
    mark_call(fn, name, base);
    const bool from_path = path != nullptr;
    for (uint32_t p = 0; p < shape.fixed; ++p) {
        const signatures::Param& param = shape.param[p];
        if (p < preset) {
            check(name, g_args[p], param.mask, param.word);
            continue;
        }
        const Status st = fetch(s, param.kind, param.types, name, param.word, infix && p == 1, from_path);
        if (st != Status::normal) return abandon(start, st);
    }
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());

    // Refinements, from the path or (apply) from the block.
    auto use = [&](symbol::Id symbol, bool active, const Cell& element, const Cell& where) -> Status {
        uint32_t r = 0;
        const symbol::Id wanted = symbol::resolve(symbol);
        while (r < shape.refinements && symbol::resolve(shape.refinement[r].word) != wanted) ++r;
        if (r == shape.refinements) error::fire(ErrorId::no_refine, name, element);
        if (refinements[r] != -1) error::fire(ErrorId::dup_refine, where);
        const signatures::Refinement& ref = shape.refinement[r];
        for (uint32_t k = 0; k < ref.count; ++k) {
            const signatures::Param& param = shape.param[ref.first + k];
            if (!active && (s.mode & kApplySafer)) {
                skip_argument(s);
                continue;
            }
            // An inactive refinement's arguments are still taken, and dropped unchecked.
            ZUB_PASS(fetch(s, param.kind, active ? param.types : typeset::make_default(), name, param.word, false,
                           from_path || !active));
            g_args[ref.first + k] = g_top[-1];
            stack::pop(1);
        }
        if (active) refinements[r] = ref.first;
        else
            for (uint32_t k = 0; k < ref.count; ++k) g_args[ref.first + k] = cell::none();
        return Status::normal;
    };
    if (path) {
        const Status st = path_refinements(*path, path_index, shape.refinements > 0, use);
        if (st != Status::normal) return abandon(start, st);
    } else if (s.mode & kApplyAll) {
        for (uint32_t r = 0; r < shape.refinements; ++r) {
            bool active = false;
            if (!s.at_end()) {
                const Status st = fetch(s, 0, typeset::make_default(), name, shape.refinement[r].word, false, false);
                if (st != Status::normal) return abandon(start, st);
                active = cell::truthy(g_top[-1]);
                stack::pop(1);
            }
            const Status st = use(shape.refinement[r].word, active, cell::none(), cell::none());
            if (st != Status::normal) return abandon(start, st);
        }
    } else if (s.mode & kApplyRefinements) {
        const Status st = block_refinements(s, name, use);
        if (st != Status::normal) return abandon(start, st);
    }

    Status st = Status::normal;
    if (trace::g_active) [[unlikely]]
        trace::emit_at(trace::event::call, s.node, s.index, fn, traced_name(fn, name));
    if (native) {
        st = natives::entry(native::entry_number(fn))(refinements);
    } else {
        actions::entry(static_cast<Slot>(native::entry_number(fn) - 1))(refinements);
    }
    ++context::g_changes;  // whatever the call changed
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

// function! and routine!: arguments laid out as the function's context words, refinements
// holding their truth, then the /local slots.
Status fetch_function(const Cell& fn, const Cell& name, Source& s, const Cell* path, uint32_t path_index, bool infix,
                      uint32_t preset) {
    const NodeId cache = cache_of(fn);
    const NodeId context = function::context_of(fn);
    const bool from_path = path != nullptr;
    const bool all = (s.mode & kApplyAll) != 0;
    bool fetching = true;   // off once a refinement is met (on again for an active one under apply/all)
    uint32_t argument = 0;  // arguments met, to pass over the preset ones
    g_top = g_args;         // preset arguments already sit in the first slots
    const uint32_t n = length_of(cache);
    for (uint32_t k = 0; k < n; ++k) {
        const Cell entry = cells_of(cache)[k];
        switch (cell::type(entry)) {
            case TypeId::typeset: {
                const uint32_t kind = (entry.header & kKindMask) >> kKindShift;
                if (kind == kReturnKind) break;
                const uint32_t slot = static_cast<uint32_t>(g_top - g_args);
                const ArgWord word{context, slot};
                if (argument++ < preset) {
                    ++g_top;
                    check(name, g_args[slot], entry, word);
                    break;
                }
                if (fetching) {
                    ZUB_PASS(fetch(s, kind, entry, name, word, infix && argument == 2, from_path));
                } else if (all && !(s.mode & kApplySafer)) {
                    ZUB_PASS(fetch(s, kind, typeset::make_default(), name, word, false, true));
                    g_top[-1] = cell::none();
                } else {
                    if (all) skip_argument(s);
                    stack::push(cell::none());
                }
                break;
            }
            case TypeId::refinement:
                if (all && !s.at_end()) {
                    ZUB_PASS(fetch(s, 0, typeset::make_default(), name, word::symbol_of(entry), false, false));
                    g_top[-1] = cell::logic(cell::truthy(g_top[-1]));
                    fetching = cell::as_logic(g_top[-1]);
                    break;
                }
                fetching = false;
                stack::push(cell::logic(false));
                break;
            case TypeId::integer:
                function::push_refinement_defaults(static_cast<uint32_t>(cell::as_integer(entry)));
                break;
            default: break;
        }
    }

    // Refinements from the path or the apply block: set the slot, fetch its arguments in place.
    auto use = [&](symbol::Id symbol, bool active, const Cell& element, const Cell& where) -> Status {
        const symbol::Id wanted = symbol::resolve(symbol);
        uint32_t slot = 0;
        uint32_t k = 0;
        const uint32_t count = length_of(cache);
        for (; k < count; ++k) {
            const Cell entry = cells_of(cache)[k];
            if (cell::is(entry, TypeId::refinement) && symbol::resolve(word::symbol_of(entry)) == wanted) break;
            if (cell::is(entry, TypeId::integer)) {
                k = count;
                break;
            }
            if (!cell::is(entry, TypeId::typeset) || ((entry.header & kKindMask) >> kKindShift) != kReturnKind) ++slot;
        }
        if (k == count) error::fire(ErrorId::no_refine, name, element);
        if (cell::truthy(g_args[slot])) error::fire(ErrorId::dup_refine, where);
        g_args[slot] = cell::logic(active);
        for (uint32_t a = slot + 1, j = k + 1; j < count; ++j) {
            const Cell entry = cells_of(cache)[j];
            if (!cell::is(entry, TypeId::typeset)) break;
            const uint32_t kind = (entry.header & kKindMask) >> kKindShift;
            if (kind == kReturnKind) continue;
            if (!active && (s.mode & kApplySafer)) {
                skip_argument(s);
                ++a;
                continue;
            }
            ZUB_PASS(fetch(s, kind, active ? entry : typeset::make_default(), name, ArgWord{context, a}, false,
                           from_path || !active));
            g_args[a++] = active ? g_top[-1] : cell::none();
            stack::pop(1);
        }
        return Status::normal;
    };
    if (path) return path_refinements(*path, path_index, true, use);
    if (s.mode & kApplyRefinements) return block_refinements(s, name, use);
    return Status::normal;
}

// The roads a block is run by: the plain one with its fast paths, the traced one, the walk.
enum class Road : uint8_t { plain, traced, walk };

namespace form {
struct Form;
Form* find(const Cell& block);
}  // namespace form
Status run_form(form::Form& f, bool keep);

// A block's expressions, one after the other; traced, its entry, each expression completed and its
// exit are reported. An instance per road, so the plain one carries no test of tracing. Unguarded,
// the depth check and the safe point are left to the caller: a function's body, where the call has
// made both just before.
template <Road road, bool guarded = true>
Status run_block(const Cell& block_cell, bool keep) {
    constexpr bool traced = road == Road::traced;
    if constexpr (guarded) {
        depth::check();
        safe_point();
    }
    const Cell block = block_cell;  // the cell may be on the stack, where evaluation writes
    if constexpr (road == Road::plain) {
        if (g_compiled) {
            if (form::Form* f = form::find(block)) return run_form(*f, keep);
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
        g_position = block;
        for (;;) {
            cell::set_series_index(g_position, s.index);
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

[[gnu::noinline]] Status traced_eval(const Cell& block_cell, bool keep) {
    return run_block<Road::traced>(block_cell, keep);
}
[[gnu::noinline]] Status walk_eval(const Cell& block_cell, bool keep) {
    return run_block<Road::walk>(block_cell, keep);
}

// A function body's end as its call takes it: a return's value or an exit's unset becomes the
// call's result; any other exit goes on.
inline Status body_result(Status st) {
    switch (st) {
        case Status::normal: break;
        case Status::return_: *g_args = exits::value(); break;
        case Status::exit_: *g_args = cell::unset(); break;
        default: return st;
    }
    return Status::normal;
}

// An error raised in library code leaves the body of a function, whose run has put the position
// back to the code that called it. When that is a library function called from the program's own
// code, the error is reported at that call and goes on as a plain error; else it goes on as it is
// (a call from C++ with no code around it leaves the library's own near).
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void leave_body(const stack::Frame* frame) {
    if (frame->type == stack::FrameType::function && frame->function_context) {
        const Cell& fn = context::owner_of(frame->function_context);
        if ((fn.header & function::kSystem) && type_group::in(type_group::block_like, cell::type(g_position)) &&
            !function::is_library_code(g_position)) {
            error_value::report_at_call(g_position, frame);
            throw Thrown{ThrownCode::error};
        }
    }
    throw;
}

// Runs a function's body over the arguments laid out at the arguments base, its context's values
// already moved there; `walk`: by the walk.
template <bool walk = false>
[[gnu::always_inline]] inline Status run_body(stack::Frame* frame, const Cell& body) {
    frame->flags |= stack::frame_flag::body;
    safe_point();
    if (!cell::is(body, TypeId::block)) {
        *g_args = cell::unset();
        return Status::normal;
    }
    Status st;
    try {
        st = trace::g_active ? traced_eval(body, false)
             : walk          ? run_block<Road::walk, false>(body, false)
                             : run_block<Road::plain, false>(body, false);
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
    return run_body(frame, body);
}

// A plain call's frame, marked before its arguments are fetched: a function frame that restores no
// context until enter_values gives it one, so the context's values place is read and moved in one
// look at its cache entry.
inline stack::Frame* mark_plain_function(const Cell& name, Cell* args_base) {
    stack::Frame* f = stack::mark(stack::FrameType::function, name, stack::frame_flag::interpreted);
    g_args = args_base;
    return f;
}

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

// A routine: its C++ entry, found by the index its record keeps.
Status run_routine(const Cell& fn) {
    const Cell code = function::more_at(fn, function::kCode);
    const function::RoutineEntry entry = cell::is(code, TypeId::integer)
                                             ? function::routine_entry(static_cast<uint32_t>(cell::as_integer(code)))
                                             : nullptr;
    if (!entry) error::fire(ErrorId::not_done);
    const Status st = entry(nullptr);
    ++context::g_changes;  // whatever the call changed
    return st;
}

// Runs a function's body while tracing: the call reported, the body framed by its own reports
// and quiet when the function is the library's own.
[[gnu::noinline]] Status traced_run(const Cell& fn, const Cell& name, stack::Frame* frame, Source& s) {
    trace::emit_at(trace::event::call, s.node, s.index, fn, traced_name(fn, name));
    if (!cell::is(fn, TypeId::function)) return run_routine(fn);
    return trace::run_body(fn, [&] { return run_function(fn, frame, function::more_at(fn, function::kBody)); });
}

// A call while tracing: reported as it opens and as it returns.
[[gnu::noinline]] Status traced_invoke(Cell fn, Cell name, Source& s, const Cell* path, uint32_t path_index, bool infix,
                                       uint32_t preset) {
    trace::emit_at(trace::event::open, s.node, s.index, fn, traced_name(fn, name));
    if (cell::is(fn, TypeId::function) || cell::is(fn, TypeId::routine)) {
        // invoke's steps, with the body run as tracing asks.
        depth::check();
        Cell* const start = infix ? g_top - 1 : g_top - preset;
        if (!infix) {
            stack::push_slot();
            for (uint32_t i = preset; i > 0; --i) start[i] = start[i - 1];
            *start = fn;
        }
        stack::Frame* frame = mark_call(fn, name, infix ? start : start + 1);
        const Status fetched = fetch_function(fn, name, s, path, path_index, infix, preset + infix);
        if (fetched != Status::normal) return abandon(start, fetched);
        const Status st = traced_run(fn, name, frame, s);
        if (st != Status::normal) return abandon(start, st);
        finish(start);
    } else {
        depth::check();
        Cell* const start = infix ? g_top - 1 : g_top - preset;
        if (!infix) {
            stack::push_slot();
            for (uint32_t i = preset; i > 0; --i) start[i] = start[i - 1];
            *start = fn;
        }
        ZUB_PASS(call_builtin(fn, name, s, path, path_index, start, infix, preset + infix));
    }
    trace::emit_at(trace::event::return_, s.node, s.index, g_top[-1], traced_name(fn, name));
    return Status::normal;
}

// Calls a callable fetching its arguments from `s` (and its refinements from the path). Pushes
// the result, or, for an operator, puts it in place of the left operand on top of the stack.
// `preset` arguments are already on the stack above the callable's copy.
Status invoke(const Cell& fn, const Cell& name, Source& s, const Cell* path, uint32_t path_index, bool infix,
              uint32_t preset = 0) {
    if (trace::g_active) [[unlikely]]
        return traced_invoke(fn, name, s, path, path_index, infix, preset);
    depth::check();
    Cell* const start = infix ? g_top - 1 : g_top - preset;
    if (!infix) {
        // The callable's copy goes below the preset arguments.
        stack::push_slot();
        for (uint32_t i = preset; i > 0; --i) start[i] = start[i - 1];
        *start = fn;
    }
    switch (cell::type(fn)) {
        case TypeId::native:
        case TypeId::action: return call_builtin(fn, name, s, path, path_index, start, infix, preset + infix);
        case TypeId::function:
        case TypeId::routine: {
            stack::Frame* frame = mark_call(fn, name, infix ? start : start + 1);
            const Status fetched = fetch_function(fn, name, s, path, path_index, infix, preset + infix);
            if (fetched != Status::normal) return abandon(start, fetched);
            const Status st = cell::is(fn, TypeId::function)
                                  ? run_function(fn, frame, function::more_at(fn, function::kBody))
                                  : run_routine(fn);
            if (st != Status::normal) return abandon(start, st);
            finish(start);
            return Status::normal;
        }
        default: lowrt::fatal(lowrt::Fatal::no_switch);
    }
}

// ---- integer operators ---------------------------------------------------------------------------

// The operators that integer arithmetic and comparison answer directly, by their callable.
enum class Fast : uint8_t {
    none,
    add,
    subtract,
    multiply,
    remainder,
    lesser,
    greater,
    lesser_or_equal,
    greater_or_equal,
    equal,
    not_equal
};

// The fast operator of each action and native, by index: tables, so the test is one load.
constexpr auto kFastActions = [] {
    std::array<Fast, kActionCount> table{};
    table[static_cast<size_t>(Slot::add)] = Fast::add;
    table[static_cast<size_t>(Slot::subtract)] = Fast::subtract;
    table[static_cast<size_t>(Slot::multiply)] = Fast::multiply;
    table[static_cast<size_t>(Slot::remainder)] = Fast::remainder;
    return table;
}();
constexpr auto kFastNatives = [] {
    using natives::Native;
    std::array<Fast, natives::kCount> table{};
    table[static_cast<size_t>(Native::lesser_q)] = Fast::lesser;
    table[static_cast<size_t>(Native::greater_q)] = Fast::greater;
    table[static_cast<size_t>(Native::lesser_or_equal_q)] = Fast::lesser_or_equal;
    table[static_cast<size_t>(Native::greater_or_equal_q)] = Fast::greater_or_equal;
    table[static_cast<size_t>(Native::equal_q)] = Fast::equal;
    table[static_cast<size_t>(Native::strict_equal_q)] = Fast::equal;
    table[static_cast<size_t>(Native::not_equal_q)] = Fast::not_equal;
    return table;
}();

// `number` is the callable's payload: its place in its table, from 1.
inline Fast fast_kind(TypeId type, uint32_t number) {
    const uint32_t index = number - 1;
    if (type == TypeId::action) return index < kFastActions.size() ? kFastActions[index] : Fast::none;
    if (type == TypeId::native) return index < kFastNatives.size() ? kFastNatives[index] : Fast::none;
    return Fast::none;
}
inline Fast fast_kind(const Cell& fn) { return fast_kind(cell::type(fn), native::entry_number(fn)); }
// The same for an op! cell, read from the type it was made from.
inline Fast op_fast_kind(const Cell& op) { return fast_kind(op::source_type(op), native::entry_number(op)); }

// The value of an operator between two integers: integer with it in `r`, logic with a comparison's
// truth in `r`; none for an overflow, whose promotion the action itself makes, and for what the
// action raises an error for.
enum class IntegerOp : uint8_t { none, integer, logic };
[[gnu::always_inline]] inline IntegerOp integer_op(Fast kind, int32_t a, int32_t b, int32_t& r) {
    switch (kind) {
        case Fast::add: return __builtin_add_overflow(a, b, &r) ? IntegerOp::none : IntegerOp::integer;
        case Fast::subtract: return __builtin_sub_overflow(a, b, &r) ? IntegerOp::none : IntegerOp::integer;
        case Fast::multiply: return __builtin_mul_overflow(a, b, &r) ? IntegerOp::none : IntegerOp::integer;
        case Fast::remainder:
            if (b == 0 || (b == -1 && a == INT32_MIN)) return IntegerOp::none;
            r = a % b;
            return IntegerOp::integer;
        case Fast::lesser: r = a < b; return IntegerOp::logic;
        case Fast::greater: r = a > b; return IntegerOp::logic;
        case Fast::lesser_or_equal: r = a <= b; return IntegerOp::logic;
        case Fast::greater_or_equal: r = a >= b; return IntegerOp::logic;
        case Fast::equal: r = a == b; return IntegerOp::logic;
        case Fast::not_equal: r = a != b; return IntegerOp::logic;
        case Fast::none: return IntegerOp::none;
    }
    return IntegerOp::none;
}

// The same as a cell, in `out`; false, `out` left alone, for none.
[[gnu::always_inline]] inline bool integer_result(Fast kind, int32_t a, int32_t b, Cell& out) {
    int32_t r;
    switch (integer_op(kind, a, b, r)) {
        case IntegerOp::integer: out = cell::integer(r); return true;
        case IntegerOp::logic: out = cell::logic(r != 0); return true;
        case IntegerOp::none: return false;
    }
    return false;
}

// One operator of a chain read in place, on the integer value so far: false for what integer_op
// leaves to the action and for an operator after a comparison (`logic`, which a comparison sets).
[[gnu::always_inline]] inline bool chain_integer(Fast kind, int32_t& value, int32_t right, bool& logic) {
    if (logic) return false;
    switch (integer_op(kind, value, right, value)) {
        case IntegerOp::integer: return true;
        case IntegerOp::logic: logic = true; return true;
        case IntegerOp::none: return false;
    }
    return false;
}

// An operator between two integers, when its right operand is an integer written as it is, a word
// holding one or an object's field through a path: the result replaces the left operand, as the
// operator's call would leave it, without a frame. `op` is the op! cell, its word at the
// source's position; `cells` and `end` are the source's. Answers false (nothing consumed) when the
// call must go the general way: other operands, other operators, or an overflow.
inline bool integer_operation(const Cell& op, Source& s, const Cell* cells, uint32_t end) {
    ZUB_ASSERT(!g_walk);
    Cell& left = g_top[-1];
    if (!cell::is(left, TypeId::integer)) return false;
    const Fast kind = op_fast_kind(op);
    const uint32_t at = s.index + 1;  // the right operand
    if (kind == Fast::none || at >= end) return false;
    const Cell* right = cells + at;
    Cell read;
    if (cell::is(*right, TypeId::word)) {
        if (!(right = slot_of(*right))) return false;
    } else if (cell::is(*right, TypeId::path)) {
        if (!(right = object_path_field(*right))) return false;
    } else if (cell::is(*right, TypeId::paren)) {
        if (!read_value(*right, read)) return false;
        right = &read;
    }
    // A word after the right operand may be another operator; it is taken by the caller's loop.
    if (!cell::is(*right, TypeId::integer) ||
        !integer_result(kind, cell::as_integer(left), cell::as_integer(*right), left))
        return false;
    s.index = at + 1;
    return true;
}

// ---- plain calls ---------------------------------------------------------------------------------
// The common call: a word (or an operator) in a block evaluated plainly, not apply, no refinements
// from a path. The same steps as invoke's, with what cannot occur left out.

constexpr auto kNoRefinements = [] {
    std::array<int32_t, kMaxRefinements> none{};
    none.fill(-1);
    return none;
}();

// Values a word may hold and give as they are.
constexpr uint64_t kPlainValue =
    ~(type_group::bit(TypeId::unset) | type_group::bit(TypeId::native) | type_group::bit(TypeId::action) |
      type_group::bit(TypeId::function) | type_group::bit(TypeId::routine) | type_group::bit(TypeId::op));

// An argument that takes the default types: every value but unset.
struct AnyValue {};
constexpr AnyValue kAnyValue{};
inline void check(const Cell& name, const Cell& value, AnyValue, ArgWord word) {
    if (cell::is(value, TypeId::unset)) expect_arg(name, value, word);
}
// The typeset! the general road checks against.
inline const Cell& full_types(const Cell& types) { return types; }
inline Cell full_types(AnyValue) { return g_default_types; }
inline Cell full_types(uint64_t mask) {
    Cell set = typeset::make_empty();
    for (uint32_t id = 0; id < 64; ++id)
        if ((mask >> id) & 1) typeset::add(set, static_cast<TypeId>(id));
    return set;
}

// The commonest expression, a value or a word holding one, pushed with the operators after it
// (when infix); anything else goes to the evaluator. `buffer` and `end` are the source's, read
// once by the caller: nothing here allocates before an operator runs.
[[gnu::always_inline]] inline Status plain_expression(Source& s, SeriesBuffer* buffer, uint32_t end, bool infix) {
    const Cell* const at = buffer->cells() + s.index;
    const Cell* value = at;
    if (cell::is(*at, TypeId::word)) value = slot_of(*at);
    else if (!type_group::in(type_traits::g_self_evaluating, cell::type(*at))) value = nullptr;
    if (!value || !type_group::in(kPlainValue, cell::type(*value))) return expression(s, infix);
    const uint32_t next = ++s.index;
    stack::push(*value);
    if (infix && next < end) {
        // An operator after the value takes it as its left operand.
        if (const Cell* slot = op_slot(at[1])) return apply_operators(s, slot);
    }
    return Status::normal;
}

// Fetches an evaluated argument. Most arguments are a value or a word holding one, with no operator
// after it: those are pushed here; the rest go to the evaluator. `types` is a typeset! cell, a mask
// of type ids (typeset::low_mask) or kAnyValue.
template <typename Types>
inline Status fetch_plain(Source& s, const Types& types, const Cell& name, ArgWord word, bool operand,
                          bool from_path = false) {
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    if (s.index >= end) return fetch_other(s, 0, full_types(types), name, word, operand, from_path);
    ZUB_PASS(plain_expression(s, buffer, end, !operand));
    check(name, g_top[-1], types, word);
    return Status::normal;
}

// if, unless, either, any, all and return: their own road (the conditionals' section below).
constexpr uint32_t kLastConditional = natives::index_of(natives::Native::all);
constexpr uint32_t kReturn = natives::index_of(natives::Native::return_);
Status conditional_call(const Cell& fn, const Cell& name, Source& s, Cell* start, uint32_t number);
Status return_call(const Cell& fn, const Cell& name, Source& s, Cell* start);

// Actions whose lean road may take a call without its frame (lean_call, below).
constexpr auto kLeanActions = [] {
    std::array<actions::Lean, kActionCount> kinds{};
    for (uint32_t i = 0; i < kActionCount; ++i) kinds[i] = actions::lean_kind(static_cast<Slot>(i));
    return kinds;
}();
bool lean_call(const Cell& fn, Source& s, Cell* start);
bool read_argument(const Cell* cells, uint32_t& at, uint32_t end, Cell& out, uint32_t depth);

// Whether a value is an action with a lean road (action_call's).
inline bool lean_action(const Cell& fn) {
    return cell::is(fn, TypeId::action) && kLeanActions[native::entry_number(fn) - 1] != actions::Lean::none;
}

// read_argument with its commonest case in place, for the leaf calls' arguments and bodies: a value
// or a word holding one, no word after it that could be an operator.
[[gnu::always_inline]] inline bool read_simple(const Cell* cells, uint32_t& at, uint32_t end, Cell& out,
                                               uint32_t depth) {
    if (at < end && (at + 1 >= end || !cell::is(cells[at + 1], TypeId::word))) {
        const Cell& first = cells[at];
        const Cell* value = nullptr;
        if (cell::is(first, TypeId::word)) value = slot_of(first);
        else if (type_group::in(type_traits::g_self_evaluating, cell::type(first))) value = &first;
        if (value && type_group::in(kPlainValue, cell::type(*value))) {
            cell::copy(out, *value);
            ++at;
            return true;
        }
    }
    return read_argument(cells, at, end, out, depth);
}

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
    const signatures::Shape& shape =
        native ? g_native_shapes[native::entry_number(fn) - 1] : g_action_shapes[native::entry_number(fn) - 1];
    mark_call(fn, name, infix ? start : start + 1);
    uint32_t p = 0;
    if (infix) {
        check(name, g_args[0], shape.param[0].mask, shape.param[0].word);
        p = 1;
    }
    for (; p < shape.fixed; ++p) {
        const signatures::Param& param = shape.param[p];
        const Status st = param.kind == 0 ? fetch_plain(s, param.mask, name, param.word, infix && p == 1)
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

bool leaf_call(const Cell& name, Source& s, Cell* start, int32_t plan, Status& st);

// The argument plan in a function's cache when its calls are for leaf_call to try; 0 otherwise.
inline int32_t leaf_plan(const Cell& cached) {
    const auto plan = static_cast<int32_t>(function::cache_plan(cached));
    return cell::is(cached, TypeId::block) && plan != Plan::kGeneral && Plan::leaf(plan) ? plan : 0;
}

// `path`: the path the function was reached through, with no refinements after it (a method);
// a separate instance, so the plain call carries no test of it.
template <bool method = false>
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
        if (const uint32_t locals = Plan::locals(plan)) function::push_refinement_defaults(locals);
    }
    enter_values(frame, function::context_of(fn));
    const Status st = run_body(frame, body);
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

// A leaf function's call is tried frameless first (leaf_call), ahead of the framed road's
// registers and layout.
template <bool method = false>
[[gnu::always_inline]] inline Status call_function_plain(const Cell& fn, const Cell& name, Source& s, Cell* start,
                                                         bool infix, const Cell* path = nullptr) {
    if (const int32_t leaf = infix || g_compiled ? 0 : leaf_plan(function::arg_cache(fn))) [[unlikely]] {
        if (Status st; leaf_call(name, s, start, leaf, st)) return st;
    }
    return call_function_framed<method>(fn, name, s, start, infix, path);
}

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

// Whether a slot holds the native return.
inline bool is_return(const Cell* slot) {
    return slot && cell::is(*slot, TypeId::native) && native::entry_number(*slot) == kReturn;
}

// The if, unless or either a word names; 0 for any other value.
inline uint32_t conditional_number(const Cell& word) {
    const Cell* const slot = cell::is(word, TypeId::word) ? slot_of(word) : nullptr;
    if (!slot || !cell::is(*slot, TypeId::native)) return 0;
    const uint32_t number = native::entry_number(*slot);
    return number <= natives::index_of(natives::Native::either) ? number : 0;
}

// A branch `[return x]` with x read in place: x in `out`. False, `out` unspecified, otherwise.
bool read_return_branch(const Cell& block, Cell& out) {
    SeriesBuffer* const buffer = memory::buffer(cell::series_node(block));
    const uint32_t end = buffer->used() / static_cast<uint32_t>(sizeof(Cell));
    uint32_t at = cell::series_index(block);
    const Cell* const slot =
        at < end && cell::is(buffer->cells()[at], TypeId::word) ? slot_of(buffer->cells()[at]) : nullptr;
    return is_return(slot) && read_argument(buffer->cells(), ++at, end, out, 0) && at == end;
}

// An if, unless or either read in place up to its branch: its condition, where its blocks are and
// the one the condition chooses.
struct Choice {
    Cell condition;
    uint32_t blocks = 0;  // the index of its first block
    uint32_t after = 0;   // past its last block
    uint32_t chosen = 0;  // the branch taken; 0 when none is (the call gives none)
};

// Reads the condition and the blocks of the conditional `number` from `at`, the blocks written as
// they are with no operator after them; false, nothing done, when they are not so read.
[[gnu::always_inline]] inline bool read_choice(const Cell* cells, uint32_t at, uint32_t end, uint32_t number,
                                               Choice& c) {
    using natives::Native;
    if (!read_argument(cells, at, end, c.condition, 0)) return false;
    c.blocks = at;
    c.after = at + (number == natives::index_of(Native::either) ? 2 : 1);
    if (c.after > end || !cell::is(cells[at], TypeId::block) || !cell::is(cells[c.after - 1], TypeId::block) ||
        (c.after < end && op_slot(cells[c.after])))
        return false;
    if (number == natives::index_of(Native::either)) c.chosen = cell::truthy(c.condition) ? at : at + 1;
    else c.chosen = cell::truthy(c.condition) == (number == natives::index_of(Native::if_)) ? at : 0;
    return true;
}

// The call of a conditional read up to its chosen branch, its callable `fn` pushed at `start`: its
// frame and arguments as the plain road makes them, marked late (nothing before was seen), and
// the branch walked. `cells` are the block's, as read.
[[gnu::hot]] Status walk_choice(const Cell& fn, const Cell& name, Cell* start, const Cell* cells, const Choice& c) {
    mark_call(fn, name, start + 1);
    stack::push(c.condition);
    for (uint32_t k = c.blocks; k < c.after; ++k) stack::push(cells[k]);
    const Status st = run_branch<true>(g_args[1 + c.chosen - c.blocks], start);
    return st == Status::normal ? st : abandon(start, st);
}

// Where a read of a body stopped: the expression to walk from and, for a conditional whose chosen
// branch must be walked, what reading it found, so the walk takes the branch at once.
struct Stop {
    uint32_t at = 0;
    bool branch = false;
    Choice choice;
};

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

// ---- leaf bodies decoded --------------------------------------------------------------------
// read_statements finds again on every call what each cell of a body is and what each word naming
// an operator or a conditional holds. A body is decoded once instead, as read_statements reads it
// then: its expressions' operands (the call's own words, other words, values written as they are)
// and integer operators, its set-words, returns and conditionals with branches that give or return
// a value. What the decoding took from the cells (a copy of the body and of each branch it reads)
// and from words' values (its facts: that an operator's word holds an operator of that kind, that
// a word after an expression holds none, that a conditional's or return's word holds it) is checked
// again only once context::g_changes has moved, which every change that could undo one counts (a
// native, action or routine called, code run from one, a frameless write to a series, a word set
// to or from a callable). Facts come only from words outside function contexts, whose values
// every call changes. Operands' values are read and checked on every call, as read_statements
// reads them; where one is not what the decoding needs (or an operator overflows),
// read_statements takes the body from the start of that statement, which has set nothing yet.

// A frameless call's values, on the stack from `values`: its context's values are moved there
// only when something reads them through the context (read_statements, a walk); a decoded body
// reads its own words straight from them.
struct CallValues {
    NodeId context;
    Cell* values;
    uint32_t saved = 0;  // where the context's values were, once moved
    bool moved = false;
    void move() {
        if (!moved) saved = move_values(context, values);
        moved = true;
    }
};

// Cells a parse or a decoding read, `count` from `index` to the series' tail, copied at `first`.
struct Segment {
    NodeId node;
    uint32_t index;
    uint32_t count;
    uint32_t first;
};

// Whether a segment's cells are still the ones copied at `copies`.
inline bool segment_holds(const Segment& g, const Cell* copies) {
    SeriesBuffer* const buffer = memory::buffer(g.node);
    return buffer->used() == (g.index + g.count) * sizeof(Cell) &&
           std::memcmp(buffer->cells() + g.index, copies + g.first, g.count * sizeof(Cell)) == 0;
}

// A step of a pure run (see pure runs, below).
struct PureNode {
    enum Kind : uint8_t { own, word, literal, op, call, block, conditional, set_own, set_other, return_ };
    Kind kind;
    uint8_t number = 0;  // op: its Fast kind; conditional: if, unless or either
    uint16_t count = 0;  // block: its statements
    uint32_t a = 0;      // own: the value's index; word, literal: its cell; op: the left operand
                         // (an operand reference, see kPureOwn);
                         // call: its first argument in `lists`; block: its first statement there;
                         // conditional: the condition; set_own, set_other, return_: the value
    uint32_t b = 0;      // op: the right operand; call: the callee; conditional: the first branch;
                         // set_own: the value's index; set_other: the set-word's cell
    uint32_t c = 0;      // conditional: the second branch, kNone for if and unless; call: the
                         // frames the walk marks from the caller's function frame to the
                         // callee's, that one included
};

// An operator's operands are references: a node's index, or one of these tags and the call's own
// word's index, a value's cell or another word's cell, read without a node between.
constexpr uint32_t kPureOwn = 1u << 30;
constexpr uint32_t kPureLiteral = 2u << 30;
constexpr uint32_t kPureWord = 3u << 30;

// A function a pure run calls: where its body's form is found, and its call's values.
struct LeafForm;
struct PureCallee {
    LeafForm* form;  // its place in the table of decoded bodies
    NodeId node;
    uint32_t head;
    NodeId context;
    uint16_t arity;
    uint16_t locals;
};

bool pure_callee(const Cell& fn, PureCallee& out);

struct LeafForm {
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    struct Operand {
        enum Kind : uint8_t { own, word, literal };
        Kind kind = literal;
        uint32_t arg = 0;  // own: the word's index in the call's values; else its cell, in `cells`
    };
    struct Op {
        Fast kind;
        Operand right;
    };
    // An operand and the operators after it, ops[first_op] on.
    struct Expr {
        Operand first;
        uint32_t first_op = 0;
        uint32_t ops = 0;
    };
    struct Branch {
        // walk: one neither read_value nor read_return_branch reads, whatever its words hold
        enum Kind : uint8_t { other, value, return_, walk };
        Kind kind = other;
        Expr expr;
    };
    struct Statement {
        enum Kind : uint8_t { value, set_own, set_other, return_, conditional, other };
        Kind kind = other;
        uint8_t number = 0;  // a conditional's
        uint32_t at = 0;     // its first cell in the body
        uint32_t word = 0;   // its set-word, in `cells`
        Expr expr;           // its value, or a conditional's condition
        uint32_t blocks = 0, after = 0;
        Branch branch[2];
    };
    // What a word's value was found to be: an operator of a kind, no operator, a conditional
    // (`number`) or return.
    struct Fact {
        enum Kind : uint8_t { op, plain, conditional, return_, callee };
        Kind kind;
        uint8_t number;      // an operator's Fast kind, a conditional's number
        uint32_t word;       // in `cells`
        uint32_t value = 0;  // callee: the function the word holds, in `cells`
    };
    NodeId node = 0;
    uint32_t head = 0;
    NodeId context = 0;   // the function's, whose words are read from the call's values
    uint32_t runs = 0;    // stack::g_runs when the cells and facts were last found to hold
    uint32_t parses = 0;  // decodings of this body, its cells or facts having changed
    bool usable = false;  // its first statement decodes
    std::vector<Segment> segments;
    std::vector<Cell> cells;
    std::vector<Fact> facts;
    std::vector<Op> ops;
    std::vector<Statement> statements;
    // The body as a pure run reads it: its first node, kNone when it is not so read.
    uint32_t pure_root = kNone;
    bool pure_entry = false;  // it calls functions: its outermost call makes the run
    uint32_t pure_drops = 0;  // runs dropped, over every decoding of this body
    std::vector<PureNode> nodes;
    std::vector<uint32_t> lists;  // the statements of blocks, the arguments of calls
    std::vector<PureCallee> callees;
};

constexpr uint32_t kLeafForms = 256;  // a direct-mapped table, by body
constexpr uint32_t kMaxLeafCells = 64;
constexpr uint32_t kMaxLeafParses = 8;  // a body changed this often is read as it is from then on
LeafForm g_leaf_forms[kLeafForms];

// The series decoded bodies read, by node (a node sharing a bit with one only costs a check):
// a frameless write to one of them counts in stack::g_runs.
uint64_t g_leaf_nodes[64];
inline bool leaf_node(NodeId node) { return (g_leaf_nodes[(node >> 6) & 63] >> (node & 63)) & 1; }

inline LeafForm& leaf_place(NodeId node, uint32_t head) {
    return g_leaf_forms[((node * 0x9E3779B1u) ^ (head * 0x85EBCA6Bu)) >> 24];
}

// Whether a word's context keeps its values on the stack, as a function's does.
inline bool stack_word(const Cell& word) {
    return word.w1 != 0 && word.w3 != context::kUnresolved && context::values_on_stack(word.w1);
}

// Whether a fact still holds.
inline bool fact_holds(const LeafForm& f, const LeafForm::Fact& fact) {
    const Cell& word = f.cells[fact.word];
    switch (fact.kind) {
        case LeafForm::Fact::op: {
            const Cell* const op = op_slot(word);
            return op && static_cast<uint8_t>(op_fast_kind(*op)) == fact.number;
        }
        case LeafForm::Fact::plain: return !op_slot(word);
        case LeafForm::Fact::conditional: return conditional_number(word) == fact.number;
        case LeafForm::Fact::return_: return is_return(slot_of(word));
        case LeafForm::Fact::callee: {
            const Cell* const slot = slot_of(word);
            return slot && std::memcmp(slot, &f.cells[fact.value], sizeof(Cell)) == 0;
        }
    }
    return false;
}

// Whether what a decoding took from cells and words still holds.
bool leaf_current(const LeafForm& f) {
    for (const Segment& g : f.segments)
        if (!segment_holds(g, f.cells.data())) return false;
    for (const LeafForm::Fact& fact : f.facts)
        if (!fact_holds(f, fact)) return false;
    return true;
}

// Copies the cells of a block from its index to its tail as a segment (or finds the one copied
// already); its place, or kNone when it is too long.
uint32_t add_leaf_segment(LeafForm& f, NodeId node, uint32_t index) {
    for (uint32_t k = 0; k < f.segments.size(); ++k)
        if (f.segments[k].node == node && f.segments[k].index == index) return k;
    SeriesBuffer* const buffer = memory::buffer(node);
    const uint32_t end = buffer->used() / sizeof(Cell);
    if (index > end || end - index > kMaxLeafCells) return LeafForm::kNone;
    const auto first = static_cast<uint32_t>(f.cells.size());
    f.cells.insert(f.cells.end(), buffer->cells() + index, buffer->cells() + end);
    f.segments.push_back({node, index, end - index, first});
    g_leaf_nodes[(node >> 6) & 63] |= uint64_t{1} << (node & 63);
    return static_cast<uint32_t>(f.segments.size() - 1);
}

// Records what a word holds now as a fact; false for a word whose context's values are a call's.
// The call's own words hold no callable as its body is read (its arguments are read in place, its
// locals are none) and the decoded statements set them only to what they read: that one holds no
// operator needs no record.
bool add_fact(LeafForm& f, const Segment& g, uint32_t at, LeafForm::Fact::Kind kind, uint8_t number,
              uint32_t value = 0) {
    const uint32_t word = g.first + at - g.index;
    if (kind == LeafForm::Fact::plain && f.cells[word].w1 == f.context && f.cells[word].w3 != context::kUnresolved)
        return true;
    if (stack_word(f.cells[word])) return false;
    for (const LeafForm::Fact& fact : f.facts)
        if (fact.kind == kind && fact.word == word && fact.number == number && fact.value == value) return true;
    f.facts.push_back({kind, number, word, value});
    return true;
}

// An operand as read_argument reads it: a word (not one holding a callable now, whose call the
// statement leaves to read_statements) or a value written as it is.
bool decode_operand(const Segment& g, const Cell& c, uint32_t at, NodeId context, LeafForm::Operand& out) {
    if (cell::is(c, TypeId::word)) {
        if (const Cell* const slot = slot_of(c); slot && context::names_call(*slot) && c.w1 != context) return false;
        out = c.w3 != context::kUnresolved && c.w1 == context
                  ? LeafForm::Operand{LeafForm::Operand::own, c.w3}
                  : LeafForm::Operand{LeafForm::Operand::word, g.first + at - g.index};
        return true;
    }
    if (!type_group::in(type_traits::g_self_evaluating, cell::type(c)) || !type_group::in(kPlainValue, cell::type(c)))
        return false;
    out = {LeafForm::Operand::literal, g.first + at - g.index};
    return true;
}

// Decodes the expression at `at` of segment `g` as read_argument reads it now: `next` past it.
bool decode_expr(LeafForm& f, const Segment& g, uint32_t at, NodeId context, LeafForm::Expr& e, uint32_t& next) {
    const Cell* const cells = memory::buffer(g.node)->cells();
    const uint32_t end = g.index + g.count;
    if (at >= end || !decode_operand(g, cells[at], at, context, e.first)) return false;
    e.first_op = static_cast<uint32_t>(f.ops.size());
    next = at + 1;
    while (next < end) {
        const Cell* const op = op_slot(cells[next]);
        if (!op) break;
        LeafForm::Op step{op_fast_kind(*op), {}};
        if (step.kind == Fast::none || next + 1 >= end ||
            !decode_operand(g, cells[next + 1], next + 1, context, step.right) ||
            !add_fact(f, g, next, LeafForm::Fact::op, static_cast<uint8_t>(step.kind)))
            return false;
        f.ops.push_back(step);
        next += 2;
    }
    e.ops = static_cast<uint32_t>(f.ops.size()) - e.first_op;
    return next >= end || !cell::is(cells[next], TypeId::word) || add_fact(f, g, next, LeafForm::Fact::plain, 0);
}

// Decodes a conditional's block as read_value or read_return_branch reads it now.
void decode_branch(LeafForm& f, const Cell& block, NodeId context, LeafForm::Branch& b) {
    const uint32_t segment = add_leaf_segment(f, cell::series_node(block), cell::series_index(block));
    if (segment == LeafForm::kNone) return;
    const Segment g = f.segments[segment];
    const Cell* const cells = memory::buffer(g.node)->cells();
    const uint32_t end = g.index + g.count;
    uint32_t at = g.index, next = 0;
    LeafForm::Branch::Kind kind = LeafForm::Branch::value;
    if (at < end && cell::is(cells[at], TypeId::word) && is_return(slot_of(cells[at]))) {
        // `[return x]`: never an odd count of cells, so never read_value's
        if (!add_fact(f, g, at, LeafForm::Fact::return_, 0)) return;
        kind = LeafForm::Branch::return_;
        ++at;
    }
    // A value branch is read_cells': a single operand, or operators after an integer (an odd count).
    if (decode_expr(f, g, at, context, b.expr, next) && next == end) {
        b.kind = kind;
    } else if (g.count % 2 == 0 && (g.count == 0 || !cell::is(cells[g.index], TypeId::word))) {
        b.kind = LeafForm::Branch::walk;  // an even count, and no word to hold return
    }
}

// Decodes the statements of a body from its head, as far as they decode; read_statements takes
// the rest, from the first that does not.
void decode_statements(LeafForm& f, NodeId node, uint32_t head, NodeId context) {
    if (add_leaf_segment(f, node, head) == LeafForm::kNone) return;
    const Segment body = f.segments[0];
    const uint32_t end = body.index + body.count;
    uint32_t at = head;
    while (at < end) {
        const Cell* const cells = memory::buffer(node)->cells();
        const Cell& first = cells[at];
        LeafForm::Statement s;
        s.at = at;
        s.word = at - head;
        uint32_t next = 0;
        if (cell::is(first, TypeId::set_word)) {
            if (first.w3 == context::kUnresolved || first.w1 == 0 ||
                !decode_expr(f, body, at + 1, context, s.expr, next))
                break;
            s.kind = first.w1 == context ? LeafForm::Statement::set_own : LeafForm::Statement::set_other;
        } else if (const uint32_t number = conditional_number(first)) {
            if (!add_fact(f, body, at, LeafForm::Fact::conditional, static_cast<uint8_t>(number)) ||
                !decode_expr(f, body, at + 1, context, s.expr, next))
                break;
            s.number = static_cast<uint8_t>(number);
            s.blocks = next;
            s.after = next + (number == natives::index_of(natives::Native::either) ? 2 : 1);
            if (s.after > end || !cell::is(cells[next], TypeId::block) || !cell::is(cells[s.after - 1], TypeId::block))
                break;
            // read_choice refuses an operator after the blocks
            if (s.after < end && cell::is(cells[s.after], TypeId::word) &&
                (op_slot(cells[s.after]) || !add_fact(f, body, s.after, LeafForm::Fact::plain, 0)))
                break;
            s.kind = LeafForm::Statement::conditional;
            const Cell blocks[2] = {cells[next], cells[s.after - 1]};
            for (uint32_t k = 0; k < s.after - s.blocks; ++k) decode_branch(f, blocks[k], context, s.branch[k]);
            next = s.after;
        } else if (cell::is(first, TypeId::word) && is_return(slot_of(first))) {
            if (!add_fact(f, body, at, LeafForm::Fact::return_, 0) ||
                !decode_expr(f, body, at + 1, context, s.expr, next))
                break;
            s.kind = LeafForm::Statement::return_;
            f.statements.push_back(s);
            f.usable = true;
            return;  // nothing after it is read
        } else {
            // A word holding a conditional or return is taken above; one holding anything else
            // callable fails the read of its value.
            if (!decode_expr(f, body, at, context, s.expr, next)) break;
            s.kind = LeafForm::Statement::value;
        }
        f.statements.push_back(s);
        at = next;
    }
    f.usable = !f.statements.empty();
    if (at < end) {
        LeafForm::Statement rest;
        rest.at = at;
        f.statements.push_back(rest);
    }
}

void decode_pure(LeafForm& f, NodeId node, uint32_t head);

// Decodes a function's body afresh: its statements for read_body and, when they decode, the whole
// body for pure runs.
void decode_leaf(LeafForm& f, NodeId node, uint32_t head, NodeId context) {
    ZUB_ASSERT(!g_walk);
    if (f.node != node || f.head != head || f.context != context) f.pure_drops = 0;
    f.node = node;
    f.head = head;
    f.context = context;
    f.runs = context::g_changes;
    f.segments.clear();
    f.cells.clear();
    f.facts.clear();
    f.ops.clear();
    f.statements.clear();
    f.usable = false;
    f.nodes.clear();
    f.lists.clear();
    f.callees.clear();
    f.pure_root = LeafForm::kNone;
    f.pure_entry = false;
    decode_statements(f, node, head, context);
    if (f.usable) decode_pure(f, node, head);
}

// An operand's value: null where its word has none to read.
// Tests in order rather than a jump table, which predicts the few kinds of a body worse.
[[gnu::always_inline]] inline const Cell* leaf_operand(const LeafForm& f, LeafForm::Operand o, const Cell* values) {
    if (o.kind == LeafForm::Operand::own) return values + o.arg;
    if (o.kind == LeafForm::Operand::literal) return &f.cells[o.arg];
    return slot_of(f.cells[o.arg]);
}

// A decoded expression's value in `out`, as read_argument gives it; false, `out` left alone, where
// read_argument would not read it as it was decoded.
[[gnu::always_inline]] inline bool eval_leaf(const LeafForm& f, const LeafForm::Expr& e, const Cell* values,
                                             Cell& out) {
    const Cell* const first = leaf_operand(f, e.first, values);
    if (!first || !type_group::in(kPlainValue, cell::type(*first))) return false;
    if (e.ops == 0) {
        cell::copy(out, *first);
        return true;
    }
    if (!cell::is(*first, TypeId::integer)) return false;
    int32_t value = cell::as_integer(*first);
    bool logic = false;
    for (const LeafForm::Op *op = f.ops.data() + e.first_op, *last = op + e.ops; op != last; ++op) {
        const Cell* const right = leaf_operand(f, op->right, values);
        if (!right || !cell::is(*right, TypeId::integer) ||
            !chain_integer(op->kind, value, cell::as_integer(*right), logic))
            return false;
    }
    cell::copy(out, logic ? cell::logic(value != 0) : cell::integer(value));
    return true;
}

// read_statements over a decoded body whose cells and facts hold, for the call `call`.
bool run_leaf(const LeafForm& f, const Cell* cells, uint32_t end, CallValues& call, Cell& out, Stop& stop) {
    Cell* const values = call.values;
    using Statement = LeafForm::Statement;
    using Branch = LeafForm::Branch;
    Cell value = cell::unset();
    for (const Statement& s : f.statements) {
        Cell read;
        switch (s.kind) {
            case Statement::value:
                if (!eval_leaf(f, s.expr, values, read)) break;
                cell::copy(value, read);
                continue;
            case Statement::set_own:
                if (!eval_leaf(f, s.expr, values, read)) break;
                cell::copy(values[f.cells[s.word].w3], read);
                cell::copy(value, read);
                continue;
            case Statement::set_other: {
                // A set over a callable changes facts: read_statements makes it and counts it.
                const Cell& word = f.cells[s.word];
                const Cell* const old = slot_of(word);
                if (!eval_leaf(f, s.expr, values, read) || (old && context::names_call(*old)) ||
                    !context::store_direct(word.w1, word.w3, read))
                    break;
                ++stack::g_runs;  // as read_statements counts a set outside the call's context
                cell::copy(value, read);
                continue;
            }
            case Statement::return_:
                if (!eval_leaf(f, s.expr, values, read)) break;
                cell::copy(out, read);
                return true;
            case Statement::conditional: {
                if (!eval_leaf(f, s.expr, values, read)) break;
                Choice& c = stop.choice;
                cell::copy(c.condition, read);
                c.blocks = s.blocks;
                c.after = s.after;
                if (s.number == natives::index_of(natives::Native::either))
                    c.chosen = cell::truthy(read) ? s.blocks : s.blocks + 1;
                else
                    c.chosen =
                        cell::truthy(read) == (s.number == natives::index_of(natives::Native::if_)) ? s.blocks : 0;
                if (!c.chosen) {
                    cell::copy(value, cell::none());
                    continue;
                }
                const Branch& b = s.branch[c.chosen - c.blocks];
                if (b.kind == Branch::value && eval_leaf(f, b.expr, values, read)) {
                    cell::copy(value, read);
                    continue;
                }
                if (b.kind == Branch::return_ && eval_leaf(f, b.expr, values, read)) {
                    cell::copy(out, read);
                    return true;
                }
                // The branch as read_statements reads it.
                call.move();
                if (b.kind != Branch::walk) {
                    if (read_value(cells[c.chosen], value)) continue;
                    if (read_return_branch(cells[c.chosen], out)) return true;
                }
                stop.at = s.at;
                stop.branch = true;
                return false;
            }
            case Statement::other: break;
        }
        stop.at = s.at;
        call.move();
        return read_statements(cells, end, call.context, value, out, stop);
    }
    cell::copy(out, value);
    return true;
}

// ---- pure runs ---------------------------------------------------------------------------------
// A decoded body whose every step is one a decoded body reads (operands, integer operators,
// set-words, conditionals, returns, parens) or a call of a function whose body is so decoded, its
// arguments such steps, is run whole from its outermost call: the calls within are made in C++ on
// values of their own, with no frame, no walk and no move of a context's values. Nothing in such
// a run can be seen before it ends: it raises nothing, allocates nothing and runs no code, and
// what it sets outside its calls' own words is kept to be put back. Where a step finds anything
// else (another type, an overflow, a callee whose decoding no longer holds or is not there, a
// depth past what the walk could reach), the run is dropped as if never made and the outermost
// call takes the road it takes without one. The calls under that road make no run of their own
// (g_pure_fence), so a drop deep in a recursion costs one run more, not one per level.

constexpr uint32_t kPureValues = 8;       // a callee's arguments and locals, at most
constexpr uint32_t kMaxPureNodes = 256;   // a body decoded for pure runs, at most
constexpr uint32_t kMaxPureNesting = 16;  // blocks and calls within one another, as decoded
constexpr uint32_t kMaxPureDrops = 64;    // a body whose runs were dropped this often makes none

// Runs are made only from calls whose frame stack is no deeper than this: a dropped run's call
// sets it to its own depth, and a run made at that depth or below clears it.
// Open, it stands where the walk could mark no function frame: no run starts a call there.
constexpr stack::Frame* kPureFenceOpen = stack::g_frames + stack::kFunctionFrames - 1;
stack::Frame* g_pure_fence = kPureFenceOpen;
// The frame stack's top as the walk would have it just past the running call's function frame. A
// call whose frame the walk could not mark (stack::kFunctionFrames) drops the run: the road
// without one then ends in stack-overflow where the walk does, at that call.
const stack::Frame* g_pure_top = stack::g_frames;
constexpr const stack::Frame* kPureLimit = stack::g_frames + stack::kFunctionFrames;

// The decoding of one body for pure runs: `nesting` bounds the blocks and calls within one another.
struct PureDecoder {
    LeafForm& f;
    uint32_t nesting = 0;
    uint32_t frames = 0;  // the frames the walk has marked above the function's own at this point

    uint32_t add(const PureNode& n) {
        f.nodes.push_back(n);
        return static_cast<uint32_t>(f.nodes.size() - 1);
    }
    // A node as an operator's operand reference.
    uint32_t operand(uint32_t n) const {
        const PureNode& node = f.nodes[n];
        if (node.kind == PureNode::own) return kPureOwn | node.a;
        if (node.kind == PureNode::literal) return kPureLiteral | node.a;
        if (node.kind == PureNode::word) return kPureWord | node.a;
        return n;
    }
    uint32_t block(NodeId node, uint32_t index, bool returns);
    uint32_t expr(const Segment& g, uint32_t at, bool infix, bool returns, uint32_t& next);
    uint32_t term(const Segment& g, uint32_t at, bool returns, uint32_t& next);
    uint32_t call(const Segment& g, uint32_t at, const Cell& fn, uint32_t& next);
    uint32_t conditional(const Segment& g, uint32_t at, uint32_t number, bool returns, uint32_t& next);
    uint32_t conditional_in_frame(const Segment& g, uint32_t at, uint32_t number, bool returns, uint32_t& next);
    bool plain_after(const Segment& g, uint32_t at);
};

constexpr uint32_t kNo = LeafForm::kNone;

// Whether the cell at `at` (past the segment's end or not) is not an operator's word, recorded
// as a fact when it is a word.
bool PureDecoder::plain_after(const Segment& g, uint32_t at) {
    if (at >= g.index + g.count) return true;
    const Cell& c = memory::buffer(g.node)->cells()[at];
    if (!cell::is(c, TypeId::word)) return true;
    return !op_slot(c) && add_fact(f, g, at, LeafForm::Fact::plain, 0);
}

// A block's statements from `index` to its tail; `returns`: a return may be among them.
uint32_t PureDecoder::block(NodeId node, uint32_t index, bool returns) {
    const uint32_t segment = add_leaf_segment(f, node, index);
    if (segment == kNo || nesting >= kMaxPureNesting) return kNo;
    const Segment g = f.segments[segment];
    if (g.count == 0) return kNo;  // its value would be unset
    ++nesting;
    std::vector<uint32_t> statements;
    const uint32_t end = g.index + g.count;
    for (uint32_t at = g.index, next = 0; at < end; at = next) {
        const Cell& c = memory::buffer(g.node)->cells()[at];
        uint32_t n = kNo;
        if (cell::is(c, TypeId::set_word)) {
            // The call's own word, or one outside every call's values: a global or an object's.
            const bool own = c.w1 == f.context;
            const uint32_t value = c.w3 != context::kUnresolved && c.w1 != 0 && (own || !stack_word(c))
                                       ? expr(g, at + 1, true, returns, next)
                                       : kNo;
            if (value != kNo)
                n = add(
                    {own ? PureNode::set_own : PureNode::set_other, 0, 0, value, own ? c.w3 : g.first + at - g.index});
        } else if (cell::is(c, TypeId::word) && is_return(slot_of(c))) {
            ++frames;  // return's frame, while its value is taken
            const uint32_t value =
                returns && add_fact(f, g, at, LeafForm::Fact::return_, 0) ? expr(g, at + 1, true, false, next) : kNo;
            --frames;
            if (value != kNo) n = add({PureNode::return_, 0, 0, value});
            next = end;  // nothing after a return is reached
        } else {
            n = expr(g, at, true, returns, next);
        }
        if (n == kNo || f.nodes.size() > kMaxPureNodes) {
            --nesting;
            return kNo;
        }
        statements.push_back(n);
    }
    --nesting;
    if (statements.empty() || statements.size() > 0xFFFF) return kNo;
    if (statements.size() == 1) return statements[0];  // its value is its one statement's
    const auto first = static_cast<uint32_t>(f.lists.size());
    f.lists.insert(f.lists.end(), statements.begin(), statements.end());
    return add({PureNode::block, 0, static_cast<uint16_t>(statements.size()), first});
}

// An expression as the walk reads it: a term and, when `infix`, the operators after it, every one
// an integer operator.
uint32_t PureDecoder::expr(const Segment& g, uint32_t at, bool infix, bool returns, uint32_t& next) {
    uint32_t n = term(g, at, returns, next);
    if (n == kNo || !infix) return n;
    const uint32_t end = g.index + g.count;
    while (next < end) {
        const Cell* const op = op_slot(memory::buffer(g.node)->cells()[next]);
        if (!op) break;
        const Fast kind = op_fast_kind(*op);
        if (kind == Fast::none || !add_fact(f, g, next, LeafForm::Fact::op, static_cast<uint8_t>(kind))) return kNo;
        ++frames;  // the walk fetches the right operand under the operator's frame
        const uint32_t right = term(g, next + 1, false, next);
        --frames;
        if (right == kNo) return kNo;
        n = add({PureNode::op, static_cast<uint8_t>(kind), 0, operand(n), operand(right)});
    }
    return plain_after(g, next) ? n : kNo;
}

// One term: an operand, a paren, a call of a function or a conditional.
uint32_t PureDecoder::term(const Segment& g, uint32_t at, bool returns, uint32_t& next) {
    if (at >= g.index + g.count) return kNo;
    const Cell c = memory::buffer(g.node)->cells()[at];
    const uint32_t cell_at = g.first + at - g.index;
    next = at + 1;
    if (cell::is(c, TypeId::word)) {
        // The call's own words hold no callable: every run's entry checks its arguments, and the
        // values a run sets are ones it read.
        if (c.w1 == f.context && c.w3 != context::kUnresolved) return add({PureNode::own, 0, 0, c.w3});
        const Cell* const slot = slot_of(c);
        if (!slot || stack_word(c)) return kNo;
        if (type_group::in(kPlainValue, cell::type(*slot))) return add({PureNode::word, 0, 0, cell_at});
        if (const uint32_t number = conditional_number(c)) {
            if (!add_fact(f, g, at, LeafForm::Fact::conditional, static_cast<uint8_t>(number))) return kNo;
            return conditional(g, at + 1, number, returns, next);
        }
        if (cell::is(*slot, TypeId::function)) {
            const uint32_t value = static_cast<uint32_t>(f.cells.size());
            f.cells.push_back(*slot);
            if (!add_fact(f, g, at, LeafForm::Fact::callee, 0, value)) return kNo;
            return call(g, at + 1, *slot, next);
        }
        return kNo;
    }
    if (cell::is(c, TypeId::paren)) return block(cell::series_node(c), cell::series_index(c), false);
    if (!type_group::in(type_traits::g_self_evaluating, cell::type(c)) || !type_group::in(kPlainValue, cell::type(c)))
        return kNo;
    return add({PureNode::literal, 0, 0, cell_at});
}

// A call of `fn`, its arguments from `at`: a function taking only evaluated arguments of the
// default types, its body one a leaf call reads.
uint32_t PureDecoder::call(const Segment& g, uint32_t at, const Cell& fn, uint32_t& next) {
    PureCallee callee;
    if (!pure_callee(fn, callee) || nesting >= kMaxPureNesting) return kNo;
    ++nesting;
    ++frames;  // the walk marks the callee's frame, then fetches its arguments
    std::vector<uint32_t> args;
    next = at;
    for (uint32_t k = 0; k < callee.arity; ++k) {
        const uint32_t arg = expr(g, next, true, false, next);
        if (arg == kNo) {
            --nesting;
            --frames;
            return kNo;
        }
        args.push_back(arg);
    }
    --nesting;
    --frames;
    const auto first = static_cast<uint32_t>(f.lists.size());
    f.lists.insert(f.lists.end(), args.begin(), args.end());
    f.callees.push_back(callee);
    f.pure_entry = true;
    return add({PureNode::call, 0, 0, first, static_cast<uint32_t>(f.callees.size() - 1), frames + 1});
}

// if, unless or either: its condition from `at`, then its blocks written as they are, no operator
// after them.
uint32_t PureDecoder::conditional(const Segment& g, uint32_t at, uint32_t number, bool returns, uint32_t& next) {
    // The walk takes the condition and the branch under the conditional's frame.
    ++frames;
    const uint32_t n = conditional_in_frame(g, at, number, returns, next);
    --frames;
    return n;
}

uint32_t PureDecoder::conditional_in_frame(const Segment& g, uint32_t at, uint32_t number, bool returns,
                                           uint32_t& next) {
    const uint32_t condition = expr(g, at, true, false, next);
    if (condition == kNo) return kNo;
    const uint32_t count = number == natives::index_of(natives::Native::either) ? 2 : 1;
    const uint32_t end = g.index + g.count;
    if (next + count > end) return kNo;
    uint32_t branches[2] = {kNo, kNo};
    for (uint32_t k = 0; k < count; ++k) {
        const Cell c = memory::buffer(g.node)->cells()[next + k];
        if (!cell::is(c, TypeId::block)) return kNo;
        branches[k] = block(cell::series_node(c), cell::series_index(c), returns);
        if (branches[k] == kNo) return kNo;
    }
    next += count;
    if (!plain_after(g, next)) return kNo;
    return add({PureNode::conditional, static_cast<uint8_t>(number), 0, condition, branches[0], branches[1]});
}

void decode_pure(LeafForm& f, NodeId node, uint32_t head) {
    const size_t segments = f.segments.size(), cells = f.cells.size(), facts = f.facts.size();
    PureDecoder d{f};
    f.pure_root = d.block(node, head, true);
    if (f.pure_root == kNo || f.pure_drops > kMaxPureDrops) {
        // Nothing of a failed decoding is kept: its copies and facts would only cost checks.
        f.segments.resize(segments);
        f.cells.resize(cells);
        f.facts.resize(facts);
        f.nodes.clear();
        f.lists.clear();
        f.callees.clear();
        f.pure_root = kNo;
        f.pure_entry = false;
    }
}

// How a step of a pure run ended: with a value, with a return's, or dropped.
enum class PureEnd : uint8_t { value, returned, dropped };

// The sets a run made outside its calls' values, each with what it replaced, so a dropped run
// leaves them as they were.
struct PureSet {
    Cell* slot;
    Cell old;
    uint32_t* mark;  // an object's word's header, whose set mark the set made; null for others
    uint32_t old_mark;
};
constexpr uint32_t kMaxPureSets = 16;
PureSet g_pure_sets[kMaxPureSets];
uint32_t g_pure_set_count = 0;
// A set from or to an object: a parsed round reaches objects' fields through the words holding
// them, and must see it (as read_statements counts every set outside the call's context).
bool g_pure_set_object = false;

// Sets a word outside the run's calls' values as store_direct would (written out here: the run
// keeps the set mark's place to put it back), the set kept for undoing: false, nothing done, where
// store_direct would not (no values, an object with handlers), where the word holds a callable now
// (a set that changes what a decoded body takes as settled) or the run has made too many sets.
bool pure_set(const Cell& word, const Cell& value) {
    const context::ValuesEntry& e = context::entry_of(word.w1);
    if (!e.values || e.stack || g_pure_set_count == kMaxPureSets) return false;
    uint32_t* mark = nullptr;
    if (e.object) {
        if ((e.cell->header & cell_flag::stack_values) || context::owner_of(word.w1).w3 != 0) return false;
        mark = &context::word_at(word.w1, word.w3).header;
    }
    Cell& slot = e.values[word.w3];
    if (context::names_call(slot)) return false;
    if (cell::is(slot, TypeId::object) || cell::is(value, TypeId::object)) g_pure_set_object = true;
    g_pure_sets[g_pure_set_count++] = {&slot, slot, mark, mark ? *mark : 0};
    if (mark) *mark |= cell_flag::word_set;
    cell::copy(slot, value);
    return true;
}

// Puts back what a dropped run's sets replaced, the last first.
void undo_pure_sets() {
    g_pure_set_object = false;
    while (g_pure_set_count) {
        const PureSet& set = g_pure_sets[--g_pure_set_count];
        cell::copy(*set.slot, set.old);
        if (set.mark) *set.mark = set.old_mark;
    }
}

PureEnd pure_step(const LeafForm& f, uint32_t n, Cell* values, Cell& out);

const Cell g_no_value = cell::unset();  // what a word without a value to read gives an operator

// An operand reference's value when it is not a node (null for a node); unset for a word without a
// value to read, which no operator takes.
[[gnu::always_inline]] inline const Cell* pure_operand(const LeafForm& f, uint32_t ref, const Cell* values) {
    if (ref < kPureOwn) return nullptr;
    if (ref < kPureLiteral) return values + (ref - kPureOwn);
    if (ref < kPureWord) return &f.cells[ref - kPureLiteral];
    const Cell* const slot = slot_of(f.cells[ref - kPureWord]);
    return slot ? slot : &g_no_value;
}

PureEnd pure_call(const LeafForm& f, const PureNode& node, Cell* values, Cell& out);

// An integer operator's value, its operands' values at `l` and `r`.
[[gnu::always_inline]] inline PureEnd pure_integer(const PureNode& node, const Cell& l, const Cell& r, Cell& out) {
    return cell::is(l, TypeId::integer) && cell::is(r, TypeId::integer) &&
                   integer_result(static_cast<Fast>(node.number), cell::as_integer(l), cell::as_integer(r), out)
               ? PureEnd::value
               : PureEnd::dropped;
}

constexpr uint32_t kMaxPureChain = 8;

// An operator whose operands are operand references, or whose left one is such an operator, and so
// on down (`a + b * c`): the chain from left to right in registers, no step for each. False, with
// nothing read, for any other operator. Out of line: the one-operator case, the commonest, is
// taken where the value is asked for.
[[gnu::noinline]] bool pure_chain(const LeafForm& f, const PureNode& top, const Cell* values, Cell& out, PureEnd& end) {
    const PureNode* spine[kMaxPureChain];
    uint32_t k = 0;
    for (const PureNode* n = &top;;) {
        if (n->b < kPureOwn || k == kMaxPureChain) return false;
        spine[k++] = n;
        if (n->a >= kPureOwn) break;
        n = &f.nodes[n->a];
        if (n->kind != PureNode::op) return false;
    }
    end = PureEnd::dropped;
    const Cell* const first = pure_operand(f, spine[k - 1]->a, values);
    if (!cell::is(*first, TypeId::integer)) return true;
    int32_t value = cell::as_integer(*first);
    bool logic = false;
    while (k--) {
        const Cell* const right = pure_operand(f, spine[k]->b, values);
        if (!cell::is(*right, TypeId::integer) ||
            !chain_integer(static_cast<Fast>(spine[k]->number), value, cell::as_integer(*right), logic))
            return true;
    }
    cell::copy(out, logic ? cell::logic(value != 0) : cell::integer(value));
    end = PureEnd::value;
    return true;
}

// A step's value. The commonest steps are taken in place: the call's own words, values written as
// they are, a chain of operators between those, a call.
[[gnu::always_inline]] inline PureEnd pure_value(const LeafForm& f, uint32_t n, Cell* values, Cell& out) {
    const PureNode& node = f.nodes[n];
    if (node.kind == PureNode::own) {
        cell::copy(out, values[node.a]);
        return PureEnd::value;
    }
    if (node.kind == PureNode::literal) {
        cell::copy(out, f.cells[node.a]);
        return PureEnd::value;
    }
    if (node.kind == PureNode::op) {
        const Cell* const l = pure_operand(f, node.a, values);
        const Cell* const r = pure_operand(f, node.b, values);
        if (l && r) return pure_integer(node, *l, *r, out);
        if (PureEnd end; !l && r && pure_chain(f, node, values, out, end)) return end;
    } else if (node.kind == PureNode::call) {
        return pure_call(f, node, values, out);
    }
    return pure_step(f, n, values, out);
}

// A pure call's locals after its `arity` arguments in `own`: /local, as a refinement not used, then
// none.
[[gnu::always_inline]] inline void pure_locals(Cell* own, uint32_t arity, uint32_t locals) {
    if (!locals) return;
    own[arity] = cell::logic(false);
    for (uint32_t k = 1; k < locals; ++k) own[arity + k] = cell::none();
}

// A call within a pure run: its arguments, then its callee's body on values of their own.
[[gnu::noinline]] PureEnd pure_call(const LeafForm& f, const PureNode& node, Cell* values, Cell& out) {
    const PureCallee& callee = f.callees[node.b];
    Cell own[kPureValues];
    for (uint32_t k = 0; k < callee.arity; ++k)
        if (pure_value(f, f.lists[node.a + k], values, own[k]) != PureEnd::value) return PureEnd::dropped;
    pure_locals(own, callee.arity, callee.locals);
    LeafForm& g = *callee.form;
    if (g.node != callee.node || g.head != callee.head || g.context != callee.context || !g.usable ||
        g.pure_root == kNo)
        return PureEnd::dropped;
    if (g.runs != context::g_changes) {
        if (!leaf_current(g)) return PureEnd::dropped;
        g.runs = context::g_changes;
    }
    const stack::Frame* const caller = g_pure_top;
    const stack::Frame* const top = caller + node.c;
    if (top > kPureLimit || depth::stack_pointer() < depth::g_limit) return PureEnd::dropped;
    g_pure_top = top;
    const PureEnd end = pure_step(g, g.pure_root, own, out);
    g_pure_top = caller;
    return end == PureEnd::dropped ? end : PureEnd::value;
}

// A set of the call's own word to its value.
[[gnu::always_inline]] inline PureEnd pure_set_own(const LeafForm& f, const PureNode& node, Cell* values, Cell& out) {
    if (const PureEnd end = pure_value(f, node.a, values, out); end != PureEnd::value) return end;
    cell::copy(values[node.b], out);
    return PureEnd::value;
}

// A conditional's condition, as the truth it gives: a comparison between operands read in place
// taken without the logic! value between.
[[gnu::always_inline]] inline bool pure_condition(const LeafForm& f, uint32_t n, Cell* values, bool& truth) {
    const PureNode& node = f.nodes[n];
    if (node.kind == PureNode::op) {
        const Cell* const l = pure_operand(f, node.a, values);
        const Cell* const r = pure_operand(f, node.b, values);
        if (l && r && cell::is(*l, TypeId::integer) && cell::is(*r, TypeId::integer)) {
            int32_t result;
            const IntegerOp kind =
                integer_op(static_cast<Fast>(node.number), cell::as_integer(*l), cell::as_integer(*r), result);
            if (kind == IntegerOp::none) return false;
            truth = kind == IntegerOp::integer || result != 0;  // every integer is true
            return true;
        }
    }
    Cell condition;
    if (pure_value(f, n, values, condition) != PureEnd::value) return false;
    truth = cell::truthy(condition);
    return true;
}

// A conditional's branch: none when the condition chooses none, as if/unless give.
[[gnu::always_inline]] inline uint32_t pure_branch(const PureNode& node, bool truth) {
    if (node.number == natives::index_of(natives::Native::either)) return truth ? node.b : node.c;
    return truth == (node.number == natives::index_of(natives::Native::if_)) ? node.b : kNo;
}

// A statement of a block before its last. A conditional is taken in place, and so is its branch
// when it only returns a value (a guard: `if n < 0 [return 0]`).
[[gnu::always_inline]] inline PureEnd pure_statement(const LeafForm& f, uint32_t n, Cell* values, Cell& out) {
    const PureNode& node = f.nodes[n];
    if (node.kind == PureNode::set_own) return pure_set_own(f, node, values, out);
    if (node.kind != PureNode::conditional) return pure_value(f, n, values, out);
    bool truth;
    if (!pure_condition(f, node.a, values, truth)) return PureEnd::dropped;
    const uint32_t branch = pure_branch(node, truth);
    if (branch == kNo) {
        cell::copy(out, cell::none());
        return PureEnd::value;
    }
    const PureNode& taken = f.nodes[branch];
    if (taken.kind == PureNode::return_)
        return pure_value(f, taken.a, values, out) == PureEnd::value ? PureEnd::returned : PureEnd::dropped;
    return pure_step(f, branch, values, out);
}

// Any step; the last statement of a block and a conditional's branch are taken in the same loop.
PureEnd pure_step(const LeafForm& f, uint32_t n, Cell* values, Cell& out) {
    for (;;) {
        const PureNode& node = f.nodes[n];
        switch (node.kind) {
            case PureNode::own: cell::copy(out, values[node.a]); return PureEnd::value;
            case PureNode::literal: cell::copy(out, f.cells[node.a]); return PureEnd::value;
            case PureNode::word: {
                const Cell* const slot = slot_of(f.cells[node.a]);
                if (!slot || !type_group::in(kPlainValue, cell::type(*slot))) return PureEnd::dropped;
                cell::copy(out, *slot);
                return PureEnd::value;
            }
            case PureNode::op: {
                Cell left, right;
                const Cell* l = pure_operand(f, node.a, values);
                if (!l) {
                    if (const PureEnd end = pure_value(f, node.a, values, left); end != PureEnd::value) return end;
                    l = &left;
                }
                const Cell* r = pure_operand(f, node.b, values);
                if (!r) {
                    if (!cell::is(*l, TypeId::integer)) return PureEnd::dropped;
                    // The left operand's value as the walk took it, before the right one is
                    // evaluated: a call or a paren there may set the word it was read from.
                    if (l != &left) {
                        cell::copy(left, *l);
                        l = &left;
                    }
                    if (pure_value(f, node.b, values, right) != PureEnd::value) return PureEnd::dropped;
                    r = &right;
                }
                return pure_integer(node, *l, *r, out);
            }
            case PureNode::call: return pure_call(f, node, values, out);
            case PureNode::block:
                for (uint32_t k = 0; k + 1 < node.count; ++k)
                    if (const PureEnd end = pure_statement(f, f.lists[node.a + k], values, out); end != PureEnd::value)
                        return end;
                n = f.lists[node.a + node.count - 1];
                continue;
            case PureNode::conditional: {
                bool truth;
                if (!pure_condition(f, node.a, values, truth)) return PureEnd::dropped;
                n = pure_branch(node, truth);
                if (n == kNo) {
                    cell::copy(out, cell::none());
                    return PureEnd::value;
                }
                continue;
            }
            case PureNode::set_own: return pure_set_own(f, node, values, out);
            case PureNode::set_other: {
                if (const PureEnd end = pure_value(f, node.a, values, out); end != PureEnd::value) return end;
                return pure_set(f.cells[node.b], out) ? PureEnd::value : PureEnd::dropped;
            }
            case PureNode::return_:
                return pure_value(f, node.a, values, out) == PureEnd::value ? PureEnd::returned : PureEnd::dropped;
        }
        return PureEnd::dropped;
    }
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

// The outermost call of a pure run, its values (arguments and locals) at `values` up to the
// stack's top: true with the call's result; false, nothing changed, when the run is dropped.
[[gnu::noinline]] bool pure_run(LeafForm& f, const Cell* values, Cell& out) {
    const auto count = static_cast<uint32_t>(g_top - values);
    Cell own[kPureValues];
    return count <= kPureValues && pure_own(values, count, own) && pure_outermost(f, own, out);
}

// Where a pure call of `fn` finds its body's form: false when `fn` is not a function whose calls
// leaf_call tries (its arguments' cache not built yet, refinements, types), or takes too many values.
bool pure_callee(const Cell& fn, PureCallee& out) {
    const int32_t plan = cell::is(fn, TypeId::function) ? leaf_plan(function::arg_cache(fn)) : 0;
    if (!plan || Plan::arity(plan) + Plan::locals(plan) > kPureValues) return false;
    const Cell body = function::more_at(fn, function::kBody);
    if (!cell::is(body, TypeId::block)) return false;
    const NodeId node = cell::series_node(body);
    const uint32_t head = cell::series_index(body);
    out = {&leaf_place(node, head),
           node,
           head,
           function::context_of(fn),
           static_cast<uint16_t>(Plan::arity(plan)),
           static_cast<uint16_t>(Plan::locals(plan))};
    return true;
}

// Whether calls of `fn` are made as pure runs now: its body decoded for them (here, when no call of
// it has decoded it yet), the decoding current.
bool pure_ready(const Cell& fn) {
    PureCallee site;
    if (!pure_callee(fn, site)) return false;
    LeafForm& f = *site.form;
    if (f.node != site.node || f.head != site.head || f.context != site.context) {
        f.parses = 0;
        decode_leaf(f, site.node, site.head, site.context);
    }
    return f.usable && f.pure_root != kNo && f.pure_drops <= kMaxPureDrops &&
           (f.runs == context::g_changes || leaf_current(f));
}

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
        cell::set_series_index(g_position, s.index);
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
        g_position = body;
        cell::set_series_index(g_position, stop.at);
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

// Whether a function's body may be read by read_body, judged once as its cache is built from the
// values its words hold then: set-words, words that hold no function or only one read_body takes
// (the conditionals, return, actions read in place), values, blocks, parens and paths. Only such a
// body's calls try to read it, and read_body judges it again as they do.
inline bool leaf_shape(const Cell& body) {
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

// Calls `fn` named `name`, its arguments from `s`; for an operator (infix), the left operand is on
// top of the stack and the result takes its place.
inline Status call_plain(const Cell& fn, const Cell& name, Source& s, bool infix) {
    if (s.mode != 0 || cell::is(fn, TypeId::routine)) return invoke(fn, name, s, nullptr, 0, infix);
    depth::check();
    Cell* const start = infix ? g_top - 1 : stack::push(fn);
    if (cell::is(fn, TypeId::function)) return call_function_plain(fn, name, s, start, infix);
    return call_builtin_plain(fn, name, s, start, infix);
}

// ---- conditionals ------------------------------------------------------------------------------
// if, unless, either, any, all and return called plainly. Their frame is marked as any native's
// (but by a return that cannot fail, see return_call), so errors (where, near) and the call's word
// see the same call; their arguments are taken here and the code they evaluate is walked here,
// without the native's entry between. Never entered while tracing (calls then go through invoke);
// should tracing start in an argument, the branch takes the general road.

static_assert(natives::index_of(natives::Native::if_) == 1 && natives::index_of(natives::Native::unless) == 2 &&
                  natives::index_of(natives::Native::either) == 3 && natives::index_of(natives::Native::any) == 4 &&
                  natives::index_of(natives::Native::all) == 5,
              "the conditionals are the first natives, in this order");

// A block argument that is not a block written in place: the plain way, checked against its types.
[[gnu::noinline]] Status fetch_other_block(Source& s, const signatures::Param& param, const Cell& name) {
    return fetch_plain(s, param.mask, name, param.word, false);
}

// Fetches a block argument: one written in place, no operator after it, is pushed as it is.
[[gnu::always_inline]] inline Status fetch_block(Source& s, const signatures::Param& param, const Cell& name) {
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    const Cell* const at = buffer->cells() + s.index;
    if (s.index < end && cell::is(*at, TypeId::block)) {
        if (s.index + 1 >= end || !op_slot(at[1])) {
            stack::push(*at);
            ++s.index;
            return Status::normal;
        }
    }
    return fetch_other_block(s, param, name);
}

// Fetches an any-type! argument (a condition, return's value): nothing to check.
[[gnu::always_inline]] inline Status fetch_any_type(Source& s, const signatures::Param& param, const Cell& name) {
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    if (s.index >= end) return fetch_other(s, 0, param.types, name, param.word, false, false);
    return plain_expression(s, buffer, end, true);
}

// Leaves a conditional's call with its result over the pushed callable at `start`: the native
// frame popped, as finish does.
inline void leave_conditional(Cell* start, const Cell& result) {
    const stack::Frame* const f = --stack::g_frame_top;
    g_args = stack::g_cells + f->saved_args;
    *start = result;
    g_top = start + 1;
}

// Evaluates a branch, the conditional's frame on top, its value put over the pushed callable:
// run_block's steps, the common expression (a value or a word holding one) taken in place. The
// frame was marked after a depth check; the safe point on entry is the one every block evaluation
// makes, so a loop whose body is a conditional still reaches one each round. `read_tried`: the
// caller found the branch not read in place already.
template <bool read_tried>
[[gnu::always_inline]] inline Status run_branch(const Cell& block_cell, Cell* start) {
    if (trace::g_active) [[unlikely]] {
        ZUB_PASS(traced_eval(block_cell, false));
        leave_conditional(start, *g_args);
        return Status::normal;
    }
    safe_point();
    // A branch that only reads a value (`[n]`, `[n + 1]`) gives it with nothing to walk.
    if (Cell value; !read_tried && read_value(block_cell, value)) {
        leave_conditional(start, value);
        return Status::normal;
    }
    const Cell block = block_cell;
    PositionScope scope;
    Cell* const base = g_top;
    Source s{cell::series_node(block), cell::series_index(block)};
    SeriesBuffer* buffer = s.buffer();
    uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    if (s.index >= end) {
        leave_conditional(start, cell::unset());
        return Status::normal;
    }
    g_position = block;
    for (;;) {
        cell::set_series_index(g_position, s.index);
        ZUB_PASS(plain_expression(s, buffer, end, true));
        buffer = s.buffer();
        end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
        if (s.index >= end) break;
        g_top = base;
        safe_point();
        buffer = s.buffer();
        end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    }
    leave_conditional(start, *base);
    return Status::normal;
}

// any and all: the block's expressions in turn, each as an expression of its own (no safe point
// between them), until one decides; its value, the last one or none in the frame's result cell.
Status run_any_all(bool any) {
    const Cell block = g_args[0];
    Cell* const base = g_args + 1;
    PositionScope scope;
    g_position = block;
    Source s{cell::series_node(block), cell::series_index(block)};
    Cell result = cell::none();
    while (!s.at_end()) {
        depth::check();
        cell::set_series_index(g_position, s.index);
        s.mode = trace::g_active ? kTraced : 0;
        ZUB_PASS(any_expression(s, true));
        const Cell value = g_top[-1];
        g_top = base;
        if (cell::truthy(value) == any) {
            result = any ? value : cell::none();
            break;
        }
        if (!any) result = value;
    }
    *g_args = result;
    g_top = g_args + 1;
    return Status::normal;
}

// A branch that only returns a value read in place (`[return n + 1]`), when the return has a
// function to leave: the value, put where the exit takes it. False, nothing done, otherwise.
bool read_return(const Cell& block) {
    Cell value;
    if (!read_return_branch(block, value) || !exits::return_reaches(stack::g_frame_top - 1)) return false;
    exits::value() = value;
    return true;
}

// if, unless and either whose arguments are read in place (a condition read_argument takes, blocks
// written as they are with no operator after them) and whose chosen branch only reads a value or
// returns one: nothing anyone could see happens between the call's start and its end (no code,
// no allocation, no error), so it is taken without its frame. A branch to walk gets the frame
// and arguments the plain road would have made, marked late: nothing before changed the stacks.
// Not taken (false, nothing done) when the arguments are not so read.
bool read_conditional(const Cell& fn, const Cell& name, Source& s, Cell* start, uint32_t number, Status& st) {
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    const Cell* const cells = buffer->cells();
    Choice c;
    if (!read_choice(cells, s.index, end, number, c)) return false;
    s.index = c.after;
    st = Status::normal;
    if (!c.chosen) {
        *start = cell::none();
        g_top = start + 1;
        return true;
    }
    if (Cell value; read_value(cells[c.chosen], value)) {
        *start = value;
        g_top = start + 1;
        safe_point();  // the one the branch's evaluation makes
        return true;
    }
    if (read_return(cells[c.chosen])) {
        g_top = start;
        st = Status::return_;
        return true;
    }
    st = walk_choice(fn, name, start, cells, c);
    return true;
}

// any and all whose block is written as it is, no operator after it, and whose expressions up to
// the one that decides are read in place (read_argument): their value, without a frame, as
// read_conditional takes the others. False, nothing done, otherwise.
bool read_any_all(Source& s, Cell* start, bool any) {
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    const uint32_t at = s.index;
    if (at >= end || !cell::is(buffer->cells()[at], TypeId::block) ||
        (at + 1 < end && op_slot(buffer->cells()[at + 1])))
        return false;
    const Cell& block = buffer->cells()[at];
    SeriesBuffer* const inner = memory::buffer(cell::series_node(block));
    const uint32_t inner_end = inner->used() / static_cast<uint32_t>(sizeof(Cell));
    Cell result = cell::none();
    for (uint32_t k = cell::series_index(block); k < inner_end;) {
        Cell value;
        if (!read_argument(inner->cells(), k, inner_end, value, 0)) return false;
        if (cell::truthy(value) == any) {
            result = any ? value : cell::none();
            break;
        }
        if (!any) result = value;
    }
    s.index = at + 1;
    *start = result;
    g_top = start + 1;
    return true;
}

// A plain call of a conditional, its callable pushed at `start`: the native's frame marked, the
// arguments fetched and checked in order, then what the native does.
[[gnu::noinline]] Status conditional_call(const Cell& fn, const Cell& name, Source& s, Cell* start, uint32_t number) {
    ZUB_ASSERT(!g_walk);
    using natives::Native;
    if (number >= natives::index_of(Native::any)) {
        if (read_any_all(s, start, number == natives::index_of(Native::any))) return Status::normal;
    } else if (Status st; read_conditional(fn, name, s, start, number, st)) {
        return st;
    }
    mark_call(fn, name, start + 1);
    const signatures::Param* const param = g_native_shapes[number - 1].param;
    Status st;
    if (number >= natives::index_of(Native::any)) {
        st = fetch_plain(s, param[0].mask, name, param[0].word, false);
        if (st == Status::normal) st = run_any_all(number == natives::index_of(Native::any));
        if (st != Status::normal) return abandon(start, st);
        finish(start);
        return Status::normal;
    }
    st = fetch_any_type(s, param[0], name);
    if (st == Status::normal) st = fetch_block(s, param[1], name);
    const Cell* branch = g_args + 1;
    if (number == natives::index_of(Native::either)) {
        if (st == Status::normal) st = fetch_block(s, param[2], name);
        if (st == Status::normal && !cell::truthy_checked(g_args[0])) branch = g_args + 2;
    } else if (st == Status::normal && cell::truthy(g_args[0]) != (number == natives::index_of(Native::if_))) {
        leave_conditional(start, cell::none());
        return Status::normal;
    }
    if (st == Status::normal) st = run_branch(*branch, start);
    if (st != Status::normal) return abandon(start, st);
    return Status::normal;
}

// A plain call of return, its callable pushed at `start`: its value taken, the exit started with
// the frame still marked, so a return with no function to leave is an error of the return's call.
// The commonest return, of a value read in place (read_argument: `return x`, `return n + 1`,
// `return pick s i`), evaluates nothing and cannot fail when it has a function to leave: it
// starts the exit without marking the frame no one would see.
[[gnu::noinline]] Status return_call(const Cell& fn, const Cell& name, Source& s, Cell* start) {
    ZUB_ASSERT(!g_walk);
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    uint32_t at = s.index;
    Cell value;
    if (read_argument(buffer->cells(), at, end, value, 0) && exits::return_reaches(stack::g_frame_top - 1)) {
        s.index = at;
        exits::value() = value;
        g_top = start;
        return Status::return_;
    }
    mark_call(fn, name, start + 1);
    const signatures::Param& param = g_native_shapes[kReturn - 1].param[0];
    const Status st = fetch_any_type(s, param, name);
    return abandon(start, st == Status::normal ? exits::raise_return() : st);
}

// ---- expressions -------------------------------------------------------------------------------

// The word a call reports: the one it was made through, else a native's or an action's own word.
Cell name_of(const Cell& fn, const Cell& name) {
    if (cell::is(name, TypeId::word)) return name;
    if (cell::is(fn, TypeId::native)) return g_native_names[native::entry_number(fn) - 1];
    if (cell::is(fn, TypeId::action)) return g_action_names[native::entry_number(fn) - 1];
    return g_anon;
}

// The common step of a path, reading an object's field by a word, straight from the context: the
// field's slot, or null when the step must go through the object's path action (a set, another
// kind of element, a missing or unset field and its error).
inline const Cell* object_field(const Cell& parent, const Cell& element, bool setting) {
    if (setting || !cell::is(parent, TypeId::object) || !cell::is(element, TypeId::word)) return nullptr;
    const object::Field* field = object::field_of(parent.w1, element.w2);
    return field && !cell::is(*field->value, TypeId::unset) ? field->value : nullptr;
}

// object_chain for a path of more than two words: `steps` are its words, `n` their count.
[[gnu::noinline]] object::Field* deeper_chain(const Cell* steps, uint32_t n) {
    if (!cell::is(steps[0], TypeId::word)) return nullptr;
    const Cell* object = slot_of(steps[0]);
    for (uint32_t k = 1;; ++k) {
        if (!object || !cell::is(*object, TypeId::object) || !cell::is(steps[k], TypeId::word)) return nullptr;
        object::Field* const field = object::field_of(object->w1, steps[k].w2);
        if (!field || k + 1 == n) return field;
        object = field->value;
    }
}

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

// A path's value, an object path first; a function it reaches (a method) is called.
// Out of line, as is the set below: inlined, they cost other_expression's parens and the rest
// two more saved registers on every entry; the call, out of line too, costs the read none.
[[gnu::hot]] [[gnu::noinline]] Status evaluate_path(const Cell& path, Source& s) {
    const Cell* field = object_path_field(path);
    if (!field) return path_eval(path, s, kEvaluate, cell::unset());
    if (is_callable(cell::type(*field))) [[unlikely]]
        return method_call(path, s, field);
    stack::push(*field);
    return Status::normal;
}

// A path's value got, not evaluated: an object path's field as it is (a function too), read
// straight; any other path the general road.
Status get_path_value(const Cell& path, Source& s) {
    if (const Cell* field = object_path_field(path)) {
        stack::push(*field);
        return Status::normal;
    }
    return path_eval(path, s, kGet, cell::unset());
}

// Sets a field through an object path as the object's path action does (the set mark,
// on-change*), the value pushed as the result; false, nothing done, for anything else.
bool set_object_path(const Cell& path, const Cell& value) {
    const object::Field* field = object_chain(path);
    if (!field || !field->settable) return false;
    // An object without event handlers takes the value and its field's set mark here; one with
    // handlers goes through set_field, the object (its context's owner) held on the stack while
    // they run.
    if (object::store_field(*field, value)) {
        stack::push(value);
        return true;
    }
    const uint32_t index = field->index;
    Cell* const kept = stack::push(*field->owner);
    object::set_field(*kept, index, value);
    *kept = value;
    return true;
}

// A value an expression may start with that is read without evaluating anything: a value of its
// own, a word holding a plain value or an object's field through a path; null for any other.
// Valid until the next allocation.
inline const Cell* plain_operand(const Cell& at) {
    const Cell* value;
    if (cell::is(at, TypeId::word)) value = slot_of(at);
    else if (cell::is(at, TypeId::path)) value = object_path_field(at);
    else return type_group::in(type_traits::g_self_evaluating, cell::type(at)) ? &at : nullptr;
    return value && type_group::in(kPlainValue, cell::type(*value)) ? value : nullptr;
}

// The integer operators from `next` on the integer operand `first` (the cell it was read from), as
// far as they go: each with a plain integer right operand (with `parens`, a paren read in place
// too); `next` moved past the last. The value in `out`: the operand's cell as it is when no
// operator follows; false, `next` unspecified, for anything else (an overflow, an operator after
// a comparison). The value is kept in a register until the end.
template <bool parens>
[[gnu::always_inline]] inline bool integer_operators(const Cell* cells, uint32_t& next, uint32_t end, const Cell& first,
                                                     Cell& out) {
    const Cell* op = next < end ? op_slot(cells[next]) : nullptr;
    if (!op) {
        cell::copy(out, first);
        return true;
    }
    int32_t value = cell::as_integer(first);
    bool logic = false;
    do {
        if (next + 1 >= end) return false;
        const Cell* right = cells + next + 1;
        Cell read;
        if (cell::is(*right, TypeId::word)) right = slot_of(*right);
        else if (cell::is(*right, TypeId::path)) right = object_path_field(*right);
        else if (parens && cell::is(*right, TypeId::paren)) right = read_value(*right, read) ? &read : nullptr;
        if (!right || !cell::is(*right, TypeId::integer) ||
            !chain_integer(op_fast_kind(*op), value, cell::as_integer(*right), logic))
            return false;
        next += 2;
    } while (next < end && (op = op_slot(cells[next])));
    out = logic ? cell::logic(value != 0) : cell::integer(value);
    return true;
}

// The value of cells from `at` to `end` that are one expression only reading values: a plain
// operand and integer operators after it, each with a plain integer right operand, none
// overflowing. Such an expression calls nothing, allocates nothing and raises nothing, so its
// value read in place is the block's evaluation with nothing anyone could see (a frame, the
// position, an error) left out. False, nothing done, for any other cells.
[[gnu::hot]] [[gnu::noinline]] bool read_cells(const Cell* cells, uint32_t at, uint32_t end, Cell& out) {
    ZUB_ASSERT(!g_walk);
    const Cell* const first = plain_operand(cells[at]);
    if (!first) return false;
    uint32_t next = at + 1;
    if (next == end) {
        cell::copy(out, *first);
        return true;
    }
    return cell::is(*first, TypeId::integer) && integer_operators<false>(cells, next, end, *first, out) && next == end;
}

// The same for a block or paren from its index to its tail. An operand and pairs of an operator
// and an operand make an odd count of values: any other count (a call with its argument, most
// often) is told at once.
inline bool read_value(const Cell& block, Cell& out) {
    SeriesBuffer* const buffer = memory::buffer(cell::series_node(block));
    const uint32_t end = buffer->used() / static_cast<uint32_t>(sizeof(Cell));
    const uint32_t at = cell::series_index(block);
    return at < end && ((end - at) & 1) != 0 && read_cells(buffer->cells(), at, end, out);
}

// ---- frameless calls of lean actions ---------------------------------------------------------
// A call of an action whose arguments only read values and whose lean road decides it has nothing
// anyone could see between its start and its end: no user code, no allocation, no error (the
// roads refuse whatever would raise one). Such a call is read in place, without its frame, its
// arguments or its entry; anything else, found at any point, leaves it to the plain call, which
// reads the same values again: reading them changed nothing.

// Calls of reading actions nested as arguments (pick s length? b ...) are followed this deep.
constexpr uint32_t kLeanDepth = 8;

bool read_lean_call(const Cell& fn, const Cell* cells, uint32_t& at, uint32_t end, Cell& out, uint32_t depth);

// An argument that evaluates nothing, read from `at` (moved past it): a plain operand then integer
// operators, each with a plain integer right operand, as read_cells takes them; or a call of an
// action whose lean road only reads and decides it, whose last argument has taken the operators
// after it. False, `at` left alone, for anything else.
[[gnu::hot]] bool read_argument(const Cell* cells, uint32_t& at, uint32_t end, Cell& out, uint32_t depth) {
    if (at >= end) return false;
    const Cell& first = cells[at];
    uint32_t next = at + 1;
    if (const Cell* operand = plain_operand(first)) {
        if (cell::is(*operand, TypeId::integer)) {
            if (!integer_operators<true>(cells, next, end, *operand, out)) return false;
        } else {
            if (next < end && op_slot(cells[next])) return false;
            cell::copy(out, *operand);
        }
        at = next;
        return true;
    }
    const Cell* slot = cell::is(first, TypeId::word) ? slot_of(first) : nullptr;
    if (!slot || !cell::is(*slot, TypeId::action) || depth >= kLeanDepth ||
        kLeanActions[native::entry_number(*slot) - 1] != actions::Lean::reads ||
        !read_lean_call(*slot, cells, next, end, out, depth + 1))
        return false;
    at = next;
    return true;
}

// The call of the action `fn`, its arguments from `at` (moved past the last), decided by its lean
// road; false, `at` left alone, when an argument or the road says no.
bool read_lean_call(const Cell& fn, const Cell* cells, uint32_t& at, uint32_t end, Cell& out, uint32_t depth) {
    const uint32_t number = native::entry_number(fn);
    const uint32_t n = g_action_shapes[number - 1].fixed;
    Cell args[3];
    if (n > std::size(args)) return false;
    uint32_t next = at;
    for (uint32_t k = 0; k < n; ++k)
        if (!read_argument(cells, next, end, args[k], depth)) return false;
    if (!actions::lean(static_cast<Slot>(number - 1), args, out)) return false;
    at = next;
    return true;
}

// A plain call of the action `fn`, pushed at `start`, taken without its frame when its lean road
// decides it: its result replaces the callable. False, nothing done, otherwise.
bool lean_call(const Cell& fn, Source& s, Cell* start) {
    ZUB_ASSERT(!g_walk);
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    uint32_t at = s.index;
    Cell out;
    if (!read_lean_call(fn, buffer->cells(), at, end, out, 0)) return false;
    // A series changed without a frame: decoded bodies check theirs again.
    if (kLeanActions[native::entry_number(fn) - 1] == actions::Lean::writes) ++context::g_changes;
    s.index = at;
    cell::copy(*start, out);
    g_top = start + 1;
    return true;
}

// The frame of a set-path, as if marked before `start`, where its value sits when it is marked
// after taking it.
inline void mark_set_path(Cell* start) {
    stack::mark(stack::FrameType::native, g_set_path, stack::frame_flag::interpreted);
    g_args = start;
}

// Sets the path to the value at the frame's arguments base and leaves it there, the frame popped.
Status store_set_path(const Cell& path, Source& s, Cell* start) {
    Status st = Status::normal;
    if (trace::g_active) [[unlikely]]
        trace::emit_at(trace::event::set, s.node, s.index, g_args[0], path);
    if (!set_object_path(path, g_args[0])) st = path_eval(path, s, kSet, g_args[0]);
    if (st != Status::normal) return abandon(start, st);
    g_args[0] = g_top[-1];
    g_top = g_args + 1;
    stack::unwind();
    return Status::normal;
}

// A set-path and the expression after it, whose value it takes and leaves pushed. Its frame (named
// set-path, as errors and handlers see it) is marked once something may be called: a plain value,
// the integer operators after it and a field stored where no handler is told take none. Marked
// later, it is the frame marking it first would have made: nothing before it changed the stacks.
[[gnu::noinline]] Status set_path_expression(const Cell& path, Source& s) {
    const bool traced = trace::g_active;
    if (traced) [[unlikely]]
        trace::emit_at(trace::event::push, s.node, s.index - 1, path, cell::none());
    if (s.at_end()) error::fire(ErrorId::need_value, path);
    Cell* const start = g_top;
    const Cell* first = traced ? nullptr : plain_operand(s.buffer()->cells()[s.index]);
    if (!first) {
        mark_set_path(start);
        const Status st = any_expression(s, true);
        if (st != Status::normal) return abandon(start, st);
        return store_set_path(path, s, start);
    }
    stack::push(*first);
    ++s.index;
    while (const Cell* op = operator_at(s)) {
        SeriesBuffer* const buffer = s.buffer();
        if (integer_operation(*op, s, buffer->cells(), std::min(s.tail, buffer->used() / uint32_t{sizeof(Cell)})))
            continue;
        mark_set_path(start);
        const Status st = apply_operators(s, op);
        if (st != Status::normal) return abandon(start, st);
        return store_set_path(path, s, start);
    }
    const object::Field* field = object_chain(path);
    if (field && object::store_field(*field, *start)) return Status::normal;
    mark_set_path(start);
    return store_set_path(path, s, start);
}

// A paren's value: read in place when it only reads values, else evaluated (always while
// tracing, where its steps are reported).
[[gnu::hot]] [[gnu::noinline]] Status paren_expression(const Cell& paren) {
    if (trace::g_active) [[unlikely]]
        return traced_eval(paren, true);
    if (Cell read; read_value(paren, read)) {
        stack::push(read);
        return Status::normal;
    }
    return run_block<Road::plain>(paren, true);
}

// The values that are neither words, set-words nor values of their own. Out of line, so the common
// path keeps few registers.
[[gnu::noinline]] Status other_expression(const Cell& value, Source& s) {
    switch (cell::type(value)) {
        case TypeId::get_word: stack::push(*lookup(value)); break;
        case TypeId::lit_word: {
            Cell w = value;
            cell::set_type(w, TypeId::word);
            stack::push(w);
            break;
        }
        case TypeId::paren: ZUB_PASS(paren_expression(value)); break;
        case TypeId::path: ZUB_PASS(evaluate_path(value, s)); break;
        case TypeId::get_path: ZUB_PASS(get_path_value(value, s)); break;
        case TypeId::set_path: ZUB_PASS(set_path_expression(value, s)); break;
        case TypeId::lit_path: {
            Cell p = value;
            cell::set_type(p, TypeId::path);
            cell::set_series_extra(p, 0);
            stack::push(p);
            break;
        }
        case TypeId::native:
        case TypeId::action:
        case TypeId::function:
        case TypeId::routine: ZUB_PASS(invoke(value, name_of(value, g_anon), s, nullptr, 0, false)); break;
        case TypeId::op: error::fire(ErrorId::not_done);
        case TypeId::issue: {
            if (!s.at_end() && cell::is(s.peek(), TypeId::block)) {
                const symbol::Id sym = symbol::resolve(word::symbol_of(value));
                if (sym == symbol::resolve(words::id(words::Word::system)) ||
                    sym == symbol::resolve(words::id(words::Word::system_global)))
                    error::fire(ErrorId::zub_system);
            }
            stack::push(value);
            break;
        }
        default: stack::push(value);
    }
    return Status::normal;
}

// A set-word and the expression after it, whose value it takes and leaves pushed. Out of line, so
// the common path keeps few registers.
[[gnu::hot]] [[gnu::noinline]] Status set_word_expression(Cell word, Source& s) {
    SeriesBuffer* const buffer = s.buffer();
    const uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
    if (s.index >= end) error::fire(ErrorId::need_value, word);
    Cell* const start = g_top;
    const Status st = plain_expression(s, buffer, end, true);
    if (st != Status::normal) {
        g_top = start;
        return st;
    }
    context::store_any(word, *start);
    g_top = start + 1;
    return Status::normal;
}

// One expression: its value pushed, then (infix) the operators that follow it applied. The common
// cases are tested in order rather than through a jump table, which predicts them worse.
// Never entered while tracing: the traced roads take traced_expression instead (any_expression),
// so the plain calls below need not test for it.
[[gnu::hot]] Status expression(Source& s, bool infix) {
    ZUB_ASSERT(!g_walk);
    ++stack::g_runs;
    const Cell value = s.take();
    if (cell::is(value, TypeId::word)) {
        // The type is read in the slot: a copy first puts a store and a reload before the test.
        const Cell* slot = lookup(value);
        const TypeId t = cell::type(*slot);
        if (type_group::in(kPlainValue, t)) {
            stack::push(*slot);
        } else if (infix && lean_action(*slot)) {
            return action_call(*slot, value, s);  // the operators after its value are taken there
        } else if (is_callable(t)) {
            const Cell v = *slot;
            ZUB_PASS(call_plain(v, value, s, false));
        } else {
            error::fire(t == TypeId::op ? ErrorId::no_op_arg : ErrorId::no_value, value);
        }
    } else if (type_group::in(type_traits::g_self_evaluating, cell::type(value))) {
        stack::push(value);
    } else if (cell::is(value, TypeId::set_word)) {
        // Its expression has taken every operator after it.
        return set_word_expression(value, s);
    } else if (cell::is(value, TypeId::path)) {
        ZUB_PASS(evaluate_path(value, s));
    } else if (cell::is(value, TypeId::paren)) {
        ZUB_PASS(paren_expression(value));
    } else if (cell::is(value, TypeId::set_path)) {
        return set_path_expression(value, s);  // as a set-word's, its expression took the operators
    } else {
        ZUB_PASS(other_expression(value, s));
    }
    return infix ? operators(s) : Status::normal;
}

// A word's call and the operators after it, for a caller that has read the word's slot: the road
// of expression. Out of line, so that caller keeps few registers.
[[gnu::hot]] [[gnu::noinline]] Status word_call(Cell fn, const Cell& name, Source& s) {
    ZUB_PASS(call_plain(fn, name, s, false));
    return operators(s);
}

// word_call for an action with a lean road (lean_action): a call the road decides is taken here,
// past the layers of a call, as call_builtin_plain would take it after call_plain's depth check
// and push.
[[gnu::noinline]] Status action_call(const Cell& fn, const Cell& name, Source& s) {
    if (s.mode == 0) {
        depth::check();
        Cell* const start = stack::push(fn);
        if (lean_call(*start, s, start)) return operators(s);
        g_top = start;
    }
    return word_call(fn, name, s);
}

// The operator at the source's position: the slot of the word there when it holds an op!.
inline const Cell* operator_at(Source& s) {
    SeriesBuffer* const buffer = s.buffer();
    if (s.index >= std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)))) return nullptr;
    return op_slot(buffer->cells()[s.index]);
}

// An operator's call: the op at the source's position takes the value on top of the stack as its
// left operand. Out of line, so the loop over integer operators keeps few registers.
[[gnu::hot]] [[gnu::noinline]] Status operator_call(Source& s, Cell op) {
    op = op_target(op);
    const Cell name = s.take();
    return call_plain(op, name, s, true);
}

// Operators apply strictly from left to right: each takes the value so far, on top of the stack,
// as its left operand. Those between integers are taken in place, the block's cells and end read
// once (they allocate nothing); any other operator is a call, after which both are read again.
[[gnu::hot]] Status apply_operators(Source& s, const Cell* slot) {
    SeriesBuffer* buffer = s.buffer();
    for (;;) {
        uint32_t end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
        if (!integer_operation(*slot, s, buffer->cells(), end)) {
            ZUB_PASS(operator_call(s, *slot));
            buffer = s.buffer();
            end = std::min(s.tail, buffer->used() / static_cast<uint32_t>(sizeof(Cell)));
        }
        if (s.index >= end || !(slot = op_slot(buffer->cells()[s.index]))) return Status::normal;
    }
}

inline Status operators(Source& s) {
    const Cell* slot = operator_at(s);
    return slot ? apply_operators(s, slot) : Status::normal;
}

// One expression while tracing: the general road of every step, each reported. Values fetched
// and pushed, words set, paths entered and left; calls report themselves (invoke). Operators
// take no shortcut, so each is a reported call.
[[gnu::noinline]] Status traced_expression(Source& s, bool infix) {
    namespace ev = trace::event;
    const uint32_t at = s.index;
    const Cell value = s.take();
    trace::emit_at(ev::fetch, s.node, at, value, cell::none());
    switch (cell::type(value)) {
        case TypeId::word: {
            const Cell v = *lookup(value);
            if (is_callable(cell::type(v))) {
                ZUB_PASS(invoke(v, value, s, nullptr, 0, false));
            } else if (cell::is(v, TypeId::unset) || cell::is(v, TypeId::op)) {
                error::fire(cell::is(v, TypeId::op) ? ErrorId::no_op_arg : ErrorId::no_value, value);
            } else {
                stack::push(v);
                trace::emit_at(ev::push, s.node, at, v, cell::none());
            }
            break;
        }
        case TypeId::set_word: {
            if (s.at_end()) error::fire(ErrorId::need_value, value);
            Cell* const start = g_top;
            const Status st = traced_expression(s, true);
            if (st != Status::normal) {
                g_top = start;
                return st;
            }
            trace::emit_at(ev::set, s.node, at, *start, value);
            store(value, *start);
            g_top = start + 1;
            break;
        }
        case TypeId::path:
        case TypeId::get_path:
            trace::emit(ev::enter, value, cell::series_index(value), value, cell::none());
            ZUB_PASS(other_expression(value, s));
            trace::emit(ev::exit, value, cell::series_index(value), g_top[-1], cell::none());
            break;
        case TypeId::native:
        case TypeId::action:
        case TypeId::function:
        case TypeId::routine:
        case TypeId::set_path:
        case TypeId::paren: ZUB_PASS(other_expression(value, s)); break;
        default: ZUB_PASS(other_expression(value, s)); trace::emit_at(ev::push, s.node, at, g_top[-1], cell::none());
    }
    if (!infix) return Status::normal;
    while (const Cell* slot = operator_at(s)) {
        trace::emit_at(ev::fetch, s.node, s.index, s.peek(), cell::none());
        const Cell op = op_target(*slot);
        const Cell name = s.take();
        ZUB_PASS(invoke(op, name, s, nullptr, 0, true));
    }
    return Status::normal;
}

// ---- the walk ----------------------------------------------------------------------------------
// The plain evaluation of a block, which every fast path specialises: each value taken by its
// meaning, the general way. A word's callable is called through invoke (its arguments fetched by
// the walk, its body walked), an operator is a call, a path goes through path_eval, a paren is a
// block walked; nothing is read in place, decoded, parsed or cached. Taken under g_walk.

// A set-path and the expression after it: the set-path frame marked first, the value set through
// the path's actions.
Status walk_set_path(const Cell& path, Source& s) {
    if (s.at_end()) error::fire(ErrorId::need_value, path);
    Cell* const start = g_top;
    mark_set_path(start);
    Status st = walk_expression(s, true);
    if (st == Status::normal) st = path_eval(path, s, kSet, g_args[0]);
    if (st != Status::normal) return abandon(start, st);
    g_args[0] = g_top[-1];
    g_top = g_args + 1;
    stack::unwind();
    return Status::normal;
}

[[gnu::noinline]] Status walk_expression(Source& s, bool infix) {
    const Cell value = s.take();
    switch (cell::type(value)) {
        case TypeId::word: {
            const Cell v = *lookup(value);
            if (is_callable(cell::type(v))) {
                ZUB_PASS(invoke(v, value, s, nullptr, 0, false));
            } else if (cell::is(v, TypeId::unset) || cell::is(v, TypeId::op)) {
                error::fire(cell::is(v, TypeId::op) ? ErrorId::no_op_arg : ErrorId::no_value, value);
            } else {
                stack::push(v);
            }
            break;
        }
        case TypeId::set_word: {
            // Its expression takes every operator after it.
            if (s.at_end()) error::fire(ErrorId::need_value, value);
            Cell* const start = g_top;
            const Status st = walk_expression(s, true);
            if (st != Status::normal) {
                g_top = start;
                return st;
            }
            store(value, *start);
            g_top = start + 1;
            return Status::normal;
        }
        case TypeId::set_path: return walk_set_path(value, s);
        case TypeId::path: ZUB_PASS(path_eval(value, s, kEvaluate, cell::unset())); break;
        case TypeId::get_path: ZUB_PASS(path_eval(value, s, kGet, cell::unset())); break;
        case TypeId::paren: ZUB_PASS(walk_eval(value, true)); break;
        default: ZUB_PASS(other_expression(value, s));
    }
    if (!infix) return Status::normal;
    while (const Cell* slot = operator_at(s)) {
        const Cell op = op_target(*slot);
        const Cell name = s.take();
        ZUB_PASS(invoke(op, name, s, nullptr, 0, true));
    }
    return Status::normal;
}

// ---- paths -------------------------------------------------------------------------------------

Status path_eval(Cell path, Source& s, int mode, Cell set_value) {
    const NodeId node = cell::series_node(path);
    const uint32_t head = cell::series_index(path);
    if (head >= length_of(node)) error::fire(ErrorId::empty_path);
    const Cell first = cells_of(node)[head];
    if (!cell::is(first, TypeId::word)) error::fire(ErrorId::word_first, path);
    const Cell value = *lookup(first);
    if (cell::is(value, TypeId::unset)) error::fire(ErrorId::unset_path, path, first);
    if (context::names_call(value)) {
        if (mode == kSet) error::fire(ErrorId::invalid_path_set, path);
        if (mode == kGet) error::fire(ErrorId::invalid_path_get, path);
        const Cell fn = cell::is(value, TypeId::op) ? op_target(value) : value;
        return invoke(fn, first, s, &path, head + 1, false);
    }
    // The value reached so far lives on the stack, its container below it: parens in the path
    // may collect.
    stack::push(cell::none());
    Cell* const parent = stack::push(value);
    Cell previous = first;
    for (uint32_t k = head + 1; k < length_of(node); ++k) {
        Cell element = cells_of(node)[k];
        if (cell::is(element, TypeId::get_word)) {
            element = *lookup(element);
        } else if (cell::is(element, TypeId::paren)) {
            const Status st = eval(element, true);
            if (st != Status::normal) {
                g_top = parent - 1;
                return st;
            }
            element = g_top[-1];
            stack::pop(1);
        }
        if (cell::is(element, TypeId::unset)) error::fire(ErrorId::invalid_path, path, element);
        const bool last = k + 1 >= length_of(node);
        Cell next;
        if (const Cell* field = object_field(*parent, element, mode == kSet && last)) {
            next = *field;
        } else {
            const PathStep step{mode == kSet && last ? &set_value : nullptr, path, previous, k, false};
            next = registry::actions(cell::type(*parent)).eval_path(*parent, element, step);
        }
        if (mode == kSet && last && held_by_value(cell::type(*parent))) {
            // The new value of a time, a pair ... goes back where the old one was taken from.
            if (k == head + 1) {
                store(first, next);
            } else {
                const PathStep back{&next, path, cell::none(), k - 1, false};
                registry::actions(cell::type(parent[-1])).eval_path(parent[-1], previous, back);
            }
        }
        if (mode == kEvaluate && is_callable(cell::type(next))) {
            g_top = parent - 1;
            const Cell name = cell::is(element, TypeId::word) ? element : g_anon;
            return invoke(next, name, s, &path, k + 1, false);
        }
        parent[-1] = *parent;  // the container of the next step's parent, for writing back
        *parent = mode == kSet && last ? set_value : next;
        previous = element;
    }
    parent[-1] = *parent;
    g_top = parent;
    return Status::normal;
}

// ---- the compiled form -------------------------------------------------------------------------
// A block evaluated a second time is compiled: its expressions, as the words in it stand, become a
// tree of nodes kept with the block (its buffer's spare word holds the form's number, and
// series_flag::compiled tells the block's changes to the form). Each node does what the walk does
// for its cells, with what the compiler found settled taken as read: which callable a word names
// (and so how many arguments it takes), where an expression ends, which words are operators. The
// blocks of parens and of the branches of if, unless and either are compiled into the form of the
// block holding them (it claims them: their spare words hold its number too).
//
// Guards. What a form takes as settled holds while the epoch (context::g_epoch) stands: it counts
// the sets of a word from a callable or to an operator (context::note_store) and the changes of a
// compiled block (form::changed, which also marks the form holding the block stale). A form is run
// only when its epoch is the current one, and checks it again after every node that may have run
// code. A word read checks that its value is still one a word gives as it is (a word of a
// function's context changes with every call, unseen by the epoch).
//
// Fallback. A guard that fails mid-way does not undo anything: the evaluation goes on in place by
// the plain road, from the cell the form had reached, with the stacks as the walk would have them
// there (every node pushes its result and marks its frame as the walk does). A node that went on
// that way returns Status::resume and leaves where its expression ended in g_resume_at; its
// parents finish their own expressions the same way and pass it up to the loop over its block's
// expressions, which evaluates the rest of that block plainly.
namespace form {

enum class Kind : uint8_t {
    value,     // a value given as it is, or a lit-word's word
    word,      // a word holding a value
    local,     // a word of the form's function context: read in the running call's values
    get_word,  // a get-word
    set_word,  // a set-word, its expression in kid
    builtin,   // a native or action called through a word, its arguments in kids
    function,  // a function called through a word, its arguments in kids
    op,        // an operator: left operand and right operand in kids
    branch,    // if, unless or either with literal blocks: the condition, then each block's seq
    seq,       // a block's expressions (a paren's, a branch's): kids[kid] counts them, kids[kid + 1]
               // is where compiling stopped in the block (value), then they follow
    get_arg,   // a get-argument's paren, get-word or get-path
    generic,   // the plain road's evaluation of the expression from src (no operators)
};

struct Node {
    Kind kind;
    Fast fast = Fast::none;     // op: the integer operator it answers in place
    uint8_t count = 0;          // builtin, function, branch: the arguments compiled
    bool simple = false;        // op: the right operand is a value or a word (read in place)
    bool guard = false;         // a word of a function's context follows: it may hold an operator
    NodeId block = 0;           // the block its cells are in
    uint32_t src = 0;           // the index of its first cell
    uint32_t end = 0;           // the index past its last cell
    uint32_t kid = 0;           // its first child in Form::kids
    Cell value = cell::none();  // value, word, get_word, set_word, get_arg: the cell; calls: the
                                // callable; seq: its block
    Cell name = cell::none();   // calls, op: the word called through
};

struct Form {
    NodeId block = 0;
    uint32_t head = 0;
    uint32_t number = 0;  // its place in g_forms, + 1
    uint32_t length = 0;  // the block's cells when compiled
    uint32_t epoch = 0;   // context::g_epoch when compiled; 0 once one of its blocks changed
    uint32_t root = 0;    // the seq of the block
    NodeId locals = 0;    // the function context whose words are local nodes, or 0
    std::vector<Node> nodes;
    std::vector<uint32_t> kids;
    uint32_t running = 0;  // runs in progress: a stale form is compiled again only when none is
};

constexpr uint32_t kSeen = 0xFFFFFFFF;  // a buffer's spare once its block was evaluated once
constexpr uint32_t kMaxDepth = 64;      // nested expressions a form takes; deeper ones are walked

std::vector<std::unique_ptr<Form>> g_forms;  // by number - 1; null where free
std::vector<uint32_t> g_free;
uint32_t g_resume_at = 0;
// The values of the running call of the innermost form's function context (Form::locals); null
// when no call of it runs. Set by each form's run, put back as it ends.
Cell* g_locals = nullptr;

inline const signatures::Shape& shape_of(const Cell& fn) {
    return cell::is(fn, TypeId::native) ? g_native_shapes[native::entry_number(fn) - 1]
                                        : g_action_shapes[native::entry_number(fn) - 1];
}

constexpr uint32_t kIf = natives::index_of(natives::Native::if_);
constexpr uint32_t kUnless = natives::index_of(natives::Native::unless);
constexpr uint32_t kEither = natives::index_of(natives::Native::either);

// ---- compiling --------------------------------------------------------------------------------

class Compiler {
  public:
    explicit Compiler(Form& f) : f_(f) {}

    // The block's expressions from its index, as a seq node at `at` in the block being compiled.
    uint32_t sequence(const Cell& block, uint32_t at, uint32_t depth);

  private:
    // The expression at `i` with the operators after it (infix): its node, `next` past it; -1
    // where the form cannot go on (its extent is not known here).
    int32_t expression(uint32_t i, bool infix, uint32_t& next, uint32_t depth);
    int32_t operand(uint32_t i, uint32_t& next, uint32_t depth);
    int32_t call(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth);
    int32_t branch(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth);
    // A block of the form's own (a paren, a branch) compiled into it: its seq, or -1 when it is
    // another form's.
    int32_t inner(const Cell& block, uint32_t at, uint32_t depth);
    int32_t add(Node n) {
        n.block = node_;
        f_.nodes.push_back(n);
        return static_cast<int32_t>(f_.nodes.size() - 1);
    }
    // The op! a word at `i` names when it is one an operator chain takes here; null otherwise.
    const Cell* op_at(uint32_t i) const { return i < end_ ? op_slot(cells_[i]) : nullptr; }
    bool local(const Cell& word);

    Form& f_;
    NodeId node_ = 0;  // the block being compiled, its cells (nothing allocates meanwhile) and end
    const Cell* cells_ = nullptr;
    uint32_t end_ = 0;
};

// A word whose value changes unseen by the epoch: one of a function's context, whose values are
// the running call's arguments.
inline bool on_stack(const Cell& word) {
    const NodeId context = word::context_of(word);
    return context && context::values_on_stack(context);
}

// Whether a word of a function's context is read as a local: the first such context met is the
// form's.
bool Compiler::local(const Cell& word) {
    if (!on_stack(word)) return false;
    if (!f_.locals) f_.locals = word::context_of(word);
    return word::context_of(word) == f_.locals && word.w3 != context::kUnresolved;
}

uint32_t Compiler::sequence(const Cell& block, uint32_t at, uint32_t depth) {
    const NodeId saved_node = node_;
    const Cell* const saved_cells = cells_;
    const uint32_t saved_end = end_;
    node_ = cell::series_node(block);
    cells_ = cells_of(node_);
    end_ = length_of(node_);
    std::vector<uint32_t> tops;
    uint32_t i = cell::series_index(block);
    while (i < end_) {
        uint32_t next;
        const int32_t n = expression(i, true, next, depth);
        if (n < 0) break;
        tops.push_back(static_cast<uint32_t>(n));
        i = next;
    }
    Node s{Kind::seq};
    s.value = block;
    s.kid = static_cast<uint32_t>(f_.kids.size());
    f_.kids.push_back(static_cast<uint32_t>(tops.size()));
    f_.kids.push_back(i);
    f_.kids.insert(f_.kids.end(), tops.begin(), tops.end());
    node_ = saved_node;
    cells_ = saved_cells;
    end_ = saved_end;
    s.src = at;
    s.end = at + 1;
    return static_cast<uint32_t>(add(s));
}

int32_t Compiler::inner(const Cell& block, uint32_t at, uint32_t depth) {
    SeriesBuffer* const b = memory::buffer(cell::series_node(block));
    if (b->spare != 0 && b->spare != kSeen && b->spare != f_.number) return -1;
    b->spare = f_.number;
    b->flags |= series_flag::compiled;
    return static_cast<int32_t>(sequence(block, at, depth + 1));
}

int32_t Compiler::expression(uint32_t i, bool infix, uint32_t& next, uint32_t depth) {
    int32_t left = operand(i, next, depth);
    if (left < 0 || !infix) return left;
    while (const Cell* slot = op_at(next)) {
        const Cell target = op_target(*slot);
        if (on_stack(cells_[next])) return -1;
        if (!cell::is(target, TypeId::native) && !cell::is(target, TypeId::action)) return -1;
        if (shape_of(target).fixed != 2) return -1;
        const uint32_t at = next;
        uint32_t after;
        const int32_t right = operand(at + 1, after, depth + 1);
        if (right < 0) return -1;
        Node n{Kind::op};
        n.fast = fast_kind(target);
        const Kind rk = f_.nodes[right].kind;
        n.simple = rk == Kind::value || rk == Kind::word || rk == Kind::local || rk == Kind::get_word;
        n.src = i;
        n.end = after;
        n.kid = static_cast<uint32_t>(f_.kids.size());
        f_.kids.push_back(static_cast<uint32_t>(left));
        f_.kids.push_back(static_cast<uint32_t>(right));
        n.value = target;
        n.name = cells_[at];
        left = add(n);
        next = after;
    }
    // A word of a function's context after the expression may hold an operator at some call.
    if (next < end_ && cell::is(cells_[next], TypeId::word) && on_stack(cells_[next])) f_.nodes[left].guard = true;
    return left;
}

int32_t Compiler::operand(uint32_t i, uint32_t& next, uint32_t depth) {
    if (i >= end_ || depth > kMaxDepth) return -1;
    const Cell c = cells_[i];
    next = i + 1;
    Node n{Kind::value};
    n.src = i;
    n.end = i + 1;
    n.value = c;
    const TypeId t = cell::type(c);
    if (type_group::in(type_traits::g_self_evaluating, t)) return add(n);
    switch (t) {
        case TypeId::word: {
            const Cell* slot = slot_of(c);
            if (!slot) return -1;
            const Cell v = *slot;
            if (type_group::in(kPlainValue, cell::type(v))) {
                n.kind = local(c) ? Kind::local : Kind::word;
                return add(n);
            }
            if (on_stack(c) || cell::is(v, TypeId::unset) || cell::is(v, TypeId::op)) return -1;
            if (cell::is(v, TypeId::native)) {
                const uint32_t number = native::entry_number(v);
                if (number == kIf || number == kUnless || number == kEither) {
                    if (const int32_t b = branch(i, v, next, depth); b >= 0) return b;
                }
            }
            return call(i, v, next, depth);
        }
        case TypeId::lit_word: cell::set_type(n.value, TypeId::word); return add(n);
        case TypeId::get_word: n.kind = Kind::get_word; return add(n);
        case TypeId::set_word: {
            uint32_t after;
            const int32_t value = expression(i + 1, true, after, depth + 1);
            if (value < 0) return -1;
            n.kind = Kind::set_word;
            n.end = next = after;
            n.kid = static_cast<uint32_t>(f_.kids.size());
            f_.kids.push_back(static_cast<uint32_t>(value));
            return add(n);
        }
        case TypeId::paren: {
            const int32_t seq = inner(c, i, depth);
            if (seq >= 0) return seq;
            n.kind = Kind::generic;
            return add(n);
        }
        case TypeId::get_path:
        case TypeId::lit_path:
            // One cell each; a path may call, so a path is walked too, its end checked as it ends.
        case TypeId::path: n.kind = Kind::generic; return add(n);
        default: return -1;
    }
}

int32_t Compiler::call(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth) {
    Node n{Kind::builtin};
    n.src = i;
    n.value = fn;
    n.name = cells_[i];
    std::array<int32_t, 16> args;
    uint32_t count = 0;
    uint32_t at = i + 1;
    if (cell::is(fn, TypeId::function)) {
        Cell cached = function::arg_cache(fn);
        if (!cell::is(cached, TypeId::block)) return -1;  // built at its first call, before any compiling
        const auto plan = static_cast<int32_t>(function::cache_plan(cached));
        if (plan == Plan::kGeneral || Plan::arity(plan) > args.size()) return -1;
        n.kind = Kind::function;
        count = Plan::arity(plan);
        for (uint32_t k = 0; k < count; ++k) {
            if ((args[k] = expression(at, true, at, depth + 1)) < 0) return -1;
        }
    } else if (cell::is(fn, TypeId::native) || cell::is(fn, TypeId::action)) {
        const signatures::Shape& shape = shape_of(fn);
        if (shape.fixed > args.size()) return -1;
        count = shape.fixed;
        for (uint32_t p = 0; p < count; ++p) {
            const uint32_t kind = shape.param[p].kind;
            if (kind == 0) {
                if ((args[p] = expression(at, true, at, depth + 1)) < 0) return -1;
                continue;
            }
            if (at >= end_) return -1;
            Node a{Kind::value};
            a.src = at;
            a.end = at + 1;
            a.value = cells_[at];
            const TypeId t = cell::type(a.value);
            if (kind == 2 && (t == TypeId::paren || t == TypeId::get_word || t == TypeId::get_path))
                a.kind = Kind::get_arg;
            args[p] = add(a);
            ++at;
        }
    } else {
        return -1;
    }
    n.count = static_cast<uint8_t>(count);
    n.kid = static_cast<uint32_t>(f_.kids.size());
    for (uint32_t k = 0; k < count; ++k) f_.kids.push_back(static_cast<uint32_t>(args[k]));
    n.end = next = at;
    return add(n);
}

// if, unless and either whose blocks are written in place: the condition, then the blocks compiled
// into the form. -1 for any other shape, which is an ordinary call.
int32_t Compiler::branch(uint32_t i, const Cell& fn, uint32_t& next, uint32_t depth) {
    const uint32_t blocks = native::entry_number(fn) == kEither ? 2 : 1;
    uint32_t at;
    const int32_t condition = expression(i + 1, true, at, depth + 1);
    if (condition < 0 || at + blocks > end_) return -1;
    std::array<int32_t, 2> seqs;
    for (uint32_t k = 0; k < blocks; ++k) {
        const Cell b = cells_[at + k];
        // A word after a block could be an operator taking it: those are left to the call.
        if (!cell::is(b, TypeId::block) || op_at(at + k + 1)) return -1;
        if ((seqs[k] = inner(b, at + k, depth)) < 0) return -1;
    }
    Node n{Kind::branch};
    n.src = i;
    n.end = next = at + blocks;
    n.value = fn;
    n.name = cells_[i];
    n.count = static_cast<uint8_t>(blocks + 1);
    n.kid = static_cast<uint32_t>(f_.kids.size());
    f_.kids.push_back(static_cast<uint32_t>(condition));
    for (uint32_t k = 0; k < blocks; ++k) f_.kids.push_back(static_cast<uint32_t>(seqs[k]));
    return add(n);
}

// Compiles the block from its index as it now stands into `f`.
void compile(Form& f, const Cell& block) {
    f.nodes.clear();
    f.kids.clear();
    f.block = cell::series_node(block);
    f.head = cell::series_index(block);
    f.length = length_of(f.block);
    f.epoch = context::g_epoch;
    f.locals = 0;
    Compiler c(f);
    f.root = c.sequence(block, f.head, 0);
}

// ---- running ----------------------------------------------------------------------------------

Status run(const Form& f, const Node& n);

// run with the commonest leaves taken here, ahead of the jump through run's switch: a value, and
// a local holding one.
[[gnu::always_inline]] inline Status eval_node(const Form& f, const Node& n) {
    if (n.kind == Kind::local && g_locals) {
        const Cell& v = g_locals[n.value.w3];
        if (type_group::in(kPlainValue, cell::type(v))) [[likely]] {
            stack::push(v);
            return Status::normal;
        }
    } else if (n.kind == Kind::value) {
        stack::push(n.value);
        return Status::normal;
    }
    return run(f, n);
}

// Whether a node may have run code, after which the epoch is read again.
inline bool may_run(const Node& n) {
    return n.kind != Kind::value && n.kind != Kind::word && n.kind != Kind::local && n.kind != Kind::get_word;
}

// A native's or action's entry over the arguments laid out, its frame then left.
inline Status enter_builtin(const Cell& fn, Cell* start) {
    Status st = Status::normal;
    if (cell::is(fn, TypeId::native)) st = natives::g_entries[native::entry_number(fn) - 1](kNoRefinements.data());
    else actions::g_entries[native::entry_number(fn) - 1](kNoRefinements.data());
    ++context::g_changes;  // whatever the call changed
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

// Walks one expression from the node's first cell, no operators: what the node stands for.
[[gnu::noinline]] Status walk_node(const Node& n) {
    Source s{n.block, n.src};
    ZUB_PASS(expression(s, false));
    if (s.index == n.end) return Status::normal;
    g_resume_at = s.index;
    return Status::resume;
}

// After an expression in a place that takes its operators (a block's, an argument's, a
// set-word's): when it went on plainly, or ran code that changed what words name, or a word after
// it may hold an operator, the operators after it are taken plainly, and Status::resume then says
// where the expression ends (g_resume_at).
[[gnu::always_inline]] inline Status after_infix(const Form& f, const Node& a, Status st) {
    if (st == Status::normal) [[likely]] {
        if ((!may_run(a) || f.epoch == context::g_epoch) && !a.guard) [[likely]]
            return Status::normal;
        g_resume_at = a.end;
    } else if (st != Status::resume) {
        return st;
    }
    Source s{a.block, g_resume_at};
    ZUB_PASS(operators(s));
    if (s.index == a.end && st == Status::normal && f.epoch == context::g_epoch) return Status::normal;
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
        const Status st = param.kind == 0 ? fetch_plain(s, param.mask, n.name, param.word, false)
                                          : fetch_other(s, param.kind, param.types, n.name, param.word, false, false);
        if (st != Status::normal) return abandon(start, st);
    }
    for (p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    ZUB_PASS(enter_builtin(n.value, start));
    g_resume_at = s.index;
    return Status::resume;
}

[[gnu::noinline]] Status run_builtin(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    depth::check();
    Cell* const start = stack::push(n.value);
    mark_call(n.value, n.name, start + 1);
    for (uint32_t p = 0; p < n.count; ++p) {
        const Node& a = f.nodes[f.kids[n.kid + p]];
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
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    return enter_builtin(n.value, start);
}

// The types a function's argument takes, checked as the plain road checks them.
inline void check_argument(const Node& n, int32_t plan, uint32_t k) {
    const ArgWord word{function::context_of(n.value), k};
    if (Plan::default_types(plan)) check(n.name, g_top[-1], kAnyValue, word);
    else check(n.name, g_top[-1], cells_of(cell::series_node(function::arg_cache(n.value)))[k], word);
}

// A function's body over its arguments laid out, and the call left.
inline Status enter_function(const Cell& fn, int32_t plan, Cell* start, stack::Frame* frame) {
    if (const uint32_t locals = Plan::locals(plan)) function::push_refinement_defaults(locals);
    enter_values(frame, function::context_of(fn));
    const Status st = run_body(frame, function::more_at(fn, function::kBody));
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

// A function's call from argument `k` on, by the plain road's fetch.
[[gnu::noinline]] Status resume_function(const Node& n, uint32_t k, uint32_t at, Cell* start, stack::Frame* frame) {
    const auto plan = static_cast<int32_t>(function::cache_plan(function::arg_cache(n.value)));
    const NodeId context = function::context_of(n.value);
    Source s{n.block, at};
    for (; k < n.count; ++k) {
        Status st;
        if (Plan::default_types(plan)) {
            st = fetch_plain(s, kAnyValue, n.name, ArgWord{context, k}, false);
        } else {
            const Cell types = cells_of(cell::series_node(function::arg_cache(n.value)))[k];
            st = fetch_plain(s, types, n.name, ArgWord{context, k}, false);
        }
        if (st != Status::normal) return abandon(start, st);
    }
    ZUB_PASS(enter_function(n.value, plan, start, frame));
    g_resume_at = s.index;
    return Status::resume;
}

[[gnu::noinline]] Status run_call(const Form& f, const Node& n) {
    depth::check();
    Cell* const start = stack::push(n.value);
    stack::Frame* frame = mark_plain_function(n.name, start + 1);
    const auto plan = static_cast<int32_t>(function::cache_plan(function::arg_cache(n.value)));
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = f.nodes[f.kids[n.kid + k]];
        const Status st = after_infix(f, a, eval_node(f, a));
        if (st != Status::normal) [[unlikely]] {
            if (st != Status::resume) return abandon(start, st);
            check_argument(n, plan, k);
            return resume_function(n, k + 1, g_resume_at, start, frame);
        }
        check_argument(n, plan, k);
    }
    return enter_function(n.value, plan, start, frame);
}

// The slot a word node reads: a local's in the running call's values.
[[gnu::always_inline]] inline const Cell* word_slot(const Node& n) {
    if (n.kind == Kind::local && g_locals) [[likely]]
        return g_locals + n.value.w3;
    return lookup(n.value);
}

// The value a simple operand gives, read in place; false when it must be evaluated (a word
// holding a value that is not given as it is, which raises or calls).
[[gnu::always_inline]] inline bool read_operand(const Node& n, Cell& out) {
    if (n.kind == Kind::value) {
        out = n.value;
        return true;
    }
    const Cell* slot = n.kind == Kind::local && g_locals ? g_locals + n.value.w3 : slot_of(n.value);
    if (!slot) return false;
    if (n.kind != Kind::get_word && !type_group::in(kPlainValue, cell::type(*slot))) return false;
    out = *slot;
    return true;
}

// An operator between numbers answered in place, the result in `left`: between integers as
// integer_result answers; add, subtract and multiply with a float on either side (and a float or
// an integer on the other) as the float actions compute them. False for anything else.
[[gnu::always_inline]] inline bool number_result(Fast kind, Cell& left, const Cell& right) {
    const TypeId a = cell::type(left), b = cell::type(right);
    if (a == TypeId::integer && b == TypeId::integer)
        return integer_result(kind, cell::as_integer(left), cell::as_integer(right), left);
    if ((a != TypeId::float_ && a != TypeId::integer) || (b != TypeId::float_ && b != TypeId::integer)) return false;
    const double x = a == TypeId::integer ? cell::as_integer(left) : cell::as_float(left);
    const double y = b == TypeId::integer ? cell::as_integer(right) : cell::as_float(right);
    switch (kind) {
        case Fast::add: left = cell::floating(x + y); return true;
        case Fast::subtract: left = cell::floating(x - y); return true;
        case Fast::multiply: left = cell::floating(x * y); return true;
        default: return false;
    }
}

// The operator's call, as the plain road makes it: its frame, the right operand fetched in it.
[[gnu::noinline]] Status op_call(const Form& f, const Node& n, Cell* start) {
    const Node& right = f.nodes[f.kids[n.kid + 1]];
    depth::check();
    const signatures::Shape& shape = shape_of(n.value);
    mark_call(n.value, n.name, start);
    check(n.name, g_args[0], shape.param[0].mask, shape.param[0].word);
    const Status st = eval_node(f, right);
    if (st != Status::normal && st != Status::resume) return abandon(start, st);
    check(n.name, g_args[1], shape.param[1].mask, shape.param[1].word);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    if (number_result(n.fast, g_args[0], g_args[1])) {
        finish(start);
    } else {
        ZUB_PASS(enter_builtin(n.value, start));
    }
    if (st == Status::resume) return resume_operators(n.block, g_resume_at);
    if (may_run(right) && f.epoch != context::g_epoch) [[unlikely]]
        return resume_operators(n.block, n.end);
    return Status::normal;
}

Status run_op(const Form& f, const Node& n) {
    const Node& left = f.nodes[f.kids[n.kid]];
    const Node& right = f.nodes[f.kids[n.kid + 1]];
    if (const Status st = eval_node(f, left); st != Status::normal) [[unlikely]] {
        if (st != Status::resume) return st;
        return resume_operators(n.block, g_resume_at);
    }
    if (may_run(left) && f.epoch != context::g_epoch) [[unlikely]]
        return resume_operators(n.block, left.end);
    Cell* const start = g_top - 1;
    if (n.simple) {
        Cell r;
        if (read_operand(right, r) && number_result(n.fast, *start, r)) return Status::normal;
    }
    return op_call(f, n, start);
}

Status run_set_word(const Form& f, const Node& n) {
    Cell* const start = g_top;
    const Node& value = f.nodes[f.kids[n.kid]];
    const Status st = after_infix(f, value, eval_node(f, value));
    if (st != Status::normal && st != Status::resume) {
        g_top = start;
        return st;
    }
    if (n.kind == Kind::set_word && g_locals && word::context_of(n.value) == f.locals &&
        n.value.w3 != context::kUnresolved)
        g_locals[n.value.w3] = *start;  // a call's values: no handler to tell, nothing counted
    else context::store_any(n.value, *start);
    g_top = start + 1;
    return st;
}

Status run_seq(const Form& f, const Node& n);

// if, unless or either: the native's frame with the condition and the blocks as its arguments,
// then the chosen block run as the native would run it, its value the call's.
[[gnu::noinline]] Status run_branch(const Form& f, const Node& n) {
    const signatures::Shape& shape = shape_of(n.value);
    depth::check();
    Cell* const start = stack::push(n.value);
    mark_call(n.value, n.name, start + 1);
    const Node& condition = f.nodes[f.kids[n.kid]];
    Status st = after_infix(f, condition, eval_node(f, condition));
    if (st != Status::normal) [[unlikely]] {
        if (st != Status::resume) return abandon(start, st);
        check(n.name, g_top[-1], shape.param[0].mask, shape.param[0].word);
        return resume_builtin(n, 1, g_resume_at, start);
    }
    check(n.name, g_top[-1], shape.param[0].mask, shape.param[0].word);
    for (uint32_t k = 1; k < n.count; ++k) stack::push(f.nodes[f.kids[n.kid + k]].value);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    const uint32_t number = native::entry_number(n.value);
    uint32_t chosen;
    if (number == kEither) {
        chosen = cell::truthy_checked(g_args[0]) ? 1 : 2;
    } else if (cell::truthy(g_args[0]) == (number == kIf)) {
        chosen = 1;
    } else {
        g_args[0] = cell::none();
        finish(start);
        return Status::normal;
    }
    ++context::g_changes;  // as eval counts what its caller changed
    st = run_seq(f, f.nodes[f.kids[n.kid + chosen]]);
    if (st != Status::normal) return abandon(start, st);
    g_args[0] = g_top[-1];
    finish(start);
    return Status::normal;
}

[[gnu::hot]] Status run(const Form& f, const Node& n) {
    switch (n.kind) {
        case Kind::value: stack::push(n.value); return Status::normal;
        case Kind::word:
        case Kind::local: {
            const Cell* slot = word_slot(n);
            if (type_group::in(kPlainValue, cell::type(*slot))) [[likely]] {
                stack::push(*slot);
                return Status::normal;
            }
            return walk_node(n);  // it names a call now, or holds no value
        }
        case Kind::get_word: stack::push(*lookup(n.value)); return Status::normal;
        case Kind::set_word: return run_set_word(f, n);
        case Kind::builtin: return run_builtin(f, n);
        case Kind::function: return run_call(f, n);
        case Kind::op: return run_op(f, n);
        case Kind::branch: return run_branch(f, n);
        case Kind::seq: return run_seq(f, n);
        case Kind::get_arg:  // only ever an argument, fetched by its call
        case Kind::generic: return walk_node(n);
    }
    return Status::normal;
}

// A block's expressions by their nodes, from the seq's: the result pushed. The rest of the block
// (what was not compiled, or all after a guard failed) is evaluated plainly.
[[gnu::hot]] Status run_expressions(const Form& f, const Node& seq) {
    PositionScope scope;
    Cell* const base = g_top;
    g_position = seq.value;
    const NodeId block = cell::series_node(seq.value);
    uint32_t at = cell::series_index(seq.value);
    const uint32_t count = f.kids[seq.kid];
    const uint32_t stop = f.kids[seq.kid + 1];
    const uint32_t* const tops = f.kids.data() + seq.kid + 2;
    for (uint32_t k = 0; k < count; ++k) {
        const Node& e = f.nodes[tops[k]];
        cell::set_series_index(g_position, e.src);
        const Status st = after_infix(f, e, eval_node(f, e));
        if (st != Status::normal) [[unlikely]] {
            if (st != Status::resume) {
                g_top = base;
                return st;
            }
            at = g_resume_at;
            goto rest;
        }
        at = e.end;
        if (k + 1 == count) break;
        g_top = base;
        safe_point();
    }
    if (at < stop || at < length_of(block)) {
    rest:
        Source s{block, at};
        if (g_top != base) {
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
            cell::set_series_index(g_position, s.index);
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

// ---- keeping forms -----------------------------------------------------------------------------

// The form of a freed block goes with it (the collector's call); a block the form only claimed
// leaves it.
void release(NodeId node, uint32_t number) {
    if (number == 0 || number == kSeen || number > g_forms.size() || !g_forms[number - 1]) return;
    if (g_forms[number - 1]->block != node) return;
    g_forms[number - 1].reset();
    g_free.push_back(number);
}

// A compiled block changed: the form holding it is stale, and what any form took as settled may
// not hold.
void changed(NodeId node) {
    const uint32_t number = memory::buffer(node)->spare;
    if (number != 0 && number != kSeen && number <= g_forms.size() && g_forms[number - 1])
        g_forms[number - 1]->epoch = 0;
    ++context::g_epoch;
}

// The block's form, compiled at its second evaluation; null while it has none to run.
Form* find(const Cell& block) {
    const NodeId node = cell::series_node(block);
    SeriesBuffer* const b = memory::buffer(node);
    const uint32_t number = b->spare;
    if (number == 0) {
        b->spare = kSeen;
        return nullptr;
    }
    Form* f;
    if (number == kSeen) {
        uint32_t fresh;
        if (!g_free.empty()) {
            fresh = g_free.back();
            g_free.pop_back();
        } else {
            g_forms.push_back(nullptr);
            fresh = static_cast<uint32_t>(g_forms.size());
        }
        g_forms[fresh - 1] = std::make_unique<Form>();
        f = g_forms[fresh - 1].get();
        f->number = fresh;
        b->spare = fresh;
        b->flags |= series_flag::compiled;
    } else {
        f = g_forms[number - 1].get();
        if (f->epoch == context::g_epoch && f->head == cell::series_index(block) && f->length == length_of(node) &&
            f->block == node) [[likely]]
            return f;
        // Another form's block, another head, or stale while a run of it is under way: walked.
        if (f->block != node || f->head != cell::series_index(block) || f->running) return nullptr;
    }
    compile(*f, block);
    return f;
}

// Counts a run of a form for its length and sets its locals, however it ends.
class Running {
  public:
    explicit Running(Form& f) : f_(f), saved_(g_locals) {
        ++f_.running;
        g_locals = f.locals ? context::entry_of(f.locals).values : nullptr;
    }
    ~Running() {
        --f_.running;
        g_locals = saved_;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

  private:
    Form& f_;
    Cell* saved_;
};

}  // namespace form

// A block's expressions by its form: run_block's road when the block has one.
[[gnu::hot]] Status run_form(form::Form& f, bool keep) {
    form::Running running(f);
    ZUB_PASS(form::run_expressions(f, f.nodes[f.root]));
    if (!keep) {
        cell::copy(*g_args, g_top[-1]);
        g_top = g_args + 1;
    }
    return Status::normal;
}

}  // namespace

// ---- rounds read from a parsed copy ------------------------------------------------------------
// A loop's body is read afresh on every round. From its second round on, the expressions in it
// that the walker itself takes in place (an operand and integer operators after it, a call of an
// action whose lean road decides it; a set-word or an object path set to one) are parsed once into
// steps, and so is a statement that begins with a function's call (or with a paren that is one)
// with operators after it.
// A copy of the block's cells, and of the parens those expressions read, tells whether the parse
// still holds; the words naming operators and callables are checked to hold what they held, and
// the contexts the words are in are found once for the round. All of it is checked again once
// anything has run since (stack::g_runs) and found again once a buffer has moved. An expression
// read in place runs nothing, raises nothing and allocates nothing: when one finds anything else
// as it runs (another kind of value, an overflow, a road that says no), the walker takes the round
// from that expression's start, as if it had never been read. A function's call is made as the
// walker makes it; should code have run in it, or should what follows find another value, the
// walker takes the rest of the statement from the call's value. Once an expression is walked, or
// a lean road changes a series the parse read, the walker goes on to the round's end.

struct Code {
    // One step of an expression, on the value so far (`acc`).
    struct Step {
        enum Kind : uint8_t {
            word,        // acc = a word's value
            literal,     // acc = a cell's value
            path,        // acc = an object path's field
            push,        // saves acc for a paren's value to come
            op_word,     // acc = acc op a word's value
            op_integer,  // acc = acc op an integer written as it is
            op_path,     // acc = acc op an object path's field
            op_saved,    // acc = the value saved op acc
            set_word,    // a word of a function's or the global context set to acc
            set_field,   // a word of an object's context set to acc
            set_path,    // an object path's field set to acc
            field,       // acc = the field of an object path found for the round
            op_field,    // acc = acc op the field of an object path found for the round
            set_found,   // the field of an object path found for the round set to acc
            call,        // acc = the lean road of the action `arg` on the `context` values saved
            arguments,   // the `arg` steps after it, read in a round checked afresh only
            function,    // acc = the call of the function calls[arg], its `context` arguments
                         // saved by the steps before it (none: read by the call)
            resume,      // after a function's call: where the walker would take the ops from
            end,         // the expression's value is acc; `arg` is the next expression's index
        };
        Kind kind;
        Fast op;
        uint8_t context;  // a word's context, in contexts; a path's place, in paths
        uint32_t arg;     // a word's index in its context, a cell, an integer or an index
    };
    using Segment = interp::Segment;
    static constexpr int32_t kUnknown = -1;  // at: not parsed yet
    static constexpr int32_t kWalked = -2;   // at: an expression the walker takes
    static constexpr uint32_t kContexts = Round::kContexts;

    Cell block = cell::unset();  // the block parsed, from its index; a call in it takes it as position
    NodeId node() const { return cell::series_node(block); }
    uint32_t head() const { return cell::series_index(block); }
    uint32_t users = 0;             // Bodies holding it
    uint32_t parses = 0;            // times parsed afresh, the block having changed
    std::vector<Segment> segments;  // the block first, then parens, each after the one holding it
    std::vector<Cell> cells;        // the copies
    std::vector<int32_t> at;        // by block index from head: its first step, kUnknown or kWalked
    bool single = false;            // the first expression parsed is the whole block
    std::vector<Step> steps;
    std::vector<Cell> contexts;   // a word of each context words are read from or set in
    std::vector<Cell> operators;  // the words naming operators and actions, each with what it held
    std::vector<Cell> plain;      // words just after an expression, which must name no operator
    std::vector<Cell> targets;    // the set-words
    std::vector<uint32_t> paths;  // object paths of two words whose field is found for a round
    // A function called by a statement, as the walker calls it: its word, the position the walker
    // has then (the block or the paren at the call), and where its arguments start.
    struct Call {
        Cell word;
        Cell position;
        NodeId node;
        uint32_t index;
        PureCallee pure{};  // what a pure run of the function needs, found at the first call
        // A method's: `word` is the object path, and this the function it reached at the parse,
        // which the call checks it still reaches. Unset for a word's call.
        Cell held = cell::unset();
    };
    std::vector<Call> calls;
};

enum class Outcome : uint8_t { walk, done, resume, stopped };

namespace {

constexpr uint32_t kCodes = 256;           // a direct-mapped table of parsed blocks
constexpr uint32_t kMaxParsedCells = 256;  // longer blocks (and parens) are walked
constexpr uint32_t kMaxParses = 8;         // a block changed this often is walked from then on
constexpr uint32_t kMaxParenDepth = 4;
Code g_codes[kCodes];

inline Code& code_place(NodeId node, uint32_t head) {
    return g_codes[((node * 0x9E3779B1u) ^ (head * 0x85EBCA6Bu)) >> 24];
}

inline bool same_cell(const Cell& a, const Cell& b) {
    return a.header == b.header && a.w1 == b.w1 && a.w2 == b.w2 && a.w3 == b.w3;
}
inline bool same_slot(const Cell& a, const Cell& b) { return a.w1 == b.w1 && a.w3 == b.w3; }

// Finds the round's contexts; false when a word has no slot to read.
bool find_contexts(const Code& code, Round& r) {
    r.moves = memory::g_moves;
    const Cell* const words = code.contexts.data();
    for (uint32_t k = 0, n = static_cast<uint32_t>(code.contexts.size()); k < n; ++k) {
        Cell* const slot = slot_of(words[k]);
        if (!slot) return false;
        r.values[k] = slot - words[k].w3;
    }
    for (uint32_t k = 0, n = static_cast<uint32_t>(code.paths.size()); k < n; ++k) {
        const object::Field* f = object_chain(code.cells[code.paths[k]]);
        r.fields[k] = f ? f->value : nullptr;
        r.field_words[k] = f && f->settable && f->owner->w3 == 0 ? f->word : nullptr;
    }
    return true;
}

// Whether every series the parse read still holds what it held (the block first, so a paren's
// node is only looked at while the block still holds the paren), the operators' words the ops
// parsed and the words after expressions no op; then the round's contexts.
bool current(const Code& code, Round& r) {
    for (const Code::Segment& seg : code.segments)
        if (!segment_holds(seg, code.cells.data())) return false;
    const Cell* const ops = code.operators.data();
    for (size_t k = 0, n = code.operators.size(); k < n; k += 2) {
        const Cell* const slot = slot_of(ops[k]);
        if (!slot || !same_cell(*slot, ops[k + 1])) return false;
    }
    for (const Cell& word : code.plain)
        if (op_slot(word)) return false;
    r.runs = stack::g_runs;
    return find_contexts(code, r);
}

// Copies a series from `index` to its tail as a segment; its first cell's place in cells, or
// nothing when it is too long.
std::optional<uint32_t> add_segment(Code& code, NodeId node, uint32_t index) {
    SeriesBuffer* const buffer = memory::buffer(node);
    const uint32_t tail = buffer->used() / sizeof(Cell);
    const uint32_t count = tail > index ? tail - index : 0;
    if (count > kMaxParsedCells || code.cells.size() + count > 4 * kMaxParsedCells) return std::nullopt;
    const auto first = static_cast<uint32_t>(code.cells.size());
    code.segments.push_back({node, index, count, first});
    // A block whose index lies past its tail (shortened under a loop) copies nothing.
    code.cells.insert(code.cells.end(), buffer->cells() + index, buffer->cells() + index + count);
    return first;
}

// Starts the parse of a block afresh: its copy, nothing parsed.
void reset(Code& code, const Cell& block) {
    code.block = block;
    code.segments.clear();
    code.cells.clear();
    code.steps.clear();
    code.contexts.clear();
    code.operators.clear();
    code.plain.clear();
    code.targets.clear();
    code.paths.clear();
    code.calls.clear();
    code.at.clear();
    code.single = false;
    if (add_segment(code, code.node(), code.head())) code.at.assign(code.segments[0].count, Code::kUnknown);
}

// The place of a word's context in contexts, added when new; -1 when there are too many.
int32_t context_place(Code& code, const Cell& word) {
    for (uint32_t k = 0; k < code.contexts.size(); ++k)
        if (code.contexts[k].w1 == word.w1) return static_cast<int32_t>(k);
    if (code.contexts.size() == Code::kContexts) return -1;
    code.contexts.push_back(word);
    return static_cast<int32_t>(code.contexts.size() - 1);
}

// Whether a set-word of the parse sets the word: an operator's word set in a round would change
// what the round has checked once.
bool is_target(const Code& code, const Cell& word) {
    for (const Cell& t : code.targets)
        if (same_slot(t, word)) return true;
    return false;
}

// Whether the word names an operator or a callable the round checks once: a set-word may not set it.
bool is_checked(const Code& code, const Cell& word) {
    for (size_t k = 0; k < code.operators.size(); k += 2)
        if (same_slot(code.operators[k], word)) return true;
    return false;
}

// The place in paths of an object path of two words whose field may be found once for a round:
// its object's word set by no set-word of the round, in a context no set-path can reach (not an
// object's); -1 for any other path, read afresh at every use. The path's own cells are copied
// too: another object's word put in it must be judged again.
int32_t path_place(Code& code, uint32_t c) {
    const Cell path = code.cells[c];
    SeriesBuffer* const buffer = memory::buffer(cell::series_node(path));
    const uint32_t head = cell::series_index(path);
    if (buffer->used() / sizeof(Cell) != head + 2 || code.paths.size() == Round::kPaths) return -1;
    const Cell word = buffer->cells()[head];
    if (!cell::is(word, TypeId::word) || word.w3 == context::kUnresolved || word.w1 == 0 ||
        context::entry_of(word.w1).object || is_target(code, word) || !add_segment(code, cell::series_node(path), head))
        return -1;
    code.paths.push_back(c);
    return static_cast<int32_t>(code.paths.size() - 1);
}

// Whether a set-word would set the object word of a path found for a round.
bool sets_path_object(const Code& code, const Cell& word) {
    for (const uint32_t c : code.paths) {
        const Cell path = code.cells[c];
        if (same_slot(memory::buffer(cell::series_node(path))->cells()[cell::series_index(path)], word)) return true;
    }
    return false;
}

bool parse_expression(Code& code, uint32_t from, uint32_t end, uint32_t depth, uint32_t& next, bool argument,
                      const Cell* position = nullptr);

// Whether a word read as an operator or an action could be set by a set-word or set-path of the
// round, which checks what it holds once.
bool settable_in_round(const Code& code, const Cell& word) {
    return context::entry_of(word.w1).object || is_target(code, word);
}

// The steps of a call of the action an operand's word holds, as the walker takes it in place
// (lean_call, read_lean_call): its arguments from `c + 1`, `next` past them. Nested as an
// argument, only an action that reads.
bool parse_call(Code& code, uint32_t c, const Cell* slot, uint32_t end, uint32_t depth, bool argument, uint32_t& next) {
    using Step = Code::Step;
    const Cell word = code.cells[c];
    const uint32_t number = native::entry_number(*slot);
    const actions::Lean kind = kLeanActions[number - 1];
    const uint32_t n = g_action_shapes[number - 1].fixed;
    if (kind == actions::Lean::none || (argument && kind != actions::Lean::reads) || n == 0 || n > 3 ||
        depth >= kMaxParenDepth || settable_in_round(code, word))
        return false;
    const Cell action = *slot;
    next = c + 1;
    for (uint32_t k = 0; k < n; ++k) {
        if (!parse_expression(code, next, end, depth + 1, next, true)) return false;
        code.steps.push_back({Step::push, Fast::none, 0, 0});
    }
    code.operators.push_back(word);
    code.operators.push_back(action);
    code.steps.push_back({Step::call, Fast::none, static_cast<uint8_t>(n), number - 1});
    return true;
}

// The steps of a call of the function an operand's word holds, a statement's first value (or the
// first of a paren that is): its arguments read as the walker will read them, then the call, which
// reads them itself from `position`'s series. Only a function whose calls leaf_call tries (default
// types, no refinements), so its arguments are read as leaf_call and fetch read them.
// A method, a function reached through an object path (`method`), is checked as it is called: the
// call finds what the path reaches then, whatever changed the path, its objects or their fields.
bool parse_function(Code& code, uint32_t c, const Cell* slot, uint32_t end, uint32_t depth, const Cell& position,
                    uint32_t& next, bool method = false) {
    const Cell word = code.cells[c];
    const Cell fn = *slot;
    const int32_t plan = leaf_plan(function::arg_cache(fn));
    if (!plan || (!method && settable_in_round(code, word))) return false;
    next = c + 1;
    // The arguments' steps tell that they are what leaf_call and fetch read, which only code run
    // since the round was checked could change. Up to three arguments (what `saved` holds a level)
    // are kept for a pure run of the call, their steps run every round; more are only checked, in a
    // round checked afresh.
    const uint32_t n = Plan::arity(plan);
    const bool kept = n <= 3;
    const size_t skip = code.steps.size();
    if (!kept) code.steps.push_back({Code::Step::arguments, Fast::none, 0, 0});
    for (uint32_t k = 0; k < n; ++k) {
        if (!parse_expression(code, next, end, depth + 1, next, true)) return false;
        if (kept) code.steps.push_back({Code::Step::push, Fast::none, 0, 0});
    }
    if (!kept) code.steps[skip].arg = static_cast<uint32_t>(code.steps.size() - skip - 1);
    if (!method) {
        code.operators.push_back(word);
        code.operators.push_back(fn);
    }
    const Code::Segment* seg = &code.segments.back();
    while (c < seg->first || c >= seg->first + seg->count) --seg;
    code.calls.push_back(
        {word, position, seg->node, seg->index + (c - seg->first) + 1, {}, method ? fn : cell::unset()});
    code.steps.push_back({Code::Step::function, Fast::none, static_cast<uint8_t>(kept ? n : 0),
                          static_cast<uint32_t>(code.calls.size() - 1)});
    return true;
}

// The steps of the operand at `c` (in cells), applied by `op` to the value so far unless it is
// the first (Fast::none), as the walker would read it now, `next` past it; false for one it
// evaluates. An argument's first operand is a value, a word or path holding one, or an action
// that reads (read_argument's).
bool parse_operand(Code& code, uint32_t c, uint32_t end, Fast op, uint32_t depth, bool argument, uint32_t& next,
                   const Cell* position) {
    using Step = Code::Step;
    const Cell v = code.cells[c];
    const bool first = op == Fast::none;
    next = c + 1;
    switch (cell::type(v)) {
        case TypeId::word: {
            if (first && !plain_operand(v)) {
                const Cell* const slot = slot_of(v);
                if (slot && position && cell::is(*slot, TypeId::function))
                    return parse_function(code, c, slot, end, depth, *position, next);
                return slot && cell::is(*slot, TypeId::action) && parse_call(code, c, slot, end, depth, argument, next);
            }
            const int32_t k = plain_operand(v) ? context_place(code, v) : -1;
            if (k < 0) return false;
            code.steps.push_back({first ? Step::word : Step::op_word, op, static_cast<uint8_t>(k), v.w3});
            return true;
        }
        case TypeId::path: {
            if (first && position) {
                const Cell* const field = object_path_field(v);
                if (field && cell::is(*field, TypeId::function))
                    return parse_function(code, c, field, end, depth, *position, next, true);
            }
            if (!plain_operand(v)) return false;
            const int32_t k = path_place(code, c);
            if (k < 0) code.steps.push_back({first ? Step::path : Step::op_path, op, 0, c});
            else code.steps.push_back({first ? Step::field : Step::op_field, op, static_cast<uint8_t>(k), c});
            return true;
        }
        case TypeId::paren: {
            if (depth >= kMaxParenDepth || (first && argument)) return false;
            const auto at = add_segment(code, cell::series_node(v), cell::series_index(v));
            if (!at) return false;
            const uint32_t paren_end = *at + code.segments.back().count;
            if (!first) code.steps.push_back({Step::push, op, 0, 0});
            uint32_t inner;
            // A paren first in a statement may call a function, at the paren's position.
            const Cell paren = v;
            if (!parse_expression(code, *at, paren_end, depth + 1, inner, false,
                                  position && first ? &paren : nullptr) ||
                inner != paren_end)
                return false;
            if (!first) code.steps.push_back({Step::op_saved, op, 0, 0});
            return true;
        }
        case TypeId::integer:
            if (!first) {
                code.steps.push_back({Step::op_integer, op, 0, v.w2});
                return true;
            }
            [[fallthrough]];
        default:
            code.steps.push_back({Step::literal, op, 0, c});
            return first && type_group::in(type_traits::g_self_evaluating, cell::type(v));
    }
}

// The steps of an operand and the integer operators after it, from `from` up to `end` (in
// cells), `next` past them; false when the walker must take it.
bool parse_expression(Code& code, uint32_t from, uint32_t end, uint32_t depth, uint32_t& next, bool argument,
                      const Cell* position) {
    uint32_t k;
    const size_t calls = code.calls.size();
    if (from >= end || !parse_operand(code, from, end, Fast::none, depth, argument, k, position)) return false;
    // After a function's call, whatever the walker must take is taken from the operator it stands at.
    const bool called = depth == 0 && code.calls.size() > calls;
    for (; k < end; k += 2) {
        if (called)
            code.steps.push_back({Code::Step::resume, Fast::none, 0, code.head() + (k - code.segments[0].first)});
        const Cell word = code.cells[k];
        const Cell* const op = op_slot(word);
        if (!op) break;
        const Fast kind = op_fast_kind(*op);
        const Cell held = *op;
        uint32_t after;
        if (kind == Fast::none || k + 1 >= end || settable_in_round(code, word) ||
            !parse_operand(code, k + 1, end, kind, depth, argument, after, nullptr))
            return false;
        code.operators.push_back(word);
        code.operators.push_back(held);
    }
    if (k < end && cell::is(code.cells[k], TypeId::word)) code.plain.push_back(code.cells[k]);
    if (called) code.steps.push_back({Code::Step::resume, Fast::none, 0, code.head() + (k - code.segments[0].first)});
    next = k;
    return true;
}

// Parses the body's expression at block index `i`: its first step, or kWalked.
int32_t parse_at(Code& code, uint32_t i) {
    ZUB_ASSERT(!g_walk);
    using Step = Code::Step;
    int32_t& at = code.at[i - code.head()];
    const uint32_t c = code.segments[0].first + (i - code.head());
    const uint32_t end = code.segments[0].first + code.segments[0].count;
    const Cell v = code.cells[c];
    const auto first = static_cast<int32_t>(code.steps.size());
    const size_t sizes[] = {code.segments.size(), code.cells.size(), code.contexts.size(), code.operators.size(),
                            code.plain.size(),    code.paths.size(), code.calls.size()};
    // What a parse that fails added would only cost every round a check.
    const auto walked = [&] {
        code.steps.resize(first);
        code.segments.resize(sizes[0]);
        code.cells.resize(sizes[1]);
        code.contexts.resize(sizes[2]);
        code.operators.resize(sizes[3]);
        code.plain.resize(sizes[4]);
        code.paths.resize(sizes[5]);
        code.calls.resize(sizes[6]);
        return at = Code::kWalked;
    };
    Step set{Step::end, Fast::none, 0, 0};
    if (cell::is(v, TypeId::set_word)) {
        if (v.w3 == context::kUnresolved || v.w1 == 0 || is_target(code, v) || sets_path_object(code, v) ||
            is_checked(code, v))
            return walked();
        const int32_t k = context_place(code, v);
        if (k < 0) return walked();
        set = {context::entry_of(v.w1).object ? Step::set_field : Step::set_word, Fast::none, static_cast<uint8_t>(k),
               v.w3};
    } else if (cell::is(v, TypeId::set_path)) {
        const object::Field* field = object_chain(v);
        if (!field || !field->settable) return walked();
        const int32_t k = path_place(code, c);
        set = k < 0 ? Step{Step::set_path, Fast::none, 0, c}
                    : Step{Step::set_found, Fast::none, static_cast<uint8_t>(k), c};
    }
    uint32_t next;
    // A function called here has the block as the walker's position, at this expression.
    Cell position = code.block;
    cell::set_series_index(position, i);
    // After a call, the walker may take what follows: a set-word it sets as it would. A statement
    // with no operator after its call gains nothing from a parse (a resume step stands before each
    // operator and at the end), unless the call is made as a pure run.
    if (!parse_expression(code, set.kind == Step::end ? c : c + 1, end, 0, next, false, &position)) return walked();
    if (code.calls.size() > sizes[6]) {
        const auto resumes = std::count_if(code.steps.begin() + first, code.steps.end(),
                                           [](const Step& step) { return step.kind == Step::resume; });
        const bool pure = std::all_of(
            code.calls.begin() + static_cast<ptrdiff_t>(sizes[6]), code.calls.end(), [](const Code::Call& call) {
                return pure_ready(cell::is(call.held, TypeId::unset) ? *slot_of(call.word) : call.held);
            });
        if ((set.kind != Step::end && set.kind != Step::set_word) || (resumes < 2 && !pure)) return walked();
    }
    if (set.kind == Step::set_word || set.kind == Step::set_field) code.targets.push_back(v);
    if (set.kind != Step::end) code.steps.push_back(set);
    code.steps.push_back({Step::end, Fast::none, 0, i + (next - c)});
    if (i == code.head()) code.single = next == end && code.calls.size() == sizes[6];
    return at = first;
}

// object_path_field out of line for the rounds' path steps: copies inlined there cost the common
// steps registers (callgrind: 3 instructions a round).
[[gnu::noinline]] const Cell* round_path_field(const Cell& path) { return object_path_field(path); }

// A function's call as the walker makes it (or as a pure run, which nothing can tell from it), its
// value in `out`. Out of line: the calls' machinery would cost the loop of steps registers.
// `args`: the `count` arguments' values the round's steps read, or none (count 0).
[[gnu::hot]] [[gnu::noinline]] Status call_function(Code::Call& site, const Cell* args, uint32_t count, Cell& out) {
    const bool method = !cell::is(site.held, TypeId::unset);
    const Cell fn = method ? site.held : *slot_of(site.word);  // as checked for the round, or by the step
    Source source{site.node, site.index};
    if (count ? pure_call_values(fn, site.pure, args, out) : pure_call_read(fn, site.pure, source, out))
        return Status::normal;
    const Cell word = site.word;  // `site` is left alone from here: the parse may grow while the call runs
    cell::copy(g_position, site.position);
    Cell* const top = g_top;
    ZUB_PASS(method ? method_call(word, source, &fn) : call_plain(fn, word, source, false));
    out = g_top[-1];
    g_top = top;
    return Status::normal;
}

// Runs a round's expressions from block index `i`, as the walker would, each parsed when first
// met. done: the last one's value in `out`. walk: `i` is the expression the walker takes from (one
// it must take, or all after a change to what the parse read). resume: a function called by the
// expression at r.start has given `out`, and the walker takes the rest of it from `i`. stopped:
// that call's status, r.status, ends the round. `fresh`: the round's parse has just been checked;
// `once`: the first expression only.
// The value so far is `acc`; while it is an integer, `number` too, read from where the value came
// from, so integer operators run on it in registers; an operator's integer result is kept there
// alone (`computed`), and made a cell (in one store) only where one is stored. A value read as it
// is stays its cell, the marks in its header with it.
[[gnu::hot]] Outcome run_round(Code& code, uint32_t& i, Round& r, Cell& out, bool fresh, bool once = false) {
    ZUB_ASSERT(!g_walk);
    using Step = Code::Step;
    Cell saved[16];  // parse depth 4, three saved at most a level
    uint32_t depth = 0;
    Cell acc;
    int32_t number = 0;
    bool integer = false;   // acc is an integer: `number`
    bool computed = false;  // and is `number` alone, its cell not made yet
    const auto made = [&]() -> const Cell& {
        if (computed) {
            acc = cell::integer(number);
            computed = false;
        }
        return acc;
    };
    // acc set, by a call's result or by take.
    const auto taken = [&] {
        integer = cell::is(acc, TypeId::integer);
        number = cell::as_integer(acc);
        computed = false;
    };
    const auto take = [&](const Cell& v) {
        acc = v;
        taken();
    };
    bool called = false;  // the expression has called a function
    bool stale = false;   // and code ran in it: what the round found or checked no longer holds
    uint32_t resume_at = 0;
    const uint32_t end = code.head() + code.segments[0].count;
    const Step* s;
    const Cell* right;  // an operator's right operand
    int32_t b;          // and its integer
    Cell value;
    int32_t result;
    // Each step goes on to the next through a jump of its own (threaded dispatch), which the
    // processor predicts by the step it follows. In the order of Step::Kind.
    static const void* const kSteps[] = {&&word,       &&literal,  &&path,     &&push,      &&op_word,
                                         &&op_integer, &&op_path,  &&op_saved, &&set_word,  &&set_field,
                                         &&set_path,   &&field,    &&op_field, &&set_found, &&call,
                                         &&arguments,  &&function, &&resume,   &&end_step};
    static_assert(std::size(kSteps) == Step::end + 1 && Step::word == 0 && Step::literal == 1 && Step::path == 2 &&
                  Step::push == 3 && Step::op_word == 4 && Step::op_integer == 5 && Step::op_path == 6 &&
                  Step::op_saved == 7 && Step::set_word == 8 && Step::set_field == 9 && Step::set_path == 10 &&
                  Step::field == 11 && Step::op_field == 12 && Step::set_found == 13 && Step::call == 14 &&
                  Step::arguments == 15 && Step::function == 16 && Step::resume == 17);
#define ZUB_STEP() goto* kSteps[s->kind]
#define ZUB_NEXT_STEP() \
    do {                \
        ++s;            \
        ZUB_STEP();     \
    } while (false)
next:
    if (const int32_t first = code.at[i - code.head()]; first >= 0) [[likely]] {
        s = code.steps.data() + first;
    } else {
        // A new parse may add contexts, found as the round's.
        if (first == Code::kWalked || parse_at(code, i) < 0 || !find_contexts(code, r)) return Outcome::walk;
        s = code.steps.data() + code.at[i - code.head()];
    }
    ZUB_STEP();
word : {
    const Cell& v = r.values[s->context][s->arg];
    if (!type_group::in(kPlainValue, cell::type(v))) goto fail;
    take(v);
    ZUB_NEXT_STEP();
}
literal:
    take(code.cells[s->arg]);
    ZUB_NEXT_STEP();
path:
    right = round_path_field(code.cells[s->arg]);
    if (!right || !type_group::in(kPlainValue, cell::type(*right))) goto fail;
    take(*right);
    ZUB_NEXT_STEP();
push:
    saved[depth++] = made();
    ZUB_NEXT_STEP();
op_word:
    right = r.values[s->context] + s->arg;
    goto operand;
op_integer:
    b = static_cast<int32_t>(s->arg);
    goto integers;
op_path:
    if (!(right = round_path_field(code.cells[s->arg]))) goto fail;
    goto operand;
field:
    right = r.fields[s->context];
    if (!right || !type_group::in(kPlainValue, cell::type(*right))) goto fail;
    take(*right);
    ZUB_NEXT_STEP();
op_field:
    if (!(right = r.fields[s->context])) goto fail;
    goto operand;
set_found : {
    Cell* const word = r.field_words[s->context];
    if (!word) goto fail;
    word->header |= cell_flag::word_set;
    if (context::names_call(*r.fields[s->context])) ++context::g_changes;
    *r.fields[s->context] = made();
    ZUB_NEXT_STEP();
}
op_saved:
    value = made();
    take(saved[--depth]);
    right = &value;
    goto operand;
set_word : {
    Cell& slot = r.values[s->context][s->arg];
    if (context::names_call(slot)) ++context::g_changes;
    slot = made();
    ZUB_NEXT_STEP();
}
set_field:
    if (!context::store_direct(code.contexts[s->context].w1, s->arg, made())) goto fail;
    ZUB_NEXT_STEP();
set_path : {
    const object::Field* field = object_chain(code.cells[s->arg]);
    if (!field || !object::store_field(*field, made())) goto fail;
    ZUB_NEXT_STEP();
}
call : {
    depth -= s->context;
    const auto slot = static_cast<Slot>(s->arg);
    depth::check();
    computed = false;
    if (!actions::lean(slot, saved + depth, acc)) goto fail;
    taken();
    if (kLeanActions[s->arg] == actions::Lean::writes) {
        // A change to a series the parse read: the round's walker reads it again.
        const NodeId changed = cell::series_node(saved[depth]);
        for (const Code::Segment& seg : code.segments)
            if (seg.node == changed) ++stack::g_runs;
        if (leaf_node(changed)) ++context::g_changes;  // one a decoded body read
    } else if (context::names_call(acc)) {
        // A callable read from a series may be set to a word by a step that does not count it.
        ++context::g_changes;
    }
    ZUB_NEXT_STEP();
}
function : {
    // The call may run a loop over this block, whose parse then grows: steps are found again by
    // their place.
    const size_t at = s - code.steps.data();
    if (const Code::Call& call = code.calls[s->arg]; !cell::is(call.held, TypeId::unset)) {
        // A method: the path must reach the function it reached at the parse, else the walker
        // takes the statement, nothing of it done yet (its arguments only read).
        const Cell* const field = round_path_field(call.word);
        if (!field || !same_cell(*field, call.held)) goto fail;
    }
    computed = false;
    depth -= s->context;
    if ((r.status = call_function(code.calls[s->arg], saved + depth, s->context, acc)) != Status::normal)
        return Outcome::stopped;
    taken();
    if (context::names_call(acc)) ++context::g_changes;  // as the call step counts it
    s = code.steps.data() + at;
    called = true;
    stale = r.runs != stack::g_runs || (r.moves != memory::g_moves && !find_contexts(code, r));
    ZUB_NEXT_STEP();
}
arguments:
    if (!fresh) s += s->arg;
    ZUB_NEXT_STEP();
resume:
    resume_at = s->arg;
    if (stale) goto fail;
    ZUB_NEXT_STEP();
end_step:
    i = s->arg;
    if (i >= end || once) {
        out = made();
        return Outcome::done;
    }
    safe_point();
    // After a change to the block or a paren, the walker takes the rest of the round.
    if (r.runs != stack::g_runs || (r.moves != memory::g_moves && !find_contexts(code, r))) return Outcome::walk;
    depth = 0;
    called = false;
    goto next;
operand:
    if (!cell::is(*right, TypeId::integer)) goto fail;
    b = cell::as_integer(*right);
integers:
    if (!integer) goto fail;
    switch (integer_op(s->op, number, b, result)) {
        case IntegerOp::integer:
            number = result;
            computed = true;
            break;
        case IntegerOp::logic:
            acc = cell::logic(result != 0);
            integer = computed = false;
            break;
        case IntegerOp::none:
            // The operands as they were: the walker takes the expression again from its start, or
            // from a called function's value, which the value so far is not.
            goto fail;
    }
    ZUB_NEXT_STEP();
#undef ZUB_NEXT_STEP
#undef ZUB_STEP
fail:
    // Nothing done since the expression's start, unless it called a function: then the walker takes
    // it on from the value the call gave.
    if (!called) return Outcome::walk;
    r.start = i;
    i = resume_at;
    out = made();
    return Outcome::resume;
}

// A round of a word's integer value and an integer operator (a loop's condition, `i < n`), taken
// without the steps' machinery: true with its value in `out`; false, nothing done, for any other
// round or where run_round would not read it (another type, an overflow).
[[gnu::always_inline]] inline bool compare_round(const Code& code, uint32_t i, const Round& r, Cell& out) {
    using Step = Code::Step;
    const int32_t first = code.at[i - code.head()];
    if (first < 0) return false;
    const Step* const s = code.steps.data() + first;
    if (s[0].kind != Step::word || (s[1].kind != Step::op_word && s[1].kind != Step::op_integer) ||
        s[2].kind != Step::end || s[2].arg < code.head() + code.segments[0].count)
        return false;
    const Cell& left = r.values[s[0].context][s[0].arg];
    if (!cell::is(left, TypeId::integer)) return false;
    int32_t b;
    if (s[1].kind == Step::op_integer) {
        b = static_cast<int32_t>(s[1].arg);
    } else {
        const Cell& right = r.values[s[1].context][s[1].arg];
        if (!cell::is(right, TypeId::integer)) return false;
        b = cell::as_integer(right);
    }
    return integer_result(s[1].op, cell::as_integer(left), b, out);
}

}  // namespace

void init() {
    g_position = cell::unset();
    g_anon = words::global(words::id(words::Word::anon_tag));
    g_set_path = words::global(words::id(words::Word::set_path));
    g_empty = memory::alloc_cells(1);
    g_native_shapes = natives::native_shapes();
    g_action_shapes = natives::action_shapes();
    for (uint32_t i = 0; i < natives::kCount; ++i) g_native_names[i] = words::global(symbol::make(natives::kWords[i]));
    for (int slot = 0; slot < kActionCount; ++slot)
        g_action_names[slot] = words::global(symbol::make(registry::action_word(static_cast<Slot>(slot))));
    collector::add_cell_root(&g_position);
    collector::add_root(&g_empty);
    hash_index::set_compare(actions::compare_direct);
    memory::g_on_compiled_change = form::changed;
    memory::g_on_compiled_free = form::release;
}

const Cell& position() { return g_position; }

void set_walk(bool on) { g_walk = on; }
void set_compiled(bool on) { g_compiled = on; }
bool walking() { return g_walk; }

// Under the walk, or while tracing, a Body never parses: every round takes the general road, and
// read answers false.
Body::Body(const Cell& block) : block_(block), saved_(g_position), general_(trace::g_active || g_walk) {
    depth::check();
}

Body::~Body() {
    cell::copy(g_position, saved_);
    if (code_) --code_->users;
}

// Makes code_ the block's parse, current, from the second round on, with the round's contexts:
// taken from the table (made afresh when the block changed and no other loop is using it), or
// code_ left null for the walker. Checked again once anything has run since.
bool Body::ready() {
    if (code_ && round_.runs == stack::g_runs) [[likely]]
        return round_.moves == memory::g_moves || find_contexts(*code_, round_);
    return prepare();
}

bool Body::prepare() {
    if (!code_) {
        if (general_ || ++rounds_ < 2) return false;
        const NodeId node = cell::series_node(block_);
        const uint32_t head = cell::series_index(block_);
        Code& code = code_place(node, head);
        if (code.node() != node || code.head() != head) {
            if (code.users != 0) return false;
            reset(code, block_);
            code.parses = 0;
        }
        if (code.parses > kMaxParses) return false;
        ++code.users;
        code_ = &code;
    }
    // A round the walker takes from its start gains nothing from a check.
    if (code_->at.empty() || code_->at[0] == Code::kWalked) {
        walked_ = true;
        return false;
    }
    if (current(*code_, round_)) return true;
    if (code_->users == 1 && ++code_->parses <= kMaxParses) {
        reset(*code_, block_);
        round_.runs = stack::g_runs;
        return !code_->at.empty() && find_contexts(*code_, round_);
    }
    --code_->users;
    code_ = nullptr;
    rounds_ = 0;
    return false;
}

// run_block's walk for a loop's round from block index `index` (the round's first or an
// expression the parse leaves to it): the block and the position are the Body's, so the round
// makes no copies of its own.
[[gnu::always_inline]] inline Status Body::walk(uint32_t index, Cell* base) {
    ZUB_ASSERT(!g_walk);
    ++stack::g_runs;
    Source s{cell::series_node(block_), index};
    if (s.at_end()) {
        stack::push(cell::unset());
        return Status::normal;
    }
    g_position = block_;
    for (;;) {
        cell::set_series_index(g_position, s.index);
        // Set-words, words, paths, set-paths and parens that only read values are taken here,
        // skipping the dispatch of expression.
        const Cell at = s.peek();
        Status st;
        if (cell::is(at, TypeId::set_word)) {
            ++s.index;
            st = set_word_expression(at, s);
        } else if (cell::is(at, TypeId::word)) {
            ++s.index;
            const Cell* const slot = lookup(at);
            const TypeId t = cell::type(*slot);
            if (type_group::in(kPlainValue, t)) {
                stack::push(*slot);
                st = operators(s);
            } else if (is_callable(t)) {
                st = lean_action(*slot) ? action_call(*slot, at, s) : word_call(*slot, at, s);
            } else {
                error::fire(t == TypeId::op ? ErrorId::no_op_arg : ErrorId::no_value, at);
            }
        } else if (Cell read; cell::is(at, TypeId::paren) && read_value(at, read)) {
            ++s.index;
            stack::push(read);
            st = operators(s);
        } else if (cell::is(at, TypeId::set_path)) {
            ++s.index;
            st = set_path_expression(at, s);
        } else if (cell::is(at, TypeId::path)) {
            ++s.index;
            st = evaluate_path(at, s);
            if (st == Status::normal) st = operators(s);
        } else {
            st = expression(s, true);
        }
        if (st != Status::normal) [[unlikely]] {
            g_top = base;
            cell::copy(g_position, saved_);
            return st;
        }
        if (s.at_end()) break;
        g_top = base;
        safe_point();
    }
    cell::copy(g_position, saved_);
    return Status::normal;
}

// The round from the parse while it holds, once it is checked: run_round's outcome.
Outcome Body::run_parsed(uint32_t& i, Cell& value) {
    return ready() ? run_round(*code_, i, round_, value, true) : Outcome::walk;
}

[[gnu::hot]] Status Body::run_value(Cell& value) {
    Cell* const base = g_top;
    Status st;
    if (general_) [[unlikely]] {
        st = trace::g_active ? traced_eval(block_, true) : walk_eval(block_, true);
    } else if (g_compiled) {
        st = run_block<Road::plain>(block_, true);
    } else {
        safe_point();
        uint32_t i = cell::series_index(block_);
        if (!walked_) {
            // The common round first: nothing has run or moved since the last.
            const bool trusted = code_ && round_.runs == stack::g_runs && round_.moves == memory::g_moves;
            const Outcome outcome = trusted ? run_round(*code_, i, round_, value, false) : run_parsed(i, value);
            if (outcome == Outcome::done) [[likely]] {
                cell::copy(g_position, saved_);
                return Status::normal;
            }
            if (outcome == Outcome::stopped) {
                g_top = base;
                cell::copy(g_position, saved_);
                return round_.status;
            }
            st = outcome == Outcome::resume ? resume(round_.start, i, value, base) : walk(i, base);
        } else {
            st = walk(i, base);
        }
    }
    if (st != Status::normal) return st;
    cell::copy(value, g_top[-1]);
    g_top = base;
    return Status::normal;
}

Status Body::run() {
    Cell value;
    ZUB_PASS(run_value(value));
    stack::push(value);
    return Status::normal;
}

// The walker's road through the rest of the expression at `start`, once a function it calls has
// given `value`: the operators from `i`, the set-word it begins with, then the round's rest.
Status Body::resume(uint32_t start, uint32_t i, const Cell& value, Cell* base) {
    g_position = block_;
    cell::set_series_index(g_position, start);
    g_top = base;
    stack::push(value);
    Source s{cell::series_node(block_), i};
    Status st = operators(s);
    if (st == Status::normal) {
        // The set-word as the walk read it, before the call.
        const Cell first = code_->cells[code_->segments[0].first + (start - code_->head())];
        if (cell::is(first, TypeId::set_word)) context::store_any(first, g_top[-1]);
        if (s.at_end()) {
            cell::copy(g_position, saved_);
            return Status::normal;
        }
        g_top = base;
        safe_point();
        return walk(s.index, base);
    }
    g_top = base;
    cell::copy(g_position, saved_);
    return st;
}

bool Body::read(Cell& out) {
    if (trace::g_active || g_compiled) return false;  // the compiled road runs the block's form
    if (!ready()) return !general_ && read_value(block_, out);
    uint32_t i = cell::series_index(block_);
    if (code_->at[0] == Code::kUnknown && parse_at(*code_, i) >= 0 && !find_contexts(*code_, round_)) return false;
    // Only a block of one expression that calls no function: a set made by a first expression
    // would be made again by the walk of the whole block.
    if (!code_->single) return false;
    if (compare_round(*code_, i, round_, out)) return true;
    return run_round(*code_, i, round_, out, true, true) == Outcome::done;
}

// The entries below are how a native (or the host) runs code: what it changed before is counted.

Status eval(const Cell& block_cell, bool keep) {
    ++context::g_changes;
    if (trace::g_active) [[unlikely]]
        return traced_eval(block_cell, keep);
    if (g_walk) [[unlikely]]
        return walk_eval(block_cell, keep);
    return run_block<Road::plain>(block_cell, keep);
}

// `block` is read before anything is evaluated, so it may lie on the stack.
Status eval_next(const Cell& block, uint32_t& index) {
    ++context::g_changes;
    depth::check();
    Source s{cell::series_node(block), index, kNoTail, trace::g_active ? kTraced : g_walk ? kWalk : 0};
    if (s.at_end()) {
        stack::push(cell::unset());
        return Status::normal;
    }
    PositionScope scope;
    g_position = block;
    cell::set_series_index(g_position, index);
    ZUB_PASS(any_expression(s, true));
    index = s.index;
    return Status::normal;
}

Status eval_value(Cell value) {
    ++context::g_changes;
    Source none{g_empty, 0};
    switch (cell::type(value)) {
        case TypeId::word: {
            const Cell v = *lookup(value);
            if (cell::is(v, TypeId::unset)) error::fire(ErrorId::no_value, value);
            if (cell::is(v, TypeId::op)) error::fire(ErrorId::no_op_arg, value);
            if (is_callable(cell::type(v))) return invoke(v, value, none, nullptr, 0, false);
            stack::push(v);
            return Status::normal;
        }
        case TypeId::native:
        case TypeId::action:
        case TypeId::function:
        case TypeId::routine: return invoke(value, name_of(value, g_anon), none, nullptr, 0, false);
        case TypeId::paren: return eval(value, true);
        case TypeId::path: return path_eval(value, none, kEvaluate, cell::unset());
        case TypeId::get_path: return get_path_value(value, none);
        case TypeId::get_word: stack::push(*lookup(value)); return Status::normal;
        case TypeId::lit_word: cell::set_type(value, TypeId::word); break;
        case TypeId::lit_path: cell::set_type(value, TypeId::path); break;
        default: break;
    }
    stack::push(value);
    return Status::normal;
}

Status call(Cell callable, const Cell* values, uint32_t n, Cell name, Callback kind) {
    ++context::g_changes;
    if (cell::is(callable, TypeId::op)) callable = op_target(callable);
    if (!is_callable(cell::type(callable))) error::fire(ErrorId::invalid_arg, callable);
    for (uint32_t i = 0; i < n; ++i) stack::push(values[i]);  // copied before anything allocates
    Source none{g_empty, 0};
    // The runtime's callbacks (comparators, handlers ...) are not the traced program's steps,
    // unless the script asks for their kind.
    if (trace::g_active) [[unlikely]] {
        std::optional<trace::Quiet> quiet;
        if (!trace::callback_traced(static_cast<uint32_t>(kind))) quiet.emplace();
        return traced_invoke(callable, name_of(callable, name), none, nullptr, 0, false, n);
    }
    return invoke(callable, name_of(callable, name), none, nullptr, 0, false, n);
}

Status call_reading_back(Cell callable, Cell* values, uint32_t n, Cell name, Callback kind) {
    if (!cell::is(callable, TypeId::function)) return call(callable, values, n, name, kind);
    ++context::g_changes;
    name = name_of(callable, name);
    // As in call: while tracing, the traced road, quiet unless the script asks for this kind.
    const bool traced = trace::g_active;
    std::optional<trace::Quiet> quiet;
    if (traced && !trace::callback_traced(static_cast<uint32_t>(kind))) quiet.emplace();
    depth::check();
    Cell* const start = g_top;
    stack::push(callable);
    for (uint32_t i = 0; i < n; ++i) stack::push(values[i]);
    Source none{g_empty, 0};
    if (traced) trace::emit_at(trace::event::open, none.node, none.index, callable, traced_name(callable, name));
    stack::Frame* frame = mark_call(callable, name, start + 1);
    const Status fetched = fetch_function(callable, name, none, nullptr, 0, false, n);
    if (fetched != Status::normal) return abandon(start, fetched);
    const Status st = traced ? traced_run(callable, name, frame, none)
                             : run_function(callable, frame, function::more_at(callable, function::kBody));
    if (st != Status::normal) return abandon(start, st);
    // The arguments' cells still hold what the body left in them; the first also receives a
    // `return`'s value, so it is not read.
    for (uint32_t i = 1; i < n; ++i) values[i] = start[1 + i];
    finish(start);
    if (traced) trace::emit_at(trace::event::return_, none.node, none.index, g_top[-1], traced_name(callable, name));
    return Status::normal;
}

Status apply(Cell callable, Cell name, Cell args, uint32_t mode, const Cell* path, std::optional<Callback> callback) {
    ++context::g_changes;
    if (cell::is(callable, TypeId::op)) callable = op_target(callable);
    const bool traced = trace::g_active && (!callback || trace::callback_traced(static_cast<uint32_t>(*callback)));
    Source s{cell::series_node(args), cell::series_index(args), kNoTail,
             mode | (traced ? kTraced : 0) | (g_walk ? kWalk : 0)};
    std::optional<trace::Quiet> quiet;
    if (trace::g_active && !traced) quiet.emplace();
    return invoke(callable, name_of(callable, name), s, path, path ? cell::series_index(*path) + 1 : 0, false);
}

Status get_path(Cell path) {
    Source none{g_empty, 0};
    return get_path_value(path, none);
}

Status set_path(Cell path, Cell value) {
    Source none{g_empty, 0};
    stack::push(value);
    const Status st = path_eval(path, none, kSet, value);
    if (st == Status::normal) {
        g_top[-2] = g_top[-1];
        stack::pop(1);
    }
    return st;
}

}  // namespace zub::interp
