// bitset!: a growable array of bits, most often a set of code points. Bit n lives in byte n >> 3
// at mask 80h >> (n & 7). A complemented bitset stands for an unbounded set: every bit beyond
// its stored bytes reads as 1 (the buffer's complement flag), and its stored bytes hold the bits
// as they are.
#pragma once

#include <cstdint>

#include "datatypes/set_op.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace zub::bitset {

// Whether bit n is set; a negative n, or one beyond the stored bytes, answers the complement flag.
// Never allocates. Inline: parse tests a charset at every character it matches.
inline bool test(const Cell& bits, int64_t n) {
    SeriesBuffer* b = memory::buffer(cell::series_node(bits));
    if (n < 0 || static_cast<uint64_t>(n >> 3) >= b->used()) return (b->flags & series_flag::complement) != 0;
    return (static_cast<uint8_t>(b->head_ptr()[n >> 3]) & (0x80 >> (n & 7))) != 0;
}

// Whether the bitset is complemented. Never allocates.
bool complemented(const Cell& bits);

// A new bitset combining two bitsets by a bitwise action or a set native (not unique) (script invalid-type for any other second operand). Bits
// beyond an operand's stored bytes take its complement flag, and the result's flag is the
// operation applied to the two flags, so complemented sets combine as the sets they stand for.
// May collect.
Cell combine(Cell a, Cell b, SetOp op);

}  // namespace zub::bitset
