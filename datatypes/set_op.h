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

}  // namespace zub
