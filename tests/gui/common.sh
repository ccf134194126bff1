# What the GUI's shell tests share, sourced by them: the count of failures, and a temporary folder
# ($work, gone at exit) for the tests that write files.
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {  # name, expected, actual
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  expected: %q\n  got:      %q\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

# Types a line that writes a file until the file is there (at most 20 tries, 5 seconds each): what
# was typed before it has reached the window.
sync_input() {
    rm -f "$work/synced"
    local i j
    for i in $(seq 20); do
        xdotool type --delay 5 "write %$work/synced {}" && xdotool key Return
        for j in $(seq 50); do
            [ -e "$work/synced" ] && return
            sleep 0.1
        done
    done
}
