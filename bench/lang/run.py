#!/usr/bin/python3
"""Interpreter speed: each program of this folder in Zub, Debian's python3 and lua5.4.

usage: bench/lang/run.py [--runs N] [--zub path/to/zub-cli] [--size N] [--check] [program ...]

The peers are named by absolute path (a PATH lookup may find a slower build or a start-up shim).
Every program prints one line, and the three must agree. Each does its work inside functions, as a
user of each language writes it, and is sized (the number on its last line) so that python3 takes at
least 0.3 s (the first twelve, small kernels of calls, loops and fields, and the stored callback
pair: a loop of calls storing a function into a word each round, and the same loop without the
store) or 0.5 s (the user programs: maps of words, a parse tokenizer, float objects, higher-order
functions, trees of blocks, string functions, sorted records, an opcode loop, float matrices,
memoisation; and ten more: a queue simulation over a heap of events, handler factories kept in a
map, life on a grid of blocks, breadth-first search over a map, a grouped report, CSV writing, a log
parser, a JSON round trip, n-body on float objects, a small stack language; and a third ten: an
order desk of product and order objects, a text adventure dispatched by switch and case, a 3x3
filter over an image of blocks, a recursive-descent calculator, a text justifier, a dependency
resolver, a log of dates and times, a spreadsheet of text formulas, a spelling suggester by edit
distance, string templates). The median of N runs
counts for each (default 5), and each line ends with the spread of the times, the widest range of
the three against its median. A ratio below 1 means Zub is faster; under each program's line, the
counters of the compiled forms that one more run of the Zub program moves (stats/info's evaluator
section: compiles, stales, resumes by node kind, closed runs, restarts; evaluator/README.md); the
last lines give the geometric means over each group run and over all, and the time of the loop with
the store over the loop without in each language. --size N runs every program at size N; --check
runs each once at a small size and only compares the results (the bench.lang test).
bench/lang/icount.py counts their instructions at small sizes (bench.icount).
bench/lang/profile.py splits a program's count by where it goes (compiling forms, closed runs, form
runs, the walk, natives by family, memory, binding, libc), with the dearest functions of each.
bench/lang/memory.py compares their peak memory.
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
from timing import three_way  # noqa: E402

FAST_PATH_SHAPED = ["block_foreach", "calls_locals", "early_return", "fib", "find_integers", "method_call",
                    "nested_loops", "object_fields", "plain_return", "select_strings", "string_build",
                    "while_loop"]
USER_PROGRAMS = ["block_trees", "higher_order", "matrix_float", "memoise", "opcode_vm", "particles",
                 "sort_records", "string_ops", "tokenize", "word_freq"]
# Ten more user programs, kept as a group of their own so that the first ten's mean stays comparable
# with the figures taken before these came.
MORE_USER_PROGRAMS = ["bank_queue", "csv_write", "graph_bfs", "handlers", "json_roundtrip", "life",
                      "log_parse", "nbody", "report", "stack_lang"]

# A third ten, of kinds the first twenty lack, kept apart for the same reason.
THIRD_USER_PROGRAMS = ["adventure", "calc_eval", "date_log", "image_filter", "inventory", "spell_suggest",
                       "spreadsheet", "templates", "topo_sort", "word_wrap"]

# The same loop of calls with and without a function stored into a word each round: what such a
# store costs the loop around it (the line after the means gives the ratio in each language).
STORED_CALLBACK = ["callback_plain", "callback_store"]

three_way(here, {"fast-path twelve": FAST_PATH_SHAPED, "user programs": USER_PROGRAMS,
                 "more user programs": MORE_USER_PROGRAMS, "third user programs": THIRD_USER_PROGRAMS,
                 "stored callback": STORED_CALLBACK},
          {"stored callback": ("callback_store", "callback_plain")}, show_counters=True)
