#!/usr/bin/env python3
"""Every operator between values of every pair of types, on both roads: each operator in a
function's body (compiled at its first call, then called with every pair), in a loop in a function,
and in rounds that only compute over words given every pair in turn. Values come two of a type where
case or sign may matter ("ab" and "AB", #"a" and #"A", 'w and 'W). Usage:

    ops_matrix.py ZUB-CLI [--places body,loop,rounds]

Prints the first pairs whose results differ, and exits 1 then.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_broad  # noqa: E402
import roads  # noqa: E402

PLACES = {
    "body": "fx: func [x y] [%s]",
    "loop": "fx: func [x y /local r] [r: copy [] repeat i 2 [append/only r %s] r]",
    # the words read by rounds that run closed, set between calls to each pair
    "rounds": "fx: func [x y] [a1: :x b1: :y run1 2]\nrun1: func [n /local t] [t: none repeat i n [t: %s] t]",
}
OPERATORS = gen_broad.INFIX + ["strict-equal?", "equal?", "not-equal?", "same?", "lesser?", "min", "max"]


def values():
    out = []
    for vs in gen_broad.LITS.values():
        out += vs[:2]
    return out


def pairs():
    vals = values()
    return ["fx %s %s" % (a, b) for a in vals for b in vals]


def program(place):
    """The statements testing every operator at the place: each operator's function made, then a
    line of output for each pair (in the order of `pairs`)."""
    lines = ["vals: reduce [%s]" % " ".join(values())]
    for op in OPERATORS:
        x, y = ("a1", "b1") if place == "rounds" else ("x", "y")
        e = "%s %s %s" % (x, op, y) if op in gen_broad.INFIX else "%s %s %s" % (op, x, y)
        lines += PLACES[place].replace("%s", e).split("\n")
        lines.append("foreach a vals [foreach b vals [print mold/all/flat tr [fx :a :b]]]")
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zub")
    ap.add_argument("--places", default=",".join(PLACES))
    args = ap.parse_args()
    r = roads.Roads(args.zub, None, timeout=600)
    calls = pairs()
    count = bad = 0
    for place in args.places.split(","):
        lines = program(place)
        first, walk = r.both(roads.script([lines]))
        count += len(calls) * len(OPERATORS)
        if first == walk:
            continue
        # Each operator's output: its function's value, a line per pair, the foreach's value.
        a, b = roads.split(first[1]).get(0, []), roads.split(walk[1]).get(0, [])
        size = len(PLACES[place].split("\n")) + len(calls) + 1
        shown = 0
        for n in range(1, max(len(a), len(b))):
            x = a[n] if n < len(a) else "<none>"
            y = b[n] if n < len(b) else "<none>"
            if x != y:
                bad += 1
                if shown < 8:
                    shown += 1
                    op = OPERATORS[(n - 1) // size] if (n - 1) // size < len(OPERATORS) else "?"
                    k = (n - 1) % size - len(PLACES[place].split("\n"))
                    print("%s, %s: %s\n  compiled: %s\n  walk:     %s" % (
                        place, op, calls[k] if 0 <= k < len(calls) else "?", x, y))
        if first[0] != walk[0]:
            bad += 1
            print("%s: status %s compiled, %s walked: %s" % (place, first[0], walk[0], first[2][-500:]))
    print("%d calls of operators, %s" % (count, "%d differ" % bad if bad else "the same on both roads"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
