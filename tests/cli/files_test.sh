#!/usr/bin/env bash
# Whole writes of files seen from outside the process: the temporary file of a write killed before
# its rename is removed by the next write of the file, a live writer's temporary is left alone,
# and a write past the file size limit (a full disk's kin) fails without touching the old file.
# usage: files_test.sh path/to/zub-cli
set -u
zub=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../lib/check.sh"
cd "$work" || exit 1

listing() { ls -A | tr '\n' ' '; }

# ---- temporaries of killed writes ---------------------------------------------------------------
# A write killed between making its temporary and renaming it left the temporary for good.
# strace kills the writer as it calls rename, its temporary complete; where strace is missing or
# may not trace, a loop of big writes is killed while one of its temporaries is there.
if strace -f -o /dev/null true 2>/dev/null; then
    renames=rename,renameat,renameat2
    killed() { (strace -f -o /dev/null -e trace=$renames -e inject=$renames:signal=KILL "$zub" -e "$1"; :) 2>/dev/null; }
    printf old >k.txt
    killed 'write %k.txt "lost"'
    check "a write killed at its rename leaves its temporary" ".k.txt.zub-0 k.txt " "$(listing)"
    killed 'write %k.txt "lost again"'
    check "the next killed write takes the same name" ".k.txt.zub-0 k.txt " "$(listing)"
    check "the file is as it was" "old" "$(cat k.txt)"
else
    "$zub" -e 'big: append/dup copy #{} #{0123456789} 2000000  forever [write %k.txt big]' >/dev/null 2>&1 &
    writer=$!
    for _ in $(seq 1000); do compgen -G '.k.txt.zub-*' >/dev/null && break; sleep 0.01; done
    kill -KILL "$writer"
    wait "$writer" 2>/dev/null
fi
"$zub" -e 'write %k.txt "after"'
check "the next write removes a killed write's temporary" "k.txt " "$(listing)"
check "and writes the file" "after" "$(cat k.txt)"
rm -f k.txt

# A temporary whose writer lives (flock holds its lock while zub-cli runs) is left alone; the
# write takes the next name and leaves nothing of its own.
printf old >f.txt
printf live >.f.txt.zub-0
printf stale >.f.txt.zub-1
flock .f.txt.zub-0 "$zub" -e 'write %f.txt "new"'
check "a write beside a live writer's temporary succeeds" "new" "$(cat f.txt)"
check "the live temporary stays, the abandoned one goes" ".f.txt.zub-0 f.txt " "$(listing)"
check "the live temporary is untouched" "live" "$(cat .f.txt.zub-0)"
"$zub" -e 'write %f.txt "newer"'
check "once its writer is gone, it goes too" "f.txt " "$(listing)"

# ---- a write the system refuses part-way ---------------------------------------------------------
# The file size limit fails a write as a full disk does, and works without filling a disk. The
# signal the limit sends is ignored, so the write sees the error (EFBIG).
long='append/dup copy "" "x" 5000'
printf old >f.txt
out=$( (ulimit -f 1; trap '' XFSZ; "$zub" -e "write %f.txt $long") 2>&1); status=$?
check "a whole write past the limit says why" '*** Access Error: cannot write: %f.txt reason: "File too large"' \
    "$(head -1 <<<"$out")"
check "it ends the script with 254" 254 "$status"
check "the old content is kept" "old" "$(cat f.txt)"
check "no temporary is left" "f.txt " "$(listing)"
# A file with other hard links is written in place, yet checked before its content is touched.
ln f.txt g.txt
out=$( (ulimit -f 1; trap '' XFSZ; "$zub" -e "write %f.txt $long") 2>&1)
check "an in-place write past the limit says why" '*** Access Error: cannot write: %f.txt reason: "File too large"' \
    "$(head -1 <<<"$out")"
check "both names keep the old content" "old old" "$(cat f.txt) $(cat g.txt)"
"$zub" -e 'write %g.txt "both"'
check "within the limit both names get the new content" "both both" "$(cat f.txt) $(cat g.txt)"

echo "files: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
