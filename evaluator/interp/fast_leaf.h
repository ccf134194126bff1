// Fast path: frameless calls of leaf functions. A plain call of a function whose arguments and
// body are read in place (the body only reading values, setting words, choosing by if, unless or
// either and returning) is made without a frame or a walk; from the first expression that must be
// evaluated the body is walked under the frame the plain call marks, marked late. The body is read
// through its decoded form where it has one (fast_leaf_bodies.h). Entered from the plain call road
// (call_function_plain, fast_calls.h) for functions whose argument plan marks them as leaves
// (Plan::kLeaf, set by build_cache from leaf_shape: calls.cpp).
#pragma once

#include "evaluator/interp/fast_conditionals.h"
#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

// A plain call of the function pushed at `start`, taken frameless when its arguments are read in
// place (fast_leaf.cpp).
[[gnu::hot]] [[gnu::noinline]] bool leaf_call(const Cell& name, Source& s, Cell* start, int32_t plan, Status& st);

// The argument plan in a function's cache when its calls are for leaf_call to try; 0 otherwise.
inline int32_t leaf_plan(const Cell& cached) {
    const auto plan = static_cast<int32_t>(function::cache_plan(cached));
    return cell::is(cached, TypeId::block) && plan != Plan::kGeneral && Plan::leaf(plan) ? plan : 0;
}

// Whether a function's body may be read by read_body, judged as its cache is built (fast_leaf.cpp).
bool leaf_shape(const Cell& body);

// Where a read of a body stopped: the expression to walk from and, for a conditional whose chosen
// branch must be walked, what reading it found, so the walk takes the branch at once.
struct Stop {
    uint32_t at = 0;
    bool branch = false;
    Choice choice;
};

// Reads a function's body from stop.at as far as it is read in place (fast_leaf.cpp).
bool read_statements(const Cell* cells, uint32_t end, NodeId context, Cell value, Cell& out, Stop& stop);

}  // namespace zub::interp::detail
