#!/usr/bin/env bash
# Errors raised deep in recursive calls, as an uncaught error reports them (message, Where, Near,
# Stack) with the exit status, the same on both evaluation roads: the walk and the default one, the
# compiled forms (whose closed runs make their frames only when an error needs them).
# usage: roads_test.sh path/to/zub-cli [shallow]
# shallow: leave out runaway recursion, which the sanitizer build's smaller evaluator stack ends by
# its depth, not its frames, at a call that depends on how deep each road's C++ calls go.
set -u
cli=$1 shallow=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../lib/check.sh"

# What a run of the script prints, with its exit status, on a road (default: ZUB_EVAL unset).
run() {
    if [ "$1" = default ]; then env -u ZUB_EVAL "$cli" "$2" 2>&1; else ZUB_EVAL=$1 "$cli" "$2" 2>&1; fi
    echo "status $?"
}

while IFS='|' read -r name program; do
    case $name in runaway) [ -n "$shallow" ] && continue ;; esac
    printf '%s\n' "$program" | tr ';' '\n' >"$work/$name.zub"
    walked=$(run walk "$work/$name.zub")
    case $walked in *"***"*) ;; *) check "$name: raises an error" "an error" "$walked" ;; esac
    check "$name: default" "$walked" "$(run default "$work/$name.zub")"
done <<'PROGRAMS'
remainder|f: func [n] [either n < 1 [n % 0] [1 + f n - 1]];f 5
string-operand|g: func [n] [either n < 1 [n + "a"] [g n - 1]];g 3
typed-argument|h: func [n [integer!]] [either n < 1 [h 1.5] [h n - 1]];h 2
compare|k: func [a b] [either a < b [a] [b]];print k 1 2;k 1 "x"
runaway|r: func [n] [either n < 0 [0] [1 + r n + 1]];r 0
block-operand|m: func [x] [either x [x + 1] [0]];print m 1;m [1]
overflow-to-float|t: func [a b /local c] [c: a * b c: c * c either c > 100 [c + t a b] [c]];print t 2 3;t 40000 "x"
return-remainder|v: func [n] [if n < 1 [return n % 0] v n - 1];v 3
typed-from-a-form|th: func [n [integer!]] [either n < 1 [0] [th n - 1]];tm: func [x] [th x];print tm 1;tm 1.5
closed-expression|ce: func [n] [either n < 1 [n % 0] [ce n - 1]];cm: func [a /local s] [s: 0 s: s + (ce a) 1];print cm 0 + 1;cm 2
if-branch|u: func [n] [if n > 2 [n: n * n] n - "z"];print try [u 1];u 3
in-arguments|ia: func [x] [x];ib: func [n] [either n < 1 [ia 1 + (n % 0)] [1 + ib n - 1]];ib 3
call-in-arguments|na: func [x] [x];nb: func [n] [either n < 1 [na na 2 * (n % 0)] [nb n - 1]];nb 2
recursion-in-arguments|rr: func [n] [either n < 1 [n % 0] [rr (rr n - 1) + 1]];rr 2
loop-round|lr: func [n /local s i] [s: 0 i: 0 while [i < n] [s: s + (10 % (3 - i)) i: i + 1] s];print lr 2;lr 5
repeat-round|rp: func [n] [either n < 1 [n % 0] [rp n - 1]];rq: func [/local s] [s: 0 repeat i 3 [s: s + rp i - 2] s];rq
computing|ca: func [x] [1 + absolute x];cc: func [n] [either n < 1 [max 1 ca "x"] [cc n - 1]];cc 3
typed-in-arguments|ta: func [x [string!]] [x];tb: func [n] [either n < 1 [1 + ta n] [tb n - 1]];tb 2
method-in-round|mo: make object! [n: 0 div: func [k] [n: n + (100 / k)]];mr: func [c] [repeat i 3 [c/div i - 2] c/n];mr mo
outer-set-in-round|gk: 0;gq: func [k] [gk: gk + either k < 1 [gq k % 0] [k]];gr: func [] [repeat i 3 [gq 2 - i]];gr
lean-round|lb: func [n /local b] [b: copy [] either n < 1 [repeat i 3 [append b 10 % (2 - i)]] [lb n - 1]];lb 3
lean-argument|lc: func [n /local b] [b: copy [] either n < 1 [repeat i 2 [append b pick b none]] [lc n - 1]];lc 2
PROGRAMS

# Ctrl-C halts a long recursion and endless loops on both roads, closed runs (made without
# frames) included, rounds of lean calls among them.
printf 'fib: func [n] [either n < 2 [n] [(fib n - 1) + fib n - 2]]\nprint "go"\nprint fib 60\n' >"$work/spin.zub"
printf 'spin: func [/local x] [x: 0 while [x > -1] [x: x + 1 %% 1000]]\nprint "go"\nspin\n' >"$work/loop.zub"
printf 'poking: func [/local b] [b: copy [1 2] forever [poke b 1 length? b]]\nprint "go"\npoking\n' >"$work/lean.zub"
for road in walk default; do
    for program in spin loop lean; do
        if [ $road = default ]; then
            env -u ZUB_EVAL timeout 60 "$cli" "$work/$program.zub" >"$work/$program.out" 2>&1 &
        else
            ZUB_EVAL=$road timeout 60 "$cli" "$work/$program.zub" >"$work/$program.out" 2>&1 &
        fi
        pid=$!
        # Interrupted once it runs the program, however slowly it starts.
        for _ in $(seq 100); do
            grep -q go "$work/$program.out" && break
            sleep 0.1
        done
        sleep 0.5
        kill -INT $pid
        wait $pid
        check "halt $program on the $road road: status" 130 $?
        check "halt $program on the $road road: output" "$(printf 'go\n(halted)')" "$(cat "$work/$program.out")"
    done
done

echo "roads: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
