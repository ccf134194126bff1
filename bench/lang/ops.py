#!/usr/bin/python3
"""What single operations cost in Zub against python3 and lua5.4, in nanoseconds a round.

usage: bench/lang/ops.py [--runs N] [--zub path/to/zub-cli] [--rounds N] [--check] [--icount [--jobs N]]
                        [operation ...]

Each operation runs in a loop of ROUNDS rounds (default a million) inside a function, as a user
of each language writes it (Zub: `repeat i n [...]` in a `function`; python3: `for i in range(n)`
in a def; Lua: a numeric for in a local function), timed by the program itself, less the same loop
left empty, so that neither start-up nor set-up counts. The median of N runs counts (default 5).
A ratio below 1 means Zub is faster; the last line gives the geometric means. A difference lost in
the noise shows as ~0 and counts in no mean. The names are those of OPERATIONS below; all of them
when none is given. --check runs each operation once, ten rounds, in the three languages, timing
nothing (the bench.ops test). --icount counts instructions instead of timing (callgrind: the same
for the same binary whatever the machine's load): a round's, the program with the operation less
the same program with the operation left out, over ROUNDS (default 100,000 then), --jobs at a time.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
# This folder's tokenize.py would hide the standard module, which concurrent.futures imports: the
# folder is left off the import path.
sys.path = [os.path.join(here, "..")] + [p for p in sys.path if os.path.abspath(p) != here]
import concurrent.futures  # noqa: E402

from timing import LUA, PYTHON, geometric_mean, instructions  # noqa: E402

# name: {language: (set-up, operation)}, python3's and Lua's a statement each, run inside a function
# whose loop variable is i; "top" is code at the top of the file (classes, functions); lua is
# left out where the operation has no natural Lua counterpart. "rounds" replaces ROUNDS for an
# operation that is a whole job in itself, whose size RECORDS is then.
OPERATIONS = {
    "integer add (i + 1)": {
        "zub": ("", "i + 1"),
        "py": ("", "i + 1"),
        "lua": ("", "local r = i + 1"),
    },
    "float add (x + 0.5)": {
        "zub": ("x: 1.5", "x + 0.5"),
        "py": ("x = 1.5", "x + 0.5"),
        "lua": ("local x = 1.5", "local r = x + 0.5"),
    },
    "call of x * 0.5": {
        "zub": ("half: func [x] [x * 0.5] x: 1.5", "half x"),
        "py": ("def half(x):\n    return x * 0.5\nx = 1.5", "half(x)"),
        "lua": ("local function half(x) return x * 0.5 end local x = 1.5", "local r = half(x)"),
    },
    "method, 2 float fields": {
        "zub": ("o: make object! [x: 0.0 y: 0.0 move: func [d] [x: x + d y: y - d]]", "o/move 0.5"),
        "py": ("o = Point()", "o.move(0.5)"),
        "lua": ("local o = setmetatable({x = 0.0, y = 0.0}, Point)", "o:move(0.5)"),
        "top": {
            "py": "class Point:\n    def __init__(self):\n        self.x = 0.0\n        self.y = 0.0\n"
                  "    def move(self, d):\n        self.x += d\n        self.y -= d",
            "lua": "local Point = {} Point.__index = Point\n"
                   "function Point:move(d) self.x = self.x + d self.y = self.y - d end",
        },
    },
    "call through an argument": {
        "zub": ("", "apply-to :twice i"),
        "py": ("", "apply_to(twice, i)"),
        "lua": ("", "local r = apply_to(twice, i)"),
        "top": {
            "zub": "twice: func [x] [x * 2] apply-to: func [f x] [f x]",
            "py": "def twice(x):\n    return x * 2\ndef apply_to(f, x):\n    return f(x)",
            "lua": "local function twice(x) return x * 2 end local function apply_to(f, x) return f(x) end",
        },
    },
    "make a function": {
        "zub": ("", "func [x] [x + i]"),
        "py": ("", "lambda x: x + i"),
        "lua": ("", "local f = function(x) return x + i end"),
    },
    "call of absolute x": {
        "zub": ("f: func [x] [absolute x]", "f i"),
        "py": ("def f(x):\n    return abs(x)", "f(i)"),
        "lua": ("local function f(x) return math.abs(x) end", "local r = f(i)"),
    },
    "call, /twice unused": {
        "zub": ("f: func [x /twice] [either twice [x * 2] [x]]", "f i"),
        "py": ("def f(x, twice=False):\n    return x * 2 if twice else x", "f(i)"),
        "lua": ("local function f(x, twice) if twice then return x * 2 end return x end", "local r = f(i)"),
    },
    "call, /twice used": {
        "zub": ("f: func [x /twice] [either twice [x * 2] [x]]", "f/twice i"),
        "py": ("def f(x, twice=False):\n    return x * 2 if twice else x", "f(i, twice=True)"),
        "lua": ("local function f(x, twice) if twice then return x * 2 end return x end", "local r = f(i, true)"),
    },
    "call with /local": {
        "zub": ("f: func [x /local y] [y: x * 2 y + 1]", "f i"),
        "py": ("def f(x):\n    y = x * 2\n    return y + 1", "f(i)"),
        "lua": ("local function f(x) local y = x * 2 return y + 1 end", "local r = f(i)"),
    },
    # Bodies that change a series run framed: the call's floor. The functions are the program's own,
    # made at its top (Zub's "top"), as users write them, but where said.
    "framed call (poke)": {
        "zub": ("b: [0 0 0]", "f b i"),
        "py": ("b = [0, 0, 0]", "f(b, i)"),
        "lua": ("local b = {0, 0, 0}", "f(b, i)"),
        "top": {
            "zub": "f: func [b x] [poke b 1 x]",
            "py": "def f(b, x):\n    b[0] = x",
            "lua": "local function f(b, x) b[1] = x end",
        },
    },
    "framed, /at unused": {
        "zub": ("b: [0 0 0]", "f b i"),
        "py": ("b = [0, 0, 0]", "f(b, i)"),
        "lua": ("local b = {0, 0, 0}", "f(b, i)"),
        "top": {
            "zub": "f: func [b x /at k] [poke b either at [k] [1] x]",
            "py": "def f(b, x, at=None):\n    b[at - 1 if at else 0] = x",
            "lua": "local function f(b, x, at) b[at or 1] = x end",
        },
    },
    "framed, /at used": {
        "zub": ("b: [0 0 0]", "f/at b i 2"),
        "py": ("b = [0, 0, 0]", "f(b, i, at=2)"),
        "lua": ("local b = {0, 0, 0}", "f(b, i, 2)"),
        "top": {
            "zub": "f: func [b x /at k] [poke b either at [k] [1] x]",
            "py": "def f(b, x, at=None):\n    b[at - 1 if at else 0] = x",
            "lua": "local function f(b, x, at) b[at or 1] = x end",
        },
    },
    "framed with /local": {
        "zub": ("b: [0 0 0]", "f b i"),
        "py": ("b = [0, 0, 0]", "f(b, i)"),
        "lua": ("local b = {0, 0, 0}", "f(b, i)"),
        "top": {
            "zub": "f: func [b x /local k] [k: 1 poke b k x]",
            "py": "def f(b, x):\n    k = 0\n    b[k] = x",
            "lua": "local function f(b, x) local k = 1 b[k] = x end",
        },
    },
    "framed, through a local": {
        "zub": ("g: :f b: [0 0 0]", "g b i"),
        "py": ("g = f\nb = [0, 0, 0]", "g(b, i)"),
        "lua": ("local g = f local b = {0, 0, 0}", "g(b, i)"),
        "top": {
            "zub": "f: func [b x] [poke b 1 x]",
            "py": "def f(b, x):\n    b[0] = x",
            "lua": "local function f(b, x) b[1] = x end",
        },
    },
    "framed, made in place": {
        "zub": ("f: func [b x] [poke b 1 x] b: [0 0 0]", "f b i"),
        "py": ("def f(b, x):\n    b[0] = x\nb = [0, 0, 0]", "f(b, i)"),
        "lua": ("local function f(b, x) b[1] = x end local b = {0, 0, 0}", "f(b, i)"),
    },
    "framed method": {
        "zub": ("o: make object! [b: [0 0 0] put: func [x] [poke b 1 x]]", "o/put i"),
        "py": ("o = Box()", "o.put(i)"),
        "lua": ("local o = setmetatable({b = {0, 0, 0}}, Box)", "o:put(i)"),
        "top": {
            "py": "class Box:\n    def __init__(self):\n        self.b = [0, 0, 0]\n"
                  "    def put(self, x):\n        self.b[0] = x",
            "lua": "local Box = {} Box.__index = Box\nfunction Box:put(x) self.b[1] = x end",
        },
    },
    "native with refinement": {
        "zub": ("x: 2.5", "round/down x"),
        "py": ("x = 2.5", "math.floor(x)"),
        "lua": ("local x = 2.5", "local r = math.floor(x)"),
        "top": {"py": "import math"},
    },
    "block path b/1 + 1": {
        "zub": ("b: [1 2 3]", "b/1 + 1"),
        "py": ("b = [1, 2, 3]", "b[0] + 1"),
        "lua": ("local b = {1, 2, 3}", "local r = b[1] + 1"),
    },
    "pick pick m 2 3": {
        "zub": ("m: [[1 2 3] [4 5 6] [7 8 9]]", "pick pick m 2 3"),
        "py": ("m = [[1, 2, 3], [4, 5, 6], [7, 8, 9]]", "m[1][2]"),
        "lua": ("local m = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}", "local r = m[2][3]"),
    },
    "make proto [] (4 fields)": {
        "zub": ("proto: make object! [a: 1 b: 2 c: 3 d: 4]", "make proto []"),
        "py": ("", "Record()"),
        "lua": ("", "local r = setmetatable({a = 1, b = 2, c = 3, d = 4}, Record)"),
        "top": {
            "py": "class Record:\n    def __init__(self):\n        self.a = 1\n        self.b = 2\n"
                  "        self.c = 3\n        self.d = 4",
            "lua": "local Record = {} Record.__index = Record",
        },
    },
    "switch on a word (3)": {
        "zub": ("w: 'b", "switch w [a [1] b [2] c [3]]"),
        "py": ('w = "b"', 'if w == "a":\n    r = 1\nelif w == "b":\n    r = 2\nelif w == "c":\n    r = 3'),
        "lua": ('local w, r = "b", 0',
                'if w == "a" then r = 1 elseif w == "b" then r = 2 elseif w == "c" then r = 3 end'),
    },
    "append + take/last": {
        "zub": ("stk: make block! 16", "append stk i take/last stk"),
        "py": ("stk = []", "stk.append(i)\nstk.pop()"),
        "lua": ("local stk = {}", "stk[#stk + 1] = i table.remove(stk)"),
    },
    "select map! string key": {
        "zub": ('m: make map! ["alpha" 1 "beta" 2 "gamma" 3] k: "beta"', "select m k"),
        "py": ('m = {"alpha": 1, "beta": 2, "gamma": 3}\nk = "beta"', "m.get(k)"),
        "lua": ('local m, k = {alpha = 1, beta = 2, gamma = 3}, "beta"', "local r = m[k]"),
    },
    "put map! string key": {
        "zub": ('m: make map! ["alpha" 1 "beta" 2 "gamma" 3] k: "beta"', "put m k i"),
        "py": ('m = {"alpha": 1, "beta": 2, "gamma": 3}\nk = "beta"', "m[k] = i"),
        "lua": ('local m, k = {alpha = 1, beta = 2, gamma = 3}, "beta"', "m[k] = i"),
    },
    "form i": {
        "zub": ("", "form i"),
        "py": ("", "str(i)"),
        "lua": ("", "local r = tostring(i)"),
    },
    "uppercase copy s": {
        "zub": ('s: "hello world"', "uppercase copy s"),
        "py": ('s = "hello world"', "s.upper()"),
        "lua": ('local s = "hello world"', "local r = s:upper()"),
    },
    "find s in a string": {
        "zub": ('s: "hello world"', 'find s "wor"'),
        "py": ('s = "hello world"', 's.find("wor")'),
        "lua": ('local s = "hello world"', 'local r = s:find("wor", 1, true)'),
    },
    "copy/part s 5": {
        "zub": ('s: "hello world"', "copy/part s 5"),
        "py": ('s = "hello world"', "s[:5]"),
        "lua": ('local s = "hello world"', "local r = s:sub(1, 5)"),
    },
    "rejoin [\"item-\" i \"-x\"]": {
        "zub": ("", 'rejoin ["item-" i "-x"]'),
        "py": ("", 'f"item-{i}-x"'),
        "lua": ("", 'local r = "item-" .. i .. "-x"'),
    },
    "collect keep, 10 values": {
        "zub": ("b: [1 2 3 4 5 6 7 8 9 10]", "collect [foreach v b [keep v]]"),
        "py": ("b = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]", "[v for v in b]"),
        "lua": ("local b = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}",
                "local out = {} for _, v in ipairs(b) do out[#out + 1] = v end"),
    },
    "replace/all, short string": {
        "zub": ('s: "hello world"', 'replace/all copy s "o" "0"'),
        "py": ('s = "hello world"', 's.replace("o", "0")'),
        "lua": ('local s = "hello world"', 'local r = s:gsub("o", "0")'),
    },
    "sort/compare 100,000 recs": {
        "rounds": 1,
        "zub": ("recs: collect [repeat k RECORDS [keep/only reduce [k * 7919 % 100003 k]]]",
                "sort/compare copy recs func [a b] [a/1 < b/1]"),
        "py": ("recs = [(k * 7919 % 100003, k) for k in range(1, RECORDS + 1)]",
               "sorted(recs, key=lambda r: r[0])"),
        "lua": ("local recs = {} for k = 1, RECORDS do recs[k] = {k * 7919 % 100003, k} end",
                "local copy = table.move(recs, 1, #recs, 1, {}) "
                "table.sort(copy, function(a, b) return a[1] < b[1] end)"),
    },
}

ZUB = """TOP
main: function [n] [
    SETUP
    start: now/precise
    repeat i n []
    empty: to float! difference now/precise start
    start: now/precise
    repeat i n [OPERATION]
    took: to float! difference now/precise start
    print [empty took]
]
main ROUNDS
"""

PY = """import time
TOP


def main(n):
    SETUP
    start = time.perf_counter()
    for i in range(n):
        pass
    empty = time.perf_counter() - start
    start = time.perf_counter()
    for i in range(n):
        OPERATION
    took = time.perf_counter() - start
    print(empty, took)


main(ROUNDS)
"""

LUA_PROGRAM = """TOP
local function main(n)
  SETUP
  local start = os.clock()
  for i = 1, n do end
  local empty = os.clock() - start
  start = os.clock()
  for i = 1, n do OPERATION end
  local took = os.clock() - start
  print(empty, took)
end
main(ROUNDS)
"""


def program(template, language, spec, rounds, records):
    setup, operation = spec[language]
    # python3's blocks by indentation: the set-up sits in the function, the operation in its loop
    setup_indent, loop_indent = ("\n    ", "\n        ") if language == "py" else ("\n  ", "\n    ")
    return (template.replace("TOP", spec.get("top", {}).get(language, ""))
            .replace("SETUP", setup.replace("\n", setup_indent) or ("pass" if language == "py" else ""))
            .replace("OPERATION", operation.replace("\n", loop_indent))
            .replace("ROUNDS", str(spec.get("rounds", rounds)))
            .replace("RECORDS", str(records)))


def per_round(runner, suffix, text, rounds, runs):
    """Median over `runs` of the seconds a round of the operation takes beyond the empty loop's;
    None when that is lost in the noise."""
    with tempfile.NamedTemporaryFile("w", suffix=suffix, delete=False, encoding="utf-8") as f:
        f.write(text)
        name = f.name
    try:
        times = []
        for _ in range(runs):
            done = subprocess.run(runner + [name], check=True, stdout=subprocess.PIPE, text=True)
            empty, took = (float(word) for word in done.stdout.split()[-2:])
            times.append((took - empty) / rounds)
        median = statistics.median(times)
        return median if median > 0 else None
    finally:
        os.unlink(name)


def counted(runner, suffix, template, language, spec, rounds, records):
    """The instructions a round of the operation takes, as callgrind counts them: the program less
    the same with its operation left out, over the rounds."""
    setup, _ = spec[language]
    without = dict(spec)
    without[language] = (setup, "pass" if language == "py" else "")
    with tempfile.TemporaryDirectory() as folder:
        totals = []
        for name, which in (("with", spec), ("without", without)):
            path = os.path.join(folder, name + suffix)
            with open(path, "w", encoding="utf-8") as f:
                f.write(program(template, language, which, rounds, records))
            totals.append(instructions(runner, path))
    return (totals[0] - totals[1]) / spec.get("rounds", rounds)


def count_all(zub, names, rounds, jobs):
    """Each operation's instructions a round in the three languages (Lua when installed and the
    operation has its counterpart), with the ratios and their geometric means."""
    tasks = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for name in names:
            spec = OPERATIONS[name]
            roads = [(zub, ".zub", ZUB, "zub"), (PYTHON, ".py", PY, "py")]
            if "lua" in spec and os.path.exists(LUA):
                roads.append((LUA, ".lua", LUA_PROGRAM, "lua"))
            for runner, suffix, template, language in roads:
                tasks[name, language] = pool.submit(counted, runner, suffix, template, language, spec,
                                                    spec.get("rounds", rounds), 100000)
        print(f"{'operation':27} {'zub':>9} {'python':>9} {'lua':>9} {'zub/py':>7} {'zub/lua':>7}  (instructions)")
        to_python, to_lua = [], []
        for name in names:
            z, p = tasks[name, "zub"].result(), tasks[name, "py"].result()
            lua = tasks[name, "lua"].result() if (name, "lua") in tasks else None
            line = f"{name:27} {z:9.0f} {p:9.0f} {'' if lua is None else f'{lua:9.0f}':>9}"
            for r, kept in ((ratio(z, p), to_python), (ratio(z, lua), to_lua)):
                line += f" {r:7.2f}" if r and r > 0 else f" {'':7}"
                if r and r > 0:
                    kept.append(r)
            print(line, flush=True)
    means = [f"{geometric_mean(kept):7.2f}" if kept else f"{'':7}" for kept in (to_python, to_lua)]
    print(f"{'geometric mean':27} {'':9} {'':9} {'':9} {means[0]} {means[1]}")


def shown(seconds):
    """A time a round, in a unit that keeps it short."""
    if seconds is None:
        return "~0"
    for unit, scale in (("ns", 1e9), ("us", 1e6), ("ms", 1e3)):
        value = seconds * scale
        if value < 10000:
            return f"{value:.1f} {unit}" if value < 100 else f"{value:.0f} {unit}"
    return f"{seconds:.2f} s"


def ratio(a, b):
    return a / b if a and b else None


def check(zub, names):
    """Each operation run once for ten rounds in the three languages (Lua when installed): they must
    run; nothing is timed. Answers the exit status."""
    passed = failed = 0
    for name in names:
        spec = OPERATIONS[name]
        roads = [([zub], ".zub", ZUB, "zub"), ([PYTHON], ".py", PY, "py")]
        if "lua" in spec and os.path.exists(LUA):
            roads.append(([LUA], ".lua", LUA_PROGRAM, "lua"))
        errors = []
        for runner, suffix, template, language in roads:
            with tempfile.NamedTemporaryFile("w", suffix=suffix, delete=False, encoding="utf-8") as f:
                f.write(program(template, language, spec, 10, 10))
            try:
                done = subprocess.run(runner + [f.name], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      text=True)
            finally:
                os.unlink(f.name)
            if done.returncode != 0 or len(done.stdout.split()) < 2:
                errors.append(f"{language}: {done.stdout.strip()!r} (exit status {done.returncode})")
        if errors:
            failed += 1
            print(f"FAILED  {name}: {'; '.join(errors)}")
        else:
            passed += 1
            print(f"ok      {name}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--icount", action="store_true")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--zub", default=os.path.join(here, "..", "..", "build", "zub-cli"))
    parser.add_argument("--check", action="store_true")
    parser.add_argument("operations", nargs="*")
    options = parser.parse_args()
    names = options.operations or list(OPERATIONS)
    for name in names:
        if name not in OPERATIONS:
            sys.exit(f"unknown operation {name!r}: one of {', '.join(map(repr, OPERATIONS))}")
    if options.check:
        sys.exit(check(options.zub, names))
    if options.icount:
        return count_all(options.zub, names, options.rounds or 100000, options.jobs)
    options.rounds = options.rounds or 1000000

    print(f"{'operation':27} {'zub':>9} {'python':>9} {'lua':>9} {'zub/py':>7} {'zub/lua':>7}")
    to_python, to_lua = [], []
    for name in names:
        spec = OPERATIONS[name]
        rounds = spec.get("rounds", options.rounds)

        def timed(runner, suffix, template, language):
            text = program(template, language, spec, rounds, 100000)
            return per_round(runner, suffix, text, rounds, options.runs)

        z = timed([options.zub], ".zub", ZUB, "zub")
        p = timed([PYTHON], ".py", PY, "py")
        lua = timed([LUA], ".lua", LUA_PROGRAM, "lua") if "lua" in spec else None
        line = f"{name:27} {shown(z):>9} {shown(p):>9} {shown(lua) if 'lua' in spec else '':>9}"
        for r, kept in ((ratio(z, p), to_python), (ratio(z, lua), to_lua)):
            line += f" {r:7.2f}" if r else f" {'':7}"
            if r:
                kept.append(r)
        print(line, flush=True)
    means = [f"{geometric_mean(kept):7.2f}" if kept else f"{'':7}" for kept in (to_python, to_lua)]
    print(f"{'geometric mean':27} {'':9} {'':9} {'':9} {means[0]} {means[1]}")


if __name__ == "__main__":
    main()
