#!/bin/sh
# The wizard started from a folder without assets/ on a display: a message
# box says why it cannot start and where it looked, and once it is closed
# the program ends with status 1.
# Usage: missing_assets_box.sh YMODEMRUNNER [PICTURE]
# PICTURE, when given, is where a picture of the screen with the box goes.
# Ends with status 77 (skipped) when Xvfb or xdotool is missing.
set -eu

runner=$1
picture=${2:-}
for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: skipped" >&2; exit 77; }
done
. "$(dirname "$0")/virtual_display.sh"
start_virtual_display 1366x768

mkdir "$work/empty"
cd "$work/empty"
QT_QPA_PLATFORM=xcb "$runner" 2>"$work/stderr" &
runner_pid=$!
pids="$pids $runner_pid"
box=
tries=0
while [ -z "$box" ]; do
  box=$(xdotool search --onlyvisible --name "Orvanta Update Tool" 2>/dev/null | head -n 1) || true
  if [ -z "$box" ]; then
    if ! kill -0 "$runner_pid" 2>/dev/null; then
      echo "the program ended without a message box:" >&2
      cat "$work/stderr" >&2
      exit 1
    fi
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || { echo "no message box within 20 s" >&2; exit 1; }
    sleep 0.1
  fi
done
sleep 0.5
if [ -n "$picture" ] && command -v import >/dev/null; then import -window root "$picture"; fi
xdotool windowfocus "$box"
xdotool key Return
status=0
wait "$runner_pid" || status=$?
[ "$status" -eq 1 ] || { echo "ended with status $status, not 1" >&2; exit 1; }
grep -q "TransparentLogo.png" "$work/stderr" || { echo "no record names the picture" >&2; exit 1; }
echo "message box shown, closed, status 1"
