#!/usr/bin/env bash
# Sets up, builds and runs every test: the Windows cross-build of the
# sender, the suite in a normal build, the installed package, a minute of
# fuzzing the sender, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (all but the emulated bootloader's tests), and
# the threaded and window tests under ThreadSanitizer. The last lines are
# CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
root=$(pwd)
jobs=$(nproc)

run_suite() {  # build dir, ctest arguments...
  local dir=$1
  shift
  echo "== tests in $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

# The protocol has no Qt and must build for Windows as it is.
echo "== the YMODEM sender cross-compiled for 64-bit Windows"
cmake --preset mingw-sender-check >/dev/null
cmake --build --preset mingw-sender-check

scripts/build.sh build
run_suite build

# The package as a new user gets it: built from a clean clone, installed,
# started from elsewhere.
packaging/try_install.sh "$root/build/tests/support/ymodem_test_receiver"

# The sender under libFuzzer for a minute, its properties checked on every input.
scripts/fuzz.sh 60

CC=clang CXX=clang++ scripts/build.sh build-asan \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-asan -LE bootloader

CC=clang CXX=clang++ scripts/build.sh build-tsan -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" run_suite build-tsan -L "threaded|window"
