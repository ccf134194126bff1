#!/usr/bin/env bash
# zub-cli under an address-space limit (ulimit -v): it starts within the limit, and a script that
# asks for more than the limit allows gets internal no-memory, an error it can catch, never a crash.
# usage: ulimit_test.sh path/to/zub-cli
set -u
zub=$1

. "$(dirname "$0")/../lib/check.sh"

limited() {  # kilobytes, then zub-cli's arguments
    local kb=$1
    shift
    (ulimit -v "$kb" && exec "$zub" "$@")
}

for kb in 4000000 1000000 400000; do
    out=$(limited $kb -e 'print 1' 2>&1)
    check "print 1 under ulimit -v $kb" "1 0" "$out $?"
done

# More than the limit at once, and a heap filled a small block at a time: each a caught error, and
# the script goes on once it lets go of what it made.
code='
    e: try [make binary! 1500000000]
    print [e/type e/id]
    x: copy []
    e: try [forever [append/only x make block! 4]]
    print [e/id greater? length? x 100000]
    x: none
    recycle
    print length? append/only copy [] make block! 4
'
check "asking past the limit is a caught no-memory error" "$(printf '%s\n' \
    'internal no-memory' 'no-memory true' '1')" "$(limited 400000 -e "$code" 2>&1)"
out=$(limited 400000 -e 'make binary! 1500000000' 2>&1)
status=$?
check "uncaught, it ends as an error" "*** Internal Error: not enough memory 254" "${out%%$'\n'*} $status"

# The evaluator's smaller stack is still guarded: deep recursion is a stack-overflow error.
check "recursion under a limit overflows as an error" "stack-overflow" \
    "$(limited 400000 -e 'f: func [] [f] print get in try [f] quote id' 2>&1)"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
