/*
 * Implements the show-window-aside routine: its argument maps to a platform window, and an id of 0
 * answers false without asking the platform.
 */
#include "console/window_aside.h"

#include "evaluator/native_args.h"
#include "view/backend/platform/platform.h"

namespace zub::console_window {

Status show_window_aside(const int32_t* r) {
    const native_args::Args<native_args::Plain::routine> args(r);
    const platform::WindowId id = platform::window_from_handle(args[0]);
    return args.done(cell::logic(id != 0 && platform::window_show_aside(id)));
}

}  // namespace zub::console_window
