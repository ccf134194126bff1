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
#include <bit>
#include <cstring>
#include <functional>
#include <utility>

#include "evaluator/interp/closed.h"
#include "evaluator/lean_roads.h"

namespace zub::interp::detail::form {

using namespace tier;

namespace tier {

// What a closed run keeps (closed.h).
const Node* g_pending[stack::kFrames];
uint32_t g_count = 0;
uint32_t g_base = 0;
const Node* g_at = nullptr;
bool g_at_own = false;
const Node* g_floor = nullptr;
bool g_floor_expression = false;
bool g_active = false;
uint32_t g_open = 0;
bool g_returning = false;
bool g_broke = false;
bool g_restartable = false;

[[gnu::noinline, gnu::cold]] void fail_arg(const Node& n, Value value, ArgWord word) {
    at(n, true);
    expect_arg(n.name, cell_of(value), word);
}

// The check of a built-in's argument for its parameter `k`, with the node's frame marked (an
// operator's, a branch's).
[[gnu::always_inline]] inline void check_param(const Node& n, Value value, uint32_t k) {
    const signatures::Param& param = shape_of(n.value).param[k];
    const uint32_t id = type_id(value);
    if (id >= 64 || !((param.mask >> id) & 1)) [[unlikely]]
        fail_arg(n, value, param.word);
}

// A closed node's operand: a value, a local and a field (a closed expression's, checked before it
// ran) read inline, a pick of a local's block at one place by its exec's road inline (pick_operand),
// any other by its exec.
enum class Leaf : uint8_t { value, local, word, field, pick, other };

// Whether an operand is read where it runs, which may raise or give the run up: what the walk
// checks before it (an operator's left operand) is checked first.
constexpr bool runs(Leaf kind) { return kind == Leaf::pick || kind == Leaf::other; }

[[gnu::noinline]] Cell* find_kept(const Node& n) {
    const object::Field* field = node_field(n);
    if (!field) [[unlikely]] {  // never, while the object is kept; raised as the walk would
        at(n, true);
        error::fire(n.kind == Kind::set_path ? ErrorId::invalid_path_set : ErrorId::invalid_path, n.value);
    }
    keep_field(n, *field);
    return n.keep->slot;
}

// The value slot of the field a path of two words reaches in a closed run.
[[gnu::always_inline]] inline Cell* kept_field(const Node& n) {
    if (n.keep->moves == memory::g_moves) [[likely]]
        return n.keep->slot;
    return find_kept(n);
}

// The slot of a word not kept: a field of the running copy's object for a `self` node (self_slot).
[[gnu::noinline]] Cell* unkept_slot(const Node& n) { return n.self ? self_slot(n) : slot_of(n.value); }

// The slot of a word a closed run reads or sets, kept as its values were checked.
[[gnu::always_inline]] inline Cell* word_slot(const Node& n) {
    if (n.keep->moves == memory::g_moves) [[likely]]
        return n.keep->slot;
    return unkept_slot(n);
}

template <Leaf kind>
[[gnu::always_inline]] inline const Cell* place_of(const Node& n, Cell* values) {
    if constexpr (kind == Leaf::value) return &n.value;
    else if constexpr (kind == Leaf::local) return &values[n.value.w3];
    else if constexpr (kind == Leaf::word) return word_slot(n);
    else return kept_field(n);
}

// A pick of a local's block at a place written (`a/2`: exec_pick_local), read by the exec that
// takes it as its own exec reads it where the holder is a block and the value one a closed run
// takes; anything else by its exec, which raises or gives the run up as the path would. An
// operator on two picks (`a/2 < b/2`) makes one step, not three.
[[gnu::always_inline]] inline Value pick_operand(const Node& n, Cell* values) {
    const Cell& holder = values[n.name.w3];
    if (cell::is(holder, TypeId::block)) [[likely]] {
        const Cell* item = pick_place(holder, n.index);
        if (type_group::in(kClosedValue, cell::type(*item))) [[likely]]
            return load(*item);
    }
    return n.exec(n, values);
}

template <Leaf kind>
[[gnu::always_inline]] inline Value operand(const Node& n, Cell* values) {
    if constexpr (kind == Leaf::other) return n.exec(n, values);
    else if constexpr (kind == Leaf::pick) return pick_operand(n, values);
    else return load(*place_of<kind>(n, values));
}

// Whether a pick node's exec is exec_pick_local (execs::pick), whose road pick_operand takes:
// counted as the exec taking it is chosen.
bool pick_in_place(const Node& n) {
    if (!n.local || n.steps != 1 || n.named || n.by_word) return false;
    ++g_counters.picks_in_place;
    return true;
}

Leaf leaf_of(const Node& n) {
    switch (n.kind) {
        case Kind::value: return Leaf::value;
        case Kind::local: return Leaf::local;
        case Kind::word: return Leaf::word;
        case Kind::path: return n.two_words && !n.live ? Leaf::field : Leaf::other;
        case Kind::pick: return pick_in_place(n) ? Leaf::pick : Leaf::other;
        default: return Leaf::other;
    }
}

Value exec_value(const Node& n, Cell*) { return load(n.value); }
Value exec_local(const Node& n, Cell* values) { return load(values[n.value.w3]); }
// A closed expression's reads, whose values were checked before it ran (leaves_plain).
Value exec_word(const Node& n, Cell*) { return load(*word_slot(n)); }
Value exec_path(const Node& n, Cell*) { return load(n.two_words ? *kept_field(n) : *node_field_value(n)); }

[[gnu::noinline, gnu::cold]] void lost_pick(const Node& n) {
    if (g_restartable) throw Restart{};
    at(n, true);
    error::fire(ErrorId::invalid_path, n.value);
}

// A closed body's read of a field of the object one of its call's values holds (`a/x`), which
// no check before the run can find: read as it runs, the run given up where the value is no
// object, the field is missing or holds a value a word does not give as it is (a method to call).
// Objects made from one prototype have the field at one index: the word there is compared, and
// the field is looked up only where it is not the path's.
[[gnu::noinline]] Value path_local_found(const Node& n, Cell* values) {
    const object::Field* field = field_in(n, values[n.name.w3]);
    if (!field || !type_group::in(kClosedValue, cell::type(*field->value))) [[unlikely]]
        lost_pick(n);
    n.keep->field = field->word->w2 == n.symbol ? field->index : ~0u;
    return load(*field->value);
}
// The slot of field `n.symbol` of the object `holder` holds, at the index it was found last (objects
// made from one prototype have it at one); null where that index does not name it.
[[gnu::always_inline]] inline const Cell* field_at_kept(const Node& n, const Cell& holder) {
    const uint32_t at = n.keep->field;
    if (!cell::is(holder, TypeId::object) || at == ~0u) [[unlikely]]
        return nullptr;
    const Cell& c = context::cell_of(holder.w1);
    constexpr uint32_t kPlain = static_cast<uint32_t>(context::Kind::object) << context::kKindShift;
    SeriesBuffer* const words = memory::buffer(c.w3);
    if ((c.header & (cell_flag::stack_values | cell_flag::context_kind)) != kPlain || at >= words->length() ||
        words->cells()[at].w2 != n.symbol) [[unlikely]]
        return nullptr;
    return &memory::buffer(c.w2)->cells()[at];
}

Value exec_path_local(const Node& n, Cell* values) {
    if (const Cell* value = field_at_kept(n, values[n.name.w3]);
        value && type_group::in(kClosedValue, cell::type(*value))) [[likely]]
        return load(*value);
    return path_local_found(n, values);
}

// A pick at a place a word gives: the value its run's check found there, as nothing the run does
// changes the place or the blocks.
Value exec_pick(const Node& n, Cell* values) {
    const Cell* item = read_pick(n, values);
    if (!item || !type_group::in(kClosedValue, cell::type(*item))) [[unlikely]]
        lost_pick(n);
    return load(*item);
}

// A pick of a block a local holds, at one place (`a/2`, `b/:i` with i a local too), the commonest:
// read_pick's road for it with nothing else to ask; any other holder by exec_pick.
[[gnu::always_inline]] inline Value pick_local(const Node& n, Cell* values, int32_t k) {
    const Cell& holder = values[n.name.w3];
    if (!cell::is(holder, TypeId::block)) [[unlikely]]
        return exec_pick(n, values);
    const Cell* item = pick_place(holder, k);
    if (!type_group::in(kClosedValue, cell::type(*item))) [[unlikely]]
        lost_pick(n);
    return load(*item);
}

Value exec_pick_local(const Node& n, Cell* values) { return pick_local(n, values, n.index); }

// The slots of the words outside the call giving the places of a pick of a local's block (Keep::given),
// found again where a buffer moved since they were found.
[[gnu::noinline]] void keep_given(const Node& n) {
    Keep& k = *n.keep;
    const Cell* steps = cells_of(cell::series_node(n.value)) + cell::series_index(n.value) + 1;
    for (uint32_t s = 0; s < n.steps; ++s) {
        const Cell& word = steps[s];
        // A function's words are the running call's: the slot is another at each call.
        const bool apart = k.words >> s & 1 && word.w1 != 0 && word.w3 != context::kUnresolved &&
                           context::kind_of(word.w1) != context::Kind::function;
        k.given[s] = apart ? slot_of(word) : nullptr;
    }
    k.moves = memory::g_moves;
    ++g_counters.found_places;
}

// The slot of the word outside the call giving place `s` of a pick of a local's block.
[[gnu::always_inline]] inline const Cell* given_place(const Node& n, uint32_t s) {
    const Keep& k = *n.keep;
    if (k.moves != memory::g_moves) [[unlikely]]
        keep_given(n);
    if (const Cell* slot = k.given[s]) [[likely]]
        return slot;
    return slot_of(cells_of(cell::series_node(n.value))[cell::series_index(n.value) + 1 + s]);
}

// A pick of more places from a block a local holds (`m/2/3`, `grid/:up/:left`), each an integer
// written or a get-word's value (Keep::places): each block's place taken at once, a place of the
// call's own words read in its values. Any other holder, place or value by exec_pick, which raises
// or gives the run up as the path would.
// `locals`: every place a get-word of the call's own values (`grid/:up/:left`), known as the exec
// is chosen, so no place asks which kind it is.
template <uint32_t steps, bool locals>
[[gnu::always_inline]] inline Value pick_local_steps(const Node& n, Cell* values) {
    const Keep& k = *n.keep;
    const Cell* item = values + n.name.w3;
    for (uint32_t s = 0; s < steps; ++s) {
        if (!cell::is(*item, TypeId::block)) [[unlikely]]
            return exec_pick(n, values);
        int32_t place = k.places[s];
        if (locals) {
            const Cell& given = values[place];
            if (!cell::is(given, TypeId::integer)) [[unlikely]]
                return exec_pick(n, values);
            place = cell::as_integer(given);
        } else if ((k.slots | k.words) >> s & 1) {
            const Cell* given = values + place;
            if (k.words >> s & 1) given = given_place(n, s);
            if (!given || !cell::is(*given, TypeId::integer)) [[unlikely]]
                return exec_pick(n, values);
            place = cell::as_integer(*given);
        }
        item = pick_place(*item, place);
    }
    if (!type_group::in(kClosedValue, cell::type(*item))) [[unlikely]]
        return exec_pick(n, values);
    return load(*item);
}

template <uint32_t steps, bool locals>
Value exec_pick_local_steps(const Node& n, Cell* values) {
    return pick_local_steps<steps, locals>(n, values);
}

// A run that gives up where a pick cannot be taken (a body that picks, a round that gives up) reads
// it as it runs.
Value exec_pick_kept(const Node& n, Cell* values) {
    if (g_restartable) return exec_pick(n, values);
    return load(*n.keep->slot);
}
Value exec_pick_kept_local(const Node& n, Cell* values) {
    if (!g_restartable) return load(*n.keep->slot);
    const Cell& place = values[n.path.w3];
    if (!cell::is(place, TypeId::integer)) [[unlikely]]
        return exec_pick(n, values);
    return pick_local(n, values, cell::as_integer(place));
}
template <uint32_t steps, bool locals>
Value exec_pick_kept_steps(const Node& n, Cell* values) {
    if (!g_restartable) return load(*n.keep->slot);
    return pick_local_steps<steps, locals>(n, values);
}

// The place step `s` of a pick_at node's path (or a set-path's of a pick's places) gives in a run
// that may give up: a paren's by its exec (`paren`, moved past it), else read in place; one that
// cannot be read gives the run up.
[[gnu::always_inline]] inline Cell place_given(const Node& n, uint32_t s, const Node* const*& paren, Cell* values) {
    // Found again at each step: a paren's exec runs code between them.
    const Cell& step = cells_of(cell::series_node(n.value))[cell::series_index(n.value) + 1 + s];
    Cell place;
    if (cell::is(step, TypeId::paren)) {
        const Node& p = **paren++;
        place = cell_of(p.exec(p, values));
    } else if (!read_place(step, paren, place)) [[unlikely]] {
        throw Restart{};
    }
    return place;
}

// A pick with parens among its places, run only in a round that gives up (Node::gives_up): its word
// and places read as it runs, each paren by its exec; a place, holder or value the path would take
// otherwise (a call, a string, a key missing) gives the round up, and the path runs plainly.
Value exec_pick_at(const Node& n, Cell* values) {
    ZUB_ASSERT(g_restartable);
    const Cell* word = n.local ? values + n.name.w3 : slot_of(n.name);
    if (!word) [[unlikely]]
        throw Restart{};
    // Taken before the places: a paren may set the word, and the path took its value first.
    Value holder = load(*word);
    const Node* const* paren = n.child;
    for (uint32_t s = 0; s < n.steps; ++s) {
        const Cell place = place_given(n, s, paren, values);
        // A round that gives up changes no series before its last pick: the blocks stand.
        const Cell* item = pick_at_step(cell_of(holder), place, s + 1 == n.steps);
        if (!item) throw Restart{};
        holder = load(*item);
    }
    if (!type_group::in(kClosedValue, cell::type(cell_of(holder)))) [[unlikely]]
        throw Restart{};
    return holder;
}

// The same of a local's block at the one place a paren gives (`b/(i + 1)`): nothing to find of
// the path's cells, the block's place taken at once.
Value exec_pick_at_local(const Node& n, Cell* values) {
    ZUB_ASSERT(g_restartable);
    // Taken before the place: the paren may set the word, and the path took its value first.
    const Cell holder = cell_of(load(values[n.name.w3]));
    const Node& p = *n.child[0];
    const Cell place = cell_of(p.exec(p, values));
    const Cell* item = cell::is(holder, TypeId::block) && cell::is(place, TypeId::integer)
                           ? pick_place(holder, cell::as_integer(place))
                           : pick_at_step(holder, place, true);
    if (!item || !type_group::in(kClosedValue, cell::type(*item))) [[unlikely]]
        throw Restart{};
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
    n.keep->word->header |= cell_flag::word_set;
    if (context::names_call(slot) || cell::is(cell_of(v), TypeId::op)) [[unlikely]]
        note_field_store(n, slot, cell_of(v));
    store(slot, v);
    return v;
}

[[gnu::noinline, gnu::cold]] void lost_target(const Node& n, Value v);

// The words outside its call a body's run that may give up (g_restartable) has set, each with the
// value it held: put back, latest first, where the run is given up, so the run made again the plain way
// finds them as the given-up one did. Each set-word logs once a run (Keep::logged): the earliest
// entry of a word, put back last, holds what it held as the run began, and a recursive body setting
// a counter at each call logs it once. A run sets no more than its body's set-words of such words
// (a body setting them calls no other that does, and holds no loop); past kMaxUndo it gives up.
struct Undo {
    Cell word;
    Cell old;
};
constexpr uint32_t kMaxUndo = 32;
Undo g_undo[kMaxUndo];
uint32_t g_undo_count = 0;
// The run that may give up in progress, numbered as each begins and as one is given up (whose
// entries are then put back): a set-word that logged under this number has its entry in the log.
uint64_t g_undo_run = 0;

[[gnu::noinline]] void note_undo(const Node& n) {
    const Cell* slot = n.keep->moves == memory::g_moves ? n.keep->slot : slot_of(n.value);
    if (g_undo_count == kMaxUndo || !slot) [[unlikely]]
        throw Restart{};
    g_undo[g_undo_count++] = Undo{n.value, *slot};
    n.keep->logged = g_undo_run;
}

// Puts back the words set since the log held `base` entries.
[[gnu::noinline, gnu::cold]] void undo_sets(uint32_t base) {
    while (g_undo_count > base) {
        const Undo& u = g_undo[--g_undo_count];
        ++g_counters.undone_sets;
        // Straight, as the set was: the old value was found plain as the run began.
        context::store_any(u.word, u.old);
    }
}

// The cells of blocks and strings a round that may give up (Node::gives_up) changed in place by
// poke or swap before a pick it could not take, each with what it held: put back, latest first,
// where the round is given up, so the round made again the plain way finds them as the walk would.
// Kept by the series' node and the unit's offset from its head, never a pointer: nothing in a round
// moves a buffer (no append or insert before its last pick, nothing collected), and a buffer found
// again by its node holds wherever it lies. A round makes at most one change a node (it holds no
// loop, and the bodies it calls change no series), so restart_round bounds a round's changes by
// kMaxCells as it is judged; the check here only keeps that promise.
struct CellUndo {
    NodeId node;
    uint32_t at;  // the unit's byte offset from the series' head
    uint32_t unit;
    Cell old;
};
CellUndo g_cells[kMaxCells];
uint32_t g_cell_count = 0;

// Notes the unit at byte offset `at` of series `node`, its buffer `b`, before a change to it.
[[gnu::always_inline]] inline void note_cell(NodeId node, SeriesBuffer* b, uint32_t at) {
    if (g_cell_count == kMaxCells) [[unlikely]]
        throw Restart{};
    CellUndo& u = g_cells[g_cell_count++];
    u.node = node;
    u.at = at;
    u.unit = b->unit();
    if (u.unit == sizeof(Cell)) [[likely]]
        store(u.old, load(*reinterpret_cast<const Cell*>(b->head_ptr() + at)));
    else std::memcpy(&u.old, b->head_ptr() + at, u.unit);
}

// Puts back the cells changed since the log held `base` entries.
[[gnu::noinline, gnu::cold]] void undo_cells(uint32_t base) {
    while (g_cell_count > base) {
        const CellUndo& u = g_cells[--g_cell_count];
        ++g_counters.undone_cells;
        std::memcpy(memory::buffer(u.node)->head_ptr() + u.at, &u.old, u.unit);
    }
}

// A set of a word outside the function's context, its context's values stored straight: found so
// (target_plain) as the run's values were checked. `logged`: of a body whose run may give up.
template <Leaf kind, bool logged = false>
Value exec_set_outer(const Node& n, Cell* values) {
    const Value v = operand<kind>(*n.child[0], values);
    if constexpr (logged)
        if (g_restartable && n.keep->logged != g_undo_run) note_undo(n);
    if (n.keep->moves == memory::g_moves) [[likely]] {
        if (n.keep->word) n.keep->word->header |= cell_flag::word_set;  // an object's field: set
        // The store rule has nothing to do: target_plain found no callable there as the run
        // began (the running copy's, for a `self` node), and a closed run sets only values a word
        // gives as it is.
        store(*n.keep->slot, v);
    } else if (Cell* slot = n.self ? self_slot(n) : nullptr) {
        context::word_at(self_context(n), n.value.w3).header |= cell_flag::word_set;
        store(*slot, v);
    } else if (n.self || !context::store_direct(n.value.w1, n.value.w3, cell_of(v))) [[unlikely]] {
        lost_target(n, v);
    }
    return v;
}

// A ruled set (`cb: :f`): any value, so stored by the store rule; nothing else the run does reads
// the word or sets it straight, and the run checked that neither word holds an operator.
Value exec_set_ruled(const Node& n, Cell*) {
    const Cell value = *word_slot(*n.child[0]);  // before the store: the word may be its own
    if (n.keep->moves == memory::g_moves) [[likely]] {
        if (n.keep->word) n.keep->word->header |= cell_flag::word_set;
        context::assign(n.value.w1, n.value.w3, *n.keep->slot, value);
    } else if (!context::store_direct(n.value.w1, n.value.w3, value)) [[unlikely]] {
        lost_target(n, load(value));
    }
    return load(value);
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
// arguments (an operator's two, a computing call's), checked, pushed for it as a lean call lays
// them; through a path of refinements (`refined`: Form::refs' entries, its refinements then its
// arguments' parameters) each past the fixed ones put in its parameter's place, as a path's call
// lays them.
template <bool refined>
[[gnu::always_inline]] inline Value builtin_entry(const Node& n, const Value* args, uint32_t count,
                                                  const int32_t* refinements) {
    at(n, true);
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
    const uint32_t fixed = refined ? shape.fixed : count;
    for (uint32_t k = 0; k < fixed; ++k) store(*stack::push_slot(), args[k]);
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());
    if constexpr (refined)
        for (uint32_t k = fixed; k < count; ++k) store(base[refinements[shape.refinements + k]], args[k]);
    g_args = base;
    if (cell::is(n.value, TypeId::native)) (void)natives::g_entries[native::entry_number(n.value) - 1](refinements);
    else actions::g_entries[native::entry_number(n.value) - 1](refinements);
    const Value result = load(*base);
    g_args = args_before;
    g_top = base;
    pending_again(top, pending, position);
    return result;
}

[[gnu::noinline]] Value call_builtin(const Node& n, const Value* args, uint32_t count) {
    return builtin_entry<false>(n, args, count, kNoRefinements.data());
}

[[gnu::noinline]] Value call_refined(const Node& n, const Value* args, uint32_t count, const int32_t* refined) {
    return builtin_entry<true>(n, args, count, refined);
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
    at(n, true);
    check_param(n, left, 0);
    check_param(n, right, 1);
    const Value args[2] = {left, right};
    return call_builtin(n, args, 2);
}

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
[[gnu::always_inline]] inline void lean_args(const Node& n, Cell* values, Cell* args, uint32_t count) {
    const signatures::Param* const params = shape_of(n.value).param;
    for (uint32_t k = 0; k < count; ++k) {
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
    lean_args<false>(n, values, args, n.count);
    Cell out;
    if (!lean_road(n, args, out)) [[unlikely]]
        return lean_by_entry(n, args);
    return load(out);
}

// The same of an action whose road is inline (lean_roads.h) and takes `count` arguments: no
// dispatch over every action's road, its arguments' loop unrolled.
template <uint32_t count, bool (*road)(const Cell*, Cell&)>
Value exec_lean_of(const Node& n, Cell* values) {
    Cell args[count];
    lean_args<false>(n, values, args, count);
    Cell out;
    if (!road(args, out)) [[unlikely]]
        return lean_by_entry(n, args);
    return load(out);
}

// put whose series is a map, by its road; a text key the map lacks, which the road leaves as it must
// be copied, stored where its lookup ended (map::store_missing) under the guard lean_by_entry would
// hold, with no second lookup by the action's entry.
Value exec_map_put(const Node& n, Cell* values) {
    Cell args[3];
    lean_args<false>(n, values, args, 3);
    Cell out;
    if (!cell::is(args[0], TypeId::map)) [[unlikely]] {
        if (!actions::lean(Slot::put, args, out)) return lean_by_entry(n, args);
        return load(out);
    }
    hash_index::MapProbe missed;
    switch (map::lean_put_or_miss(args[0], args[1], args[2], out, missed)) {
        case map::Put::done: return load(out);
        case map::Put::no: return lean_by_entry(n, args);
        case map::Put::missing: break;
    }
    const collector::Guard hold;
    map::store_missing(args[0], args[1], args[2], missed);
    return load(args[2]);
}

// A lean call's exec: by its action's inline road where it has one.
Exec lean_exec(const Node& n) {
    using namespace actions::roads;
    const auto slot = static_cast<Slot>(native::entry_number(n.value) - 1);
    const auto arity = [&](uint32_t count) { return n.count == count; };
    switch (slot) {
        case Slot::at: return arity(2) ? exec_lean_of<2, lean_position<Slot::at>> : exec_lean;
        case Slot::skip: return arity(2) ? exec_lean_of<2, lean_position<Slot::skip>> : exec_lean;
        case Slot::pick: return arity(2) ? exec_lean_of<2, lean_pick> : exec_lean;
        case Slot::swap: return arity(2) ? exec_lean_of<2, lean_swap> : exec_lean;
        case Slot::length_q: return arity(1) ? exec_lean_of<1, lean_length> : exec_lean;
        case Slot::select: return arity(2) ? exec_lean_of<2, map_select_road> : exec_lean;
        case Slot::find:
            if (!arity(2)) return exec_lean;
            return n.tested ? exec_lean_of<2, map_find_road<true>> : exec_lean_of<2, map_find_road<false>>;
        case Slot::put: return arity(3) ? exec_map_put : exec_lean;
        default: return exec_lean;
    }
}

// A lean call that only reads, in a body that picks (Form::restarts): where its road cannot answer,
// or answers a value a word does not give as it is, the run is given up and made the plain way,
// which raises what the walk raises. Outside such a run (an expression of the body run closed on its
// own), as any lean call.
Value exec_lean_read(const Node& n, Cell* values) {
    if (!g_restartable) return exec_lean(n, values);
    Cell args[kMaxLean];
    lean_args<true>(n, values, args, n.count);
    Cell out;
    if (!lean_road(n, args, out) || !type_group::in(kClosedValue, cell::type(out))) [[unlikely]]
        throw Restart{};
    return load(out);
}

// The same of select or find whose series is a map, by map_select_road or map_find_road.
template <uint32_t count, bool (*road)(const Cell*, Cell&)>
Value exec_lean_read_of(const Node& n, Cell* values) {
    if (!g_restartable) return exec_lean_of<count, road>(n, values);
    Cell args[count];
    lean_args<true>(n, values, args, count);
    Cell out;
    if (!road(args, out) || !type_group::in(kClosedValue, cell::type(out))) [[unlikely]]
        throw Restart{};
    return load(out);
}

Exec lean_read_exec(const Node& n) {
    const auto slot = static_cast<Slot>(native::entry_number(n.value) - 1);
    if (n.count != 2) return exec_lean_read;
    if (slot == Slot::select) return exec_lean_read_of<2, map_select_road>;
    if (slot != Slot::find) return exec_lean_read;
    return n.tested ? exec_lean_read_of<2, map_find_road<true>> : exec_lean_read_of<2, map_find_road<false>>;
}

// A poke of series args[0] at place args[1] with value args[2] by its lean road, the unit it
// changes logged first (note_cell); where the road would not take it, the run is given up.
[[gnu::always_inline]] inline Value poke_logged(Cell* args) {
    const int64_t at = actions::roads::lean_poke_at(args[0], args[1], args[2]);
    if (at < 0) [[unlikely]]
        throw Restart{};
    const NodeId node = cell::series_node(args[0]);
    note_cell(node, memory::buffer(node), static_cast<uint32_t>(at));
    actions::roads::lean_poke(args, args[0]);  // its value, the one poked
    return load(args[0]);
}

// poke and swap in a round that may give up, where they log (Node::logs_cells): made by the lean
// road with the cells they change logged first (note_cell); a call the road does not take (an
// index out of range, a value that widens a string, a series another may watch) gives the round
// up, and the plain road makes it, raising what the walk raises. Anywhere else, as any lean call.
Value exec_poke_logged(const Node& n, Cell* values) {
    if (!g_restartable) return exec_lean(n, values);
    Cell args[3];
    lean_args<true>(n, values, args, 3);
    return poke_logged(args);
}

// swap of two blocks' (or parens') heads nobody watches, as its lean road makes it: the cells
// exchanged in place, each logged first; at either's tail nothing changes. The first series its
// value.
Value exec_swap_logged(const Node& n, Cell* values) {
    if (!g_restartable) return exec_lean_of<2, actions::roads::lean_swap>(n, values);
    Cell args[2];
    lean_args<true>(n, values, args, 2);
    const auto cells = [](const Cell& c) {
        return (cell::is(c, TypeId::block) || cell::is(c, TypeId::paren)) &&
               !(memory::buffer(cell::series_node(c))->flags & series_flag::watched);
    };
    if (!cells(args[0]) || !cells(args[1])) [[unlikely]]
        throw Restart{};
    const NodeId x = cell::series_node(args[0]);
    const NodeId y = cell::series_node(args[1]);
    SeriesBuffer* bx = memory::buffer(x);
    SeriesBuffer* by = memory::buffer(y);
    const int64_t i = actions::roads::head_of(args[0]);
    const int64_t j = actions::roads::head_of(args[1]);
    if (i < actions::roads::units_in(bx) && j < actions::roads::units_in(by)) {
        note_cell(x, bx, static_cast<uint32_t>(i * sizeof(Cell)));
        note_cell(y, by, static_cast<uint32_t>(j * sizeof(Cell)));
        Cell* a = bx->cells() + i;
        Cell* b = by->cells() + j;
        const Value va = load(*a);
        store(*a, load(*b));
        store(*b, va);
    }
    return load(args[0]);
}

// A set-path of a pick's places (`b/:i: v`, `b/(i + 1): v`), made only in a round that may give up,
// where it logs (closed_unit, restart_round): its value first, then its word and each place, as
// the path takes them after the value; each place but the last a block's at an integer, the last
// stored by a poke's lean road with the cell logged first. Anything else (a map, an object, a place
// out of range, a watched block) gives the round up, and the path runs plainly.
Value exec_set_pick(const Node& n, Cell* values) {
    ZUB_ASSERT(g_restartable && n.logs_cells);
    const Node& value = *n.child[0];
    Cell args[3] = {cell::none(), cell::none(), cell::none()};  // the holder and place set at the last step
    store(args[2], value.exec(value, values));
    const Cell* word = n.local ? values + n.name.w3 : slot_of(n.name);
    if (!word) [[unlikely]]
        throw Restart{};
    Cell holder = *word;
    const Node* const* paren = n.child + 1;
    for (uint32_t s = 0; s < n.steps; ++s) {
        const Cell place = place_given(n, s, paren, values);
        if (!cell::is(holder, TypeId::block) || !cell::is(place, TypeId::integer)) [[unlikely]]
            throw Restart{};
        if (s + 1 < n.steps) {
            holder = *pick_place(holder, cell::as_integer(place));
            continue;
        }
        args[0] = holder;
        args[1] = place;
    }
    return poke_logged(args);
}

// A computing routine's call: its arguments laid out for its entry, as invoke lays them.
// A routine's entry over `count` arguments, laid out as invoke lays them, the node named first.
Value routine_over(const Node& n, const Value* args, uint32_t count) {
    at(n, true);
    Cell* const base = g_top;
    Cell* const args_before = g_args;
    for (uint32_t k = 0; k < count; ++k) store(*stack::push_slot(), args[k]);
    g_args = base;
    (void)run_routine(n.value);
    const Value result = load(*base);
    g_args = args_before;
    g_top = base;
    return result;
}

// A call node's arguments, each run in turn.
inline void exec_arguments(const Node& n, Cell* values, Value* args) {
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = *n.child[k];
        args[k] = a.exec(a, values);
    }
}

// A built-in call node's arguments, each run in turn and checked as it is known, as the walk checks
// each as it fetches it: one a parameter does not take raises before the next runs. `refined`: the
// node's Form::refs entries, where each argument's parameter lies.
[[gnu::always_inline]] inline void checked_arguments(const Node& n, Cell* values, Value* args, uint32_t count,
                                                     const int32_t* refined = nullptr) {
    const signatures::Shape& shape = shape_of(n.value);
    for (uint32_t k = 0; k < count; ++k) {
        const Node& a = *n.child[k];
        const Value v = a.exec(a, values);
        const signatures::Param& param = shape.param[refined ? refined[shape.refinements + k] : k];
        const uint32_t id = type_id(v);
        if (id >= 64 || !((param.mask >> id) & 1)) [[unlikely]]
            fail_arg(n, v, param.word);
        args[k] = v;
    }
}

Value exec_routine(const Node& n, Cell* values) {
    Value args[kMaxComputed];
    exec_arguments(n, values, args);
    return routine_over(n, args, n.count);
}

// A computing built-in's call of `count` arguments: its frame stands while its arguments run.
template <uint32_t count>
Value exec_builtin(const Node& n, Cell* values) {
    if constexpr (count == 0) {
        return call_builtin(n, nullptr, 0);
    } else {
        Value args[count];
        checked_arguments(n, values, args, count);
        return call_builtin(n, args, count);
    }
}

[[gnu::noinline, gnu::cold]] void made_too_much() {
    ++g_counters.made_restarts;
    throw Restart{true};
}

// After a value made by a closed body's node (`metered`): a body may run any number of times in one
// run, and nothing it made is collected until the run ends, so a run that may give up is given up
// once the bytes in use pass the point the collector asked for a cycle at by kMadePastAsk, and the
// call made again the plain way, whose entry collects what it dropped. The heap then grows no
// further past the asking than the collector's own room for it (kCycleRoom): block_trees, whose runs
// make trees of megabytes, peaked 4 MB higher with runs given up only once they made the budget.
// A run begins where a cycle asked for has been served (between expressions, at a call's entry),
// but within a section that holds collections off (a sort's comparisons), where the plain call
// makes the same values.
constexpr uint64_t kMadePastAsk = uint64_t{512} << 10;

template <bool metered>
[[gnu::always_inline]] inline void after_made() {
    if constexpr (metered) {
        const collector::State& gc = collector::g_state;
        if (gc.requested && g_restartable && gc.used > gc.request_at + kMadePastAsk) [[unlikely]]
            made_too_much();
    }
}

// A call of a built-in that makes a new value (copy, form): made as a computing call is, under a
// collector guard, as the run's values in registers are no roots. Nothing in a closed run
// collects; the safe point after it does, and finds what the run dropped.
template <bool metered>
Value exec_allocating(const Node& n, Cell* values) {
    Value args[kMaxComputed];
    checked_arguments(n, values, args, n.count);
    ++g_counters.closed_allocations;
    Value made;
    {
        const collector::Guard hold;
        made = call_builtin(n, args, n.count);
    }
    after_made<metered>();
    return made;
}

// A refined call's Form::refs entries (its refinements, then its arguments' parameters), in the form
// its node is of: the one whose number its block's spare word holds (its own block, or one it
// claimed), which stands while a closed run of it is in progress.
const int32_t* refinements_of(const Node& n) {
    const uint32_t number = memory::buffer(n.block)->spare;
    ZUB_ASSERT(numbered(number) && number <= g_forms.size() && g_forms[number - 1]->epoch == context::g_epoch);
    const Form& f = *g_forms[number - 1];
    ZUB_ASSERT(&n >= f.nodes.data() && &n < f.nodes.data() + f.nodes.size());
    return f.refs.data() + n.refs - 1;
}

// The same through a path of its refinements (`copy/part s 5`).
template <bool metered>
Value exec_allocating_refined(const Node& n, Cell* values) {
    const int32_t* const refined = refinements_of(n);
    Value args[kMaxComputed];
    checked_arguments(n, values, args, n.count, refined);
    ++g_counters.closed_allocations;
    Value made;
    {
        const collector::Guard hold;
        made = call_refined(n, args, n.count, refined);
    }
    after_made<metered>();
    return made;
}

// reduce over its block in place: the native's frame stands while its expressions run, each value
// appended to the block made as it is known, as the native appends it. The block, held in a
// register, is no root: nothing collects while the run holds it (exec_allocating).
template <bool metered>
Value exec_reduce(const Node& n, Cell* values) {
    const Node& seq = *n.child[0];
    ++g_counters.closed_allocations;
    Cell made;
    {
        const collector::Guard hold;
        made = block::make(seq.size);
        const NodeId node = cell::series_node(made);
        for (uint32_t k = 0; k < seq.size; ++k) {
            const Node& e = *seq.child[k];
            block::append(node, cell_of(e.exec(e, values)));
        }
    }
    after_made<metered>();
    return value_of(made);
}

// not's call, answered in place: it takes any value, so nothing it is given raises.
Value exec_not(const Node& n, Cell* values) {
    const Node& a = *n.child[0];
    return value_of(cell::logic(!cell::truthy(cell_of(a.exec(a, values)))));
}

// A routine operator's operand, checked against its routine's spec as the walk checks it as it
// fetches it: its argument cache made first where no call made it yet, collecting nothing.
void check_routine_operand(const Node& n, Value value, uint32_t k) {
    const collector::Guard hold;
    const Cell& cache = function::arg_cache(n.value);
    const Cell& types = cells_of(cell::series_node(cell::is(cache, TypeId::block) ? cache : build_cache(n.value)))[k];
    if (typeset::contains(types, cell::type(cell_of(value)))) return;
    expect_arg(n.name, cell_of(value), ArgWord{function::context_of(n.value), k});
}

[[gnu::noinline, gnu::cold]] void check_left(const Node& n, Value left) {
    at(n, true);
    if (routine_operator(n.fast)) check_routine_operand(n, left, 0);
    else check_param(n, left, 0);
}

// A routine operator's operands that are not both integers: each checked as the walk checks it,
// then its routine's entry called over them as a computing routine's is.
[[gnu::noinline, gnu::cold]] Value routine_operands(const Node& n, Value left, Value right) {
    at(n, true);
    check_routine_operand(n, left, 0);
    check_routine_operand(n, right, 1);
    const Value args[2] = {left, right};
    return routine_over(n, args, 2);
}

// An operator's operands that are not both integers: numbers (a float on either side) and strings
// compared answered in place, anything else called.
[[gnu::noinline]] Value not_integers(const Node& n, Value left, Value right) {
    if (routine_operator(n.fast)) return routine_operands(n, left, right);
    Cell result = cell_of(left);
    if (operator_result(n.fast, result, cell_of(right))) return value_of(result);
    return call_operator(n, left, right);
}

// An operand of an operator as its type and integer payload, read field by field from where it
// lies (a value or a local) or from the vector its exec gave, and the whole value when it is
// needed. `held`: taken whole as it is read, as what runs after it may set where it lies.
template <Leaf kind, bool held = false>
struct Operand {
    static constexpr bool whole = runs(kind) || held;
    const Cell* cell = nullptr;
    Value v;
    Operand(const Node& n, Cell* values) {
        if constexpr (runs(kind)) v = operand<kind>(n, values);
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
    const Operand<left_kind, runs(right_kind)> left(*n.child[0], values);
    constexpr auto integer = static_cast<uint32_t>(TypeId::integer);
    if constexpr (runs(right_kind)) {
        // The left operand is checked before a right one that runs: a routine's takes integers only.
        const uint32_t t = left.type();
        if (t != integer && (routine_operator(op) || t != static_cast<uint32_t>(TypeId::float_))) [[unlikely]]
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
    if constexpr (comparison(op)) {
        // Two characters, as operator_result answers them: a loop over a string's characters
        // compares them at every round.
        constexpr auto character = static_cast<uint32_t>(TypeId::char_);
        if (left.type() == character && right.type() == character) {
            int32_t r;
            integer_op(op, left.integer(), right.integer(), r);
            return value_of(cell::logic(r != 0));
        }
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
        case Fast::modulo: return exec_op<left, right, Fast::modulo>;
        case Fast::divide: return exec_op<left, right, Fast::divide>;
        case Fast::and_: return exec_op<left, right, Fast::and_>;
        case Fast::or_: return exec_op<left, right, Fast::or_>;
        case Fast::xor_: return exec_op<left, right, Fast::xor_>;
        case Fast::shift_left: return exec_op<left, right, Fast::shift_left>;
        case Fast::shift_right: return exec_op<left, right, Fast::shift_right>;
        case Fast::shift_logical: return exec_op<left, right, Fast::shift_logical>;
        case Fast::none: return exec_op<left, right, Fast::none>;  // an operator that computes: called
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
        case Leaf::pick: return make.template operator()<Leaf::pick>();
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

// switch: the native's frame stands while its value and chosen block run. Its cases block is one
// the form claimed, which nothing a closed run makes changes: its seqs hold every block it finds.
Value exec_switch(const Node& n, Cell* values) {
    const Node& v = *n.child[0];
    const Value value = v.exec(v, values);
    const Node* seq = n.refs ? n.child[n.size - 1] : nullptr;
    const Cell c = cell_of(value);
    if (const int32_t chosen = switch_hashed(n, c); chosen >= 0) {
        if (chosen) seq = n.child[chosen];
    } else if (Cell body; natives::switch_case(c, n.child[1]->value, body)) {
        seq = case_seq(n, body);
        ZUB_ASSERT(seq);
    }
    return seq ? seq->exec(*seq, values) : value_of(cell::none());
}

[[gnu::noinline, gnu::cold]] void no_condition(const Node& n) {
    at(n, true);
    cell::no_condition();
}

// case: the native's frame stands while its conditions and the chosen block run.
Value exec_case(const Node& n, Cell* values) {
    for (uint32_t k = 1; k < n.size; k += 2) {
        const Node& c = *n.child[k];
        const Value v = c.exec(c, values);
        if (type_id(v) == static_cast<uint32_t>(TypeId::unset)) [[unlikely]]
            no_condition(n);
        if (!cell::truthy(cell_of(v))) continue;
        const Node& seq = *n.child[k + 1];
        return seq.exec(seq, values);
    }
    return value_of(cell::none());
}

// any or all: the native's frame stands while its expressions run, each tested as it is known.
template <bool any>
Value exec_any_all(const Node& n, Cell* values) {
    const Node& seq = *n.child[0];
    Value last = value_of(cell::none());
    for (uint32_t k = 0; k < seq.size; ++k) {
        const Node& e = *seq.child[k];
        last = e.exec(e, values);
        if (cell::truthy(cell_of(last)) == any) return any ? last : value_of(cell::none());
    }
    return any ? value_of(cell::none()) : last;
}

// A closed call's argument that its function's spec types, checked as the walk checks it as it
// fetches it. In progress then is the call noted last, itself.
[[gnu::noinline]] void check_typed(const Node& n, const Cell& fn, uint32_t k, const Cell& value) {
    const Cell& types = cells_of(cell::series_node(function::arg_cache(fn)))[k];
    if (typeset::contains(types, cell::type(value))) return;
    g_at = nullptr;
    expect_arg(n.name, value, ArgWord{function::context_of(fn), k});
}

// Whether a call at `depth` has anything to do before its frame (call_limits).
[[gnu::always_inline]] inline bool at_limits(uint32_t depth) {
    return depth::stack_pointer() < depth::g_limit || collector::g_state.requested || depth >= stack::g_function_frames;
}

// What a call does before its frame: a deep enough C stack, an interrupt served, and room for
// its frame, each raising at the call with the frames over it.
[[gnu::noinline]] void call_limits(const Node& n, uint32_t depth) {
    at(n, false);
    depth::check();
    collector::interrupt_point();
    if (depth >= stack::g_function_frames) stack::frame_overflow();
}

// A shared form's run (Form::self) for the copy `fn`'s body is, over the values in `own`.
[[gnu::noinline]] Value run_instance(const Cell& fn, const Form& callee, Cell* own) {
    const Instance copy(callee, fn);
    const Node& root = *callee.top;
    return root.exec(root, own);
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
    const Value v = callee.self ? run_instance(fn, callee, own) : root.exec(root, own);
    g_base = base;
    g_returning = false;  // a return's value is its call's
    if (g_count) [[likely]]
        --g_count;
    return v;
}

// A closed call by node `n` noted before its arguments, as the walk marks its frame: its depth,
// checked against the limits.
[[gnu::always_inline]] inline uint32_t note_call(const Node& n) {
    const uint32_t depth = g_base + n.above;
    if (at_limits(depth)) [[unlikely]]
        call_limits(n, depth);
    ZUB_ASSERT(g_count < stack::kFrames);
    g_pending[g_count++] = &n;
    return depth;
}

// A closed call of function `fn` by `callee`, its body's form, by node `n`.
[[gnu::always_inline]] inline Value call_of(const Node& n, Cell* values, const Cell& fn, const Form& callee,
                                            int32_t plan) {
    const uint32_t depth = note_call(n);
    Cell own[kMaxValues];
    const bool typed = !Plan::default_types(plan);
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = *n.child[k];
        store(own[k], a.exec(a, values));
        if (typed) [[unlikely]]
            check_typed(n, fn, k, own[k]);
    }
    return closed_body(fn, callee, plan, own, depth);
}

// A closed function's call: its frame noted before its arguments, as the walk marks it.
Value exec_call(const Node& n, Cell* values) { return call_of(n, values, n.value, *n.callee, n.keep->plan); }

// The function a closed body's method node calls (`a/area`, Node::live): the field of the object
// its call's value holds, judged as it is called (live_callee); the run given up where there is
// none, or one a closed run does not call.
[[gnu::noinline]] Cell live_method(const Node& n, Cell* values) {
    const Cell& holder = values[n.index - 1];
    const Cell* fn = field_at_kept(n, holder);
    if (!fn) {
        const object::Field* field = field_in(n, holder);
        if (!field) throw Restart{};
        n.keep->field = field->word->w2 == n.symbol ? field->index : ~0u;
        fn = field->value;
    }
    bool later = false;
    if (!live_callee(n, *fn, later)) throw Restart{false, later};
    ++g_counters.live_methods;
    return *fn;
}

// A closed body's call of a method through one of its call's values, which no check before the
// run can find: judged as it is made (live_method). The node's callee and plan are read before
// the call, which may judge the node again for another object (a recursion). A round's or an
// expression's such node was judged as it started (method_closed), and so is called.
Value exec_method_live(const Node& n, Cell* values) {
    if (!g_restartable) return exec_call(n, values);
    const Cell fn = live_method(n, values);
    return call_of(n, values, fn, *n.callee, n.keep->plan);
}

// A closed call's arguments, each run in order into its place in `own`.
template <uint32_t... k>
[[gnu::always_inline]] inline void arguments_in(const Node& n, Cell* values, Cell* own,
                                                std::integer_sequence<uint32_t, k...>) {
    ((store(own[k], n.child[k]->exec(*n.child[k], values))), ...);
}

[[gnu::noinline, gnu::cold]] Value call_planned(const Node& n, Cell* values);

// The same of a function of `count` arguments (one to three), none typed, with no refinement and
// no /local, as most are: call_of with its arguments' loop unrolled and no tail to fill. A callee
// of another plan (a method's or dynamic node's, judged as its run begins) is called by exec_call,
// from then on (call_planned).
template <uint32_t count>
Value exec_call_few(const Node& n, Cell* values) {
    constexpr auto kPlain = static_cast<int32_t>(count | Plan::kDefaultTypes);
    if (n.keep->plan != kPlain) [[unlikely]]
        return call_planned(n, values);
    const uint32_t depth = note_call(n);
    Cell own[count];
    arguments_in(n, values, own, std::make_integer_sequence<uint32_t, count>{});
    return closed_body(n.value, *n.callee, kPlain, own, depth);
}

// The node's exec becomes exec_call, which lays out any plan: a callee met with another plan once
// is likely met again.
Value call_planned(const Node& n, Cell* values) {
    n.exec = exec_call;
    return exec_call(n, values);
}

// The form that runs the body `body` of function `fn` for a call through a value where the
// node's keep holds another's (two calls through one value each see the same function): the body's
// own, or the one another copy compiled that serves it (share_form), either found so as the run
// began (through_plain); nothing in a closed run changes or binds a block.
[[gnu::noinline]] const Form* through_form(const Cell& fn, NodeId body) {
    const uint32_t number = memory::buffer(body)->spare;
    if (numbered(number) && number <= g_forms.size() && g_forms[number - 1]->block == body) {
        ZUB_ASSERT(still_current(*g_forms[number - 1], body));
        return g_forms[number - 1].get();
    }
    NodeId object = 0;
    const Form* const shared = share_form(fn, object);
    ZUB_ASSERT(shared != nullptr);
    return shared;
}

// A call through a word of the call's own values that the body names nowhere else: the function
// it holds was judged as the run began (through_plain), and nothing since could set it, so its
// form and plan are read from it (a word passed another function at each call needs no judging
// again as it runs): its body's own form, or the one that serves it as another copy's.
Value exec_call_through(const Node& n, Cell* values) {
    const Cell& fn = values[n.name.w3];
    const NodeId body = cell::series_node(function::body(fn));
    const Form* const callee = n.keep->through_body == body ? n.keep->through : through_form(fn, body);
    return call_of(n, values, fn, *callee, static_cast<int32_t>(function::cache_plan(function::arg_cache(fn))));
}

// The frames of the calls a closed run had pending below the frame above `above`, innermost
// first, the first `outer` noted (g_pending, made by make_frames): each notes where its call was
// made, as the walk's frames note it as an error leaves their bodies.
void note_outer_sites(const stack::Frame* above, uint32_t outer) {
    const stack::Frame* f = above;
    for (uint32_t k = outer; k-- > 0;) {
        do {
            if (f == stack::g_frames) return;
            --f;
        } while (f->type != stack::FrameType::function);
        const Node& call = *g_pending[k];
        if (f->symbol != word::symbol_of(call.name)) return;  // not this run's frames: noted by their own
        if (const Node* e = expression_of(call, k ? nullptr : g_floor)) stack::note_call_site(f, site_of(*e));
    }
}

// An error raised in library code leaving the body of library function `fn` that a closed run
// called, its call's frame at `depth` made for the error and `outer` calls pending below it: the
// walk's leave_body, reported at that call where `site`, the code that made it, is the program's.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void left_library(const Cell& fn, const Cell& site, uint32_t depth,
                                                               uint32_t outer) {
    // Raised before the body began (its arguments, their checks, the call's limits) the error
    // lies where the call was made: in library code when it came this way, passed on.
    const stack::Frame* const frame = stack::g_frames + depth;
    if (depth >= frames_now() || !report_at_library_call(fn, frame, site)) throw;
    note_outer_sites(frame, outer);
    throw Thrown{ThrownCode::error};
}

// A lean read of an inline read (Form::inline_read) over the call's values, its arguments read in
// turn where they are reads themselves (the judge allows one level): false, nothing done, where a
// value's type, a road or an answer would not do.
[[gnu::noinline]] bool nested_read(const Node& e, const Cell* own, uint32_t count, Cell& out);
template <bool nested>
[[gnu::always_inline]] inline bool inline_lean(const Node& e, const Cell* own, uint32_t count, Cell& out) {
    const signatures::Param* const params = shape_of(e.value).param;
    Cell args[kMaxLean];
    for (uint32_t k = 0; k < e.count; ++k) {
        const Node& a = *e.child[k];
        if (a.kind == Kind::local) {
            // A refinement's or /local's slot: read as the call lays it out, by a run.
            if (a.value.w3 >= count) return false;
            args[k] = own[a.value.w3];
        } else if (a.kind == Kind::value) {
            args[k] = a.value;
        } else if constexpr (nested) {
            return false;
        } else if (!nested_read(a, own, count, args[k])) {
            return false;
        }
        const auto id = static_cast<uint32_t>(cell::type(args[k]));
        if (id >= 64 || !((params[k].mask >> id) & 1)) return false;
    }
    return lean_road(e, args, out) && type_group::in(kClosedValue, cell::type(out));
}

// A read among an inline read's arguments, its own only the call's values and values written.
bool nested_read(const Node& e, const Cell* own, uint32_t count, Cell& out) {
    return inline_lean<true>(e, own, count, out);
}

// A closed call of a library function whose body is one lean read (`first`, `last`): its arguments
// run, then read as read_inline reads them, no body run; the body's run where that would not do.
[[gnu::noinline]] Value call_inline(const Node& n, Cell* values) {
    const auto plan = n.keep->plan;
    const uint32_t depth = note_call(n);
    Cell own[kMaxValues];
    for (uint32_t k = 0; k < n.count; ++k) {
        const Node& a = *n.child[k];
        store(own[k], a.exec(a, values));
        if (!Plan::default_types(plan)) [[unlikely]]
            check_typed(n, n.value, k, own[k]);
    }
    if (Cell out; Plan::locals(plan) == 0 && inline_lean<false>(*n.callee->inline_read, own, n.count, out)) {
        --g_count;  // its frame, noted, is left
        ++g_counters.inline_reads;
        return value_of(out);
    }
    return closed_body(n.value, *n.callee, plan, own, depth);
}

// A closed call of a library function: as exec_call, an error its body raises in library code
// reported at this call where the program's code made it.
Value exec_call_library(const Node& n, Cell* values) {
    const uint32_t outer = g_count;
    const uint32_t depth = g_base + n.above;
    try {
        return n.callee->inline_read ? call_inline(n, values) : exec_call(n, values);
    } catch (const LibraryThrown&) {
        const Node* const e = expression_of(n, outer ? nullptr : g_floor);
        if (!e) throw;
        left_library(n.value, site_of(*e), depth, outer);
    }
}

// return: its frame stands while its value is evaluated, then the way out to its call.
Value exec_return(const Node& n, Cell* values) {
    const Node& a = *n.child[0];
    const Value v = a.exec(a, values);
    check_param(n, v, 0);
    g_returning = true;
    return v;
}

// break in a round: nothing to check, as its loop's frame is the one under the round (ready); the way
// out a return's, to the loop, which ends.
Value exec_break(const Node&, Cell*) {
    g_returning = true;
    g_broke = true;
    return value_of(cell::unset());
}

// Whether a pick of more places than one is of a local's block, each place an integer written or
// a get-word: then what each is goes in its Keep (places, slots, words), read off the path's cells
// as they stand. The form claims them: a change to one, or to a binding there, makes it stale, and
// the node is compiled and its exec chosen again.
bool local_steps(const Node& n) {
    if (!n.local || !n.keep || n.steps < 2 || n.steps > kMaxPickSteps || n.named) return false;
    const Cell* steps = cells_of(cell::series_node(n.value)) + cell::series_index(n.value) + 1;
    Keep& k = *n.keep;
    k.slots = 0;
    k.words = 0;
    k.moves = ~0u;  // the words' slots found again at the first pick (keep_given)
    for (uint32_t s = 0; s < n.steps; ++s) {
        const auto bit = static_cast<uint8_t>(1u << s);
        k.places[s] = 0;
        if (cell::is(steps[s], TypeId::integer)) {
            k.places[s] = cell::as_integer(steps[s]);
        } else if (!cell::is(steps[s], TypeId::get_word)) {
            return false;
        } else if (steps[s].w1 == n.name.w1 && steps[s].w3 != context::kUnresolved) {
            k.places[s] = static_cast<int32_t>(steps[s].w3);
            k.slots |= bit;
        } else {
            k.words |= bit;
        }
    }
    return true;
}

// The exec of a node of each exec kind (node_kinds.def), made for its operands' kinds and its
// operator; null where closed runs do not take it.
namespace execs {
Exec value(const Node&) { return exec_value; }
Exec local(const Node&) { return exec_local; }
// Closed only as a get-word of the call's own values (closed_node).
Exec get_word(const Node& n) {
    return n.value.w1 && n.value.w3 != context::kUnresolved && context::kind_of(n.value.w1) == context::Kind::function
               ? exec_local
               : nullptr;
}
Exec word(const Node&) { return exec_word; }
Exec path(const Node& n) { return n.live ? exec_path_local : exec_path; }
Exec pick(const Node& n) {
    // Only values a function's call holds are local: its closed runs pass them, never null.
    const bool local = n.local && n.steps == 1 && !n.named;
    if (local_steps(n)) {
        const bool locals = n.keep->words == 0 && n.keep->slots == (1u << n.steps) - 1;
        if (n.steps == 2) {
            if (locals) return n.by_word ? exec_pick_kept_steps<2, true> : exec_pick_local_steps<2, true>;
            return n.by_word ? exec_pick_kept_steps<2, false> : exec_pick_local_steps<2, false>;
        }
        if (locals) return n.by_word ? exec_pick_kept_steps<3, true> : exec_pick_local_steps<3, true>;
        return n.by_word ? exec_pick_kept_steps<3, false> : exec_pick_local_steps<3, false>;
    }
    if (n.by_word) return local && n.place_local ? exec_pick_kept_local : exec_pick_kept;
    return local ? exec_pick_local : exec_pick;
}
Exec pick_at(const Node& n) { return n.local && n.steps == 1 ? exec_pick_at_local : exec_pick_at; }
Exec set_word(const Node& n) {
    if (n.child[0]->kind == Kind::get_word) return n.local ? nullptr : exec_set_ruled;
    if (!n.local) return by_leaf(leaf_of(*n.child[0]), []<Leaf value>() -> Exec { return exec_set_outer<value>; });
    return by_leaf(leaf_of(*n.child[0]), []<Leaf value>() -> Exec { return exec_set<value>; });
}
Exec set_path(const Node& n) {
    if (!n.two_words) return pick_set(n) ? exec_set_pick : nullptr;
    return by_leaf(leaf_of(*n.child[0]), []<Leaf value>() -> Exec { return exec_set_path<value>; });
}
Exec op(const Node& n) {
    if (n.fast == Fast::none && role_of(n.value) != Role::computes) return nullptr;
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
Exec switch_(const Node&) { return exec_switch; }
Exec case_(const Node&) { return exec_case; }
Exec reduce(const Node& n) {
    if (native::entry_number(n.value) == kReduce) return exec_reduce<false>;
    return native::entry_number(n.value) == kAny ? exec_any_all<true> : exec_any_all<false>;
}
Exec seq(const Node& n) {
    if (n.size == 0) return nullptr;
    return n.returns || n.breaks ? exec_seq_returning : n.size == 1 ? exec_seq_one : exec_seq;
}
Exec function(const Node& n) {
    if (routine_node(n)) return computing_routine(n) ? exec_routine : nullptr;
    if (n.live) return exec_method_live;
    if (n.through) return exec_call_through;
    if (n.value.header & function::kSystem) return exec_call_library;
    // A callee judged with another plan (closed_callee: a /local, a typed argument) is called by
    // exec_call; one not judged yet (a method, a dynamic node, a callee not called yet: 0) by
    // exec_call_few until it meets one.
    const int32_t plan = n.keep ? n.keep->plan : 0;
    if (plan != 0 && plan != static_cast<int32_t>(n.count | Plan::kDefaultTypes)) return exec_call;
    switch (n.count) {
        case 1: return exec_call_few<1>;
        case 2: return exec_call_few<2>;
        case 3: return exec_call_few<3>;
        default: return exec_call;
    }
}
Exec builtin(const Node& n) {
    if (cell::is(n.value, TypeId::native) && native::entry_number(n.value) == kReturnNative) return exec_return;
    if (n.breaks) return exec_break;
    if (lean_call(n)) {
        if (converts(n) || kept_read(n)) return exec_lean_read;
        return n.logs_cells ? logged_write_exec(n) : lean_exec(n);
    }
    if (allocating_call(n)) return n.refs ? exec_allocating_refined<false> : exec_allocating<false>;
    if (!computing_call(n)) return nullptr;
    if (cell::is(n.value, TypeId::native) && native::entry_number(n.value) == kNot) return exec_not;
    static_assert(kMaxComputed == 3);
    switch (n.count) {
        case 0: return exec_builtin<0>;
        case 1: return exec_builtin<1>;
        case 2: return exec_builtin<2>;
        default: return exec_builtin<3>;
    }
}
Exec none(const Node&) { return nullptr; }
}  // namespace execs

Exec logged_write_exec(const Node& n) {
    return static_cast<Slot>(native::entry_number(n.value) - 1) == Slot::poke ? exec_poke_logged : exec_swap_logged;
}

Exec metered_exec(const Node& n) {
    if (n.kind == Kind::reduce) return native::entry_number(n.value) == kReduce ? exec_reduce<true> : n.exec;
    if (n.kind != Kind::builtin || !allocating_call(n)) return n.exec;
    return n.refs ? exec_allocating_refined<true> : exec_allocating<true>;
}

Exec set_outer_logged(const Node& n) {
    return by_leaf(leaf_of(*n.child[0]), []<Leaf value>() -> Exec { return exec_set_outer<value, true>; });
}

#define ZUB_NODE(kind, children, covers, runs, reader, runner, exec, ...) \
    case Kind::kind: return execs::exec(n);
Exec exec_of(const Node& n) {
    switch (n.kind) {
#include "evaluator/interp/node_kinds.def"
    }
    return nullptr;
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
#if ZUB_ASSERTS_ON
    saved.open = g_open;
#endif
}

void restore_state(const ClosedState& saved) {
    ZUB_ASSERT(saved.open == g_open);  // runs end in the order they began, each putting back its own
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
// Begun where no other run is open (the most), there is no state of another to save: only what
// any code has (the arguments base, the position), and the state left idle as it ends.
class ClosedScope {
  public:
    ClosedScope(const Node* floor, bool expression, uint32_t base) : within_(g_open != 0) {
        if (within_) [[unlikely]] {
            if (g_active) make_frames();  // a run within another's operator: the outer's frames first
            save_state(saved_);
        } else {
            ZUB_ASSERT(!g_active);
            saved_.args = g_args;
            cell::copy(saved_.position, g_position);
        }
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
        if (within_) [[unlikely]] {
            restore_state(saved_);
        } else {
            g_returning = false;
            g_count = 0;
            g_at = nullptr;
            g_active = false;
            g_args = saved_.args;
            cell::copy(g_position, saved_.position);
        }
        stack::g_frame_top = frame_top_;
    }
    // The position as the run began: where the call it began with was made.
    const Cell& position() const { return saved_.position; }
    ClosedScope(const ClosedScope&) = delete;
    ClosedScope& operator=(const ClosedScope&) = delete;

  private:
    bool within_;
    ClosedState saved_;
    stack::Frame* frame_top_;
};

// A run of a body that picks, armed as it begins and put back however it ends; with `undo`, the
// words outside its call it set put back where it is given up (a round sets none before its last
// pick, and calls no body that sets such words: restart_round); with `cells`, a round's, the cells
// its pokes, swaps and set-paths changed (Node::logs_cells; no body changes a series).
template <bool undo, bool cells = false>
class Restarting {
  public:
    Restarting() : top_(g_top), was_(g_restartable) {
        if constexpr (undo) {
            undo_ = g_undo_count;
            ++g_undo_run;
        }
        if constexpr (cells) cells_ = g_cell_count;
        g_restartable = true;
    }
    // A run within another that may give up leaves its sets and cells to that one's log.
    ~Restarting() {
        g_restartable = was_;
        if constexpr (undo)
            if (!was_) g_undo_count = 0;
        if constexpr (cells)
            if (!was_) g_cell_count = 0;
    }
    Restarting(const Restarting&) = delete;
    Restarting& operator=(const Restarting&) = delete;
    // The run was given up: the stack and the words it set as it began, one try fewer left.
    void given_up(const Form& f, const Restart& r) const {
        if constexpr (undo) {
            if (g_undo_count > undo_) undo_sets(undo_);
            ++g_undo_run;
        }
        g_top = top_;
        ++g_counters.restarts;
        if (r.later && f.later_left > 0) {
            --f.later_left;
        } else if (r.made) {
            if (--f.made_left == 0) {
                f.restarts_left = 0;
                ++g_counters.restarts_exhausted;
            }
        } else if (--f.restarts_left == 0) {
            ++g_counters.restarts_exhausted;
        }
    }
    // A round given up: once it gave up kMaxRestarts rounds it no longer runs closed.
    void given_up(Unit& u, const Node& seq, const Restart& r) const {
        if constexpr (cells)
            if (g_cell_count > cells_) undo_cells(cells_);
        g_top = top_;
        ++g_counters.restarts;
        if (!r.made && --u.tries == 0) {
            ++g_counters.restarts_exhausted;
            seq.closed_expression = kNotClosed;
        }
    }

  private:
    Cell* top_;
    uint32_t undo_ = 0;
    uint32_t cells_ = 0;
    bool was_;
};

// A run of `f` that may give up ended: the runs it gave up for what they made start counting anew.
inline void ran_to_end(const Form& f) { f.made_left = kMaxMade; }

inline void call_closed_run(const Node& n, const Form& callee, int32_t plan, Cell* own, Cell& out) {
    const uint32_t depth = frames_now();
    ClosedScope scope(&n, false, depth);
    if (at_limits(depth)) [[unlikely]]
        call_limits(n, depth);
    ZUB_ASSERT(g_count < stack::kFrames);
    g_pending[g_count++] = &n;
    if (!Plan::default_types(plan))
        for (uint32_t k = 0; k < n.count; ++k) check_typed(n, n.value, k, own[k]);
    if (!(n.value.header & function::kSystem)) [[likely]] {
        store(out, closed_body(n.value, callee, plan, own, depth));
        return;
    }
    try {
        store(out, closed_body(n.value, callee, plan, own, depth));
    } catch (const LibraryThrown&) {
        left_library(n.value, scope.position(), depth, 0);
    }
}

template <bool undo>
[[gnu::noinline]] bool call_restartable(const Node& n, const Form& callee, int32_t plan, Cell* own, Cell& out) {
    if (callee.restarts_left == 0) return false;
    const Restarting<undo> restarting;
    try {
        call_closed_run(n, callee, plan, own, out);
    } catch (const Restart& r) {
        restarting.given_up(callee, r);
        return false;
    }
    ran_to_end(callee);
    return true;
}

inline void run_closed_root(const Form& f, Cell* values, Cell& out) {
    ClosedScope scope(nullptr, false, frames_now());
    const Node& root = *f.top;
    store(out, root.exec(root, values));
}

template <bool cells>
[[gnu::always_inline]] inline bool round_restartable(const Form& f, const Node& seq, Cell& out) {
    // The call's values it sets before a pick, put back where one is given up: only those, as a
    // round mostly sets one or two of a body's many.
    Cell saved[kMaxValues];
    const uint32_t mask = seq.saves ? f.unit(seq).saved : 0;
    for (uint32_t m = mask; m != 0; m &= m - 1) {
        const auto k = static_cast<uint32_t>(std::countr_zero(m));
        store(saved[k], load(g_locals[k]));
    }
    const Restarting<false, cells> restarting;
    try {
        store(out, seq.exec(seq, g_locals));
        return true;
    } catch (const Restart& r) {
        for (uint32_t m = mask; m != 0; m &= m - 1) {
            const auto k = static_cast<uint32_t>(std::countr_zero(m));
            store(g_locals[k], load(saved[k]));
        }
        restarting.given_up(f.unit(seq), seq, r);
        return false;
    }
}

[[gnu::noinline]] bool round_logging(const Form& f, const Node& seq, Cell& out) {
    return round_restartable<true>(f, seq, out);
}

[[gnu::noinline]] bool round_unlogged(const Form& f, const Node& seq, Cell& out) {
    return round_restartable<false>(f, seq, out);
}

// A round that may give up, with the log of its cells where its block keeps one.
[[gnu::always_inline]] inline bool round_giving_up(const Form& f, const Node& seq, Cell& out) {
    if (seq.logs_cells) [[unlikely]]
        return round_logging(f, seq, out);
    return round_unlogged(f, seq, out);
}

// A run that may give up, over `own`, values no one reads after it.
template <bool undo>
[[gnu::always_inline]] inline bool restartable_over(const Form& f, Cell* own, Cell& out) {
    const Restarting<undo> restarting;
    try {
        run_closed_root(f, own, out);
    } catch (const Restart& r) {
        restarting.given_up(f, r);
        return false;
    }
    ran_to_end(f);
    return true;
}

template <bool undo>
[[gnu::noinline]] bool run_restartable(const Form& f, const Cell* values, uint32_t count, Cell& out) {
    if (f.restarts_left == 0 || count > kMaxValues) return false;  // more values than a copy takes: plainly
    // Over a copy: a run given up has set none of the call's values.
    Cell own[kMaxValues];
    copy_values(values, count, own);
    return restartable_over<undo>(f, own, out);
}

template <bool undo>
[[gnu::noinline]] bool run_restartable_own(const Form& f, Cell* own, Cell& out) {
    if (f.restarts_left == 0) return false;
    return restartable_over<undo>(f, own, out);
}

}  // namespace tier

bool call_closed(const Node& n, const Form& callee, int32_t plan, Cell* own, Cell& out) {
    ZUB_ASSERT(callee.epoch == context::g_epoch);
    if (callee.restarts) [[unlikely]] {
        // A body that is one read picks, as it reads.
        if (callee.inline_read && read_inline(callee, n.value, plan, own, n.count, out)) return true;
        ++g_counters.closed_calls;
        return callee.logs ? call_restartable<true>(n, callee, plan, own, out)
                           : call_restartable<false>(n, callee, plan, own, out);
    }
    ++g_counters.closed_calls;
    call_closed_run(n, callee, plan, own, out);
    return true;
}

bool read_inline(const Form& callee, const Cell& fn, int32_t plan, const Cell* own, uint32_t count, Cell& out) {
    if (at_limits(frames_now())) return false;  // a call at a limit is made, to stop where the walk's stops
    if (!Plan::default_types(plan)) {
        const Cell* types = cells_of(cell::series_node(function::arg_cache(fn)));
        for (uint32_t k = 0; k < count; ++k)
            if (!typeset::contains(types[k], cell::type(own[k]))) return false;
    }
    if (!tier::inline_lean<false>(*callee.inline_read, own, count, out)) return false;
    ++g_counters.inline_reads;
    return true;
}

bool run_closed_expression(const Form& f, const Node& e) {
    Unit& u = f.unit(e);
    if (trace::g_active || !closed_unit(f, u, e, false)) return false;  // traced, every step is told
    // Its operators' frames, unchecked, stay clear of the frame limit only below the functions'.
    const uint32_t depth = frames_now();
    if (depth > stack::g_function_frames || !leaves_plain(f, u)) return false;
    // The expression ends where it was compiled to end only while the local after it holds no
    // operator.
    if (u.follower && (!g_locals || cell::is(g_locals[u.follower - 1], TypeId::op))) [[unlikely]]
        return false;
    ZUB_ASSERT(f.epoch == context::g_epoch);
    ++g_counters.closed_expressions;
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

namespace {

// Whether the picks of a closed expression at places words give read values a word gives as it
// is, as it starts again, the rest of its values as they were checked: the values kept for them.
bool picks_plain(const Form& f, const Unit& u) {
    for (uint32_t k = u.picks; k < u.end; ++k) {
        const Node& n = *f.leaves[k];
        const Cell* value = read_pick(n, g_locals);
        if (!value || !type_group::in(kClosedValue, cell::type(*value))) return false;
        n.keep->slot = kept_pick(n, value);
    }
    return true;
}

// Inlined into each round's entry here, called from the loops elsewhere.
[[gnu::always_inline]] inline bool round_ready(const Form& f, const Node& seq, bool& plain) {
    Unit& u = f.unit(seq);
    if (trace::g_active || !closed_unit(f, u, seq, true)) return false;
    // A break reaches the loop frame under the round as the walk's would, crossing nothing.
    if (seq.breaks) [[unlikely]] {
        const stack::Frame* top = stack::current_frame();
        if (!top || top->type != stack::FrameType::loop) return false;
    }
    if (plain) return !seq.rechecks || (plain = picks_plain(f, u));
    // Its operators' frames, unchecked, stay clear of the frame limit only below the functions'.
    ++g_counters.checked_rounds;  // not settled since the last round: every value checked again
    plain = frames_now() <= stack::g_function_frames && leaves_plain(f, u);
    return plain;
}

}  // namespace

bool ClosedRounds::ready(const Form& f, const Node& seq, bool& plain) { return round_ready(f, seq, plain); }

namespace tier {

// A round of block `seq` begins: no call pending, its floor the block, its frames the walk's below.
void begin_round(const Node& seq) {
    g_count = 0;
    g_base = frames_now() - seq.above;
    g_at = nullptr;
    g_floor = &seq;
    g_floor_expression = true;
    g_active = true;
}

}  // namespace tier

bool ClosedRounds::native_round(const Form& f, const Node& seq, Cell& out, bool& plain) {
    if (!round_ready(f, seq, plain)) return false;
    ZUB_ASSERT(f.epoch == context::g_epoch);
    if (g_open != 0) [[unlikely]] {  // within another closed run, whose state is saved
        ClosedRounds rounds;
        if (seq.gives_up) return plain = round_giving_up(f, seq, out);
        rounds.round(seq, out);
        return true;
    }
    // No closed run to save: the round's state is dropped as it ends, however it ends.
    struct Ended {
        Ended() { ++g_open; }
        ~Ended() {
            ZUB_ASSERT(g_open == 1);  // the runs begun within it ended
            --g_open;
            g_active = false;
            g_returning = false;
            g_count = 0;
            g_at = nullptr;
        }
    } ended;
    begin_round(seq);
    ++g_counters.closed_rounds;
    if (seq.gives_up) return plain = tier::round_giving_up(f, seq, out);
    store(out, seq.exec(seq, g_locals));
    return true;
}

Status tier::broke_out() {
    g_broke = false;
    g_returning = false;
    exits::value() = cell::unset();
    return Status::break_;
}

bool ClosedRounds::round_giving_up(const Form& f, const Node& seq, Cell& out) {
    safe_point();
    begin_round(seq);
    ++g_counters.closed_rounds;
    const bool ran = tier::round_giving_up(f, seq, out);
    g_active = false;
    g_at = nullptr;
    return ran;
}

void ClosedRounds::round(const Node& seq, Cell& out) {
    safe_point();  // between rounds no closed value is held but in the call's values
    begin_round(seq);
    ++g_counters.closed_rounds;
    const Value v = seq.exec(seq, g_locals);
    g_active = false;  // between rounds the frames are the walk's own
    g_at = nullptr;
    store(out, v);
}

bool run_closed(const Form& f, Cell* values, uint32_t count, Cell& out) {
    ZUB_ASSERT(f.epoch == context::g_epoch);
    ++g_counters.closed_calls;
    if (f.restarts) [[unlikely]]
        return f.logs ? run_restartable<true>(f, values, count, out) : run_restartable<false>(f, values, count, out);
    run_closed_root(f, values, out);
    return true;
}

bool run_closed_own(const Form& f, Cell* own, Cell& out) {
    ZUB_ASSERT(f.epoch == context::g_epoch);
    ++g_counters.closed_calls;
    if (f.restarts) [[unlikely]]
        return f.logs ? run_restartable_own<true>(f, own, out) : run_restartable_own<false>(f, own, out);
    run_closed_root(f, own, out);
    return true;
}

}  // namespace zub::interp::detail::form
