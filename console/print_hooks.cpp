#include "console/print_hooks.h"
#include "view/backend/gtk_library.h"

#include <string_view>
#include <vector>

#include "console/caret_blink.h"
#include "console/window_aside.h"
#include "datatypes/exits.h"
#include "datatypes/function.h"
#include "datatypes/lexer/lexer.h"
#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "evaluator/interp.h"
#include "evaluator/native_args.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/depth.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/unicode.h"
#include "system/output.h"
#include "view/backend/gui.h"
#include "view/backend/platform/running.h"

namespace zub::embedded {
extern const Source console_window[];  // console/*.zub, in start-up order
extern const uint32_t console_window_count;
}  // namespace zub::embedded

namespace zub::console_window {
namespace {

Cell g_vprint_path = cell::none();   // gui-console-ctx/terminal/vprint, loaded once
Cell g_vprint_word = cell::none();   // the word errors of the call name
Cell g_pending_path = cell::none();  // gui-console-ctx/terminal/on-time, loaded once
Cell g_pending_word = cell::none();
Cell g_text = cell::none();  // the string the byte-text hook decodes into, reused

constexpr uint32_t kReplacement = 0xFFFD;

// A path of the console's, loaded once and kept with the word its errors name.
void load_path(Cell& path, Cell& word, std::string_view text, const char* name) {
    const NodeId code = lexer::load(reinterpret_cast<const std::byte*>(text.data()), text.size());
    path = memory::buffer(code)->cells()[0];
    collector::add_cell_root(&path);
    word = words::global(symbol::make(name));
    collector::add_cell_root(&word);
}

void prepare() {
    if (cell::is(g_vprint_word, TypeId::word)) return;
    load_path(g_vprint_path, g_vprint_word, "gui-console-ctx/terminal/vprint", "vprint");
    load_path(g_pending_path, g_pending_word, "gui-console-ctx/terminal/on-time", "on-time");
    collector::add_cell_root(&g_text);
}

// Calls a function of the console's from the runtime (a print, a tick): no halt cuts it, nothing
// traces it, and nothing it throws escapes.
void call_console(const Cell& path, const Cell& word, const Cell* values, uint32_t count) {
    const platform::running::Hold hold;
    const stack::Saved saved = stack::save();
    const trace::Quiet quiet;
    exits::refuse_escape(interp::get_path(path));
    exits::refuse_escape(interp::call(stack::top_cell(), values, count, word));
    stack::restore(saved);
}

// At a pass the ticker asks for, the console's timer tick, which the pass holds back: the output
// printed since the last refresh is drawn.
void show_pending() {
    prepare();
    call_console(g_pending_path, g_pending_word, nullptr, 0);
}

// add-gui-print: from now on print reaches the terminal. Registering twice adds nothing.
Status add_gui_print(const int32_t* r) {
    const native_args::Args<native_args::Plain::routine> args(r);
    prepare();
    output::remove_hooks(value_hook, text_hook);
    output::add_hooks(value_hook, text_hook);
    // The console stands: the commands it runs keep its windows painted and interruptible.
    platform::running::watch(show_pending);
    return args.done(cell::none());
}

// halt-running: the console's interrupt keys stop the code that runs, as `halt` would.
Status halt_running(const int32_t* r) {
    const native_args::Args<native_args::Plain::routine> args(r);
    platform::running::request_halt();
    return args.done(cell::unset());
}

void register_routines() {
    // What a runtime that ended left here is gone with it.
    g_vprint_path = g_vprint_word = g_pending_path = g_pending_word = g_text = cell::none();
    gui::extension().register_routines();
    (void)function::add_routine("add-gui-print", gtk_library::needs_gui<add_gui_print>);
    (void)function::add_routine("get-caret-blink-time", gtk_library::needs_gui<get_caret_blink_time>);
    (void)function::add_routine("show-window-aside", gtk_library::needs_gui<show_window_aside>);
    (void)function::add_routine("halt-running", gtk_library::needs_gui<halt_running>);
}

}  // namespace

const boot::Extension& extension() {
    // The GUI library's files, then the console window's, in one table as start-up reads it.
    static const std::vector<embedded::Source> sources = [] {
        const boot::Extension& gui = gui::extension();
        std::vector<embedded::Source> all(gui.sources, gui.sources + gui.source_count);
        all.insert(all.end(), embedded::console_window, embedded::console_window + embedded::console_window_count);
        all.push_back({nullptr, nullptr, nullptr});
        return all;
    }();
    // With a display the console opens its window; without one it stays in the terminal.
    static const boot::Extension kExtension{
        register_routines, sources.data(), static_cast<uint32_t>(sources.size() - 1),
        "either view-platform/display? [gui-console-ctx/launch] [system/console/launch]", "view-platform/display?"};
    return kExtension;
}

void value_hook(Cell text, bool new_line) {
    // A print deep in a runaway recursion raises where it stands instead of calling further.
    depth::check();
    prepare();
    // A halt waits for the running code: the terminal never keeps a line half added.
    const Cell values[2] = {text, cell::logic(new_line)};
    call_console(g_vprint_path, g_vprint_word, values, 2);
}

void text_hook(const char* bytes, size_t length) {
    prepare();
    if (cell::is(g_text, TypeId::string)) {
        // Back to one byte a character: the next text may be plain ASCII again.
        string::rs_reset(cell::series_node(g_text));
    } else {
        g_text = string::make(static_cast<uint32_t>(length));
    }
    const auto* p = reinterpret_cast<const std::byte*>(bytes);
    size_t i = 0;
    while (i < length) {
        const unicode::Decoded d = unicode::decode_utf8_char(p + i, static_cast<uint32_t>(length - i));
        string::append_char(cell::series_node(g_text), d.cp < 0 ? kReplacement : static_cast<uint32_t>(d.cp));
        i += d.length;
    }
    value_hook(g_text, false);
}

}  // namespace zub::console_window
