#!/usr/bin/python3
"""Library functions per call against their python3 counterparts: each operation runs N times in a
loop inside a function, less the same loop empty, timed inside the program (no start-up counted).
Prints nanoseconds per call for both and the ratio (below 1: Zub is faster); the best of RUNS,
since other work on the machine only ever adds time.

usage: bench/lang/library_ops.py [--zub path/to/zub-cli] [--n N] [--runs R] [name ...]
"""
import argparse
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

# name: (Zub set-up, Zub operation, python set-up, python operation), both inside a function; the
# operation runs once per round, `i` the round's number in Zub, `i` the same in python.
OPERATIONS = {
    "replace-all": ('s: "a-b-c-d"', 'replace/all copy s "-" "+"', 's = "a-b-c-d"', 's.replace("-", "+")'),
    "replace": ('s: "a-b-c-d"', 'replace copy s "-" "+"', 's = "a-b-c-d"', 's.replace("-", "+", 1)'),
    "replace-block": ("b: [1 2 3 2 1]", "replace/all copy b 2 0", "b = [1, 2, 3, 2, 1]",
                      "c = b.copy()\n        for k, v in enumerate(c):\n            if v == 2: c[k] = 0"),
    "rejoin": ("", 'rejoin ["item-" i "-x"]', "", '"item-" + str(i) + "-x"'),
    "collect-10": ("b: [1 2 3 4 5 6 7 8 9 10]", "collect [foreach v b [keep v]]", "b = list(range(1, 11))",
                   "c = []\n        for v in b: c.append(v)"),
    "split": ('s: "ab,cd,ef,gh"', 'split s ","', 's = "ab,cd,ef,gh"', 's.split(",")'),
    "extract": ("b: [1 2 3 4 5 6 7 8 9 10]", "extract b 2", "b = list(range(1, 11))", "b[::2]"),
    "pad": ("", "pad form i 8", "", "str(i).ljust(8)"),
    "pad-left": ("", "pad/left form i 8", "", "str(i).rjust(8)"),
    "sum": ("b: [1 2 3 4 5 6 7 8 9 10]", "sum b", "b = list(range(1, 11))", "sum(b)"),
    "repend": ("b: make block! 4", "repend clear b [i i + 1]", "b = []",
               "b.clear()\n        b.extend([i, i + 1])"),
    "to-integer": ('s: "12345"', "to-integer s", 's = "12345"', "int(s)"),
    "to-string": ("", "to-string i", "", "str(i)"),
    "to-block": ("", "to-block i", "", "[i]"),
    "to-word": ('s: "abc"', "to-word s", 'import sys\n    s = "abc"', "sys.intern(s)"),
    "to-float": ("", "to-float i", "", "float(i)"),
    "mod": ("", "mod i 7", "", "i % 7"),
    "modulo": ("", "modulo i 7", "", "i % 7"),
    "empty?": ("b: [1 2 3]", "empty? b", "b = [1, 2, 3]", "not b"),
    "offset?": ("b: [1 2 3] c: next b", "offset? b c", "b = 0\n    c = 1", "c - b"),
    "average": ("b: [1 2 3 4]", "average b", "b = [1, 2, 3, 4]", "sum(b) / len(b)"),
    "dirize": ("s: %a/b", "dirize s", 's = "a/b"', 's if s.endswith("/") else s + "/"'),
    "clean-path": ("s: %a/b/../c/./d", "clean-path s", 'import os.path\n    s = "a/b/../c/./d"',
                   "os.path.abspath(s)"),
    "split-path": ("s: %a/b/c.txt", "split-path s", 'import os.path\n    s = "a/b/c.txt"', "os.path.split(s)"),
}

ZUB = """main: func [n /local b s c v] [
    SETUP
    r: to float! dt [repeat i n [OPERATION]]
    e: to float! dt [repeat i n []]
    print r - e / n * 1e9
]
main N
"""

PYTHON_PROGRAM = """import time
def main(n):
    SETUP
    t = time.perf_counter()
    for i in range(1, n + 1):
        OPERATION
    r = time.perf_counter() - t
    t = time.perf_counter()
    for i in range(1, n + 1):
        pass
    e = time.perf_counter() - t
    print((r - e) / n * 1e9)
main(N)
"""


def run(cmd):
    return float(subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True).stdout.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zub", default=os.path.join(here, "..", "..", "build", "zub-cli"))
    parser.add_argument("--n", type=int, default=200000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    for name in args.names:
        if name not in OPERATIONS:
            sys.exit(f"unknown operation {name}: one of {', '.join(OPERATIONS)}")
    print(f"{'operation':14} {'zub ns':>9} {'python ns':>9} {'ratio':>7}")
    for name in args.names or OPERATIONS:
        zsetup, zop, psetup, pop = OPERATIONS[name]
        zprog = ZUB.replace("SETUP", zsetup).replace("OPERATION", zop).replace("N", str(args.n))
        pprog = PYTHON_PROGRAM.replace("SETUP", psetup).replace("OPERATION", pop).replace("N", str(args.n))
        z = min(run([args.zub, "-e", zprog]) for _ in range(args.runs))
        p = min(run([PYTHON, "-c", pprog]) for _ in range(args.runs))
        print(f"{name:14} {z:9.0f} {p:9.0f} {z / p:6.1f}x", flush=True)


if __name__ == "__main__":
    main()
