// Runtime initialisation and clean-up: every subsystem's start-up step, in one ordered table.
#include "boot/runtime.h"

#include <cstdlib>
#include <cstring>

#include "boot/embedded.h"
#include "datatypes/context.h"
#include "datatypes/error_value.h"
#include "datatypes/event.h"
#include "datatypes/exits.h"
#include "datatypes/hooks.h"
#include "datatypes/lexer/lexer.h"
#include "datatypes/object.h"
#include "datatypes/ownership.h"
#include "datatypes/registry.h"
#include "datatypes/stack.h"
#include "datatypes/words.h"
#include "evaluator/hooks.h"
#include "evaluator/interp.h"
#include "evaluator/natives.h"
#include "evaluator/parse/parse.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/handles.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/symbol.h"
#include "system/output.h"
#include "system/services.h"

namespace zub::runtime {

namespace {

// The native and action specs live in the binary, embedded at build time.
void load_natives() {
    natives::init(embedded::boot_natives, embedded::boot_natives_size, embedded::boot_actions,
                  embedded::boot_actions_size);
}

// ZUB_EVAL=walk makes every evaluation take the plain walk, no block run by its compiled form
// (evaluator/interp/form.cpp), so the roads can be compared; any other value (`compiled` names the
// default), or none, runs blocks by their compiled forms.
void read_evaluation_road() {
    const char* road = std::getenv("ZUB_EVAL");
    interp::set_walk(road && std::strcmp(road, "walk") == 0);
#ifdef ZUB_GC_TORTURE
    // ZUB_GC_TORTURE_EVERY=N: a build that collects at every safe point collects at one in N.
    if (const char* every = std::getenv("ZUB_GC_TORTURE_EVERY"))
        collector::set_torture_every(static_cast<uint32_t>(std::strtoul(every, nullptr, 10)));
#endif
}

// The start-up steps in the order they depend on each other; a subsystem that lands adds its step
// here, in its place.
struct Step {
    const char* name;
    void (*run)();
};

constexpr Step kSteps[] = {
    {"output hooks", output::init},
    {"random generator", random::init},
    {"memory manager", memory::init},
    {"collector", collector::reset},
    {"pending error", error::clear_pending},
    {"exit values", exits::reset},
    {"external handles", handles::init},
    {"cycle guard", cycles::reset},
    {"datatype hooks", hooks::install_datatypes},
    {"system services", services::install},
    {"evaluator hooks", hooks::install_evaluator},
    {"datatype registry", registry::init},
    {"symbols", symbol::init},
    {"global context", context::init},
    {"runtime words", words::build},
    {"event words", event::init},
    {"ownership table", ownership::init},
    {"evaluation stack", stack::init},
    {"lexer", lexer::init},
    {"parse", parse::init},
    {"natives", load_natives},
    {"interpreter", interp::init},
    {"evaluation road", read_evaluation_road},
    {"tracing", trace::init},
    {"objects", object::init},
    {"error values", error_value::init},
};

}  // namespace

void init() {
    for (const Step& step : kSteps) step.run();
}

void cleanup() {
    handles::shutdown();
    stack::init();
    cycles::reset();
    memory::free_all();
}

}  // namespace zub::runtime
