#!/usr/bin/env bash
# The programs of build/ on the kernel's own USB serial driver: a QEMU guest
# (tests/usb/guest.sh) that sees this machine's root runs tests/usb/cases.sh,
# whose remotes are USB gadgets on the guest's dummy controllers. Ends with
# "N passed, M failed"; exits non-zero on any failure. Logs stay in
# build/usb-run.
#
#   tests/usb/stage.sh [CASE...]   (all cases when none is named)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
guest=$(tests/usb/guest.sh "$root/build")
run=$root/build/usb-run
rm -rf "$run"
mkdir -p "$run"
echo "$*" >"$run/wanted"
touch "$run/results.log"

echo "== the programs on the USB serial driver, in a guest"
tail -n +1 -f "$run/results.log" &
follower=$!
trap 'kill $follower 2>/dev/null || true' EXIT
# Software emulation: a KVM guest hung at boot on these machines. The
# guest powers off when its cases are done.
timeout 1200 qemu-system-x86_64 -accel tcg -smp 2 -m 1536 -display none -no-reboot \
  -serial "file:$run/console.log" -monitor none \
  -kernel "$guest/vmlinuz" -initrd "$guest/initrd" \
  -append "console=ttyS0 loglevel=3 panic=-1 usb_cases=$root/tests/usb/cases.sh usb_run=$run" \
  -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$run,mount_tag=run,security_model=none" || echo "qemu ended with status $?"
sleep 0.5
kill "$follower" 2>/dev/null || true
summary=$(tail -1 "$run/results.log")
if [[ ! "$summary" =~ ^[0-9]+\ passed,\ 0\ failed$ ]]; then
  echo "FAILED: the guest's cases did not all pass; its console: $(tail -5 "$run/console.log")"
  exit 1
fi
