#!/usr/bin/env bash
# `cmake --install` into a fresh prefix, and the programs run from there as a user would: an
# executable "#!/usr/bin/env zub-cli" script found through PATH from another folder, --version, zub
# without a display and with --cli, and the manual pages found and rendered by man without a
# warning. Where strace can trace, the installed programs are watched to open nothing in the source
# or the build tree: everything they need is in the binaries or the prefix.
# usage: install_test.sh CMAKE BUILD-DIR SOURCE-DIR
set -u
cmake=$1
build=$(cd "$2" && pwd -P)
source=$(cd "$3" && pwd -P)
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../lib/check.sh"

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
status=$?
check "cmake --install: status" 0 $status
[ $status -eq 0 ] || cat "$work/install.log"

# Exactly the programs and the pages: nothing of the build (tests, tools, libraries) comes along.
check "the installed files" "bin/zub
bin/zub-cli
share/man/man1/zub-cli.1
share/man/man1/zub.1" "$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
check "the programs are executable" "yes" "$([ -x "$prefix/bin/zub-cli" ] && [ -x "$prefix/bin/zub" ] && echo yes)"

# Everything runs with the prefix first on PATH, from a folder of its own, with a home of its own.
mkdir -p "$work/elsewhere" "$work/scripts" "$work/home"
cd "$work/elsewhere" || exit 1
export PATH="$prefix/bin:/usr/bin:/bin" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
unset ZUB_EVAL ZUB_BOOT_TEXT
check "the shell finds the installed zub-cli" "$prefix/bin/zub-cli" "$(command -v zub-cli)"

printf '%s\n' '#!/usr/bin/env zub-cli' 'Zub [Title: "Greet"]' 'print ["hello" system/script/args]' \
    'print to-local-file what-dir' 'quit/return 3' >"$work/scripts/greet"
chmod +x "$work/scripts/greet"
greeted=$'hello world\n'"$work/scripts/"  # the script runs in its own folder
out=$("$work/scripts/greet" world 2>&1)
check "an executable script: status from quit/return" 3 $?
check "an executable script: output" "$greeted" "$out"
check "an executable script: found by name on PATH" "$greeted" "$(PATH="$work/scripts:$PATH" greet world 2>&1)"

out=$(zub-cli --version 2>&1)
check "zub-cli --version: status" 0 $?
check "zub-cli --version: one line naming the program" "zub-cli 1" "$(cut -d' ' -f1 <<<"$out") $(wc -l <<<"$out")"
check "zub-cli -e" "3" "$(zub-cli -e 'print 1 + 2' 2>&1)"
check "zub-cli at the prompt" ">> == 3" "$(printf '1 + 2\n' | zub-cli 2>&1 | grep -F '>> == ')"

out=$(DISPLAY= WAYLAND_DISPLAY= zub -e 'print 1 + 2' 2>"$work/err")
check "zub without a display: status" 0 $?
check "zub without a display: output" "3" "$out"
check "zub without a display: its line on stderr" "zub: no display; running as zub-cli" "$(cat "$work/err")"
out=$(zub --cli "$work/scripts/greet" world 2>&1)
check "zub --cli runs the script: status" 3 $?
check "zub --cli runs the script: output" "$greeted" "$out"
check "zub --version" "zub" "$(zub --version | cut -d' ' -f1)"

# The pages: found by man through PATH (bin/ beside share/man/), rendered without a warning.
if command -v man >/dev/null 2>&1; then
    for page in zub-cli zub; do
        check "man finds $page through PATH" "$prefix/share/man/man1/$page.1" "$(MANPATH= man -w "$page" 2>&1)"
        out=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man --warnings=w -l "$prefix/share/man/man1/$page.1" 2>"$work/err")
        check "man -l $page: status" 0 $?
        check "man -l $page: no warnings" "" "$(cat "$work/err")"
        for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
            grep -qx "$section" <<<"$out" || check "man -l $page: the section $section" "present" "missing"
        done
    done
elif command -v groff >/dev/null 2>&1; then
    for page in zub-cli zub; do
        check "groff $page: no warnings" "" "$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/$page.1" 2>&1)"
    done
else
    echo "skipped: neither man nor groff is installed (tools/setup --test installs them)"
fi
if command -v mandoc >/dev/null 2>&1; then
    check "mandoc -Tlint" "" "$(mandoc -Tlint -W all "$prefix"/share/man/man1/*.1 2>&1)"
fi

# Nothing of the trees: every file the programs name in a call lies outside them.
if strace -f -o /dev/null true 2>/dev/null; then
    traced() {  # command...: the first files it names that lie in the source or the build tree
        strace -f -qq -e trace=%file,%process -o "$work/trace" "$@" >/dev/null 2>&1
        grep -F -e "\"$source/" -e "\"$build/" -e "\"$source\"" -e "\"$build\"" "$work/trace" | head -3
    }
    check "the script opens nothing of the trees" "" "$(traced "$work/scripts/greet" world)"
    check "zub-cli -e opens nothing of the trees" "" "$(traced zub-cli -e 'print 1')"
    check "zub opens nothing of the trees" "" "$(DISPLAY= WAYLAND_DISPLAY= traced zub -e 'print 1')"
else
    echo "skipped: strace cannot trace here; the trees are not watched"
fi

echo "install: $passed passed, $failed failed"
exit $((failed > 0))
