// Nothing in the report allocates: it may run inside the allocator or a signal handler.
#include "runtime/fatal.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "runtime/low_heap.h"

namespace zub::fatal {

// Processor faults take numbers 1 to 34 and share one text; any other number not listed here, 0 or
// 50 for example, reads as "unknown error".
std::string_view message(int code) {
    switch (code) {
        case 94: return "out of memory";
        case 95: return "no CATCH for THROW";
        case 98: return "assertion failed";
        case 99: return "unknown error";
        case 100: return "no value matched in CASE";
        case 101: return "no value matched in SWITCH";
        default: return code >= 1 && code <= 34 ? "processor exception" : "unknown error";
    }
}

namespace {

// Taken and cleared by report before it is called, so a fault raised inside the box reports on
// stderr alone.
MessageBox g_message_box = nullptr;
// Set by on_fault before it reports, so report skips the box from a signal handler.
volatile sig_atomic_t g_in_fault_handler = 0;

}  // namespace

void set_message_box(MessageBox box) { g_message_box = box; }

void report(int code, uintptr_t address) {
    // Code 0 is a normal end: no report, only the low heap's live list freed and status 0.
    if (code == 0) {
        low_heap::free_all();
        std::exit(0);
    }
    // snprintf into a stack buffer and write(2): nothing here allocates, so a fault inside the
    // allocator or a signal handler can still report.
    char text[160];
    const std::string_view what = message(code);
    // The address prints as at least eight upper-case hex digits: 0x1A gives "0000001Ah".
    const int n = std::snprintf(text, sizeof text, "*** Runtime Error %d: %.*s\n*** at: %08lXh\n", code,
                                static_cast<int>(what.size()), what.data(), static_cast<unsigned long>(address));
    if (n > 0) {
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, text, static_cast<size_t>(n));
        const MessageBox box = g_message_box;
        g_message_box = nullptr;
        if (box && !g_in_fault_handler) {
            // Replaces the final newline with a terminator when the text fit; a cut text already
            // ends in the terminator snprintf wrote.
            if (n < static_cast<int>(sizeof text)) text[n - 1] = '\0';  // the box needs no last line end
            box("Zub App Error", text);
        }
    }
    ::_exit(code);
}

#ifndef ZUB_SANITIZE
namespace {

// SIGILL, the only other signal installed, falls to the default and reports as 4.
int fault_number(int signal) {
    switch (signal) {
        case SIGSEGV: return static_cast<int>(Fault::access_violation);
        case SIGBUS: return static_cast<int>(Fault::bus_error);
        case SIGFPE: return static_cast<int>(Fault::arithmetic);
        default: return static_cast<int>(Fault::illegal_instruction);
    }
}

void on_fault(int signal, siginfo_t* info, void*) {
    g_in_fault_handler = 1;
    // With no siginfo the address reads 0.
    report(fault_number(signal), reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
}

}  // namespace
#endif

void install_fault_handlers() {
#ifndef ZUB_SANITIZE
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    // SA_ONSTACK runs the handler on the stack use_signal_stack registers, so a SIGSEGV from stack
    // exhaustion still reports.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);
    use_signal_stack();
#endif
}

void use_signal_stack() {
#ifndef ZUB_SANITIZE
    // thread_local because an alternate signal stack belongs to one thread: each evaluating thread
    // registers its own 64 KiB.
    static thread_local char stack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    sigaltstack(&alternate, nullptr);
#endif
}

}  // namespace zub::fatal
