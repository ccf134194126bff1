// What the datatypes ask of the evaluator above them: running a block, calling a function value
// (a sort's comparator, an object's change handler, a port's actor) and where evaluation stands.
// The evaluator fills the table in at start-up (evaluator/hooks.cpp), before any value is made;
// these calls are never on a path that loops over plain data, so the indirect call costs nothing
// that matters.
#pragma once

#include <cstdint>

#include "datatypes/exits.h"
#include "runtime/cell.h"

namespace zub::evaluation {

// The kinds of callback the runtime makes, as the bits of system/state/callbacks/bits: while
// tracing, a callback runs traced only when its kind's bit is set; `other` never is.
enum class Callback : uint32_t { other = 0, lexer = 1, parse = 2, sort = 4, change = 8, deep = 16, port = 32 };

// A callback called over and over, each time with the same count of values (a sort's comparator).
// What every call would work out again (whether the function's body runs closed, by which form,
// the word it reports) the evaluator settles at one call and keeps while its calls run closed; a
// call that cannot (a value a closed run does not take, a run given up) is made the plain way and
// unsettles it. Made before the first call, kept by its caller while the calls go on.
struct Repeated {
    explicit Repeated(Cell callable_, Callback kind_ = Callback::other) : callable(callable_), kind(kind_) {}
    Cell callable;  // rooted by the caller
    Callback kind;
    // The evaluator's: the form settled (null: none), the function's plan, its body's node and the
    // word its frame is named by.
    const void* form = nullptr;
    int32_t plan = 0;
    uint32_t body = 0;
    Cell name = cell::none();
};

struct Hooks {
    Status (*eval)(const Cell& block, bool keep);  // interp::eval
    // interp::call: a callable with n argument values, the result pushed.
    Status (*call)(Cell callable, const Cell* values, uint32_t n, Cell name, Callback kind);
    // interp::apply with every argument and refinement, each one value, from the block.
    Status (*apply_values)(Cell callable, Cell name, Cell args, Callback kind);
    const Cell& (*position)();  // interp::position: the value evaluation stands at
    // interp::call_repeated: a repeated callback's call with its n values, the result pushed.
    Status (*call_repeated)(Repeated& callback, const Cell* values, uint32_t n);
    Cell (*argument_cache)(const Cell& fn);  // interp::argument_cache
};
extern Hooks g_hooks;

// Evaluates a block, leaving its last value pushed when `keep`. May collect.
inline Status eval(const Cell& block, bool keep) { return g_hooks.eval(block, keep); }
// Calls a native!, action!, op!, function! or routine! with `n` argument values (copied first, so
// they may point into a series) and pushes the result; `name`, a word, is what errors report.
// May collect.
inline Status call_function(Cell callable, const Cell* values, uint32_t n, Cell name, Callback kind) {
    return g_hooks.call(callable, values, n, name, kind);
}
// Calls a repeated callback with `n` values (always as many), as call_function would, and pushes
// the result. May collect.
inline Status call_repeated(Repeated& callback, const Cell* values, uint32_t n) {
    return g_hooks.call_repeated(callback, values, n);
}
// The argument cache of a function! or routine!, built where it has none yet. May collect.
inline Cell argument_cache(const Cell& fn) { return g_hooks.argument_cache(fn); }
// Calls a callable with the values of a block as its arguments and refinements, in order, and
// pushes the result. May collect.
inline Status apply_values(Cell callable, Cell name, Cell args, Callback kind) {
    return g_hooks.apply_values(callable, name, args, kind);
}
// The position of the evaluation running now (unset when none); the reference stays valid.
inline const Cell& position() { return g_hooks.position(); }

}  // namespace zub::evaluation
