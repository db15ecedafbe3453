#!/bin/sh
# Pictures of every wizard screen on a desktop as people have it: a virtual
# X display of WIDTHxHEIGHT with a window manager (openbox) and a panel
# (tint2) along the bottom that reserves PANEL pixels, the window scaled by
# SCALE. Each picture is of the whole screen; window_screenshots says for
# each whether the window, title bar included, and its buttons lie in the
# free area, and ends with status 3 when one does not.
# Usage: screens_on_desktop.sh SCREENSHOTS_PROGRAM OUT_DIR WIDTHxHEIGHT SCALE PANEL
# Runs in the current directory, whose assets/ the window shows. Ends with
# status 77 (skipped) when Xvfb, openbox or tint2 is missing.
set -eu

program=$1
out=$2
size=$3
scale=$4
panel=$5

for tool in Xvfb openbox tint2 xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: skipped" >&2; exit 77; }
done
mkdir -p "$out"
. "$(dirname "$0")/virtual_display.sh"
start_virtual_display "$size"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids="$pids $!"
cat >"$work/tint2rc" <<RC
panel_items = T
panel_position = bottom center horizontal
panel_size = 100% $panel
strut_policy = follow_size
panel_layer = top
wm_menu = 0
autohide = 0
RC
tint2 -c "$work/tint2rc" >"$work/tint2.log" 2>&1 &
pids="$pids $!"
# The window manager publishes the free area once the panel's strut is in.
height=${size#*x}
free=$((height - panel))
until xprop -root _NET_WORKAREA 2>/dev/null | grep -q ", $free"; do sleep 0.1; done

unset QT_QPA_PLATFORM
WINDOW_SCREENSHOTS_WHOLE_SCREEN=1 QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb "$program" "$out"
