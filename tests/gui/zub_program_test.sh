#!/usr/bin/env bash
# zub as a process: without a display it says so in one line on stderr and runs as zub-cli would;
# `zub --cli` takes that road without looking for a display and says nothing. usage: TEST ZUB
set -uo pipefail
zub=$1
. "$(dirname "$0")/common.sh"
out=$work/out err=$work/err

DISPLAY= WAYLAND_DISPLAY= "$zub" -e 'print 1 + 2 print view-platform/display?' >"$out" 2>"$err"
check "no display: status" 0 $?
check "no display: output" $'3\nfalse' "$(cat "$out")"
check "no display: one line on stderr" "zub: no display; running as zub-cli" "$(cat "$err")"

DISPLAY= WAYLAND_DISPLAY= "$zub" -e 'cause-an-error-here' >"$out" 2>"$err"
check "no display: an error's status" 254 $?

DISPLAY=:nothing-here "$zub" --cli -e 'print view-platform/display?' >"$out" 2>"$err"
check "--cli: status" 0 $?
check "--cli: output" "false" "$(cat "$out")"
check "--cli: nothing on stderr" "" "$(cat "$err")"

script=$(mktemp --suffix=.zub)
printf 'Zub []\nprint system/options/args\n' >"$script"
DISPLAY= "$zub" --cli "$script" a b >"$out" 2>"$err"
check "--cli script: arguments as zub-cli gives them" "a b" "$(cat "$out")"
rm -f "$script"

"$zub" --cli --test /nonexistent-file.zub >"$out" 2>&1
[ $? -ne 0 ] || { echo "FAIL --cli --test of a missing file succeeded"; failures=$((failures + 1)); }

# The options as zub-cli has them, named zub, with no window opened for them.
DISPLAY=:nothing-here "$zub" --version >"$out" 2>"$err"
check "--version: status" 0 $?
check "--version: one line naming zub" "zub 0.6.6 Linux x86-64" "$(cut -d, -f1 "$out")"
check "--version: nothing on stderr" "" "$(cat "$err")"
DISPLAY=:nothing-here "$zub" --help >"$out" 2>"$err"
check "--help: status" 0 $?
check "--help: the usage names --cli" "usage: zub [--cli]" "$(head -1 "$out" | cut -c1-18)"
DISPLAY=:nothing-here "$zub" --bogus >"$out" 2>"$err"
check "an unknown option: status" 2 $?
check "an unknown option: named on stderr" "zub: unknown option --bogus" "$(head -1 "$err")"
DISPLAY=:nothing-here "$zub" --cli --bogus >"$out" 2>"$err"
check "an unknown option after --cli: status" 2 $?

[ $failures -eq 0 ] && echo "zub program: all cases passed"
exit $((failures > 0))
