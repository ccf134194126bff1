#!/usr/bin/env bash
# zub --cli opens none of GTK, Cairo, Pango or the X libraries at start-up (the console window's
# logo is PNG data: libpng only), and its first drawing opens them and draws.
# usage: lazy_gui_test.sh path/to/zub
set -u
zub=$1
. "$(dirname "$0")/../lib/check.sh"

mapped='foreach name ["libgtk-3" "libgdk-3" "libcairo" "libpango" "libX11"] [prin to-logic find read %/proc/self/maps name]'
check "zub --cli start-up" "falsefalsefalsefalsefalse" "$("$zub" --cli -e "$mapped" 2>&1)"
check "zub --cli first drawing" "8x8 255.0.0.0 true" \
    "$("$zub" --cli -e "i: draw make image! 8x8 [pen off fill-pen red box 0x0 8x8]
        print [i/size pick i 1 to-logic find read %/proc/self/maps {libcairo}]" 2>&1)"

echo "lazy gui: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
