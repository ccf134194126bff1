// The compiled forms' counters, and the evaluator's section of the statistics block they make.
#include "evaluator/interp/counters.h"

#include "datatypes/function.h"
#include "evaluator/interp/form.h"
#include "runtime/series.h"
#include "runtime/stats.h"

namespace zub::interp {
namespace detail::form {

Counters g_counters;

static_assert(static_cast<uint32_t>(Kind::generic) + 1 == kKinds);

namespace {

const char* kind_word(Kind kind) {
    switch (kind) {
        case Kind::value: return "value";
        case Kind::word: return "word";
        case Kind::local: return "local";
        case Kind::get_word: return "get-word";
        case Kind::set_word: return "set-word";
        case Kind::path: return "path";
        case Kind::pick: return "pick";
        case Kind::pick_at: return "pick-at";
        case Kind::set_path: return "set-path";
        case Kind::builtin: return "builtin";
        case Kind::function: return "function";
        case Kind::op: return "op";
        case Kind::branch: return "branch";
        case Kind::loop: return "loop";
        case Kind::reduce: return "reduce";
        case Kind::switch_: return "switch";
        case Kind::case_: return "case";
        case Kind::seq: return "seq";
        case Kind::get_arg: return "get-arg";
        case Kind::generic: return "generic";
    }
    return "?";
}

// Appends a word and its count to a reachable block.
void append_count(NodeId block, const char* word, uint64_t count) {
    series::append_cell(block, words::global(symbol::make(word)));
    series::append_cell(block, stats::number(static_cast<double>(count)));
}

}  // namespace
}  // namespace detail::form

void append_counters(NodeId block) {
    using namespace detail::form;
    Counters counts = g_counters;  // as they stood before anything below ran
    // The epoch moves with each set that changes what a word names.
    counts.rebinds = context::g_epoch - 1;
    // Methods' copies are made by the objects' datatype, which counts them.
    counts.lent_methods = function::g_lent_methods;
    counts.made_bodies = function::g_made_bodies;
    counts.body_snapshots = function::g_body_snapshots;
    constexpr uint32_t kCounters = 0
#define ZUB_COUNTER(member, word) +1
#include "evaluator/interp/counters.def"
        ;
    // Each block is made reachable before the next allocation.
    const NodeId section = memory::alloc_cells(2 * kCounters + 2);
    series::append_cell(block, cell::series(TypeId::block, section));
#define ZUB_COUNTER(member, word) append_count(section, word, counts.member);
#include "evaluator/interp/counters.def"
    series::append_cell(section, words::global(symbol::make("resumes")));
    const NodeId resumes = memory::alloc_cells(2 * kKinds);
    series::append_cell(section, cell::series(TypeId::block, resumes));
    for (uint32_t k = 0; k < kKinds; ++k) append_count(resumes, kind_word(static_cast<Kind>(k)), counts.resumes[k]);
}

}  // namespace zub::interp
