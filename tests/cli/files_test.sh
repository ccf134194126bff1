#!/usr/bin/env bash
# Whole writes of files seen from outside the process: a write killed before its content is in
# place leaves the old file and, where the file system has nameless files, nothing else; and a
# write past the file size limit (a full disk's kin) fails without touching the old file.
# usage: files_test.sh path/to/zub-cli
set -u
zub=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../lib/check.sh"
cd "$work" || exit 1

listing() { ls -A | tr '\n' ' '; }

# ---- writes killed before their content is in place ----------------------------------------------
# A temporary used to be made under a name beside the file, so a killed write left it behind.
# strace kills the writer as it makes the call that puts its complete temporary in place; where
# strace is missing or may not trace, a loop of big writes is killed while it runs, which may
# rarely fall between the two calls that place a temporary, so nothing is asserted of leftovers.
nameless=$(python3 -c 'import os; os.close(os.open(".", os.O_TMPFILE | os.O_RDWR, 0o600)); print("yes")' 2>/dev/null)
printf old >k.txt
if strace -f -o /dev/null true 2>/dev/null; then
    places=linkat,rename,renameat,renameat2
    killed() { (strace -f -o /dev/null -e trace=$places -e inject=$places:signal=KILL "$zub" -e "$1"; :) 2>/dev/null; }
    killed 'write %k.txt "lost"'
    killed 'save %k.txt [lost again]'
    check "the file is as it was" "old" "$(cat k.txt)"
    if [ "$nameless" = yes ]; then
        check "a killed write leaves nothing beside the file" "k.txt " "$(listing)"
    fi
else
    "$zub" -e 'big: append/dup copy #{} #{0123456789} 2000000  forever [write %k.txt big]' >/dev/null 2>&1 &
    writer=$!
    for _ in $(seq 1000); do [ "$(stat -c %s k.txt)" -gt 3 ] && break; sleep 0.01; done
    kill -KILL "$writer"
    wait "$writer" 2>/dev/null
fi
"$zub" -e 'write %k.txt "after"'
check "the next write writes the file" "after" "$(cat k.txt)"
rm -f .zub-* k.txt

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
