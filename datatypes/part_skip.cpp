// The checks of /part and /skip that natives and actions share, with their exact errors.
#include "datatypes/part_skip.h"

#include <algorithm>

#include "datatypes/series_value.h"
#include "runtime/error.h"
#include "runtime/series.h"

namespace zub::part_skip {
namespace {

// Series types and map! accept /part; part() raises invalid-part for any other type.
bool takes_part(TypeId t) { return type_group::in(type_group::series | type_group::bit(TypeId::map), t); }

}  // namespace

void refuse(words::Word refinement, const Cell& argument) {
    error::fire(ErrorId::invalid_refine_arg, words::global(refinement), argument);
}

bool part(Cell& series, const Cell* part, int32_t& length) {
    if (!part) {
        length = -1;
        return true;
    }
    if (!takes_part(cell::type(series))) error::fire(ErrorId::invalid_part, *part);
    const uint32_t tail = series::length(cell::series_node(series));
    // An index past the tail is first pulled back to it, so both the distance to a position and
    // the backward reach start from a real position in the buffer.
    if (cell::series_index(series) > tail) cell::set_series_index(series, tail);
    int32_t n;
    if (cell::is(*part, TypeId::integer)) {
        n = cell::as_integer(*part);
    } else if (cell::type(*part) == cell::type(series) && cell::series_node(*part) == cell::series_node(series)) {
        n = static_cast<int32_t>(cell::series_index(*part)) - static_cast<int32_t>(cell::series_index(series));
    } else {
        refuse(words::Word::part, *part);
    }
    if (n == 0) return false;
    if (n < 0) {
        // At the head a negative length reaches nothing, which is the same as zero.
        if (cell::series_index(series) == 0) return false;
        // Negated in 64 bits, since INT32_MIN has no positive int32. Example: index 3 and length
        // -5 give back 3, so the index becomes 0 and the length 3.
        const uint32_t back = std::min(static_cast<uint32_t>(-static_cast<int64_t>(n)), cell::series_index(series));
        cell::set_series_index(series, cell::series_index(series) - back);
        n = static_cast<int32_t>(back);
    }
    length = n;
    return true;
}

int64_t length(const Cell& value, const Cell& part) {
    if (cell::is(part, TypeId::integer)) return cell::as_integer(part);
    if (cell::type(part) == cell::type(value) && cell::series_node(part) == cell::series_node(value))
        return series_value::raw_head(part) - series_value::raw_head(value);
    refuse(words::Word::part, part);
}

int32_t skip(const Cell& size) {
    if (!cell::is(size, TypeId::integer)) refuse(words::Word::skip, size);
    return cell::as_integer(size);
}

int32_t step(const Cell* size) {
    if (!size) return 1;
    const int32_t n = skip(*size);
    if (n < 1) error::fire(ErrorId::out_of_range, *size);
    return n;
}

int32_t positive(const Cell& size) {
    const int32_t n = skip(size);
    if (n < 1) refuse(words::Word::skip, size);
    return n;
}

int32_t records(const Cell& size, int64_t count) {
    const int32_t n = skip(size);
    // The n < 1 test runs first, so the modulo never divides by zero. Example: count 6 takes size
    // 3 or 6, but size 4 refuses since 6 % 4 is 2.
    if (n < 1 || n > count || count % n != 0) refuse(words::Word::skip, size);
    return n;
}

int64_t part_range(const Cell& series, const Cell* part, uint32_t total, uint32_t& head) {
    const int64_t count = total - head;
    if (!part) return count;
    const int64_t n = length(series, *part);
    if (n >= 0) return std::min(count, n);
    // Example: total 10, head 4 and length -6 give back 4, so head becomes 0 and 4 units are
    // counted; length 20 instead gives min(6, 20) = 6.
    const int64_t back = std::min<int64_t>(-n, head);
    head -= static_cast<uint32_t>(back);
    return back;
}

}  // namespace zub::part_skip
