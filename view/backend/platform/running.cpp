// Passes from inside running code, the ticker that asks for them, and halts asked for from the
// windows. Everything here but the ticker runs on the evaluator's thread, which is GTK's.
#include "view/backend/platform/running.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "datatypes/exits.h"
#include "datatypes/words.h"
#include "runtime/collector.h"
#include "runtime/poll.h"
#include "system/platform/os.h"
#include "view/backend/platform/loop.h"
#include "view/backend/platform/platform.h"

namespace zub::platform::running {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(100);

// Pending events served by one pass at most: a source that is always ready must not hold the
// running code up.
constexpr int kPassRounds = 64;

int64_t now() { return Clock::now().time_since_epoch().count(); }

// When the evaluator last came back from waiting in GLib's poll, and whether it waits there now:
// code that has run for a tick since gets a pass.
std::atomic<int64_t> g_busy_since{0};
std::atomic<bool> g_waiting{false};
GPollFunc g_glib_poll = nullptr;

uint32_t g_depth = 0;           // passes running now, innermost on top
uint32_t g_halt_depth = 0;      // a waiting halt is thrown in code running at this pass depth or below
uint32_t g_holds = 0;           // sections no halt may cut (Hold)
uint32_t g_ticked = 0;          // passes the ticker asked for, running now
std::vector<GdkEvent*> g_held;  // input those passes held back, oldest first
struct Posted {
    void (*fn)(void*);
    void* data;
};
std::vector<Posted> g_held_posted;  // events the program posted, held back by those passes

gint poll_noting(GPollFD* fds, guint count, gint timeout) {
    g_waiting.store(true, std::memory_order_relaxed);
    const gint ready = g_glib_poll(fds, count, timeout);
    g_busy_since.store(now(), std::memory_order_relaxed);
    g_waiting.store(false, std::memory_order_relaxed);
    return ready;
}

bool ran_a_tick() { return now() - g_busy_since.load(std::memory_order_relaxed) >= Clock::duration(kTick).count(); }

void tick() {
    for (;;) {
        std::this_thread::sleep_for(kTick);
        if (!g_waiting.load(std::memory_order_relaxed) && ran_a_tick()) collector::request_poll();
    }
}

// A pass the ticker asked for: the code did not ask for events, so it paints, closes and takes the
// interrupt keys; the rest of the input waits for a loop or a `wait`, in the order it came.
void tick_pass() {
    ++g_ticked;
    struct Leave {
        ~Leave() { --g_ticked; }
    } leave;
    pass();
    if (g_ticked > 1) return;
    std::vector<GdkEvent*> held;
    held.swap(g_held);
    for (GdkEvent* e : held) {
        gdk_event_put(e);
        gdk_event_free(e);
    }
    std::vector<Posted> posted;
    posted.swap(g_held_posted);
    for (const Posted& p : posted) loop::post(p.fn, p.data);
}

bool interrupt_key(const GdkEventKey& key) {
    return key.keyval == GDK_KEY_Escape ||
           ((key.state & GDK_CONTROL_MASK) && (key.keyval == GDK_KEY_c || key.keyval == GDK_KEY_C));
}

// The collector's interrupt handler: a pass when code has run a tick, then a waiting halt, thrown
// where it belongs.
void serve() {
    if (collector::at_safe_point() && g_holds == 0 && collector::take_poll() && ran_a_tick()) tick_pass();
    if (!platform::g_interrupt || g_holds != 0 || g_depth > g_halt_depth) return;
    platform::g_interrupt = 0;
    exits::throw_value(words::global(symbol::make("halt-request")), words::global(symbol::make("console")));
}

}  // namespace

void start() {
    platform::g_event_pass = pass;
    collector::set_interrupt_handler(serve);
}

void watch() {
    static bool started = false;
    if (started) return;
    started = true;
    g_glib_poll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, poll_noting);
    g_busy_since.store(now(), std::memory_order_relaxed);
    std::thread(tick).detach();
}

void pass() {
    if (!has_display()) return;
    ++g_depth;
    struct Leave {
        ~Leave() { --g_depth; }
    } leave;
    for (int round = 0; round < kPassRounds && loop::run(true); ++round) {
    }
}

bool inside_code() { return g_depth > 0; }

bool hold_back_posted(void (*fn)(void*), void* data) {
    if (g_ticked == 0) return false;
    g_held_posted.push_back(Posted{fn, data});
    return true;
}

bool hold_back(GdkEvent* e) {
    if (g_ticked == 0) return false;
    switch (e->type) {
        case GDK_KEY_PRESS:
            if (interrupt_key(e->key)) return false;
            [[fallthrough]];
        case GDK_KEY_RELEASE:
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY:
        case GDK_SCROLL: g_held.push_back(gdk_event_copy(e)); return true;
        default: return false;
    }
}

void request_halt() {
    const uint32_t target = g_depth > 0 ? g_depth - 1 : 0;
    g_halt_depth = platform::g_interrupt ? std::min(g_halt_depth, target) : target;
    platform::g_interrupt = 1;
    collector::request_interrupt();
}

Hold::Hold() { ++g_holds; }
Hold::~Hold() { --g_holds; }

}  // namespace zub::platform::running
