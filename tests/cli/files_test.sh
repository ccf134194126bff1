#!/usr/bin/env bash
# Whole writes of files seen from outside the process: a write past the file size limit (a full
# disk's kin) fails without touching the old file.
# usage: files_test.sh path/to/zub-cli
set -u
zub=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../lib/check.sh"
cd "$work" || exit 1

listing() { ls -A | tr '\n' ' '; }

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
