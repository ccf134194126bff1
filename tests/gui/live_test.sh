#!/usr/bin/env bash
# Windows stay alive while code runs (run through run-display-test.sh): the console shows what a
# command prints while it still runs; Ctrl+C and Escape stop a running command as halt does, back
# at the prompt with the output and the keys typed meanwhile kept; a window shows the changes its
# running actor makes, and its close button stops that actor. What reached the screen is read
# from the X server (xpeek.py), so a window painted only for itself does not count. Every wait is
# for a condition; the limits only bound a failure.
# usage: TEST ZUB
set -uo pipefail
zub=$1
peek() { python3 "$(dirname "$0")/xpeek.py" "$@"; }
. "$(dirname "$0")/common.sh"
# Polls a command every tenth of a second until it succeeds (true), or 60 seconds passed or zub
# ($pid) ended (false).
until_ok() {
    local i
    for i in $(seq 600); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# Dark pixels of the window grew past a count; coloured ones did.
counts() { peek pixels "$1" 2>/dev/null || echo 0 0; }
darker() { [ "$(counts "$1" | cut -d' ' -f1)" -gt "$2" ]; }
coloured() { [ "$(counts "$1" | cut -d' ' -f2)" -gt "$2" ]; }
line() { xdotool type --delay 5 "$1" && xdotool key Return; }
# Waits for a file a command writes; fails the case, naming it, when it never comes.
written() {  # name, file
    until_ok test -e "$2" || { printf 'FAIL %s: %s never written\n' "$1" "$2"; failures=$((failures + 1)); }
}

# ---- The console --------------------------------------------------------------------------------
timeout 120 "$zub" >"$work/out" 2>"$work/err" &
pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name "^Zub Console$" | head -1)
xdotool mousemove --window "$wid" 60 60 click 1
line "write %$work/ready {}"
written "console: the prompt" "$work/ready"

# Printing while the command runs on: the lines reach the screen before it ends. Ctrl+C ends it.
# What the screen shows is counted once the command's own line stands there, before it runs.
base=$(counts "$wid" | cut -d' ' -f1)
xdotool type --delay 5 "loop 40 [print {##########}] write %$work/printed {} forever [wait 0.05]"
until_ok darker "$wid" $((base + 200))
base=$(counts "$wid" | cut -d' ' -f1)
xdotool key Return
written "printing: the loop ran" "$work/printed"
until_ok darker "$wid" $((base + 400)) || { echo "FAIL printing: nothing shown while the command runs"; failures=$((failures + 1)); }
xdotool key ctrl+c
line "c: 0 foreach l gui-console-ctx/terminal/lines [if l == {##########} [c: c + 1]] write %$work/halted mold reduce [c to logic! find gui-console-ctx/terminal/lines {(halted)} pick system/console/history 2]"
written "Ctrl+C: back at the prompt" "$work/halted"

# A loop that prints nothing, stopped by Escape; what was typed meanwhile is entered after it.
line "n: 0 write %$work/counting {} forever [n: n + 1]"
written "Escape: the loop ran" "$work/counting"
xdotool type --delay 5 "n > 0"
xdotool key Escape
xdotool key Return
line "write %$work/escaped mold copy/part next system/console/history 2"
written "Escape: back at the prompt" "$work/escaped"
line "quit/return 7"
wait "$pid"
check "console: quit's status" 7 $?
check "Ctrl+C: the lines printed, halted, history kept" '[40 true {loop 40 [print {##########}] write %'"$work"'/printed {} forever [wait 0.05]}]' \
    "$(cat "$work/halted" 2>/dev/null)"
check "Escape: the keys typed while the loop ran" '["n > 0" {n: 0 write %'"$work"'/counting {} forever [n: n + 1]}]' \
    "$(cat "$work/escaped" 2>/dev/null)"

# ---- A window whose actor runs --------------------------------------------------------------------
cat >"$work/app.zub" <<ZUB
Zub []
n: 0
view/options [
    title "app"
    p: progress 200x20 0%
    base 10x10 rate 10 on-time [face/rate: none p/data: 100% write %$work/running {} forever [n: n + 1]]
] [offset: 300x300]
write %$work/closed mold n > 0
quit/return 5
ZUB
timeout 120 "$zub" "$work/app.zub" >"$work/out" 2>"$work/err" &
pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name "^app$" | head -1)
written "actor: running" "$work/running"
until_ok coloured "$wid" 100 || { echo "FAIL actor: its progress bar not shown while it runs"; failures=$((failures + 1)); }
peek close "$wid"
wait "$pid"
check "close button: the script went on and quit" 5 $?
check "close button: the actor had run" true "$(cat "$work/closed" 2>/dev/null)"

[ $failures -eq 0 ] && echo "live windows: all cases passed"
exit $((failures > 0))
