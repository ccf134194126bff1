// Passes from inside running code, the ticker that asks for them, and halts asked for from the
// windows. Everything here but the ticker runs on the evaluator's thread, which is GTK's.
#include "view/backend/platform/running.h"
#include "view/backend/gtk_library.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "datatypes/exits.h"
#include "datatypes/words.h"
#include "platform/os.h"
#include "runtime/collector.h"
#include "runtime/poll.h"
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
uint32_t g_holds = 0;           // sections no halt may cut (Hold)
uint32_t g_ticked = 0;          // passes the ticker asked for, running now: one at most
void (*g_on_tick)() = nullptr;  // the console's drawing of its pending output
std::vector<GdkEvent*> g_held;  // events the holding passes kept back (holding), oldest first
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

// What a pass held goes back to the queue once the outermost pass ends, after what it left
// queued: the order stays the order it came in.
void give_back() {
    while (GdkEvent* e = gdk_event_get()) g_held.push_back(e);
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

// A pass the ticker asked for: the code did not ask for events, so it paints and takes the
// interrupt keys; what would run the program's handlers waits for a loop or a `wait`.
void tick_pass() {
    ++g_ticked;
    struct Leave {
        ~Leave() { --g_ticked; }
    } leave;
    if (g_on_tick) g_on_tick();
    pass();
}

// Whether a pass holds back what reaches the program's handlers: one the ticker asked for, and any
// pass once a halt waits (the keys typed after Ctrl+C are for the prompt it goes back to).
bool holding() { return g_ticked > 0 || (g_depth > 0 && platform::g_interrupt); }

bool interrupt_key(const GdkEventKey& key) {
    return key.keyval == GDK_KEY_Escape ||
           ((key.state & GDK_CONTROL_MASK) && (key.keyval == GDK_KEY_c || key.keyval == GDK_KEY_C));
}

}  // namespace

// The collector's interrupt handler: a pass when code has run a tick, then a waiting halt, thrown
// once no pass runs.
void serve() {
    if (collector::at_safe_point() && g_holds == 0 && g_ticked == 0 && collector::take_poll() && ran_a_tick())
        tick_pass();
    if (!platform::g_interrupt || g_holds != 0 || g_depth != 0) return;
    platform::g_interrupt = 0;
    exits::throw_value(words::global(symbol::make("halt-request")), words::global(symbol::make("console")));
}

void watch(void (*on_tick)()) {
    g_on_tick = on_tick;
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
    if (g_depth == 1 && (!g_held.empty() || !g_held_posted.empty())) give_back();
}

bool inside_code() { return g_depth > 0; }

bool hold_back_posted(void (*fn)(void*), void* data) {
    if (!holding()) return false;
    g_held_posted.push_back(Posted{fn, data});
    return true;
}

bool hold_back(GdkEvent* e) {
    if (!holding()) return false;
    switch (e->type) {
        case GDK_KEY_PRESS:
            if (interrupt_key(e->key)) {
                request_halt();
                return true;
            }
            break;
        case GDK_DELETE: request_halt(); break;
        case GDK_KEY_RELEASE:
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY:
        case GDK_SCROLL:
        case GDK_ENTER_NOTIFY:
        case GDK_LEAVE_NOTIFY:
        case GDK_FOCUS_CHANGE:
        case GDK_CONFIGURE:
        case GDK_MAP:
        case GDK_UNMAP:
        case GDK_WINDOW_STATE:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
        case GDK_DRAG_ENTER:
        case GDK_DRAG_LEAVE:
        case GDK_DRAG_MOTION:
        case GDK_DROP_START: break;
        default: return false;
    }
    g_held.push_back(gdk_event_copy(e));
    return true;
}

bool skip_timer() { return g_ticked > 0; }

void request_halt() {
    platform::g_interrupt = 1;
    collector::request_interrupt();
}

Hold::Hold() { ++g_holds; }
Hold::~Hold() { --g_holds; }

}  // namespace zub::platform::running
