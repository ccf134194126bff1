// The interpreter: evaluates blocks of values expression by expression on the evaluation stack.
// Words are looked up in their contexts, callables are called with arguments fetched by their
// specs, and operators apply strictly from left to right. Natives that evaluate code (do, if, the
// loops, try ...) call in here and pass on the Status of break, continue, return and exit.
//
// Results: an evaluation either pushes its result (the stack grows by one cell) or leaves it in
// the current call's result cell, stack::args()[0], with the top just past it.
#pragma once

#include <type_traits>

#include <cstdint>
#include <optional>

#include "datatypes/context.h"
#include "datatypes/evaluation.h"
#include "datatypes/exits.h"
#include "datatypes/stack.h"
#include "runtime/cell.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace zub::interp {

// The position cell (unset until the first evaluation). Once, after the stack. May collect.
void init();

// What the interpreter lends to the layers below it, which evaluator/hooks.cpp installs: compiled
// forms hear of their blocks changed or freed, make a closed run's frames when something looks at
// them, and watch the slots of the words they compiled as calls.
struct Lent {
    decltype(memory::g_on_compiled_change) compiled_change;  // a compiled block changed
    decltype(memory::g_on_compiled_rebind) compiled_rebind;  // its words bound again alike
    decltype(memory::g_on_body_copied) body_copied;          // a method's body copied for an object
    decltype(memory::g_on_compiled_free) compiled_free;      // a compiled block was freed
    decltype(stack::g_make_frames) make_frames;              // a closed run's frames, made to be looked at
    error::Prepare make_frames_for_error;                    // the same before an error records its calls
    context::WatcherLive watcher_live;                       // whether a slot's watch still stands
    context::StaleWatcher stale_watcher;                     // a watched slot's callable was replaced
};
Lent lent();

// Bodies kept bound across calls (collect's, series_flag::kept_body): each evaluation of one of
// their blocks that may have handed out a word, block or function bound to the call's object as a
// value counts here: a walk of its cells, or a run of a form of it that passes one on (a lit-word
// or get-word of `keep`, `collected` or `self`; such a block as a value to anything but a native
// that only evaluates it). While the count stands still over a call, nothing but the body held
// what it bound, and its next call may bind nothing new.
extern uint64_t g_let_out;
// The words a kept body binds to its call's object, which its forms must not hand out (at start-up).
void set_kept_words(symbol::Id keep, symbol::Id collected);
// The library's collect, which hands out nothing of the body it is given (it compares and copies
// it): a kept body may give it a block of its own. The caller keeps the function reachable.
void set_kept_collect(const Cell& collect);
// The library's keep, which every collect call's keep copies: a call of one whose body still reads
// as this one's appends in place (form_calls.cpp, keep_in_place). The caller keeps it reachable.
void set_kept_keep(const Cell& keep);
// Whether evaluation takes the general roads (the walk, or tracing), which count nothing above.
bool general_roads();
// Counts a collect call by the road its body took: kept (bound before, nothing new bound), bound
// again (a new object: its last call may have let its words out), copied (its body was in use by a
// call in progress) or fresh (the body's first call, or one whose body changed).
enum class KeptBody : uint8_t { kept, bound_again, copied, fresh, compared };
void count_kept_body(KeptBody road);

// ZUB_EVAL=walk: every evaluation from then on takes the plain walk, no block run by a compiled
// form; for comparing the two. Set once at start-up, before anything is evaluated.
void set_walk(bool on);
bool walking();

// Appends the evaluator's section of the statistics block (stats/info) to `block`, which must be
// reachable: a block of each counter of the compiled forms (interp/counters.def) as a word and
// its count, then the word resumes and a block of each node kind and its resumes. May collect.
void append_counters(NodeId block);

// The block being evaluated, at the expression in progress; unset outside any evaluation.
// Errors take their near from it.
const Cell& position();

// Evaluates the block from its index to its tail: unset for an empty block, else the value of
// the last expression. With keep the result is pushed; else it goes to stack::args()[0].
// May collect.
Status eval(const Cell& block, bool keep);

namespace detail::form {
struct Form;

// A loop's block whose rounds could not run closed is judged again after ever more rounds (1, 3,
// 7, up to 31 in between): what it reads may become plain, but a judgement made in vain every
// round (a call through a word of a function's context or a method's path of a function whose
// body runs framed) costs as much as the call. A round not run closed runs by the form, which
// means the same.
class ClosedTries {
  public:
    // Whether this round is judged.
    bool due() {
        if (skip_ == 0) [[likely]]
            return true;
        --skip_;
        return false;
    }
    void failed() {
        if (failed_ < 5) ++failed_;
        skip_ = static_cast<uint8_t>((1u << failed_) - 1);
    }
    void ran() { failed_ = 0; }

  private:
    uint8_t failed_ = 0;
    uint8_t skip_ = 0;
};
}  // namespace detail::form

// A block evaluated round after round, as a loop runs its body: what eval sets up on every call
// (the depth check, the position saved to be put back) is done once, for all the rounds. Each
// round still reaches a safe point and runs the block as it stands (by its compiled form from the
// second round, found again once the form is stale); while tracing, a round takes eval's traced
// road. Lives on the C++ stack of the loop running it.
class Body {
  public:
    // Raises internal stack-overflow as eval would. `rounds`: how many the loop will run, where it
    // knows (0 where it does not).
    explicit Body(const Cell& block, uint32_t rounds = 0);
    ~Body();
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    // One round: as eval(block, true), the result pushed, the position as it was before the
    // round. May collect.
    Status run();
    // The same, the result in `value` rather than pushed. `settled`: since the last round only the
    // loop's own work ran, storing numbers straight into words (no handler told), so what a
    // closed round read is still as it was.
    Status run_value(Cell& value, bool settled = false);

  private:
    Cell block_;                          // the block, at the index its rounds start from
    Cell saved_;                          // the position before the loop, back after every round
    detail::form::Form* form_ = nullptr;  // its form, found for an earlier round
    bool plain_ = false;                  // the last round ran closed, what it read checked (form::ClosedRounds)
    detail::form::ClosedTries tries_;     // when its rounds are judged closed again
    // Made while tracing or under the walk, which hold for all its rounds (a do/trace starts and
    // ends within one): every round takes eval's traced road or the walk, nothing is compiled.
    bool general_ = false;
    uint32_t ahead_;  // the rounds known to come, this one included
};

// Evaluates one expression of the block starting at `index`, pushes its result and advances
// `index` past it. At the tail it pushes unset and leaves `index` alone. May collect.
Status eval_next(const Cell& block, uint32_t& index);

// Evaluates the block's expressions from its index one after the other, as eval_next would one
// at a time, calling `take` with each value on top of the stack before the next expression; what
// take leaves on the stack stays there, and the expressions stop once it answers false. The
// block's form is looked up once for all of them. May collect.
using Take = bool (*)(void* context);
Status each_expression(const Cell& block, Take take, void* context);
template <typename F>
Status each_expression(const Cell& block, F&& take) {
    return each_expression(
        block, [](void* c) -> bool { return (*static_cast<std::remove_reference_t<F>*>(c))(); }, &take);
}

// Evaluates one value as an expression of its own: a word gives its value, a callable is called
// with no arguments from any block (so one taking arguments raises no-arg), a path is
// evaluated, a paren is evaluated; anything else is itself. The result is pushed. May collect.
Status eval_value(Cell value);

// The kinds of callback the runtime makes (datatypes/evaluation.h, where the datatypes see them).
using Callback = evaluation::Callback;

// Calls a native!, action!, op!, function! or routine! with `n` argument values (no
// refinements) and pushes the result. The values are copied before anything allocates, so they
// may point into a series. How change handlers and callbacks call (a sort's comparator through
// call_repeated). `name`, when a word, is the word errors report for the call. May collect.
Status call(Cell callable, const Cell* values, uint32_t n, Cell name = cell::none(), Callback kind = Callback::other);

// As call, for a callback called over and over with `n` values (a sort's comparator): what its
// calls take as settled is kept between them (evaluation::Repeated). May collect.
Status call_repeated(evaluation::Repeated& callback, const Cell* values, uint32_t n);

// The argument cache of a function! or routine!, built from its list where it has none yet. May
// collect.
Cell argument_cache(const Cell& fn);

// As call, and afterwards, for a function!, `values[1]` to `values[n - 1]` hold what its body
// left in those arguments: how a callback hands a changed position back. May collect.
Status call_reading_back(Cell callable, Cell* values, uint32_t n, Cell name = cell::none(),
                         Callback kind = Callback::other);

// Calls a callable taking its arguments from a block (apply): from `args`' index to its tail, as
// the mode says; given a path, its items after the first are the refinements, as in a call
// through the path (and none fills arguments the block runs out of). Pushes the result. May
// collect.
// A port actor's call passes its callback kind: while tracing it runs traced only when asked.
Status apply(Cell callable, Cell name, Cell args, uint32_t mode, const Cell* path = nullptr,
             std::optional<Callback> callback = std::nullopt);

// The modes of apply.
inline constexpr uint32_t kApplyAll = 1;          // every argument and refinement the function takes, in
                                                  // order, a refinement as the truth of its value
inline constexpr uint32_t kApplyValues = 2;       // each argument is one value, not an expression
inline constexpr uint32_t kApplySafer = 4;        // inactive refinements' arguments are skipped
inline constexpr uint32_t kApplyRefinements = 8;  // after the arguments, refinement! values each
                                                  // followed by an expression giving its truth

// Path evaluation in get mode (get-path semantics, no call at the end) and set mode; the result
// (the value found, or the value set) is pushed. May collect.
Status get_path(Cell path);
Status set_path(Cell path, Cell value);

}  // namespace zub::interp
