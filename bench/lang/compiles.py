#!/usr/bin/python3
"""Whether a program's compiled forms are compiled again as it runs longer: each bench/lang program
run at the size bench.icount counts it at (icount.txt), once and four times over (its last line in
`loop 4 [...]`), with the compiles each run moved (stats/info's evaluator section, as run.py prints
them).

usage: bench/lang/compiles.py [--zub path/to/zub-cli] [program ...]

A program whose compiles grow with its rounds compiles blocks it has compiled before (a block
changed at every round, a form made stale by what it runs), or blocks it makes as it runs (a
function made in a loop): the last column names the growth, which should stay a small number.
"""
import argparse
import os
import re
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
from timing import counters, resized  # noqa: E402


def repeated(path, times, folder):
    """A copy of the program whose last line runs `times` times over."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().rstrip("\n").split("\n")
    lines[-1] = f"loop {times} [{lines[-1]}]"
    copy = os.path.join(folder, "x" + os.path.basename(path))
    with open(copy, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return copy


def sizes():
    """Each program's size in icount.txt."""
    found = {}
    with open(os.path.join(here, "icount.txt"), encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and not line.startswith("#") and parts[1].isdigit():
                found[parts[0]] = int(parts[1])
    return found


def count(text, name):
    m = re.search(r"(?:^| )%s (\d+)" % re.escape(name), text)
    return int(m.group(1)) if m else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zub", default=os.path.join(here, "..", "..", "build", "zub-cli"))
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()
    table = sizes()
    names = args.programs or sorted(table)
    print(f"{'program':<16}{'size':>8}{'compiles':>10}{'4 runs':>10}  grows by")
    with tempfile.TemporaryDirectory() as folder:
        for name in names:
            path = os.path.join(here, name + ".zub")
            small = table.get(name)
            if small is None or not os.path.exists(path):
                continue
            sized = resized(path, small, folder)
            one = counters(args.zub, sized)
            four = counters(args.zub, repeated(sized, 4, folder))
            a, b = count(one, "compiles"), count(four, "compiles")
            print(f"{name:<16}{small:>8}{a:>10}{b:>10}  {b - a}", flush=True)


if __name__ == "__main__":
    main()
