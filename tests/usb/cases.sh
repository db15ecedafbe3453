# The cases of the usb stage, run inside its guest by tests/usb/init.sh on
# this machine's root: the remote is a USB gadget with one ACM function on
# one of the guest's three dummy controllers, the programs talk to the
# kernel's cdc-acm on /dev/ttyACMn, and the receiver answers on the gadget's
# /dev/ttyGSn. Writes "passed: NAME" or "FAILED: NAME" with the case's log
# for each case, and last "N passed, M failed", to RUN/results.log.
#
#   bash tests/usb/cases.sh RUN   (RUN/wanted: the cases to run, all if empty)
set -uo pipefail
run=$1
cd "$(dirname "$0")/../.."
root=$(pwd)
tool=$root/build/ymodem_applet/ZEdiraVeviduziDidudez
wizard=$root/build/ymodemrunner
receiver=$root/build/tests/support/ymodem_test_receiver
exec >>"$run/results.log" 2>&1

mount -t configfs configfs /sys/kernel/config
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
mkdir -p /dev/pts && mount -t devpts devpts /dev/pts
export HOME=/root LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen

fail() { echo "$*"; return 1; }
seconds_since() { awk -v now="$EPOCHREALTIME" -v then="$1" 'BEGIN { printf "%.2f\n", now - then }'; }

background=()
cleanup() {
  local pid gadget
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  for gadget in 0 1 2; do unplug "$gadget" 2>/dev/null || true; done
}

passed=0
failed=0
check() {  # name, command...
  local name=$1 status started=$SECONDS
  shift
  (
    set -e
    background=()
    trap cleanup EXIT
    "$@"
  ) >"$run/$name.log" 2>&1
  status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "passed: $name ($((SECONDS - started)) s)"
  else
    failed=$((failed + 1))
    echo "FAILED: $name ($((SECONDS - started)) s)"
    sed 's/^/    /' "$run/$name.log"
  fi
}

# Gadget N: USB serial number ORV000(N+1), the device side /dev/ttyGSN.
gadgets=/sys/kernel/config/usb_gadget
make_gadget() {  # number
  local gadget=$gadgets/remote$1
  mkdir "$gadget" "$gadget/strings/0x409" "$gadget/configs/c.1" "$gadget/functions/acm.usb$1"
  echo 0x0483 >"$gadget/idVendor"
  echo 0x5740 >"$gadget/idProduct"
  echo "ORV000$(($1 + 1))" >"$gadget/strings/0x409/serialnumber"
  echo Orvanta >"$gadget/strings/0x409/manufacturer"
  echo "Orvanta remote" >"$gadget/strings/0x409/product"
  ln -s "$gadget/functions/acm.usb$1" "$gadget/configs/c.1/"
}
plug() { echo "dummy_udc.$1" >"$gadgets/remote$1/UDC"; }
unplug() { echo >"$gadgets/remote$1/UDC"; }
serial_of() { echo "ORV000$(($1 + 1))"; }

# The host side of gadget N once the kernel has made it, within 10 s.
host_port() {  # number
  local _ tty
  for _ in $(seq 100); do
    for tty in /sys/class/tty/ttyACM*; do
      [ "$(cat "$tty/device/../serial" 2>/dev/null)" = "$(serial_of "$1")" ] &&
        [ -c "/dev/${tty##*/}" ] && echo "/dev/${tty##*/}" && return
    done
    sleep 0.1
  done
  fail "gadget $1 has no ttyACM"
}

# The shipped firmware set's names and sizes, random content.
write_shipped_set() {  # folder
  mkdir -p "$1"
  head -c 184076 /dev/urandom >"$1/stm32wb5x_BLE_Stack_full_extended_fw.bin"
  head -c 990320 /dev/urandom >"$1/image_a.sfb"
  head -c 378064 /dev/urandom >"$1/image_b.sfb"
}

same_files() {  # sent folder, received folder
  local file
  for file in "$1"/*.bin "$1"/*.sfb; do
    cmp "$file" "$2/$(basename "$file")" || return 1
  done
}

# The project's receiver on the device side of gadget N, into DIR/got.
start_receiver() {  # number, folder, receiver options...
  local number=$1 dir=$2
  shift 2
  mkdir -p "$dir/got"
  "$receiver" --port "/dev/ttyGS$number" --out "$dir/got" "$@" 2>"$dir/receiver.log" &
  receiver_pid=$!
  background+=("$receiver_pid")
}

# lrzsz's rb on the device side: it makes its own line raw.
start_rb() {  # number, folder
  mkdir -p "$2/got"
  (cd "$2/got" && exec rb -b -vv <"/dev/ttyGS$1" >"/dev/ttyGS$1" 2>"$2/rb.log") &
  receiver_pid=$!
  background+=("$receiver_pid")
}

# The tool from DIR/fw to PORT; its status in tool_status.
run_tool() {  # folder, port, extra arguments...
  local dir=$1 port=$2
  shift 2
  tool_status=0
  local started=$EPOCHREALTIME
  timeout 120 "$tool" -p "$port" -d "$dir/fw" "$@" >"$dir/tool.out" 2>"$dir/tool.err" || tool_status=$?
  tool_seconds=$(seconds_since "$started")
  echo "the tool took $tool_seconds s and exited $tool_status"
}

# A whole batch of the shipped set through the real driver.
sends_shipped_set() {  # folder, "rb" or "receiver"
  local dir=$1 port
  write_shipped_set "$dir/fw"
  if [ "$2" = rb ]; then start_rb 0 "$dir"; else start_receiver 0 "$dir" --time-limit-s 100; fi
  plug 0
  port=$(host_port 0)
  run_tool "$dir" "$port"
  wait "$receiver_pid" || fail "the receiver did not end on a whole batch"
  [ "$tool_status" -eq 0 ] || fail "the tool exited $tool_status: $(tail -3 "$dir/tool.out")"
  grep -qx '2 Finished Update' "$dir/tool.out" || fail "no '2 Finished Update' line"
  same_files "$dir/fw" "$dir/got"
}
tool_into_rb() { sends_shipped_set "$run/into_rb" rb; }
tool_into_receiver() { sends_shipped_set "$run/into_receiver" receiver; }

# What came back to a remote that asked for the batch with "CCC" before
# the tool opened its port: the tool answers the waiting request with the
# batch's first header, so every byte before that header's SOH is an echo.
echoed_before_header() {  # folder, "plug" when the remote is plugged in first
  local dir=$1 port
  write_shipped_set "$dir/fw"
  exec 3<>/dev/ttyGS0
  stty -F /dev/ttyGS0 raw -echo
  printf CCC >&3
  [ "$2" = plug ] && plug 0
  port=$(host_port 0)
  sleep 1
  timeout 4 cat <&3 >"$dir/came_back" &
  timeout 3 "$tool" -p "$port" -d "$dir/fw" >"$dir/tool.out" 2>&1 || true
  wait $! || true
  exec 3<&-
  head -c 20 "$dir/came_back" | od -An -c | tr -s ' ' >&2
  awk 'BEGIN { RS = "\001" } NR == 1 { n = gsub(/C/, "C"); print n; exit }' "$dir/came_back"
}

# A port of the kernel's cdc-acm echoes what it receives until it is set
# raw, and what the remote sent before the open arrives during the open.
# A port opened again must not echo: its settings are the last ones. The
# first open after a plug cannot be helped (the kernel starts every newly
# registered port with echo on, and takes the waiting bytes in before the
# open returns): its figure is only logged.
nothing_echoed() {
  local dir=$run/echo first again replugged
  mkdir -p "$dir"
  first=$(echoed_before_header "$dir" plug)
  again=$(echoed_before_header "$dir" stays)
  unplug 0
  replugged=$(echoed_before_header "$dir" plug)
  again_replugged=$(echoed_before_header "$dir" stays)
  echo "echoed 'C's: first open $first, open again $again, after a replug $replugged, open again $again_replugged"
  [ "$again.$again_replugged" = 0.0 ] || fail "the remote's requests came back to it on a port opened before"
}

for gadget in 0 1 2; do make_gadget "$gadget"; done
wanted=$(cat "$run/wanted" 2>/dev/null)
for name in nothing_echoed tool_into_rb tool_into_receiver; do
  [ -z "$wanted" ] || [[ " $wanted " == *" $name "* ]] || continue
  check "$name" "$name"
done
echo "$passed passed, $failed failed"
