// The interpreter's public entries (evaluator/interp.h): how natives and the host run code (eval,
// eval_next, eval_value), call callables (call, call_reading_back, apply) and reach paths, a loop's
// Body running its rounds, and the globals the parts share, set up by init.
#include "datatypes/registry.h"
#include "datatypes/words.h"
#include "evaluator/interp/form.h"
#include "evaluator/interp/internal.h"

namespace zub::interp {

namespace detail {

// Described where internal.h declares them.
Cell g_position = cell::unset();
bool g_walk = false;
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
}

const Cell& position() { return g_position; }

void set_walk(bool on) { g_walk = on; }
bool walking() { return g_walk; }
bool general_roads() { return g_walk || trace::g_active; }

// Under the walk, or while tracing, a Body never compiles: every round takes the general road.
Body::Body(const Cell& block, uint32_t rounds)
    : block_(block), saved_(g_position), general_(general_roads()), ahead_(rounds) {
    depth::check();
}

Body::~Body() { cell::copy(g_position, saved_); }

[[gnu::hot]] Status Body::run_value(Cell& value, bool settled) {
    Cell* const base = g_top;
    Status st;
    if (general_) [[unlikely]] {
        st = trace::g_active ? traced_eval(block_, true) : walk_eval(block_, true);
    } else {
        // The form an earlier round found, while it stands; else the block's, found (or compiled)
        // now, or the walk while it has none.
        if (!form_ || form_->epoch != context::g_epoch) {
            form_ = form::find(block_, false, ahead_);
            plain_ = false;
            if (ahead_) --ahead_;
        }
        if (form_) {
            depth::check();
            safe_point();
            plain_ &= settled;
            if (tries_.due()) {
                if (run_form_closed(*form_, value, plain_)) {
                    tries_.ran();
                    return form::ClosedRounds::ended();
                }
                tries_.failed();
            } else {
                plain_ = false;
            }
            st = run_form(*form_, true);
        } else {
            st = run_block<Road::plain, true, false>(block_, true);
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

// The entries below are how a native (or the host) runs code.

Status eval(const Cell& block_cell, bool keep) {
    if (trace::g_active) [[unlikely]]
        return traced_eval(block_cell, keep);
    if (g_walk) [[unlikely]]
        return walk_eval(block_cell, keep);
    return run_block<Road::plain>(block_cell, keep);
}

// `block` is read before anything is evaluated, so it may lie on the stack.
namespace {

// eval_next; `counted`: the block's evaluation was counted already (each_expression's find), so
// its first expression does not count it again, which would compile a block evaluated once.
Status eval_next_at(const Cell& block, uint32_t& index, bool counted) {
    depth::check();
    Source s{cell::series_node(block), index, kNoTail, trace::g_active ? kTraced : g_walk ? kWalk : 0};
    if (s.at_end()) {
        stack::push(cell::unset());
        return Status::normal;
    }
    PositionScope scope;
    cell::copy(g_position, block);
    set_position_index(index);
    if (s.mode == 0 && !(counted && index == cell::series_index(block))) {
        if (Status st; run_form_next(block, index, st)) return st;
    }
    ZUB_PASS(any_expression(s, true));
    index = s.index;
    return Status::normal;
}

}  // namespace

Status eval_next(const Cell& block, uint32_t& index) { return eval_next_at(block, index, false); }

Status each_expression(const Cell& block, Take take, void* context) {
    uint32_t index = cell::series_index(block);
    if (index >= length_of(cell::series_node(block))) return Status::normal;
    if (!trace::g_active && !g_walk) {
        // The block's evaluation begins: counted, so a block evaluated so twice is compiled.
        if (form::Form* f = form::find(block)) return form_expressions(*f, block, take, context);
    }
    do {
        ZUB_PASS(eval_next_at(block, index, true));
        if (!take(context)) break;
    } while (index < length_of(cell::series_node(block)));
    return Status::normal;
}

Status eval_value(Cell value) {
    Source none{g_empty, 0};
    switch (cell::type(value)) {
        case TypeId::word: {
            const Cell v = *context::get(value);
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
        case TypeId::get_word: stack::push(*context::get(value)); return Status::normal;
        case TypeId::lit_word: cell::set_type(value, TypeId::word); break;
        case TypeId::lit_path: cell::set_type(value, TypeId::path); break;
        default: break;
    }
    stack::push(value);
    return Status::normal;
}

Status call(Cell callable, const Cell* values, uint32_t n, Cell name, Callback kind) {
    if (cell::is(callable, TypeId::function) && !trace::g_active) [[likely]] {
        Status status;
        if (call_given(callable, values, n, name_of(callable, name), status)) return status;
    }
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
    const Status st =
        traced ? traced_run(callable, name, frame, none) : run_function(callable, frame, function::body(callable));
    if (st != Status::normal) return abandon(start, st);
    // The arguments' cells still hold what the body left in them; the first also receives a
    // `return`'s value, so it is not read.
    for (uint32_t i = 1; i < n; ++i) values[i] = start[1 + i];
    finish(start);
    if (traced) trace::emit_at(trace::event::return_, none.node, none.index, g_top[-1], traced_name(callable, name));
    return Status::normal;
}

Status apply(Cell callable, Cell name, Cell args, uint32_t mode, const Cell* path, std::optional<Callback> callback) {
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
