# Sourced by the window's desktop tests: a work folder that goes at the end
# with whatever was started from the script (their ids in $pids), and a
# virtual display of the size given, named in DISPLAY once it answers.
# An X server resets when its last client leaves, and a client that
# connects while it does is refused: the first client here is the probe
# that sees it answer, so the display never resets.
start_virtual_display() {  # WIDTHxHEIGHT
  work=$(mktemp -d)
  pids=
  trap 'ended=$?; kill $pids 2>/dev/null || true; rm -rf "$work"; exit $ended' EXIT INT TERM
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  pids="$pids $!"
  while [ ! -s "$work/display" ]; do sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")"
  until xprop -root >/dev/null 2>&1; do sleep 0.05; done
}
