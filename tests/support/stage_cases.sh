# What the stages that run their cases outside CTest share (tests/wine,
# tests/usb), sourced by them: the sourcing script sets $run, its folder of
# logs, and defines `cleanup`, which ends what a case left running.

passed=0
failed=0
# Runs one case in a subshell that stops at its first failing command
# (which "if" would not) and ends what it started in the background.
check() {  # name, command...
  local name=$1 status started=$SECONDS errexit=$-
  shift
  set +e
  (
    set -e
    background=()
    trap cleanup EXIT
    "$@"
  ) >"$run/$name.log" 2>&1
  status=$?
  [[ $errexit == *e* ]] && set -e
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "passed: $name ($((SECONDS - started)) s)"
  else
    failed=$((failed + 1))
    echo "FAILED: $name ($((SECONDS - started)) s)"
    sed 's/^/    /' "$run/$name.log"
  fi
}

# The shipped firmware set's names and sizes, random content.
write_shipped_set() {  # folder
  mkdir -p "$1"
  head -c 184076 /dev/urandom >"$1/stm32wb5x_BLE_Stack_full_extended_fw.bin"
  head -c 990320 /dev/urandom >"$1/image_a.sfb"
  head -c 378064 /dev/urandom >"$1/image_b.sfb"
}
