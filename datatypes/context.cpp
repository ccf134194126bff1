// Word tables hash the canonical symbol id, so any spelling of a word costs one probe sequence;
// a word then caches its index and reaches its value with one indexed load.
#include "datatypes/context.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "datatypes/actions.h"
#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/stack.h"
#include "datatypes/words.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/hash.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/type_traits.h"

namespace zub::context {

ValuesEntry g_values_cache[kValuesCache];
Found g_found[kFound];
uint32_t g_global_made = 0;
namespace {

NodeId g_global = 0;
// The places of the values cache's filled entries, emptied at every move: few, where the cache is
// large.
uint16_t g_filled[kValuesCache];
uint32_t g_filled_count = 0;

}  // namespace

void forget_entries() {
    for (uint32_t i = 0; i < g_filled_count; ++i) g_values_cache[g_filled[i]] = ValuesEntry{};
    g_filled_count = 0;
}

namespace {

ChangeHook g_change_hook = nullptr;

uint32_t word_hash(symbol::Id symbol) { return hash::fmix32(symbol::resolve(symbol)); }

NodeId table_of(NodeId context) { return cell_of(context).w1; }

Cell* words(NodeId context) { return memory::buffer(words_block(context))->cells(); }

// Binding reaches every word but issue!, which names no value.
bool is_bindable_word(TypeId t) { return t != TypeId::issue && type_group::in(type_group::all_word, t); }

// Appends a word for a symbol the table lacks and returns its index.
// A word table shared between a context and its copies (stamp: marked so once a copy shares it) is
// copied before a word goes into one of them, so none of the others finds a position past its own
// words. May collect.
void own_table(NodeId context) {
    const NodeId shared = table_of(context);
    if (!hashtable::table(shared)->stamp) return;
    const collector::Guard guard;  // the parts live only in locals until the context cell holds them
    const NodeId block = words_block(context);
    const NodeId table = memory::copy_series(shared);
    const NodeId states = memory::copy_series(hashtable::table(shared)->states);
    const NodeId keys = memory::copy_series(hashtable::table(shared)->keys);
    hashtable::Table* t = hashtable::table(table);
    t->states = states;
    t->keys = keys;
    t->indexed = block;
    t->stamp = 0;
    cell_of(context).w1 = table;
}

uint32_t add_new_word(NodeId context, symbol::Id symbol) {
    own_table(context);
    const NodeId table = table_of(context);
    hashtable::grow_positions(table, [context](uint32_t position) { return word_hash(words(context)[position].w2); });
    const uint32_t index = word_count(context);
    series::append_cell(words_block(context), cell::make(TypeId::word, context, symbol, index));
    uint32_t bucket;
    hashtable::find_position(
        table, word_hash(symbol), [](uint32_t) { return false; }, &bucket);
    hashtable::add_position(table, bucket, index);
    if (!values_on_stack(context)) series::append_cell(cell_of(context).w2, cell::unset());
    return index;
}

}  // namespace

void init() {
    std::fill(std::begin(g_values_cache), std::end(g_values_cache), ValuesEntry{});  // a runtime's nodes start over
    g_filled_count = 0;
    std::fill(std::begin(g_found), std::end(g_found), Found{});
    g_global = create(4000, false, false, 0, Kind::plain);
    ++g_global_made;
    collector::add_root(&g_global);
}

NodeId global() { return g_global; }

void fill_entry(ValuesEntry& e, NodeId context) {
    Cell& c = cell_of(context);
    Cell* const values =
        c.header & cell_flag::stack_values ? stack::values_at(values_of(c)) : memory::buffer(values_of(c))->cells();
    if (values && !e.listed) list_entry(e);
    e.context = values ? context : kEmpty;
    e.object = (c.header & cell_flag::context_kind) == static_cast<uint32_t>(Kind::object) << kKindShift;
    e.stack = (c.header & cell_flag::stack_values) != 0;
    e.cell = &c;
    e.values = values;
}

void list_entry(ValuesEntry& e) {
    g_filled[g_filled_count++] = static_cast<uint16_t>(&e - g_values_cache);
    e.listed = true;
}

Cell* missing_slot(ValuesEntry& e, const Cell& word) {
    if (word.w1 == 0) return nullptr;  // unbound
    fill_entry(e, word.w1);
    return e.values ? e.values + word.w3 : nullptr;
}

Kind kind_of(NodeId context) {
    return static_cast<Kind>((cell_of(context).header & cell_flag::context_kind) >> kKindShift);
}
bool values_on_stack(NodeId context) { return cell_of(context).header & cell_flag::stack_values; }
Cell& word_at(NodeId context, uint32_t index) { return words(context)[index]; }

NodeId create(uint32_t size, bool on_stack, bool object_flag, NodeId source, Kind kind) {
    collector::Guard guard;  // the parts live only in locals until the context cell holds them
    if (size == 0) size = 1;
    const NodeId node = memory::alloc_cells(2);
    const NodeId block = memory::alloc_cells(size);
    const NodeId table = hashtable::init_positions(size, hashtable::Kind::symbols, block);
    const NodeId values = on_stack ? 0 : memory::alloc_unset_cells(size);

    uint32_t header = static_cast<uint32_t>(TypeId::context) | static_cast<uint32_t>(kind) << kKindShift;
    if (on_stack) header |= cell_flag::stack_values;
    if (object_flag) header |= cell_flag::object_context;
    series::append_cell(node, Cell{header, table, values, block});
    series::append_cell(node, cell::unset());

    if (source) {
        const uint32_t n = word_count(source);
        for (uint32_t i = 0; i < n; ++i) {
            const Cell word = word_at(source, i);
            series::append_cell(block, word);
            uint32_t bucket;
            hashtable::find_position(
                table, word_hash(word.w2), [](uint32_t) { return false; }, &bucket);
            hashtable::add_position(table, bucket, i);
        }
        if (values) memory::buffer(values)->tail = n * sizeof(Cell);
    }
    return node;
}

namespace {

// A context with the source's words, each bound to it, sharing the source's word table (until a
// word is added to either: own_table), its context! cell of `header` over `values`. The caller holds
// a collector::Guard. May collect.
NodeId copy_words(NodeId source, uint32_t header, NodeId values) {
    const uint32_t n = word_count(source);
    const NodeId node = memory::alloc_cells(2);
    const NodeId block = memory::alloc_cells(n ? n : 1);
    const NodeId table = table_of(source);
    hashtable::table(table)->stamp = 1;
    // The positions the table keys are the source's: the words go in the same order.
    Cell* const to = memory::buffer(block)->cells();
    std::copy_n(words(source), n, to);
    for (uint32_t i = 0; i < n; ++i) to[i].w1 = node;
    memory::buffer(block)->tail = n * static_cast<uint32_t>(sizeof(Cell));
    // The node was made for these two cells: they are written in place.
    SeriesBuffer* const b = memory::buffer(node);
    b->cells()[0] = Cell{header, table, values, block};
    b->cells()[1] = cell::unset();
    b->tail = 2 * static_cast<uint32_t>(sizeof(Cell));
    return node;
}

}  // namespace

NodeId create_copy(NodeId source, bool object_flag, Kind kind) {
    const uint32_t n = word_count(source);
    const NodeId source_values = cell_of(source).w2;
    if (values_on_stack(source) || series::length(source_values) < n) {
        const NodeId context = create(n, false, object_flag, source, kind);
        for (uint32_t i = 0; i < n; ++i) word_at(context, i).w1 = context;
        const uint32_t have = std::min(n, series::length(cell_of(source).w2));
        std::copy_n(value_at(source, 0), have, value_at(context, 0));
        memory::buffer(context)->spare = memory::buffer(source)->spare;
        return context;
    }
    collector::Guard guard;  // the parts live only in locals until the context cell holds them
    // Every value is copied over below, so they need no unset first.
    const NodeId values = n ? memory::alloc_cells(n) : memory::alloc_unset_cells(1);
    uint32_t header = static_cast<uint32_t>(TypeId::context) | static_cast<uint32_t>(kind) << kKindShift;
    if (object_flag) header |= cell_flag::object_context;
    const NodeId node = copy_words(source, header, values);
    std::copy_n(memory::buffer(cell_of(source).w2)->cells(), n, memory::buffer(values)->cells());
    memory::buffer(values)->tail = n * static_cast<uint32_t>(sizeof(Cell));
    memory::buffer(node)->spare = memory::buffer(source)->spare;
    return node;
}

NodeId make_from_spec(Cell spec, bool on_stack, bool object_flag, Kind kind) {
    const NodeId items = cell::series_node(spec);
    const uint32_t first = cell::series_index(spec);
    const uint32_t count = series::length(items);
    const NodeId context = create(count > first ? count - first : 0, on_stack, object_flag, 0, kind);
    collector::Guard guard;  // the new context is held only here
    for (uint32_t i = first; i < series::length(items); ++i) {
        const Cell item = memory::buffer(items)->cells()[i];
        const TypeId t = cell::type(item);
        if (t == TypeId::word || t == TypeId::get_word || t == TypeId::lit_word || t == TypeId::refinement)
            find_or_add_word(context, item.w2);
    }
    return context;
}

namespace {

// Whether a function context's words are those make_from_spec makes of an argument list: each
// word-like item of the list in order, a second spelling of one passed over. Never allocates.
bool words_of_arguments(NodeId context, const Cell& arguments) {
    const NodeId items = cell::series_node(arguments);
    const Cell* const list = words(context);
    const uint32_t count = word_count(context);
    uint32_t k = 0;
    for (uint32_t i = cell::series_index(arguments); i < series::length(items); ++i) {
        const Cell item = memory::buffer(items)->cells()[i];
        const TypeId t = cell::type(item);
        if (t != TypeId::word && t != TypeId::get_word && t != TypeId::lit_word && t != TypeId::refinement) continue;
        if (k < count && list[k].w2 == item.w2) {
            ++k;
            continue;
        }
        const symbol::Id wanted = symbol::resolve(item.w2);
        if (std::none_of(list, list + k, [wanted](const Cell& w) { return symbol::resolve(w.w2) == wanted; }))
            return false;
    }
    return k == count;
}

}  // namespace

NodeId make_like(Cell arguments, NodeId like, bool* shared) {
    const bool same = kind_of(like) == Kind::function && values_on_stack(like) && words_of_arguments(like, arguments);
    if (shared) *shared = same;
    if (!same) return make_from_spec(arguments, true, false, Kind::function);
    const collector::Guard guard;  // the parts live only in locals until the context cell holds them
    return copy_words(like,
                      static_cast<uint32_t>(TypeId::context) | cell_flag::stack_values |
                          static_cast<uint32_t>(Kind::function) << kKindShift,
                      0);
}

namespace {

int32_t search_word(NodeId context, symbol::Id symbol, bool canonical) {
    const symbol::Id wanted = canonical ? symbol::resolve(symbol) : symbol;
    const Cell* list = words(context);
    uint32_t bucket;
    const int64_t found = hashtable::find_position(
        table_of(context), word_hash(symbol),
        [&](uint32_t position) {
            const symbol::Id stored = list[position].w2;
            return (canonical ? symbol::resolve(stored) : stored) == wanted;
        },
        &bucket);
    return static_cast<int32_t>(found);
}

}  // namespace

int32_t search_and_keep(NodeId context, symbol::Id symbol, bool canonical) {
    if (!canonical) return search_word(context, symbol, false);
    Found& e = found_place(context, symbol);
    const int32_t index = search_word(context, symbol, true);
    // An absent word may come later: kept as absent from the context of as many words.
    e = Found{context, symbol, memory::g_moves, index >= 0 ? index : absent(word_count(context))};
    return index;
}

uint32_t find_or_add_word(NodeId context, symbol::Id symbol) {
    const int32_t index = find_word(context, symbol, true);
    return index >= 0 ? static_cast<uint32_t>(index) : add_new_word(context, symbol);
}

Cell add_global_word(symbol::Id symbol) {
    const uint32_t index = find_or_add_word(g_global, symbol);
    Cell word = word_at(g_global, index);
    word.w2 = symbol;  // a case variant keeps its spelling, shares the value
    return word;
}

void put_word_value(NodeId context, symbol::Id symbol, Cell value) {
    const uint32_t index = find_or_add_word(context, symbol);
    if (Cell* slot = value_at(context, index)) assign(context, index, *slot, value);
}

bool collect_set_words(NodeId context, Cell block) {
    const NodeId items = cell::series_node(block);
    const uint32_t before = word_count(context);
    for (uint32_t i = cell::series_index(block); i < series::length(items); ++i) {
        const Cell item = memory::buffer(items)->cells()[i];
        if (cell::is(item, TypeId::set_word)) find_or_add_word(context, item.w2);
    }
    return word_count(context) > before;
}

Cell* value_at(NodeId context, uint32_t index) {
    const Cell& c = cell_of(context);
    if (c.header & cell_flag::stack_values) return c.w2 ? &stack::at(c.w2 - 1 + index) : nullptr;
    return memory::buffer(c.w2)->cells() + index;
}

int32_t bind_word(NodeId context, Cell& word) {
    const int32_t index = find_word(context, word.w2, true);
    if (index >= 0) {
        word.w1 = context;
        word.w3 = static_cast<uint32_t>(index);
    }
    return index;
}

namespace {

// Binds a word to a place in a context; whether that moved it.
inline bool bind_to(Cell& word, NodeId context, uint32_t index) {
    const bool moved = word.w1 != context || word.w3 != index;
    word.w1 = context;
    word.w3 = index;
    return moved;
}

// The walk of a block and of the blocks, parens and paths in it, each bindable word handed to
// `bind` with its type, which answers whether it moved the word. A compiled block is told once one
// of its own words moved: a form took its words' bindings as settled, and a walk that binds them
// where they already were (a body bound again to its own context) leaves the form standing. Where
// every word that moved went from one context to one other at the index it had (a body bound to
// each object a loop makes from one prototype), the block is told so instead, and its form may
// follow them. Never allocates.
template <typename Bind>
void bind_walk(Cell block, const Bind& bind) {
    const NodeId items = cell::series_node(block);
    if (cycles::find(items)) return;
    cycles::Guard guard(items);
    SeriesBuffer* b = memory::buffer(items);
    Cell* cells = reinterpret_cast<Cell*>(b->data());
    const uint32_t end = b->tail / sizeof(Cell);
    bool moved = false;
    bool followed = true;  // every move so far from `from` to `to`, keeping its index
    NodeId from = 0, to = 0;
    for (uint32_t i = b->head / sizeof(Cell); i < end; ++i) {
        Cell& item = cells[i];
        const TypeId t = cell::type(item);
        if (type_group::in(type_group::block_like, t)) {
            bind_walk(item, bind);
        } else if (is_bindable_word(t)) {
            const NodeId was = item.w1;
            const uint32_t index = item.w3;
            if (!bind(item, t)) continue;
            if (!moved) {
                from = was;
                to = item.w1;
            }
            moved = true;
            followed = followed && was == from && item.w1 == to && item.w3 == index && from != to;
        }
    }
    if (moved && (b->flags & series_flag::counted)) memory::count_change(b->flags);
    if (!moved || !(b->flags & series_flag::compiled)) return;
    if (followed && memory::g_on_compiled_rebind) memory::g_on_compiled_rebind(items, from, to);
    else memory::g_on_compiled_change(items);
}

// bind_block's walk, each bindable word's index in the context found by `index_of` (-1: not there).
template <typename IndexOf>
void bind_items(Cell block, NodeId context, bool self, const IndexOf& index_of) {
    const symbol::Id self_symbol = words::id(words::Word::self);
    bind_walk(block, [&](Cell& item, TypeId t) {
        if (self && t == TypeId::word && symbol::resolve(item.w2) == self_symbol)
            return bind_to(item, context, kUnresolved);
        if (const int32_t index = index_of(item); index >= 0)
            return bind_to(item, context, static_cast<uint32_t>(index));
        return false;
    });
}

}  // namespace

void bind_block(Cell block, NodeId context, bool self) {
    bind_items(block, context, self, [context](const Cell& word) { return find_word(context, word.w2, true); });
}

CopyFinder::CopyFinder(NodeId copy, NodeId source, uint32_t limit)
    : words_(words(copy)),
      count_(std::min(word_count(copy), limit)),
      like_(count_ == word_count(source) ? source : copy),
      limit_(limit) {}

int32_t CopyFinder::find(const Cell& word) const {
    if (word.w3 < count_) {
        // The same symbol needs no resolving: a body bound to each copy in turn meets it every time.
        const symbol::Id there = words_[word.w3].w2;
        if (there == word.w2 || symbol::resolve(there) == symbol::resolve(word.w2))
            return static_cast<int32_t>(word.w3);
    }
    const int32_t index = find_word(like_, word.w2, true);
    return static_cast<uint32_t>(index) < limit_ ? index : -1;
}

bool bind_copy(Cell block, NodeId copy, NodeId source, uint32_t limit) {
    const CopyFinder finder(copy, source, limit);
    // The block's own cells from its position: a set-word among them not found is a word to add.
    const NodeId items = cell::series_node(block);
    const auto at = static_cast<int32_t>(cell::series_index(block));
    const Cell* const end = memory::buffer(items)->cells() + series::length(items);
    const Cell* const first = std::min<const Cell*>(end, memory::buffer(items)->cells() + std::max(at, 0));
    bool all = true;
    bind_items(block, copy, true, [&](const Cell& word) {
        const int32_t index = finder.find(word);
        if (index < 0 && cell::is(word, TypeId::set_word) && &word >= first && &word < end) all = false;
        return index;
    });
    return all;
}

namespace {

// A new function context's words, compared in place rather than hashed: the context is in no
// found-words cache and holds a few (up to kFew; more are left to bind_block).
class OwnWords {
  public:
    static constexpr uint32_t kFew = 16;
    explicit OwnWords(NodeId function) : function_(function), count_(word_count(function)) {
        if (count_ > kFew) return;
        const Cell* const list = words(function);
        for (uint32_t i = 0; i < count_; ++i) own_[i] = symbol::resolve(list[i].w2);
    }
    bool few() const { return count_ <= kFew; }
    // The function's index of the resolved symbol, -1 if it has none.
    int32_t find(symbol::Id symbol) const {
        for (uint32_t i = 0; i < count_; ++i)
            if (own_[i] == symbol) return static_cast<int32_t>(i);
        return -1;
    }
    NodeId function() const { return function_; }

  private:
    NodeId function_;
    uint32_t count_;
    std::array<symbol::Id, kFew> own_{};
};

}  // namespace

void bind_function(Cell block, NodeId function) {
    const OwnWords own(function);
    if (!own.few()) {
        bind_block(block, function, false);
        return;
    }
    bind_walk(block, [&own](Cell& item, TypeId) {
        const int32_t index = own.find(symbol::resolve(item.w2));
        return index >= 0 && bind_to(item, own.function(), static_cast<uint32_t>(index));
    });
}

namespace {

// A bit for each resolved symbol of a context's words, so that a word whose bit is clear is known
// to be none of them without a search: most words of a method's body are natives, operators and
// loop words, never a field.
class SymbolBits {
  public:
    explicit SymbolBits(NodeId context) {
        const Cell* const list = words(context);
        for (uint32_t i = 0, n = word_count(context); i < n; ++i) bits_ |= bit(symbol::resolve(list[i].w2));
    }
    void add(symbol::Id symbol) { bits_ |= bit(symbol); }
    bool may_hold(symbol::Id symbol) const { return bits_ & bit(symbol); }

  private:
    static uint64_t bit(symbol::Id symbol) { return uint64_t{1} << ((symbol * 0x9E3779B1u) >> 26); }
    uint64_t bits_ = 0;
};

// As binding to the object (self too) and then to the function, in one step for each word: the
// function's words win. Its function has a few words (OwnWords::few).
class MethodBinder {
  public:
    MethodBinder(const OwnWords& own, NodeId object, uint32_t limit)
        : own_(own),
          fields_(object, object, limit),
          object_(object),
          self_(words::id(words::Word::self)),
          named_(object) {
        named_.add(self_);
        for (uint32_t i = 0, n = word_count(own.function()); i < n; ++i)
            named_.add(symbol::resolve(words(own.function())[i].w2));
    }
    // Binds the word, answering whether it moved.
    bool operator()(Cell& item, TypeId t) const {
        const symbol::Id symbol = symbol::resolve(item.w2);
        if (!named_.may_hold(symbol)) return false;
        if (const int32_t index = own_.find(symbol); index >= 0)
            return bind_to(item, own_.function(), static_cast<uint32_t>(index));
        if (t == TypeId::word && symbol == self_) return bind_to(item, object_, kUnresolved);
        if (const int32_t index = fields_.find(item); index >= 0)
            return bind_to(item, object_, static_cast<uint32_t>(index));
        return false;
    }

  private:
    const OwnWords& own_;
    CopyFinder fields_;  // the object's words in place: held under copy_method's Guard
    NodeId object_;
    symbol::Id self_;
    SymbolBits named_;
};

// block::clone(block, true, true) with each word bound by `bind` as it is copied, and each block and
// paren of a `marked` copy marked as a copied body's: the copy is walked once, not three times.
// Runs under copy_method's Guard.
Cell clone_bound(Cell block, bool marked, const MethodBinder& bind) {
    const Cell copy = block::clone(block, false, false);  // its cells, and its lines for error reports
    const NodeId node = cell::series_node(copy);
    if (marked) function::mark_copied_node(node);
    const auto walking = block::enter_deep(cell::series_node(block));
    Cell* cells = memory::buffer(node)->cells();
    for (uint32_t i = 0, n = series::length(node); i < n; ++i) {
        const TypeId t = cell::type(cells[i]);
        if (is_bindable_word(t)) {
            bind(cells[i], t);
        } else if (t == TypeId::hash) {
            bind_walk(cells[i], bind);  // not copied: bound where it is, as a copy bound after would be
        } else if (type_group::in(type_group::block_like, t)) {
            const bool nested_marked = marked && (t == TypeId::block || t == TypeId::paren);
            Cell nested = clone_bound(cells[i], nested_marked, bind);
            cells = memory::buffer(node)->cells();  // the copy may have moved the buffer
            cell::set_new_line(nested, cell::new_line(cells[i]));
            cells[i] = nested;
        }
    }
    return copy;
}

}  // namespace

Cell copy_method(Cell body, NodeId function, NodeId object, uint32_t limit) {
    // No cycle runs while the copy is made: the function's new context is held by no root yet, and
    // the object's words the binder reads stay where they are (the copy allocates, but expands none
    // of them).
    const collector::Guard guard;
    const OwnWords own(function);
    if (!own.few()) {
        // Many words: bound by their tables, to the object and then to the function.
        const Cell copy = block::clone(body, true, true);
        bind_copy(copy, object, object, limit);
        bind_block(copy, function, false);
        function::mark_copied_body(copy);
        return copy;
    }
    return clone_bound(body, true, MethodBinder(own, object, limit));
}

Cell* get_in(Cell word, NodeId context) {
    if (word.w3 == kUnresolved) {
        if (symbol::resolve(word.w2) == words::id(words::Word::self) && word.w1) return &owner_of(word.w1);
        error::fire(ErrorId::no_value, word);
    }
    Cell* slot = value_at(context, word.w3);
    if (!slot) error::fire(ErrorId::not_in_context, word);
    return slot;
}

Cell* set_in(Cell word, Cell value, NodeId context, bool notify) {
    uint32_t index = word.w3;
    if (index == kUnresolved) {
        const int32_t exact = find_word(context, word.w2, false);
        index = exact >= 0 ? static_cast<uint32_t>(exact) : find_or_add_word(context, word.w2);
    }
    return set_at(context, index, word, value, notify);
}

Cell* set_at(NodeId context, uint32_t index, Cell word, Cell value, bool notify) {
    Cell* slot = value_at(context, index);
    if (!slot) error::fire(ErrorId::not_defined, word);
    if (values_on_stack(context)) {
        *slot = value;
        return slot;
    }
    if (kind_of(context) != Kind::object) {
        assign(context, index, *slot, value);
        return slot;
    }
    note_store(context, index, *slot, value);
    word_at(context, index).header |= cell_flag::word_set;
    const Cell owner = owner_of(context);
    if (notify && g_change_hook && cell::is(owner, TypeId::object) && owner.w3 != 0) {
        const Cell old = *slot;
        *slot = value;
        g_change_hook(owner, word, old, value);
        return value_at(context, index);  // the handler may have grown the context
    }
    *slot = value;
    return slot;
}

void set_change_hook(ChangeHook hook) { g_change_hook = hook; }

namespace {

// The times a slot's callable is replaced under forms calling through it before their calls
// through it are checked at each call instead: once may be a definition made again; twice is a
// word switched between functions.
constexpr uint32_t kRebinds = 2;

struct Watchers {
    std::vector<Watch> list;
    uint32_t rebinds = 0;  // the times the slot's callable was replaced
};
std::unordered_map<uint64_t, Watchers> g_watches;

inline uint64_t watch_key(NodeId context, uint32_t index) { return uint64_t{context} << 32 | index; }

size_t g_swept = 0;  // the table's size after its last sweep

// The watches of compilations that no longer stand passed over, and the slots left with none
// forgotten (their rebinds with them: learned again if rebound again), so the table keeps about as
// many slots as forms watch now, whatever contexts came and went.
void sweep() {
    for (auto it = g_watches.begin(); it != g_watches.end();) {
        std::erase_if(it->second.list, [](const Watch& old) { return !g_watcher_live(old); });
        it = it->second.list.empty() ? g_watches.erase(it) : std::next(it);
    }
    g_swept = g_watches.size();
}

}  // namespace

uint32_t watch(NodeId context, uint32_t index, const Watch& w) {
    if (g_watches.size() >= 4096 && g_watches.size() >= 2 * g_swept) sweep();
    Watchers& slot = g_watches[watch_key(context, index)];
    if (slot.rebinds >= kRebinds) return slot.rebinds;
    std::vector<Watch>& list = slot.list;
    if (!list.empty() && list.back().watcher == w.watcher && list.back().generation == w.generation) return 0;
    // Forms compiled again leave their old watches: passed over as the list would grow, so a slot
    // every form calls through keeps about as many as watch it now.
    if (list.size() == list.capacity() && list.size() >= 8)
        std::erase_if(list, [](const Watch& old) { return !g_watcher_live(old); });
    list.push_back(w);
    return 0;
}

void rebound(NodeId context, uint32_t index, const Cell& old, const Cell& value) {
    if (same_value(old, value)) return;
    if (cell::is(old, TypeId::op) || cell::is(value, TypeId::op)) {
        ++g_epoch;  // the shape of expressions through the word changed
        if (g_epoch == 0) g_epoch = 1;
    }
    if (!names_call(old)) return;
    const auto it = g_watches.find(watch_key(context, index));
    if (it == g_watches.end()) return;
    Watchers& slot = it->second;
    bool staled = false;
    for (const Watch& w : slot.list) staled |= g_stale_watcher(w);
    // Only a form made stale counts: the library's own words, defined again as it starts, are not
    // rebound under anyone's feet.
    if (staled && slot.rebinds != UINT32_MAX) ++slot.rebinds;
    slot.list.clear();
    slot.list.shrink_to_fit();
}

}  // namespace zub::context

namespace zub {

// context! has no actions of its own yet.
extern const ActionTable context_actions = {};
// A context's word table (w1), its values (w2), unless they are on the evaluation stack, and its
// words (w3).
extern const type_traits::Traits context_traits = {
    .refs = {type_traits::Ref::table, type_traits::Ref::cells, type_traits::Ref::cells},
    .gate = type_traits::Gate::flag_clear,
    .gated = type_traits::kW2,
    .gate_flags = cell_flag::stack_values,
};

}  // namespace zub
