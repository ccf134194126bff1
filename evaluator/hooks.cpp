// The lower layers name what they need from the evaluator in tables of their own
// (datatypes/evaluation.h, datatypes/native.h); this fills them in.
#include "evaluator/hooks.h"

#include "datatypes/evaluation.h"
#include "datatypes/native.h"
#include "evaluator/interp.h"
#include "evaluator/natives.h"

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

void install() {
    evaluation::g_hooks = {eval, call, apply_values, position};
    native::g_specs = {natives::kCount, natives::spec, natives::action_spec, action_argument};
}

}  // namespace zub::hooks
