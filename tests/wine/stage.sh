#!/usr/bin/env bash
# The Windows programs, built with MinGW-w64 against the Windows kit
# (scripts/windows_kit.sh), run under Wine: the suite's tests that need no
# POSIX, the command-line tool against the project's receiver on the far end
# of a pty that Wine serves as COM5, the wizard under Xvfb driven by clicks,
# and the NSIS installer; and what the programs say they are (version
# information, icon and manifest) and the uninstall entry the installer
# writes, read back from the files and Wine's registry. Ends with "N passed, M failed"; exits non-zero on
# any failure. Screenshots and logs stay in build-wine/wine-run.
#
#   tests/wine/stage.sh RECEIVER   (the receiver built for this machine)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
receiver=$1
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

kit=$(scripts/windows_kit.sh)
build=$root/build-wine
stage=$build/stage
run=$build/wine-run
rm -rf "$run" "$stage" "$build/wineprefix"
mkdir -p "$run"

# Wine in a prefix of its own, quiet, with the rebuilt ntdll.so; the shim
# gives ptys the modem lines that Qt's serial port waits on.
export WINEPREFIX=$build/wineprefix WINEARCH=win64 WINEDEBUG=-all
export WINELOADER=$kit/wine/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
# The test programs run from the build folder find Qt's and MinGW-w64's
# libraries through Wine's search path.
mingw_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="Z:$kit/qt/bin;Z:$mingw_runtime;Z:/usr/x86_64-w64-mingw32/lib"
wine() { LD_PRELOAD=$kit/lib/modem_lines_shim.so "$WINELOADER" "$@"; }

source tests/support/stage_cases.sh
background=()
cleanup() {
  "$WINESERVER" -k 2>/dev/null || true
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT


echo "== building for Windows with MinGW-w64"
"$kit/qt/bin/qt-cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/packaging/mingw-w64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$WINELOADER" \
  -DCMAKE_INSTALL_BINDIR=. -DUPDATER_INSTALLED_DATA_DIR=. -DUPDATER_BUILD_BENCH=OFF >"$run/configure.log"
cmake --build "$build" --parallel "$jobs"
cmake --install "$build" --prefix "$stage" --strip >"$run/install.log"
tool=$stage/ZEdiraVeviduziDidudez.exe

echo "== a Wine prefix"
wine wineboot --init >"$run/wineboot.log" 2>&1
"$WINESERVER" -w

# The tests of the suite that build for Windows, each binary under Wine.
# On a loaded machine Wine's process exit now and then hangs after a test
# program has printed that all its tests passed, until the test's time-out:
# a test that failed is run once more, and counts as failed only when it
# fails again (the log keeps both runs).
echo "== the suite's tests under Wine"
suite_status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 \
  --output-junit "$run/ctest.xml") |
  tee "$run/ctest.log" || suite_status=$?
# A figure of the suite's JUnit report: "tests" or "failures".
junit_figure() { { grep -oE "(^|[[:space:]])$1=\"[0-9]+\"" "$run/ctest.xml" 2>/dev/null || true; } | head -1 | tr -dc 0-9; }
suite_total=$(junit_figure tests)
suite_failed=$(junit_figure failures)
if [ "${suite_total:-0}" -eq 0 ]; then
  failed=$((failed + 1))
  echo "FAILED: the suite under Wine ran no test"
else
  # ctest's status also tells of failures that are no test's, as a test
  # program that cannot be started.
  [ "$suite_status" -ne 0 ] && [ "$suite_failed" -eq 0 ] && suite_failed=1
  passed=$((passed + suite_total - suite_failed))
  failed=$((failed + suite_failed))
fi

source tests/wine/cases.sh

# Each case is a function of cases.sh, run under its own name.
check_cases() {  # function names...
  local name
  for name; do check "$name" "$name"; done
}

echo "== what the programs say they are"
check_cases programs_say_what_they_are

echo "== the command-line tool under Wine"
check_cases tool_help tool_sends_shipped_set tool_sends_non_ascii_names tool_matches_names_without_case \
  tool_refuses_damaged_set tool_missing_port tool_ctrl_c_mid_transfer

echo "== the wizard under Wine and Xvfb"
start_display
check_cases wizard_whole_pass wizard_failure_pass

echo "== the installer"
check_cases installer

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
