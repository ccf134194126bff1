// Raising language errors from C++. An error is named by its catalogue id; `error::fire` records
// it with up to three argument cells, the call it happened in and the calls below it, in the
// pending slot, and throws `Thrown`: the one C++ exception type, which carries errors and the
// values of `throw`. The guards that catch it read the pending slot.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/cell.h"
#include "runtime/source_lines.h"

namespace zub {

enum class ErrorCategory : uint8_t {
#define ZUB_ERROR_CATEGORY(name, word, text) name,
#define ZUB_ERROR(category, name, word, tmpl)
#include "runtime/errors.def"
};

enum class ErrorId : uint16_t {
#define ZUB_ERROR_CATEGORY(name, word, text)
#define ZUB_ERROR(category, name, word, tmpl) name,
#include "runtime/errors.def"
};

// What a Thrown carries; a guard stops the codes up to its level.
enum class ThrownCode : uint32_t {
    throw_ = 0x7FFFFFFA,  // a value thrown to a catch; it waits in exits::thrown()
    error = 0x7FFFFFFF,   // an error; it waits in error::pending()
};

struct Thrown {
    ThrownCode code = ThrownCode::error;
};

// An error raised while the interpreter stood in library code. The body of each library function
// it unwinds through catches it, and the one the program called reports the error at that call
// and throws it on as a plain Thrown; other errors cross function bodies uncaught, at no cost.
struct LibraryThrown : Thrown {};

namespace error {

using zub::Thrown;

inline constexpr uint32_t kTraceDepth = 32;  // calls kept with an error

struct Pending {
    ErrorId id;                          // catalogue id
    int arg_count;                       // 0 to 3
    Cell args[3];                        // unused ones are none
    Cell near;                           // the interpreter's position when it was raised, the source text, or unset
    Cell value;                          // the error! value when one was raised as it is, else none
    uint32_t where;                      // symbol of the call it happened in; 0 at top level
    bool in_library;                     // raised while the interpreter stood in library code
    uint32_t trace_count;                // calls kept, innermost first
    uint32_t trace_functions;            // bit i: call i ran a function's body (not a native)
    uint32_t trace[kTraceDepth];         // their symbols, taken when the error was raised
    uint32_t trace_frames[kTraceDepth];  // each call's frame: its index in the frame stack
    source_lines::Place trace_sites[kTraceDepth];  // where each call was made (line 0: not known)
    uint32_t trace_noted;                          // bit i: call i's site was noted
    uint32_t trace_library;                        // bit i: call i was made from library code
    uint32_t trace_system;                         // bit i: call i ran a system function's body
};

ErrorCategory category_of(ErrorId id);
int code_of(ErrorId id);  // category x 100 + position of the id in its category
std::string_view id_word(ErrorId id);
std::string_view category_word(ErrorCategory category);
std::string_view category_text(ErrorCategory category);
std::string_view message_template(ErrorId id);

// The last error fired. Read by the frame that catches `Thrown`.
const Pending& pending();
// The same, for the evaluator to move an error raised in library code to the program's call.
Pending& pending_slot();
// Forgets the last error, whose cells are collector roots. At start, before anything allocates.
void clear_pending();

[[noreturn]] void fire(ErrorId id);
[[noreturn]] void fire(ErrorId id, const Cell& arg1);
[[noreturn]] void fire(ErrorId id, const Cell& arg1, const Cell& arg2);
[[noreturn]] void fire(ErrorId id, const Cell& arg1, const Cell& arg2, const Cell& arg3);

// As fire, with `near` (the source text where the error lies, as the lexer gives it) in place of
// the interpreter's position.
[[noreturn]] void fire_near(const Cell& near, ErrorId id, const Cell* args, int count);

// Records an error in the pending slot as fire does, without throwing: for a guard that caught
// a C++ exception other than Thrown.
void note(ErrorId id, int count, const Cell* args);

// As fire_near, naming `where` as the call it happened in: a dialect's error, raised at the
// dialect's code (`near`) on behalf of the word that runs the dialect.
[[noreturn]] void fire_in(const Cell& near, uint32_t where, ErrorId id, const Cell* args, int count);
// The same recorded without throwing, for an error that is printed where it happens.
void note_in(const Cell& near, uint32_t where, ErrorId id, const Cell* args, int count);

// Raises an error! value as it is: the pending slot records its id and arguments (as the value
// names them) and keeps the value itself, which the catching guard then receives unchanged.
[[noreturn]] void fire_value(const Cell& error_value, ErrorId id, const Cell* args, int count);

// Where errors take their near from: the interpreter's position cell, registered by the
// evaluator (errors raised before that have an unset near). The cell must outlive the runtime.
void set_near_source(const Cell* position);

// Where errors take the calls they happened in: a function that fills a pending error's where,
// trace, trace_count and trace_functions from the evaluation stack's frames, registered by the
// datatypes and then by the evaluator, whose tracing records them the same way and reports the
// error (errors raised before that carry no calls).
using CallCapture = void (*)(Pending& pending);
void set_call_capture(CallCapture capture);

// Runs first whenever an error is recorded, before its near and calls are read: the evaluator
// makes there what it left unmade while nothing could see it (the frames and position of calls
// run without them).
using Prepare = void (*)();
void set_prepare(Prepare prepare);

}  // namespace error
}  // namespace zub
