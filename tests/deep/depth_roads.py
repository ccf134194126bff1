#!/usr/bin/env python3
"""Runaway recursion ends at the same depth on both roads: each shape recurses until
stack-overflow, once compiled and once with ZUB_EVAL=walk, and the depth each reached must agree,
with the evaluator's whole stack and under an address-space limit that shrinks it (ulimit -v).

usage: depth_roads.py ZUB-CLI
"""
import concurrent.futures
import os
import subprocess
import sys

SHAPES = [
    "either n < 0 [0] [1 + f n + 1]",
    "collect [keep f n + 1]",
    "rejoin [\"a\" f n + 1]",
    "repend [] [f n + 1]",
    "do [f n + 1]",
    "reduce [f n + 1]",
    "if true [f n + 1]",
    "(f n + 1)",
    "foreach x [1] [f n + 1]",
    "loop 1 [f n + 1]",
    "all [f n + 1]",
    "either any [n < 0 none] [0] [1 + f n + 1]",
    "try [f n + 1]",
    "add 1 f n + 1",
    "g: func [m] [f m] g n + 1",
    "h: func [m /r k /local l] [l: k f l] h/r 0 n + 1",
]
# Every shape under an address-space limit (ulimit -v, in KiB: the stack gets an eighth of it), and
# the first three with the whole stack, which takes longer.
LIMIT = 1000000


def depth(zub, shape, road, limit):
    code = "d: 0 f: func [n] [d: n %s] e: try [f 0] print [d e/id]" % shape
    env = dict(os.environ, ZUB_EVAL=road)
    pre = None
    if limit:
        import resource
        pre = lambda: resource.setrlimit(resource.RLIMIT_AS, (limit * 1024, limit * 1024))
    out = subprocess.run([zub, "-e", code], env=env, capture_output=True, text=True, preexec_fn=pre, timeout=600)
    return out.stdout.strip() or out.stderr.strip()


def main():
    zub = sys.argv[1]
    jobs = [(s, LIMIT) for s in SHAPES] + [(s, None) for s in SHAPES[:3]]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        runs = {job: (pool.submit(depth, zub, job[0], "compiled", job[1]), pool.submit(depth, zub, job[0], "walk", job[1]))
                for job in jobs}
        for (shape, limit), (compiled, walked) in runs.items():
            c, w = compiled.result(), walked.result()
            ok = c == w and c.endswith("stack-overflow")
            failed += not ok
            print("%s %-34s limit %-8s compiled %-28s walk %s" % ("ok  " if ok else "FAIL", shape, limit, c, w))
    print("%d shapes, %d differ" % (len(jobs), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
