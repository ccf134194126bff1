// The standard dialogs on GTK's choosers (fonts, files to open or save, folders) and the error
// message box. Each runs modally on the evaluator's thread, owned by the window that has the
// focus, and returns when the dialog is answered.
#pragma once

#include <string_view>

namespace zub::platform::dialogs {

// Shows a modal error box with an OK button; returns when it is closed. Without a display it
// does nothing.
void message_box(std::string_view caption, std::string_view text);

// Registers the dialog routines and, when a display is open, takes the thread that runs GTK.
void register_routines();

// The fatal runtime report's box, shown only on the thread that runs GTK (fatal::set_message_box,
// installed by view/backend/gui.cpp when a display is open).
void fatal_box(const char* caption, const char* text);

}  // namespace zub::platform::dialogs
