"""What the benchmark drivers share: timing a command over several runs, its peak memory, the
rounds of a program's measured work, counting a program's instructions, and the comparison of one folder's programs in
Zub, python3 and lua5.4."""
import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The peers by absolute path: a PATH lookup may find a slower build or a start-up shim.
PYTHON = "/usr/bin/python3"
LUA = "/usr/bin/lua5.4"
ENOUGH = 0.5  # seconds of measured work that make the process noise small beside it


def best(cmd, runs=3):
    """The shortest of `runs` wall times of the command, in seconds; its output is dropped."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return min(times)


def median_run(cmd, runs=5):
    """The median, shortest and longest of `runs` wall times of the command, in seconds, and what
    it printed."""
    times, output = [], ""
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True)
        times.append(time.perf_counter() - start)
        output = done.stdout.strip()
    return statistics.median(times), min(times), max(times), output


def peak_memory(cmd):
    """The largest resident set, in bytes, that one run of the command reached; its output is
    dropped. GNU time forks the command and reads its count as it reaps it: a child forked from
    this process would start from this process's own peak, which a later exec keeps (some 16 MB,
    more than lua5.4 takes). Raises CalledProcessError when the command fails."""
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + cmd, check=True, stdout=subprocess.DEVNULL)
        return int(out.read().split()[-1]) * 1024  # kilobytes


# What the compiled forms did while a program ran (stats/info's evaluator section): the counters it
# moved, taken around the program's own evaluation, after loading it.
COUNTERS = """
report: func [file /local code before after moved was n m] [
    code: load file
    before: pick stats/info 6
    do code
    after: pick stats/info 6
    moved: copy ""
    foreach [name n] after [
        was: select before name
        either block? n [
            foreach [kind m] n [if m > was/:kind [repend moved [" " name "/" kind " " m - was/:kind]]]
        ][
            if n > was [repend moved [" " name " " n - was]]
        ]
    ]
    print ["counters:" moved]
]
report %"PATH"
"""


def counters(zub, path):
    """The counters of the compiled forms a Zub program moved, as text, from a run of its own: the
    timed runs print nothing more."""
    done = subprocess.run([zub, "-e", COUNTERS.replace("PATH", os.path.abspath(path))], check=True,
                          stdout=subprocess.PIPE, text=True)
    lines = [line for line in done.stdout.splitlines() if line.startswith("counters:")]
    return lines[-1].split(":", 1)[1].strip() if lines else "?"


def resized(path, size, folder):
    """A copy of the program in `folder` whose last line's number (its size, by the convention of
    these programs: `print main N`) is `size`; the path itself when `size` is None."""
    if size is None:
        return path
    with open(path, encoding="utf-8") as f:
        lines = f.read().rstrip("\n").split("\n")
    lines[-1] = re.sub(r"\d+", str(size), lines[-1], count=1)
    copy = os.path.join(folder, os.path.basename(path))
    with open(copy, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return copy


def timed(runner, path, suffix, repeat):
    """The best time of the program with REPEAT replaced by `repeat`."""
    with open(path, encoding="utf-8") as f:
        text = f.read().replace("REPEAT", str(repeat))
    with tempfile.NamedTemporaryFile("w", suffix=suffix, delete=False, encoding="utf-8") as f:
        f.write(text)
        name = f.name
    try:
        return best(runner + [name])
    finally:
        os.unlink(name)


def per_run(runner, path, suffix):
    """Seconds of one round of the measured work: the program run with REPEAT = 0 and with a REPEAT
    large enough to take a measurable time, the difference divided, so that building the data and
    starting the process do not count."""
    base = timed(runner, path, suffix, 0)
    repeat = 1
    while True:
        took = timed(runner, path, suffix, repeat) - base
        if took >= ENOUGH or repeat >= 1 << 16:
            return max(took, 1e-9) / repeat
        repeat *= 2 if took > ENOUGH / 8 else 8


# What a counted program runs in: the environment's size and contents change the count a little
# (the C library reads it at start-up, zub-cli looks names up in it).
COUNTED_ENVIRONMENT = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
COUNT_TIMEOUT = 600  # seconds a program may take under valgrind


def callgrind(zub, source):
    """Runs zub-cli on the program `source` under valgrind's callgrind and answers the path of the
    profile it wrote, beside the program. The program runs in its own folder and
    COUNTED_ENVIRONMENT. Raises RuntimeError when it fails."""
    valgrind = shutil.which("valgrind")
    if not valgrind:
        raise RuntimeError("valgrind not found: tools/setup --test installs it")
    folder, name = os.path.split(os.path.abspath(source))
    out = os.path.join(folder, name + ".callgrind")
    command = [valgrind, "--tool=callgrind", f"--callgrind-out-file={out}", os.path.abspath(zub), name]
    try:
        done = subprocess.run(command, cwd=folder, env=COUNTED_ENVIRONMENT, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=COUNT_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise RuntimeError(f"{name} still ran under valgrind after {COUNT_TIMEOUT} s")
    if done.returncode != 0:
        raise RuntimeError(f"{name} failed under valgrind (exit status {done.returncode}):\n"
                           f"{done.stdout}{done.stderr}")
    return out


def instructions(zub, source):
    """The instructions zub-cli takes to run the program `source`, as valgrind's callgrind counts
    them (see callgrind): the same for the same binary and program, whatever the load of the
    machine. Raises RuntimeError when it fails."""
    with open(callgrind(zub, source), encoding="utf-8") as f:
        return int(re.search(r"^totals:\s+(\d+)", f.read(), re.M).group(1))


def geometric_mean(ratios):
    return math.exp(sum(math.log(r) for r in ratios) / len(ratios))


def three_way(here, groups=None, pairs=None, show_counters=False):
    """Runs each program of the folder `here` (or those named on the command line) in Zub, python3
    and lua5.4, checks that the three print the same, and prints median times, ratios and their
    geometric means: over all programs run, and over each of `groups` ({title: names}) of which
    some were run; then, for each of `pairs` ({title: (name, name)}) of which both were run, the
    first's time over the second's in each language. With `show_counters`, under each program the
    counters of the compiled forms its run moved (one more run, untimed). Exits 1 when results
    differ. Options: --runs N, --zub path/to/zub-cli, --size N (each program at size N, see
    resized), --check (each program once at a small size, compared but not timed: what a test
    runs)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--zub", default=os.path.join(here, "..", "..", "build", "zub-cli"))
    parser.add_argument("--size", type=int)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("programs", nargs="*")
    options = parser.parse_args()
    names = options.programs or sorted(f[:-4] for f in os.listdir(here) if f.endswith(".zub"))
    if options.check:
        sys.exit(check(here, names, options.zub, 3 if options.size is None else options.size))

    print(f"{'program':16} {'zub s':>7} {'python s':>8} {'lua s':>7} {'zub/py':>7} {'zub/lua':>7}  spread")
    times, to_python, to_lua, failed = {}, {}, {}, False
    with tempfile.TemporaryDirectory() as folder:
        for name in names:
            source = os.path.join(here, name)
            def measured(runner, suffix):
                return median_run([runner, resized(source + suffix, options.size, folder)], options.runs)

            z, z_low, z_high, z_out = measured(options.zub, ".zub")
            p, p_low, p_high, p_out = measured(PYTHON, ".py")
            l, l_low, l_high, l_out = measured(LUA, ".lua")
            # the widest of the three ranges of times, against its median: how far to trust the line
            spread = max((z_high - z_low) / z, (p_high - p_low) / p, (l_high - l_low) / l)
            note = ""
            if not (z_out == p_out == l_out):
                note, failed = f"  results differ: zub {z_out!r} python {p_out!r} lua {l_out!r}", True
            elif p < ENOUGH and options.size is None:
                note = f"  (python3 under {ENOUGH} s: size it up)"
            times[name], to_python[name], to_lua[name] = (z, p, l), z / p, z / l
            print(f"{name:16} {z:7.3f} {p:8.3f} {l:7.3f} {z / p:7.2f} {z / l:7.2f}  {spread:5.0%}{note}",
                  flush=True)
            if show_counters:
                print(f"{'':16} {counters(options.zub, resized(source + '.zub', options.size, folder))}", flush=True)

    for title, members in list((groups or {}).items()) + [("all", names)]:
        run = [name for name in members if name in to_python]
        if run and (title == "all" or len(run) < len(names)):
            mean_py = geometric_mean([to_python[name] for name in run])
            mean_lua = geometric_mean([to_lua[name] for name in run])
            print(f"{'geometric mean':16} {'':7} {'':8} {'':7} {mean_py:7.2f} {mean_lua:7.2f}  "
                  f"{title}, {len(run)} programs")
    for title, (first, second) in (pairs or {}).items():
        if first in times and second in times:
            zub, python, lua = (a / b for a, b in zip(times[first], times[second]))
            print(f"{title} ({first} / {second}): zub {zub:.2f}, python3 {python:.2f}, lua5.4 {lua:.2f}")
    sys.exit(1 if failed else 0)


def check(here, names, zub, size):
    """Runs each program once at `size` in Zub, python3 and (when installed) lua5.4 and compares what
    they print; prints a line per program and the counts. Answers the exit status: 1 when any
    differs or fails."""
    peers = [PYTHON] + ([LUA] if os.path.exists(LUA) else [])
    passed = failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for name in names:
            outputs = []
            for runner, suffix in zip([zub] + peers, [".zub", ".py", ".lua"]):
                done = subprocess.run([runner, resized(os.path.join(here, name + suffix), size, folder)],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                outputs.append(done.stdout.strip() if done.returncode == 0
                               else f"{done.stdout.strip()} (exit status {done.returncode})")
            if all(output == outputs[0] for output in outputs):
                passed += 1
                print(f"ok      {name}: {outputs[0]}")
            else:
                failed += 1
                runners = [os.path.basename(runner) for runner in [zub] + peers]
                print(f"FAILED  {name}: " + " | ".join(f"{r} {o!r}" for r, o in zip(runners, outputs)))
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


def two_way(here, megabytes=None):
    """Runs each program of the folder `here` (or those named after the zub-cli path on the command
    line) in Zub and in python3 (<program>.py), per round of the measured work (see per_run), and
    prints the times, or with `megabytes` (what one round handles) the throughputs, and the ratio."""
    zub = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build", "zub-cli")
    names = sys.argv[2:] or sorted(f[:-4] for f in os.listdir(here) if f.endswith(".zub"))
    unit = ("zub MB/s", "python MB/s") if megabytes else ("zub ms", "python ms")
    print(f"{'program':16} {unit[0]:>9} {unit[1]:>12} {'zub/py':>7}")
    for name in names:
        z = per_run([zub], os.path.join(here, name + ".zub"), ".zub")
        p = per_run([PYTHON], os.path.join(here, name + ".py"), ".py")
        shown = (megabytes / z, megabytes / p) if megabytes else (z * 1e3, p * 1e3)
        print(f"{name:16} {shown[0]:9.2f} {shown[1]:12.2f} {z / p:7.2f}", flush=True)
