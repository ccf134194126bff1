#!/usr/bin/python3
"""bench/lang/profile.py: its table of categories on functions whose place is easy to get wrong,
its names of functions, and a run of it on a small program of its own under callgrind, whose
categories must add up to the count beyond start-up and put a sort's work where sorting is.

usage: tests/bench/profile_test.py path/to/zub-cli
"""
import importlib.util
import json
import os
import subprocess
import sys
import tempfile

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
script = os.path.join(root, "bench", "lang", "profile.py")
found = importlib.util.spec_from_file_location("bench_profile", script)
profile = importlib.util.module_from_spec(found)
found.loader.exec_module(profile)

failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: {got!r}, expected {expected!r}")


# (object:file, function as short gives it, category): form.cpp holds the Compiler, the upkeep of
# forms and run-time readers, closed_judge.cpp the judge of a compile and checks at run time, a
# datatype's file its mold entries and its arithmetic, library_routines.cpp routines of three
# families; the C library is known by its object.
PLACES = [
    ("zub-cli:/src/evaluator/interp/form.cpp", "form::Compiler::operand", "compile"),
    ("zub-cli:/src/evaluator/interp/form.cpp", "form::compile", "compile"),
    ("zub-cli:/src/evaluator/interp/form.cpp", "form::share_form", "form upkeep"),
    ("zub-cli:/src/evaluator/interp/form.cpp", "form::read_op", "form runs"),
    ("zub-cli:/src/evaluator/interp/form.cpp", "form::switch_hashed", "form runs"),
    ("zub-cli:/src/evaluator/interp/form_calls.cpp", "form::run_call", "form runs"),
    ("zub-cli:/src/evaluator/interp/closed_judge.cpp", "form::mark_closed", "compile"),
    ("zub-cli:/src/evaluator/interp/closed_judge.cpp", "form::tier::place", "compile"),
    ("zub-cli:/src/evaluator/interp/closed_judge.cpp", "form::tier::leaves_plain", "closed"),
    ("zub-cli:/src/evaluator/interp/closed.cpp", "form::tier::exec_op", "closed"),
    ("zub-cli:/src/evaluator/interp/walk.cpp", "expression", "walk"),
    ("zub-cli:/src/evaluator/interp/entry.cpp", "interp::Body::run_value", "walk"),
    ("zub-cli:/src/datatypes/integer.cpp", "integer::form_signed", "output"),
    ("zub-cli:/src/datatypes/integer.cpp", "integer_math", "math"),
    ("zub-cli:/src/datatypes/block.cpp", "block::mold", "output"),
    ("zub-cli:/src/datatypes/string.cpp", "string::find_char", "series/strings"),
    ("zub-cli:/src/environment/library_routines.cpp", "library_routines::rejoin_values", "series/strings"),
    ("zub-cli:/src/environment/library_routines.cpp", "library_routines::collect_run", "loops"),
    ("zub-cli:/src/environment/library_routines.cpp", "library_routines::sum_values", "math"),
    ("zub-cli:/src/evaluator/parse/engine.cpp", "parse::Engine::fetch", "parse"),
    ("zub-cli:/usr/include/c++/12/bits/stl_vector.h", "parse::Engine::~Engine", "parse"),
    ("zub-cli:/src/runtime/hash_index.cpp", "hash_index::find_map_string", "maps"),
    ("zub-cli:/src/runtime/collector.cpp", "collector::drain", "memory"),
    ("zub-cli:/src/datatypes/context.cpp", "context::bind_walk", "binding"),
    ("zub-cli:/src/evaluator/actions.cpp", "actions::lean", "dispatch"),
    ("zub-cli:/src/datatypes/date.cpp", "date::to_days", "other natives"),
    ("libc.so.6:./malloc/malloc.c", "malloc", "libc"),
    ("libstdc++.so.6.0.30:???", "std::from_chars", "libc"),
    ("zub-cli:/src/system/zubbin_read.cpp", "zubbin::Reader::read", "other"),
    ("zub-cli:???", "0x0000000005f97000", "other"),
]
for place, function, category in PLACES:
    check(f"category of {function} in {place}", profile.category_of(place, function), category)

# Demangled names as callgrind gives them, and the names the report shows.
NAMES = [
    ("long long __vector(2) zub::interp::detail::form::tier::exec_op<(zub::interp::detail::form::Operand)1>"
     "(zub::interp::detail::form::Node const&, long long)", "form::tier::exec_op"),
    ("zub::context::CopyFinder::find(zub::Cell const&) const", "context::CopyFinder::find"),
    ("void zub::context::(anonymous namespace)::bind_walk<zub::context::(anonymous namespace)::bind_items<"
     "zub::X>(zub::Cell, unsigned int)::{lambda(zub::Cell&, zub::TypeId)#1}>(zub::Cell) [clone .isra.0]",
     "context::bind_walk"),
    ("bool zub::interp::detail::form::read_lean_of<2u, &(bool zub::actions::roads::lean_position<(zub::Slot)45>"
     "(zub::Cell const*, zub::Cell&))>(zub::interp::detail::form::Node const&, zub::Cell&)", "form::read_lean_of"),
    ("std::__detail::_Map_base<int, std::pair<int const, int>>::operator[](int const&)",
     "std::__detail::_Map_base::operator[]"),
]
for name, expected in NAMES:
    check(f"short name of {name}", profile.short(name), expected)

# A program that mostly sorts text: beyond start-up, most of its count is the sort's.
SORTING = """main: func [n /local words] [
    words: collect [repeat i n [keep rejoin ["w" i * 7919 % n]]]
    loop 10 [sort copy words]
    first sort words
]
print main 3000
"""
with tempfile.TemporaryDirectory() as folder:
    program = os.path.join(folder, "sorting.zub")
    with open(program, "w", encoding="utf-8") as f:
        f.write(SORTING)
    done = subprocess.run([sys.executable, script, "--zub", sys.argv[1], "--json", "--size", "600",
                           "--file", program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"FAILED: profile.py exited with {done.returncode}:\n{done.stdout}{done.stderr}")
    report = json.loads(done.stdout)[program]
categories = report["categories"]
check("categories", list(categories), [name for name, _, _ in profile.CATEGORIES])
check("the categories' sum", sum(c["instructions"] for c in categories.values()), report["total"])
for name, c in categories.items():
    shown = [n for _, n in c["top"]]
    check(f"{name}'s functions dearest first", shown, sorted(shown, reverse=True))
dearest = max(categories, key=lambda name: categories[name]["instructions"])
check("the dearest category", dearest, "series/strings")
if categories["series/strings"]["instructions"] < report["total"] / 2:
    failures.append(f"sorting takes only {categories['series/strings']['instructions']} of {report['total']}")
if not any("sort.cpp" in function for function, _ in categories["series/strings"]["top"]):
    failures.append(f"no function of sort.cpp among {categories['series/strings']['top']}")
if "compiles" not in report["counters"]:
    failures.append(f"counters without compiles: {report['counters']!r}")

for failure in failures:
    print("FAILED:", failure)
print(f"{len(PLACES) + len(NAMES)} names placed, one program profiled: {len(failures)} failures")
sys.exit(1 if failures else 0)
