// The environment's first words are set from C++: the datatypes, the natives and the actions,
// each a global word holding its value. Everything after them is Zub source embedded in the
// binary and evaluated here, one file after another.
#include "boot/boot.h"

#include <string>

#include "boot/embedded.h"
#include "boot/runtime.h"
#include "boot/startup_data.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/exits.h"
#include "datatypes/function.h"
#include "datatypes/lexer/lexer.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/stack.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "environment/routines.h"
#include "evaluator/interp.h"
#include "evaluator/natives.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/unicode.h"

namespace zub::boot {
namespace {

// make native! [spec index], make action! [spec index].
Cell builtin(TypeId type, Cell spec, uint32_t index) {
    // The [spec index] block is kept on the stack while the type's make action runs, and is popped
    // once the value is made.
    Cell* made = block::push_new(2);
    block::append(cell::series_node(*made), spec);
    block::append(cell::series_node(*made), cell::integer(static_cast<int32_t>(index)));
    // The type's make action, given none as its prototype, builds the native or action from [spec
    // index].
    const Cell value = registry::actions(type).make(type, cell::none(), *made);
    stack::pop(1);
    return value;
}

void define(std::string_view name, Cell value) {
    context::put_word_value(context::global(), symbol::make(name), value);
}

void define_builtins() {
    // Type ids run from 1 to kTypeCount; each datatype's name becomes a global word holding that
    // datatype.
    for (int id = 1; id <= kTypeCount; ++id) {
        const auto type = static_cast<TypeId>(id);
        define(registry::name(type), cell::datatype_of(type));
    }
    // Native indexes start at 1, while action slots start at 0 and are passed as slot + 1; slot 0
    // becomes action index 1.
    for (uint32_t i = 1; i <= natives::count(); ++i)
        define(natives::word(i), builtin(TypeId::native, natives::spec(i), i));
    for (int slot = 0; slot < kActionCount; ++slot)
        define(registry::action_word(static_cast<Slot>(slot)),
               builtin(TypeId::action, natives::action_spec(static_cast<Slot>(slot)), static_cast<uint32_t>(slot) + 1));
}

void run_file(NodeId code) {
    // The block's index starts past any `Zub [...]` header, so the header is not evaluated.
    stack::push(cell::series(TypeId::block, code, header_length(code)));
    (void)interp::eval(stack::top_cell(), true);
    stack::pop(2);  // the code and its result
}

void run_sources(const embedded::Source* sources, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        run_file(lexer::load(reinterpret_cast<const std::byte*>(sources[i].text), *sources[i].size));
}

void run_environment() {
    // When startup data is present, it holds the environment's files already loaded as one block
    // of blocks, and each is run in order; otherwise the embedded sources are lexed, environment
    // first, then console engine.
    if (startup_data::present()) {
        // Rooted keeps the block of files alive while each file is evaluated.
        stack::Rooted files(startup_data::load(embedded::startup_data, embedded::startup_data_size));
        for (uint32_t i = 0; i < block::length(files.cell()); ++i)
            run_file(cell::series_node(block::abs_at(files.cell(), i)));
        return;
    }
    run_sources(embedded::environment, embedded::environment_count);
    run_sources(embedded::console_engine, embedded::console_engine_count);
}

}  // namespace

uint32_t header_length(NodeId code) {
    // A block of fewer than two cells cannot hold a header. For example, `Zub [title: "x"] print
    // 1` gives 2, and `print 1` gives 0.
    if (series::length(code) < 2) return 0;
    const Cell* cells = memory::buffer(code)->cells();
    const bool header = cell::is(cells[0], TypeId::word) && symbol::utf8(word::symbol_of(cells[0])) == "Zub" &&
                        cell::is(cells[1], TypeId::block);
    return header ? 2 : 0;
}

// The order matters: built-in words come first, then the routines, with the extension's after the
// environment's own. `make-routine` is defined only while the environment and extension sources
// run as library code, and is forgotten after them.
void start(const Extension* extension) {
    fatal::install_fault_handlers();
    runtime::init();
    try {
        define_builtins();
        routines::register_all();
        if (extension && extension->register_routines) extension->register_routines();
        routines::define_make_routine();
        function::set_library_code(true);
        run_environment();
        if (extension) run_sources(extension->sources, extension->source_count);
        function::set_library_code(false);
        routines::forget_make_routine();
        object::end_start_up();   // objects made from here on take run-time class ids
        collector::enable(true);  // off while the environment was built
    } catch (const Thrown&) {
        // Any value thrown out of building the environment ends start-up here and is reported as
        // uncaught.
        exits::report_uncaught();
    }
}

std::string mold_utf8(const Cell& value, bool all) {
    // The output string is pushed onto the stack so it survives while mold writes into it; the
    // mold's limit is the largest int32.
    const NodeId out = series::alloc_with_unit(64, 1);
    stack::push(cell::series(TypeId::string, out));
    registry::actions(cell::type(value)).mold(value, out, MoldFlags{false, all, false, 0}, 0x7FFFFFFF);
    Cell text = stack::top_cell();
    const unicode::Converted utf8 = unicode::string_to_utf8(text);
    // The UTF-8 text is copied into the result before the string is popped from the stack.
    std::string result(reinterpret_cast<const char*>(utf8.data), utf8.size);
    stack::pop(1);
    return result;
}

}  // namespace zub::boot
