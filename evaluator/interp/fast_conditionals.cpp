// Fast path: conditionals read in place, and the conditionals' own road (fast_conditionals.h).
#include "evaluator/interp/fast_conditionals.h"

#include "evaluator/interp/fast_calls.h"
#include "evaluator/interp/fast_integers.h"

namespace zub::interp::detail {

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

// A branch `[return x]` with x read in place: x in `out`. False, `out` unspecified, otherwise.
bool read_return_branch(const Cell& block, Cell& out) {
    SeriesBuffer* const buffer = memory::buffer(cell::series_node(block));
    const uint32_t end = buffer->used() / static_cast<uint32_t>(sizeof(Cell));
    uint32_t at = cell::series_index(block);
    const Cell* const slot =
        at < end && cell::is(buffer->cells()[at], TypeId::word) ? slot_of(buffer->cells()[at]) : nullptr;
    return is_return(slot) && read_argument(buffer->cells(), ++at, end, out, 0) && at == end;
}

namespace {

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
template <bool read_tried = false>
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
    cell::copy(g_position, block);
    for (;;) {
        set_position_index(s.index);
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

}  // namespace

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

namespace {

// any and all: the block's expressions in turn, each as an expression of its own (no safe point
// between them), until one decides; its value, the last one or none in the frame's result cell.
Status run_any_all(bool any) {
    const Cell block = g_args[0];
    Cell* const base = g_args + 1;
    PositionScope scope;
    cell::copy(g_position, block);
    Source s{cell::series_node(block), cell::series_index(block)};
    Cell result = cell::none();
    while (!s.at_end()) {
        depth::check();
        set_position_index(s.index);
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

}  // namespace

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

}  // namespace zub::interp::detail