// Polls: a request for the collector's interrupt handler without an interrupt. The GUI's ticker
// asks ten times a second while code runs, so that its handler can serve the window system's
// events at the next safe point. A poll alone takes no cycle.
#pragma once

namespace zub::collector {

// Safe from any thread: the interrupt handler runs at the next safe point.
void request_poll();
// Whether a poll waits, clearing it; for the interrupt handler.
bool take_poll();
// For the interrupt handler: whether it was called at a full safe point, where it may evaluate
// code (which may collect), rather than at an interrupt point, where it may only raise.
bool at_safe_point();

}  // namespace zub::collector
