// The walker: a block's expressions one after the other, each pushing exactly one result; words,
// set-words, set-paths, parens and the operators after a value, which apply strictly from left to
// right. Three roads: the plain one (expression), which a compiled form falls back to and which
// runs the blocks it reaches by their forms; the traced one, where every step is reported; and the
// walk under ZUB_EVAL=walk, where no block is compiled. Each value means on the plain road what it
// means in the walk. A block is walked by node and index, its length re-read
// after anything that may evaluate code (the block may be changed under it) and its buffer once
// any buffer has moved.
#include "datatypes/map.h"
#include "datatypes/words.h"
#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

// The traced road's and the walk's instances of run_block, out of line: the plain road's callers
// carry only a call to each.
[[gnu::noinline]] Status traced_eval(const Cell& block_cell, bool keep) {
    return run_block<Road::traced>(block_cell, keep);
}
[[gnu::noinline]] Status walk_eval(const Cell& block_cell, bool keep) {
    return run_block<Road::walk>(block_cell, keep);
}

// ---- expressions -------------------------------------------------------------------------------

// The frame of a set-path, as if marked before `start`, where its value sits when it is marked
// after taking it.
void mark_set_path(Cell* start) {
    stack::mark(stack::FrameType::native, g_set_path, stack::frame_flag::interpreted);
    g_args = start;
}

namespace {

// Leaves a set-path's frame: the value set stays at its arguments base, or an exit goes on.
Status leave_set_path(Cell* start, Status st) {
    if (st != Status::normal) return abandon(start, st);
    g_args[0] = g_top[-1];
    g_top = g_args + 1;
    stack::unwind();
    return Status::normal;
}

// The map a set-path of a word and a key sets (`m/:k: v`, `m/k: v`: a get-word's value or the word
// written), the word's slot, with the key in `key`; null for any other path or holder.
const Cell* map_path_key(const Cell& path, Cell& key) {
    const NodeId steps = cell::series_node(path);
    const uint32_t head = cell::series_index(path);
    if (length_of(steps) != head + 2) return nullptr;
    const Cell* cells = cells_of(steps) + head;
    if (!cell::is(cells[0], TypeId::word)) return nullptr;
    const Cell* map = slot_of(cells[0]);
    if (!map || !cell::is(*map, TypeId::map)) return nullptr;
    if (cell::is(cells[1], TypeId::word)) {
        key = cells[1];
        return map;
    }
    if (!cell::is(cells[1], TypeId::get_word)) return nullptr;
    const Cell* slot = slot_of(cells[1]);
    if (!slot) return nullptr;
    key = *slot;
    return map;
}

// A map set through a path of a word and a key (map_path_key), stored as the path's own road stores
// it: by store's walk (map::store_key), which finds a key the map holds with one lookup and adds a
// new key where that lookup ended. A form tried put's lean road first (lean_set_map_path), so it
// is not tried again here. False, nothing done, for anything else, which the path's road takes
// (and raises). May collect.
bool set_map_path(const Cell& path, const Cell& value) {
    Cell key;
    const Cell* map = map_path_key(path, key);
    return map && map::store_key(*map, key, value);
}

}  // namespace

bool lean_set_map_path(const Cell& path, const Cell& value) {
    Cell key;
    const Cell* map = map_path_key(path, key);
    if (!map) return false;
    Cell out;
    hash_index::MapProbe missed;
    switch (map::lean_put_or_miss(*map, key, value, out, missed)) {
        case map::Put::done: return true;
        case map::Put::no: return false;
        case map::Put::missing: break;
    }
    map::store_missing(*map, key, value, missed);  // a new text key, not looked up again
    return true;
}

// Sets the path to the value at the frame's arguments base and leaves it there, the frame popped.
Status store_set_path(const Cell& path, Source& s, Cell* start, const PathParens* parens) {
    Status st = Status::normal;
    if (trace::g_active) [[unlikely]]
        trace::emit_at(trace::event::set, s.node, s.index, g_args[0], path);
    if (!set_object_path(path, g_args[0]) && !set_map_path(path, g_args[0]))
        st = path_eval(path, s, kSet, g_args[0], parens);
    return leave_set_path(start, st);
}

// A set-path and the expression after it, whose value it takes and leaves pushed. Its frame (named
// set-path, as errors and handlers see it) is marked before the expression.
[[gnu::noinline]] Status set_path_expression(const Cell& path, Source& s) {
    if (trace::g_active) [[unlikely]]
        trace::emit_at(trace::event::push, s.node, s.index - 1, path, cell::none());
    if (s.at_end()) error::fire(ErrorId::need_value, path);
    Cell* const start = g_top;
    mark_set_path(start);
    const Status st = any_expression(s, true);
    if (st != Status::normal) return abandon(start, st);
    return store_set_path(path, s, start);
}

namespace {

// A paren's value: its block evaluated (traced while tracing, where its steps are reported).
[[gnu::noinline]] Status paren_expression(const Cell& paren) {
    if (trace::g_active) [[unlikely]]
        return traced_eval(paren, true);
    return run_block<Road::plain>(paren, true);
}

// The values that are neither words, set-words nor values of their own. Out of line, so the common
// path keeps few registers.
[[gnu::noinline]] Status other_expression(const Cell& value, Source& s) {
    switch (cell::type(value)) {
        case TypeId::get_word: stack::push(*context::get(value)); break;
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

}  // namespace

// A set-word and the expression after it, whose value it takes and leaves pushed. Out of line, so
// the common path keeps few registers.
[[gnu::hot]] [[gnu::noinline]] Status set_word_expression(Cell word, Source& s) {
    if (s.at_end()) error::fire(ErrorId::need_value, word);
    Cell* const start = g_top;
    const Status st = expression(s, true);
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
// Never entered while tracing: the traced roads take traced_expression instead (any_expression).
[[gnu::hot]] Status expression(Source& s, bool infix) {
    ZUB_ASSERT(!g_walk);
    SeriesBuffer* const buffer = s.buffer();
    // A kept body walked may hand its words out (g_let_out).
    if (buffer->flags & series_flag::kept_body) [[unlikely]]
        ++g_let_out;
    const Cell value = buffer->cells()[s.index++];
    if (cell::is(value, TypeId::word)) {
        // The type is read in the slot: a copy first puts a store and a reload before the test.
        const Cell* slot = context::get(value);
        const TypeId t = cell::type(*slot);
        if (type_group::in(kPlainValue, t)) {
            stack::push(*slot);
        } else if (is_callable(t)) {
            const Cell v = *slot;
            ZUB_PASS(invoke(v, value, s, nullptr, 0, false));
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

// Operators apply strictly from left to right: each is a call that takes the value so far, on top
// of the stack, as its left operand.
[[gnu::hot]] Status apply_operators(Source& s, const Cell* slot) {
    do {
        const Cell op = op_target(*slot);
        const Cell name = s.take();
        ZUB_PASS(invoke(op, name, s, nullptr, 0, true));
    } while ((slot = operator_at(s)));
    return Status::normal;
}

namespace {

// A word on the general roads (traced and walked): its callable called through invoke, an error
// for no value or an operator, else its value pushed (`pushed` then set, for a trace to report).
Status general_word(const Cell& word, Source& s, bool& pushed) {
    const Cell v = *context::get(word);
    if (is_callable(cell::type(v))) return invoke(v, word, s, nullptr, 0, false);
    if (cell::is(v, TypeId::unset) || cell::is(v, TypeId::op))
        error::fire(cell::is(v, TypeId::op) ? ErrorId::no_op_arg : ErrorId::no_value, word);
    stack::push(v);
    pushed = true;
    return Status::normal;
}

// The operators after a value on the general roads: each a call through invoke, reported first
// while tracing.
Status general_operators(Source& s, bool traced) {
    while (const Cell* slot = operator_at(s)) {
        if (traced) trace::emit_at(trace::event::fetch, s.node, s.index, s.peek(), cell::none());
        const Cell op = op_target(*slot);
        const Cell name = s.take();
        ZUB_PASS(invoke(op, name, s, nullptr, 0, true));
    }
    return Status::normal;
}

// A set-word on the general roads: its expression by `expression_of`, with every operator after
// it, then the word set, the value left pushed; traced, the set reported at `at`.
Status general_set_word(const Cell& word, Source& s, Status (*expression_of)(Source&, bool), bool traced, uint32_t at) {
    if (s.at_end()) error::fire(ErrorId::need_value, word);
    Cell* const start = g_top;
    const Status st = expression_of(s, true);
    if (st != Status::normal) {
        g_top = start;
        return st;
    }
    if (traced) trace::emit_at(trace::event::set, s.node, at, *start, word);
    store(word, *start);
    g_top = start + 1;
    return Status::normal;
}

}  // namespace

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
            bool pushed = false;
            ZUB_PASS(general_word(value, s, pushed));
            if (pushed) trace::emit_at(ev::push, s.node, at, g_top[-1], cell::none());
            break;
        }
        case TypeId::set_word: ZUB_PASS(general_set_word(value, s, traced_expression, true, at)); break;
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
    return infix ? general_operators(s, true) : Status::normal;
}

// ---- the walk ----------------------------------------------------------------------------------
// The plain evaluation of a block, which every compiled form specialises: each value taken by its
// meaning, the general way. A word's callable is called through invoke (its arguments fetched by
// the walk, its body walked), an operator is a call, a path goes through path_eval, a paren is a
// block walked; nothing is compiled, read in place or cached. Taken under g_walk.

namespace {

// A set-path and the expression after it: the set-path frame marked first, the value set through
// the path's actions.
Status walk_set_path(const Cell& path, Source& s) {
    if (s.at_end()) error::fire(ErrorId::need_value, path);
    Cell* const start = g_top;
    mark_set_path(start);
    Status st = walk_expression(s, true);
    if (st == Status::normal) st = path_eval(path, s, kSet, g_args[0]);
    return leave_set_path(start, st);
}

}  // namespace

[[gnu::noinline]] Status walk_expression(Source& s, bool infix) {
    const Cell value = s.take();
    switch (cell::type(value)) {
        case TypeId::word: {
            bool pushed = false;
            ZUB_PASS(general_word(value, s, pushed));
            break;
        }
        case TypeId::set_word: return general_set_word(value, s, walk_expression, false, 0);
        case TypeId::set_path: return walk_set_path(value, s);
        case TypeId::path: ZUB_PASS(path_eval(value, s, kEvaluate, cell::unset())); break;
        case TypeId::get_path: ZUB_PASS(path_eval(value, s, kGet, cell::unset())); break;
        case TypeId::paren: ZUB_PASS(walk_eval(value, true)); break;
        default: ZUB_PASS(other_expression(value, s));
    }
    return infix ? general_operators(s, false) : Status::normal;
}

}  // namespace zub::interp::detail
