#!/usr/bin/env bash
# A preprocessor error is an error like any other: try catches it; uncaught, its report goes to
# stderr, nothing after it runs, and the process ends with status 1 (as for a script that cannot
# be read), never with the status of a normal end. So it goes for code given with -e and for a
# script run from the command line, whose includes may form a cycle.
# usage: exit_test.sh path/to/zub-cli
set -u
zub=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../lib/check.sh"

# name | code | the first two lines of the report; every case ends with status 1 (the macro
# without end meets a low bound, which keeps it quick under the collector's torture)
while IFS='|' read -r name code expected; do
    [ -z "$name" ] && continue
    out=$("$zub" -e "$code" 2>"$work/err"); status=$?
    check "$name: status" 1 $status
    check "$name: report" "$(printf "$expected")" "$(head -2 "$work/err")"
    check "$name: nothing after it runs" "" "$out"
done <<'CASES'
a syntax error|expand-directives [#either true [1]] print "after"|*** Syntax Error: (preprocessor) invalid #either at #either true [1]\n*** Where: #either
a missing block|expand-directives [a #if true] print "after"|*** Syntax Error: (preprocessor) invalid #if at #if true\n*** Where: #if
a bad #trace|expand-directives [#trace maybe] print "after"|*** Syntax Error: (preprocessor) invalid #trace at #trace maybe\n*** Where: #trace
a bad #process|expand-directives [#process 1] print "after"|*** Syntax Error: (preprocessor) invalid #process at #process 1\n*** Where: #process
a bad macro spec|expand-directives [#macro 'm func [s] [1]] print "after"|*** Script Error: invalid function definition: ['m func [s]]\n*** Where: #macro
a macro with no value|expand-directives [#macro m: func [] [] m] print "after"|*** Script Error: block did not return a value\n*** Where: #macro
an unknown refinement|expand-directives [#if append/nope [] 1 [x]] print "after"|*** Script Error: append has no refinement called nope\n*** Where: #if
an error in #if|expand-directives [#if 1 / 0 [x]] print "after"|*** Math Error: attempt to divide by zero\n*** Where: #if
an error in a macro|expand-directives [#macro m: func [] [do make error! "boom"] m] print "after"|*** User Error: boom\n*** Where: #macro
a macro without end|preprocessor/repeat-limit: 50 expand-directives [#macro f: func [x] [reduce ['f x]] f 1] print "after"|*** Internal Error: internal limit reached: macro-expansions\n*** Where: #macro
through do/expand|do/expand [#case 1] print "after"|*** Syntax Error: (preprocessor) invalid #case at #case 1\n*** Where: #case
CASES

# A library function given bad data raises: try catches it and the program goes on.
check "try catches it" "syntax invalid #if
after" "$("$zub" -e 'e: try [expand-directives [#if]] print [e/type e/id mold e/where] print "after"' 2>&1)"
"$zub" -e 'try [expand-directives [#if]]' >/dev/null 2>&1; check "a caught one: status" 0 $?

# A clean expansion ends normally.
check "no error: the expansion" "[1 3]" "$("$zub" -e 'probe expand-directives [#if true [1] #do keep [1 + 2]]')"
"$zub" -e 'expand-directives [#if true [1]]' >/dev/null 2>&1; check "no error: status" 0 $?

# ---- scripts run from the command line ------------------------------------------------------------
cd "$work" || exit 1
printf 'Zub []\n#do [1 / 0]\nprint "after"\n' >bad.zub
out=$(timeout 60 "$zub" bad.zub 2>"$work/err"); status=$?
check "a script's directive error: status" 1 $status
check "a script's directive error: nothing runs, no halt" "" "$out"
check "a script's directive error: the report" "*** Math Error: attempt to divide by zero
*** Where: #do" "$(head -2 "$work/err")"
# With --catch the console reports it and stays.
check "--catch: the report in the console" "*** Math Error: attempt to divide by zero" \
    "$(printf '' | "$zub" --catch bad.zub 2>&1 | head -1)"

# #include cycles end, with an error naming the files of the cycle (the timeout only guards
# against the fault of one that never ends).
printf 'Zub []\n#include %%self.zub\nprint "self"\n' >self.zub
printf 'Zub []\n#include %%b.zub\nprint "a"\n' >a.zub
printf 'Zub []\n#include %%a.zub\nprint "b"\n' >b.zub
mkdir -p sub
printf 'Zub []\n#include %%sub/c.zub\nprint "top"\n' >top.zub
printf 'Zub []\n#include %%../top.zub\n' >sub/c.zub
# script | the near line naming the cycle
while IFS='|' read -r script near; do
    [ -z "$script" ] && continue
    out=$(timeout 60 "$zub" "$script" 2>"$work/err"); status=$?
    check "a cycle from $script: status" 1 $status
    check "a cycle from $script: nothing runs" "" "$out"
    check "a cycle from $script: the error" "*** Internal Error: circular reference not allowed
*** Where: #include
*** Near : $near" "$(head -3 "$work/err")"
done <<'CASES'
self.zub|%self.zub %self.zub
a.zub|%b.zub %a.zub %b.zub
top.zub|%c.zub %top.zub %c.zub
CASES
# A file included twice, but not inside itself, is no cycle.
printf 'Zub []\n#macro twice: func [] [2]\n' >leaf.zub
printf 'Zub []\n#include %%leaf.zub\n' >left.zub
printf 'Zub []\n#include %%left.zub\n#include %%leaf.zub\nprint twice\n' >diamond.zub
check "a file included twice on two roads" "2" "$(timeout 60 "$zub" diamond.zub 2>&1)"
check "a cycle, caught: the files in the error" "no-cycle 3" \
    "$("$zub" -e 'e: try [expand-directives [#include %a.zub]] print [e/id length? e/arg1]' 2>&1)"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
