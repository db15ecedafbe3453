#!/bin/sh
# Benchmarks the wizard's window on a virtual X display of its own and
# prints the figures:
#  - start-up: milliseconds from starting ymodemrunner until its window is
#    on the display, against a bare Qt window started the same way, and
#    for reference against one that shows a line of text (the median of
#    RUNS starts each, after one warm-up start);
#  - CPU: the share of a core used while waiting for the port and while
#    the busy animation plays (window_cpu_bench).
# Usage: bench/window/run.sh [BUILD_DIR] [RUNS] [CPU_SECONDS]
# Needs Xvfb; run from anywhere, the programs run in the repository root,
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
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT INT TERM
while [ ! -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
# The display number is written a moment before connections are taken.
until xprop -root >/dev/null 2>&1; do sleep 0.05; done
unset QT_QPA_PLATFORM
cd "$root"

# Start-up times of both programs, started in turn so that the machine's
# state drifts alike for both; one warm-up start each fills the caches.
bare_title="Bare Qt window"
wizard_title="Orvanta Update Tool"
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

median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

bare=$(median "$work/bare")
label=$(median "$work/label")
wizard=$(median "$work/wizard")
echo "Start-up to the first shown window, median of $runs starts:"
echo "  bare Qt window:            $bare ms"
echo "  bare window with a label:  $label ms"
echo "  ymodemrunner:              $wizard ms"
awk -v w="$wizard" -v b="$bare" -v l="$label" 'BEGIN {
  printf "  ymodemrunner / bare window: %.2f (goal: at most 1.50)\n", w / b
  printf "  ymodemrunner / labelled window: %.2f\n", w / l
}'
"$bench/window_cpu_bench" "$cpu_seconds" 2>/dev/null | grep '^CPU'
