/*
 * Wires two runtime hooks to datatype code: buffer moves clear context entries, and raised errors
 * capture calls.
 */
#include "datatypes/hooks.h"

#include "datatypes/context.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace zub::hooks {

void install_datatypes() {
    memory::g_on_moves = context::forget_entries;
    error::set_call_capture(stack::capture_calls);
}

}  // namespace zub::hooks
