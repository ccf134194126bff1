// Fast path: integer operators read in place (fast_integers.h); here the reading of a whole
// expression, out of line for its callers' registers.
#include "evaluator/interp/fast_integers.h"

namespace zub::interp::detail {

// The value of cells from `at` to `end` that are one expression only reading values: a plain
// operand and integer operators after it, each with a plain integer right operand, none
// overflowing. Such an expression calls nothing, allocates nothing and raises nothing, so its
// value read in place is the block's evaluation with nothing anyone could see (a frame, the
// position, an error) left out. False, nothing done, for any other cells.
[[gnu::hot]] [[gnu::noinline]] bool read_cells(const Cell* cells, uint32_t at, uint32_t end, Cell& out) {
    ZUB_ASSERT(!g_walk);
    const Cell* const first = plain_operand(cells[at]);
    if (!first) return false;
    uint32_t next = at + 1;
    if (next == end) {
        cell::copy(out, *first);
        return true;
    }
    return cell::is(*first, TypeId::integer) && integer_operators<false>(cells, next, end, *first, out) && next == end;
}

}  // namespace zub::interp::detail
