#!/usr/bin/env bash
# zub's console window end to end, under a display (run through run-display-test.sh, which gives a
# fresh HOME and XDG_CONFIG_HOME): commands typed through XTEST print their results and errors in
# the terminal, quit ends with its status and writes the configuration, a second start restores
# history, size and position, editing keys (caret moves, history recall, completion) leave the
# keyboard to the console, a broken configuration gives the defaults, a script prints into the
# window without taking the keyboard from its own, resizing reaches the terminal and keeps the scroll
# bar along the right edge, closing quits. Without a display zub stays in the terminal.
# Every run ends itself: a time limit kills a zub that would wait for input. The limits only bound a
# failure: every step waits for a condition (a window mapped, a file written, the process ended),
# so a slow, loaded machine takes longer but passes. With ZUB_CONSOLE_QUICK
# set (the build where every allocation collects, too slow for typing and dialogs), only the short
# runs of scripts.
# usage: TEST ZUB
set -uo pipefail
zub=$1
cfg="${XDG_CONFIG_HOME:-$HOME/.config}/Zub-Console/console-cfg.zub"
. "$(dirname "$0")/common.sh"
contains() {  # name, needle, file
    grep -qF -- "$2" "$3" || { printf 'FAIL %s: %q not in\n' "$1" "$2"; cat "$3"; failures=$((failures + 1)); }
}

# Starts zub with the given arguments, types each further argument as a line into its window once
# it stands, and waits for it to end (at most 90 seconds); sets $status. An argument key:NAMES
# presses keys instead, wheel:N turns the wheel up N steps, text:TEXT types without ending the
# line, and sync waits until what was
# typed before has been read (a dialog opened from a menu would take keys typed while it shows).
# The pointer is moved into the window first (without a window manager the keyboard follows it)
# and clicks there, unless $noclick is set.
session() {  # zub-args-count, zub-args..., lines...
    local n=$1
    shift
    timeout "${ZUB_CONSOLE_LIMIT:-90}" "$zub" "${@:1:$n}" >"$work/out" 2>"$work/err" &
    local pid=$!
    shift "$n"
    if [ $# -gt 0 ]; then
        local wid
        wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^Zub Console$" | head -1)
        xdotool mousemove --window "$wid" 60 60
        [ -n "${noclick:-}" ] || xdotool click 1
        for line in "$@"; do
            case $line in
                key:*) xdotool key --delay 200 ${line#key:} ;;
                wheel:*) xdotool click --repeat "${line#wheel:}" --delay 100 4 ;;
                text:*) xdotool type --delay 5 "${line#text:}" ;;
                sync) sync_input ;;
                *) xdotool type --delay 5 "$line" && xdotool key Return ;;
            esac
        done
    fi
    wait "$pid"
    status=$?
}

# The runs that type into the window.
typed_sessions() {
    # Typed commands: a result, an error's formed text, the lines read back, and quit's status.
    session 0 '1 + 2' '1 / 0' "write %$work/lines mold gui-console-ctx/terminal/lines" 'quit/return 3'
    check "quit/return 3 ends with status 3" 3 "$status"
    contains "a result in the terminal" '"== 3"' "$work/lines"
    contains "an error in the terminal" '"*** Math Error: attempt to divide by zero"' "$work/lines"
    contains "the configuration written at quit" 'history: ["quit/return 3"' "$cfg"
    contains "the configuration's header" 'Purpose: "Zub Console Configuration File"' "$cfg"

    # A second start restores history, size and position; F12 hides the menu bar and shows it again.
    sed -i 's/win-size: 640x480/win-size: 700x500/; s/win-pos: (200, 200)/win-pos: 40x50/' "$cfg"
    session 0 key:F12 "write %$work/menu mold reduce [gui-console-ctx/cfg/menu-bar? gui-console-ctx/win/menu]" key:F12 \
        "write %$work/state mold reduce [gui-console-ctx/win/size gui-console-ctx/win/offset last system/console/history]" \
        'quit'
    check "second start: status" 0 "$status"
    check "second start: size, position, history" '[700x500 40x50 "1 + 2"]' "$(cat "$work/state")"
    check "F12 hides the menu bar" '[false none]' "$(cat "$work/menu")"
    contains "F12 twice: the menu bar back" 'menu-bar?: true' "$cfg"
    contains "second start: position saved as a point" 'win-pos: (40, 50)' "$cfg"

    # The menu bar through the keyboard: Options > Choose Font... takes the font the chooser answers,
    # File > Quit ends the program as closing the window does, and the font's size is saved.
    session 0 'dialog-routines/answer-dialog ["DejaVu Sans Mono 14"]' 'key:F10 Right Down Return' sync \
        "write %$work/font mold gui-console-ctx/console/font/size" 'key:F10 Down Down Return'
    check "menu Quit: status" 0 "$status"
    check "menu Choose Font: the console's font" 14 "$(cat "$work/font")"
    contains "menu Quit: the font size saved" 'font-size: 14' "$cfg"

    # Editing keys and then typing, never a click: the caret moved by Left and Ctrl+Left, two
    # entries recalled with Up, a word completed with Tab; the history shows what was entered. A
    # line ended by Escape is shown as typed.
    noclick=1 session 0 text:abc key:Left text:X key:Return 'text:one two' key:ctrl+Left text:Y key:Return 'a: 1' 'b: 2' \
        'key:Up Up Return' text:write-std key:Tab 'text: "!"' key:Return text:gone key:Escape \
        "write %$work/history mold copy/part next system/console/history 6" \
        "write %$work/escaped mold to logic! find gui-console-ctx/terminal/lines {>> gone}" quit
    check "editing keys: status" 0 "$status"
    check "editing keys: the lines entered" \
        '[{write-stdout "!"} "a: 1" "b: 2" "a: 1" "one Ytwo" "abXc"]' "$(cat "$work/history")"
    check "Escape: the line shown without its ESC" true "$(cat "$work/escaped")"

    # Output scrolled back with the wheel while a line is read: the caret is not left drawn over it.
    session 0 "w: 0 insert-event-func 'probe func [face event] [if event/type = 'wheel [w: w + 1] if all [w = 3 event/type = 'time] [write %$work/caret mold gui-console-ctx/caret/visible? w: 4] none]" \
        'repeat i 60 [print i]' wheel:3 sync "write %$work/caret-back mold gui-console-ctx/caret/visible?" quit
    check "wheel: the caret hidden while scrolled back, shown at the line again" 'false true' \
        "$(cat "$work/caret") $(cat "$work/caret-back")"
}

# Output while the user types in the program's own window brings the console up without taking
# the keyboard: every key typed after the first print still reaches the field. The window stands
# clear of where the console opens, since without a window manager the keyboard follows the pointer.
aside_session() {
    cat >"$work/aside.zub" <<ZUB
Zub []
view/options [
    title "app"
    f: field 200 focus on-change [if 1 = length? face/text [print "typed"]] on-enter [
        write %$work/aside mold reduce [face/text gui-console-ctx/win/visible?]
        quit
    ]
] [offset: 900x50]
ZUB
    timeout "${ZUB_CONSOLE_LIMIT:-90}" "$zub" "$work/aside.zub" >"$work/out" 2>"$work/err" &
    local pid=$!
    local wid
    wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^app$" | head -1)
    xdotool mousemove --window "$wid" 100 10
    xdotool type --delay 100 abc
    xdotool key Return
    wait "$pid"
    check "print aside: status" 0 $?
    check "print aside: the keys stay with the field" '["abc" true]' "$(cat "$work/aside")"
}
[ -n "${ZUB_CONSOLE_QUICK:-}" ] || typed_sessions
[ -n "${ZUB_CONSOLE_QUICK:-}" ] || aside_session

# A broken configuration file gives the defaults, and is written whole at quit.
printf 'Zub [\n((( font-size: "big"' >"$cfg"
printf 'Zub []\nwrite %%%s/cfg mold reduce [gui-console-ctx/cfg/font-size gui-console-ctx/win/size]\nquit/return 4\n' \
    "$work" >"$work/broken.zub"
session 1 "$work/broken.zub"
check "broken configuration: status" 4 "$status"
check "broken configuration: defaults" '[11 640x480]' "$(cat "$work/cfg")"
contains "broken configuration: replaced" 'font-size: 11' "$cfg"

# A script prints into the window, and a resize reaches the terminal.
cat >"$work/script.zub" <<ZUB
Zub []
print "from the script"
ctx: gui-console-ctx
; The window's own placement may still arrive while the script runs: resized until the size holds.
resized: func [/local n] [
    n: 0
    until [
        ctx/win/actors/on-resize ctx/win make event! [type: 'resize offset: 799x599]
        do-events/no-wait wait 0.01 n: n + 1
        any [ctx/console/size = 800x600 n > 300]
    ]
]
resized
write %$work/script mold reduce [
    find ctx/terminal/lines "from the script"  ctx/console/size  system/console/size/x > 80
]
ctx/win/actors/on-close ctx/win make event! [type: 'close]
ZUB
session 1 "$work/script.zub"
check "script: status after the window's close" 0 "$status"
check "script: printed into the window, resized" '[["from the script"] 800x600 true]' "$(cat "$work/script")"

# The console's scroll bar lies along the right edge of its face, top to bottom, at the first size
# and after a resize; the column where it first stood is bare. Read back through to-image once the
# resize has been laid out.
cat >"$work/bar.zub" <<ZUB
Zub []
print "bar"
ctx: gui-console-ctx
px: func [img x y] [pick img 1 + x + (y * img/size/x)]
bar: func [/local img w h mid bg x] [
    img: to-image ctx/console
    w: img/size/x h: img/size/y mid: h // 2 bg: px img w // 2 mid
    x: w - 1
    while [all [x > 0 bg <> px img x mid]] [x: x - 1]
    reduce [
        w h  all [w - 1 - x > 5 w - 1 - x < 40]
        bg <> px img w - 3 1  bg <> px img w - 3 h - 2  bg = px img 187 mid
    ]
]
; The image as large as the face once the face's size holds still (the window's first placement
; may still change it while the script starts), the bar's checks after it.
settled: func [/local n b] [
    n: 0
    until [
        do-events/no-wait wait 0.01 n: n + 1
        any [all [b: bar b/1 = ctx/console/size/x b/3 b/4 b/5] n > 300]
    ]
    head change/part b b/1 = ctx/console/size/x 2
]
out: reduce [settled]
resized: func [/local n] [
    n: 0
    until [
        ctx/win/actors/on-resize ctx/win make event! [type: 'resize offset: 799x599]
        do-events/no-wait wait 0.01 n: n + 1
        any [ctx/console/size = 800x600 n > 300]
    ]
]
resized
append/only out settled
append out ctx/console/size
write %$work/bar mold out
ctx/win/actors/on-close ctx/win make event! [type: 'close]
ZUB
session 1 "$work/bar.zub"
check "scroll bar: status" 0 "$status"
check "scroll bar: along the right edge" '[[true true true true true] [true true true true true] 800x600]' "$(cat "$work/bar")"

dialog_sessions() {
    # The settings dialog, driven from the console's timer ticks while it waits: a swatch sets the
    # background at once, an invalid colour keeps the old one, OK stores the buffer lines; dark mode is
    # not offered. The About dialog shows its logo and closes.
    cat >"$work/dialogs.zub" <<'ZUB'
Zub []
ctx: gui-console-ctx
out: copy []
find-face: func [root cond [block!] /local found] [
	found: copy []
	foreach-face/with root [append found face] cond
	found
]
dialog: func [title [string!]] [
	foreach w head system/view/screens/1/pane [if w/text = title [return w]]
	none
]
insert-event-func 'drive func [face event /local dlg fields swatch ok check close] [
	if event/type = 'time [
		if dlg: dialog "Settings" [
			fields: find-face dlg [face/type = 'field]
			swatch: first find-face dlg [all [face/type = 'base face/color = 0.43.54]]
			swatch/actors/on-down swatch event
			check: find-face dlg [face/type = 'check]
			append out reduce [
				fields/1/text fields/2/text fields/3/text ctx/console/color check/2/enabled?
			]
			fields/2/text: "not a colour"
			fields/3/text: "500"
			ok: first find-face dlg [face/text = "OK"]
			ok/actors/on-click ok event
		]
		if dlg: dialog "About" [
			append out length? find-face dlg [image? face/image]
			close: first find-face dlg [face/text = "Close"]
			close/actors/on-click close event
		]
	]
	none
]
ctx/show-cfg-dialog
append out reduce [ctx/cfg/buffer-lines ctx/terminal/max-lines ctx/cfg/font-color ctx/cfg/background]
ctx/display-about
write %WORK/dialogs mold out
quit
ZUB
    sed -i "s|WORK|$work|" "$work/dialogs.zub"
    session 1 "$work/dialogs.zub"
    check "dialogs: status" 0 "$status"
    check "dialogs: settings and About" '["0.43.54" "0.0.0" "10000" 0.43.54 false 500 500 0.0.0 0.43.54 1]' \
        "$(cat "$work/dialogs")"
}
[ -n "${ZUB_CONSOLE_QUICK:-}" ] || dialog_sessions

# Without a display zub says so and runs the console in the terminal.
printf '1 + 2\n' | DISPLAY= WAYLAND_DISPLAY= timeout 90 "$zub" >"$work/out" 2>"$work/err"
check "no display: status" 0 $?
contains "no display: the result on stdout" '== 3' "$work/out"

[ $failures -eq 0 ] && echo "console window: all cases passed"
exit $((failures > 0))
