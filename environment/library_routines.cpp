// The C++ halves of library functions that programs call in loops (replace, rejoin, collect and
// keep, split, extract, pad, sum, average, repend, offset?, mod, empty?, clean-path, split-path,
// dirize): the library's functions keep their words, specs and doc strings and call these
// routines for the work, so a call no longer walks the library's Zub code.
// Each does what that code did with the same actions (through their generic entries, or the
// type's own entry where the generic one adds nothing), so results, owners' change handlers and
// errors stay as they were; code of the program's that they evaluate runs in a frame named by the
// native the Zub code called (reduce, do), so its errors name that native as before.
#include "environment/library_routines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/part_skip.h"
#include "datatypes/registry.h"
#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "evaluator/actions.h"
#include "evaluator/interp.h"
#include "evaluator/native_args.h"
#include "evaluator/natives.h"
#include "evaluator/signatures.h"
#include "runtime/collector.h"
#include "runtime/error.h"

namespace zub::library_routines {
namespace {

using native_args::Args;
using native_args::Plain;
using stack::g_top;

// The refinements of an action's call, all absent until one is given.
struct Refinements {
    int32_t at[16];
    Refinements() { std::fill(std::begin(at), std::end(at), -1); }
};

template <Slot slot>
consteval int32_t refinement(std::string_view word) {
    return native_args::detail::refinement<slot>(word);
}

// The words and places the routines name, made again at each start (the global context is new).
struct Names {
    Cell actions[kActionCount];  // each action's word
    Cell do_word;                // do, reduce, + and /: the natives and operators the Zub code called
    Cell reduce_word;
    Cell plus;
    Cell slash;
    symbol::Id collected;  // the fields of collect's objects
    symbol::Id keep;
    int32_t collected_at;  // their places in the last such object used, or -1
    int32_t keep_at;
};
Names g_names;

Cell action_word(Slot slot) { return g_names.actions[static_cast<uint8_t>(slot)]; }

// Calls an action's generic entry as a call from code does: a frame named by the action, the
// arguments pushed (refinements' own after them, at the positions `refinements` gives). Returns
// the result, which the caller must root before anything else may collect. May collect, and may
// run user code (an owner's change handlers).
Cell act_as(Cell word, Slot slot, std::initializer_list<Cell> arguments, const Refinements& refinements) {
    stack::mark(stack::FrameType::native, word);
    for (const Cell& a : arguments) stack::push(a);
    actions::entry(slot)(refinements.at);
    stack::unwind();
    const Cell out = stack::top_cell();
    stack::pop(1);
    return out;
}
Cell act(Slot slot, std::initializer_list<Cell> arguments, const Refinements& refinements) {
    return act_as(action_word(slot), slot, arguments, refinements);
}
Cell act(Slot slot, std::initializer_list<Cell> arguments) { return act(slot, arguments, Refinements{}); }

// What form gives for `value`: a scalar's text (`rejoin [#"A" row]`, `pad 7 2`) written as append
// forms it, with no frame, as forming one raises nothing; anything else by the action's call. The
// result must be rooted before anything else may collect. May collect.
Cell formed(const Cell& value) {
    constexpr uint64_t scalars = type_group::bit(TypeId::char_) | type_group::bit(TypeId::integer) |
                                 type_group::bit(TypeId::float_) | type_group::bit(TypeId::logic) |
                                 type_group::bit(TypeId::none);
    if (!type_group::in(scalars, cell::type(value))) return act(Slot::form, {value});
    // Held on the stack while a long form grows it.
    const Cell made = *stack::push(string::make(16));
    string::append_formed(cell::series_node(made), value);
    stack::pop(1);
    return made;
}

// An action's argument checked as a call from code checks it, naming the word it was called by.
void check_argument(const Cell& word, Slot slot, uint32_t i, const Cell& value) {
    const signatures::Param& param = natives::action_shape(slot).param[i];
    if (!(param.mask & type_group::bit(cell::type(value))))
        error::fire(ErrorId::expect_arg, word, cell::datatype_of(value), words::global(param.word));
}

// A frame named by the native whose work a routine does while it evaluates the program's code, as
// the Zub code called that native: errors raised there name it. Its result cell is pushed, so the
// arguments base it marks holds one.
class AsNative {
  public:
    explicit AsNative(const Cell& word) : call_(stack::FrameType::native, word) { stack::push(cell::none()); }

  private:
    stack::Call call_;
};

bool is_text(TypeId t) { return type_group::in(type_group::text_like, t); }
bool is_block_like(TypeId t) { return type_group::in(type_group::block_like, t); }
bool is_series(TypeId t) { return type_group::in(type_group::series, t); }

// Where `pattern` next lies in `series` from its head, as its type's find finds it, or none; in
// text, a pattern of one plain character (`single`, from string::plain_char) looked for unit by unit.
Cell find_from_head(const Cell& series, const Cell& pattern, const FindOptions& options, int32_t single) {
    if (single < 0) return registry::actions(cell::type(series)).find(series, pattern, options);
    const int32_t k = string::find_char(series, static_cast<uint32_t>(single));
    if (k < 0) return cell::none();
    Cell found = series;
    cell::set_series_index(found, cell::series_index(series) + static_cast<uint32_t>(k));
    return found;
}

// replace-values: replace's work (series pattern value many deep case rules), answering the series.
// Where replace must run its rules (/deep on a block, a block or bitset pattern in text or binary,
// or a function as the value, called for each match), `rules` does it: the Zub code of replace's
// body, bound to its call's words, evaluated here as the body would evaluate it (its errors,
// returns and the program's code it calls as they were); else the matches are found in place.
Status replace_values(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const TypeId type = cell::type(args[0]);
    const bool many = cell::truthy(args[3]), deep = cell::truthy(args[4]), case_sensitive = cell::truthy(args[5]);
    const bool text = is_text(type), block_like = is_block_like(type);
    const TypeId pattern_type = cell::type(args[1]);
    const bool rule_pattern = pattern_type == TypeId::block || pattern_type == TypeId::bitset;
    if ((deep ? block_like : (text || type == TypeId::binary) && rule_pattern) || cell::is(args[2], TypeId::function)) {
        const Cell rules = args[6];
        ZUB_PASS(interp::eval(rules, true));
        return args.done(g_top[-1]);
    }
    if (text && pattern_type != TypeId::string && !rule_pattern) args[1] = act(Slot::form, {args[1]});
    // An empty pattern matches everywhere without moving: replacing all of its matches would
    // never end, so it replaces none.
    const bool series_pattern = is_series(cell::type(args[1]));
    // A string pattern's length read in place, the common case (a quote doubled in a field): the
    // action's call would mark a frame to answer it.
    const auto pattern_length = [&args] {
        return cell::is(args[1], TypeId::string) ? static_cast<int32_t>(string::length(args[1]))
                                                 : cell::as_integer(act(Slot::length_q, {args[1]}));
    };
    if (many && series_pattern && pattern_length() == 0) return args.done(args[0]);
    // Every match of a text in text nobody watches replaced in one pass, not spliced one by one.
    if (many && text && string::replace_all(args[0], args[1], args[2], case_sensitive)) return args.done(args[0]);
    const bool by_length =
        (series_pattern && (text || type == TypeId::binary)) || (block_like && is_block_like(cell::type(args[1])));
    const int32_t size = by_length ? pattern_length() : 1;
    // The position lives on the stack: finding and changing may collect. The type's own find and
    // change are called as the actions' entries call them.
    stack::push(args[0]);
    Cell& pos = args[7];
    FindOptions find_options{};
    find_options.case_sensitive = case_sensitive;
    const int32_t single = text ? string::plain_char(args[1], false) : -1;
    for (;;) {
        const Cell found = find_from_head(pos, args[1], find_options, single);
        if (cell::is(found, TypeId::none)) break;
        pos = found;
        InsertOptions change_options{-1, false, 1};
        const Cell range = cell::integer(size);
        if (!part_skip::part(pos, &range, change_options.part)) change_options.part = 0;
        pos = registry::actions(cell::type(pos)).change(pos, args[2], change_options);
        if (!many) break;
    }
    return args.done(args[0]);
}

// ---- collect and keep ---------------------------------------------------------------------------
// Each collect call has an object of its own (collected, keep) to which a deep copy of its body is
// bound, as the Zub version made one. Its keep is a function! with the library keep's spec, whose
// body hands the value, /only and `collected` (bound to that object) to collect-keep, so a keep
// called from a function the body made still keeps into the call that bound it.
//
// The copy and its object are kept for the body's next call (KeptBody): a call whose body still
// reads as the copy does runs the copy bound as it is, nothing copied or bound, its forms standing.
// The object goes on serving only while nothing but the copy held it: a call whose forms or walk
// may have handed out a word, a block or the keep bound to it (interp::g_let_out moved) binds the
// copy to a new object before the next call, so what it let out keeps into its own buffer.
// A field's place in one of collect's objects: where the last one had it, checked, else found.
// Raises internal not-done for an object without the field (none a collect call made).
uint32_t field_at(const Cell& object, symbol::Id symbol, int32_t& cached) {
    const NodeId context = object.w1;
    if (cached < 0 || static_cast<uint32_t>(cached) >= context::word_count(context) ||
        word::symbol_of(context::word_at(context, static_cast<uint32_t>(cached))) != symbol)
        cached = object::find_word(object, symbol);
    if (cached < 0) error::fire(ErrorId::not_done);
    return static_cast<uint32_t>(cached);
}

// collect-keep: keep's work (value only collected), appending to the buffer it is given.
Status collect_keep(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const TypeId type = cell::type(args[2]);
    if (type == TypeId::block || type == TypeId::string) {
        InsertOptions options{-1, cell::truthy(args[1]), 1};
        (void)registry::actions(type).append(args[2], args[0], options);
    } else {
        Refinements only;
        if (cell::truthy(args[1])) only.at[refinement<Slot::append>("only")] = 2;
        (void)(cell::truthy(args[1]) ? act(Slot::append, {args[2], args[0], cell::logic(true)}, only)
                                     : act(Slot::append, {args[2], args[0]}));
    }
    return args.done(args[0]);
}

// A keep of its own for one collect call: the library's keep with a copy of its body bound to the
// call's object. It shares that keep's spec and so its argument cache, and its context: the values
// of a function's context live on the stack while a call runs, so keeps share it as the calls of
// one function do.
Cell make_keep(const Cell& prototype, const Cell& own) {
    if (!cell::is(function::body(prototype), TypeId::block)) error::fire(ErrorId::not_done);
    stack::Rooted body(block::clone(function::body(prototype), true, true));
    context::bind_block(body.cell(), own.w1, false);
    function::mark_copied_body(body.cell());
    const collector::Guard guard;  // the record is reachable from nothing until it is returned
    const NodeId more = memory::alloc_cells(function::kMoreCells);
    series::append_cell(more, body.cell());
    series::append_cell(more, function::more_at(prototype, function::kArgCache));
    series::append_cell(more, cell::unset());
    series::append_cell(more, cell::unset());
    series::append_cell(more, cell::unset());
    series::append_cell(more, cell::unset());  // no snapshot
    Cell keep = prototype;
    keep.header &= ~cell_flag::new_line;
    keep.w3 = more;
    return keep;
}

// The body block a collect call was given, kept with collect's copy of it (cells as the body's, its
// keep and collected words bound to `own`), that object and its keep. The table is a root; a body
// whose slot another takes is copied afresh at its next call.
struct KeptBody {
    Cell body = cell::none();  // the body as given (block and index): what the copy was made from
    Cell copy = cell::none();
    Cell own = cell::none();
    Cell keep = cell::none();
    bool busy = false;     // a call of it in progress: a call of the same body copies it anew
    bool lent = true;      // its object may have been handed out: the copy is bound to a new one first
    bool sealed = false;   // the copy names no `self` and nests within kKeptDepth: calls are counted
    bool watched = false;  // every series of the body and the copy tells its changes (series_flag::kept_source)
    uint64_t checked = 0;  // memory::g_kept_writes when the copy last read as the body
    uint64_t used = 0;     // when a call last took it: the least recent of its set is given away
    uint32_t level = 0;    // calls of the body running around the one it serves (a recursion's depth)
};
constexpr uint32_t kKeptBodies = 128;
constexpr uint32_t kKeptWays = 4;
constexpr uint32_t kKeptDepth = 32;
constexpr uint32_t kKeptLevels = 8;  // copies kept of one body for calls running within each other
std::array<KeptBody, kKeptBodies> g_kept;
uint64_t g_kept_clock = 0;

Cell g_collect = cell::none();  // the library's collect and keep (collect-known), kept reachable
Cell g_keep = cell::none();

// The table holds its objects weakly: one that nothing else reached (no word, block or keep its
// calls let out is alive, and no call of its body is running) is seen by nobody until its body's
// next call binds the copy to a new one, so its buffer is let go here rather than kept until then
// (a body walked at its first calls counts as letting its object out). A cycle's weak walker:
// changes only what nothing else sees and never allocates.
void keep_kept_roots() {
    for (const KeptBody& k : g_kept) {
        if (k.busy || !cell::is(k.own, TypeId::object) || collector::reached(k.own.w1)) continue;
        const int32_t at = object::find_word(k.own, g_names.collected);
        Cell* const slot = at < 0 ? nullptr : context::value_at(k.own.w1, static_cast<uint32_t>(at));
        if (slot && type_group::in(type_group::series, cell::type(*slot)))
            context::assign(k.own.w1, static_cast<uint32_t>(at), *slot, cell::none());
    }
    collector::keep_root(g_collect);
    collector::keep_root(g_keep);
    for (const KeptBody& k : g_kept) {
        collector::keep_root(k.body);
        collector::keep_root(k.copy);
        collector::keep_root(k.own);
        collector::keep_root(k.keep);
    }
}

// The body's slot for calls made within `level` running calls of it: one of the few of its set, by
// its block's node and the level. Bodies sharing a slot would take it from each other at each call,
// copied and bound afresh every time (two collect calls in turn), so a set holds several, and a body
// new to it takes the one taken least recently, one whose body is running last (whose call would
// copy the body anyway).
KeptBody& kept_slot(const Cell& body, uint32_t level) {
    const NodeId node = cell::series_node(body);
    KeptBody* const set = &g_kept[(((node ^ (level * 0x85EBCA6Bu)) * 0x9E3779B1u) >> 27) * kKeptWays];
    KeptBody* victim = set;
    for (uint32_t i = 0; i < kKeptWays; ++i) {
        KeptBody& k = set[i];
        if (cell::is(k.body, TypeId::block) && cell::series_node(k.body) == node && k.level == level) {
            victim = &k;
            break;
        }
        if (victim->busy != k.busy ? victim->busy : k.used < victim->used) victim = &k;
    }
    victim->used = ++g_kept_clock;
    return *victim;
}
static_assert(kKeptBodies == kKeptWays << (32 - 27));

// Marks the blocks of the copy holding a word bound to `own` (at any depth) as kept bodies, whose
// evaluations the evaluator counts; clears `sealed` for a `self` among them or blocks nested past
// kKeptDepth. Whether the block holds such a word. Never allocates.
bool mark_kept(NodeId node, NodeId own, uint32_t depth, bool& sealed) {
    if (depth > kKeptDepth) {
        sealed = false;
        return false;
    }
    const symbol::Id self = symbol::resolve(words::id(words::Word::self));
    bool holds = false;
    for (uint32_t i = 0, n = memory::buffer(node)->length(); i < n; ++i) {
        const Cell c = memory::buffer(node)->cells()[i];
        const TypeId t = cell::type(c);
        if (is_block_like(t)) {
            holds |= mark_kept(cell::series_node(c), own, depth + 1, sealed);
        } else if (type_group::in(type_group::all_word, t) && t != TypeId::issue && c.w1 == own) {
            holds = true;
            if (symbol::resolve(word::symbol_of(c)) == self) sealed = false;
        }
    }
    if (holds) memory::buffer(node)->flags |= series_flag::kept_body;
    return holds;
}

void unmark_kept(NodeId node, uint32_t depth) {
    SeriesBuffer* const b = memory::buffer(node);
    if (depth > kKeptDepth || !(b->flags & series_flag::kept_body)) return;
    b->flags &= ~series_flag::kept_body;
    for (uint32_t i = 0, n = b->length(); i < n; ++i)
        if (is_block_like(cell::type(b->cells()[i]))) unmark_kept(cell::series_node(b->cells()[i]), depth + 1);
}

// Whether the body's cells from `at` read as the copy's from its head: the same values, series
// compared by content, the copy's words bound to `own` where the body's name the same word. What
// a call of the body would copy and bind, the copy already is. Never allocates.
bool same_cells(NodeId body, uint32_t at, NodeId copy, NodeId own, uint32_t depth) {
    if (body == copy) return true;
    if (depth > kKeptDepth) return false;
    SeriesBuffer* const b = memory::buffer(body);
    SeriesBuffer* const c = memory::buffer(copy);
    const uint32_t length = b->length();
    if (at > length || b->unit() != c->unit() || length - at != c->length()) return false;
    if (b->unit() != sizeof(Cell))
        return std::memcmp(b->data() + b->head + at * b->unit(), c->data() + c->head, c->used()) == 0;
    const Cell* const x = reinterpret_cast<const Cell*>(b->data() + b->head) + at;
    const Cell* const y = reinterpret_cast<const Cell*>(c->data() + c->head);
    for (uint32_t i = 0; i < length - at; ++i) {
        if (x[i].header != y[i].header) return false;
        const TypeId t = cell::type(x[i]);
        if (is_series(t)) {
            if (x[i].w1 != y[i].w1 || (!is_text(t) && x[i].w3 != y[i].w3) ||
                !same_cells(cell::series_node(x[i]), 0, cell::series_node(y[i]), own, depth + 1))
                return false;
        } else if (y[i].w1 == own && type_group::in(type_group::all_word, t)) {
            if (x[i].w2 != y[i].w2) return false;
        } else if (x[i].w1 != y[i].w1 || x[i].w2 != y[i].w2 || x[i].w3 != y[i].w3) {
            return false;
        }
    }
    return true;
}

// Marks the series of a block (itself, and the blocks, paths and texts in it at any depth) as
// telling their changes (series_flag::kept_source). Whether all of them do: false for a series of
// another type, or nested past kKeptDepth, whose changes only a compare of the cells finds. Never
// allocates.
bool watch_kept(NodeId node, uint32_t depth) {
    if (depth > kKeptDepth) return false;
    SeriesBuffer* const b = memory::buffer(node);
    b->flags |= series_flag::kept_source;
    if (b->unit() != sizeof(Cell)) return true;
    bool all = true;
    for (uint32_t i = 0, n = b->length(); i < n && all; ++i) {
        const Cell c = memory::buffer(node)->cells()[i];
        const TypeId t = cell::type(c);
        if (is_block_like(t) || is_text(t)) all = watch_kept(cell::series_node(c), depth + 1);
        else if (is_series(t)) all = false;
    }
    return all;
}

// A new object and keep for the kept body, the copy bound to it. May collect.
void bind_anew(KeptBody& k, const Cell& keep_prototype, const Cell& object_prototype) {
    k.own = object::copy(object_prototype, false, nullptr);
    k.keep = make_keep(keep_prototype, k.own);
    const NodeId context = k.own.w1;
    context::bind_block(k.copy, context, context::kind_of(context) == context::Kind::object);
}

// The body's copy made anew, bound to a new object. May collect.
void copy_anew(KeptBody& k, const Cell& body, const Cell& keep_prototype, const Cell& object_prototype) {
    if (cell::is(k.copy, TypeId::block)) unmark_kept(cell::series_node(k.copy), 0);
    k.body = body;
    Refinements deep;
    deep.at[refinement<Slot::copy>("deep")] = 1;
    k.copy = act(Slot::copy, {body, cell::logic(true)}, deep);
    bind_anew(k, keep_prototype, object_prototype);
    k.sealed = true;
    (void)mark_kept(cell::series_node(k.copy), k.own.w1, 0, k.sealed);
    k.watched = watch_kept(cell::series_node(body), 0) && watch_kept(cell::series_node(k.copy), 0);
}

// A collect call's result, its object args[6]: the buffer at the position given with /into, else the
// head of its own. May collect.
Cell collected_by(const Args<Plain::routine>& args, bool into) {
    if (into) return args[1];
    // The buffer is done growing: room past an eighth of its values goes back, the most a list
    // python3 grows keeps. Room up to half of it, as doubling leaves, kept a text wrapper's
    // paragraphs 1.5 MB over what they hold.
    const SeriesBuffer* b = memory::buffer(cell::series_node(args[5]));
    if (b->size - b->used() >= b->used() / 8 + 2 * sizeof(Cell)) memory::trim_series(cell::series_node(args[5]));
    Cell got = *context::value_at(args[6].w1, field_at(args[6], g_names.collected, g_names.collected_at));
    // A block's head is its index 0: the action's call would mark a frame to answer it.
    if (!cell::is(got, TypeId::block)) return act(Slot::head, {got});
    cell::set_series_index(got, 0);
    return got;
}

// Whether the body's cells read as its kept copy's, compared cell by cell. Never allocates.
bool compared(const KeptBody& k, const Cell& body) {
    interp::count_kept_body(interp::KeptBody::compared);
    return same_cells(cell::series_node(body), cell::series_index(body), cell::series_node(k.copy), k.own.w1, 0);
}

// A call of a body another call is running: a copy of its own, bound to an object of its own.
Status copied_run(const Args<Plain::routine>& args, bool into) {
    stack::push(object::copy(args[4], false, nullptr));  // args[6]: the call's object
    // Every call's object is a copy of the one prototype: its fields keep their places.
    object::set_field(args[6], field_at(args[6], g_names.collected, g_names.collected_at), args[5]);
    stack::push(make_keep(args[3], args[6]));  // args[7]: its keep
    object::set_field(args[6], field_at(args[6], g_names.keep, g_names.keep_at), args[7]);
    Refinements deep;
    deep.at[refinement<Slot::copy>("deep")] = 1;
    stack::push(act(Slot::copy, {args[0], cell::logic(true)}, deep));  // args[8]: the body
    const NodeId context = args[6].w1;
    context::bind_block(args[8], context, context::kind_of(context) == context::Kind::object);
    function::mark_copied_body(args[8]);
    const Cell body = args[8];
    {
        const AsNative frame(g_names.do_word);
        ZUB_PASS(interp::eval(body, false));
    }
    return args.done(collected_by(args, into));
}

// collect-run: collect's work (body collected into keep-prototype object-prototype).
Status collect_run(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const bool into = cell::truthy(args[2]);
    stack::push(into ? args[1] : block::make(16));  // args[5]: the buffer
    // A call within running calls of the body (a function recursing through its collect) takes
    // the copy kept for its depth; past kKeptLevels, one of its own.
    uint32_t level = 0;
    KeptBody* slot = &kept_slot(args[0], 0);
    while (slot->busy) {
        if (++level == kKeptLevels) {
            interp::count_kept_body(interp::KeptBody::copied);
            return copied_run(args, into);
        }
        slot = &kept_slot(args[0], level);
    }
    KeptBody& k = *slot;
    // Nothing the body or the copy holds told a change since they last read alike: they still do.
    // The walk and tracing compare them always, as the plain meaning the told changes stand for.
    const bool told = k.watched && k.checked == memory::g_kept_writes && !interp::general_roads();
    if (!cell::is(k.copy, TypeId::block) || cell::series_node(k.body) != cell::series_node(args[0]) ||
        k.level != level || cell::series_index(k.body) != cell::series_index(args[0]) ||
        !(told || compared(k, args[0]))) {
        interp::count_kept_body(interp::KeptBody::fresh);
        k.level = level;
        copy_anew(k, args[0], args[3], args[4]);
    } else if (k.lent || !k.sealed || interp::general_roads()) {
        interp::count_kept_body(interp::KeptBody::bound_again);
        bind_anew(k, args[3], args[4]);
    } else {
        interp::count_kept_body(interp::KeptBody::kept);
    }
    k.checked = memory::g_kept_writes;  // binding the copy anew changed nothing it is compared by
    stack::push(k.own);                 // args[6]: the call's object
    stack::push(k.keep);                // args[7]: its keep
    stack::push(k.copy);                // args[8]: the body
    object::set_field(args[6], field_at(args[6], g_names.collected, g_names.collected_at), args[5]);
    // The keep a kept object holds is the one made with it, unless the body stored another there.
    const uint32_t keep_at = field_at(args[6], g_names.keep, g_names.keep_at);
    if (std::memcmp(context::value_at(args[6].w1, keep_at), &args[7], sizeof(Cell)) != 0)
        object::set_field(args[6], keep_at, args[7]);
    // Busy while the body runs; an error or an exit leaves the object handed out for all it knows.
    struct Running {
        KeptBody& k;
        bool done = false;
        explicit Running(KeptBody& kept) : k(kept) { k.busy = true; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        ~Running() {
            k.busy = false;
            if (!done) k.lent = true;
        }
    };
    const uint64_t let_out = interp::g_let_out;
    {
        Running running(k);
        const AsNative frame(g_names.do_word);
        const Cell body = args[8];
        ZUB_PASS(interp::eval(body, false));
        running.done = true;
    }
    k.lent = interp::g_let_out != let_out || interp::general_roads();
    // Later keeps share the cache the first one built.
    if (cell::is(function::more_at(args[3], function::kArgCache), TypeId::unset))
        function::set_more_at(args[3], function::kArgCache, function::more_at(args[7], function::kArgCache));
    // The object keeps its buffer until a cycle finds nothing else reaching it (keep_kept_roots).
    return args.done(collected_by(args, into));
}

// collect-known: the library's collect, whose body argument a kept body may give a block of its own,
// and the keep its calls copy, whose calls the evaluator may make in place.
Status collect_known(const int32_t* r) {
    const Args<Plain::routine> args(r);
    g_collect = args[0];
    g_keep = args[1];
    interp::set_kept_collect(g_collect);
    interp::set_kept_keep(g_keep);
    return args.done(cell::unset());
}

// ---- rejoin -------------------------------------------------------------------------------------

// rejoin-values: rejoin's work. The block is reduced first, so that code in it that changes a value
// met earlier is seen as that value joins: into the stack for the usual few values, a block for
// many. Nothing gives the empty block reduced; else a copy of the first value (a series) or its
// form, the other values appended to it: formed one by one into text, as one block of them into
// anything else (as append splits it).
constexpr uint32_t kFewValues = 64;
Status rejoin_values(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const Cell block = args[0];
    const NodeId node = cell::series_node(block);
    uint32_t index = cell::series_index(block);
    const uint32_t written = index < series::length(node) ? series::length(node) - index : 0;
    const bool few = written <= kFewValues;
    const NodeId many = few ? 0 : cell::series_node(*stack::push(block::make(written)));
    const AsNative frame(g_names.reduce_word);
    Cell* const values = g_top;
    ZUB_PASS(interp::each_expression(block, [&] {
        if (many) {
            block::append(many, g_top[-1]);
            g_top = values;
        }
        return true;
    }));
    // The reduced value k, by value: allocating may move a block's cells (the stack stays).
    const auto value = [&](uint32_t k) { return many ? memory::buffer(many)->cells()[k] : values[k]; };
    const auto count = static_cast<uint32_t>(many ? series::length(many) : g_top - values);
    if (count == 0) return args.done(block::make(0));
    const Cell first = value(0);
    const TypeId type = cell::type(first);
    // A plain copy raises nothing: the type's own copy makes it, with no frame.
    Cell* const out = stack::push(is_series(type) ? registry::actions(type).copy(first, CopyOptions{}) : formed(first));
    if (is_text(cell::type(*out))) {
        // Text, characters and integers go straight in where the result has room left (append's
        // own short road, as a fresh result has no owner to tell); the rest, and anything that
        // would grow it, formed as before.
        for (uint32_t k = 1; k < count; ++k) {
            Cell result = *out;
            const Cell v = value(k);
            if (!string::append_text_in_room(result, v)) string::append_formed(cell::series_node(*out), v);
        }
        Cell made = *out;
        cell::set_series_index(made, 0);
        return args.done(made);
    }
    Cell rest;
    if (many) {
        rest = cell::series(TypeId::block, many, 1);
    } else {
        rest = *stack::push(block::make(count - 1));
        for (uint32_t k = 1; k < count; ++k) block::append(cell::series_node(rest), values[k]);
    }
    return args.done(act(Slot::append, {*out, rest}));
}

// ---- split, extract, pad, sum -------------------------------------------------------------------

// split-values: split's work (series dlm): the text between the delimiters found, as string!s.
Status split_values(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const bool text_delimiter = cell::is(args[1], TypeId::string);
    // An empty delimiter is found at every position without moving forward: it cuts nothing.
    if (text_delimiter && string::length(args[1]) == 0) error::fire(ErrorId::invalid_arg, args[1]);
    const uint32_t size = text_delimiter ? string::length(args[1]) : 1;
    stack::push(block::make(8));  // args[2]: the pieces
    const FindOptions plain{};
    auto piece = [&](uint32_t from, uint32_t to) {
        // Held on the stack while the pieces' block may grow.
        stack::Rooted cut(cell::series(TypeId::string, series::copy_part(args.series(0), from, to - from)));
        block::append(args.series(2), cut.cell());
    };
    const int32_t single = string::plain_char(args[1], false);
    for (;;) {
        const Cell found = find_from_head(args[0], args[1], plain, single);
        if (cell::is(found, TypeId::none)) break;
        piece(args.index(0), cell::series_index(found));
        const uint32_t next = cell::series_index(found) + size;
        cell::set_series_index(args[0], std::min(next, series::length(args.series(0))));
    }
    const uint32_t tail = series::length(args.series(0));
    piece(std::min(args.index(0), tail), tail);
    return args.done(args[2]);
}

// extract-values: extract's work (series width pos output), pos and output none when not given.
Status extract_values(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const int32_t width = std::max(1, args.integer(1));
    args[1] = cell::integer(width);
    if (!cell::is(args[2], TypeId::none)) args[0] = act(Slot::at, {args[0], args[2]});
    if (cell::is(args[3], TypeId::none)) {
        const Cell length = act(Slot::length_q, {args[0]});
        args[3] = act(Slot::make, {args[0], act_as(g_names.slash, Slot::divide, {length, args[1]}, Refinements{})});
    }
    const InsertOptions only{-1, true, 1};
    const bool blocks = is_block_like(cell::type(args[0])) && cell::is(args[3], TypeId::block);
    for (;;) {
        if (blocks) {
            // Block to block, the common case: the cells read in place.
            const NodeId node = args.series(0);
            const uint32_t at = args.index(0);
            if (at >= series::length(node)) break;
            // A copy: the output may be the series itself, whose buffer appending moves.
            const Cell value = memory::buffer(node)->cells()[at];
            (void)registry::actions(TypeId::block).append(args[3], value, only);
            cell::set_series_index(args[0], static_cast<uint32_t>(std::min<uint64_t>(uint64_t{at} + width,
                                                                                     series::length(args.series(0)))));
            continue;
        }
        if (cell::truthy(act(Slot::tail_q, {args[0]}))) break;
        const Cell first = act(Slot::pick, {args[0], cell::integer(1)});
        (void)registry::actions(cell::type(args[3])).append(args[3], first, only);
        args[0] = act(Slot::skip, {args[0], args[1]});
    }
    return args.done(args[3]);
}

// pad-values: pad's work (str n left c), c none when not given.
Status pad_values(const int32_t* r) {
    const Args<Plain::routine> args(r);
    if (!cell::is(args[0], TypeId::string)) args[0] = formed(args[0]);
    const int32_t n = args.integer(1);
    const auto length = static_cast<int32_t>(string::length(args[0]));
    if (n > length) {
        // What insert/dup does with a character and a count of at least one, called with no frame
        // of its own: the string's own insert tells its owner.
        const Cell fill = cell::is(args[3], TypeId::none) ? cell::character(' ') : args[3];
        Cell at = args[0];
        if (!cell::truthy(args[2])) cell::set_series_index(at, series::length(args.series(0)));
        (void)string::insert(at, fill, InsertOptions{-1, false, n - length});
    }
    Cell head = args[0];
    cell::set_series_index(head, 0);
    return args.done(head);
}

// sum-values: sum's work: from a zero of the first value's kind, each value added with +.
Status sum_values(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const Cell first = act(Slot::pick, {args[0], cell::integer(1)});
    stack::push(act(Slot::make, {cell::truthy(first) ? first : cell::integer(0), cell::integer(0)}));
    const Cell plus = g_names.plus;
    const bool cells = is_block_like(cell::type(args[0]));
    const Cell count = act(Slot::length_q, {args[0]});
    const int32_t n = cell::is(count, TypeId::integer) ? cell::as_integer(count) : 0;
    for (int32_t i = 0; i < n; ++i) {
        const NodeId node = args.series(0);
        const uint32_t at = args.index(0) + static_cast<uint32_t>(i);
        if (cells && at >= series::length(node)) break;
        const Cell value = cells ? memory::buffer(node)->cells()[at] : act(Slot::pick, {args[0], cell::integer(i + 1)});
        int32_t total = 0;
        if (cell::is(args[1], TypeId::integer) && cell::is(value, TypeId::integer) &&
            !__builtin_add_overflow(cell::as_integer(args[1]), cell::as_integer(value), &total)) {
            args[1] = cell::integer(total);  // what + gives when it does not overflow
            continue;
        }
        check_argument(plus, Slot::add, 0, args[1]);
        check_argument(plus, Slot::add, 1, value);
        args[1] = act_as(plus, Slot::add, {args[1], value}, Refinements{});
    }
    return args.done(args[1]);
}

// ---- offset? ------------------------------------------------------------------------------------

// offset-between: offset?'s work: the second position's index less the first's, as index? gives
// them (blocks and strings read in place).
Status offset_between(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const auto index = [&](uint32_t i) -> int64_t {
        const TypeId t = cell::type(args[i]);
        if (t == TypeId::block || t == TypeId::string) return int64_t{args.index(i)} + 1;
        const Cell at = act(Slot::index_q, {args[i]});
        return cell::is(at, TypeId::integer) ? cell::as_integer(at) : INT64_MIN;
    };
    const int64_t first = index(0), second = index(1);
    if (first == INT64_MIN || second == INT64_MIN) error::fire(ErrorId::not_done);
    return args.done(cell::integer(static_cast<int32_t>(second - first)));
}

// ---- empty? -------------------------------------------------------------------------------------

// empty-data: empty?'s work: true for none and for a series or map whose length? is zero. It only
// computes (empty? takes no port), so closed runs call it.
Status empty_data(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const TypeId type = cell::type(args[0]);
    if (type == TypeId::none) return args.done(cell::logic(true));
    if (type == TypeId::block || type == TypeId::string)
        return args.done(cell::logic(args.index(0) >= series::length(args.series(0))));
    const Cell length = act(Slot::length_q, {args[0]});
    return args.done(cell::logic(cell::is(length, TypeId::integer) && cell::as_integer(length) == 0));
}

// ---- clean-path ---------------------------------------------------------------------------------

// clean-walk: clean-path's walk over a path whose scheme is off and whose folders are in place:
// "." and ".." dropped with the folders the latter take away, a run of / kept as one in a file!,
// a trailing / dropped unless the path starts with one, and above the root the root. Walked from
// the end, so that a ".." is met before the folder it takes away; the text is gathered reversed and
// turned round at the end, then written to a new value of the path's type in one append.
Status clean_walk(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const bool file = cell::is(args[0], TypeId::file);
    const uint32_t n = string::length(args[0]);
    // Scratch kept from call to call; nothing below runs code that could call this again before
    // the text is made.
    static std::vector<uint32_t> back, out;
    back.resize(n);  // the path's characters, last first
    out.clear();     // reversed, as the walk makes it
    {
        SeriesBuffer* const b = memory::buffer(args.series(0));
        const uint32_t unit = b->unit();
        const std::byte* const data = b->head_ptr() + size_t{args.index(0)} * unit;
        for (uint32_t i = 0; i < n; ++i) back[n - 1 - i] = series::load_unit(data + size_t{i} * unit, unit);
    }
    const bool rooted = n > 0 && back[n - 1] == '/';
    uint32_t skips = 0;
    for (uint32_t pos = 0; pos < n;) {
        if (back[pos] == '/') {
            if (!file || out.empty() || out.back() != '/') out.push_back('/');
            ++pos;
            continue;
        }
        uint32_t end = pos;
        while (end < n && back[end] != '/') ++end;
        const uint32_t length = end - pos;
        const bool up = length == 2 && back[pos] == '.' && back[pos + 1] == '.';
        const bool here = length == 1 && back[pos] == '.';
        if (up) ++skips;
        if (up || here || skips > 0) {
            if (!up && !here) --skips;
            pos = std::min(end + 1, n);  // past the name's / too
            continue;
        }
        out.insert(out.end(), back.begin() + pos, back.begin() + end);
        pos = end;
    }
    if (!out.empty() && out.back() == '/' && !rooted) out.pop_back();
    if (out.empty() && rooted) out.push_back('/');
    stack::push(string::make(static_cast<uint32_t>(out.size())));  // args[1]: the text
    for (auto c = out.rbegin(); c != out.rend(); ++c) string::append_char(args.series(1), *c);
    stack::push(act(Slot::make, {args[0], cell::integer(static_cast<int32_t>(n))}));  // args[2]: the result
    if (!out.empty()) (void)act(Slot::append, {args[2], args[1]});
    return args.done(args[2]);
}

// dirize-path: dirize's work: a copy of the path, with a / at its end when it has none there.
Status dirize_path(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const uint32_t n = string::length(args[0]);
    const bool has_slash = n > 0 && string::char_at(args.series(0), args.index(0) + n - 1) == '/';
    stack::push(act(Slot::copy, {args[0]}));  // args[1]: the copy
    if (!has_slash) (void)act(Slot::append, {args[1], cell::character('/')});
    return args.done(args[1]);
}

// split-parts: split-path's work for a path at its head whose last part is a name: a block of
// the folder part (a copy up to the name, or %./ when there is none) and a copy of the name, with
// its trailing / if it has one. None for the rest (a path at a later position, one that is only
// dots and slashes, or one whose name is . or ..), where split-path runs its Zub code.
Status split_parts(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const uint32_t n = string::length(args[0]);
    if (args.index(0) != 0 || n == 0) return args.done(cell::none());
    const NodeId node = args.series(0);
    // The name starts after the last / before the last character.
    uint32_t pos = n - 1;
    while (pos > 0 && string::char_at(node, pos - 1) != '/') --pos;
    // Dots alone, as the name or the whole path, take the Zub code's road.
    bool dots = true;
    for (uint32_t i = pos; i < n && dots; ++i) {
        const uint32_t c = string::char_at(node, i);
        dots = c == '.' || (c == '/' && i == n - 1);
    }
    if (dots) return args.done(cell::none());
    stack::push(block::make(2));  // args[1]: the result
    if (pos == 0) {
        stack::push(string::make(2, TypeId::file));  // args[2]
        string::append_literal(args.series(2), "./");
    } else {
        Refinements part;
        part.at[refinement<Slot::copy>("part")] = 1;
        stack::push(act(Slot::copy, {args[0], cell::integer(static_cast<int32_t>(pos))}, part));
    }
    block::append(args.series(1), args[2]);
    Cell name = args[0];
    cell::set_series_index(name, pos);
    stack::push(act(Slot::copy, {name}));  // args[3]
    block::append(args.series(1), args[3]);
    return args.done(args[1]);
}

// ---- mod ----------------------------------------------------------------------------------------

// mod's remainder of two integers, reckoned exactly (64 bits hold every step): the remainder made
// nonnegative by adding b. The test for a remainder that a's precision cannot tell from b never
// holds between integers, which are exact. False when b is zero or the answer leaves the integers.
bool integer_mod(int64_t a, int64_t b, int32_t& out) {
    if (b == 0) return false;
    int64_t rest = a % b;  // as % gives it: the dividend's sign
    if (rest < 0) rest += b;
    if (rest < INT32_MIN || rest > INT32_MAX) return false;
    out = static_cast<int32_t>(rest);
    return true;
}

// mod-integers: mod's work on two integers whose answer is an integer; none otherwise (other
// types, a zero b, an answer past the integers), where mod runs its Zub code, which gives that
// float or raises that error as before. It only computes, so closed runs call it.
Status mod_integers(const int32_t* r) {
    const Args<Plain::routine> args(r);
    int32_t out = 0;
    if (cell::is(args[0], TypeId::integer) && cell::is(args[1], TypeId::integer) &&
        integer_mod(args.integer(0), args.integer(1), out))
        return args.done(cell::integer(out));
    return args.done(cell::none());
}

// average-values: average's work: none for no values, else their sum as sum-values makes it
// divided by their count, with divide's checks.
Status average_values(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const Cell count = act(Slot::length_q, {args[0]});
    if (!cell::is(count, TypeId::integer) || cell::as_integer(count) == 0) return args.done(cell::none());
    ZUB_PASS(sum_values(r));  // the sum takes the values' place
    const Cell divide = action_word(Slot::divide);
    check_argument(divide, Slot::divide, 0, args[0]);
    return args.done(act(Slot::divide, {args[0], count}));
}

// ---- repend --------------------------------------------------------------------------------------

// Reduces a value as reduce does, calling `emit` with each result: a block, paren or hash!
// expression by expression, a callable as it is, anything else evaluated. May collect.
template <typename Emit>
Status reduce_each(const Cell& value, Emit emit) {
    Cell* const base = g_top;
    if (!cell::is(value, TypeId::block) && !cell::is(value, TypeId::paren) && !cell::is(value, TypeId::hash)) {
        if (type_group::in(type_group::any_function, cell::type(value))) stack::push(value);
        else ZUB_PASS(interp::eval_value(value));
        emit(g_top[-1]);
        g_top = base;
        return Status::normal;
    }
    return interp::each_expression(value, [&] {
        emit(g_top[-1]);
        g_top = base;
        return true;
    });
}

// repend-values: repend's work (series value only): into a block (without /only) the reduced
// values go at the tail as reduce/into puts them; else what reduce gives is inserted there as
// one value. Answers the series at its head.
Status repend_values(const int32_t* r) {
    const Args<Plain::routine> args(r);
    const Cell value = args[1];
    const Cell reduce_word = g_names.reduce_word;
    if (!cell::truthy(args[2]) && is_block_like(cell::type(args[0]))) {
        // The output position, as reduce/into keeps it: a value the reduction put past it is
        // kept after what comes next.
        Cell* const out = stack::push(act(Slot::tail, {args[0]}));
        const AsNative frame(reduce_word);
        ZUB_PASS(reduce_each(value, [&](const Cell& v) {
            if (cell::series_index(*out) >= series::length(cell::series_node(*out))) {
                block::append(cell::series_node(*out), v);
                cell::set_series_index(*out, series::length(cell::series_node(*out)));
            } else {
                *out = block::insert_value(*out, v, false, true);
            }
        }));
    } else {
        stack::push(cell::is(value, TypeId::block) || cell::is(value, TypeId::paren) || cell::is(value, TypeId::hash)
                        ? block::make(block::length(value))
                        : value);  // args[3]: what reduce gives
        if (cell::is(args[3], TypeId::block)) {
            const AsNative frame(reduce_word);
            ZUB_PASS(reduce_each(value, [&](const Cell& v) { block::append(args.series(3), v); }));
        } else if (!type_group::in(type_group::any_function, cell::type(value))) {
            const AsNative frame(reduce_word);
            ZUB_PASS(interp::eval_value(value));
            args[3] = g_top[-1];
        }
        const Cell reduced = args[3];
        Refinements only;
        only.at[refinement<Slot::insert>("only")] = 2;
        (void)act(Slot::insert, {act(Slot::tail, {args[0]}), reduced, cell::logic(true)}, only);
    }
    Cell head = args[0];
    cell::set_series_index(head, 0);
    return args.done(head);
}

}  // namespace

void register_routines() {
    for (uint8_t i = 0; i < kActionCount; ++i)
        g_names.actions[i] = words::global(symbol::make(registry::action_word(static_cast<Slot>(i))));
    g_names.do_word = words::global(symbol::make("do"));
    g_names.reduce_word = words::global(symbol::make("reduce"));
    g_names.plus = words::global(symbol::make("+"));
    g_names.slash = words::global(symbol::make("/"));
    g_names.collected = symbol::make("collected");
    g_names.keep = symbol::make("keep");
    g_names.collected_at = g_names.keep_at = -1;
    g_kept.fill(KeptBody{});
    g_collect = g_keep = cell::none();
    collector::add_weak_walker(keep_kept_roots);
    interp::set_kept_words(g_names.keep, g_names.collected);
    (void)function::add_routine("replace-values", replace_values);
    (void)function::add_routine("collect-run", collect_run);
    (void)function::add_routine("collect-keep", collect_keep);
    (void)function::add_routine("collect-known", collect_known);
    (void)function::add_routine("rejoin-values", rejoin_values);
    (void)function::add_routine("split-values", split_values);
    (void)function::add_routine("extract-values", extract_values);
    (void)function::add_routine("pad-values", pad_values);
    (void)function::add_routine("sum-values", sum_values);
    (void)function::add_routine("repend-values", repend_values);
    (void)function::add_routine("mod-integers", mod_integers, true);
    (void)function::add_routine("empty-data", empty_data, true);
    (void)function::add_routine("offset-between", offset_between);
    (void)function::add_routine("clean-walk", clean_walk);
    (void)function::add_routine("dirize-path", dirize_path);
    (void)function::add_routine("split-parts", split_parts);
    (void)function::add_routine("average-values", average_values);
}

}  // namespace zub::library_routines
