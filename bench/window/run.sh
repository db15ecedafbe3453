#!/bin/sh
# Benchmarks the wizard's window on a virtual X display of its own and
# prints the figures:
#  - start-up: milliseconds from starting ymodemrunner until its window is
#    on the display, against a bare Qt window started the same way, and
#    for reference against one that shows a line of text (the median of
#    RUNS starts each, after one warm-up start). Measured twice: on a
#    session bus of the bench's own, as every desktop session has one, and
#    without one. Without a bus, Qt's accessibility bridge tries to start
#    one (dbus-launch) at a window's first widget change, which a window
#    that changes no widget before it is shown, as the bare one, pays only
#    after it is on the display;
#  - CPU: the share of a core used while waiting for the port and while
#    the busy animation plays (window_cpu_bench).
# Usage: bench/window/run.sh [BUILD_DIR] [RUNS] [CPU_SECONDS]
# Needs Xvfb and dbus-daemon; run from anywhere, the programs run in the repository root,
# whose assets/ they show.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
runs=${2:-15}
cpu_seconds=${3:-10}
bench=$build/bench/window
runner=$build/ymodem_applet/ymodemrunner

for program in "$runner" "$bench/bare_window" "$bench/first_map" "$bench/window_cpu_bench"; do
  [ -x "$program" ] || { echo "missing $program: build the project in $build first" >&2; exit 1; }
done

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
bus_pid=
trap 'kill $xvfb $bus_pid 2>/dev/null; rm -rf "$work"' EXIT INT TERM
while [ ! -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
# The display number is written a moment before connections are taken.
until xprop -root >/dev/null 2>&1; do sleep 0.05; done
unset QT_QPA_PLATFORM
cd "$root"

median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Start-up times of the programs, started in turn so that the machine's
# state drifts alike for all; one warm-up start each fills the caches.
# Prints the medians under the heading $1.
measure_start_up() {
  bare_title="Bare Qt window"
  wizard_title="Orvanta Update Tool"
  rm -f "$work/bare" "$work/label" "$work/wizard"
  "$bench/first_map" "$bare_title" "$bench/bare_window" >/dev/null
  "$bench/first_map" "$bare_title" "$bench/bare_window" --label >/dev/null
  "$bench/first_map" "$wizard_title" "$runner" >/dev/null
  i=0
  while [ "$i" -lt "$runs" ]; do
    "$bench/first_map" "$bare_title" "$bench/bare_window" >>"$work/bare"
    "$bench/first_map" "$bare_title" "$bench/bare_window" --label >>"$work/label"
    "$bench/first_map" "$wizard_title" "$runner" >>"$work/wizard"
    i=$((i + 1))
  done
  bare=$(median "$work/bare")
  label=$(median "$work/label")
  wizard=$(median "$work/wizard")
  echo "Start-up to the first shown window, median of $runs starts, $1:"
  echo "  bare Qt window:            $bare ms"
  echo "  bare window with a label:  $label ms"
  echo "  ymodemrunner:              $wizard ms"
  awk -v w="$wizard" -v b="$bare" -v l="$label" 'BEGIN {
    printf "  ymodemrunner / bare window: %.2f (goal: at most 1.50)\n", w / b
    printf "  ymodemrunner / labelled window: %.2f\n", w / l
  }'
}

dbus-daemon --session --fork --nopidfile --print-address=4 --print-pid=5 4>"$work/bus" 5>"$work/bus_pid" 2>/dev/null
bus_pid=$(cat "$work/bus_pid")
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus")
export DBUS_SESSION_BUS_ADDRESS
measure_start_up "on a session bus"
unset DBUS_SESSION_BUS_ADDRESS
measure_start_up "without a session bus"
"$bench/window_cpu_bench" "$cpu_seconds" 2>/dev/null | grep '^CPU'
