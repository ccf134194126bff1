// Showing the console window beside the program's own windows: output printed while the user types
// in one of them brings the console up without taking the keyboard.
#pragma once

#include "datatypes/exits.h"

namespace zub::console_window {

// show-window-aside window: shows the hidden window without taking the keyboard from another of
// the program's windows that holds it; false, the window left as it was, when none does.
Status show_window_aside(const int32_t* r);

}  // namespace zub::console_window
