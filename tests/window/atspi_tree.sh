#!/bin/sh
# The wizard's accessibility tree as a screen reader reads it: on a virtual
# X display, with a session bus and the accessibility bus, the wizard shows
# WELCOME with a firmware folder that cannot be sent, and atspi_tree.py
# reads and checks the tree. With BUTTON names, the folder holds a set that
# can be sent and the buttons are pressed first (Start Continue Continue
# reaches WAIT_PORT).
# Usage: dbus-run-session -- atspi_tree.sh YMODEMRUNNER ASSETS_DIR [BUTTON...]
# Ends with status 77 (skipped) when a tool it needs is missing.
set -eu

runner=$1
assets=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb xprop "$launcher"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: skipped" >&2; exit 77; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "pyatspi is missing: skipped" >&2; exit 77; }
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "no session bus: skipped" >&2; exit 77; }

. "$here/virtual_display.sh"
start_virtual_display 1366x768
"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
pids="$pids $!"

mkdir "$work/wizard" "$work/wizard/firmwarebins"
[ $# -eq 0 ] || head -c 3000 /dev/urandom >"$work/wizard/firmwarebins/stack.bin"
ln -s "$assets" "$work/wizard/assets"
cd "$work/wizard"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$runner" >"$work/stdout" 2>"$work/stderr" &
pids="$pids $!"
/usr/bin/python3 "$here/atspi_tree.py" "$@" || { status=$?; tail -n 20 "$work/stderr" >&2; exit $status; }
