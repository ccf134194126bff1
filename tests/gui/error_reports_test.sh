#!/usr/bin/env bash
# Errors the GUI prints where they happen, under a display (run through run-display-test.sh): a
# face's draw block that fails while its window is made or shown is printed with where `draw`,
# near the failing command and the calls in progress; an actor's error with its own code; a layout
# error names the program's call. usage: TEST ZUB
set -uo pipefail
zub=$1
. "$(dirname "$0")/common.sh"

# The lines of the report that starts with the given first line, up to the next "***" report.
report() {  # first-line, file
    awk -v first="$1" '$0 == first {on = 1; print; next} on && /^\*\*\* (Script|Access) Error/ {exit} on {print}' "$2"
}

cat >"$work/paint.zub" <<'ZUB'
Zub []
view/no-wait [base 100x100 draw [pen red line-width "x"]]
view/no-wait [b: base 40x40 draw [box 0x0 5x5]]
b/draw: [circle]
view/no-wait [base 10x10 on-create [1 + "x"]]
e: try [view/no-wait [bogus-style]]
print form e
print "made"
quit
ZUB
timeout 90 "$zub" "$work/paint.zub" >"$work/out" 2>"$work/err" </dev/null
check "paint: status" 0 $?
check "paint: the script goes on" "made" "$(grep -x made "$work/out")"
check "a draw block that fails while its window is made" \
    $'*** Script Error: DRAW - invalid input at: ["x"]\n*** Where: draw\n*** Near : line-width "x"\n*** Line : 2 of %'"$work"$'/paint.zub\n*** Stack: view open-view show show' \
    "$(report '*** Script Error: DRAW - invalid input at: ["x"]' "$work/out" | grep -v '^\*\*\* Files')"
check "a draw block that fails when it is set" \
    $'*** Script Error: DRAW - invalid input at: []\n*** Where: draw\n*** Near : circle' \
    "$(report '*** Script Error: DRAW - invalid input at: []' "$work/out" | head -3)"
check "an actor's error while its window is made" \
    $'*** Script Error: + does not allow string! for its value2 argument\n*** Where: +\n*** Near : 1 + "x"' \
    "$(report '*** Script Error: + does not allow string! for its value2 argument' "$work/out" | head -3)"

check "a layout error: at the program's call" \
    $'*** Script Error: VID - invalid syntax at: [bogus-style]\n*** Where: view\n*** Near : view/no-wait [bogus-style]' \
    "$(report '*** Script Error: VID - invalid syntax at: [bogus-style]' "$work/out" | head -3)"

[ "$failures" -eq 0 ] && echo "error reports: all passed"
exit $((failures > 0))
