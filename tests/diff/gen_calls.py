"""Programs of calls, loops, conditionals, paths, floats, strings, maps, errors, series changed and
read round by round, functions whose bodies change while they run, words rebound to values of
other types, and recursion kept shallow (every function returns at once unless its first argument
is from 1 to 6, and every call within a function passes that argument less one)."""

# The words these programs set, each reset by the prelude's fresh before a program.
WORDS = ["a", "b", "c", "i", "w1", "w2", "w3", "w4", "u1", "u2", "u3", "u4", "t", "y", "f", "g", "h",
         "fl", "s", "blk", "m", "nest", "o"]

GLOBALS = ["a", "b", "c"]  # words any statement may set, to values of any type
FUNCS = ["f", "g", "h"]


class Calls:
    def __init__(self, rng):
        self.r = rng
        self.in_func = False  # within a function's body: x (read only) and y are its own
        self.loops = 0  # loops around the statement: break and continue may end a round

    def pick(self, *items):
        return self.r.choice(items)

    def chance(self, p):
        return self.r.random() < p

    # ---- expressions --------------------------------------------------------------------------
    def int_lit(self):
        return str(self.pick(0, 1, 2, 3, 5, -1, -7, 100, 2147483647, -2147483648, self.r.randint(-50, 50)))

    def int_atom(self):
        opts = [self.int_lit, lambda: self.pick(*GLOBALS), lambda: "o/x", lambda: "blk/1",
                lambda: "(length? blk)", lambda: "(pick blk 2)", lambda: "m/k", lambda: "(first blk)",
                lambda: self.pick("length? blk", "pick blk 2", "first blk"),
                # calls of library functions that are one read, read in place as arguments
                lambda: self.pick("last blk", "(last nest/1)", "first last nest", "(first blk) + last blk"),
                # places parens give: any value, past the end, a paren that sets or calls
                lambda: self.pick("blk/(%s)" % self.int_lit(), "nest/(1 + 1)/1", "blk/(length? blk)",
                                  "m/(%s)" % self.pick("'k", "'j", "1"), "blk/(%s)" % self.pick(*GLOBALS),
                                  "nest/2/(a: 1)", "blk/(f 1)")]
        if self.in_func:
            opts += [lambda: "x", lambda: "x", lambda: "y"]
        if self.loops:
            opts += [lambda: "i", lambda: "i", lambda: self.pick("blk/:i", "nest/:i/2", "nest/2/:i", "blk/(i + 1)",
                                                               "nest/(i)/(3 - i)", "nest/:i/(i - 1)")]
        return self.r.choice(opts)()

    def int_expr(self, d):
        if d <= 0 or self.chance(0.3):
            return self.int_atom()
        k = self.r.randint(0, 11)
        if k <= 3:
            # operators strictly left to right, chains of two or three
            e = self.int_atom()
            for _ in range(self.r.randint(1, 3)):
                e += " %s %s" % (self.pick("+", "-", "*", "+", "-", "//", "%", ">>", "<<"), self.int_atom())
            return e
        if k == 4:
            return "(%s)" % self.int_expr(d - 1)
        if k == 5:
            return "%s %s (%s)" % (self.int_atom(), self.pick("+", "*", "-"), self.int_expr(d - 1))
        if k == 6 and not (self.in_func and self.loops):
            return self.call(d - 1)
        if k == 7:
            if self.chance(0.3):
                # switch with its blocks in place, a case or the default taken
                cases = "%s [%s] %s %s [%s]" % (self.int_lit(), self.int_expr(d - 1), self.int_lit(),
                                                self.int_lit(), self.int_expr(d - 1))
                if self.chance(0.4):
                    return "switch/default %s [%s] [%s]" % (self.int_atom(), cases, self.int_expr(d - 1))
                if self.chance(0.5):
                    return "case [%s [%s] %s [%s] true [%s]]" % (self.cond(d - 1), self.int_expr(d - 1), self.cond(d - 1),
                                                                self.int_expr(d - 1), self.int_expr(d - 1))
                if self.chance(0.3):
                    # a switch among string cases, found by their text (a table of them where compiled)
                    return 'switch/default form %s ["0" [%s] "1" [%s] "2" "3" [%s] "-1" [%s]] [%s]' % (
                        self.int_atom(), self.int_expr(d - 1), self.int_expr(d - 1), self.int_expr(d - 1),
                        self.int_expr(d - 1), self.int_expr(d - 1))
                return "switch %s [%s]" % (self.int_atom(), cases)
            return "either %s [%s] [%s]" % (self.cond(d - 1), self.int_expr(d - 1), self.int_expr(d - 1))
        if k == 8:
            return "o/m %s" % self.int_expr(d - 1)
        if k == 9:
            return self.pick("add", "subtract", "multiply", "max", "min") + " %s %s" % (
                self.int_atom(), self.int_expr(d - 1))
        if k == 10:
            return "pick blk %s" % self.int_expr(d - 1)
        return self.pick("abs", "negate", "to integer!", "absolute") + " " + self.int_atom()

    def float_expr(self, d):
        return self.pick("1.5", "fl", "fl * 2", "%s / 2" % self.int_atom(), "to float! %s" % self.int_atom(),
                         "fl + %s" % self.int_expr(d - 1), "0.1 + 0.2", "%s + 0.5" % self.int_atom(),
                         "square-root 2", "1e300 * 1e300")

    def str_expr(self, d):
        return self.pick('"abc"', "s", "form %s" % self.int_atom(), 'append copy s "z"',
                         "rejoin [s %s]" % self.int_atom(), "mold blk", "copy/part s 2", "s/1",
                         'join "x" %s' % self.int_atom(), "uppercase copy s", "reverse copy s")

    def any_expr(self, d):
        k = self.r.randint(0, 12)
        if k <= 4:
            return self.int_expr(d)
        if k == 5:
            return self.float_expr(d)
        if k == 6:
            return self.str_expr(d)
        if k == 7:
            return self.cond(d)
        if k == 8:
            return self.pick("none", "copy blk", "[1 2 3]", "'word", "#issue", "1x2", "10:30",
                             "find blk 2", "select m 'k", "o/y", "m/j", "to block! s", "reduce [a b]")
        if k == 9:
            return self.pick("1 / 0", 'a + "x"', "pick none 1", "o/nothing", "undefined-word",
                             "cause-error 'user 'message [%s]" % self.int_atom(), "make error! \"boom\"",
                             "do make error! \"raised\"", "to integer! \"q\"", "2147483647 + 1",
                             "-2147483648 - 1", "100000 * 100000", "blk/10", "first []")
        if k == 10:
            if self.chance(0.3):
                # a block of any expressions reduced, calls and errors among them
                return "reduce [%s %s]" % (self.int_expr(d - 1), self.any_expr(d - 1))
            return "catch [%s]" % self.block(d - 1, thrown=True)
        if k == 11:
            return "try [%s]" % self.block(d - 1)
        return "%s %s" % (self.pick("any", "all"), "[%s %s]" % (self.cond(d - 1), self.int_expr(d - 1)))

    def cond(self, d):
        a, b = self.int_expr(d - 1), self.int_atom()
        return self.pick("%s < %s" % (a, b), "%s = %s" % (a, b), "%s > %s" % (a, b), "%s <> %s" % (a, b),
                         "%s <= %s" % (a, b), "even? %s" % b, "zero? %s" % b, "not %s < %s" % (b, a),
                         "integer? %s" % b, "any [%s < 0 %s]" % (b, a), "all [%s %s > 1]" % (a, b), "true",
                         "none",
                         # characters of a string at places, compared with each other or a character:
                         # seldom true, as a condition true round after round may grow a series for ever
                         "s/%s %s %s" % (self.pick(":i" if self.loops else "1", "2", "(%s)" % b, ":a"),
                                         self.pick("=", "==", "<"),
                                         self.pick('#"L"', '#"a"', "s/1", "s/(length? s)", "s/:a")))

    def call(self, d):
        fn = self.pick(*FUNCS)
        if self.in_func:
            first = "x - 1"  # so every chain of calls within functions ends
        else:
            first = self.pick(self.int_lit(), self.int_atom(), "3", "6", "2")
        # Now and then an operator for y: a word of the body after an expression then continues it.
        second = self.pick(":+", ":*") if self.chance(0.08) else self.int_atom()
        return "%s %s %s" % (fn, first, second)

    # ---- statements ---------------------------------------------------------------------------
    def target(self):
        opts = GLOBALS + ["o/x", "o/y", "blk/2", "m/k", "fl", "s/1"]
        if self.in_func:
            opts += ["y", "y", "t"]
        return self.r.choice(opts)

    def stmt(self, d, thrown=False):
        k = self.r.randint(0, 28)
        if k <= 4:
            t = self.target()
            e = self.any_expr(d) if t in GLOBALS or t in ("y", "t") else self.int_expr(d)
            if t == "fl":
                e = self.float_expr(d)
            if t == "s/1":
                e = self.pick("#\"q\"", "65", "\"no\"")
            return "%s: %s" % (t, e)
        if k == 5:
            return "if %s [%s]" % (self.cond(d), self.block(d - 1, thrown))
        if k == 6:
            return "either %s [%s] [%s]" % (self.cond(d), self.block(d - 1, thrown), self.block(d - 1, thrown))
        if k == 7:
            return "unless %s [%s]" % (self.cond(d), self.block(d - 1, thrown))
        if k in (8, 9) and d > 0:
            return self.loop(d, thrown)
        if k == 10:
            return "append blk %s" % self.any_expr(d)
        if k == 11:
            return "append s %s" % self.pick("\"x\"", "form %s" % self.int_atom(), "#\"c\"")
        if k == 12 and not (self.in_func and self.loops):
            return self.call(d)
        if k == 13:
            return "print [%s]" % self.any_expr(d)
        if k == 14 and not self.in_func:
            return self.define(d)
        if k == 15:
            # a function rebound, to another function or to a value of another type
            return "%s: %s" % (self.pick(*FUNCS), self.pick(":f", ":g", ":h", "7", "\"text\"", ":add", "none"))
        if k == 16:
            # a body changed while it may run
            return "append body-of :%s %s" % (self.pick(*FUNCS), self.pick("[+ 1]", "[* 2]", "[y]", "[- x]",
                                                                          "[a: x]", "[1.5]"))
        if k == 17:
            return "poke blk %s %s" % (self.pick("1", "2", "3"), self.pick(self.any_expr(d), ":f", ":pk"))
        if k == 18:
            if self.chance(0.4):
                # a place a paren gives set: the value first, then the paren
                return "%s: %s" % (self.pick("blk/(%s)" % self.int_atom(), "nest/(%s)/1" % self.int_atom(),
                                             "m/(%s)" % self.pick("'k", "'j", "a")), self.any_expr(d))
            return "m/%s: %s" % (self.pick("k", "j"), self.any_expr(d))
        if k == 19:
            return "o: make o [x: %s]" % self.int_expr(d)
        if k == 20 and self.loops:
            return "if %s [%s]" % (self.cond(d), self.pick("break", "continue", "break/return %s" % self.int_atom()))
        if k == 21 and thrown:
            return "if %s [throw %s]" % (self.cond(d), self.int_expr(d))
        if k == 22 and self.in_func:
            return "if %s [return %s]" % (self.cond(d), self.any_expr(d))
        if k == 24 and not self.in_func:
            # a loop calling functions round after round: what closed rounds and closed calls take
            return "repeat i %d [%s: %s i %s]" % (self.r.randint(2, 8), self.pick(*GLOBALS), self.pick(*FUNCS),
                                                 self.int_atom())
        if k == 25:
            # methods called round after round, one setting its object's fields
            return "repeat i %d [%s: %s + o/%s %s]" % (self.r.randint(1, 6), self.pick(*GLOBALS), self.pick(*GLOBALS),
                                                      self.pick("m", "p"), self.pick("i", self.int_atom()))
        if k == 26:
            # calls through paths of refinements, their arguments of any type
            if self.chance(0.3):
                return "%s: rv/%s %s %s" % (self.pick(*GLOBALS), self.pick("by", "twice/by", "by/twice", "twice"),
                                           self.int_atom(), self.any_expr(d - 1))
            return self.pick("take/last blk", "append/only blk reduce [%s]" % self.int_atom(), "poke blk 1 last blk",
                             "copy/part s %s" % self.int_atom(), "find/last blk %s" % self.int_atom(),
                             "copy/part blk %s" % self.int_expr(d))
        if k == 27:
            return self.lean_loop(d)
        if k == 28:
            # a body that only picks and computes, given blocks holding functions now and then
            held = self.pick("blk", "nest/1", "reduce [:f 2]", "[]", "reduce [1 :g]", "nest")
            if self.chance(0.4):
                # operators and branches on picks read in place: values of every type, holders
                # that are no blocks, places of other types, functions that give the run up
                other = self.pick("blk", "nest/2", "[1 2.5]", "reduce [1 :g]", "[1 \"s\"]", "s", "none",
                                  "[]", "reduce [%s %s]" % (self.int_atom(), self.int_atom()))
                place = self.pick("1", "2", "i", "'k", "0", "1.5")
                if self.chance(0.5):
                    return "repeat i %d [%s: tr [pc %s %s %s]]" % (self.r.randint(1, 6), self.pick(*GLOBALS),
                                                                held, other, place)
                return "%s: tr [pc %s %s %s]" % (self.pick(*GLOBALS), held, other, place)
            if self.chance(0.5):
                return "repeat i %d [%s: pk %s i]" % (self.r.randint(2, 12), self.pick(*GLOBALS), held)
            return "%s: pk %s %s" % (self.pick(*GLOBALS), held, self.int_atom())
        if k == 23:
            return "blk: %s" % self.pick("[1 2 3]", "copy [4 5 6]", "\"str\"", "reduce [%s]" % self.int_atom(),
                                         "next blk", "none")
        return self.any_expr(d)

    def lean_loop(self, d):
        # rounds that change series and maps and read them, each change seen by the reads after it
        n = self.r.randint(1, 4)
        word = "y" if self.in_func else self.pick(*GLOBALS)
        return self.pick(
            "repeat i %d [append blk %s]" % (n, self.int_expr(d - 1)),
            "repeat i %d [append s pick \"abc\" i %% 3 + 1]" % n,
            "repeat i %d [insert blk %s %s: %s + length? blk]" % (n, self.int_atom(), word, word),
            "repeat i %d [poke blk 1 (pick blk 2) + %s]" % (n, self.int_atom()),
            "foreach v copy blk [append blk v %s: select blk v]" % word,
            "repeat i %d [put m 'k %s %s: select m 'k]" % (n, self.int_atom(), word),
            "repeat i %d [put m i %s]" % (n, self.int_atom()),
            "foreach v [1 2 3] [%s: length? find blk v]" % word,
            # rounds that change a cell and then pick, given up where a pick meets a function: the
            # change put back and made once by the plain road
            "repeat i %d [poke blk i %s %s: blk/(i + 1)]" % (n, self.int_atom(), word),
            "repeat i %d [swap at blk 1 at blk i %s: %s + blk/:i]" % (n, word, word),
            "repeat i %d [blk/:i: %s %s: pick blk i + 1]" % (n, self.int_atom(), word),
            "repeat i %d [nest/:i/2: %s %s: nest/2/:i]" % (n, self.int_atom(), word),
            "repeat i %d [poke blk 2 %s swap at blk 1 at blk 2 %s: blk/(i)]" % (n, self.int_atom(), word),
            # a value set before the pick: put back as the round gives up, so it is added once
            "repeat i %d [%s: %s + i if blk/:i [%s: %s + 1]]" % (n, word, word, word, word))

    def block(self, d, thrown=False):
        return " ".join(self.stmt(d, thrown) for _ in range(self.r.randint(1, 3)))

    def loop(self, d, thrown):
        self.loops += 1
        # A counter of its own, which nothing else sets: a function's loops (which make no calls)
        # have theirs, so a call in a loop cannot set the loop's.
        w = "%s%d" % ("u" if self.in_func else "w", self.loops)
        n = self.r.randint(0, 5 if not self.in_func else 3)
        k = self.r.randint(0, 5)
        body = self.block(d - 1, thrown)
        self.loops -= 1
        if k == 0:
            return "repeat i %d [%s]" % (n, body)
        if k == 1:
            return "loop %d [i: 0 %s]" % (n, body)
        if k == 2:
            return "%s: 0 while [%s < %d] [%s: %s + 1 i: %s %s]" % (w, w, n, w, w, w, body)
        if k == 3:
            return "foreach i copy [1 2 3] [%s]" % body
        if k == 4:
            # a continue skips the condition at the end: the counter ends the loop at the start too
            return "%s: 0 until [%s: %s + 1 if %s > %d [break] i: %s %s %s >= %d]" % (
                w, w, w, w, max(n, 1), w, body, w, max(n, 1))
        return "for i 1 %d 1 [%s]" % (n, body)

    def body(self, me):
        # A guard first (so recursion stays shallow), then statements ending in a value.
        self.in_func = True
        back = self.pick("0", "x", "1.5", "none", "y", "0", "x")
        # The guard's forms: the last ones run closed by the compiled forms.
        guard = self.pick("if any [not number? x x < 1 x > 6] [return %s]" % back,
                          "if x < 1 [return %s] if x > 6 [return %s]" % (back, back),
                          "if x < 1 [return %s] if x > 6 [return %s]" % (back, back),
                          "if x > 6 [return %s] if x < 1 [return %s]" % (back, back))
        if self.chance(0.7):
            # the shapes closed runs take: integers, conditionals, returns, calls of functions like
            # itself (itself most often)
            own = "%s x - 1 %s" % (me, self.pick("y", "y + 1", "x", "0"))
            shape = self.pick("either x < 2 [x] [(%s) + %s]" % (own, own),
                              "either x = 1 [y] [y + %s]" % own,
                              "either x < 2 [y] [x + (%s) * 2]" % own,
                              "t: x + y either x < 3 [t] [t - %s]" % own,
                              "if x = 3 [return %s] x * y" % own,
                              "either x < 2 [1] [(%s) + %s]" % (own, self.call(1)),
                              "a: a + 1 either x < 2 [a] [%s]" % own,
                              "x * 1000000 + %s" % own,
                              "either x < 2 [1.5] [x + %s]" % own,"either x < 2 [x] [(%s) + %s]" % (self.call(1), self.call(1)),
                              "either x = 1 [y] [y + %s]" % self.call(1),
                              "t: x * 2 if t > %s [return t - 1] t + %s" % (self.int_lit(), self.int_atom()),
                              "a: x + y %s" % self.call(1), "x + y", "y: y + 1 x * y",
                              "either x < 3 [%s] [x - %s]" % (self.int_expr(1), self.call(1)))
            b = guard + " " + shape
        else:
            b = guard + " " + self.block(2) + " " + self.int_expr(1)
        if self.chance(0.3):
            # Expressions making values, followed by or reading a local that may hold an operator.
            made = self.pick("t: uppercase mold form x y", "t: reduce [form x y 1 copy s]",
                             "t: reduce [copy/part s 2 mold x] y", "t: lowercase trim copy s x",
                             "t: reduce [form y mold x] t")
            b = guard + " " + made + " " + b[len(guard) + 1:]
        self.in_func = False
        return b

    def define(self, d):
        fn = self.pick(*FUNCS)
        spec = self.pick("[x y /local t]", "[x y /local t]", "[x y]", "[x [integer!] y /local t]",
                         "[x y [any-type!] /local t]")
        return "%s: func %s [%s]" % (fn, spec, self.body(fn))

    def program(self):
        lines = []
        for fn in FUNCS:
            lines.append(self.define(2))
        for _ in range(self.r.randint(6, 16)):
            lines.append(self.stmt(3))
        return lines


