#!/usr/bin/env python3
"""The two roads compared: random programs run by zub-cli as it is (blocks run by their
compiled forms) and with ZUB_EVAL=walk (the plain walk, nothing compiled) must print the same thing:
each statement's molded value, or its error's id, arguments, near and where, and whatever the
program prints. A crash or a hang of one road is a difference too.

The programs (gen_calls.py, gen_broad.py): calls, loops, conditionals, paths, errors, bodies changed
while they run and shallow recursion; every operator between values of every pair of types in
every place an expression stands; loops over functions, objects and series their bodies change;
words rebound between functions, operators, natives and values mid-expression; objects made again
each round and their methods called through paths; throw, catch, break and return in loops in
functions; comparators changing what they sort; keep from inner functions; reactions. Usage:

    walk_diff.py ZUB-CLI [--seed N] [--programs N] [--batch N] [--show] [--road default|compiled]
                 [--minimise]

--road compiled runs the first side with ZUB_EVAL=compiled, another name of the default road.

A fixed seed makes the same programs every run. The first program whose output differs is
printed with both outputs; the exit status is 1 then, 0 when every program agrees.
(tools/fuzz-roads runs the same programs on every core for a while and keeps each divergence.)
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import roads  # noqa: E402


def report(programs, first, walk, done, seed):
    a, b = roads.split(first[1]), roads.split(walk[1])
    for n in range(len(programs)):
        if a.get(n) != b.get(n):
            print("program %d of the batch from %d (seed %d) differs:" % (n, done, seed))
            print("\n".join(programs[n]))
            la, lb = a.get(n) or [], b.get(n) or []
            for k in range(max(len(la), len(lb))):
                x = la[k] if k < len(la) else "<none>"
                y = lb[k] if k < len(lb) else "<none>"
                mark = "  " if x == y else "**"
                print("%s compiled: %s\n%s walk:     %s" % (mark, x, mark, y))
            break
    else:
        print("the runs differ outside the programs' output (seed %d, batch from %d)" % (seed, done))
    for name, side in (("compiled", first), ("walk", walk)):
        if side[0] != 0:
            print("%s: status %s, stderr %s" % (name, side[0], side[2][-2000:]))


def minimised(args, road, programs, first, walk):
    a, b = roads.split(first[1]), roads.split(walk[1])
    n = next((j for j in range(len(programs)) if a.get(j) != b.get(j)), len(programs) - 1)
    r = roads.Roads(args.zub, road, timeout=60)
    kind, _, _ = r.diverges(programs[n])
    if not kind:
        print("program %d does not differ when run alone" % n)
        return
    lines = roads.minimise(r, programs[n], kind)
    _, f, w = r.diverges(lines)
    print("minimised:")
    print(roads.describe(lines, f, w))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zub")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--programs", type=int, default=100)
    ap.add_argument("--batch", type=int, default=50)
    ap.add_argument("--timeout", type=int, default=600)
    ap.add_argument("--show", action="store_true", help="print every program")
    ap.add_argument("--road", choices=["default", "compiled"], default="default",
                    help="the road compared with the walk: the default, ZUB_EVAL unset or set to compiled")
    ap.add_argument("--minimise", action="store_true", help="print the differing program minimised too")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    road = "compiled" if args.road == "compiled" else None
    done = 0
    while done < args.programs:
        count = min(args.batch, args.programs - done)
        programs = [roads.program(rng) for _ in range(count)]
        text = roads.script(programs)
        if args.show:
            print(text)
        first = roads.run(args.zub, text, road, args.timeout)
        walk = roads.run(args.zub, text, "walk", args.timeout)
        if first != walk:
            report(programs, first, walk, done, args.seed)
            if args.minimise:
                minimised(args, road, programs, first, walk)
            return 1
        if first[0] != 0:
            last = max(roads.split(first[1]), default=0)
            print("the batch from %d ended with status %s in its program %d: %s" % (done, first[0], last,
                                                                                    first[2][-2000:]))
            print("\n".join(programs[last]))
            return 1
        done += count
    print("%d programs, the same on both roads (seed %d)" % (done, args.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
