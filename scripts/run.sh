#!/usr/bin/env bash
# Sets up, builds and starts the wizard from the repository root, whose
# assets/ and firmwarebins/ it uses. With arguments, runs the command-line
# transfer tool with them instead (for example: -p /dev/ttyACM0 -d firmwarebins).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build-run -DUPDATER_BUILD_TESTS=OFF -DUPDATER_BUILD_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then
  exec build-run/ymodem_applet/ZEdiraVeviduziDidudez "$@"
fi
exec build-run/ymodem_applet/ymodemrunner
