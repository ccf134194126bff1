#!/usr/bin/python3
"""Runs the examples of Markdown documents and checks that each gives the result the document shows,
so the tutorial and the README cannot go stale.

An example is a fenced block whose info string starts with `zub`, or a `console` block:

```zub                a console session: lines `>> code` (the code may go on over the following
                      lines while a block, paren or braced string is open), each followed by the
                      exact output the console prints for it (`== result`, printed lines, error
                      reports), up to the next `>>` line. A line `...` alone stands for any lines
                      of output (a window's place on the screen, say).
```zub gui            the same in `zub` without a display (the GUI library's words, no window).
```zub display        the same in `zub` on a display; checked only with --display (under xvfb-run),
                      after the document's `zub gui` blocks, which it may use. There zub opens no
                      console, so each input goes through a step that prints as the console's
                      command step does.
```zub file=NAME      a file's text, written to NAME (its folders made) before anything runs.
```console            lines `$ command` run by bash, each followed by its exact output.

The blocks of a kind run in one session in document order, in a fresh folder that holds a link
`build` to the programs' folder, so `build/zub-cli` reads as it does from the source tree. Files
are written first, then the console sessions run, then the `console` commands. While they run, a
local HTTP server serves that folder: `localhost:8000` in the code stands for its port.

usage: check_examples.py [--display] BUILD-DIR DOCUMENT...
"""
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

PROMPT = "\u00a4> "  # three characters, as long as ">> ", so results are cut at the same column
DOC_PORT = "localhost:8000"
TIMEOUT = 600


class Example:
    def __init__(self, code, expected, line):
        self.code = code  # lines of input
        self.expected = expected  # lines of output shown
        self.line = line  # the input's first line in the document (1-based)


class Block:
    def __init__(self, kind, arg, lines, line):
        self.kind = kind  # "zub", "gui", "display", "file" or "console"
        self.arg = arg  # the file name of a file block
        self.lines = lines  # the block's text, line by line
        self.line = line  # the line of its first text line in the document


def read_blocks(path):
    """The document's example blocks; any other fenced block is left alone."""
    blocks = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^```(\S*)\s*(.*)$", lines[i])
        if not m:
            i += 1
            continue
        info, rest = m.group(1), m.group(2).strip()
        start = i + 1
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        i += 1
        if info == "zub":
            if rest == "":
                blocks.append(Block("zub", None, body, start + 1))
            elif rest in ("gui", "display"):
                blocks.append(Block(rest, None, body, start + 1))
            elif rest.startswith("file="):
                blocks.append(Block("file", rest[5:], body, start + 1))
            else:
                sys.exit(f"{path}:{start}: unknown zub block kind {rest!r}")
        elif info == "console":
            blocks.append(Block("console", None, body, start + 1))
    return blocks


def leaves_open(code):
    """Whether Zub source text leaves a block, paren or braced string open at its end."""
    depth = 0  # brackets and parens open
    braces = 0  # braced string nesting
    i = 0
    n = len(code)
    while i < n:
        c = code[i]
        if braces:
            if c == "^":
                i += 1
            elif c == "{":
                braces += 1
            elif c == "}":
                braces -= 1
        elif c == ";":
            while i < n and code[i] != "\n":
                i += 1
        elif c == '"':
            i += 1
            while i < n and code[i] not in '"\n':
                if code[i] == "^":
                    i += 1
                i += 1
        elif c == "{":
            braces = 1
        elif c in "[(":
            depth += 1
        elif c in "])":
            depth -= 1
        i += 1
    return depth > 0 or braces > 0


def read_examples(block, path):
    """A session block's inputs with their shown outputs."""
    examples = []
    lines = block.lines
    i = 0
    while i < len(lines):
        if not lines[i].startswith(">> "):
            sys.exit(f"{path}:{block.line + i}: expected a line `>> code`, found {lines[i]!r}")
        start = i
        code = [lines[i][3:]]
        i += 1
        while leaves_open("\n".join(code)) and i < len(lines):
            code.append(lines[i])
            i += 1
        expected = []
        while i < len(lines) and not lines[i].startswith(">> "):
            expected.append(lines[i])
            i += 1
        examples.append(Example(code, expected, block.line + start))
    return examples


def tidy(lines):
    """Output lines without trailing spaces or trailing empty lines (Markdown keeps neither)."""
    out = [line.rstrip() for line in lines]
    while out and out[-1] == "":
        out.pop()
    return out


def matches(expected, actual):
    """Whether the shown lines match the output; a line `...` matches any run of lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


class Checker:
    def __init__(self, build, work, port):
        self.build = build
        self.work = work
        self.port = port
        self.failures = 0
        self.env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, ".config"),
                        XDG_CACHE_HOME=os.path.join(work, ".cache"), COLUMNS="80", LINES="25")

    def local(self, text):
        return text.replace(DOC_PORT, f"localhost:{self.port}")

    def shown(self, text):
        return text.replace(f"localhost:{self.port}", DOC_PORT)

    def report(self, path, example, actual):
        self.failures += 1
        print(f"{path}:{example.line}: the example does not give what the document shows")
        print("  code:")
        for line in example.code:
            print(f"    {line}")
        print("  shown:")
        for line in tidy(example.expected):
            print(f"    {line}")
        print("  given:")
        for line in actual:
            print(f"    {line}")

    def compare(self, path, examples, outputs):
        for example, output in zip(examples, outputs):
            actual = tidy(self.shown(output).split("\n"))
            if not matches(tidy(example.expected), actual):
                self.report(path, example, actual)

    def run_console(self, path, examples, program, env):
        """Feeds the inputs to the read-eval-print loop and answers each one's output."""
        text = 'system/console/prompt: "' + PROMPT + '" ()\n'
        for example in examples:
            text += self.local("\n".join(example.code)) + "\n"
        result = subprocess.run(program, input=text.encode(), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, cwd=self.work, env=env, timeout=TIMEOUT)
        out = result.stdout.decode("utf-8", "replace")
        first = out.find(PROMPT)
        if first < 0:
            self.failures += 1
            print(f"{path}: the console gave no prompt; its output:\n{out}")
            return
        pieces = out[first + len(PROMPT):].split(PROMPT)
        outputs = []
        for example, piece in zip(examples, pieces):
            # The continuation cue shown for each further line of the input: "[    " and the like.
            for _ in example.code[1:]:
                piece = re.sub(r"^.    ", "", piece, count=1)
            outputs.append(piece)
        if len(pieces) != len(examples) + 1:
            self.failures += 1
            print(f"{path}: the console read {len(pieces) - 1} inputs where the document has "
                  f"{len(examples)}; it stopped with:\n{pieces[-1]}")
        elif result.returncode != 0 or pieces[-1].strip():
            self.failures += 1
            print(f"{path}: the console ended with status {result.returncode} after:\n{pieces[-1]}")
        self.compare(path, examples, outputs)

    def run_display(self, path, examples, checked):
        """Runs the inputs in `zub --test` on the display (where zub would open its console window
        instead of reading standard input): each through a step that prints what the console's
        command step prints, its results cut to 80 columns. Only the `checked` ones are compared;
        the others set up what they use (the headless run checks them)."""
        script = [
            "doc-run: func [code [string!] /local result] [",
            '    prin "' + PROMPT + '"',
            "    set/any 'result try/all/keep [do load/all code]",
            "    case [",
            '        error? :result [print form :result print ""]',
            "        not unset? :result [",
            "            result: either float? :result [form/part :result 82] [mold/part :result 82]",
            '            if 77 < length? result [clear change at result 74 "..."]',
            '            print ["==" result]',
            "        ]",
            "    ]",
            "]",
        ]
        for example in examples:
            script.append("doc-run " + mold_string(self.local("\n".join(example.code))))
        script.append('print "' + PROMPT + '"')
        file = os.path.join(self.work, "display-examples.zub")
        with open(file, "w", encoding="utf-8") as f:
            f.write("\n".join(script) + "\n")
        result = subprocess.run([os.path.join(self.build, "zub"), "--test", file],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.work,
                                env=self.env, timeout=TIMEOUT)
        out = result.stdout.decode("utf-8", "replace")
        out = re.sub(r"[^\n]*: \d+ cases?, \d+ failed\s*$", "", out)
        first = out.find(PROMPT)
        pieces = out[first + len(PROMPT):].split(PROMPT) if first >= 0 else []
        if len(pieces) != len(examples) + 1 or result.returncode != 0:
            self.failures += 1
            print(f"{path}: the display run ended with status {result.returncode}; its output:\n{out}")
        lines = {e.line for e in checked}
        pairs = [(e, o) for e, o in zip(examples, pieces) if e.line in lines]
        self.compare(path, [e for e, _ in pairs], [o for _, o in pairs])

    def run_commands(self, path, block):
        lines = block.lines
        i = 0
        while i < len(lines):
            if not lines[i].startswith("$ "):
                sys.exit(f"{path}:{block.line + i}: expected a line `$ command`, found {lines[i]!r}")
            example = Example([lines[i][2:]], [], block.line + i)
            i += 1
            while i < len(lines) and not lines[i].startswith("$ "):
                example.expected.append(lines[i])
                i += 1
            result = subprocess.run(["bash", "-c", self.local(example.code[0])], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, cwd=self.work, env=self.env, timeout=TIMEOUT)
            actual = tidy(self.shown(result.stdout.decode("utf-8", "replace")).split("\n"))
            if not matches(tidy(example.expected), actual):
                self.report(path, example, actual)

    def check(self, path, display):
        blocks = read_blocks(path)
        for block in blocks:
            if block.kind == "file":
                os.makedirs(os.path.dirname(os.path.join(self.work, block.arg)), exist_ok=True)
                with open(os.path.join(self.work, block.arg), "w", encoding="utf-8") as f:
                    f.write("\n".join(block.lines) + "\n")
        cli = [e for b in blocks if b.kind == "zub" for e in read_examples(b, path)]
        gui = [e for b in blocks if b.kind == "gui" for e in read_examples(b, path)]
        shown = [e for b in blocks if b.kind == "display" for e in read_examples(b, path)]
        headless = dict(self.env, DISPLAY="", WAYLAND_DISPLAY="")
        if display:
            if shown:
                everything = [e for b in blocks if b.kind in ("gui", "display") for e in read_examples(b, path)]
                self.run_display(path, everything, shown)
            return
        if cli:
            self.run_console(path, cli, [os.path.join(self.build, "zub-cli")], self.env)
        if gui:
            self.run_console(path, gui, [os.path.join(self.build, "zub"), "--cli"], headless)
        for block in blocks:
            if block.kind == "console":
                self.run_commands(path, block)


def mold_string(text):
    """A Zub string literal of the text."""
    out = ['"']
    for c in text:
        if c == '"':
            out.append('^"')
        elif c == "^":
            out.append("^^")
        elif c == "\t":
            out.append("^-")
        elif c == "\n":
            out.append("^/")
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    args = sys.argv[1:]
    display = bool(args) and args[0] == "--display"
    if display:
        args = args[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(args[0])
    failures = 0
    for path in args[1:]:
        work = tempfile.mkdtemp(prefix="zub-doc-")
        try:
            os.symlink(build, os.path.join(work, "build"))
            handler = lambda *a, **k: QuietHandler(*a, directory=work, **k)
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            # A short poll: shutdown waits for it, once per document.
            threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True).start()
            checker = Checker(build, work, server.server_address[1])
            checker.check(path, display)
            server.shutdown()
            failures += checker.failures
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{failures} example(s) failed" if failures else "every example gives what is shown")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
