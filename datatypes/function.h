// function! and routine!: user functions and the C++ routines of the environment. A function
// value holds its context (values on the evaluation stack while a call runs), its spec block and
// a five-cell "more" series: the body, code indexes and, once an op! is made from it, the
// function itself. Routines are C++ entries found by name in a registry and held by index.
#pragma once

#include <cstdint>
#include <string_view>

#include "datatypes/exits.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace zub::function {

// Header flags of function! and routine! besides trace (400h) and no-trace (200h).
inline constexpr uint32_t kSystem = 0x00004000;       // made at start-up: reported as one call
inline constexpr uint32_t kRoutineFlag = 0x00008000;  // routine!: the flag its creator passes
inline constexpr uint32_t kArityShift = 25;           // routine!: argument count in bits 25-29
inline constexpr uint32_t kArityMask = 0x1Fu << kArityShift;

// Cells of the more-series, 0-based.
inline constexpr uint32_t kBody = 0;      // the body block, or none
inline constexpr uint32_t kArgCache = 1;  // the evaluator's argument cache (block!) once built, else unset
inline constexpr uint32_t kCode = 2;      // integer!: routine-registry index of the code, or unset
inline constexpr uint32_t kOpSelf = 3;    // the function itself once an op! is made from it, else unset
inline constexpr uint32_t kCode2 = 4;     // integer!: a second code index, or unset
// block!: the body as the copies made of this function for objects are made from (a snapshot its
// later changes leave alone), its w3 the lent-change count it was taken at; else unset.
inline constexpr uint32_t kTemplate = 5;
inline constexpr uint32_t kMoreCells = 6;

// A method's copy for an object has its body made at its first need (a call, a reflection, a save):
// until then its body cell is pending, a native!-typed cell that only the more-series holds, its w1
// how many of the object's words it binds to, w2 the snapshot's node (kTemplate) and w3 the object's
// context, which the collector keeps for it.
inline bool pending(const Cell& body) { return cell::is(body, TypeId::native); }
// Counted for the evaluator's statistics: copies made pending (lend_body), pending bodies made
// (make_body), snapshots taken.
extern uint64_t g_lent_methods;
extern uint64_t g_made_bodies;
extern uint64_t g_body_snapshots;
// Makes a pending body: copied from the snapshot and bound as a copy made at the object's make
// would be, and answered. Allocates, never collects. Out of line and cold, answering the cell in
// registers: its callers keep no frame or reload for it.
[[gnu::cold]] [[gnu::noinline]] Cell make_body(const Cell& fn);

// A body's buffer spare (the evaluator's: a compiled form's number) as a copy of a method's body is
// made for another object (an object made from a prototype, collect's keep and body): the evaluator
// counts its evaluations walked above it until its form is worth compiling. An object made in a
// loop has its methods called a few times, where a form per copy costs more than the walk.
inline constexpr uint32_t kCopiedBody = 0xFFFFFF00;
// Marks a body block just copied for another object so, with the blocks and parens in it (fresh
// blocks, never evaluated yet): else a paren walked in it would be compiled on its own first.
void mark_copied_body(const Cell& body);
// Marks one such block, answering false when it was marked already (or holds a form). Never
// allocates.
bool mark_copied_node(NodeId node);

inline NodeId context_of(const Cell& fn) { return fn.w1; }
inline NodeId spec_of(const Cell& fn) { return fn.w2; }
inline NodeId more_of(const Cell& fn) { return fn.w3; }
// A cell of the more-series, by value; the body is read through body().
inline Cell more_at(const Cell& fn, uint32_t i) { return memory::buffer(fn.w3)->cells()[i]; }
// The body cell (a block, or none), made first where it is pending: every reader of a function's
// body reads it here. Allocates, never collects. By value: a reference would not outlive a
// collection that moves the more-series (a call runs the body it was given).
inline Cell body(const Cell& fn) {
    const Cell b = memory::buffer(fn.w3)->cells()[kBody];
    if (pending(b)) [[unlikely]]
        return make_body(fn);
    return b;
}
// The body cell as held, pending or made, for a guard that only compares it with a block a form
// ran or found alike: a pending body's snapshot is never run, so it fails every such test and the
// road the guard falls back to makes it (body()). Keeps the making call, and the frame it needs,
// off the calls that check a callee they took before.
inline const Cell& held_body(const Cell& fn) { return memory::buffer(fn.w3)->cells()[kBody]; }
// The pending body cell of a copy of `fn` for `object` (whose first `limit` words it binds to):
// from fn's own snapshot, taken again where the body changed since, or from fn's pending cell.
// May collect.
Cell lend_body(const Cell& fn, NodeId object, uint32_t limit);
void set_more_at(const Cell& fn, uint32_t i, Cell value);

// The argument cache cell: a block! once the evaluator has built it, its third payload word
// holding the call plan the evaluator chose, so that a call reads both in one cell.
inline const Cell& arg_cache(const Cell& fn) { return memory::buffer(fn.w3)->cells()[kArgCache]; }
inline uint32_t cache_plan(const Cell& cache) { return cache.w3; }
inline void set_cache_plan(Cell& cache, uint32_t plan) { cache.w3 = plan; }

// Checks a spec from its head and returns its attribute flags (trace 400h, no-trace 200h).
// Raises script bad-func-def with the function spec, invalid-type-spec with a bad type-block item,
// no-value for a type word without a value, dup-vars with a repeated name. May collect.
uint32_t validate_spec(Cell spec);

// The local collection of the `function` native: words the body sets (set-words, and the words
// of foreach, remove-each and repeat) that the function spec does not name become /local words appended
// to the function spec; an /extern section names words to leave out and is removed from the function spec.
// Raises script bad-func-extern for a bad /extern item. Changes the function spec block. May collect.
void collect_locals(Cell spec, Cell body);

// Whether an argument list holds no type block: the argument cache built from it is the list's
// alone, and serves every function made from it (a type block's words are read as a cache is built,
// and may hold other types by then). Never allocates.
bool plain_list(NodeId spec);

// The cells that the /local section occupies from `start` on: 1 for /local and 1 per word after
// it; -1 when `must_exist` and the function spec has no /local. Never allocates.
int32_t count_local_slots(NodeId spec, uint32_t start, bool must_exist);

// Pushes logic false and n - 1 nones: an unused refinement and its arguments.
void push_refinement_defaults(uint32_t n);

// Builds a function! on the evaluation stack and returns its context. The spec is copied when its
// head is not 0; the body (block or none) is deep-copied and, when no context is given and
// `bind_body`, bound to the new context (a caller that binds the copy itself passes false). code
// and code2 are routine-registry indexes or 0. May collect.
NodeId push(Cell spec, Cell body, NodeId context, uint32_t code, uint32_t code2, uint32_t flags, bool bind_body = true);
// push for a body block copied and bound already for this function (a method's copy for an
// object): held as it is. May collect.
NodeId push_copied(Cell spec, Cell body, NodeId context, uint32_t code, uint32_t code2, uint32_t flags);

// While on, every function and routine made carries kSystem: start-up turns it on for the library
// it builds and off before any program runs. Never allocates.
void set_library_code(bool on);

// Whether a position (a block or paren cell) lies in the code of a function made while that was on.
// Never allocates.
bool is_library_code(const Cell& position);

// make function! [spec body]: validated, then pushed and popped. May collect.
Cell make(Cell spec_and_body);

// Builds a routine! on the evaluation stack: its context from the function spec, header 29 (with
// kRoutineFlag when `flag`), the argument count in bits 25-29. Returns the context. May collect.
NodeId push_routine(Cell spec, Cell body, uint32_t code, uint32_t code2, bool flag);

// The C++ routines that routine! values call, registered by name (once, at start) and held by
// 1-based index. Their entries share the natives' signature.
using RoutineEntry = Status (*)(const int32_t* refinements);

// Registers the entry under the name and returns its index; a name registered again keeps its
// index and takes the new entry. `computes`: the entry only computes its value from its
// arguments, of any type, changing nothing and running no code of the program's (a predicate).
uint32_t add_routine(std::string_view name, RoutineEntry entry, bool computes = false);
// The index of a name, or 0.
uint32_t find_routine(std::string_view name);
// The entry of an index, or null for 0 and unknown indexes.
RoutineEntry routine_entry(uint32_t index);
// Whether the routine of an index was registered as one that only computes.
bool routine_computes(uint32_t index);
// Forgets every routine (start-up and tests).
void reset_routines();

}  // namespace zub::function
