// The lower layers name what they need from the evaluator in hooks and tables of their own; this
// fills them all in.
#include "evaluator/hooks.h"

#include "datatypes/context.h"
#include "datatypes/evaluation.h"
#include "datatypes/native.h"
#include "datatypes/stack.h"
#include "evaluator/actions.h"
#include "evaluator/interp.h"
#include "evaluator/natives.h"
#include "evaluator/trace.h"
#include "runtime/error.h"
#include "runtime/hash_index.h"
#include "runtime/memory.h"

namespace zub::hooks {
namespace {

Status eval(const Cell& block, bool keep) { return interp::eval(block, keep); }

Status call(Cell callable, const Cell* values, uint32_t n, Cell name, evaluation::Callback kind) {
    return interp::call(callable, values, n, name, kind);
}

Status apply_values(Cell callable, Cell name, Cell args, evaluation::Callback kind) {
    return interp::apply(callable, name, args, interp::kApplyAll | interp::kApplyValues, nullptr, kind);
}

const Cell& position() { return interp::position(); }

symbol::Id action_argument(Slot slot, uint32_t argument) {
    if (!natives::actions_loaded()) return 0;
    const signatures::Shape& shape = natives::action_shape(slot);
    return argument < shape.params ? natives::param(shape, argument).word : 0;
}

}  // namespace

void install_evaluator() {
    // A repeated callback's call goes straight in: it is made once per comparison of a sort.
    evaluation::g_hooks = {eval, call, apply_values, position, interp::call_repeated, interp::argument_cache};
    native::g_specs = {natives::kCount, natives::spec, natives::action_spec, action_argument};
    hash_index::set_compare(actions::compare_direct);
    const interp::Lent lent = interp::lent();
    memory::g_on_compiled_change = lent.compiled_change;
    memory::g_on_compiled_rebind = lent.compiled_rebind;
    memory::g_on_body_copied = lent.body_copied;
    memory::g_on_compiled_free = lent.compiled_free;
    stack::g_make_frames = lent.make_frames;
    error::set_prepare(lent.make_frames_for_error);
    context::g_watcher_live = lent.watcher_live;
    context::g_stale_watcher = lent.stale_watcher;
    error::set_call_capture(trace::report_error);
}

}  // namespace zub::hooks
