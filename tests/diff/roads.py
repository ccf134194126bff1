"""Running programs on both roads and comparing them: the script a batch of programs makes, a run
of zub-cli on one road, the output of each program, and the minimising of a program that diverges
(statements dropped, then words and blocks within them, while it still diverges the same way)."""
import atexit
import os
import re
import shutil
import subprocess
import tempfile
import time

import gen_broad
import gen_calls

# Words and operators the programs rebind, saved as the prelude starts and put back by fresh.
REBOUND = ["+", "*", "-", "=", "first", "length?", "negate", "add", "append"]

PRELUDE = r"""
show: func [code [block!] /local r thrown] [
    thrown: true
    set/any 'r catch [set/any 'r try code thrown: false get/any 'r]
    if thrown [prin "thrown "]
    case [
        unset? get/any 'r [print "== unset"]
        error? :r [
            prin ["!!" mold r/id]
            foreach w [arg1 arg2 arg3 near where] [prin [" " mold/all get/any in r w]]
            print ""
        ]
        'else [print ["==" mold/all :r]]
    ]
]
tr: func [code [block!] /local r] [
    set/any 'r try code
    case [
        unset? get/any 'r ['unset]
        error? :r [reduce ['err r/id get/any in r 'arg1 get/any in r 'arg2 r/near r/where]]
        'else [:r]
    ]
]
gc: does [recycle none]
idv: func [v [any-type!]] [:v]
rv: func [x /by n /twice /local t] [t: either by [x + n] [x] either twice [t * 2] [t]]
pk: func [b x /local t] [t: x * 2 either b/1 = 1 [t + nest/2/1] [b/2]]
pc: func [a b x] [either a/1 = b/1 [a/2 < b/:x] [a/:x + b/1]]
saved*: reduce [%(saved)s]
fresh: does [
    foreach [w v] saved* [set w :v]
    set [a b c i w1 w2 w3 w4 u1 u2 u3 u4 t y] 0
    set [%(broad)s] none
    set [f g h] none
    fl: 2.5 s: copy "hello" blk: copy [1 2 3] m: make map! [k 1 j "v"] nest: copy/deep [[1 2] [3 4] [5 6]]
    o: make object! [x: 1 y: 2 m: func [n] [x + n] p: func [n] [y: y + n x: x + 1 y]]
]
""" % {"saved": " ".join("'%s get '%s" % (w, w) for w in REBOUND),
       "broad": " ".join(w for w in gen_broad.WORDS if w not in gen_calls.WORDS)}


KINDS = ["calls", "ops", "funcs_loop", "stored", "rebind", "objects", "copies", "lent", "local_methods", "series", "control",
         "sort", "collect", "react", "fields", "late_paths", "make_blocks"]


def program(rng, without=()):
    """One program: a list of statements. A third are the calls programs, the rest the broad ones
    (those of the kinds not `without`)."""
    if "calls" not in without and (rng.random() < 0.3 or set(KINDS[1:]) <= set(without)):
        return gen_calls.Calls(rng).program()
    return gen_broad.Broad(rng, without).program()


def script(programs):
    out = [PRELUDE]
    for n, lines in enumerate(programs):
        out.append('print "#%d" fresh' % n)
        for line in lines:
            out.append("show [%s]" % line)
    return "\n".join(out) + "\n"


def run(zub, text, road, timeout):
    """Runs the text with ZUB_EVAL set to the road (None: unset): (status, stdout, stderr), the
    status "timeout" for a run that did not end, with the output it gave so far."""
    env = dict(os.environ)
    env.pop("ZUB_EVAL", None)
    if road:
        env["ZUB_EVAL"] = road
    # A file, not -e: one argument may hold no more than 128 KiB. Always the same name in a process,
    # as an error printed names its file.
    name = script_file()
    with open(name, "w") as f:
        f.write(text)
    try:
        p = subprocess.run([zub, "--", name], env=env, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace")
        return "timeout", out + "\n<timed out>", ""
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


_folders = {}


def script_file():
    """The file this process runs its scripts from, in a folder of its own removed at exit."""
    pid = os.getpid()
    if pid not in _folders:
        _folders[pid] = tempfile.mkdtemp(prefix="roads-")
        atexit.register(shutil.rmtree, _folders[pid], True)
    return os.path.join(_folders[pid], "program.zub")


def split(stdout):
    """The output of each program, by its number."""
    parts = {}
    current = None
    for line in stdout.splitlines():
        if line.startswith("#") and line[1:].isdigit():
            current = int(line[1:])
            parts[current] = []
        elif current is not None:
            parts[current].append(line)
    return parts


def kind(first, walk):
    """How two runs differ: None when they agree, else what the first road did ("crash",
    "timeout", "output") and, for a crash of the walk, "walk-crash"."""
    if first == walk or first[0] == walk[0] == "timeout":
        # (a program that never ends on either road is cut at another place on each: no telling)
        return None
    if first[0] == "timeout" and walk[0] != "timeout":
        return "timeout"
    if walk[0] == "timeout" and first[0] != "timeout":
        return "walk-timeout"
    if first[0] != 0 and first[0] != walk[0]:
        return "crash"
    if walk[0] != 0 and first[0] != walk[0]:
        return "walk-crash"
    return "output"


class Roads:
    """zub-cli run on the walk and on the other road, with the time a run may take."""

    def __init__(self, zub, road=None, timeout=60):
        self.zub, self.road, self.timeout = zub, road, timeout
        self.runs = 0

    def both(self, text, timeout=None):
        self.runs += 1
        t = timeout or self.timeout
        return run(self.zub, text, self.road, t), run(self.zub, text, "walk", t)

    def diverges(self, lines, timeout=None):
        """How one program's run differs between the roads, and both runs."""
        first, walk = self.both(script([lines]), timeout)
        return kind(first, walk), first, walk


def tokens(line):
    """A statement's elements: strings, blocks and parens kept whole (as nested lists)."""
    pos = 0
    stack = [[]]
    pat = re.compile(r'\s+|"(?:[^"^]|\^.)*"|#"(?:[^"^]|\^.)*"|[\[\]()]|[^\s\[\]()"]+')
    while pos < len(line):
        m = pat.match(line, pos)
        if not m:
            return None
        tok = m.group(0)
        pos = m.end()
        if tok.isspace():
            continue
        if tok in "[(":
            stack.append([tok])
        elif tok in "])":
            if len(stack) < 2:
                return None
            inner = stack.pop()
            inner.append(tok)
            stack[-1].append(inner)
        else:
            stack[-1].append(tok)
    return stack[0] if len(stack) == 1 else None


def untokens(items):
    out = []
    for it in items:
        if isinstance(it, list):
            out.append(it[0] + untokens(it[1:-1]) + it[-1])
        else:
            out.append(it)
    return " ".join(out).replace("[ ", "[").replace("( ", "(").replace(" ]", "]").replace(" )", ")")


def paths(items, prefix=()):
    """Every element's place in the nested statement, outer ones first."""
    for n, it in enumerate(items):
        if isinstance(it, list):
            if it[0] in "[(":
                yield prefix + (n,)
                yield from paths(it, prefix + (n,))
        else:
            if not (n == 0 and it in "[(") and not (it in "])" and n == len(items) - 1):
                yield prefix + (n,)


def without(items, place):
    items = [list(x) if isinstance(x, list) else x for x in items]
    holder = items
    for n in place[:-1]:
        holder[n] = [list(x) if isinstance(x, list) else x for x in holder[n]]
        holder = holder[n]
    del holder[place[-1]]
    return items


def first_diverging(roads, candidates, want, timeout, deadline):
    """The index of the first candidate program that diverges as `want` says when run alone, found by
    running them in batches (a batch that crashes is run on from the program after the crash)."""
    start = 0
    while start < len(candidates) and time.time() < deadline:
        chunk = candidates[start:start + 40]
        first, walk = roads.both(script(chunk), timeout)
        if first == walk:
            start += len(chunk)
            continue
        a, b = split(first[1]), split(walk[1])
        went = len(chunk)
        for j in range(len(chunk)):
            if a.get(j) == b.get(j):
                continue
            if first[0] == walk[0] == "timeout":
                # a loop that never ends on both roads, each cut at another place: none diverges
                went = max(max(a, default=-1), max(b, default=-1)) + 1
                break
            k, _, _ = roads.diverges(chunk[j], timeout)
            if k == want:
                return start + j
            ended = [side for side in (first, walk) if side[0] != 0 and max(split(side[1]), default=-1) == j]
            if ended:
                went = j + 1
                break
        start += went
    return None


def minimise(roads, lines, want, seconds=90):
    """Drops statements, then single elements of the statements (a word, a value, a block, outer
    ones first), while the program still diverges as `want` says when run alone (the same kind of
    divergence). Candidates are tried in batches; it stops after `seconds`."""
    deadline = time.time() + seconds
    # Dropping a word can make a loop that never ends, on both roads: such a batch costs its timeout.
    timeout = min(roads.timeout, 5)

    def drop_lines(lines):
        return [lines[:n] + lines[n + 1:] for n in range(len(lines))] if len(lines) > 1 else []

    def drop_elements(lines):
        out = []
        for n, line in enumerate(lines):
            items = tokens(line)
            if items is None:
                continue
            for place in paths(items):
                text = untokens(without(items, place))
                if text.strip():
                    out.append(lines[:n] + [text] + lines[n + 1:])
        return out

    for smaller in (drop_lines, drop_elements):
        at = 0
        while time.time() < deadline:
            candidates = smaller(lines)
            if at >= len(candidates):
                break
            j = first_diverging(roads, candidates[at:], want, timeout, deadline)
            if j is None:
                break
            lines = candidates[at + j]
            at += j
    return lines


def describe(lines, first, walk, road_name="compiled"):
    """A divergent program and both outputs, as a Zub script whose comments show the outputs."""
    out = []
    out.append("; %s: status %s" % (road_name, first[0]))
    for l in (first[1] + first[2]).splitlines()[-12:]:
        out.append(";   " + l)
    out.append("; walk: status %s" % walk[0])
    for l in (walk[1] + walk[2]).splitlines()[-12:]:
        out.append(";   " + l)
    out.extend(lines)
    return "\n".join(out) + "\n"
