// What the interpreter lends to the layers below it (interp::Lent), gathered for evaluator/hooks.cpp.
#include "evaluator/interp.h"
#include "evaluator/interp/form.h"
#include "evaluator/interp/internal.h"

namespace zub::interp {

Lent lent() {
    using namespace detail;
    return {form::changed,      form::rebound,      form::body_copied,
            form::release,      form::make_frames,  form::make_frames_for_error,
            form::watcher_live, form::stale_watcher};
}

}  // namespace zub::interp
