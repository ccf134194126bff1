#!/usr/bin/python3
"""Where a program's time goes: the instructions each program takes beyond start-up, as callgrind
counts them, split into the categories of CATEGORIES below by the function that spends them (its
self cost: what a function's own code takes, inlined code included, its calls not), with the
functions that take most in each and the counters of the compiled forms that the program moves
(stats/info's evaluator section, as run.py prints them).

usage: bench/lang/profile.py [--zub path/to/zub-cli] [--scale F | --size N] [--top N] [--jobs N]
                             [--json] [--file path.zub ...] [program ...]
       bench/lang/profile.py --categories

Each bench/lang program named runs at its icount.txt size times --scale (4 by default: start-up is
then small against the work, and callgrind takes seconds, not minutes), or at --size N; --file runs
any Zub program as it is (at --size N when given, which replaces the first number of its last line,
the bench/lang convention), from a folder of its own, in the environment icount.py counts in. The
programs run --jobs at a time (2 by default). Start-up (the program icount.py takes for it) is profiled too, and its
cost is taken from each function's before categories are summed, so the categories sum to the
program's count beyond start-up and show what the program itself does. A function that start-up
runs more than the program does (reading a smaller source) can be a little negative.

The counts are exact for a binary and a program; the categories need the binary's debug
information (the RelWithDebInfo build has it): a function without a source file is "other".
--json prints the profiles as one JSON object, {program: {"size", "total", "startup",
"categories": {name: {"instructions", "top": [[function, instructions] ...]}}, "counters"}}, the
--top N dearest functions of each category (5 by default; the text shows those of them that take
a thousandth of the total or more). --categories lists the categories and what each holds.
Needs valgrind.
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
# This folder's tokenize.py would hide the standard module (see icount.py): the folder comes last.
sys.path = [os.path.join(here, "..")] + [p for p in sys.path if os.path.abspath(p) != here] + [here]
import argparse  # noqa: E402
import collections  # noqa: E402
import concurrent.futures  # noqa: E402
import json  # noqa: E402
import re  # noqa: E402
import tempfile  # noqa: E402

from icount import STARTUP_PROGRAM, read_baseline  # noqa: E402
from timing import callgrind, counters, resized  # noqa: E402

# evaluator/interp/form.cpp holds the Compiler and what it calls, the upkeep of forms as a program
# runs (a form shared by the copies of a body, forms made stale by what they depend on), and the
# run-time readers of pure nodes; closed_judge.cpp the judge a compile runs (mark_closed and what
# it calls) and the checks before each closed run (leaves_plain, outer_plain ...).
COMPILING = r"Compiler::|^form::(compile|let_go|field_path|pick_places|reads_arguments|readers::\w+|reader|" \
            r"children_read|op_reader\w*|lean_reader|operand_kind|direct_body|passes_values|share_keeps|" \
            r"names_kept|evaluates_only|lets_out|on_stack)$"
JUDGING = r"^form::(tier::)?(mark_closed|judge_again|closed_node|expression_node|place|each_node|" \
          r"collect_leaves|keep_leaves)$"
UPKEEP = r"^form::(share_form|shared_object|copy_site|alike|same_list|pair_blocks|shareable|body_key|key_of|" \
         r"body_copied|found_family|forget_copy|family_due|unshare|copy_of|release|watcher_live|" \
         r"stale_watcher|depend_on|made_stale|changed|rebound|path_follows|keeps_\w+|operator_in|path_in)$"

# The categories, in the order they are tried: a function falls in the first whose rules one of
# matches. A rule is (place, function): `place` is searched for in "OBJECT:FILE" (the object's
# file name, the source file the function is written in: see homes), `function` (None for any) in
# its name as short gives it (namespaces, template and call arguments dropped). Each category is
# (name, what it holds, rules).
CATEGORIES = [
    ("compile", "compiling forms: the Compiler and the judge of what runs closed",
     [(r"/evaluator/interp/form\.cpp$", COMPILING), (r"/evaluator/interp/closed_judge\.cpp$", JUDGING)]),
    ("form upkeep", "forms shared by the copies of a body (a function made again, an object's methods), "
     "forms made stale", [(r"/evaluator/interp/form\.cpp$", UPKEEP)]),
    ("closed", "closed runs: bodies and loops' blocks run in registers, lean roads inlined, and the "
     "checks before each (closed_judge.cpp)",
     [(r"/evaluator/interp/(closed[^/]*|lent\.cpp|lean\.h)$", None), (r"/evaluator/lean_roads\.h$", None)]),
    ("form runs", "running compiled forms (form.cpp's readers too) and the framed calls they make",
     [(r"/evaluator/interp/form[^/]*$", None), (r"/evaluator/interp/counters", None)]),
    ("walk", "the plain road: evaluating a block item by item, general calls and paths",
     [(r"/evaluator/interp/(walk|calls|paths|entry|internal|builtins|operators)[^/]*$", None),
      (r"/evaluator/(interp\.h|signatures|native_args|trace)", None)]),
    ("output", "forming and molding values as text, printing",
     [(r"/evaluator/natives_output|/system/output|/datatypes/mold\.h|/runtime/float_text", None),
      (r"/datatypes/", r"(^|::)(mold|form)\w*$")]),
    ("parse", "the parse dialect", [(r"/evaluator/parse/", None), (r"", r"^parse::")]),
    ("loops", "loop natives and conditionals (foreach, repeat, while, either, switch ...), collect and keep",
     [(r"/evaluator/(natives_control|loops\.h)", None),
      (r"/environment/library_routines", r"collect|keep|kept|copied_run|copy_anew|bind_anew|same_cells")]),
    ("maps", "maps and hashing", [(r"/datatypes/(map|hash)|/runtime/(hash|hashtable|hash_index)\.", None)]),
    ("math", "numbers: arithmetic, comparison and math natives",
     [(r"/evaluator/natives_math|/runtime/random", None),
      (r"/environment/library_routines", r"sum_values|average_values|mod_integers|integer_mod"),
      (r"/datatypes/(integer|float|money|percent|point|pair|triple|tuple|logic|char)\.", None)]),
    ("series/strings", "blocks, strings and other series: their actions and storage",
     [(r"/datatypes/(block|string|series|binary|vector|bitset|set_op|part_skip)[^/]*$", None),
      (r"/runtime/(series|unicode|sort)", None), (r"/environment/library_routines", None)]),
    ("memory", "the memory manager and the collector",
     [(r"/runtime/(memory|collector|low_heap|cycles|cell)", None)]),
    ("binding", "binding, contexts, words, objects, functions made and the frames of calls",
     [(r"/datatypes/(context|word|words|object|function|stack|ownership)\.", None), (r"/runtime/symbol", None)]),
    ("dispatch", "the generic entries of actions: a call's arguments taken to the entry of its type",
     [(r"/evaluator/actions\.", None)]),
    ("lexer", "text loaded as values: a program's own source (beyond start-up's), load, to-block",
     [(r"/datatypes/lexer/(lexer|loaders|tables)", None)]),
    ("other natives", "every other native and action: comparison, conversion, dates, evaluation ...",
     [(r"/evaluator/natives", None), (r"/datatypes/", None),
      (r"/environment/[^/]*\.(cpp|h)$", None)]),
    ("libc", "the C and C++ libraries: malloc, memcpy, memmove ...",
     [(r"^(libc|libm|libstdc\+\+|libgcc_s|ld-linux[^.:]*)\.so", None)]),
    ("other", "everything else: start-up code, system services, code without debug information",
     [(r"", None)]),
]


def category_of(place, function):
    """The name of the first category a rule of which matches."""
    for name, _, rules in CATEGORIES:
        for where, what in rules:
            if re.search(where, place) and (what is None or re.search(what, function)):
                return name
    raise AssertionError("the last category takes everything")


def self_costs(path):
    """{(object, function, file): instructions} and the total of a callgrind profile: each
    function's self cost (a cost line after calls= is the call's, not the caller's own) by the
    source file of its lines (a function's inlined code is in the files it came from), recursive
    instances ('2 ...) joined. The total is the profile's own, apart from the parse."""
    names = {"ob": {}, "fl": {}, "fn": {}}
    kinds = {"ob": "ob", "cob": "ob", "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl", "cfl": "fl",
             "fn": "fn", "cfn": "fn"}
    costs = collections.Counter()
    total = None
    current = {"ob": "???", "fl": "???", "fi": "???", "fn": "???"}
    skip_next = False
    positions = 1
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            c = line[0] if line else ""
            if c.isdigit() or c in "+-*":
                if skip_next:
                    skip_next = False
                    continue
                fields = line.split()
                if len(fields) > positions:
                    costs[current["ob"], current["fn"], current["fi"]] += int(fields[positions])
                continue
            head, sep, value = line.rstrip("\n").partition("=")
            if sep and head in kinds:
                m = re.match(r"\((\d+)\)(?: (.*))?$", value)
                table = names[kinds[head]]
                if m:
                    if m.group(2) is not None:
                        table[m.group(1)] = m.group(2)
                    value = table[m.group(1)]
                if head == "ob":
                    current["ob"] = os.path.basename(value)
                elif head == "fn":
                    current["fn"] = re.sub(r"'\d+$", "", value)
                    current["fi"] = current["fl"]  # a function's lines start in its own file
                elif head in ("fl", "fi", "fe"):
                    current["fi"] = value
                    if head == "fl":
                        current["fl"] = value
                continue
            if head == "calls" and sep:
                skip_next = True
            elif line.startswith("positions:"):
                positions = len(line.split()) - 1
            elif line.startswith("totals:"):
                total = int(line.split()[1])
    if total is None:
        raise RuntimeError(f"{path}: no totals line")
    return costs, total


def homes(costs):
    """{(object, function): file}: the file a function is written in, taken as the source file
    (not a header) that most of its own cost is in, else the file that most is in. Inlined code
    is its caller's cost: a function that starts with an inlined helper is not the helper's."""
    by = collections.defaultdict(collections.Counter)
    for (obj, function, file), n in costs.items():
        by[obj, function][file] += n
    found = {}
    for key, files in by.items():
        written = [f for f in files if not re.search(r"\.(h|hpp|tcc)$|/include/|^\?\?\?$", f)] or list(files)
        found[key] = max(written, key=lambda f: (files[f], f))
    return found


def short(function):
    """A function's name without its namespaces, return type, template and call arguments."""
    name = re.sub(r" \[clone [^\]]*\]|\(anonymous namespace\)::", "", function)
    for group in (r"<[^<>]*>", r"\([^()]*\)"):
        while re.search(group, name):
            name = re.sub(group, "", name)
    name = re.sub(r"( const| volatile| &+)+$", "", name).split(" ")[-1]
    return re.sub(r"\bzub::|\binterp::detail::|\bdetail::", "", name)


def profile(costs, startup):
    """{category: (instructions, [(function, instructions) ...])} of a program's self costs less
    start-up's, functions by their cost, the dearest first."""
    by = collections.defaultdict(collections.Counter)
    home = homes(costs + startup)  # one file for a function in both, and so one category
    for sign, table in ((1, costs), (-1, startup)):
        for (obj, function, _), n in table.items():
            file = home[obj, function]
            name = short(function)
            by[category_of(f"{obj}:{file}", name)][f"{name} ({os.path.basename(file)})"] += sign * n
    return {name: (sum(by[name].values()), by[name].most_common()) for name, _, _ in CATEGORIES}


def sources(options, folder):
    """[(name, path, size)] of the programs to profile, copied into `folder` at their sizes."""
    baseline = read_baseline()
    found = []
    for name in options.programs:
        path = os.path.join(here, name + ".zub")
        if not os.path.exists(path):
            sys.exit(f"no program {name}.zub in {here}")
        if options.size is not None:
            size = options.size
        elif name in baseline:
            size = max(1, round(baseline[name][0] * options.scale))
        else:
            sys.exit(f"{name} has no size in icount.txt: give one with --size N")
        found.append((name, resized(path, size, folder), size))
    for path in options.file:
        if not os.path.exists(path):
            sys.exit(f"no file {path}")
        found.append((path, resized(path, options.size, folder), options.size))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zub", default=os.path.join(here, "..", "..", "build", "zub-cli"))
    parser.add_argument("--scale", type=float, default=4.0)
    parser.add_argument("--size", type=int)
    parser.add_argument("--top", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--file", action="append", default=[])
    parser.add_argument("--categories", action="store_true")
    parser.add_argument("programs", nargs="*")
    options = parser.parse_args()
    if options.categories:
        for name, what, _ in CATEGORIES:
            print(f"{name:15} {what}")
        return 0
    if not options.programs and not options.file:
        sys.exit("name a bench/lang program or give --file path.zub")
    with tempfile.TemporaryDirectory() as folder:
        programs = sources(options, folder)
        startup = os.path.join(folder, "start-up.zub")
        with open(startup, "w", encoding="utf-8") as f:
            f.write(STARTUP_PROGRAM)
        paths = [startup] + [path for _, path, _ in programs]

        def measure(path):
            # each in a folder of its own: a --file may share its name with a program
            own = tempfile.mkdtemp(dir=folder)
            copy = os.path.join(own, os.path.basename(path))
            if path.startswith(folder):
                os.rename(path, copy)
            else:
                os.symlink(os.path.abspath(path), copy)
            return self_costs(callgrind(options.zub, copy)), copy

        try:
            with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
                measured = list(pool.map(measure, paths))
        except RuntimeError as e:
            sys.exit(str(e))
        (startup_costs, startup_total), _ = measured[0]
        report = {}
        for (name, _, size), ((costs, total), copy) in zip(programs, measured[1:]):
            report[name] = {"size": size, "total": total - startup_total, "startup": startup_total,
                            "categories": {category: {"instructions": n, "top": top[:options.top]}
                                           for category, (n, top) in profile(costs, startup_costs).items()},
                            "counters": counters(options.zub, copy)}
    if options.json:
        print(json.dumps(report, indent=1))
    else:
        for name, p in report.items():
            show(name, p)
    return 0


def show(name, p):
    """Prints a profile: the categories, dearest first, each with its dearest functions that take
    a thousandth of the total or more."""
    total = max(p["total"], 1)
    size = "" if p["size"] is None else f" at size {p['size']}"
    print(f"{name}{size}: {total:,} instructions beyond start-up ({p['startup']:,})")
    ranked = sorted(p["categories"].items(), key=lambda item: -item[1]["instructions"])
    for category, c in ranked:
        n = c["instructions"]
        print(f"  {category:15} {n:14,} {n / total:6.1%}")
        for function, m in c["top"]:
            if abs(m) * 1000 >= total:
                print(f"  {'':15} {m:14,} {m / total:6.1%}    {function}")
    print(f"  counters: {p['counters']}")
    print()


if __name__ == "__main__":
    sys.exit(main())
