// function! and routine!: spec validation, local collection, construction and the actions. The
// context of a function has its values on the evaluation stack: a call points it at its argument
// cells, so the function value itself holds no values.
#include "datatypes/function.h"

#include <algorithm>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/mold.h"
#include "datatypes/registry.h"
#include "datatypes/stack.h"
#include "datatypes/words.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/type_traits.h"

namespace zub {

namespace function {
namespace {

// Stored in w3 by unbound(), so every word or refinement that collect_locals appends to a spec
// starts out with no binding index.
constexpr uint32_t kUnbound = 0xFFFFFFFF;  // a word's index when it is bound to nothing
// OR'd into the header of every function and routine pushed here; while it is nonzero, push_built
// also flags a block body as library code.
uint32_t g_library_flag = 0;               // kSystem while start-up builds the library

Cell item_at(NodeId node, uint32_t i) { return memory::buffer(node)->cells()[i]; }
// Names are compared only after resolving, so two ids that resolve to one symbol count as the same
// name everywhere in this file.
symbol::Id canon(symbol::Id s) { return symbol::resolve(s); }
symbol::Id canon_word(words::Word w) { return symbol::resolve(words::id(w)); }
// The four kinds that name a slot in a spec; refinements count here, so they take part in the
// duplicate check and in the known names.
bool is_name(TypeId t) {
    return t == TypeId::word || t == TypeId::lit_word || t == TypeId::get_word || t == TypeId::refinement;
}
// Unlike is_name, refinements are excluded: only these are taken as loop variables from a foreach
// or remove-each word block.
bool is_argument(TypeId t) { return t == TypeId::word || t == TypeId::lit_word || t == TypeId::get_word; }
// The cell has 0 in w1, the symbol in w2 and kUnbound in w3.
Cell unbound(TypeId type, symbol::Id s) { return cell::make(type, 0, s, kUnbound); }

[[noreturn]] void bad_def(Cell spec) { error::fire(ErrorId::bad_func_def, spec); }

// A type block names datatypes and typesets, directly or through words that hold them.
void check_type_block(Cell types) {
    const NodeId node = cell::series_node(types);
    for (uint32_t i = block::head_index(types); i < series::length(node); ++i) {
        const Cell item = item_at(node, i);
        Cell value = item;
        // A word is looked up and its value is checked in its place; a word that holds a word
        // passes, since word is one of the accepted kinds.
        if (cell::is(item, TypeId::word)) {
            value = *context::get(item);
            if (cell::is(value, TypeId::unset)) error::fire(ErrorId::no_value, item);
        }
        const TypeId t = cell::type(value);
        // Anything else, such as an integer or a string in the type block, is rejected with the
        // item itself named in the error.
        if (t != TypeId::datatype && t != TypeId::typeset && t != TypeId::word)
            error::fire(ErrorId::invalid_type_spec, item);
    }
}

}  // namespace

// Writes cell i of the more-series that fn.w3 names; i is one of the more-series slots such as
// kTemplate.
void set_more_at(const Cell& fn, uint32_t i, Cell value) { memory::buffer(fn.w3)->cells()[i] = value; }

// Checks the spec grammar and returns the function_trace and function_no_trace flags. Accepted: an
// optional attribute block of words at the head, then argument words each with an optional type
// block, strings anywhere, refinements, at most one return: with its type block, and /local, after
// which only plain words may appear; any break raises bad_func_def, a repeated name dup_vars.
uint32_t validate_spec(Cell spec) {
    const NodeId node = cell::series_node(spec);
    const uint32_t n = series::length(node);
    uint32_t i = block::head_index(spec);
    uint32_t flags = 0;
    // The attribute block is recognised only as the very first item; a block later on must follow
    // a name as its type block.
    if (i < n && cell::is(item_at(node, i), TypeId::block)) {
        const Cell attributes = item_at(node, i);
        const NodeId a = cell::series_node(attributes);
        for (uint32_t k = block::head_index(attributes); k < series::length(a); ++k) {
            const Cell word = item_at(a, k);
            if (!cell::is(word, TypeId::word)) bad_def(spec);
            // Both attributes may appear, and then both flags are set.
            if (canon(word.w2) == canon_word(words::Word::trace)) flags |= cell_flag::function_trace;
            if (canon(word.w2) == canon_word(words::Word::no_trace)) flags |= cell_flag::function_no_trace;
        }
        ++i;
    }
    // locals turns true at /local and returns at return:; together they fix what may still follow.
    bool locals = false, returns = false;
    // The names so far, canonical, for duplicates: a function made in a loop checks its few
    // without allocating.
    symbol::Id few[16];
    uint32_t count = 0;
    std::vector<symbol::Id> more;
    for (; i < n; ++i) {
        const Cell item = item_at(node, i);
        const TypeId t = cell::type(item);
        switch (t) {
            case TypeId::word:
            case TypeId::lit_word:
            case TypeId::get_word:
                if (locals && t != TypeId::word) bad_def(spec);
                // After return:, arguments are refused until /local, so return: has to follow all
                // arguments.
                if (returns && !locals) bad_def(spec);
                // The type block comes before the doc string.
                if (i + 2 < n && cell::is(item_at(node, i + 1), TypeId::string) &&
                    cell::is(item_at(node, i + 2), TypeId::block))
                    bad_def(spec);
                // The pre-increment consumes the type block, so the loop never sees it as an item
                // of its own.
                if (i + 1 < n && cell::is(item_at(node, i + 1), TypeId::block)) check_type_block(item_at(node, ++i));
                break;
            case TypeId::string: break;
            case TypeId::set_word:
                // Only return: is allowed as a set-word, only once, and only before /local.
                if (canon(item.w2) != canon_word(words::Word::return_) || returns || locals) bad_def(spec);
                returns = true;
                if (i + 1 >= n || !cell::is(item_at(node, i + 1), TypeId::block)) bad_def(spec);
                check_type_block(item_at(node, ++i));
                if (i + 1 < n && !cell::is(item_at(node, i + 1), TypeId::refinement) &&
                    !cell::is(item_at(node, i + 1), TypeId::string))
                    bad_def(spec);
                break;
            case TypeId::refinement:
                if (canon(item.w2) == canon_word(words::Word::local)) {
                    locals = true;
                } else if (locals || returns) {
                    bad_def(spec);
                }
                // A refinement last in the spec passes; otherwise the next item must be a name, a
                // set-word or a string, so [/opt 10] fails.
                if (i + 1 < n) {
                    const TypeId next = cell::type(item_at(node, i + 1));
                    if (!is_name(next) && next != TypeId::set_word && next != TypeId::string) bad_def(spec);
                }
                break;
            default: bad_def(spec);
        }
        // The check covers refinements too, /local included, so [a b a] fails at the second a and
        // so does a second /local.
        if (is_name(t)) {
            const symbol::Id s = canon(item.w2);
            for (uint32_t k = 0; k < count; ++k)
                if (few[k] == s) error::fire(ErrorId::dup_vars, item);
            for (symbol::Id seen : more)
                if (seen == s) error::fire(ErrorId::dup_vars, item);
            // The first 16 names go into the fixed array and only later ones into the vector,
            // which stays empty for short specs.
            if (count < std::size(few)) few[count++] = s;
            else more.push_back(s);
        }
    }
    return flags;
}

namespace {

// A linear list of canonical ids; has() resolves its query first, so callers may pass ids as
// written.
struct Names {
    std::vector<symbol::Id> list;  // canonical
    bool has(symbol::Id s) const {
        for (symbol::Id x : list)
            if (x == canon(s)) return true;
        return false;
    }
    void add(symbol::Id s) { list.push_back(canon(s)); }
};

// The known list gets the canonical id, while collected keeps the id as written, which is what
// ends up in the spec.
void collect_word(Cell item, std::vector<symbol::Id>& collected, Names& known) {
    if (known.has(item.w2)) return;
    known.add(item.w2);
    collected.push_back(item.w2);
}

// Gathers, in order of first appearance and skipping known names, every set-word at any depth in
// blocks and parens, and the variable words that follow foreach, remove-each and repeat.
void walk_body(Cell body, std::vector<symbol::Id>& collected, Names& known, uint32_t depth) {
    if (depth > 512) error::fire(ErrorId::bad_func_def, body);  // a body that holds itself
    const NodeId node = cell::series_node(body);
    for (uint32_t i = block::head_index(body); i < series::length(node); ++i) {
        const Cell item = item_at(node, i);
        switch (cell::type(item)) {
            case TypeId::set_word: collect_word(item, collected, known); break;
            case TypeId::block:
            case TypeId::paren: walk_body(item, collected, known, depth + 1); break;
            case TypeId::word: {
                const symbol::Id s = canon(item.w2);
                // repeat takes only a single word or set-word, while foreach and remove-each also
                // take a block of variables: foreach [k v] collects k and v.
                const bool each = s == canon_word(words::Word::foreach) || s == canon_word(words::Word::remove_each);
                if (!each && s != canon_word(words::Word::repeat)) break;
                if (i + 1 >= series::length(node)) break;
                const Cell next = item_at(node, i + 1);
                if (cell::is(next, TypeId::word) || cell::is(next, TypeId::set_word)) {
                    collect_word(next, collected, known);
                    ++i;
                } else if (each && cell::is(next, TypeId::block)) {
                    const NodeId words = cell::series_node(next);
                    for (uint32_t k = block::head_index(next); k < series::length(words); ++k)
                        if (is_argument(cell::type(item_at(words, k))))
                            collect_word(item_at(words, k), collected, known);
                    ++i;
                }
                break;
            }
            default: break;
        }
    }
}

}  // namespace

// Rewrites the spec in place. The first /extern and everything after it are cut off: names between
// /extern and /local become known so they are never collected, and words after that /local are
// kept and re-added. Then every set-word or loop variable of the body not already named joins the
// locals. Example: spec [a /extern b /local c] with body [b: 1 d: 2] becomes [a /local c d].
void collect_locals(Cell spec, Cell body) {
    const NodeId node = cell::series_node(spec);
    const symbol::Id local = canon_word(words::Word::local);
    const symbol::Id extern_ = canon_word(words::Word::extern_);
    Names known;
    std::vector<symbol::Id> kept;  // locals written after the /extern section
    bool has_local = false;
    for (uint32_t i = 0; i < series::length(node); ++i) {
        const Cell item = item_at(node, i);
        if (!cell::is(item, TypeId::refinement) || canon(item.w2) != extern_) continue;
        bool after_local = false;
        for (uint32_t k = i + 1; k < series::length(node); ++k) {
            const Cell e = item_at(node, k);
            const TypeId t = cell::type(e);
            if (t == TypeId::refinement && canon(e.w2) == local) {
                after_local = true;
                continue;
            }
            if (after_local) {
                if (t == TypeId::word) kept.push_back(e.w2);
                continue;
            }
            // Between /extern and its /local only names, set-words, blocks and strings may appear;
            // anything else raises bad_func_extern.
            if (!is_name(t) && t != TypeId::set_word && t != TypeId::block && t != TypeId::string)
                error::fire(ErrorId::bad_func_extern, e);
            if (t != TypeId::block && t != TypeId::string) known.add(e.w2);
        }
        // Clears from the /extern refinement itself, so the spec no longer holds it.
        block::clear_from(node, i);
        // Only the first /extern is handled; a later one is cleared together with the rest of the
        // tail.
        break;
    }
    for (uint32_t i = 0; i < series::length(node); ++i) {
        const Cell item = item_at(node, i);
        if (is_name(cell::type(item))) known.add(item.w2);
        if (cell::is(item, TypeId::refinement) && canon(item.w2) == local) has_local = true;
    }
    if (!kept.empty()) {
        block::append(node, unbound(TypeId::refinement, words::id(words::Word::local)));
        has_local = true;
        for (symbol::Id s : kept) {
            block::append(node, unbound(TypeId::word, s));
            known.add(s);
        }
    }
    std::vector<symbol::Id> collected;
    walk_body(body, collected, known, 0);
    // A set-word local: in the body is dropped, so local is never made a local of its own.
    std::erase_if(collected, [&](symbol::Id s) { return canon(s) == local; });
    if (collected.empty()) return;
    if (!has_local) block::append(node, unbound(TypeId::refinement, words::id(words::Word::local)));
    for (symbol::Id s : collected) block::append(node, unbound(TypeId::word, s));
}

// True when no cell of the whole spec, counted from index 0, is a block: no attribute block and no
// type blocks.
bool plain_list(NodeId spec) {
    const Cell* const cells = memory::buffer(spec)->cells();
    return std::none_of(cells, cells + series::length(spec), [](const Cell& c) { return cell::is(c, TypeId::block); });
}

// Counts from the first /local at or after start: one for the /local slot itself plus each plain
// word after it, so [a /local b c] gives 3. Without a /local the answer is -1 when must_exist,
// else 0.
int32_t count_local_slots(NodeId spec, uint32_t start, bool must_exist) {
    const symbol::Id local = canon_word(words::Word::local);
    for (uint32_t i = start; i < series::length(spec); ++i) {
        const Cell item = item_at(spec, i);
        if (!cell::is(item, TypeId::refinement) || canon(item.w2) != local) continue;
        int32_t count = 1;
        for (uint32_t k = i + 1; k < series::length(spec); ++k)
            if (cell::is(item_at(spec, k), TypeId::word)) ++count;
        return count;
    }
    return must_exist ? -1 : 0;
}

// Pushes n cells: logic false first, then none for each of the others, so n = 3 pushes false,
// none, none.
void push_refinement_defaults(uint32_t n) {
    if (n == 0) return;
    stack::push(cell::logic(false));
    for (uint32_t i = 1; i < n; ++i) stack::push(cell::none());
}

namespace {

// The parts function! and routine! share: the function spec at head 0, the more-series, the context.
struct Built {
    Cell spec;
    NodeId more;
    NodeId context;
};

// `copied`: the body is a copy made for this function already, taken as it is.
Built build(Cell spec, Cell body, NodeId context, uint32_t code, uint32_t code2, bool copied_already = false) {
    if (block::head_index(spec) > 0)
        spec = block::clone(cell::series(TypeId::block, cell::series_node(spec)), false, false);
    const NodeId more = memory::alloc_cells(kMoreCells);
    Cell copied = cell::none();
    if (copied_already) {
        copied = body;
    } else if (cell::is(body, TypeId::block)) {
        body.w1 = block::head_index(body);
        copied = block::clone(body, true, true);
    }
    // The node was made for these cells: they are written in place.
    SeriesBuffer* const b = memory::buffer(more);
    Cell* const cells = b->cells();
    cells[kBody] = copied;
    cells[kArgCache] = cell::unset();
    cells[kCode] = code ? cell::integer(static_cast<int32_t>(code)) : cell::unset();
    cells[kOpSelf] = cell::unset();
    cells[kCode2] = code2 ? cell::integer(static_cast<int32_t>(code2)) : cell::unset();
    cells[kTemplate] = cell::unset();
    // Sets the used size to cover all kMoreCells cells, so the series reads as holding every slot
    // just written.
    b->tail = kMoreCells * static_cast<uint32_t>(sizeof(Cell));
    if (!context) context = context::make_from_spec(spec, true, false, context::Kind::function);
    return {spec, more, context};
}

// Flags a library function's body, and every block and paren inside it, as library code: errors
// raised there are reported at the program's call into the library. The body is a fresh deep copy,
// so no program's block is reached.
void mark_library_code(NodeId node) {
    SeriesBuffer* const b = memory::buffer(node);
    // A series flagged already stops the walk, which also ends it on a block that holds itself.
    if (b->flags & series_flag::library) return;
    b->flags |= series_flag::library;
    const Cell* const cells = b->cells();
    for (uint32_t i = 0, n = b->used() / sizeof(Cell); i < n; ++i)
        if (type_group::in(type_group::block_like, cell::type(cells[i])))
            mark_library_code(cell::series_node(cells[i]));
}

// Flags a body and the blocks in it that block::clone copies deeply as lent: their changes are
// counted, so a snapshot of them is known to be out of date. A body cloned already has no cycle.
void lend(NodeId node) {
    // No visited check is made here; the walk depends on the body having no cycle and does not
    // enter hash cells.
    SeriesBuffer* const b = memory::buffer(node);
    b->flags |= series_flag::lent;
    const Cell* const cells = b->cells();
    for (uint32_t i = 0, n = b->length(); i < n; ++i) {
        const TypeId t = cell::type(cells[i]);
        if (type_group::in(type_group::block_like, t) && t != TypeId::hash) lend(cell::series_node(cells[i]));
    }
}

}  // namespace

// These three counters are only incremented, by lend_body, make_body and each new snapshot.
uint64_t g_lent_methods = 0;
uint64_t g_made_bodies = 0;
uint64_t g_body_snapshots = 0;

// Returns a native cell carrying the limit in w1, a body node in w2 and the object in w3. The
// kTemplate snapshot is reused while its w3 stamp equals memory::g_lent_changes; otherwise a deep
// copy is taken, the original body is flagged lent so its later changes bump the counter, and the
// copy is stamped and stored.
Cell lend_body(const Cell& fn, NodeId object, uint32_t limit) {
    ++g_lent_methods;
    const Cell body = more_at(fn, kBody);
    if (pending(body)) return cell::make(TypeId::native, limit, body.w2, object);  // a copy's copy
    Cell snapshot = more_at(fn, kTemplate);
    const uint32_t changes = memory::g_lent_changes;
    if (!cell::is(snapshot, TypeId::block) || snapshot.w3 != changes) {
        // Taken at the first copy and after any change to the body since: the copies made in a
        // loop share one.
        ++g_body_snapshots;
        snapshot = block::clone(body, true, true);
        lend(cell::series_node(body));
        snapshot.w3 = changes;
        set_more_at(fn, kTemplate, snapshot);
    }
    return cell::make(TypeId::native, limit, snapshot.w2, object);
}

// Replaces the kBody cell with the copy that context::copy_method makes from the node, w1 and w3
// it holds and the function's context. A function whose header carries kSystem gets the copy
// flagged as library code; the hook, when set, learns the old node, the new node and the
// more-series.
Cell make_body(const Cell& fn) {
    const Cell lent = memory::buffer(fn.w3)->cells()[kBody];
    ++g_made_bodies;
    const collector::Guard guard;  // the copy is held only here until the more-series holds it
    const Cell copied = context::copy_method(cell::series(TypeId::block, lent.w2), fn.w1, lent.w3, lent.w1);
    memory::buffer(fn.w3)->cells()[kBody] = copied;
    if (fn.header & kSystem) mark_library_code(cell::series_node(copied));
    if (memory::g_on_body_copied) memory::g_on_body_copied(lent.w2, cell::series_node(copied), lent.w3, fn.w3);
    return memory::buffer(fn.w3)->cells()[kBody];
}

// spare doubles as the visited mark: a node whose spare is nonzero is left as it is and false is
// returned.
bool mark_copied_node(NodeId node) {
    SeriesBuffer* const b = memory::buffer(node);
    if (b->spare != 0) return false;  // marked already: a block held twice, or within itself
    b->spare = kCopiedBody;
    b->flags |= series_flag::copied;
    return true;
}

// Only block and paren children are followed, and a node already marked stops the walk, so a
// shared or self-containing block is visited once.
void mark_copied_body(const Cell& body) {
    const NodeId node = cell::series_node(body);
    if (!mark_copied_node(node)) return;
    const Cell* cells = memory::buffer(node)->cells();
    for (uint32_t i = 0, n = memory::buffer(node)->length(); i < n; ++i) {
        const TypeId t = cell::type(cells[i]);
        if (t == TypeId::block || t == TypeId::paren) mark_copied_body(cells[i]);
    }
}

void set_library_code(bool on) { g_library_flag = on ? kSystem : 0; }

// False for any position that is not block-like, before any series is looked at.
bool is_library_code(const Cell& position) {
    return type_group::in(type_group::block_like, cell::type(position)) &&
           (memory::buffer(cell::series_node(position))->flags & series_flag::library);
}

namespace {

// Pushes the function built and binds its body to its new context when asked (`bind_body`).
NodeId push_built(const Built& b, uint32_t flags, bool bind_body) {
    stack::push(Cell{static_cast<uint32_t>(TypeId::function) | flags | g_library_flag, b.context,
                     cell::series_node(b.spec), b.more});
    context::owner_of(b.context) = stack::top_cell();
    const Cell copied = item_at(b.more, kBody);
    if (bind_body && cell::is(copied, TypeId::block)) context::bind_function(copied, b.context);
    if (g_library_flag && cell::is(copied, TypeId::block)) mark_library_code(cell::series_node(copied));
    return b.context;
}

}  // namespace

// The body is taken exactly as given and never bound here.
NodeId push_copied(Cell spec, Cell body, NodeId context, uint32_t code, uint32_t code2, uint32_t flags) {
    collector::Guard guard;  // the new series are held only in locals until the value is pushed
    return push_built(build(spec, body, context, code, code2, true), flags, false);
}

// Binding happens only when no context is passed in, so a reused context leaves the body as it is.
NodeId push(Cell spec, Cell body, NodeId context, uint32_t code, uint32_t code2, uint32_t flags, bool bind_body) {
    collector::Guard guard;  // the new series are held only in locals until the value is pushed
    return push_built(build(spec, body, context, code, code2), flags, !context && bind_body);
}

// Expects a block whose first two items are a spec block and a body block. The spec is validated
// before anything is allocated; its deep copy sits on the stack under the function until both are
// popped and the function cell is returned.
Cell make(Cell value) {
    if (!cell::is(value, TypeId::block) || block::length(value) < 2) bad_def(value);
    const Cell spec = block::abs_at(value, block::head_index(value));
    const Cell body = block::abs_at(value, block::head_index(value) + 1);
    if (!cell::is(spec, TypeId::block) || !cell::is(body, TypeId::block)) bad_def(value);
    const uint32_t flags = validate_spec(spec);
    stack::push(block::clone(spec, true, false));  // its own spec, as with func
    (void)push(stack::top_cell(), body, 0, 0, 0, flags);
    const Cell fn = stack::top_cell();
    stack::pop(2);
    return fn;
}

// Like push but for routine!: the body is neither bound nor flagged as library code, and the
// header holds an arity counted from every plain word of the spec and capped at 31, so a spec of
// 40 words stores 31.
NodeId push_routine(Cell spec, Cell body, uint32_t code, uint32_t code2, bool flag) {
    collector::Guard guard;
    const Built b = build(spec, body, 0, code, code2);
    uint32_t arity = 0;
    const NodeId node = cell::series_node(b.spec);
    for (uint32_t i = 0; i < series::length(node); ++i)
        if (cell::is(item_at(node, i), TypeId::word)) ++arity;
    if (arity > 31) arity = 31;
    const uint32_t header =
        static_cast<uint32_t>(TypeId::routine) | (flag ? kRoutineFlag : 0) | g_library_flag | arity << kArityShift;
    stack::push(Cell{header, b.context, node, b.more});
    context::owner_of(b.context) = stack::top_cell();
    return b.context;
}

namespace {

struct Routine {
    std::string name;
    RoutineEntry entry;
    bool computes;
};
// The index of a routine is its position plus one; 0 means not found.
std::vector<Routine> g_routines;

}  // namespace

// Adding a name that exists replaces its entry and computes flag and keeps its index.
uint32_t add_routine(std::string_view name, RoutineEntry entry, bool computes) {
    if (const uint32_t found = find_routine(name)) {
        g_routines[found - 1].entry = entry;
        g_routines[found - 1].computes = computes;
        return found;
    }
    g_routines.push_back({std::string(name), entry, computes});
    return static_cast<uint32_t>(g_routines.size());
}

// Index 0 and any index past the table give false, as routine_entry gives nullptr for them.
bool routine_computes(uint32_t index) {
    return index >= 1 && index <= g_routines.size() && g_routines[index - 1].computes;
}

uint32_t find_routine(std::string_view name) {
    for (size_t i = 0; i < g_routines.size(); ++i)
        if (g_routines[i].name == name) return static_cast<uint32_t>(i + 1);
    return 0;
}

RoutineEntry routine_entry(uint32_t index) {
    return index >= 1 && index <= g_routines.size() ? g_routines[index - 1].entry : nullptr;
}
// After this every earlier index is out of range until routines are added again.
void reset_routines() { g_routines.clear(); }

}  // namespace function

namespace {

using namespace function;

// The target type and the parent are not used: make and to both build from the spec value.
Cell function_make(TypeId, Cell, Cell spec) { return function::make(spec); }

// spec gives a deep copy of the spec and body gives function::body; words gives a shallow copy of
// the context's words with each word bound to that context at its own position, w1 set to the
// context and w3 to the index. Any other field raises not_done.
Cell function_reflect(Cell value, uint32_t field) {
    const symbol::Id f = symbol::resolve(field);
    // A copy: the function's own spec must not change under it.
    if (f == symbol::resolve(words::id(words::Word::spec)))
        return block::clone(cell::series(TypeId::block, spec_of(value)), true, false);
    if (f == symbol::resolve(words::id(words::Word::body))) return function::body(value);
    if (f == symbol::resolve(words::id(words::Word::words))) {
        const NodeId context = context_of(value);
        const Cell copy = block::clone(cell::series(TypeId::block, context::words_block(context)), false, false);
        const NodeId node = cell::series_node(copy);
        for (uint32_t i = 0; i < series::length(node); ++i) {
            Cell& word = memory::buffer(node)->cells()[i];
            word.w1 = context;
            word.w3 = i;
        }
        return copy;
    }
    error::fire(ErrorId::not_done);
}

template <TypeId type>
int32_t function_form(Cell, NodeId out, int32_t limit) {
    return mold::emit(out, type == TypeId::function ? "?function?" : "?routine?", limit);
}

// A body that is not a block prints as none after the spec.
int32_t function_mold(Cell value, NodeId out, MoldFlags flags, int32_t limit) {
    limit = mold::emit(out, "func ", limit);
    limit = block::mold(cell::series(TypeId::block, spec_of(value)), out, flags, limit);
    const Cell body = function::body(value);
    if (!cell::is(body, TypeId::block)) return mold::emit(out, " none", limit);
    return block::mold(body, out, flags, limit);
}

// A non-block body is molded by its own type's mold action after a space.
int32_t routine_mold(Cell value, NodeId out, MoldFlags flags, int32_t limit) {
    limit = mold::emit(out, "routine ", limit);
    limit = block::mold(cell::series(TypeId::block, spec_of(value)), out, flags, limit);
    const Cell body = function::body(value);
    if (cell::is(body, TypeId::block)) return block::mold(body, out, flags, limit);
    limit = mold::emit(out, " ", limit);
    return registry::actions(cell::type(body)).mold(body, out, flags, limit);
}

// A function equals only itself: the more-series is its identity.
int32_t function_compare(Cell a, Cell b, int32_t op) {
    // Different types and every ordering op give kNotComparable; equal more-series give 0, others
    // -1 or 1 by node id.
    if (cell::type(a) != cell::type(b) || !unordered_op(op)) return kNotComparable;
    return a.w3 == b.w3 ? 0 : (a.w3 < b.w3 ? -1 : 1);
}

}  // namespace

// The other actions are left out of this table.
extern const ActionTable function_actions = {
    .make = function_make,
    .reflect = function_reflect,
    .form = function_form<TypeId::function>,
    .mold = function_mold,
    .compare = function_compare,
};
// form and compare are shared with function!, so routines compare by their more-series too.
extern const ActionTable routine_actions = {
    .make = unsupported::make,  // routines come from the registry, never from make
    .form = function_form<TypeId::routine>,
    .mold = routine_mold,
    .compare = function_compare,
};

// A function's context, spec and more-series; the values of a running call's context are on the
// evaluation stack, which the collector marks on its own.
extern const type_traits::Traits function_traits = {
    .refs = {type_traits::Ref::cells, type_traits::Ref::cells, type_traits::Ref::cells},
    .hash = type_traits::hash_w1_w2_w3,
    .self_evaluating = false,
};
// The same three references as function_traits, but no hash entry is given.
extern const type_traits::Traits routine_traits = {
    .refs = {type_traits::Ref::cells, type_traits::Ref::cells, type_traits::Ref::cells},
    .self_evaluating = false,
};

}  // namespace zub
