// The windows while code runs: painting and input between the running code's steps, and stopping
// that code from a window. `wait` runs one event pass after it sleeps; under the console, code that
// runs a tick (a tenth of a second) without coming back to the event loop gets a pass at its next
// safe point, asked for by a ticker thread through the collector's poll. A halt asked for from a window
// (the console's interrupt keys, a close button) is thrown to the console as `halt` throws it, in
// the code that the pass which saw it interrupted.
#pragma once

#include "view/backend/gtk_library.h"

namespace zub::platform::running {

// The collector's interrupt handler, once the display is open (view/backend/gui.cpp installs it):
// a pass when code has run a tick without one, then a halt asked for from a window.
void serve();
// Starts the ticker: from now on code that runs a tick without coming back to the loop gets a
// pass. Once the console stands, which runs the user's commands; a program of its own (a test
// run) keeps its events for its own loops. `on_tick`, the console's own, runs first in each such
// pass: it draws the output printed since the last one.
void watch(void (*on_tick)());

// Serves what waits now without blocking: the events, painting included. Passes nest. `wait`
// runs one after it sleeps (platform::g_event_pass, installed by view/backend/gui.cpp).
void pass();

// Whether events are served from inside running code (a pass runs).
bool inside_code();

// A pass the ticker asked for runs none of the program's code but its painting: it cut into that
// code at a safe point, and a handler run there would find the program half way through a step
// (a window shown but not yet waited for). Nor does any pass once a halt waits: what is typed
// then is for the prompt the halt goes back to. Whether `e` waits for later, kept here: any event
// that reaches the program's handlers (input, sizes, focus, a close, which also asks for a halt).
// It is queued again, in order, once the outermost pass ends. The interrupt keys (Ctrl+C, Escape)
// are taken here: they ask for a halt.
bool hold_back(GdkEvent* e);
// The same for an event the program posted (send-event-os): fn(data) runs when it is posted again.
bool hold_back_posted(void (*fn)(void*), void* data);
// Whether a timer's tick is passed over: in a pass the ticker asked for. It fires again at its
// next period.
bool skip_timer();

// Asks the code that runs to stop as `halt` does, at its next safe point outside every pass: the
// command or actor the user started, not a handler a pass runs inside it (whose guard would keep
// the halt from reaching that code).
void request_halt();

// For its lifetime no halt is thrown and no pass runs from the ticker's poll: the runtime's own
// work that a halt must not cut in two (a print reaching the console).
struct Hold {
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

}  // namespace zub::platform::running
