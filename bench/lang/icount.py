#!/usr/bin/python3
"""A guard against changes that make the interpreter dearer: the instructions each program of this
folder takes beyond start-up at a small fixed size, as callgrind counts them, against the baseline
kept beside them in icount.txt (the bench.icount test of the plain build). Wall times move by a
tenth and more from run to run here; a count is the same for the same binary, program and
environment (each program runs in a fixed one), so it moves only with the code.

usage: bench/lang/icount.py [--zub path/to/zub-cli] [--jobs N] [--update [--size N]] [program ...]

Counts the programs named (all of the folder's and start-up when none is) and compares each with
its baseline: one more than 15% dearer fails, named with the two counts and their ratio; one more
than 15% cheaper is noted, so that its baseline can be tightened; a program without a baseline
fails. Start-up is the whole count of a program that only calls a function and prints; every other
count is the program's less that.

--update writes the counts of the programs named into icount.txt, keeping each one's size (a
program new to the file takes --size N), or rewrites it with every program's when none is named.
A commit that makes a program more than 15% dearer updates its baseline so and says why in its
message, with the lines --update prints. The counts are those of the build CI makes (`cmake -S .
-B build -G Ninja`: RelWithDebInfo, g++ 12); other builds count otherwise, and CMake adds the test
for that one only. Needs valgrind.
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
# This folder's tokenize.py would hide the standard module, which logging imports (through
# concurrent.futures): the folder is left off the import path.
sys.path = [os.path.join(here, "..")] + [p for p in sys.path if os.path.abspath(p) != here]
import argparse  # noqa: E402
import concurrent.futures  # noqa: E402
import tempfile  # noqa: E402

from timing import instructions, resized  # noqa: E402

BASELINE = os.path.join(here, "icount.txt")
TOLERANCE = 0.15
STARTUP = "start-up"
STARTUP_PROGRAM = "main: func [n] [n]\nprint main 0\n"
HEADER = """\
# The instructions each bench/lang program takes beyond start-up at the size given, as
# bench/lang/icount.py counts them (callgrind) in the build CI makes: the baseline of the
# bench.icount test. start-up is the whole count of a program that only calls a function and
# prints. Written by `bench/lang/icount.py --update`: see its head comment before changing it.
# program            size    instructions
"""


def read_baseline():
    """{program: (size, count)} as icount.txt gives them."""
    baseline = {}
    if os.path.exists(BASELINE):
        with open(BASELINE, encoding="utf-8") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    name, size, count = line.split()
                    baseline[name] = (int(size), int(count))
    return baseline


def write_baseline(baseline):
    with open(BASELINE, "w", encoding="utf-8") as f:
        f.write(HEADER)
        for name in sorted(baseline, key=lambda name: (name != STARTUP, name)):
            size, count = baseline[name]
            f.write(f"{name:18} {size:6} {count:15}\n")


def measure(zub, sizes, jobs):
    """{program: count} for each of `sizes` ({program: size}) and start-up, `jobs` at a time."""
    with tempfile.TemporaryDirectory() as folder:
        startup = os.path.join(folder, "start-up.zub")
        with open(startup, "w", encoding="utf-8") as f:
            f.write(STARTUP_PROGRAM)
        sources = {STARTUP: startup}
        for name, size in sizes.items():
            sources[name] = resized(os.path.join(here, name + ".zub"), size, folder)
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            counts = dict(zip(sources, pool.map(lambda source: instructions(zub, source), sources.values())))
    return {name: total if name == STARTUP else total - counts[STARTUP] for name, total in counts.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zub", default=os.path.join(here, "..", "..", "build", "zub-cli"))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--size", type=int)
    parser.add_argument("programs", nargs="*")
    options = parser.parse_args()
    if options.size is not None and not (options.update and options.programs):
        sys.exit("--size goes with --update and the programs it sizes")
    everything = sorted(f[:-4] for f in os.listdir(here) if f.endswith(".zub"))
    names = options.programs or [STARTUP] + everything
    baseline = read_baseline()
    sizes, missing = {}, []
    for name in names:
        if name == STARTUP:
            continue
        if name not in everything:
            sys.exit(f"no program {name}.zub in {here}")
        if options.update and options.size is not None:
            sizes[name] = options.size
        elif name in baseline:
            sizes[name] = baseline[name][0]
        elif options.update:
            sys.exit(f"{name} has no baseline yet: give its size, --update --size N {name}")
        else:
            missing.append(name)
    try:
        counts = measure(options.zub, sizes, options.jobs)
    except RuntimeError as e:
        sys.exit(str(e))

    dearer = []
    for name in [n for n in names if n in counts]:
        new = counts[name]
        size = sizes.get(name, 0)
        if name not in baseline:
            print(f"new      {name:18} {size:6} {new:15,}")
            continue
        old = baseline[name][1]
        ratio = new / old
        line = f"{name:18} {size:6} {old:15,} -> {new:15,}  x{ratio:.3f}"
        if ratio > 1 + TOLERANCE:
            dearer.append(name)
            print(f"DEARER   {line}: more than {TOLERANCE:.0%} over its baseline")
        elif ratio < 1 - TOLERANCE:
            print(f"cheaper  {line}: more than {TOLERANCE:.0%} under its baseline, which "
                  f"`bench/lang/icount.py --update {name}` tightens")
        else:
            print(f"ok       {line}")

    gone = [name for name in baseline if name != STARTUP and name not in everything]
    if options.update:
        if not options.programs:
            baseline = {}
        for name in names:
            baseline[name] = (sizes.get(name, 0), counts[name])
        write_baseline(baseline)
        print(f"{BASELINE} updated: say why in the commit message")
        return 0
    for name in missing:
        print(f"MISSING  {name}: no baseline; `bench/lang/icount.py --update --size N {name}` counts it")
    for name in gone:
        print(f"gone     {name}: a baseline without its program; `bench/lang/icount.py --update` drops it")
    if dearer or missing:
        print(f"{len(dearer)} dearer, {len(missing)} without a baseline. If a change is meant to "
              f"cost this, `bench/lang/icount.py --update` in the build CI makes (see its head "
              f"comment) and the reason in the commit message.")
        return 1
    print(f"{len(names)} counted, none more than {TOLERANCE:.0%} dearer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
