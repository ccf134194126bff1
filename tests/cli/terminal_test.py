#!/usr/bin/env python3
"""zub-cli at a terminal (a pty), as its user meets it: editing keys, history within and across
sessions, Tab completion, Ctrl-C while code runs, at the prompt and in a script, Ctrl-D, hidden
input, and a history file that cannot be written, is kept through a link, is cut back while
another session appends, is no regular file or is huge. Every wait is for the text it expects,
with a generous bound. usage: terminal_test.py path/to/zub-cli"""

import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

ZUB = os.path.abspath(sys.argv[1])
BOUND = 60  # seconds any one expected text may take (sanitizer builds are slow)
KEYS = {"up": "\x1b[A", "down": "\x1b[B", "left": "\x1b[D", "right": "\x1b[C", "home": "\x1b[H",
        "end": "\x1b[F", "ctrl-left": "\x1b[1;5D", "ctrl-c": "\x03", "ctrl-d": "\x04", "ctrl-r": "\x12",
        "ctrl-u": "\x15", "tab": "\t", "enter": "\r", "backspace": "\x7f"}
passed = failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAIL {name}\n  {detail}")


class Session:
    """zub-cli on a pty of 100 columns; `seen` is everything it wrote, `mark` where a check starts."""

    def __init__(self, home, *args, config=None):
        env = dict(os.environ, HOME=home, TERM="xterm", LANG="C.UTF-8", COLUMNS="100")
        env.pop("LC_ALL", None)
        env["XDG_CONFIG_HOME"] = config or os.path.join(home, "config")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(home)
            os.execve(ZUB, [ZUB, *args], env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        self.seen = b""
        self.mark = 0
        self.status = None

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # the other side closed: the program ended
            data = b""
        if not data:
            raise EOFError
        self.seen += data
        return True

    def expect(self, pattern, name, counted=True):
        """Waits for the regular expression in what came since the mark; moves the mark past it."""
        regex = re.compile(pattern.encode() if isinstance(pattern, str) else pattern)
        deadline = time.monotonic() + BOUND
        while True:
            found = regex.search(self.seen, self.mark)
            if found:
                self.mark = found.end()
                if counted:
                    check(name, True)
                return True
            try:
                if not self.read(max(0.0, deadline - time.monotonic())) and time.monotonic() >= deadline:
                    break
            except EOFError:
                break
        check(name, False, f"wanted {pattern!r}, got {self.seen[self.mark:][-400:]!r}")
        return False

    def settle(self, editing=True):
        """Waits until the terminal is in the mode the program reads in: the line editor's (no
        canonical input) or hidden input's (no echo). Keys typed before that are the terminal's."""
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline:
            lflag = termios.tcgetattr(self.fd)[3]
            hidden = lflag & termios.ICANON and not lflag & termios.ECHO
            if (editing and not lflag & termios.ICANON) or (not editing and hidden):
                return
            time.sleep(0.01)
        check("the terminal's mode changes", False, f"lflag {lflag:#x}")

    def prompt(self):
        """Waits for the prompt and the line editor reading."""
        if not self.seen.endswith(b">> "):
            self.expect(r">> $", "the prompt", counted=False)
        self.settle()

    def send(self, *parts):
        for part in parts:
            os.write(self.fd, KEYS.get(part, part).encode())

    def line(self, text, name, result):
        """Types a command at the prompt and waits for its result."""
        self.prompt()
        self.send(text, "enter")
        self.expect(result, name)

    def keys(self, *parts):
        """Types keys at the prompt, once the line editor reads."""
        self.prompt()
        self.send(*parts)

    def finish(self):
        """Reads to the end and returns the exit status; a program that does not end is killed."""
        deadline = time.monotonic() + BOUND
        try:
            while time.monotonic() < deadline:
                self.read(0.5)
        except EOFError:
            pass
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        while pid == 0 and time.monotonic() < deadline:
            time.sleep(0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid == 0:
            os.kill(self.pid, signal.SIGKILL)
            _, status = os.waitpid(self.pid, 0)
            check("the program ends", False, f"it was still running: {self.seen[-200:]!r}")
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


with tempfile.TemporaryDirectory() as home:
    config = os.path.join(home, "config")
    history = os.path.join(config, "Zub-Console", "cli-history")

    # ---- editing keys, history within the session, completion -------------------------------------
    z = Session(home)
    z.expect(r"Type HELP", "the banner")
    z.line('1 + 2', "a result", r"== 3\r\n")
    # Left over the closing quote and a character, then insert: the caret moves.
    z.keys('print "ac"', "left", "left", "b", "enter")
    z.expect(r"\nabc\r\n", "left moves the caret, typing inserts there")
    # Home, then typing at the start; End, then typing at the end.
    z.keys('1 + 1', "home", "probe ", "end", " + 1", "enter")
    z.expect(r"\n3\r\n== 3\r\n", "home and end")
    # A character of two bytes is one to the caret and to backspace.
    z.keys('print "aéb"', "left", "left", "backspace", "enter")
    z.expect(r"\nab\r\n", "backspace takes a whole UTF-8 character")
    # A word move with Ctrl and the arrow.
    z.keys('print "one" "two"', "ctrl-left", "ctrl-left", "ctrl-left", "probe ", "enter")
    z.expect(r"\none\r\n", "ctrl-left moves by words")
    # Up recalls the last line; twice, the one before.
    z.keys("up", "up", "enter")
    z.expect(r"\nab\r\n", "up twice recalls the line before the last")
    z.keys("up", "up", "up", "down", "enter")
    z.expect(r"\none\r\n", "down comes back")
    # Ctrl-R searches back through the history.
    z.keys("ctrl-r", "abc", "enter")
    z.expect(r"\nabc\r\n", "ctrl-r finds a line by its text")
    # Tab: a unique word is completed, several are listed, blank space before the caret indents.
    z.line("zz-unique-word: 42 zz-pair-one: 1 zz-pair-two: 2", "words to complete", r"== 2\r\n")
    z.keys("zz-uniq", "tab", "enter")
    z.expect(r"== 42\r\n", "tab completes a unique word")
    z.keys("zz-pa", "tab")
    z.expect(r"zz-pair-one +zz-pair-two", "tab lists the candidates")
    z.send("one", "enter")
    z.expect(r"== 1\r\n", "the line goes on after the list, its common part completed")
    z.keys("{", "enter")
    z.expect(r"\{    ", "a string left open")
    z.settle()
    z.send("tab", "x}", "enter")
    z.expect(r'== "\^/\^-x"\r\n', "tab in a continuation indents")
    z.send("system/consol", "tab", "/gu", "tab", "enter")
    z.expect(r"== false\r\n", "tab completes a path into objects")
    open(os.path.join(home, "zz-file.txt"), "w").close()
    z.send("exists? %zz-fi", "tab", "enter")
    z.expect(r"== true\r\n", "tab completes a file name")

    # ---- Ctrl-C -----------------------------------------------------------------------------------
    z.keys('print "running" forever [wait 0.01]', "enter")
    z.expect(r"\nrunning\r\n", "a loop runs")
    z.send("ctrl-c")
    z.expect(r"\(halted\)\r\n>> ", "ctrl-c halts it and the prompt comes back")
    z.line('print "after"', "the session goes on after the halt", r"\nafter\r\n")
    # Inside a wait, as inside a loop: the halt is said, in the command it stopped.
    z.keys('print "waiting" wait 600 print "not here"', "enter")
    z.expect(r"\nwaiting\r\n", "a wait runs")
    z.send("ctrl-c")
    z.expect(r"\(halted\)\r\n>> ", "ctrl-c halts a wait with the usual message")
    check("the rest of the halted command never ran", b"\nnot here\r\n" not in z.seen)
    z.keys('print "never"', "ctrl-c")
    z.expect(r"\^C\r\n>> ", "ctrl-c at the prompt drops the line")
    # Esc, then Enter drops the line as the console window's Esc does; Esc alone starts the keys
    # the terminal encodes (an arrow here), and the line goes on.
    z.keys('print "dropped"', "\x1b", "enter")
    z.expect(r'"dropped"\r\n\(escape\)\r\n>> ', "esc, then enter drops the line")
    z.keys('print "ab"', "left", "left", "x", "enter")
    z.expect(r"\naxb\r\n", "the arrows still work after it")
    # input at the prompt reads the terminal's lines; Ctrl-D is its end (none), and the prompt
    # comes back after it.
    z.keys('while [l: input] [print uppercase l] print "end"', "enter")
    z.expect(r'"end"\r\n', "a loop over input starts")
    z.settle()
    z.send("abc", "enter")
    z.expect(r"\nABC\r\n", "input reads a line typed at the terminal")
    z.settle()
    z.send("ctrl-d")
    z.expect(r"\r\nend\r\n>> ", "ctrl-d ends the loop over input, and the prompt comes back")
    z.keys("[1", "enter")
    z.expect(r"\[    ", "a block left open")
    z.settle()
    z.send("ctrl-c")
    z.expect(r"\^C\r\n>> ", "ctrl-c in a continuation drops the lines")
    z.line("1 + 1", "after both, commands run", r"== 2\r\n")
    check("the dropped line never ran", b"\nnever\r\n" not in z.seen)
    z.keys('x: ask/hide "secret? "', "enter")
    z.expect(r"secret\? ", "hidden input asks")
    z.settle(editing=False)
    z.send("hunter2", "enter")
    z.expect(r'== "hunter2"\r\n', "hidden input is read")
    check("hidden input is not echoed", z.seen.count(b"hunter2") == 1, repr(z.seen[-200:]))
    z.line('print "last-one"', "a last line", r"\nlast-one\r\n")
    z.keys("ctrl-d")
    status = z.finish()
    check("ctrl-d ends the session with status 0", status == 0, f"status {status}")
    check("ctrl-d ends the prompt's line first", re.search(rb">> (\^D)?\r\n$", z.seen), repr(z.seen[-20:]))

    # ---- history across sessions ------------------------------------------------------------------
    with open(history, encoding="utf-8") as f:
        kept = f.read().splitlines()
    check("the history file keeps the lines entered", 'print "ab"' in kept and "1 + 2" in kept, repr(kept))
    check("hidden input never reaches the history file", not any("hunter2" in k for k in kept), repr(kept))
    check("a line dropped by ctrl-c is not kept", 'print "never"' not in kept, repr(kept))
    check("a line dropped by esc is not kept", 'print "dropped"' not in kept, repr(kept))
    z = Session(home)
    z.keys("up", "enter")
    z.expect(r"\nlast-one\r\n", "up recalls the last line of the first session")
    z.keys("ctrl-r", "aft", "enter")
    z.expect(r"\nafter\r\n", "a line of the first session is found in the second")
    z.keys("ctrl-d")
    check("the second session ends", z.finish() == 0)

    # A history file that cannot be written: said once, and the console goes on.
    blocked = os.path.join(home, "not-a-folder")
    open(blocked, "w").close()
    z = Session(home, config=blocked)
    z.line("1 + 1", "with an unwritable history file", r"== 2\r\n")
    z.line("2 + 2", "the second line", r"== 4\r\n")
    z.keys("ctrl-d")
    z.finish()
    check("an unwritable history file is reported once",
          len(re.findall(rb"cannot (read|write) the history file", z.seen)) == 1, repr(z.seen))

    # ---- a history file shared with other sessions, or that is not what it should be ---------------
    def history_at(name):
        """A folder of configuration of its own, and the history file's name in it."""
        folder = os.path.join(home, name)
        os.makedirs(os.path.join(folder, "Zub-Console"))
        return folder, os.path.join(folder, "Zub-Console", "cli-history")

    def lines_of(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def peak_kb(session):
        """The session's peak resident memory so far, in kB."""
        with open(f"/proc/{session.pid}/status") as f:
            return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))

    # Another session appends while this one starts and cuts the file back: no line is lost. The
    # file is large, so that reading it takes a while; the other session enters lines until this
    # one's prompt shows (its cut done), and a few more.
    shared, history = history_at("shared")
    a = Session(home, config=shared)
    a.line("0", "the appending session", r"== 0\r\n")
    with open(history, "a") as f:
        f.write("".join(f"old-line-{i:06} {'x' * 40}\n" for i in range(60000)))
    b = Session(home, config=shared)
    entered = []

    def enter_one():
        entered.append(f"n: {len(entered) + 1}")
        a.prompt()
        a.send(entered[-1], "enter")
        return a.expect(rf"== {len(entered)}\r\n", "", counted=False)

    deadline = time.monotonic() + BOUND
    while b">> " not in b.seen and time.monotonic() < deadline and enter_one():
        while b.read(0):
            pass
    for _ in range(3):
        enter_one()
    small = peak_kb(a)  # what a session with a small history takes
    a.keys("ctrl-d")
    a.finish()
    b.prompt()
    b.keys("ctrl-d")
    b.finish()
    # The cut keeps the newest entries; those entered after the first it kept must all follow.
    kept = [line for line in lines_of(history) if line.startswith("n: ")]
    check("lines appended while another session cuts the file back are all kept",
          len(kept) >= min(len(entered), 1000) and kept == entered[len(entered) - len(kept):],
          f"{len(entered)} entered, {len(kept)} kept, the first kept {kept[:1]}")

    # Kept through a link, a huge file: 64 MB of one line (sparse: it costs no disk), then entries,
    # one of them too long to be one. Only the tail is read, the newest entry is recalled, memory
    # stays near a small history's, and the cut back (past twice the entries kept, and past what is
    # read) writes the file the link leads to, which stays a link.
    linked, history = history_at("linked")
    target = os.path.join(home, "elsewhere-history")
    with open(target, "wb") as f:
        f.truncate(64 << 20)
        f.seek(0, os.SEEK_END)
        entries = [f'print "old-{i}"' for i in range(2500)]
        f.write("\n".join(["", *entries[:-1], "print {" + "y" * 20000 + "}", entries[-1], ""]).encode())
    os.symlink(target, history)
    z = Session(home, config=linked)
    z.keys("up", "enter")
    z.expect(r"\nold-2499\r\n", "the newest entry after a huge line and a long one is recalled")
    z.line('print "via-link"', "a line entered through the link", r"\nvia-link\r\n")
    grown = peak_kb(z) - small
    z.keys("ctrl-d")
    z.finish()
    check("a huge history file takes no more memory than a small one", grown < 32 << 10, f"{grown} kB more")
    check("a linked history stays a link", os.path.islink(history))
    kept = lines_of(target)
    check("the link's target is cut back to the newest entries, and gets the new line",
          kept == entries[1500:] + ['print "via-link"'], f"{os.path.getsize(target)} bytes, {len(kept)} lines")

    # Not a regular file: said once, start-up goes on (a FIFO does not hang it, a device is not read).
    for name, make in [("a FIFO", os.mkfifo), ("a link to /dev/zero", lambda path: os.symlink("/dev/zero", path))]:
        folder, history = history_at("odd-" + name.split()[-1].strip("/").replace("/", "-"))
        make(history)
        z = Session(home, config=folder)
        z.line("1 + 1", f"with {name} as the history file", r"== 2\r\n")
        z.keys("ctrl-d")
        z.finish()
        check(f"{name} as the history file is said to be no regular file, once",
              len(re.findall(rb"cannot read the history file .*: it is not a regular file", z.seen)) == 1, repr(z.seen))

    # ---- Ctrl-C in a script -----------------------------------------------------------------------
    script = os.path.join(home, "loop.zub")
    with open(script, "w") as f:
        f.write('Zub []\nprint "started"\nforever [wait 0.01]\n')
    z = Session(home, script)
    z.expect(r"started\r\n", "the script runs")
    z.send("ctrl-c")
    z.expect(r"\(halted\)\r\n", "ctrl-c halts the script with the usual message")
    status = z.finish()
    check("a script halted by ctrl-c ends with status 130", status == 130, f"status {status}")
    z = Session(home, "--catch", script)
    z.expect(r"started\r\n", "the script runs with --catch")
    z.send("ctrl-c")
    z.expect(r"\(halted\)\r\n>> ", "with --catch ctrl-c leads to the prompt")
    z.line('print "then"', "the prompt works after it", r"\nthen\r\n")
    z.keys("ctrl-d")
    check("that session ends with status 0", z.finish() == 0)

    # ---- Ctrl-C without a terminal: lines from a pipe, SIGINT sent to the process ------------------
    def piped(args, first, then):
        """Runs zub-cli on a pipe: `first` in, SIGINT once "go" came out, `then` in; output, status."""
        proc = subprocess.Popen([ZUB, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                cwd=home, env=dict(os.environ, HOME=home, XDG_CONFIG_HOME=config))
        proc.stdin.write(first.encode())
        proc.stdin.flush()
        out = b""
        deadline = time.monotonic() + BOUND
        while b"go\n" not in out and time.monotonic() < deadline:
            if select.select([proc.stdout], [], [], 1)[0]:
                out += os.read(proc.stdout.fileno(), 65536)
        proc.send_signal(signal.SIGINT)
        try:
            rest, _ = proc.communicate(then.encode(), timeout=BOUND)
        except subprocess.TimeoutExpired:
            proc.kill()
            rest, _ = proc.communicate()
        return (out + rest).decode(errors="replace"), proc.returncode

    # Loops of every kind reach a safe point: a wait, pure integer rounds, recursive calls, appends.
    for loop in ["forever [wait 0.01]", "i: 0 forever [i: i + 1]", "i: 0 while [true] [i: i + 1]",
                 "i: 0 until [i: i + 1 i < 0]", "b: copy [] forever [append b 1 clear b]",
                 "f: func [n] [either n < 2 [n] [(f n - 1) + (f n - 2)]] forever [f 15]"]:
        out, status = piped([], f'print "go" {loop}\n', 'print "after"\n')
        check(f"a pipe: ctrl-c halts {loop}", "go\n(halted)\n>> after\n" in out, repr(out))
        check(f"a pipe: the console ends normally after {loop}", status == 0, f"status {status}")
    with open(script, "w") as f:
        f.write('Zub []\nprint "go"\nforever [wait 0.01]\n')
    out, status = piped([script], "", "")
    check("a script on a pipe: halted with the usual message", out.endswith("go\n(halted)\n"), repr(out))
    check("a script on a pipe: status 130", status == 130, f"status {status}")

print(f"terminal: {passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
