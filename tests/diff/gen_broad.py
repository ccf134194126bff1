"""Programs of the shapes the calls programs do not make: every operator between values of every
pair of types, in every place an expression stands (reduce, a loop's body, a function's body, a
branch, a paren, a loop in a function, rounds that only compute); loops of every kind over blocks
of functions, objects and series the body changes; words rebound between functions, operators,
natives and plain values in the middle of an expression or a loop; objects whose fields become
functions, objects made again or copied each round and their methods called through paths; copies
of one prototype's methods called in turn past their walked calls, one copy's body or field changed
among them, copies calling each other by a field, dropped and collected; maps changed during
foreach; throw, catch, break and return in loops in functions; comparators that change what they
sort; keep from inner functions; reactions and change handlers setting words a loop reads; rounds
that allocate and collect.

Nothing here recurses: the functions words and fields are rebound to (the leaves) call nothing that
can be rebound, so the depth of calls is bounded. Every loop ends: counts are fixed, series a body
grows grow only below a length, and while loops count with a word only they set."""

# Literals of each type, as written in source.
LITS = {
    "integer": ["0", "1", "2", "-3", "7", "65", "100", "2147483647", "-2147483648"],
    "float": ["1.5", "-0.25", "0.0", "2.0", "1e10", "0.1"],
    "string": ['"ab"', '"AB"', '""', '"abc"', '"b"', '"10"'],
    "char": ['#"a"', '#"A"', '#"z"', '#"0"'],
    "block": ["[1 2]", "[a b]", "[]", "[1 [2]]", "[1 2 3]"],
    "pair": ["1x2", "-3x4", "0x0", "2x2"],
    "tuple": ["1.2.3", "255.255.255", "0.0.1"],
    "money": ["$1.50", "$0", "-$2.25", "$3"],
    "percent": ["10%", "50%", "-5%", "100%"],
    "none": ["none"],
    "logic": ["true", "false"],
    "word": ["'w", "'W", "'abc"],
    "time": ["1:30", "0:00:05", "-2:00"],
    "issue": ["#iss", "#ISS"],
    "date": ["1-Jan-2000", "29-Feb-2004"],
    "binary": ["#{0102}", "#{}"],
    "file": ["%a.txt"],
    "tag": ["<t>"],
    "email": ["a@b.c"],
}
TYPES = list(LITS)
# Types operators mostly answer for, drawn more often.
COMMON = ["integer", "integer", "float", "string", "char", "pair", "tuple", "money", "percent", "logic",
          "none", "block", "time", "word"]

INFIX = ["+", "-", "*", "/", "//", "%", "**", "=", "==", "<>", "<", ">", "<=", ">=", "and", "or", "xor", "=?",
         "<<", ">>", ">>>"]
PREFIX = ["add", "subtract", "multiply", "divide", "remainder", "power", "equal?", "strict-equal?",
          "not-equal?", "lesser?", "greater?", "lesser-or-equal?", "greater-or-equal?", "same?", "min", "max",
          "and~", "or~", "xor~", "mod", "modulo"]

# Leaves: functions, operators and natives words and fields are rebound to. None calls a word that
# may be rebound.
LEAVES = [
    ("inc", "func [x] [x + 1]"),
    ("dbl", "func [x] [x * 2]"),
    ("sub2", "func [x y] [x - y]"),
    ("k7", "does [7]"),
    ("sq", "func [x [number!]] [x * x]"),
    ("cat", 'func [x] [append copy "s" form x]'),
    ("twice", "func [x] [reduce [x x]]"),
    ("op1", "make op! func [x y] [x * 10 + y]"),
    ("op2", "make op! :subtract"),
]
CALLABLES = [":inc", ":dbl", ":sub2", ":k7", ":sq", ":cat", ":twice", ":negate", ":abs", ":form", ":add",
             ":op1", ":op2"]
PLAIN = ["7", '"str"', "none", "[1 2]", "1.5", "'w"]

# The words these programs set, each reset by the prelude's fresh before a program.
WORDS = ["inc", "dbl", "sub2", "k7", "sq", "cat", "twice", "op1", "op2", "h", "k", "w", "fs", "q", "out", "a1",
         "b1", "va", "vb", "ob", "o2", "os", "bk", "b2", "s2", "m2", "r", "n1", "c1", "c2", "acc", "fx", "fy",
         "run1", "run2", "cf", "cmp", "kp", "swap1", "bw", "rr", "i", "j", "v", "t", "o", "pr", "cs", "c",
         "pa", "pb", "vs", "late", "pv"]


class Broad:
    def __init__(self, rng, without=()):
        self.r = rng
        self.without = without  # names of the kinds of program not to make
        self.lines = []
        self.has_leaves = False

    def pick(self, *items):
        return self.r.choice(items)

    def chance(self, p):
        return self.r.random() < p

    def n(self, lo, hi):
        return self.r.randint(lo, hi)

    def emit(self, *lines):
        self.lines.extend(lines)

    # ---- values ------------------------------------------------------------------------------
    def typ(self):
        return self.pick(*COMMON) if self.chance(0.6) else self.pick(*TYPES)

    def pair(self):
        """Two types for an operator's operands: the same one often (strings compared, pairs added)."""
        t = self.typ()
        return t, t if self.chance(0.4) else self.typ()

    def lit(self, t=None):
        return self.pick(*LITS[t or self.typ()])

    def values(self, n, t=None):
        """A block of n values, of one type (t) or of any."""
        return "reduce [%s]" % " ".join(self.lit(t) for _ in range(n))

    def callable_or_value(self):
        return self.pick(*CALLABLES) if self.chance(0.8) else self.pick(*PLAIN)

    def leaves(self):
        if self.has_leaves:
            return
        self.has_leaves = True
        for name, text in LEAVES:
            self.emit("%s: %s" % (name, text))

    def alloc(self):
        """Work that allocates (and now and then collects) in a round."""
        return self.pick("s2: copy \"\" repeat j 4 [append s2 form j]", "bk: reduce [copy \"x\" [1 2] j]",
                         "gc", "b2: make block! 4 append/only b2 copy [1]", "s2: mold reduce [1 \"x\" 2x2]",
                         "gc bk: copy/deep [[1] [2]]")

    # ---- operators ---------------------------------------------------------------------------
    def op_expr(self, x, y):
        """An expression of operators between x and y."""
        op = self.pick(*INFIX)
        k = self.n(0, 9)
        if k <= 3:
            return "%s %s %s" % (x, op, y)
        if k == 4:
            return "%s %s %s" % (self.pick(*PREFIX), x, y)
        if k == 5:
            return "(%s %s %s) %s %s" % (x, op, y, self.pick(*INFIX), self.lit())
        if k == 6:
            return "%s %s (%s)" % (x, op, y)
        if k == 7:
            return "%s %s %s %s %s" % (x, op, y, self.pick(*INFIX), self.lit())
        if k == 8:
            return "not %s %s %s" % (x, self.pick("=", "<", "==", "<>", ">="), y)
        return "either %s %s %s [%s] [%s]" % (x, self.pick("=", "<", "==", "<>", ">", "=?"), y, self.lit(),
                                              self.lit())

    def operand(self, v):
        """v itself or v reached some other way: through a word, a path, a paren, a call."""
        k = self.n(0, 7)
        if k <= 2:
            return v
        if k == 3:
            self.emit("v: %s" % v)
            return self.pick("v", ":v")
        if k == 4:
            self.emit("ob: make object! [f: %s]" % v)
            return "ob/f"
        if k == 5:
            self.emit("bk: reduce [%s]" % v)
            return self.pick("bk/1", "first bk", "pick bk 1", "bk/(1)", "bk/(0 + 1)")
        if k == 6:
            return "(%s)" % v
        return "idv %s" % v

    def ops(self):
        k = self.n(0, 5)
        if k == 0:
            # at the top, evaluated once, and in a reduce
            exprs = []
            for _ in range(self.n(1, 4)):
                ta, tb = self.pair()
                exprs.append(self.op_expr(self.operand(self.lit(ta)), self.operand(self.lit(tb))))
            self.emit("reduce [%s]" % " ".join(exprs))
            for e in exprs:
                self.emit(e)
            return
        if k in (1, 2):
            # a function's body, called with arguments of one pair of types and then of others
            body = self.fn_shape(self.op_expr("x", "y"))
            self.emit("fx: func [x y /local r t] [%s]" % body)
            pairs = [self.pair() for _ in range(self.n(1, 6))]
            first = pairs[0]
            calls = [first] * self.n(1, 3) + pairs[1:] + [first]
            for a, b in calls:
                self.emit("fx %s %s" % (self.lit(a), self.lit(b)))
            return
        if k == 3:
            # a loop whose operands change type round by round
            n = self.n(2, 5)
            self.emit("va: %s" % self.values(n + 1, self.pick(None, self.typ())))
            self.emit("vb: %s" % self.values(n + 1, self.pick(None, self.typ())))
            e = self.op_expr("a1", "b1")
            use = self.pick("append/only out tr [%s]" % e, "append/only out %s" % e, "t: %s" % e,
                            "append/only out reduce [%s]" % e, "append/only out (%s)" % e)
            body = "a1: %s b1: %s %s" % (self.pick("pick va i", "va/(i)", "va/:i"),
                                         self.pick("pick vb i", "vb/(i)", "vb/(1 + i - 1)"), use)
            if self.chance(0.3):
                body += " " + self.alloc()
            if self.chance(0.4):
                # in a function, a count of its own set before the picks: a round that can give up
                # (its picks read as they run, the count put back where one cannot be taken)
                body = "c2: c2 + 1 " + body.replace("va/:i", "va/(i)")
                if self.chance(0.5):
                    body = body.replace("append/only out ", "append out ")
                if self.chance(0.3):
                    self.emit("va/%d: %s" % (self.n(1, n), self.pick("does [7]", "\"s\"", "none", "[1]", "3x4")))
                self.emit("fz: func [va vb /local out c2 a1 b1 t] [out: copy [] c2: 0 %s reduce [c2 out]]" %
                          self.counted(n, body))
                for _ in range(self.n(1, 3)):
                    self.emit("fz va vb")
                return
            self.emit("out: copy [] " + self.counted(n, body) + " out")
            return
        if k == 4:
            # a loop in a function, its argument's type changed by the loop
            n = self.n(2, 4)
            e = self.op_expr("x", "y")
            self.emit("va: %s" % self.values(n, self.pick(None, self.typ())))
            self.emit("fy: func [x y /local r] [r: copy [] repeat i %d [append/only r %s x: pick va i] r]" % (
                n, self.pick(e, "tr [%s]" % e)))
            for _ in range(self.n(1, 3)):
                self.emit("fy %s %s" % tuple(self.lit(t) for t in self.pair()))
            return
        # rounds that only compute (closed), their words then given values of another type
        e = self.op_expr("a1", "b1")
        self.emit("a1: %s b1: %s" % (self.lit("integer"), self.lit("integer")))
        # the expression alone, or tested by any, all or either, which closed rounds take too
        e = self.pick(e, "any [%s %s]" % (e, self.op_expr("b1", "a1")), "all [%s %s]" % (self.op_expr("b1", "i"), e),
                      "either %s [%s] [%s]" % (self.op_expr("a1", "i"), e, self.op_expr("b1", "a1")))
        self.emit("run1: func [n /local t] [t: 0 repeat i n [t: %s] t]" % e)
        for _ in range(self.n(2, 4)):
            self.emit("run1 3")
            self.emit("%s: %s" % (self.pick("a1", "b1"), self.lit()))

    def fn_shape(self, e):
        """A function body holding the expression e in one of the places an expression stands."""
        return self.pick(e, "reduce [%s %s]" % (e, self.lit()), "either %s [1] [2]" % e, "(%s)" % e,
                         "r: copy [] repeat i 3 [append/only r %s] r" % e, "t: none repeat i 3 [t: %s] t" % e,
                         "if %s [return 'yes] 'no" % e, "t: 0 loop 2 [t: t + 1] reduce [t %s]" % e,
                         "r: copy [] foreach v [1 2] [append/only r (%s)] r" % e,
                         "either x = y [%s] [reduce [%s]]" % (e, e), "all [%s]" % e,
                         # a chosen block of one expression, read in place where it can be
                         "either x = y [x] [%s]" % e, "switch/default x [1 [y] 2 [:y]] [%s]" % e,
                         "case [x = 1 [y] x = y [%s] true [x]]" % e,
                         "r: copy [] i: 0 while [i < 2] [i: i + 1 append/only r %s] r" % e)

    def counted(self, n, body):
        """A loop of n rounds, its round's number in i (from 1)."""
        return self.pick(
            "repeat i %d [%s]" % (n, body),
            "i: 0 loop %d [i: i + 1 %s]" % (n, body),
            "i: 0 while [i < %d] [i: i + 1 %s]" % (n, body),
            "i: 0 until [i: i + 1 %s i >= %d]" % (body, n),
            "foreach i [%s] [%s]" % (" ".join(str(x) for x in range(1, n + 1)), body),
            "foreach [i w9] [%s] [%s]" % (" ".join("%d x" % x for x in range(1, n + 1)), body),
            "foreach [w9 i] make map! [%s] [%s]" % (" ".join('"k%d" %d' % (x, x) for x in range(1, n + 1)), body),
            "c1: 0 forall va [c1: c1 + 1 i: c1 if i <= %d [%s]]" % (n, body))

    # ---- functions in loops --------------------------------------------------------------------
    def call_use(self, h):
        """A call of what h holds, its value kept."""
        return self.pick("append out %s 10" % h, "append out %s 10 3" % h, "append/only out tr [%s 10]" % h,
                         "append out %s %s 2" % (h, h), "append out (%s 4) + 1" % h, "t: %s 5 append out t" % h,
                         "append out 10 op1 (%s 3)" % h, "append/only out tr [10 %s 3]" % h,
                         "append/only out reduce [%s 1]" % h, "append out either %s 1 [1] [2]" % h)

    def funcs_loop(self):
        self.leaves()
        fs = [self.pick(":inc", ":dbl", ":inc", ":dbl", ":negate", ":sq", ":cat", ":k7", ":sub2", ":abs",
                        ":op1", "7", "none", ":twice") for _ in range(self.n(2, 6))]
        self.emit("fs: reduce [%s]" % " ".join(fs))
        n = len(fs)
        use = self.call_use("h")
        more = ""
        if self.chance(0.3):
            more = " h: %s" % self.callable_or_value()
        if self.chance(0.25):
            more += " " + self.alloc()
        loop = self.pick(
            "foreach h fs [%s%s]" % (use, more),
            "repeat i %d [h: pick fs i %s%s]" % (n, use, more),
            "h: :inc repeat i %d [%s h: pick fs i%s]" % (n, use, more),
            "q: fs while [not tail? q] [h: first q q: next q %s%s]" % (use, more),
            "q: fs loop %d [h: first q q: next q %s%s]" % (n, use, more),
            "q: fs until [h: first q q: next q %s%s tail? q]" % (use, more),
            "forall fs [h: first fs %s%s]" % (use, more),
            "forall fs [%s]" % self.call_use("fs/1"),
            "remove-each h copy fs [%s%s false]" % (use, more),
            "out: collect [foreach h fs [keep h 10%s]]" % more,
            "foreach [h k] fs [%s %s]" % (use, self.call_use("k")))
        where = self.n(0, 3)
        if where == 0:
            self.emit("out: copy [] %s out" % loop)
        elif where == 1:
            self.emit("run1: func [n /local h t] [out: copy [] %s out]" % loop)
            for _ in range(self.n(2, 3)):
                self.emit("run1 1")
        elif where == 2:
            # the loop run again after its word holds something else
            self.emit("out: copy [] %s out" % loop)
            self.emit("h: %s" % self.callable_or_value())
            self.emit("out: copy [] %s out" % loop)
        else:
            self.emit("out: copy [] loop 2 [%s] out" % loop)
        if self.chance(0.4):
            # rounds of calls through a word the rounds in between rebind
            self.emit("run2: func [n /local t] [t: 0 repeat i n [t: t + h i] t]")
            for _ in range(self.n(2, 4)):
                self.emit("h: %s" % self.pick(":inc", ":dbl", ":sq", ":negate", ":k7", "7", ":abs"))
                self.emit("run2 3")

    # ---- words given functions in rounds -------------------------------------------------------
    def stored(self):
        """A word given a function (`h: :inc`) in a loop's rounds, around reads of it and calls
        through it in the round, in functions the round calls (however deep), and in loops around
        it that give it a value again."""
        self.leaves()
        get = lambda: self.pick(":inc", ":dbl", ":k7", ":sq", ":negate", ":op1", ":h", ":k", ":twice", ":cat")
        self.emit("h: %s" % self.pick(":inc", "5", "none", ":k7"))
        self.emit("k: %s" % self.pick(":dbl", ":k7", "3"))
        # functions reading the word, calling through it, or calling one that does
        self.emit("run1: func [] [%s]" % self.pick("h", "h 3", "k7", "reduce [:h]", "either function? :h [1] [h]"))
        self.emit("run2: func [x] [%s]" % self.pick("x + run1", "run1 x", "reduce [run1 x]", "x * 2", "k x"))
        first = self.pick("h: %s" % get(), "")
        use = self.pick("append/only out tr [run2 i]", "append/only out tr [run1]", "append out i",
                        "append/only out tr [h i]", "t: i", "append/only out tr [k i]", "append/only out run2 i",
                        "t: run1", "append/only out run1", "t: t + run2 i")
        last = self.pick("h: %s" % get(), "k: %s" % get(), "h: %s k: %s" % (get(), get()), "")
        body = " ".join(x for x in (first, use, last, self.alloc() if self.chance(0.2) else "") if x)
        inner = self.counted(self.n(2, 4), body)
        reset = self.pick("h: 5", "h: :k7", "h: none", "k: 2", "")
        shape = self.n(0, 3)
        if shape == 0:
            self.emit("out: copy [] loop 3 [%s %s] out" % (reset, inner))
        elif shape == 1:
            self.emit("cf: func [n /local t] [out: copy [] loop n [%s %s] out]" % (reset, inner))
            self.emit("cf 2")
            self.emit("cf 3")
        elif shape == 2:
            self.emit("ob: make object! [h: :inc t: none run: func [] [out: copy [] %s out]]" % inner)
            self.emit("ob/run")
            self.emit("reduce [ob/run :ob/h]")
        else:
            self.emit("out: copy [] %s out" % inner)
            self.emit("h: %s" % self.callable_or_value())
            self.emit("out: copy [] %s reduce [out :h :k]" % inner)
        self.emit("tr [run1]")

    # ---- words rebound mid-expression ----------------------------------------------------------
    def rebind(self):
        self.leaves()
        self.emit("h: :inc")
        self.emit("swap1: func [] [h: %s 0]" % self.callable_or_value())
        k = self.n(0, 8)
        if k == 0:
            self.emit("reduce [h 1 (h: %s 5) h 1]" % self.callable_or_value())
        elif k == 1:
            self.emit("reduce [h 1 swap1 h 1 h 2]")
        elif k == 2:
            self.emit("out: copy [] repeat i 4 [append/only out tr [h i] h: pick reduce [%s] i] out" % " ".join(
                self.callable_or_value() for _ in range(4)))
        elif k == 3:
            self.emit("w: :op1")
            self.emit("out: copy [] repeat i 3 [append/only out tr [10 w 3] w: pick reduce [%s] i] out" % " ".join(
                self.pick(":sub2", ":op2", ":inc", ":add", ":op1", "7") for _ in range(3)))
        elif k == 4:
            # a set-word's new operator applied to the value it was given
            self.emit('bw: [w: make op! func [x y] [x * 100 + y] w %s]' % self.lit("integer"))
            self.emit("out: copy [] loop 3 [w: %s append/only out tr bw] out" % self.pick(":add", ":inc", ":op2",
                                                                                       "7", ":sub2"))
        elif k == 5:
            # an operator itself rebound and put back, mid-loop
            # (nothing it is rebound to uses the word: no recursion)
            new = self.pick("make op! func [a b] [multiply a b]", "make op! :subtract", "func [a b] [subtract a b]",
                            ":add", "7")
            word = self.pick("+", "*", "-")
            self.emit("out: copy [] repeat i 4 [append/only out tr [i %s 2] if i = 2 [set '%s %s] "
                      "if i = 3 [set '%s select saved* '%s]] out" % (word, word, new, word, word))
        elif k == 6:
            native = self.pick("first", "length?", "negate", "append")
            self.emit("run1: func [x] [reduce [first [1 2] length? [1 2] negate 3 append copy [1] x]]")
            self.emit("run1 5")
            self.emit("set '%s %s" % (native, self.pick(":negate", ":inc", ":dbl", "7", ":k7")))
            self.emit("tr [run1 5]")
            self.emit("set '%s select saved* '%s" % (native, native))
            self.emit("run1 5")
        elif k == 7:
            # set's words written in place: the call's and the script's, given a block's values or
            # one value, callables and operators among them, and what the native refuses
            words = self.pick("[x h]", "[h]", "[x y h]", "'h", "'x", "[x 1]", "[x h:]", "[]", "[y x]")
            given = self.pick("reduce [%s]" % " ".join(self.callable_or_value() for _ in range(self.n(0, 3))),
                              self.callable_or_value(), "[1 2]", "()", "reduce [1 ()]", "next [4 5 6]", "i")
            self.emit("run1: func [n /local x y] [out: copy [] repeat i n [append/only out tr [set %s %s] "
                      "append/only out tr [h 1]] reduce [out :x :y]]" % (words, given))
            self.emit("tr [run1 3]")
            self.emit("h: :inc")
        else:
            self.emit("t: h 1 + (h: %s 2)" % self.callable_or_value())
            self.emit("t: reduce [h 3 h 3]")

    # ---- objects -----------------------------------------------------------------------------
    def objects(self):
        self.leaves()
        self.emit("o: make object! [v: 1 f: func [n] [n + v] g: func [n] [f n * 2] sub: make object! "
                  "[f: func [n] [n - 1]]]")
        n = self.n(2, 40)
        change = self.pick("o: make o [v: i]", "o: copy o", "set 'o make o []",
                           "o: make object! [v: i f: func [n] [n - v] g: func [n] [f n] sub: o/sub]",
                           "o/f: %s" % self.callable_or_value(), "o/f: pick reduce [%s] i %% 2 + 1" % " ".join(
                               self.callable_or_value() for _ in range(2)),
                           "o/f: func [n] [n * 100]", "o/v: o/v + 1", "o/sub: make o/sub [f: :dbl]",
                           "o: make o [f: %s]" % self.callable_or_value(),
                           "o: make o [v: v + i w: :v]", "o: make o [v: i * 2 f: func [n] [n + v]]",
                           "o: make o [v: get in self 'v]")
        use = self.pick("append out o/f 1", "append/only out tr [o/f 1]", "append out o/g 2",
                        "append/only out tr [o/g 2]", "append out o/sub/f 3", "t: o/f 4 append out t",
                        "append/only out tr [o/f 1 + o/g 1]")
        body = self.pick("%s %s" % (change, use), "%s %s" % (use, change))
        if self.chance(0.4):
            body += " " + self.alloc()
        if self.chance(0.3):
            body += " if i % 7 = 0 [gc]"
        loop = "repeat i %d [%s]" % (n, body)
        if self.chance(0.5):
            self.emit("out: copy [] %s out" % loop)
        else:
            self.emit("run1: func [x /local t] [out: copy [] %s out]" % loop)
            self.emit("run1 1")
            self.emit("run1 1")
        if self.chance(0.4):
            self.emit("os: reduce [o make o [v: 5] make object! [v: 0 f: func [n] [n] g: :f]]")
            self.emit("out: copy [] foreach ob os [append/only out tr [ob/f 3] append/only out tr [ob/g 3]] out")

    # ---- copies of one prototype's methods -----------------------------------------------------
    def copies(self):
        """Objects made from a prototype (and from each other), each with its own copy of the
        methods: interleaved calls, each copy called past its walked calls into its compiled ones,
        reading and setting its own fields, calling its siblings by their words; between the calls
        one copy's body or nested block changed in place, a field given another function (of
        another arity, or another copy's), the prototype's method replaced, copies dropped and the
        memory collected."""
        self.leaves()
        inner = self.pick("either k > 0 [n: n + k] [n: n - 1]", "if k > 2 [n: n * 2]",
                          "loop 2 [n: n + step]", "n: n + (k * step)", "foreach x [1 2] [n: n + x]",
                          "n: n + any [all [k > 1 step] 0]", "n: n + length? tag",
                          "n: n + switch/default k [1 [10] 2 [20] 3 [30] 4 [40]] [0]",
                          "n: n + switch/default tag [\"ab\" [1] \"1\" [2] \"2\" [3] \"x\" [4]] [0]",
                          "n: n + first reduce [(self/step) [k]]")
        self.emit("pr: make object! [n: 0 step: 1 tag: \"ab\" peer: none "
                  "bump: func [k] [%s n] use: func [] [bump 1 bump 2] peek: func [] [n * 2 + step] "
                  "hop: func [k] [bump k either all [peer k > 0] [peer/hop k - 1] [n]]]" % inner)
        # Functions calling the copies' methods through their arguments, and a comparator so.
        self.emit("via: func [c k] [c/bump k] seen: func [c] [c/peek + c/peek] by-peek: func [a b] [a/peek < b/peek] "
                  "via2: func [f k] [f k]")
        made = self.pick("make pr []", "make pr [step: i]", "make pr [tag: form i]", "copy pr",
                         "make pr [bump: func [k] [k * 100]]", "make pr [bump: %s]" % self.callable_or_value(),
                         "make pr [step: \"s\"]")
        self.emit("cs: collect [repeat i %d [keep %s]]" % (self.n(2, 5), made))
        if self.chance(0.5):
            self.emit("c: make last cs [n: 5] append cs c")
        if self.chance(0.4):
            self.emit("repeat i length? cs [if i > 1 [cs/:i/peer: pick cs i - 1]]")
        change = self.pick("append body-of :c/bump bind [n: n + 1000] c",
                           "change/part find body-of :c/bump 'n bind [n * -1] c 1",
                           "append first find body-of :c/bump block! 7",
                           "c/bump: func [k] [k - 1]", "c/bump: :sub2", "c/bump: get in first cs 'bump",
                           "c/use: func [] [n]", "c/use: bind func [] [n + 1] c", "c/peek: 3", "c/peek: func [] [n]", "pr/bump: func [k] [0]", "c/step: 1.5", "c/step: none",
                           "remove back tail cs gc", "cs/1: make pr [] gc", "c/tag: 7",
                           "attempt [append first first find body-of :c/bump block! \"b\"]")
        use = self.pick("foreach c cs [append out c/use]", "foreach c cs [append/only out tr [c/bump 2]]",
                        "foreach c cs [append out c/hop 3]", "append/only out tr [cs/1/use]",
                        "foreach c cs [append/only out tr [c/use c/n]]", "foreach c cs [append/only out tr [via c 2]]",
                        "foreach c cs [append/only out tr [seen c]]", "foreach c cs [append/only out tr [via2 :c/bump 2]]",
                        "append/only out tr [collect [foreach c sort/compare copy cs :by-peek [keep c/n]]]")
        n = self.n(3, 9)
        at = self.n(1, n)
        body = "%s if i = %d [c: pick cs %d %s]" % (use, at, self.n(1, 3), change)
        if self.chance(0.3):
            body += " " + self.alloc()
        loop = "repeat i %d [%s]" % (n, body)
        if self.chance(0.5):
            self.emit("out: copy [] %s out" % loop)
        else:
            self.emit("run1: func [x /local c] [out: copy [] %s out]" % loop)
            self.emit("run1 1")
        self.emit("out: copy [] foreach c cs [append/only out tr [c/n]] out")

    # ---- copies whose bodies are made at their first need ---------------------------------------
    def lent(self):
        """Objects made from a prototype whose methods' bodies are made when first called or
        reflected: between the makes and those first calls the prototype's body changed in place
        (appended to, a nested block changed, bound elsewhere), copies made of copies not yet made,
        objects and prototypes dropped and the memory collected. Each copy must be its make's."""
        self.leaves()
        self.emit("pl: make object! [n: 1 k: 2 f: func [x] [either x > 0 [n + x] [k]] g: func [] [n * k] "
                  "h: func [x] [f x + g]]")
        change = self.pick("append body-of :pl/f [+ 1]", "append fifth body-of :pl/f [* 2]",
                           "change fifth body-of :pl/f [k - n]", "bind body-of :pl/g make object! [n: 5 k: 6]",
                           "insert body-of :pl/g [n +]", "pl/f: func [x] [x * 3]", "pl: make pl [n: 4]",
                           "clear sixth body-of :pl/f", "append/only body-of :pl/h [x]")
        made = self.pick("make pl [n: i]", "make pl []", "copy pl", "make last ls [k: i]", "make first ls []")
        use = self.pick("append out o/f i", "append out o/g", "append/only out tr [o/h i]",
                        "append/only out tr [body-of :o/f]", "append/only out tr [mold :o/g]")
        n = self.n(3, 8)
        at = self.n(1, n)
        self.emit("ls: reduce [make pl []]")
        body = "append ls %s if i = %d [%s] o: pick ls random length? ls %s" % (made, at, change, use)
        if self.chance(0.3):
            body += " if i % 3 = 0 [remove ls gc]"
        self.emit("out: copy [] random/seed 7 repeat i %d [%s] out" % (n, body))
        self.emit("out: copy [] foreach o ls [append/only out tr [o/h 1]] out")

    # ---- functions made again from one body ------------------------------------------------------
    def made_again(self):
        """Functions made by func in a loop from one body, or from bodies compose makes (alike or
        differing in a literal), kept in a block and called in rounds, through other functions'
        arguments and directly, or made at each call through an argument; between the rounds one of them changed in place, replaced, or made
        from another argument list, and the memory collected."""
        self.leaves()
        inner = self.pick("x + 1", "x * k7 x", "either x > 2 [x - 1] [x + 10]", "x + length? form x",
                          "if x > 3 [x: x * 2] x", "x + y", "any [all [x > 1 x] 0]", "x + \"a\"",
                          # bodies that cannot run closed: blocks handed on, a literal block
                          # each copy keeps, a loop over one, a block made
                          "ap1 func [y] [y + 1] x", "length? append [] x", "foreach v [1 2] [x: x + v] x",
                          "first reduce [x + 1 x]")
        arg_list = self.pick("[x]", "[x /local y]", "[x y]")
        body = self.pick("[%s]" % inner, "compose [%s + (i // 3)]" % inner, "compose [(i // 2) + %s]" % inner)
        other = self.pick("func [y x] [%s]" % inner, "func [x] [x]", ":negate", "func %s [%s]" % (arg_list, inner))
        self.emit("mk1: func [n] [collect [repeat i n [keep either i = %d [%s] [func %s %s]]]]"
                  % (self.n(0, 9), other, arg_list, body))
        self.emit("ap1: func [f x] [f f x] ap2: func [f x] [f x 2]")
        call = "f i 2" if arg_list == "[x y]" else "f i"
        thru = "ap2 :f i" if arg_list == "[x y]" else self.pick("ap1 :f i", "ap1 :f 3")
        self.emit("fs: mk1 %d" % self.n(3, 12))
        use = self.pick("foreach f fs [append/only out tr [%s]]" % call,
                        "foreach f fs [append/only out tr [%s]]" % thru,
                        "repeat i length? fs [f: pick fs i append/only out tr [%s]]" % call,
                        "repeat i %d [append/only out tr [ap1 func [x] [%s] i]]" % (self.n(2, 6), inner))
        change = self.pick("", "poke body-of first fs 1 'x", "append body-of last fs [+ 0]",
                           "fs/1: func [x] [x - 1]", "fs: mk1 4", "gc", "append fs mk1 2",
                           "change body-of second fs [7]")
        self.emit("run1: func [n /local f] [out: copy [] loop n [%s] %s loop n [%s] out]" % (use, change, use))
        self.emit("tr [run1 %d]" % self.n(1, 4), "tr [run1 2]")

    # ---- methods called through a word the body sets to an object it makes ---------------------
    def local_methods(self):
        """A function whose body makes an object and calls its method through the local holding it
        (`o: make pr [...] o/m 3`), called again and again, from a loop in another function too:
        the methods' loops read and set the object's own fields; between the calls the prototype's
        method replaced by a value, a native or a function of another arity, the prototype made
        anew, a field given another type, and the memory collected."""
        self.leaves()
        inner = self.pick("v + x", "foreach y t [v: v + y] v + x", "repeat y x [v: v + 1] v",
                          "either x > 2 [v: v * x] [v - x]", "while [x > 0] [x: x - 1 v: v + 2] v",
                          "loop 2 [t: append copy t x] length? t")
        self.emit("pr: make object! [v: 1 t: [1 2] m: func [x] [%s]]" % inner)
        made = self.pick("make pr [v: i]", "make pr [t: reduce [i i]]", "copy pr", "make pr []",
                         "make pr [m: %s]" % self.callable_or_value(), "make object! [v: 0 m: func [x y] [x - y]]",
                         "make pr [m: func [x] [x * 100]]")
        call = self.pick("o/m 3", "o/m i", "c: o/m 2 c + o/v", "o/m o/v", "o/v: o/m 1 o/v")
        change = self.pick("pr/m: func [x y] [x + y]", "pr/m: 5", "pr/m: :negate", "pr/m: func [] [v]",
                           "pr: make object! [v: 9 m: func [x] [x]]", "gc", "pr/v: \"s\"", "pr/t: none", "")
        self.emit("run1: func [i /local o c] [o: %s %s]" % (made, call))
        self.emit("run2: func [n /local o c] [collect [repeat i n [o: %s keep/only tr [%s]]]]" % (made, call))
        n = self.n(2, 7)
        self.emit("out: copy [] repeat k %d [append/only out tr [run1 k] if k = %d [%s]] out"
                  % (n, self.n(1, n), change))
        self.emit("tr [run2 %d]" % self.n(1, 5), "tr [run2 3]")

    # ---- paths through a local the body sets later, paths with parens among words ---------------
    def late_paths(self):
        """A function whose body sets a local and then calls a method through it (`p: pick vs i
        p/m 2`), the local holding nothing as the body compiles: objects of two prototypes, then
        another value (a method of another arity, a block, a map, none, a field that holds no
        function), then objects again, each result followed by a value of the body's own; and a
        path with parens or get-words among its words (`vs/(i)/v`, `vs/:i/v`) read in a loop over the
        same values."""
        self.emit("pa: make object! [v: 1 m: func [x] [v: v + x v]]")
        self.emit("pb: make object! [v: 10 k: 2 m: func [x] [x * k + v]]")
        odd = self.pick("make pa [v: 5]", "make object! [v: 0 m: func [x y] [x - y]]", "[m 7 v 2]",
                        "make map! [m 3 v 4]", "none", "5", "make pb [m: 3]", "make pa [m: :negate]",
                        "make object! [v: \"s\" m: func [x] [v]]", "make pa [v: make object! [v: 2]]")
        self.emit("vs: reduce [make pa [] make pb [] make pa [v: 3] %s make pb [k: 5]]" % odd)
        call = self.pick("p/m 2", "p/m i", "p/m 1 + i", "p/m p/v", "either 3 < p/m 1 [1] [2]", "p/v + p/m 2")
        self.emit("late: func [i /local p c] [p: pick vs i c: %s reduce [c i]]" % call)
        order = self.pick("[1 2 3 1 2 4 5 1 2]", "[1 1 1 4 2 2 4]", "[4 1 2 3 5]", "[2 3 2 3 2 3 4 1]")
        if self.chance(0.3):
            self.emit("gc")
        self.emit("out: copy [] loop %d [foreach i %s [append/only out tr [late i]]] out" % (self.n(1, 3), order))
        read = self.pick("vs/(i)/v", "vs/(i + 0)/v + 1", "vs/(i)/k", "vs/(1)/v + vs/(i)/v", "vs/(i)/m",
                         "vs/:i/v", "vs/:i/k + vs/1/v", "vs/:i/m")
        self.emit("pv: func [i /local s] [s: 0 loop 2 [s: s + %s] s]" % read)
        self.emit("collect [repeat i 5 [keep/only tr [pv i]]]", "collect [foreach i [1 2 1 4] [keep/only tr [pv i]]]")

    # ---- the block given to make, run for each object a loop makes ------------------------------
    def make_blocks(self):
        """Objects made in a loop from one block written in the loop (`make spo [a: i ...]`), which
        sets and reads the new object's fields, branches, loops, calls, makes another object and
        reads a field of it through a path; between the rounds the prototype, the block or a field
        of the prototype changes, or the memory is collected."""
        self.emit("spo: make object! [a: 0 b: 0 c: none k: 1]", "spq: make object! [x: 0 y: 0]")
        part = self.pick("b: a * k", "if odd? i [b: a + 1]", "b: either a > 3 [a] [0 - a]",
                         "repeat j 3 [b: b + j]", "c: make spq [x: a y: x + 1] b: c/y",
                         "c: make spq [x: i] c/y: b", "b: a + length? form a", "b: self/a",
                         "case [a > 4 [b: 1] true [b: 2]]", "b: dbl a", "w: a + 1 b: w",
                         "while [b < a] [b: b + 2]", "c: reduce [a b]")
        block = "[a: i %s]" % part
        change = self.pick("", "spo: make spo [z: 1]", "spo/k: i", "gc", "if i = 3 [spo: make spo [k: :+]]",
                           "if i = 2 [append sp1 [b: 0]]", "spo: make spq [a: 1 b: 2 c: 3]")
        read = self.pick("reduce [o/a o/b]", "o/b", "reduce [o/a o/b o/c]", "words-of o")
        made = "o: make spo %s" % self.pick(block, "sp1")
        self.emit("sp1: %s" % block)
        loop = "repeat i %d [%s append/only out tr [%s] %s]" % (self.n(2, 9), made, read, change)
        if self.chance(0.5):
            self.emit("out: copy [] %s out" % loop)
        else:
            self.emit("run1: func [n /local o] [out: copy [] %s out]" % loop)
            self.emit("tr [run1 1]", "tr [run1 1]")

    # ---- fields of objects read and set in rounds, picks of a grid at places words give ----------
    def fields(self):
        self.emit("pr: make object! [x: 1.0 y: 2 m: 0.5]")
        odd = self.pick("make pr [x: 4]", "make object! [m: 1 y: 3 x: 2.0]", "make make pr [] [z: 1]",
                        "make object! [x: 1.0 m: 2]", "5", "none", "make pr [y: func [] [7]]",
                        "make pr [m: make object! [k: 1]]", "make object! [x: 1 y: 2 m: 3 on-change*: "
                        "func [wd ov nv] [a1: nv]]", "[1 2]", "make pr [y: \"s\"]")
        self.emit("a1: 0 cs: reduce [make pr [] make pr [y: 5] %s make pr [x: 0]]" % odd)
        if self.chance(0.5):
            self.emit("swap %s %s" % (self.pick("cs", "next cs"), self.pick("back tail cs", "cs")))
        read = self.pick("c/x + c/y", "c/x * c/m + (c/x * c/y)", "c/m * c/m", "c/y", "(c/x) + c/x")
        sets = self.pick("c/x: c/x + c/m", "c/y: c/y * 2", "c/x: c/x - (c/y * c/m) c/y: c/y + 1",
                         "c/m: c/x", "")
        more = self.pick("", "if c/y > 4 [c: first cs]", "if t > 10 [cs/2: 8]", "c/x: 1",
                         "if t > 3 [break]", "cs/1: make pr [x: t]")
        body = "t: t + (%s) %s %s" % (read, sets, more)
        loop = self.pick("foreach c cs [%s]", "forall cs [c: first cs %s]", "repeat i length? cs [c: cs/:i %s]")
        self.emit("run1: func [cs /local c t] [t: 0 %s t]" % (loop % body))
        self.emit("tr [run1 cs]", "tr [run1 cs]", "out: copy [] foreach c cs [append/only out tr [c/x]] out")
        # a grid picked at places the call's own words give, and words outside it (i, j)
        self.emit("b2: [[1 2 3] [4 5 6] [7 8 9]]")
        place = self.pick("g/:up/:j", "g/:i/:lf", "g/:up/:lf", "g/:i/:j", "g/:j/:up", "g/:lf/2", "g/2/:lf")
        change = self.pick("", "lf: 0", "up: 'w", "i: 4", "j: \"a\"", "poke g 2 [1]", "g: [7 8]",
                           "poke g 1 5", "lf: j - 2")
        self.emit("run2: func [g n /local up lf s] [s: 0 repeat i n [up: either i = 1 [n] [i - 1] "
                  "repeat j n [lf: either j = 1 [n] [j - 1] s: s + %s %s]] s]" % (place, change))
        self.emit("tr [run2 copy/deep b2 3]", "tr [run2 copy/deep b2 %d]" % self.n(2, 4))

    # ---- series and maps changed by the rounds over them ----------------------------------------
    def series(self):
        self.emit("b2: copy [1 2 3 4]")
        self.emit("s2: copy \"abc\"")
        self.emit("m2: make map! [a 1 b 2 c 3]")
        self.emit("m3: make map! [\"a\" 1 \"b\" 2 c 3 4 4]")
        k = self.n(0, 11)
        # Growth bounded by the rounds run so far (each adds to out): a series' own length, counted
        # from a position forall moves or after remove-each removed, may stay small for ever.
        grow = "if (length? out) < 12 [append b2 %s]" % self.pick("v * 10", "0", "length? b2", "[9]")
        if k == 0:
            s = "foreach v b2 [append out v %s]" % grow
        elif k == 1:
            s = "forall b2 [append out b2/1 if b2/1 = %d [remove b2] %s]" % (self.n(1, 4), grow.replace("v", "b2/1"))
        elif k == 2:
            s = "remove-each v b2 [append out v %s %s]" % (grow, self.pick("odd? v", "v > 2", "none", "true"))
        elif k == 3:
            s = "repeat i 4 [append out pick b2 i poke b2 i %s %s]" % (self.pick("i * 2", "'x", "none", "b2/1 + 1"),
                                                                       self.pick("take b2", "insert b2 0",
                                                                                 "clear next b2", "reverse b2", ""))
        elif k == 4:
            s = "q: b2 while [not tail? q] [append out q/1 q: next q %s]" % grow
        elif k == 5:
            s = "foreach c s2 [append out c if (length? out) < 6 [append s2 uppercase form c]]"
        elif k == 6:
            s = "foreach [k v] m2 [append out k m2/:k: v * 2 if (length? m2) < 6 [put m2 to-word rejoin " \
                "[form k \"x\"] 0]]"
        elif k == 7:
            s = "foreach [k v] m2 [append out k %s]" % self.pick("remove/key m2 k", "put m2 k none",
                                                                 "put m2 'b 20", "remove/key m2 'c",
                                                                 "m2/a: v + 1")
        elif k == 8:
            s = "foreach k keys-of m2 [append out select m2 k put m2 k %s]" % self.pick("1", "'x", "none")
        elif k == 9:
            s = "repeat i 3 [foreach v b2 [append out v * i] %s]" % self.pick("append b2 i", "take b2",
                                                                            "b2: copy [7]", "insert b2 i")
        elif k == 10:
            # find on a map whose value is only tested, or kept, with keys put and removed meanwhile
            s = "foreach v [\"a\" \"B\" 'c 4 \"zz\" \"a\" c] [%s]" % self.pick(
                "if find m3 v [append out v]", "if not find m3 v [put m3 v length? out]",
                "unless find m3 v [append out 0]", "append out either find m3 v [1] [2]",
                "append out not find m3 v", "either find m3 v [remove/key m3 v] [put m3 v 1]",
                "append out find m3 v", "if kk: find m3 v [append out kk if string? kk [append kk \"!\"]]")
        else:
            s = "foreach v b2 [b2: next b2 append out v]"
        if self.chance(0.5):
            self.emit("out: copy [] %s reduce [out b2 s2 m2 m3]" % s)
        else:
            self.emit("run1: func [x /local kk] [out: copy [] %s reduce [out b2 m3]]" % s)
            self.emit("run1 1")
            self.emit("b2: copy [5 6]")
            self.emit("run1 1")

    # ---- throw, catch, break and return in loops in functions ----------------------------------
    def control(self):
        loop = self.pick("foreach v [1 2 3 4 5] [%s]", "repeat v 5 [%s]", "v: 0 while [v < 5] [v: v + 1 %s]",
                         "v: 0 loop 5 [v: v + 1 %s]", "v: 0 until [v: v + 1 %s v >= 5]",
                         "q: [1 2 3 4 5] forall q [v: q/1 %s]", "remove-each v [1 2 3 4 5] [%s false]")
        exit = self.pick("if v = x [return v * 10]", "if v = x [break]", "if v = x [throw v]",
                         "if v = x [break/return v]", "if v < x [continue]", "if v = x [exit]",
                         "if v = x [throw/name v 'nm]", "if v = x [1 / 0]",
                         "if v = x [cause-error 'user 'message [v]]", "if v = x [return tr [v + \"a\"]]")
        inner = "r: r + v " + exit
        body = "r: 0 " + (loop % inner) + " r"
        wrap = self.pick("%s", "catch [%s]", "catch/name [%s] 'nm", "tr [%s]", "attempt [%s]",
                         "either x > 2 [%s] [0]", "loop 1 [%s]")
        self.emit("cf: func [x /local r v q] [%s]" % (wrap % body))
        k = self.n(0, 3)
        if k == 0:
            for x in range(0, 7, self.n(1, 3)):
                self.emit("cf %d" % x)
        elif k == 1:
            self.emit("out: copy [] repeat i 6 [append/only out tr [cf i]] out")
        elif k == 2:
            self.emit("out: copy [] foreach i [3 1 6 2] [append/only out cf i] out")
        else:
            self.emit("catch [repeat i 5 [append out: [] cf i if i = 3 [throw out]]]")

    # ---- comparators that change what they sort -------------------------------------------------
    def sort(self):
        self.emit("b2: copy [5 3 1 4 2]")
        cmp = self.pick("func [p q] [p < q]", "func [p q] [append out p p > q]",
                        "func [p q] [if (length? head b2) < 8 [append b2 0] p < q]",
                        "func [p q] [poke b2 1 9 p < q]", "func [p q] [either p < q [-1] [either p = q [0] [1]]]",
                        "func [p q] [cmp: :greater? p < q]", "func [p q] [reverse b2 p < q]",
                        "func [p q] [p = q]", "func [p q] [1 / 0]", "func [p q] [none]", ":lesser?",
                        "func [p q] [take b2 p < q]")
        self.emit("cmp: %s" % cmp)
        k = self.n(0, 2)
        if k == 0:
            self.emit("out: copy [] sort/compare b2 :cmp reduce [b2 out]")
        elif k == 1:
            self.emit("out: copy [] repeat i 3 [sort/compare b2 func [p q] [either odd? i [p < q] [p > q]] "
                      "append/only out copy b2] out")
        else:
            self.emit("b2: copy/deep [[1 5] [3 2] [2 9]]")
            self.emit("out: copy [] loop 3 [sort/compare b2 func [p q] [p/2 < q/2] append/only out copy b2] out")
        self.emit("b2")

    # ---- keep from inner functions --------------------------------------------------------------
    def collect(self):
        self.leaves()
        self.emit("fs: reduce [:inc :dbl :negate]")
        self.emit(self.pick(
            "collect [kp: func [n] [keep n * 2] repeat i 3 [kp i]]",
            "collect [kp: func [n] [keep :negate keep n] kp 1 kp 2]",
            "collect [foreach h fs [keep h 10]]",
            "collect [repeat i 4 [keep/only reduce [i] if i = 2 [keep 'two]]]",
            "collect [kp: func [n] [repeat j n [keep j]] repeat i 3 [kp i]]",
            "collect [kp: func [n] [if n > 1 [keep n exit] keep 0] foreach i [1 2 3] [kp i]]",
            "collect/into [repeat i 3 [keep i * 2]] copy [0]",
            "collect [repeat i 3 [keep collect [keep i keep i * 10]]]"))
        self.emit("kp: func [n] [collect [repeat i n [keep i * n]]]")
        self.emit("out: copy [] repeat i 3 [append/only out kp i] out")
        # A body collect keeps a copy of, changed between its calls (or by its own run): each
        # call means a copy of the body as it reads then.
        self.emit("cb: copy/deep [keep 1 loop 2 [keep \"ab\"] keep [x y]]")
        self.emit("out: copy [] loop 2 [append/only out collect cb]")
        self.emit(self.pick(
            "append cb [keep 3]", "cb/2: 5", "append cb/5/2 \"c\"", "reverse cb/7",
            "poke cb/5 2 \"z\"", "uppercase cb/5/2", "insert cb/5 [keep 0]", "clear at cb 6",
            "remove/part cb 2", "bind cb/7 make object! [x: 1]",
            "append cb [s: \"\" append s \"q\" keep s]"))
        self.emit("loop 2 [append/only out collect cb] out")

    # ---- reactions and change handlers ---------------------------------------------------------
    def react(self):
        if self.chance(0.5):
            self.emit("rr: make reactor! [x: 1]")
            self.emit("a1: 0 react [a1: rr/x * 2]")
            setter = "rr/x: "
        else:
            self.emit("rr: make object! [x: 1 on-change*: func [wd ov nv] [a1: nv * 10]]")
            self.emit("a1: 0")
            setter = "rr/x: "
        k = self.n(0, 3)
        if k == 0:
            self.emit("out: copy [] repeat i 4 [%si append out a1] out" % setter)
        elif k == 1:
            self.emit("run1: func [n /local t] [t: 0 repeat i n [%si t: t + a1] t]" % setter)
            self.emit("run1 3")
            self.emit("run1 4")
        elif k == 2:
            self.emit("o2: make object! [x: 1]")
            self.emit("t: 0 repeat i 4 [%si t: t + a1 if i = 2 [rr: o2]] t" % setter)
        else:
            self.emit("n1: 0 c1: 0 while [all [a1 < 50 c1 < 10]] [c1: c1 + 1 %sc1] reduce [a1 c1]" % setter)

    # ---- a program: a few of the above ------------------------------------------------------
    def program(self):
        kinds = [self.ops] * 6 + [self.funcs_loop] * 3 + [self.stored] * 2 + [self.rebind] * 2 + [self.objects] * 2 + [self.copies] * 2 + [self.lent] * 2 + [self.made_again] * 2 + \
                [self.local_methods] * 2 + [self.late_paths] * 2 + \
                [self.series] * 2 + [self.control] * 2 + [self.make_blocks] * 2 + \
                [self.sort, self.collect, self.react, self.fields]
        kinds = [k for k in kinds if k.__name__ not in self.without] or [self.ops]
        chosen = [self.r.choice(kinds) for _ in range(self.n(1, 3))]
        # Natives and operators rebound stay so until the statement putting them back: last, so that
        # no loop after it counts with a rebound +.
        for kind in sorted(chosen, key=lambda k: k == self.rebind):
            kind()
        return self.lines
