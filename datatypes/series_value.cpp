// Routines on series values that the series types' actions share.
#include "datatypes/series_value.h"

#include <algorithm>
#include <cstring>

#include "datatypes/image.h"
#include "datatypes/words.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/series.h"

namespace zub::series_value {

namespace {

NodeId node_of(const Cell& value) { return cell::series_node(value); }
SeriesBuffer* buffer_of(const Cell& value) { return memory::buffer(node_of(value)); }
// Each caller in this file passes an index between 0 and the buffer length, so storing it in 32
// bits drops nothing.
void set_head(Cell& value, int64_t index) { value.w1 = static_cast<uint32_t>(index); }

// Decodes one vector element of `unit` bytes: integers sign-extend from 1 or 2 bytes and chars
// zero-extend, so byte 0xFF reads as integer -1 but as char 255. Floats widen from 4 bytes. Any
// other width or element type is fatal.
Cell vector_element(const std::byte* at, uint32_t unit, TypeId element) {
    switch (element) {
        case TypeId::char_:
        case TypeId::integer: {
            int32_t v;
            switch (unit) {
                // Chars read unsigned: a negative code point is no char.
                case 1: v = element == TypeId::char_ ? std::to_integer<uint8_t>(*at) : static_cast<int8_t>(*at); break;
                case 2: {
                    uint16_t h;
                    // The bytes are copied out rather than read through a cast because the element
                    // need not be aligned.
                    std::memcpy(&h, at, 2);
                    v = element == TypeId::char_ ? h : static_cast<int16_t>(h);
                    break;
                }
                case 4: std::memcpy(&v, at, 4); break;
                default: fatal::raise(fatal::Code::no_switch);
            }
            return element == TypeId::integer ? cell::integer(v) : cell::character(static_cast<uint32_t>(v));
        }
        case TypeId::float_:
        case TypeId::percent: {
            double d;
            if (unit == 8) {
                std::memcpy(&d, at, 8);
            } else if (unit == 4 && element == TypeId::float_) {
                float f;
                std::memcpy(&f, at, 4);
                d = f;
            } else {
                fatal::raise(fatal::Code::no_switch);
            }
            return cell::floating(d, element);
        }
        default: fatal::raise(fatal::Code::no_switch);
    }
}

}  // namespace

uint32_t buffer_length(const Cell& value) {
    const SeriesBuffer* b = buffer_of(value);
    (void)checked_unit(b);
    return b->length();
}

// Since raw_head turns a negative head into 0, an empty buffer is always at its tail.
bool at_tail(const Cell& value) { return raw_head(value) >= buffer_length(value); }

bool skip_forward(Cell& value, int32_t n) {
    const int64_t moved = raw_head(value) + n;
    // A move that would leave the range 0 to length is dropped rather than clamped. With head 3,
    // length 5 and n 4, the head stays at 3 and the answer is false.
    if (moved >= 0 && moved <= buffer_length(value)) set_head(value, moved);
    return at_tail(value);
}

uint32_t position(const Cell& value, const Cell& offset, bool at) {
    if (!cell::is(offset, TypeId::integer)) error::fire(ErrorId::invalid_arg, offset);
    const int64_t k = cell::as_integer(offset);
    // For at, offset 1 names the head itself, so a k of 1 or more is shifted down by one. With
    // head 2: at 3 gives 4, at 0 gives 2 and at -1 gives 1.
    const int64_t target = raw_head(value) + (at && k >= 1 ? k - 1 : k);
    // Clamping in 64 bits means a large offset cannot wrap. With head 2 and length 5, skip -10
    // gives 0.
    return static_cast<uint32_t>(std::clamp<int64_t>(target, 0, buffer_length(value)));
}

uint32_t length_from_head(Cell& value, bool absolute) {
    const uint32_t length = buffer_length(value);
    // The head is pulled back first so the subtraction below stays non-negative. With length 4 and
    // head 7, the head becomes 4 and the answer is 0.
    if (raw_head(value) > length) set_head(value, length);
    return absolute ? length : static_cast<uint32_t>(length - std::max<int64_t>(0, raw_head(value)));
}

Cell element_at(const Cell& value, uint32_t index) {
    SeriesBuffer* b = buffer_of(value);
    const uint32_t unit = checked_unit(b);
    // The index is widened before multiplying, so index times unit is computed in size_t.
    const std::byte* at = b->head_ptr() + size_t{index} * unit;
    // A 16-byte unit holds a whole cell, which is returned as its bytes whatever the series type.
    if (unit == 16) {
        Cell c;
        std::memcpy(&c, at, sizeof c);
        return c;
    }
    // A vector keeps its element type in w3.
    if (cell::is(value, TypeId::vector)) return vector_element(at, unit, static_cast<TypeId>(value.w3));
    // An image pixel is read as one 4-byte unit and turned into a tuple.
    if (cell::is(value, TypeId::image)) return image::pixel_tuple(series::load_unit(at, 4));
    // Only text and binary remain at this point, and neither has an 8-byte unit.
    if (unit == 8) fatal::raise(fatal::Code::no_switch);
    const uint32_t unit_value = series::load_unit(at, unit);
    // A binary byte comes back as integer!, while every other series left here gives a char! of
    // the unit's value.
    return cell::is(value, TypeId::binary) ? cell::integer(static_cast<int32_t>(unit_value))
                                           : cell::character(unit_value);
}

void tell_owner(const Cell& value, words::Word action, int64_t index, int64_t part) {
    // The index and part are narrowed to 32 bits, and the action is passed as its global word.
    ownership::check(value, words::global(action), static_cast<int32_t>(index), static_cast<int32_t>(part));
}

}  // namespace zub::series_value
