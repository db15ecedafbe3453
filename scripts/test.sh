#!/usr/bin/env bash
# Sets up, builds and runs the tests, in named stages:
#
#   scripts/test.sh [--install-check] [STAGE...]
#
#   quick     the suite in a normal build (build/)
#   windows   the YMODEM sender cross-compiled for 64-bit Windows
#   wine      the programs and the suite built for 64-bit Windows and run
#             under Wine, with the installer (tests/wine/stage.sh; the first
#             run builds the Windows kit, about 25 minutes on 2 cores)
#   usb       the programs on the kernel's own USB serial driver (cdc-acm),
#             the remote a USB gadget, in a QEMU guest of Debian's kernel
#             (tests/usb/stage.sh)
#   install   the package built from a clean clone, installed system-wide and
#             started from elsewhere: only under CI or with --install-check,
#             since it installs onto this machine
#   fuzz      a minute of fuzzing the sender
#   asan      the suite under AddressSanitizer and UndefinedBehaviorSanitizer
#             (all but the emulated bootloader's tests)
#   tsan      the threaded and window tests under ThreadSanitizer
#
# Stages named run in the order given. Without a stage it runs all of them
# in the order above, as CI does; the last lines are then CTest's summary
# of the ThreadSanitizer run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

install_check=${CI:+yes}
stages=()
for argument in "$@"; do
  case $argument in
    --install-check) install_check=yes ;;
    quick | windows | wine | usb | fuzz | asan | tsan | install) stages+=("$argument") ;;
    *) echo "usage: scripts/test.sh [--install-check] [quick|windows|wine|usb|fuzz|asan|tsan|install]..." >&2; exit 2 ;;
  esac
done
[ ${#stages[@]} -eq 0 ] && stages=(quick windows wine usb install fuzz asan tsan)

if [[ " ${stages[*]} " == *" wine "* ]]; then
  scripts/setup.sh windows
else
  scripts/setup.sh
fi

run_suite() {  # build dir, ctest arguments...
  local dir=$1
  shift
  echo "== tests in $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

stage_quick() {
  scripts/build.sh build
  run_suite build
}

# The protocol has no Qt and must build for Windows as it is.
stage_windows() {
  echo "== the YMODEM sender cross-compiled for 64-bit Windows"
  cmake --preset mingw-sender-check >/dev/null
  cmake --build --preset mingw-sender-check
}

# The receiver on the pty's far end runs here, natively.
stage_wine() {
  [ -x build/tests/support/ymodem_test_receiver ] || scripts/build.sh build
  tests/wine/stage.sh "$root/build/tests/support/ymodem_test_receiver"
}

# The guest runs the programs of build/ as they are.
stage_usb() {
  scripts/build.sh build
  tests/usb/stage.sh
}

# The package as a new user gets it: built from a clean clone, installed,
# started from elsewhere.
stage_install() {
  if [ -z "$install_check" ]; then
    echo "== install check skipped: it installs the package system-wide; run scripts/test.sh --install-check install"
    return
  fi
  [ -x build/tests/support/ymodem_test_receiver ] || scripts/build.sh build
  packaging/try_install.sh "$root/build/tests/support/ymodem_test_receiver"
}

# The sender under libFuzzer for a minute, its properties checked on every input.
stage_fuzz() {
  scripts/fuzz.sh 60
}

stage_asan() {
  CC=clang CXX=clang++ scripts/build.sh build-asan \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build-asan -LE bootloader
}

stage_tsan() {
  CC=clang CXX=clang++ scripts/build.sh build-tsan -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
  # The desktop passes run whole programs on a real X display, through
  # glib's event loop and Qt's accessibility bridge on libdbus, whose
  # locking the sanitizer cannot follow; they check layout and names.
  TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" run_suite build-tsan -L "threaded|window" -LE desktop
}

for stage in "${stages[@]}"; do
  "stage_$stage"
done
