// The console in a terminal: `ask` reading lines from standard input (edited with libedit, with
// history kept in a file, when standard input and output are both a terminal; read as they come
// otherwise), and Ctrl-C, which halts what is running at its next safe point as the console's
// `halt` does.
#pragma once

#include <cstdint>

namespace zub::terminal {

// Defines the global word `ask`: the prompt, then one line of standard input. The end of the input
// reads as "quit" once, then ends the program with end_status. `input`: the next line without a
// prompt, none at the end however often it is asked. And `input-ended?`, which tells whether
// either has met that end. On the evaluator thread, after start-up. May collect.
void define_ask(const char* program, int end_status);

// Holds SIGINT off the calling thread: called on the main thread before the evaluator's starts,
// so that Ctrl-C reaches the evaluator's thread, where it cuts a wait or a read short.
void route_interrupts();
// The evaluator's thread takes SIGINT again, with what start_console set (else the default).
void release_interrupts();

// The console runs in this terminal: ask edits lines with libedit when standard input and output
// are a terminal, Ctrl-C halts evaluation, and at a prompt drops the line; three presses that
// nothing served end the program. On the evaluator thread, after start-up and
// the console engine. May collect.
void start_console();

// How many Ctrl-C presses have been served as halts.
uint32_t interrupts();

}  // namespace zub::terminal
