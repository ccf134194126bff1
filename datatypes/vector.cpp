// vector!: make and its type-word dialect, the text forms, comparison, append/insert/change of
// elements, find/select/sort over numbers, and element-wise arithmetic. Elements are read and
// written through one pair of routines; the series actions it shares with string! live in
// series.cpp. Every change computes what it writes before touching the buffer, so an error leaves
// the vector as it was.
#include "datatypes/vector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "datatypes/actions.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/mold.h"
#include "datatypes/part_skip.h"
#include "datatypes/registry.h"
#include "datatypes/series_value.h"
#include "datatypes/stack.h"
#include "datatypes/word.h"
#include "runtime/error.h"
#include "runtime/hash.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/symbol.h"
#include "runtime/type_traits.h"

namespace zub {

namespace {

// Keeps vector! values: each element of one type (char!, integer!, float! or percent!) packed at a
// fixed width of 1, 2, 4 or 8 bytes in a series buffer whose unit is that width, with the element
// type in the cell's third word. Every read goes through read_int or read_float and every write
// through write_int or write_float, so the byte layout lives in one place. Changes gather their
// new bytes in a temporary buffer, tell the owner with a before-word, write through splice or in
// place, then tell it with an after-word. Every byte size passes checked_bytes before it is
// narrowed to 32 bits.
constexpr uint64_t kMaxBytes = 0xFFFFFF00u;  // the largest data area a buffer may have

NodeId node_of(const Cell& v) { return cell::series_node(v); }
// The width comes from the buffer's unit, not from the cell, so every view of one node agrees on
// it.
uint32_t width_of(const Cell& v) { return series_value::checked_unit(memory::buffer(node_of(v))); }
uint32_t item_count(const Cell& v) { return series_value::buffer_length(v); }
// The head clipped to the tail.
uint32_t head_of(const Cell& v) {
    // A raw head past the tail reads as the tail: a raw head of 10 on a 4-element vector gives 4,
    // so loops from head to length run zero times.
    return static_cast<uint32_t>(std::min<int64_t>(series_value::raw_head(v), item_count(v)));
}
// A raw address into the buffer. splice reads the buffer address again after reserve_tail instead
// of keeping an older one.
std::byte* element_ptr(const Cell& v, uint32_t index) {
    return memory::buffer(node_of(v))->head_ptr() + size_t{index} * width_of(v);
}

// percent! elements are stored as floats, like float! ones.
bool float_elements(TypeId t) { return t == TypeId::float_ || t == TypeId::percent; }
// The only element types make and the dialect accept.
bool element_type_ok(TypeId t) { return t == TypeId::char_ || t == TypeId::integer || float_elements(t); }
// The width a type's elements take when make is given none.
uint32_t default_width(TypeId t) { return float_elements(t) ? 8 : 4; }

// Sizes are worked out in 64 bits and checked here first: 2^30 elements of 8 bytes is 2^33 bytes,
// past the limit, so no_memory is raised before any allocation.
uint32_t checked_bytes(uint64_t bytes) {
    if (bytes > kMaxBytes) error::fire(ErrorId::no_memory);
    return static_cast<uint32_t>(bytes);
}

// ---- Element storage ---------------------------------------------------------------------------

// 8- and 16-bit integers are signed; chars read unsigned, since a negative code point is no char.
int64_t read_int(const std::byte* at, uint32_t width, TypeId t) {
    // Integer vectors use widths 1, 2 and 4 only. A byte 0xFF reads -1 in an integer vector and
    // 255 in a char vector.
    switch (width) {
        case 1: return t == TypeId::char_ ? int64_t{std::to_integer<uint8_t>(*at)} : static_cast<int8_t>(*at);
        case 2: {
            uint16_t h;
            std::memcpy(&h, at, 2);
            return t == TypeId::char_ ? int64_t{h} : static_cast<int16_t>(h);
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, at, 4);
            // A 4-byte char is read as unsigned 32 bits, so a value above 2^31 stays positive.
            return t == TypeId::char_ ? int64_t{static_cast<uint32_t>(v)} : v;
        }
        // Any other width is a fatal error, not a script error: make never builds such a vector.
        default: fatal::raise(fatal::Code::no_switch);
    }
}

double read_float(const std::byte* at, uint32_t width) {
    if (width == 8) {
        double d;
        std::memcpy(&d, at, 8);
        return d;
    }
    // Float vectors have widths 4 and 8 only.
    if (width != 4) fatal::raise(fatal::Code::no_switch);
    float f;
    std::memcpy(&f, at, 4);
    return f;
}

// The low bits of the value.
void write_int(std::byte* at, uint32_t width, int64_t value) {
    // Cut to 32 bits, then the first `width` bytes are copied. On a little-endian machine these
    // are the low bytes, so 300 in a 1-byte vector stores 44.
    const auto bits = static_cast<uint32_t>(value);
    std::memcpy(at, &bits, width);
}

void write_float(std::byte* at, uint32_t width, double d) {
    if (width == 8) {
        std::memcpy(at, &d, 8);
    } else {
        // A 4-byte element keeps the value rounded to single precision.
        const auto f = static_cast<float>(d);
        std::memcpy(at, &f, 4);
    }
}

// An element as a number, whatever its type: what search, sort and comparison read.
double read_number(const std::byte* at, uint32_t width, TypeId t) {
    return float_elements(t) ? read_float(at, width) : static_cast<double>(read_int(at, width, t));
}

// The bytes of one element of the type and width holding a value of that type.
void encode(std::byte* at, uint32_t width, TypeId t, const Cell& value) {
    if (float_elements(t)) {
        write_float(at, width, cell::as_float(value));
    } else {
        // Integer and char values are both taken from the cell's w2 as a 32-bit integer.
        write_int(at, width, static_cast<int32_t>(value.w2));
    }
}

Cell element_cell(const std::byte* at, uint32_t width, TypeId t) {
    // char elements come back unsigned and integer elements as 32-bit signed, the reverse of
    // encode.
    if (float_elements(t)) return cell::floating(read_float(at, width), t);
    const int64_t v = read_int(at, width, t);
    return t == TypeId::char_ ? cell::character(static_cast<uint32_t>(v)) : cell::integer(static_cast<int32_t>(v));
}

// The single-element rule: a value of another type than the elements' is refused.
void check_element(TypeId t, const Cell& value) {
    // The match is exact: 1.0 is refused by an integer vector and 5 by a percent vector.
    if (cell::type(value) != t) error::fire(ErrorId::invalid_arg, value);
}

// ---- make ----------------------------------------------------------------------------------------

// Appends the values of a block (from index `from`) by the single-element rule; all are checked
// before the first goes in.
void append_values(Cell& v, Cell block) {
    // The block is read from its head clipped to its tail, so a head past the tail appends
    // nothing.
    const NodeId b = node_of(block);
    const uint32_t n = series::length(b);
    const uint32_t from = std::min<uint32_t>(series_value::raw_head(block), n);
    const TypeId t = vector::element_type(v);
    // Every value is checked before reserve_tail, so a bad value raises with the vector still as
    // it was.
    for (uint32_t i = from; i < n; ++i) check_element(t, memory::buffer(b)->cells()[i]);
    const uint32_t w = width_of(v);
    if (n == from) return;
    // One reserve for all the new elements. The values are then encoded straight into the reserved
    // bytes.
    std::byte* at = series::reserve_tail(node_of(v), checked_bytes(uint64_t{n - from} * w));
    for (uint32_t i = from; i < n; ++i) encode(at + size_t{i - from} * w, w, t, memory::buffer(b)->cells()[i]);
}

// Zero elements up to count.
void fill_zeros(const Cell& v, uint32_t count) {
    // Only grows: a count at or below the present length does nothing. The new elements are
    // all-zero bytes.
    const uint32_t length = item_count(v);
    if (count <= length) return;
    const uint32_t w = width_of(v);
    std::byte* at = series::reserve_tail(node_of(v), checked_bytes(uint64_t{count - length} * w));
    std::memset(at, 0, size_t{count - length} * w);
}

// Elements from the block's head to its tail, or 0 when the head is past the tail.
uint32_t block_count(const Cell& block) {
    const uint32_t n = series::length(node_of(block));
    return n - std::min<uint32_t>(series_value::raw_head(block), n);
}
Cell block_at(const Cell& block, uint32_t i) {
    // No bounds check: every caller keeps `i` below block_count first.
    return memory::buffer(node_of(block))->cells()[series_value::raw_head(block) + i];
}

// The element type a dialect word names, or none.
TypeId dialect_type(const Cell& value) {
    // A datatype! counts only when it is an element type. Any other value gives TypeId{0}, which
    // callers treat as "no type".
    if (cell::is(value, TypeId::datatype)) {
        const auto t = static_cast<TypeId>(value.w1);
        return element_type_ok(t) ? t : TypeId{0};
    }
    if (!cell::is(value, TypeId::word)) return TypeId{0};
    // A word is matched against the four type names through symbol::compare_utf8.
    const std::string_view name = symbol::utf8(word::symbol_of(value));
    constexpr TypeId kTypes[] = {TypeId::integer, TypeId::char_, TypeId::float_, TypeId::percent};
    constexpr std::string_view kNames[] = {"integer!", "char!", "float!", "percent!"};
    for (size_t i = 0; i < std::size(kTypes); ++i)
        if (symbol::compare_utf8(name, kNames[i], false) == 0) return kTypes[i];
    return TypeId{0};
}

// [type size count values], with size, count or values left out as the dialect allows.
Cell make_from_dialect(Cell spec) {
    // The first element is read before any count check. vector_make only calls this for a
    // non-empty block, so it exists.
    const uint32_t n = block_count(spec);
    const TypeId t = dialect_type(block_at(spec, 0));
    // At least a type and one more part are needed: [integer!] alone is refused.
    if (t == TypeId{0} || n < 2) error::fire(ErrorId::bad_make_arg, cell::datatype_of(TypeId::vector), spec);
    uint32_t i = 1;
    // Only percent! can reach the default of 8, since every other type must give a size.
    uint32_t width = 8;
    const Cell size = block_at(spec, i);
    if (cell::is(size, TypeId::integer)) {
        const int32_t bits = cell::as_integer(size);
        // percent! takes any size integer and still uses 8 bytes. float! takes 32 or 64 bits,
        // integer! and char! take 8, 16 or 32.
        if (t == TypeId::percent) {
            width = 8;
        } else if (float_elements(t) ? bits == 32 || bits == 64 : bits == 8 || bits == 16 || bits == 32) {
            // Bits to bytes: 16 gives a width of 2.
            width = static_cast<uint32_t>(bits) / 8;
        } else {
            error::fire(ErrorId::bad_make_arg, cell::datatype_of(TypeId::vector), spec);
        }
        ++i;
    } else if (t != TypeId::percent) {
        error::fire(ErrorId::invalid_spec_field, spec);
    }
    int64_t count = 0;
    bool has_values = false;
    Cell values = cell::none();
    if (i < n && cell::is(block_at(spec, i), TypeId::integer)) {
        // A negative count clamps to 0.
        count = std::max(0, cell::as_integer(block_at(spec, i)));
        ++i;
    } else if (i >= n || !cell::is(block_at(spec, i), TypeId::block)) {
        error::fire(ErrorId::invalid_spec_field, spec);
    }
    if (i < n && cell::is(block_at(spec, i), TypeId::block)) {
        values = block_at(spec, i);
        has_values = true;
        ++i;
    }
    // A value after the parts would be dropped without a word.
    if (i < n) error::fire(ErrorId::invalid_spec_field, spec);
    const uint32_t given = has_values ? block_count(values) : 0;
    // Example: [integer! 16 10 [1 2]] checks max(10, 2) × 2 = 20 bytes, appends 1 and 2, then
    // fill_zeros adds 8 zeros. With more values than the count, the values decide the length.
    checked_bytes(static_cast<uint64_t>(std::max<int64_t>(count, given)) * width);
    // The result is rooted on the stack while append_values and fill_zeros may allocate.
    stack::Rooted result(vector::make_at(static_cast<uint32_t>(std::max<int64_t>(count, given)), t, width));
    if (has_values) append_values(result.cell(), values);
    fill_zeros(result.cell(), static_cast<uint32_t>(count));
    return result.cell();
}

Cell vector_make(TypeId, Cell, Cell spec) {
    switch (cell::type(spec)) {
        case TypeId::integer:
        case TypeId::float_: {
            const double n = cell::is(spec, TypeId::integer) ? cell::as_integer(spec) : cell::as_float(spec);
            // A number gives a count of 32-bit integer zeros: 3.7 gives 3, anything below 1 gives
            // 0. Counts past 1e10 become UINT32_MAX, which checked_bytes then refuses.
            const uint32_t count = n >= 1 ? (n > 1e10 ? UINT32_MAX : static_cast<uint32_t>(n)) : 0;
            checked_bytes(uint64_t{count} * 4);
            const Cell v = vector::make_at(count, TypeId::integer, 4);
            fill_zeros(v, count);
            return v;
        }
        case TypeId::block: {
            const uint32_t n = block_count(spec);
            // An empty block makes an empty 32-bit integer vector.
            if (n == 0) return vector::make_at(0, TypeId::integer, 4);
            const Cell first = block_at(spec, 0);
            // A leading word or datatype selects the dialect. Otherwise the first value's type is
            // the element type, so [1 2.0] raises invalid_arg on 2.0.
            if (cell::is(first, TypeId::word) || cell::is(first, TypeId::datatype)) return make_from_dialect(spec);
            const TypeId t = cell::type(first);
            if (!element_type_ok(t)) error::fire(ErrorId::invalid_type, cell::datatype_of(t));
            checked_bytes(uint64_t{n} * default_width(t));
            stack::Rooted result(vector::make_at(n, t, default_width(t)));
            append_values(result.cell(), spec);
            return result.cell();
        }
        // Any other spec type raises not_done.
        default: error::fire(ErrorId::not_done);
    }
}

// ---- form and mold -------------------------------------------------------------------------------

// One element's text: 32-bit floats with the single-precision digits, the rest as their values.
int32_t emit_element(const Cell& v, uint32_t index, NodeId out, const MoldFlags* flags, int32_t limit) {
    // A 4-byte float is formed with single-precision digits, so a stored 0.1 shows as 0.1 rather
    // than the double nearest the float. Every other element becomes a cell and goes through its
    // own type's form or mold.
    const uint32_t w = width_of(v);
    const TypeId t = vector::element_type(v);
    const std::byte* at = element_ptr(v, index);
    if (t == TypeId::float_ && w == 4)
        return mold::emit(out, float_::form(read_float(at, 4), float_::FormKind::float32).view(), limit);
    const Cell e = element_cell(at, w, t);
    const ActionTable& row = registry::actions(t);
    return flags ? row.mold(e, out, *flags, limit) : row.form(e, out, limit);
}

int32_t emit_elements(const Cell& v, NodeId out, const MoldFlags* flags, int32_t limit) {
    const uint32_t length = item_count(v);
    // Stops once the limit is spent. The space goes only between elements.
    for (uint32_t i = head_of(v); i < length && limit > 0; ++i) {
        if (i > head_of(v)) limit = mold::emit(out, " ", limit);
        limit = emit_element(v, i, out, flags, limit);
    }
    return limit;
}

int32_t vector_form(Cell value, NodeId out, int32_t limit) { return emit_elements(value, out, nullptr, limit); }

// "make vector! [1 2 3]" for elements of the default width, else the dialect with the type and
// width. /only leaves out the outer "make vector! [" and its closing "]".
int32_t vector_mold(Cell value, NodeId out, MoldFlags flags, int32_t limit) {
    const TypeId t = vector::element_type(value);
    const uint32_t w = width_of(value);
    const MoldFlags element_flags{false, flags.all, true, 0};
    if (!flags.only) limit = mold::emit(out, "make vector! [", limit);
    // A vector that is empty from its head, or not of its type's default width, molds with the
    // dialect: 16-bit integers [1 2] give the type's name, " 16 [1 2]".
    const bool plain = head_of(value) < item_count(value) && w == default_width(t);
    if (!plain) {
        limit = mold::emit(out, registry::name(t), limit);
        // The width in bits: 2 bytes gives "16".
        const integer::Text bits = integer::form_signed(static_cast<int32_t>(w * 8));
        limit = mold::emit(out, " ", limit);
        limit = mold::emit(out, bits.view(), limit);
        limit = mold::emit(out, " [", limit);
    }
    limit = emit_elements(value, out, &element_flags, limit);
    if (!plain) limit = mold::emit(out, "]", limit);
    if (!flags.only) limit = mold::emit(out, "]", limit);
    return limit;
}

// ---- compare -------------------------------------------------------------------------------------

int32_t vector_compare(Cell a, Cell b, int32_t op) {
    if (!cell::is(b, TypeId::vector)) return kNotComparable;
    const TypeId t = vector::element_type(a);
    // Vectors of different element types raise an error instead of counting as unequal.
    if (vector::element_type(b) != t) error::fire(ErrorId::not_same_type);
    if (op == op_same)
        return node_of(a) == node_of(b) && series_value::raw_head(a) == series_value::raw_head(b) ? 0 : -1;
    const uint32_t ha = head_of(a), hb = head_of(b);
    const uint32_t la = item_count(a) - ha, lb = item_count(b) - hb;
    // Equality ops with different lengths end here with 1, before any element is read.
    if (equality_op(op) && la != lb) return 1;
    const uint32_t wa = width_of(a), wb = width_of(b);
    // Elements are compared as numbers, so a 16-bit and a 32-bit vector holding the same values
    // are equal.
    for (uint32_t i = 0; i < std::min(la, lb); ++i) {
        const double x = read_number(element_ptr(a, ha + i), wa, t);
        const double y = read_number(element_ptr(b, hb + i), wb, t);
        if (x < y) return -1;
        if (x > y) return 1;
        // A NaN is neither below nor above any number, so the pair falls through to here, and a
        // vector holding NaN never equals anything.
        if (x != y) return 1;  // NaN equals nothing
    }
    // With the shared part equal, the shorter vector sorts first: lengths 2 and 3 give -1.
    return (la > lb) - (la < lb);
}

// ---- arithmetic ----------------------------------------------------------------------------------

// Integer element arithmetic: add, subtract and multiply wrap in 32 bits; divide and remainder
// raise integer!'s errors; the bitwise operations work on the bits.
int64_t int_op(int64_t x, int64_t y, MathOp op) {
    // Both operands are cut to 32 bits first. The unsigned casts make overflow wrap, so 2147483647
    // + 1 gives -2147483648.
    const auto a = static_cast<int32_t>(x), b = static_cast<int32_t>(y);
    switch (op) {
        case math_add: return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
        case math_subtract: return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
        case math_multiply: return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
        case math_divide:
        case math_remainder:
            if (b == 0) error::fire(ErrorId::zero_divide);
            // INT32_MIN / -1 has no 32-bit result, so it raises overflow instead of wrapping.
            // Division truncates toward zero.
            if (a == INT32_MIN && b == -1) error::fire(ErrorId::overflow);
            return op == math_divide ? a / b : a % b;
        case math_or: return a | b;
        case math_and: return a & b;
        case math_xor: return a ^ b;
    }
    // Only reached for an op the switch does not list.
    fatal::raise(fatal::Code::no_switch);
}

// A new vector of the shorter length and the wider width, element by element.
Cell vector_with_vector(Cell a, Cell b, MathOp op) {
    // Example: an 8-bit [100] plus a 32-bit [200 5] gives one 32-bit element, 300. The count is
    // the shorter length and the width the wider one.
    const TypeId t = vector::element_type(a);
    if (vector::element_type(b) != t) error::fire(ErrorId::not_same_type);
    const uint32_t ha = head_of(a), hb = head_of(b);
    const uint32_t n = std::min(item_count(a) - ha, item_count(b) - hb);
    const uint32_t wa = width_of(a), wb = width_of(b), w = std::max(wa, wb);
    // Results gather in a temporary buffer, so a divide by zero raises before any vector is made.
    std::vector<std::byte> out(size_t{n} * w);
    for (uint32_t i = 0; i < n; ++i) {
        const std::byte* x = element_ptr(a, ha + i);
        const std::byte* y = element_ptr(b, hb + i);
        if (float_elements(t)) {
            write_float(&out[size_t{i} * w], w, float_::math_op(read_float(x, wa), read_float(y, wb), op));
        } else {
            write_int(&out[size_t{i} * w], w, int_op(read_int(x, wa, t), read_int(y, wb, t), op));
        }
    }
    const Cell result = vector::make_at(n, t, w);
    // The new vector's elements are set with one reserve and one copy. An empty result skips both.
    if (n) std::memcpy(series::reserve_tail(node_of(result), checked_bytes(out.size())), out.data(), out.size());
    return result;
}

struct Span {
    // Head clipped to the tail.
    uint32_t head;   // first element
    // Never negative: the head is clipped first.
    uint32_t count;  // elements from there to the tail
};
// Tells the owner that the elements from the head are about to change, then measures them again:
// its handler may have changed the vector.
Span tell_change(const Cell& v) {
    // Tells the owner before a change in place. The head and count are then measured again, so the
    // loop uses what the handler left.
    series_value::notify_owner(v, words::Word::change, head_of(v), item_count(v) - head_of(v));
    return {head_of(v), item_count(v) - head_of(v)};
}

// The vector changed in place by the scalar, element by element from its head (the scalar on the
// left when it came first). All results are computed before the first is stored.
Cell vector_with_scalar(Cell v, Cell scalar, MathOp op, bool scalar_first) {
    // Changes the vector it is given and returns it; no new vector is made.
    const TypeId t = vector::element_type(v);
    const TypeId st = cell::type(scalar);
    const uint32_t w = width_of(v);
    if (float_elements(t)) {
        // float and percent elements take integer!, float! and percent! scalars; any other scalar
        // raises not_done.
        if (st != TypeId::integer && st != TypeId::float_ && st != TypeId::percent) error::fire(ErrorId::not_done);
        const double s = st == TypeId::integer ? cell::as_integer(scalar) : cell::as_float(scalar);
        // v + 0, v - 0, v * 1 and v / 1 change nothing, so they return at once with no notice to
        // the owner. The check applies only with the vector on the left, since 0 - v is not v.
        if (!scalar_first && (((op == math_add || op == math_subtract) && s == 0) ||
                              ((op == math_multiply || op == math_divide) && s == 1)))
            return v;
        const Span span = tell_change(v);
        std::vector<double> results(span.count);
        for (uint32_t i = 0; i < span.count; ++i) {
            const double e = read_float(element_ptr(v, span.head + i), w);
            // Computed in double precision, then narrowed to the element width when written.
            results[i] = scalar_first ? float_::math_op(s, e, op) : float_::math_op(e, s, op);
        }
        for (uint32_t i = 0; i < span.count; ++i) write_float(element_ptr(v, span.head + i), w, results[i]);
        series_value::notify_owner(v, words::Word::changed, span.head, span.count);
        return v;
    }
    int64_t s;
    if (st == TypeId::integer) {
        s = cell::as_integer(scalar);
    } else if (st == TypeId::float_) {
        // A float scalar is truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
        const double d = std::trunc(cell::as_float(scalar));
        // A float that no 32-bit integer holds (NaN and the infinities among them) has no truncation.
        if (!(d >= -2147483648.0 && d <= 2147483647.0)) error::fire(ErrorId::overflow);
        s = static_cast<int64_t>(d);
    } else {
        error::fire(ErrorId::not_done);
    }
    if (!scalar_first &&
        (((op == math_add || op == math_subtract) && s == 0) || ((op == math_multiply || op == math_divide) && s == 1)))
        return v;
    const Span span = tell_change(v);
    std::vector<int64_t> results(span.count);
    for (uint32_t i = 0; i < span.count; ++i) {
        const int64_t e = read_int(element_ptr(v, span.head + i), w, t);
        // A zero divide raises here, after the change notice but before any element is written, so
        // the elements stay as they were.
        results[i] = scalar_first ? int_op(s, e, op) : int_op(e, s, op);
    }
    for (uint32_t i = 0; i < span.count; ++i) write_int(element_ptr(v, span.head + i), w, results[i]);
    series_value::notify_owner(v, words::Word::changed, span.head, span.count);
    return v;
}

template <MathOp op>
Cell vector_math(Cell a, Cell b) {
    const bool va = cell::is(a, TypeId::vector), vb = cell::is(b, TypeId::vector);
    if (va && vb) return vector_with_vector(a, b, op);
    // At least one operand is a vector. With the scalar first, as in 10 - v, each element e gives
    // 10 - e.
    return va ? vector_with_scalar(a, b, op, false) : vector_with_scalar(b, a, op, true);
}

// ---- append, insert, change ----------------------------------------------------------------------

// The encoded elements a value gives: a block's (or paren's, hash's; for change also a vector's or
// a path's) values from its head, else the value itself, each checked by the single-element rule.
std::vector<std::byte> encode_source(const Cell& v, Cell value, int32_t part, bool change) {
    // part < 0 means no limit. Otherwise part 2 from [1 2 3] gives two elements.
    const TypeId t = vector::element_type(v);
    const uint32_t w = width_of(v);
    const TypeId vt = cell::type(value);
    std::vector<std::byte> bytes;
    auto limit = [&](uint32_t n) { return part < 0 ? n : std::min(n, static_cast<uint32_t>(part)); };
    // Only change takes a vector source. Its elements are converted to this vector's width, and
    // its element type must match.
    if (vt == TypeId::vector && change) {
        if (vector::element_type(value) != t) error::fire(ErrorId::invalid_arg, value);
        const uint32_t head = head_of(value), n = limit(item_count(value) - head), vw = width_of(value);
        bytes.resize(size_t{n} * w);
        for (uint32_t i = 0; i < n; ++i) {
            const std::byte* at = element_ptr(value, head + i);
            if (float_elements(t)) {
                write_float(&bytes[size_t{i} * w], w, read_float(at, vw));
            } else {
                write_int(&bytes[size_t{i} * w], w, read_int(at, vw, t));
            }
        }
        return bytes;
    }
    const bool many =
        vt == TypeId::block || vt == TypeId::paren || vt == TypeId::hash ||
        (change && (vt == TypeId::path || vt == TypeId::lit_path || vt == TypeId::set_path || vt == TypeId::get_path));
    if (!many) {
        check_element(t, value);
        // part 0 with a single value gives no bytes, but only after the value's type is checked.
        if (part == 0) return bytes;
        bytes.resize(w);
        encode(bytes.data(), w, t, value);
        return bytes;
    }
    const uint32_t n = limit(block_count(value));
    // Every value is checked before encoding, so a bad value raises with nothing encoded.
    for (uint32_t i = 0; i < n; ++i) check_element(t, block_at(value, i));
    bytes.resize(size_t{n} * w);
    for (uint32_t i = 0; i < n; ++i) encode(&bytes[size_t{i} * w], w, t, block_at(value, i));
    return bytes;
}

// Replaces `removed` elements at the index with the bytes repeated dup times; returns the elements
// written. May collect.
uint32_t splice(const Cell& v, uint32_t at, uint32_t removed, const std::vector<std::byte>& bytes, int32_t dup) {
    // Example: 3 elements of width 4 (12 bytes) with dup 2 give 24 bytes and 6 written elements. A
    // dup of 0 or less counts as 1.
    const NodeId node = node_of(v);
    const uint32_t w = width_of(v);
    const uint64_t total = uint64_t{bytes.size()} * static_cast<uint64_t>(std::max(dup, 1));
    const uint32_t length = item_count(v);
    // An index past the tail becomes the tail, and `removed` never reaches past it.
    at = std::min(at, length);
    removed = std::min(removed, length - at);
    // The length after the splice is checked before any reserve.
    checked_bytes(uint64_t{length - removed} * w + total);
    const auto written = static_cast<uint32_t>(total / w);
    if (written > removed) {
        // Grows the buffer only by the elements written beyond those removed.
        series::reserve_tail(node, static_cast<uint32_t>(size_t{written - removed} * w));
    }
    // The base address is read after the reserve.
    std::byte* base = memory::buffer(node)->head_ptr();
    const size_t rest = size_t{length - at - removed} * w;
    // Moves the elements after the removed ones to their new place. memmove, because source and
    // target may overlap.
    std::memmove(base + size_t{at + written} * w, base + size_t{at + removed} * w, rest);
    if (written < removed) series::set_tail(node, length - removed + written + 1);
    // Copies the source bytes once per dup. With empty bytes the total is 0, so the loop does not
    // run.
    for (uint64_t off = 0; off < total; off += bytes.size())
        std::memcpy(base + size_t{at} * w + off, bytes.data(), bytes.size());
    return written;
}

Cell with_head(Cell v, uint32_t index) {
    cell::set_series_index(v, index);
    return v;
}

Cell vector_append(Cell series, Cell value, const InsertOptions& options) {
    const std::vector<std::byte> bytes = encode_source(series, value, options.part, false);
    const uint32_t at = item_count(series);
    // Appending starts at the full length, whatever the head.
    series_value::notify_owner(series, words::Word::append, at, 0);
    // The tail is read again here, since the owner's handler may have changed the length.
    const uint32_t written = splice(series, item_count(series), 0, bytes, options.dup);
    series_value::notify_owner(series, words::Word::appended, at, written);
    return series;
}

Cell vector_insert(Cell series, Cell value, const InsertOptions& options) {
    const std::vector<std::byte> bytes = encode_source(series, value, options.part, false);
    const uint32_t at = head_of(series);
    series_value::notify_owner(series, words::Word::insert, at, 0);
    // The owner's handler may have cut the series.
    const uint32_t where = std::min(at, item_count(series));
    const uint32_t written = splice(series, where, 0, bytes, options.dup);
    series_value::notify_owner(series, words::Word::inserted, where, written);
    // The result points just past the new elements: inserting [7 8] at head 2 returns head 4.
    return with_head(series, where + written);
}

// Overwrites from the head; /part names how many elements the new ones replace.
Cell vector_change(Cell series, Cell value, const InsertOptions& options) {
    // The whole source is encoded; in change, /part counts the elements removed, not the elements
    // taken.
    const std::vector<std::byte> bytes = encode_source(series, value, -1, true);
    const uint32_t at = head_of(series);
    series_value::notify_owner(series, words::Word::change, at, 0);
    const uint32_t where = std::min(at, item_count(series));
    const uint32_t w = width_of(series);
    // The elements to write, dup included. Without /part they replace as many old ones.
    const auto count = static_cast<uint32_t>(bytes.size() / w * static_cast<uint64_t>(std::max(options.dup, 1)));
    const uint32_t removed = options.part >= 0 ? static_cast<uint32_t>(options.part) : count;
    const uint32_t written = splice(series, where, removed, bytes, options.dup);
    // Example: with /part 1, change [5 6] at head 0 of [1 2 3] removes 1 and writes 2, giving [5 6
    // 2 3] with head 2.
    series_value::notify_owner(series, words::Word::changed, where, written);
    return with_head(series, where + written);
}

// ---- find, select, path access -------------------------------------------------------------------

bool is_number(TypeId t) { return element_type_ok(t); }

double number_of(const Cell& value) {
    // A char's code point is read unsigned from w2.
    return cell::is(value, TypeId::float_) || cell::is(value, TypeId::percent)
               ? cell::as_float(value)
               : static_cast<double>(cell::is(value, TypeId::char_) ? value.w2 : cell::as_integer(value));
}

// The index of the element equal (as a number) to the value, or -1.
int64_t find_index(const Cell& v, const Cell& value, const FindOptions& options) {
    // A value that is not a number is never found: -1, not an error.
    if (!is_number(cell::type(value))) return -1;
    const double target = number_of(value);
    const TypeId t = vector::element_type(v);
    const uint32_t w = width_of(v), length = item_count(v);
    const int64_t head = head_of(v);
    int64_t end = length;
    // With /part the search ends between the head and the tail.
    if (options.part) end = std::clamp<int64_t>(head + part_skip::length(v, *options.part), head, length);
    const int64_t step = part_skip::step(options.skip);
    auto match = [&](int64_t i) { return read_number(element_ptr(v, static_cast<uint32_t>(i)), w, t) == target; };
    // /match tests only the element at the head.
    if (options.match) return head < end && match(head) ? head : -1;
    if (options.reverse) {
        // /reverse searches the elements before the head, from head - 1 down to index 0, and
        // ignores /part.
        for (int64_t i = head - 1; i >= 0; i -= step)
            if (match(i)) return i;
        return -1;
    }
    if (options.last) {
        // /last starts at the last record start: with head 0, end 5 and step 2 there are 3
        // records, so the search starts at index 4.
        const int64_t records = (end - head + step - 1) / step;
        for (int64_t i = head + (records - 1) * step; i >= head; i -= step)
            if (match(i)) return i;
        return -1;
    }
    for (int64_t i = head; i < end; i += step)
        if (match(i)) return i;
    return -1;
}

Cell vector_find(Cell series, Cell value, const FindOptions& options) {
    const int64_t i = find_index(series, value, options);
    if (i < 0) return cell::none();
    // The result points at the match, or just past it with /tail or /match.
    return with_head(series, static_cast<uint32_t>(i + (options.tail || options.match ? 1 : 0)));
}

Cell vector_select(Cell series, Cell value, const FindOptions& options) {
    FindOptions plain = options;
    // /tail and /match are cleared, since select always wants the element after the match.
    plain.tail = plain.match = false;
    const int64_t i = find_index(series, value, plain);
    // A match on the last element has nothing after it, so none is returned.
    if (i < 0 || i + 1 >= item_count(series)) return cell::none();
    return element_cell(element_ptr(series, static_cast<uint32_t>(i + 1)), width_of(series),
                        vector::element_type(series));
}

// An integer element picks or pokes; a number reads the element after it; anything else is no path.
Cell vector_eval_path(Cell parent, Cell element, const PathStep& step) {
    // Integer steps pick and poke through this type's own action table.
    const ActionTable& row = registry::actions(TypeId::vector);
    if (cell::is(element, TypeId::integer)) {
        const int32_t index = cell::as_integer(element);
        if (step.set_value) return row.poke(parent, index, element, *step.set_value);
        return row.pick(parent, index, element);
    }
    if (!is_number(cell::type(element))) error::fire(ErrorId::invalid_path, step.path, element);
    const FindOptions none{};
    // Reading v/3.0 selects the element after the first element equal to 3.0.
    if (!step.set_value) return vector_select(parent, element, none);
    const Cell found = vector_find(parent, element, none);
    if (cell::is(found, TypeId::none)) error::fire(ErrorId::bad_path_set, step.path, element);
    // Setting v/3.0 finds that element and pokes position 2 from it, the element after it. No
    // match raises bad_path_set.
    return row.poke(found, 2, cell::integer(2), *step.set_value);
}

// ---- sort ----------------------------------------------------------------------------------------

// Numbers in order, NaN after every number.
int order(double x, double y) {
    // Two NaNs count as equal. A NaN against a number gives 1, so NaN sorts after it.
    const bool nx = std::isnan(x), ny = std::isnan(y);
    if (nx || ny) return nx - ny;
    return (x > y) - (x < y);
}

// Records of /skip elements, compared by one element (/compare n) or all of them (/all).
// A /compare function is not taken: elements carry no values for it to receive.
Cell vector_sort(Cell series, const SortOptions& options) {
    const uint32_t length = item_count(series);
    uint32_t head = head_of(series);
    const uint32_t from = head;
    // part_range can move the head back when /part reaches before it.
    const int64_t count = part_skip::part_range(series, options.part, length, head);
    if (head != from) series = with_head(series, head);  // a part reaching back
    if (count == 0) return series;
    int64_t n = 1;
    if (options.skip) {
        // /skip makes records of that many elements. /all without /skip is refused.
        n = part_skip::records(*options.skip, count);
    } else if (options.all) {
        error::fire(ErrorId::bad_refines);
    }
    int64_t key = 0;
    if (options.compare) {
        const Cell& compare = *options.compare;
        if (!cell::is(compare, TypeId::integer)) error::fire(ErrorId::not_done);
        if (!options.skip || options.all) error::fire(ErrorId::bad_refines);
        // /compare is 1-based: with /skip 3, /compare 2 keys on the middle element. It must lie
        // inside the record.
        key = cell::as_integer(compare) - 1;
        if (key < 0 || key >= n) error::fire(ErrorId::out_of_range, compare);
    }
    series_value::notify_owner(series, words::Word::sort, head, 0);
    // Measured again after the sort notice, since the handler may have shortened the vector.
    const uint32_t now = item_count(series);
    if (head < now) {
        const TypeId t = vector::element_type(series);
        const uint32_t w = width_of(series);
        // Only whole records are sorted: with 7 elements and /skip 2 there are 3 records, and the
        // 7th element stays where it is.
        const auto records = static_cast<size_t>(std::min<int64_t>(count, now - head) / n);
        const size_t record_bytes = static_cast<size_t>(n) * w;
        const std::byte* base = element_ptr(series, head);
        auto number = [&](size_t r, int64_t k) { return read_number(base + r * record_bytes + k * w, w, t); };
        std::vector<size_t> index(records);
        std::iota(index.begin(), index.end(), size_t{0});
        auto less = [&](size_t a, size_t b) {
            int c = 0;
            if (options.all) {
                for (int64_t k = 0; k < n && c == 0; ++k) c = order(number(a, k), number(b, k));
            } else {
                c = order(number(a, key), number(b, key));
            }
            return options.reverse ? c > 0 : c < 0;
        };
        // Stable, so equal records keep their order, with /reverse as well.
        std::stable_sort(index.begin(), index.end(), less);
        // The records are copied into order in a separate buffer, then written back in one copy.
        std::vector<std::byte> sorted(records * record_bytes);
        for (size_t r = 0; r < records; ++r)
            std::memcpy(&sorted[r * record_bytes], base + index[r] * record_bytes, record_bytes);
        if (!sorted.empty()) std::memcpy(element_ptr(series, head), sorted.data(), sorted.size());
    }
    series_value::notify_owner(series, words::Word::sorted, head, 0);
    return series;
}

// ---- hashing -------------------------------------------------------------------------------------

// The length and the leading elements as numbers, so that equal vectors of different widths or
// heads meet in one probe sequence. Never allocates.
uint32_t vector_hash(const Cell& c) {
    const TypeId t = vector::element_type(c);
    const uint32_t w = width_of(c), head = head_of(c), n = item_count(c) - head;
    uint64_t h = n;
    // At most the first 32 elements are mixed in, along with the length.
    for (uint32_t i = 0; i < std::min<uint32_t>(n, 32); ++i) {
        double d = read_number(element_ptr(c, head + i), w, t);
        // -0.0 and 0.0 compare equal, so both must hash the same.
        if (d == 0) d = 0;  // -0.0 equals 0.0
        h = (h ^ std::bit_cast<uint64_t>(d)) * 0x100000001B3u;
    }
    return hash::murmur3(&h, sizeof h);
}

}  // namespace

namespace vector {

// The size is checked before allocation. At least one element's room is asked for, even for count
// 0. The cell holds index 0, the node and the element type. Callers add the elements afterwards
// with append_values, fill_zeros or reserve_tail.
Cell make_at(uint32_t count, TypeId element, uint32_t width) {
    checked_bytes(uint64_t{count} * width);
    const NodeId node = series::alloc_with_unit(std::max<uint32_t>(count, 1), width);
    return cell::make(TypeId::vector, 0, node, static_cast<uint32_t>(element));
}

Cell to_block(Cell value) {
    const uint32_t head = head_of(value), n = item_count(value) - head;
    // The source and the new block are rooted on the stack while allocation runs. Each element is
    // read again through the rooted cell.
    stack::Rooted kept(value);
    const NodeId block = memory::alloc_cells(std::max<uint32_t>(n, 1));
    stack::Rooted result(cell::series(TypeId::block, block));
    const TypeId t = element_type(value);
    for (uint32_t i = 0; i < n; ++i) {
        const Cell e = element_cell(element_ptr(kept.cell(), head + i), width_of(kept.cell()), t);
        series::append_cell(block, e);
    }
    return result.cell();
}

}  // namespace vector

// to, negate, complement, swap and trim are not supported for vectors.
extern const ActionTable vector_actions = {
    .make = vector_make,
    .to = unsupported::to,
    .form = vector_form,
    .mold = vector_mold,
    .eval_path = vector_eval_path,
    .compare = vector_compare,
    .add = vector_math<math_add>,
    .divide = vector_math<math_divide>,
    .multiply = vector_math<math_multiply>,
    .negate = unsupported::negate,
    .remainder = vector_math<math_remainder>,
    .subtract = vector_math<math_subtract>,
    .and_ = vector_math<math_and>,
    .complement = unsupported::complement,
    .or_ = vector_math<math_or>,
    .xor_ = vector_math<math_xor>,
    .append = vector_append,
    .change = vector_change,
    .find = vector_find,
    .insert = vector_insert,
    .select = vector_select,
    .sort = vector_sort,
    .swap = unsupported::swap,
    .trim = unsupported::trim,
};

// The second word refers to the byte buffer. same_words marks w1 and w2, the index and the node,
// as the words compared for sameness.
extern const type_traits::Traits vector_traits = {
    .refs = {type_traits::Ref::none, type_traits::Ref::bytes, type_traits::Ref::none},
    .hash = vector_hash,
    .same_words = type_traits::kW1 | type_traits::kW2,
    .copies = true,
};

}  // namespace zub
