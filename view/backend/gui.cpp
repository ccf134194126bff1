#include "view/backend/gui.h"

#include "datatypes/event.h"
#include "datatypes/image.h"
#include "platform/os.h"
#include "runtime/collector.h"
#include "runtime/fatal.h"
#include "view/backend/draw/draw.h"
#include "view/backend/platform/camera.h"
#include "view/backend/platform/clipboard.h"
#include "view/backend/platform/dialogs.h"
#include "view/backend/platform/events.h"
#include "view/backend/platform/routines.h"
#include "view/backend/platform/running.h"
#include "view/backend/platform/views.h"

namespace zub::embedded {
extern const Source view[];  // view/*.zub, in start-up order
extern const uint32_t view_count;
}  // namespace zub::embedded

namespace zub::gui {
namespace {

// What the backend lends to the layers below it: faces captured as images, and, once a display is
// open, the live event's fields, `wait`'s event pass, the collector's interrupt handler (passes
// while code runs, halts from a window) and the fatal report's box.
void install_hooks() {
    image::g_face_capture = platform::views::capture_face;
    if (!platform::has_display()) return;
    event::set_live_reader(platform::events::read_live);
    platform::g_event_pass = platform::running::pass;
    collector::set_interrupt_handler(platform::running::serve);
    fatal::set_message_box(platform::dialogs::fatal_box);
}

// Each part of the backend adds its routines, one line each.
void register_routines() {
    platform::register_routines();  // first: it opens the display
    draw::register_routines();
    platform::clipboard::register_routines();
    platform::dialogs::register_routines();
    platform::camera::register_routines();
    install_hooks();
}

}  // namespace

const boot::Extension& extension() {
    static const boot::Extension kExtension{register_routines, embedded::view, embedded::view_count};
    return kExtension;
}

}  // namespace zub::gui
