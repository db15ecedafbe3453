#!/usr/bin/env bash
# Sets up, builds and starts the wizard from the repository root, whose
# assets/ and firmwarebins/ it uses. With arguments, runs the command-line
# transfer tool with them instead (for example: -p /dev/ttyACM0 -d firmwarebins).
#
#   scripts/run.sh --demo [tool [OPTIONS...] | station [OPTIONS...]]
#
# tries it all without a remote: a demo firmware set in a temporary folder,
# and the project's scripted receiver as a simulated remote on a
# pseudo-terminal. The wizard's remote "plugs in" a moment after the
# wizard waits for it; "tool" sends the set to one remote; "station"
# plugs in three remotes, 2 s apart, until Ctrl+C. firmwarebins/ and the
# real ports are never touched. OPTIONS go to the tool (-q, --record FILE).
# With --prebuilt DIR after --demo, the programs of that build tree are
# used as they are (the test suite runs the demo so).
set -euo pipefail
cd "$(dirname "$0")/.."
repository=$(pwd)

# The simulated remote number $1: a pty pair, and the scripted receiver on
# its far end, started again after each batch so that the next update finds
# it waiting. Each runs in a session of its own: a Ctrl+C meant for the
# station must not reach the remotes.
start_remote() {
  local remote="$demo_dir/remote$1"
  mkdir -p "$remote/received"
  setsid socat "pty,rawer,echo=0,link=$remote/port" "pty,rawer,echo=0,link=$remote/line" 2>"$remote/socat.err" &
  remotes+=($!)
  for _ in $(seq 50); do [ -e "$remote/line" ] && break; sleep 0.1; done
  setsid bash -c 'while "$0" --port "$1" --out "$2" --time-limit-s 3600 --line-baud 230400 2>>"$3"; do :; done' \
    "$build/tests/support/ymodem_test_receiver" "$remote/line" "$remote/received" "$remote/receiver.err" &
  remotes+=($!)
}

# Whole process groups, by the ids this script started.
stop_remotes() {
  for pid in "${remotes[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  rm -rf "$demo_dir"
}

# A set like the shipped one, smaller so that the demo takes seconds, with
# the checksums the firmware check verifies.
make_demo_set() {
  mkdir -p "$demo_dir/firmwarebins"
  head -c 61440 /dev/urandom >"$demo_dir/firmwarebins/demo_ble_stack.bin"
  head -c 122880 /dev/urandom >"$demo_dir/firmwarebins/demo_remote_app.sfb"
  head -c 40960 /dev/urandom >"$demo_dir/firmwarebins/demo_remote_res.sfb"
  (cd "$demo_dir/firmwarebins" && sha256sum demo_* >SHA256SUMS)
  ln -s "$repository/assets" "$demo_dir/assets"
}

# The wizard's log records tell when it waits for the remote: the remote
# plugs in a moment later, and is unplugged when the next remote is asked for.
plug_in_when_asked() {
  local port="$demo_dir/remote1/port"
  while IFS= read -r record; do
    printf '%s\n' "$record" >&2
    case "$record" in
      *"New state WAIT_PORT") (sleep 2; printf '%s\n' "$port" >"$demo_dir/ports.next"; mv "$demo_dir/ports.next" "$demo_dir/ports") & ;;
      *"New state PUT_DUT_INUP") : >"$demo_dir/ports" ;;
    esac
  done
}

plug_in_three() {
  for i in 1 2 3; do
    sleep 2
    for j in $(seq "$i"); do printf '%s\n' "$demo_dir/remote$j/port"; done >"$demo_dir/ports.next"
    mv "$demo_dir/ports.next" "$demo_dir/ports"
  done
}

run_demo() {
  local mode=${1:-wizard}
  [ $# -gt 0 ] && shift
  demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-demo.XXXXXX")
  remotes=()
  trap stop_remotes EXIT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  make_demo_set
  echo "DEMO: a simulated remote on a pseudo-terminal; firmwarebins/ and the real ports are not touched" >&2
  local status=0
  case "$mode" in
    wizard)
      start_remote 1
      # The wizard finds firmwarebins/ and assets/ below the folder it starts in.
      (cd "$demo_dir" && "$build/ymodem_applet/ymodemrunner" --demo "$demo_dir/ports" "$@" 2>&1 >/dev/null) \
        | plug_in_when_asked || status=$?
      ;;
    tool)
      start_remote 1
      "$build/ymodem_applet/ZEdiraVeviduziDidudez" -p "$demo_dir/remote1/port" -d "$demo_dir/firmwarebins" "$@" \
        || status=$?
      ;;
    station)
      for i in 1 2 3; do start_remote "$i"; done
      plug_in_three &
      remotes+=($!)
      "$build/ymodem_applet/ZEdiraVeviduziDidudez" --station --demo "$demo_dir/ports" -d "$demo_dir/firmwarebins" "$@" \
        || status=$?
      ;;
    *) echo "scripts/run.sh --demo: wizard, tool or station, not $mode" >&2; exit 2 ;;
  esac
  exit "$status"
}

if [ "${1:-}" = --demo ]; then
  shift
  if [ "${1:-}" = --prebuilt ]; then
    build=$(cd "$2" && pwd)
    shift 2
  else
    scripts/setup.sh
    # The scripted receiver is built with the tests.
    build=$repository/build-demo
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target ymodemrunner ZEdiraVeviduziDidudez ymodem_test_receiver >/dev/null
  fi
  run_demo "$@"
fi

scripts/setup.sh
scripts/build.sh build-run -DUPDATER_BUILD_TESTS=OFF -DUPDATER_BUILD_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then
  exec build-run/ymodem_applet/ZEdiraVeviduziDidudez "$@"
fi
exec build-run/ymodem_applet/ymodemrunner
