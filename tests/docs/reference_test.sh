#!/usr/bin/env bash
# The user reference: the pages in docs/reference are what tools/reference.zub makes of the system
# built, and its --check notices a page changed, missing or left over, and a word on no page.
# usage: reference_test.sh ZUB SOURCE-DIR
set -u
zub=$1
src=$2
gen=$src/tools/reference.zub
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export DISPLAY= WAYLAND_DISPLAY=

# expect STATUS TEXT ARGS...: the generator ends with STATUS and its output holds TEXT.
expect() {
    local status=$1 text=$2
    shift 2
    local out
    out=$("$zub" --cli "$gen" "$@" 2>&1)
    local got=$?
    if [[ $got != "$status" || $out != *"$text"* ]]; then
        echo "FAIL: $* ended with $got (expected $status) and printed:"
        echo "$out"
        echo "  (expected it to contain: $text)"
        fail=1
    fi
}

expect 0 "docs/reference is up to date" --check

cp -r "$src/docs/reference" "$tmp/pages"
expect 0 "is up to date" --check --dir "$tmp/pages"
echo "edited by hand" >>"$tmp/pages/math.md"
rm "$tmp/pages/index.md"
touch "$tmp/pages/old.md"
expect 1 "is out of date (specs, doc strings or tools/reference/groups.zub changed): math.md index.md old.md" \
    --check --dir "$tmp/pages"
# Writing makes them right again, the page left over aside.
expect 0 "wrote 14 pages" --dir "$tmp/pages"
rm "$tmp/pages/old.md"
expect 0 "is up to date" --check --dir "$tmp/pages"

# A word the table does not place is named.
sed 's/^\t\tuppercase lowercase /\t\tuppercase /' "$src/tools/reference/groups.zub" >"$tmp/groups.zub"
expect 1 "Not in any group of tools/reference/groups.zub: lowercase" --check --groups "$tmp/groups.zub"

# zub-cli lacks the GUI's words, and says so rather than writing pages without them.
out=$("$(dirname "$zub")/zub-cli" "$gen" --check 2>&1)
if [[ $? != 1 || $out != *"Run the generator in zub"* ]]; then
    echo "FAIL: zub-cli ran the generator: $out"
    fail=1
fi
exit $fail
