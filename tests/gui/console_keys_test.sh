#!/usr/bin/env bash
# zub's console window under real keys and pointer moves, as a user gives them one after another
# (run through run-display-test.sh: a fresh HOME, a display without a window manager, so the test
# gives a dialog the keyboard as one would): Alt+O and Alt+A do their work and type nothing,
# Settings closes on Escape and on Enter, a resize in one step lays the text out for the new width
# with the prompt in view, dragging the scroll bar scrolls without selecting, PageUp/PageDown and
# Ctrl+Up/Down scroll and stay scrolled, Choose Font keeps the text colour and starts at the font
# shown, the choosers are titled and sized as asked, and a script's first print puts the console
# behind the script's window. Every wait is for a condition (a window shown, a file written).
# usage: TEST ZUB
set -uo pipefail
zub=$1
. "$(dirname "$0")/common.sh"

# Waits until a file is there (at most 20 seconds).
wait_file() {
    local i
    for i in $(seq 200); do
        [ -e "$1" ] && return
        sleep 0.1
    done
}

# Gives the window of a name the keyboard and presses a key there until the window is gone (a key
# that arrives before the window takes the keyboard is lost): at most 10 tries, 2 seconds each.
close_with() {  # name:key
    local name=${1%:*} key=${1##*:} other i j
    window "$name" >/dev/null
    for i in $(seq 10); do
        other=$(xdotool search --onlyvisible --name "$name" | head -1)
        [ -z "$other" ] && return
        xdotool windowfocus "$other" mousemove --window "$other" 30 30 key "$key"
        for j in $(seq 20); do
            [ -z "$(xdotool search --onlyvisible --name "$name")" ] && return
            sleep 0.1
        done
    done
}

# The first visible window whose name matches, once it shows (at most 10 seconds).
window() { timeout 10 xdotool search --sync --onlyvisible --name "$1" | head -1; }

# Starts zub and gives it each argument in turn once its window stands: key:NAMES presses keys,
# text:TEXT types without ending the line, focus:NAME gives the keyboard to the window of that name
# once it shows (as a window manager would) with the pointer in it, close:NAME:KEY presses the key
# in the window of that name until it closes, size:W H resizes the console
# window in one step, drag:X Y1 Y2 drags with the left button from (X, Y1) to (X, Y2) in the
# console window, file:PATH waits until the file is written, sync waits until what was typed before
# has been read (a dialog shown meanwhile takes what is typed while it shows), geometry:NAME
# records that window's size in $work/geometry once it is 720x480 or after 5 seconds; anything
# else is typed as a line. Waits for zub to end (at most 60 seconds: a bound on a failure, never on
# a slow pass) and sets $status.
session() {
    timeout 60 "$zub" >"$work/out" 2>"$work/err" &
    local pid=$!
    local wid
    wid=$(window "^Zub Console$")
    xdotool mousemove --window "$wid" 60 60 click 1
    local step other i size
    for step in "$@"; do
        case $step in
            key:*) xdotool key --delay 100 ${step#key:} ;;
            text:*) xdotool type --delay 5 "${step#text:}" ;;
            focus:*)
                other=$(window "${step#focus:}")
                xdotool windowfocus "$other" mousemove --window "$other" 30 30
                ;;
            close:*) close_with "${step#close:}" ;;
            size:*) xdotool windowsize "$wid" ${step#size:} ;;
            drag:*)
                set -- ${step#drag:}
                xdotool mousemove --window "$wid" "$1" "$2" mousedown 1 mousemove --window "$wid" "$1" "$3" \
                    mouseup 1
                ;;
            file:*) wait_file "${step#file:}" ;;
            sync) sync_input ;;
            geometry:*)
                other=$(window "${step#geometry:}")
                for i in $(seq 50); do
                    size=$(xdotool getwindowgeometry "$other" | sed -n 's/ *Geometry: //p')
                    [ "$size" = 720x480 ] && break
                    sleep 0.1
                done
                echo "$size" >"$work/geometry"
                ;;
            *) xdotool type --delay 5 "$step" && xdotool key Return ;;
        esac
    done
    wait "$pid"
    status=$?
}

# Alt+O opens Settings, which Escape closes, and again Enter; Alt+A selects everything (Ctrl+C
# copies it); none of them types its letter, so the lines typed after them run as typed.
session '1 + 1' key:alt+o 'close:^Settings$:Escape' 'focus:^Zub Console$' key:alt+o \
    'close:^Settings$:Return' 'focus:^Zub Console$' key:alt+a key:ctrl+c \
    "write %$work/copied read-clipboard" 'quit/return 5'
check "Alt+O, Escape, Alt+O, Enter, Alt+A: nothing typed" 5 "$status"
grep -qF '== 2' "$work/copied" 2>/dev/null || { echo "FAIL Alt+A: the output not selected"; failures=$((failures + 1)); }

# One resize to 420x300 and back: each time the lines are laid out for the new width (painting
# them again changes nothing) and the prompt's caret is in view, before any key.
probe="t: gui-console-ctx/terminal relaid: func [w /local a] [
    a: reduce [copy t/nlines t/top gui-console-ctx/caret/visible?]
    t/refresh/force
    write rejoin [%$work/relaid- w] mold reduce [w a = reduce [copy t/nlines t/top true]]
]
insert-event-func 'relaid func [f e /local w] [
    w: gui-console-ctx/win/size/x
    if all [e/type = 'time w <> last-w] [last-w: w relaid w]
    none
]"
session 'repeat i 30 [print append/dup copy "" "abcdefghij" 20]' "last-w: gui-console-ctx/win/size/x" \
    "$(echo "$probe" | tr '\n' ' ')" 'size:420 300' "file:$work/relaid-420" 'size:640 480' "file:$work/relaid-640" \
    quit
check "resize in one step: laid out, prompt in view" '[420 true][640 true]' \
    "$(cat "$work/relaid-420" "$work/relaid-640" 2>/dev/null)"

# Dragging the scroll bar's thumb up scrolls back and selects nothing (the position is taken
# before the drag, then watched).
session 'repeat i 80 [print i]' \
    "start: none insert-event-func 'dragged func [f e /local p] [if e/type = 'time [p: gui-console-ctx/scroller/position either start [if p < start [write %$work/dragged mold gui-console-ctx/terminal/selects remove-event-func 'dragged]] [start: p write %$work/ready {}]] none]" \
    "file:$work/ready" 'drag:633 440 150' "file:$work/dragged" quit
check "scroll bar dragged: no selection" '[]' "$(cat "$work/dragged" 2>/dev/null)"

# PageUp, Ctrl+Up, Ctrl+Down and PageDown move the view by a page, a line, a line and a page, and
# each leaves it there (the position is read after each key's release; the line typed after them
# wraps, one row more).
session 'repeat i 80 [print i]' \
    "seen: copy [] insert-event-func 'pages func [f e /local p] [if e/type = 'key-up [p: gui-console-ctx/scroller/position unless p = last seen [append seen p]] none]" \
    'key:Prior ctrl+Up ctrl+Down Next' \
    "d: copy [] repeat i (length? seen) - 1 [append d seen/(i + 1) - seen/:i] p: gui-console-ctx/scroller/page-size write %$work/pages mold (copy/part d 4) = reduce [negate p -1 1 p]" \
    quit
check "PageUp, Ctrl+Up, Ctrl+Down, PageDown scroll" true "$(cat "$work/pages" 2>/dev/null)"

# Options > Choose Font keeps the text colour, and the chooser starts at the console's font: when
# nothing is chosen there, OK gives the same font. The chooser is titled for what it does.
session 'gui-console-ctx/set-font-color 200.0.0' 'dialog-routines/answer-dialog ["DejaVu Sans Mono 14"]' \
    'key:F10 Right Down Return' sync 'dialog-routines/answer-dialog []' 'key:F10 Right Down Return' sync \
    "ft: gui-console-ctx/console/font write %$work/font mold reduce [ft/name ft/size ft/color]" \
    'key:F10 Right Down Return' 'close:^Choose Font$:Escape' 'focus:^Zub Console$' \
    'key:F10 Down Return' 'geometry:^Open$' 'close:^Open$:Escape' 'focus:^Zub Console$' quit
check "Choose Font: colour kept, the font preselected" '["DejaVu Sans Mono" 14 200.0.0]' "$(cat "$work/font" 2>/dev/null)"
check "Run...: the file chooser at the size asked" 720x480 "$(cat "$work/geometry" 2>/dev/null)"
check "the choosers closed" 0 "$status"

# A script's first print, while its window has the keyboard, shows the console behind that window
# (the X server lists top levels from the top down) and leaves the keyboard there.
cat >"$work/aside.zub" <<ZUB
Zub []
view/options [
    title "app"
    f: field 200 focus on-change [if 1 = length? face/text [print "typed"]] on-enter [
        write %$work/aside-text mold face/text
        quit
    ]
] [offset: 100x100]
ZUB
timeout 60 "$zub" "$work/aside.zub" >"$work/out" 2>"$work/err" &
pid=$!
wid=$(window "^app$")
xdotool mousemove --window "$wid" 100 10
xdotool type --delay 100 a
window "^Zub Console$" >/dev/null
xwininfo -root -children | grep -oE '"(app|Zub Console)"' | tr -d '"' | tr '\n' ' ' >"$work/stack"
xdotool type --delay 100 bc
xdotool key Return
wait "$pid"
check "first print: status" 0 $?
check "first print: the console behind the app" "app Zub Console " "$(cat "$work/stack")"
check "first print: the keys stay with the app" '"abc"' "$(cat "$work/aside-text" 2>/dev/null)"

[ $failures -eq 0 ] && echo "console keys: all cases passed"
exit $((failures > 0))
