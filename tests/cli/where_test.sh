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

echo "where: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
