#!/usr/bin/env bash
# The demo of scripts/run.sh, whole, with the programs of this build tree:
# the tool sends the demo set to its simulated remote, the station updates
# three remotes and stops at Ctrl+C, and the wizard, driven by its keys
# under Xvfb, goes from the first screen to COMPLETED. The repository's
# firmwarebins/ stays as it was.
#   station_demo_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
failures=0
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Waits up to $2 seconds for the text $1 in the file $3.
wait_for() {
  for _ in $(seq $(($2 * 10))); do grep -q -- "$1" "$3" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

firmware_before=$(ls -la "$source_dir/firmwarebins" 2>&1)

echo "--- tool"
"$source_dir/scripts/run.sh" --demo --prebuilt "$build_dir" tool -q >"$work/tool.out" 2>"$work/tool.err"
status=$?
[ "$status" = 0 ] || fail "the tool's demo ended with $status: $(cat "$work/tool.err")"
[ "$(tail -1 "$work/tool.out")" = "2 Finished Update" ] || fail "the tool's demo: $(tail -3 "$work/tool.out")"
grep -q "^DEMO: " "$work/tool.err" || fail "the tool's demo does not say it is one"

echo "--- station"
setsid "$source_dir/scripts/run.sh" --demo --prebuilt "$build_dir" station >"$work/station.out" 2>"$work/station.err" &
station=$!
pids+=("$station")
wait_for "^updated 3, failed 0$" 90 "$work/station.out" || fail "the station's demo: $(cat "$work/station.out")"
kill -INT -- "-$station"
wait "$station"
status=$?
[ "$status" = 0 ] || fail "the station's demo ended with $status"
tail -1 "$work/station.out" | grep -q " stopped: updated 3, failed 0$" || fail "the station's demo: $(tail -2 "$work/station.out")"
grep -q " DEMO: " "$work/station.out" || fail "the station's demo does not say it is one"

echo "--- wizard"
if [ ! -x "$build_dir/ymodem_applet/ymodemrunner" ] || ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "the wizard, Xvfb and xdotool are needed to drive the wizard" >&2
  [ "$failures" = 0 ] || exit 1
  exit 77
fi
# Xvfb writes the number of the display it found free.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.err" 2>&1 &
pids+=($!)
wait_for "[0-9]" 10 "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
export DISPLAY=":$(head -1 "$work/display")"
setsid "$source_dir/scripts/run.sh" --demo --prebuilt "$build_dir" >"$work/wizard.out" 2>"$work/wizard.err" &
wizard=$!
pids+=("$wizard")
window=$(timeout 30 xdotool search --sync --name "(demo)" | head -1)
[ -n "$window" ] || fail "no demo window"
# Each key is Next (or Update) on the screen that the log says is shown.
press_after() {
  wait_for "$1" 30 "$work/wizard.err" || { fail "the wizard never logged $1"; return 1; }
  sleep 0.5
  xdotool key --window "$window" Return 2>/dev/null
}
wait_for "INFO:View:" 30 "$work/wizard.err"
sleep 1
xdotool key --window "$window" Return 2>/dev/null
press_after "New state WARNING" &&
  press_after "New state PUT_DUT_INUP" &&
  press_after "New state WAIT_START" &&
  wait_for "Event SUCCESS with data Finished Update" 60 "$work/wizard.err" ||
  fail "the wizard's demo never succeeded"
grep -q "ABORTED" "$work/wizard.err" && fail "the wizard's demo failed: $(grep ABORTED "$work/wizard.err")"
# COMPLETED's button leads to the next remote.
press_after "Event SUCCESS" && wait_for "New state PUT_DUT_INUP" 10 "$work/wizard.err" ||
  fail "COMPLETED did not lead to the next remote"
[ "$(grep -c "New state PUT_DUT_INUP" "$work/wizard.err")" = 2 ] || fail "not on COMPLETED after the transfer"
kill -TERM -- "-$wizard"
wait "$wizard"

[ "$(ls -la "$source_dir/firmwarebins" 2>&1)" = "$firmware_before" ] || fail "firmwarebins/ changed"
[ "$failures" = 0 ] || { tail -20 "$work"/*.err >&2; exit 1; }
echo "the demo's whole pass: tool, station and wizard"
