// Contexts: the language's namespaces. A context is a node whose series holds the context! cell
// and the owner value (the object or function it belongs to). The context! cell holds its word
// table (a hash table indexing a block of words, one per name) and its values: a series of cells,
// or, for a function, the place of the running call's arguments on the evaluation stack, and its
// block of words (their bindings and set marks). A copy shares the word table of the context it was
// copied from until a word is added to either.
// Words are bound to a context and an index in it; reaching a value is one indexed load.
#pragma once

#include <cstdint>

#include "datatypes/stack.h"
#include "datatypes/values_cache.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/symbol.h"

namespace zub::context {

enum class Kind : uint32_t { plain = 0, function = 1, object = 2 };
inline constexpr uint32_t kKindShift = 11;  // of the kind in the context! cell's header

// Creates the global context (room for 4,000 words). Once, at start. May collect.
void init();
NodeId global();
// Global contexts made so far (runtimes started): what was found in an earlier one is stale.
extern uint32_t g_global_made;

// The context! cell and the owner cell of a context. Valid until the next allocation. The context's
// buffer spare is a mark its owner's type keeps (an error's arguments given), carried by copies.
inline Cell& cell_of(NodeId context) { return memory::buffer(context)->cells()[0]; }
inline Cell& owner_of(NodeId context) { return memory::buffer(context)->cells()[1]; }
Kind kind_of(NodeId context);
bool values_on_stack(NodeId context);
// The block of the context's words.
inline NodeId words_block(NodeId context) { return cell_of(context).w3; }
inline uint32_t word_count(NodeId context) { return memory::buffer(words_block(context))->length(); }
// The word at an index of the word table. Valid until the next allocation.
Cell& word_at(NodeId context, uint32_t index);

// A new context with room for `size` words (at least 1). With values on the stack the context has
// no values until a call runs; otherwise an empty values series. With a source context its words
// (as they are bound) and as many unset values are copied in. May collect.
NodeId create(uint32_t size, bool on_stack, bool object_flag, NodeId source, Kind kind);
// The same as create(n, false, object_flag, source, kind) with the source's n values copied in
// after it, for a source whose values are not on the stack: its words and word table copied
// whole rather than hashed again, each word bound to the new context. May collect.
NodeId create_copy(NodeId source, bool object_flag, Kind kind);
// A context of the words, get-words, lit-words and refinements of a spec block; a second
// spelling of a word adds nothing. May collect.
NodeId make_from_spec(Cell spec, bool on_stack, bool object_flag, Kind kind);
// make_from_spec(arguments, true, false, Kind::function) for another function of `like`'s argument
// list (a method copied for an object): `like`'s word table copied whole when its words are the
// list's, in order, rather than each word hashed again; `shared` (when given) says whether they
// were. May collect.
NodeId make_like(Cell arguments, NodeId like, bool* shared = nullptr);

// The words found last, by context and symbol as asked: a field of an object is looked up by its
// word at every access through a path. A word once in a context stays at its index while the
// context lives (words are only ever added), and entries lapse with every move count, so a node
// id reused after a collection never finds an old entry. A word found absent is kept with the
// context's word count (`absent`), as absent while no word is added.
struct Found {
    NodeId context;
    symbol::Id symbol;
    uint32_t moves;
    int32_t index;
};
inline int32_t absent(uint32_t word_count) { return -1 - static_cast<int32_t>(word_count); }
inline constexpr uint32_t kFound = 4096;
extern Found g_found[kFound];
// Both halves multiplied before the top bits are taken: neighbouring symbols (an object's fields,
// read one after the other) must not share an entry.
inline Found& found_place(NodeId context, symbol::Id symbol) {
    static_assert(kFound == 1u << 12, "the place is the hash's top 12 bits");
    return g_found[(context * 0x9E3779B1u ^ symbol * 0x85EBCA6Bu) >> 20];
}
// find_word past the kept entries: searches the context's words (keeping what a canonical search
// finds).
int32_t search_and_keep(NodeId context, symbol::Id symbol, bool canonical);

// The index of a symbol's word, or -1. `canonical` matches any case variant.
inline int32_t find_word(NodeId context, symbol::Id symbol, bool canonical) {
    if (canonical) {
        const Found& e = found_place(context, symbol);
        if (e.context == context && e.symbol == symbol && e.moves == memory::g_moves) [[likely]] {
            if (e.index >= 0) [[likely]]
                return e.index;
            if (e.index == absent(word_count(context))) return -1;
        }
    }
    return search_and_keep(context, symbol, canonical);
}
// Finds the symbol, or appends a word for it (and, with a values series, an unset value).
// Returns its index. May collect.
uint32_t find_or_add_word(NodeId context, symbol::Id symbol);
// The global context's word for the symbol, added when missing. A case variant of a stored word
// keeps its own spelling and shares the stored word's index. May collect.
Cell add_global_word(symbol::Id symbol);
// Stores the value under the symbol, adding the word when missing. May collect.
void put_word_value(NodeId context, symbol::Id symbol, Cell value);
// Adds every set-word of the block from its position; true when the context grew. May collect.
bool collect_set_words(NodeId context, Cell block);

// The value slot at an index, or null when the context has no values (a function not running).
// Valid until the next allocation.
Cell* value_at(NodeId context, uint32_t index);

// Binds the word when the context holds its symbol (any case variant): payload 1 becomes the
// context, payload 3 the index. Returns the index, or -1 leaving the word as it was.
int32_t bind_word(NodeId context, Cell& word);
// Binds the words of a block and of the blocks, parens and paths in it. With `self`, the word
// self is bound to the context with index -1 (so it reads the owner). Never allocates.
void bind_block(Cell block, NodeId context, bool self);
// Finds words' symbols in a context made by create_copy from `source`: at the word's own index
// when the copy's word there is its symbol (a word bound before to another copy of the source),
// else in the source while the copy has no words of its own (so a word is kept found, or absent,
// across copies), else in the copy. Valid until the next allocation.
// `limit`: only the copy's first words count (those it had when a method's copy was made for it,
// which is bound later).
class CopyFinder {
  public:
    CopyFinder(NodeId copy, NodeId source, uint32_t limit = UINT32_MAX);
    // The word's index in the copy, or -1.
    int32_t find(const Cell& word) const;

  private:
    const Cell* words_;
    uint32_t count_;
    NodeId like_;
    uint32_t limit_;
};
// bind_block(block, copy, true) for such a copy, each word found by a CopyFinder. Answers whether
// every set-word of the block itself, from its position, was found: if not, the copy lacks words
// the block sets, to be added before it is bound again. Never allocates.
bool bind_copy(Cell block, NodeId copy, NodeId source, uint32_t limit = UINT32_MAX);
// A method's body copied deeply for `object` (as block::clone(body, true, true)), bound as
// bind_block(copy, object, true) and then bind_block(copy, function, false) would bind it, and
// marked as function::mark_copied_body marks it, in one walk of the copy. `object` is bound to by
// its first `limit` words (a CopyFinder's), `function` is the copy's own context, which needs no
// root: nothing is collected while the copy is made.
Cell copy_method(Cell body, NodeId function, NodeId object, uint32_t limit);
// bind_block(block, function, false) for a function context just made: its few words compared in
// place, none hashed. Never allocates.
void bind_function(Cell block, NodeId function);

// The address of the word's value in the context. Raises script no-value for an unresolved word
// other than self, not-in-context for a function context outside its call. Never allocates.
Cell* get_in(Cell word, NodeId context);
// Stores the value for the word in the context (adding an unresolved word to it) and returns the
// slot. In an object context the word's set mark goes on and, with `notify`, the change hook runs.
// Raises script not-defined when the context has no values. May collect.
Cell* set_in(Cell word, Cell value, NodeId context, bool notify);
// The same for the word at a known index of the context (the hook is given `word`).
Cell* set_at(NodeId context, uint32_t index, Cell word, Cell value, bool notify);
inline Cell* set(Cell word, Cell value) { return set_in(word, value, word.w1, true); }

// The payload 3 of a word bound to a context but to no index in it.
inline constexpr uint32_t kUnresolved = 0xFFFFFFFF;

// Fills a context's cache entry, out of line so the readers' common road stays short. A context
// without values to reach (a function's outside its calls) leaves it empty, its values null.
void fill_entry(ValuesEntry& e, NodeId context);
// Empties the entries filled since the last call: buffers moved, and an entry keeps their addresses
// (memory::g_on_moves, installed by datatypes/hooks.cpp). Never allocates.
void forget_entries();

// The cache entry of a context, filled when missing; its values are null when it has none.
inline const ValuesEntry& entry_of(NodeId context) {
    ValuesEntry& e = cache_place(context);
    if (!valid(e, context)) [[unlikely]]
        fill_entry(e, context);
    return e;
}

// slot_of for a word whose context's entry is missing.
Cell* missing_slot(ValuesEntry& e, const Cell& word);

// The value slot of a bound word, for reading; null when it has none to read directly (unbound,
// self, or a function context outside its call), where get_in gives the error. Valid until the
// next allocation.
[[gnu::always_inline]] inline Cell* slot_of(const Cell& word) {
    if (word.w3 == kUnresolved) return nullptr;
    ValuesEntry& e = cache_place(word.w1);
    if (!valid(e, word.w1)) [[unlikely]]
        return missing_slot(e, word);
    return e.values + word.w3;
}

// The address of a word's value in its context, read through the values cache where it can be,
// else as get_in reads it, with its errors. Never allocates.
inline Cell* get(const Cell& word) {
    if (Cell* slot = slot_of(word)) return slot;
    return get_in(word, word.w1);
}

// What compiled forms take as settled about words: which words are operators (the shape of every
// expression), counted here: a form runs only at the epoch it was made at. It counts the sets of a
// word to or from an operator and the changes of compiled blocks. Never 0, which marks a stale form.
inline uint32_t g_epoch = 1;

// The values that make a word holding them name an operator or a call.
inline constexpr uint64_t kNamesCall = type_group::bit(TypeId::native) | type_group::bit(TypeId::action) |
                                       type_group::bit(TypeId::function) | type_group::bit(TypeId::routine) |
                                       type_group::bit(TypeId::op);
inline bool names_call(const Cell& value) { return type_group::in(kNamesCall, cell::type(value)); }

// Which callable a word names is settled per slot: a form that compiled a call through a word
// watches its slot (watch), and a store of anything else over that callable makes the forms
// watching it stale (through g_stale_watcher), no other. A slot rebound so is called through
// checked at each call from then on: the times a callable replaced so made forms stale are
// counted, and past a few a form compiling a call through it watches nothing.
struct Watch {
    uint32_t watcher;     // the form's number
    uint32_t generation;  // its compilation, so a watch a recompiled form left is passed over
};
// Whether a watcher's compilation is still the one that watched; and making it stale, which
// answers whether it still was.
using WatcherLive = bool (*)(const Watch& w);
using StaleWatcher = bool (*)(const Watch& w);
inline WatcherLive g_watcher_live = nullptr;
inline StaleWatcher g_stale_watcher = nullptr;
// Watches the slot at `index` of `context` for `w`, unless calls through it are to be checked at
// each call: then the times it was rebound under forms (0 when the watch is kept).
uint32_t watch(NodeId context, uint32_t index, const Watch& w);
// The store rule's slow road: a slot holding a callable or set to an operator.
void rebound(NodeId context, uint32_t index, const Cell& old, const Cell& value);

// The store rule: every write of a new value over an old one in a word's slot outside a call's
// values goes through it (sets in a call's values need none: calls through them are checked at
// each call). A callable replaced by another value makes the forms calling through the slot stale;
// an operator set or replaced moves the epoch; the same value stored again changes nothing.
// A value stored again over itself: the same type and payload (the header's other flags aside).
inline bool same_value(const Cell& a, const Cell& b) {
    return cell::type(a) == cell::type(b) && a.w1 == b.w1 && a.w2 == b.w2 && a.w3 == b.w3;
}
[[gnu::always_inline]] inline void note_store(NodeId context, uint32_t index, const Cell& old, const Cell& value) {
    if ((names_call(old) || cell::is(value, TypeId::op)) && !same_value(old, value)) [[unlikely]]
        rebound(context, index, old, value);
}

// A write of `value` into the slot of the word at `index` of `context`, by the store rule: the one
// way a value goes into a word's slot outside a call's values.
[[gnu::always_inline]] inline void assign(NodeId context, uint32_t index, Cell& slot, const Cell& value) {
    note_store(context, index, slot, value);
    cell::copy(slot, value);
}

// Whether store_direct stores into the slots of `context` (its entry `e`): values to reach, and an
// object's only where no handler is to be told.
[[gnu::always_inline]] inline bool stores_direct(const ValuesEntry& e, NodeId context) {
    return e.values && (!e.object || (!(e.cell->header & cell_flag::stack_values) && owner_of(context).w3 == 0));
}

// Stores a value at a word's index as set_at does when no handler is to be told: straight into
// the slot, an object's field with its set mark. False, nothing done, where set_at must: no values
// to reach, an object whose owner has handlers. Never allocates.
[[gnu::always_inline]] inline bool store_direct(NodeId context, uint32_t index, const Cell& value) {
    const ValuesEntry& e = entry_of(context);
    if (!stores_direct(e, context)) return false;
    if (e.object) word_at(context, index).header |= cell_flag::word_set;
    if (e.stack) cell::copy(e.values[index], value);
    else assign(context, index, e.values[index], value);
    return true;
}

// Sets a word as set does: straight into its slot unless its context is an object's, whose fields
// notify, or the word needs set_in's errors. May collect.
inline void store(const Cell& word, const Cell& value) {
    if (word.w3 != kUnresolved && word.w1 != 0) {
        const ValuesEntry& e = entry_of(word.w1);
        if (e.values && !e.object) {
            if (e.stack) cell::copy(e.values[word.w3], value);
            else assign(word.w1, word.w3, e.values[word.w3], value);
            return;
        }
    }
    set(word, value);
}
// The same, an object's field also set in place when no handler is to be told: a set-word's road.
inline void store_any(const Cell& word, const Cell& value) {
    if (word.w3 != kUnresolved && word.w1 != 0 && store_direct(word.w1, word.w3, value)) return;
    set(word, value);
}

// Called after an object field changes through a word, with the owner, the word, the old and
// the new value. Installed by objects.
using ChangeHook = void (*)(const Cell& owner, const Cell& word, const Cell& old_value, const Cell& new_value);
void set_change_hook(ChangeHook hook);

}  // namespace zub::context
