// The lean roads of the actions closed runs call most (at, skip, pick, swap, poke, length?): inline, so
// a closed run's exec for one of them takes its road with no dispatch over every action's
// (actions.cpp serves them, and every other road, to the rest through lean).
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "datatypes/actions.h"
#include "datatypes/string.h"
#include "runtime/memory.h"
#include "runtime/series.h"

namespace zub::actions::roads {

// block!, paren! and string!, whose actions are series!'s and block!'s own (paren! takes block!'s).
[[gnu::always_inline]] inline bool lean_series(const Cell& c) {
    static_assert(static_cast<uint32_t>(TypeId::paren) == static_cast<uint32_t>(TypeId::block) + 1 &&
                  static_cast<uint32_t>(TypeId::string) == static_cast<uint32_t>(TypeId::block) + 2);
    return (c.header & 0xFF) - static_cast<uint32_t>(TypeId::block) <= 2;
}

// Units in a lean series' buffer: its unit is 1, 2, 4 or 16 bytes.
[[gnu::always_inline]] inline uint32_t units_in(const SeriesBuffer* b) {
    return b->used() >> std::countr_zero(b->unit());
}

// The head index as the actions read it: a negative one counts as 0, one past the tail stays.
[[gnu::always_inline]] inline int64_t head_of(const Cell& c) {
    return std::max<int64_t>(0, static_cast<int32_t>(cell::series_index(c)));
}

// The first argument with its head moved.
[[gnu::always_inline]] inline Cell moved(const Cell& series, int64_t index) {
    Cell c = series;
    c.w1 = static_cast<uint32_t>(index);
    return c;
}

// Each road takes the call's arguments and answers true with its result in `out`, written after
// every read of them (so it may be a[0]), or false with nothing done.

[[gnu::always_inline]] inline bool lean_pick(const Cell* a, Cell& out) {
    if (!lean_series(a[0]) || !cell::is(a[1], TypeId::integer) || cell::as_integer(a[1]) <= 0) return false;
    // Counted from the head; none past the tail.
    SeriesBuffer* b = memory::buffer(cell::series_node(a[0]));
    const uint32_t unit = b->unit();
    const uint64_t at =
        (static_cast<uint64_t>(head_of(a[0])) + static_cast<uint32_t>(cell::as_integer(a[1])) - 1) * unit;
    if (at >= b->used()) out = cell::none();
    else if (unit != 16) out = cell::character(series::load_unit(b->head_ptr() + at, unit));
    else std::memcpy(&out, b->head_ptr() + at, sizeof(Cell));
    return true;
}
// swap of two blocks' (or parens') heads nobody watches: the cells exchanged in place, the first
// series given back; at either's tail nothing changes. Any other pair is the action's to decide.
[[gnu::always_inline]] inline bool lean_swap(const Cell* a, Cell& out) {
    const auto cells = [](const Cell& c) {
        return (cell::is(c, TypeId::block) || cell::is(c, TypeId::paren)) &&
               !(memory::buffer(cell::series_node(c))->flags & series_flag::watched);
    };
    if (!cells(a[0]) || !cells(a[1])) return false;
    const int64_t i = head_of(a[0]);
    const int64_t j = head_of(a[1]);
    SeriesBuffer* x = memory::buffer(cell::series_node(a[0]));
    SeriesBuffer* y = memory::buffer(cell::series_node(a[1]));
    if (i < units_in(x) && j < units_in(y)) std::swap(x->cells()[i], y->cells()[j]);
    out = a[0];
    return true;
}
// The unit a lean poke writes: its byte offset in the buffer, or -1 when the action must decide
// (an index out of range and its error, a value the series cannot hold or that must widen a
// string, a watched series).
[[gnu::always_inline]] inline int64_t lean_poke_at(const Cell& target, const Cell& index, const Cell& value) {
    if (!cell::is(index, TypeId::integer) || !lean_series(target)) return -1;
    const int32_t k = cell::as_integer(index);
    const SeriesBuffer* b = memory::buffer(cell::series_node(target));
    const int64_t i = head_of(target) + k - (k > 0 ? 1 : 0);
    if (k == 0 || i < 0 || i >= units_in(b) || (b->flags & series_flag::watched)) return -1;
    const uint32_t unit = b->unit();
    if (unit != 16 && (!cell::is(value, TypeId::char_) || string::in_place_unit(value.w2) > unit)) return -1;
    return i * unit;
}
[[gnu::always_inline]] inline bool lean_poke(const Cell* a, Cell& out) {
    const Cell value = a[2];
    const int64_t at = lean_poke_at(a[0], a[1], value);
    if (at < 0) return false;
    SeriesBuffer* b = memory::buffer(cell::series_node(a[0]));
    if (b->unit() == 16) std::memcpy(b->head_ptr() + at, &value, sizeof(Cell));
    else series::store_unit(b->head_ptr() + at, b->unit(), value.w2);
    out = value;
    return true;
}
[[gnu::always_inline]] inline bool lean_length(const Cell* a, Cell& out) {
    if (!lean_series(a[0])) return false;
    const int64_t left = int64_t{units_in(memory::buffer(cell::series_node(a[0])))} - head_of(a[0]);
    out = cell::integer(static_cast<int32_t>(std::max<int64_t>(0, left)));
    return true;
}
// at counts from 1 at the head for a positive offset, skip from 0; both stop at the buffer's ends.
template <Slot S>
[[gnu::always_inline]] inline bool lean_position(const Cell* a, Cell& out) {
    if (!lean_series(a[0]) || !cell::is(a[1], TypeId::integer)) return false;
    const int64_t k = cell::as_integer(a[1]);
    const int64_t target = head_of(a[0]) + (S == Slot::at && k >= 1 ? k - 1 : k);
    out = moved(a[0], std::clamp<int64_t>(target, 0, units_in(memory::buffer(cell::series_node(a[0])))));
    return true;
}

}  // namespace zub::actions::roads
