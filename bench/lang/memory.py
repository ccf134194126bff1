#!/usr/bin/python3
"""Peak memory: each program of this folder in Zub, Debian's python3 and lua5.4, by the largest
resident set each process reached (its maximum RSS, as the kernel counts it at exit).

usage: bench/lang/memory.py [--runs N] [--jobs N] [--zub path/to/zub-cli] [--size N] [program ...]

Each program runs N times in each language (default 3); a line gives the lowest and highest peak of
each in megabytes, then Zub's median over python3's and over lua5.4's, marked `over` when Zub's
passes 1.5 times python3's (the goal every program keeps). The last lines give the geometric means
of the ratios and the programs over. The peak of a run hardly moves with the machine's load, unlike
its time (bench/lang/run.py), so three runs are enough and --jobs N runs N programs at once; the
range shows what moves it (when the collector's cycles fall relative to the program's work).
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
# Not this folder: its programs bear names the standard library imports (concurrent.futures
# imports tokenize, which would run the benchmark of that name).
sys.path[0] = os.path.join(here, "..")
import argparse  # noqa: E402
import concurrent.futures  # noqa: E402
import statistics  # noqa: E402
import tempfile  # noqa: E402

from timing import LUA, PYTHON, geometric_mean, peak_memory, resized  # noqa: E402

LIMIT = 1.5  # the most Zub's peak may be against python3's


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--zub", default=os.path.join(here, "..", "..", "build", "zub-cli"))
    parser.add_argument("--size", type=int)
    parser.add_argument("programs", nargs="*")
    options = parser.parse_args()
    names = options.programs or sorted(f[:-4] for f in os.listdir(here) if f.endswith(".zub"))

    print(f"{'program':16} {'zub MB':>11} {'python MB':>11} {'lua MB':>11} {'zub/py':>7} {'zub/lua':>7}")
    to_python, to_lua, over = [], [], []
    with tempfile.TemporaryDirectory() as folder:
        def peaks(name):
            source = os.path.join(here, name)
            return [[peak_memory([runner, resized(source + suffix, options.size, folder)]) / 1e6
                     for _ in range(options.runs)]
                    for runner, suffix in ((options.zub, ".zub"), (PYTHON, ".py"), (LUA, ".lua"))]

        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            for name, runs in zip(names, pool.map(peaks, names)):
                z, p, l = (statistics.median(r) for r in runs)
                to_python.append(z / p)
                to_lua.append(z / l)
                if z / p > LIMIT:
                    over.append(name)
                shown = " ".join(f"{min(r):5.1f}-{max(r):<5.1f}" for r in runs)
                print(f"{name:16} {shown} {z / p:7.2f} {z / l:7.2f}{'  over' if z / p > LIMIT else ''}", flush=True)

    print(f"{'geometric mean':16} {'':35} {geometric_mean(to_python):7.2f} {geometric_mean(to_lua):7.2f}  "
          f"{len(names)} programs")
    print(f"over {LIMIT}x python3: {len(over)}{': ' + ' '.join(over) if over else ''}")


main()
