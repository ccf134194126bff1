// What the compiled forms do, counted where it happens (the list is counters.def): shown by
// stats/show and given by stats/info in the evaluator's section. Plain integers, as one thread
// evaluates; most are counted on cold paths (a compile, a guard that failed), those of closed runs
// by one increment as a run begins.
#pragma once

#include <cstdint>

namespace zub::interp::detail::form {

enum class Kind : uint8_t;
constexpr uint32_t kKinds = 20;  // the node kinds (form.h)

struct Counters {
#define ZUB_COUNTER(member, word) uint64_t member = 0;
#include "evaluator/interp/counters.def"
    uint64_t resumes[kKinds] = {};  // expressions a node of each kind handed to the plain road
};

extern Counters g_counters;

// A node's expression goes on by the plain road from here (Status::resume begins).
[[gnu::always_inline]] inline void count_resume(Kind kind) { ++g_counters.resumes[static_cast<uint8_t>(kind)]; }

}  // namespace zub::interp::detail::form
