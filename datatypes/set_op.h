// The ways two sets combine, one list for every kind of set: the bitwise actions (or~, and~, xor~)
// on bitsets and typesets, and the set natives on blocks, text, bitsets, typesets and dates.
#pragma once

#include <cstdint>

namespace zub {

enum class SetOp : uint8_t {
    or_,  // the bitwise actions
    and_,
    xor_,
    unique,  // the set natives
    union_,
    intersect,
    exclude,
    difference,
};

// Words of set bits combined as `op` combines their sets; false for `unique`, which takes one set.
template <typename Bits>
bool combine_bits(SetOp op, Bits p, Bits q, Bits& out) {
    switch (op) {
        case SetOp::or_:
        case SetOp::union_: out = p | q; return true;
        case SetOp::and_:
        case SetOp::intersect: out = p & q; return true;
        case SetOp::xor_:
        case SetOp::difference: out = p ^ q; return true;
        case SetOp::exclude: out = p & static_cast<Bits>(~q); return true;
        default: return false;
    }
}

}  // namespace zub
