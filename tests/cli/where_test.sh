#!/usr/bin/env bash
# What an uncaught error raised inside library code reports on stderr: the function the program
# called as its Where, the program's own expression as its Near and the calls down to that call,
# never the library's internals; zub without a display likewise for view.
# usage: where_test.sh path/to/zub-cli path/to/zub
set -u
cli=$1 zub=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../lib/check.sh"

# The Where, Near and Stack lines of what a run printed on stderr.
lines() { grep -E '^\*\*\* (Where|Near |Stack)' "$1"; }

printf 'Zub []\nf: func [n] [cause-error %s [n]]\nf 1\n' "'script 'invalid-arg" >"$work/cause.zub"
"$cli" "$work/cause.zub" >/dev/null 2>"$work/err"
check "cause-error: status" 254 $?
check "cause-error in a function: at the program's call" \
    $'*** Where: cause-error\n*** Near : cause-error \'script \'invalid-arg [n]\n*** Stack: f cause-error' \
    "$(lines "$work/err")"

"$cli" -e "to-image 1" >/dev/null 2>"$work/err"
check "a library function's inner error" $'*** Where: to-image\n*** Near : to-image 1\n*** Stack: to-image' \
    "$(lines "$work/err")"

DISPLAY= WAYLAND_DISPLAY= "$zub" -e "print 1 view [base]" >/dev/null 2>"$work/err"
check "view without a display: status" 254 $?
check "view without a display: at the program's call" $'*** Where: view\n*** Near : view [base]\n*** Stack: view' \
    "$(lines "$work/err")"

# ---- the file and line of the code, the line of each call ----------------------------------------
# An error three calls deep in a script run from another folder: the report names the line of the
# expression and of each call, as python3 and lua5.4 do, and only the program's own calls.
mkdir -p "$work/tools" "$work/data"
cat >"$work/tools/deep.zub" <<'ZUB'
Zub [Title: "deep"]

average-of: func [b /local total] [
	total: none
	foreach i b [total: total + i]
	total / length? b
]
report: func [b] [
	print ["avg" average-of b]
]
report [1 2 3]
ZUB
(cd "$work/data" && "$cli" ../tools/deep.zub >/dev/null 2>"$work/err")
check "a script's error: status" 254 $?
check "a script's error: the line of its code and of each call" "*** Script Error: + does not allow none! for its value1 argument
*** Where: +
*** Near : total: total + i
*** Line : 5 of %$work/tools/deep.zub
*** Stack: report average-of
*** Calls: report (line 11) average-of (line 9)
*** Files: %$work/tools/deep.zub" "$(cat "$work/err")"

# A script that runs another: each call names its file where it changes.
printf 'Zub []\nhelp-me: func [x] [\n\tx / 0\n]\n' >"$work/tools/lib.zub"
printf 'Zub []\ndo %%lib.zub\nmain: func [] [\n\thelp-me 1\n]\nmain\n' >"$work/tools/main.zub"
"$cli" "$work/tools/main.zub" >/dev/null 2>"$work/err"
check "calls across two files" "*** Near : x / 0
*** Line : 3 of %$work/tools/lib.zub
*** Stack: main help-me
*** Calls: main (line 6 of %$work/tools/main.zub) help-me (line 4)" "$(grep -E '^\*\*\* (Near |Line |Stack|Calls)' "$work/err")"

# At stack-trace 2 every call shows, the natives the program's code called among them, and none of
# those the console and the library made to run it.
printf 'Zub []\nsystem/state/stack-trace: 2\nf: func [] [foreach x [1] [x / 0]]\nf\n' >"$work/tools/every.zub"
"$cli" "$work/tools/every.zub" >/dev/null 2>"$work/err"
check "every call at stack-trace 2" $'*** Stack: f foreach /\n*** Calls: f (line 4) foreach /' \
    "$(grep -E '^\*\*\* (Stack|Calls)' "$work/err")"

# -e code of several lines names its lines; one of a single line has none to name.
"$cli" -e $'f: func [] [\n\t1 / 0\n]\nf' >/dev/null 2>"$work/err"
check "-e code of several lines" $'*** Line : 2\n*** Stack: f\n*** Calls: f (line 4)' \
    "$(grep -E '^\*\*\* (Line |Stack|Calls)' "$work/err")"
"$cli" -e 'f: func [] [1 / 0] f' >/dev/null 2>"$work/err"
check "-e code of one line" $'*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n*** Stack: f' \
    "$(cat "$work/err")"

# ---- the console's own calls, a Stack line only with calls, a misspelt word ------------------------
printf 'f: func [x] [\n\tx / 0\n]\nf 2\nprnt 3\n' | "$cli" >"$work/out" 2>&1
check "console: a command of several lines names its line, not the console's calls" $'*** Near : x / 0\n*** Line : 2\n*** Stack: f' \
    "$(grep -E '^(>> )*\*\*\* (Near |Line |Stack|Calls)' "$work/out" | sed 's/^\(>> \)*//' | head -3)"
check "console: a misspelt word, no calls" $'>> *** Script Error: prnt has no value\n*** Where: do\n*** Near : prnt 3\n*** Hint : did you mean print?' \
    "$(grep -A3 'prnt has no value' "$work/out")"
"$cli" -e 'prnt 1' >/dev/null 2>"$work/err"
check "-e: no Stack line without calls" $'*** Script Error: prnt has no value\n*** Where: ???\n*** Near : prnt 1\n*** Hint : did you mean print?' \
    "$(cat "$work/err")"

echo "where: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
