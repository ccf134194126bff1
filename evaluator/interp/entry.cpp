// The interpreter's public entries (evaluator/interp.h): how natives and the host run code (eval,
// eval_next, eval_value), call callables (call, call_reading_back, apply) and reach paths, a loop's
// Body with the walk of its rounds, and the globals the parts share, set up by init.
#include "datatypes/registry.h"
#include "datatypes/words.h"
#include "evaluator/interp/fast_integers.h"
#include "evaluator/interp/fast_lean.h"
#include "evaluator/interp/fast_rounds.h"
#include "evaluator/interp/form.h"
#include "evaluator/interp/internal.h"
#include "runtime/hash_index.h"

namespace zub::interp {

namespace detail {

// Described where internal.h declares them.
Cell g_position = cell::unset();
bool g_walk = false;
bool g_compiled = false;
Cell g_anon = cell::unset();
Cell g_native_names[natives::kCount];
Cell g_action_names[kActionCount];
Cell g_set_path = cell::unset();
NodeId g_empty = 0;
const Cell g_default_types = typeset::make_default();
const signatures::Shape* g_native_shapes = nullptr;
const signatures::Shape* g_action_shapes = nullptr;

}  // namespace detail

using namespace detail;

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
    stack::g_make_frames = form::make_frames;
    error::set_prepare(form::make_frames);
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
    cell::copy(g_position, block_);
    for (;;) {
        set_position_index(s.index);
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

[[gnu::hot]] Status Body::run_value(Cell& value, bool settled) {
    Cell* const base = g_top;
    Status st;
    if (general_) [[unlikely]] {
        st = trace::g_active ? traced_eval(block_, true) : walk_eval(block_, true);
    } else if (g_compiled) {
        // The form an earlier round found, while it stands; else the block's, found (or compiled)
        // now, or the walk while it has none.
        if (!form_ || form_->epoch != context::g_epoch) {
            form_ = form::find(block_);
            plain_ = false;
        }
        if (form_) {
            depth::check();
            safe_point();
            plain_ &= settled;
            if (run_form_closed(*form_, value, plain_)) return Status::normal;
            st = run_form(*form_, true);
        } else {
            st = run_block<Road::plain, true, false>(block_, true);
        }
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
    cell::copy(g_position, block_);
    set_position_index(start);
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
    cell::copy(g_position, block);
    set_position_index(index);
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
