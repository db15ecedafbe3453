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
wizard=$root/build/ymodem_applet/ymodemrunner
receiver=$root/build/tests/support/ymodem_test_receiver
exec >>"$run/results.log" 2>&1

# /tmp and /run stay this machine's, under the overlay's tmpfs: a checkout
# or a run folder below /tmp stays in sight.
mount -t configfs configfs /sys/kernel/config
mkdir -p /dev/pts /dev/shm && mount -t devpts devpts /dev/pts && mount -t tmpfs shm /dev/shm
ln -s /proc/self/fd /dev/fd
export HOME=/root LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen

source tests/support/stage_cases.sh
fail() { echo "$*"; return 1; }
seconds_since() { awk -v now="$EPOCHREALTIME" -v then="$1" 'BEGIN { printf "%.2f\n", now - then }'; }

background=()
cleanup() {
  local pid gadget
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  for gadget in 0 1 2; do unplug "$gadget" 2>/dev/null || true; done
  stop_udev
}

# systemd's udev daemon, for the cases that need it, with the package's
# rule installed below /usr as the package installs it (the guest's /usr is
# the overlay's). It says that it runs in a chroot and goes on.
udev_pid=""
start_udev() {
  local _
  [ -n "$udev_pid" ] && return
  cmake --install "$root/build" --component udev --prefix /usr >>"$run/udevd.log" || fail "the rule did not install"
  /lib/systemd/systemd-udevd >>"$run/udevd.log" 2>&1 &
  udev_pid=$!
  for _ in $(seq 100); do
    udevadm control --ping 2>/dev/null && return
    sleep 0.1
  done
  fail "udevd did not start: $(tail -3 "$run/udevd.log")"
}
stop_udev() {
  [ -n "$udev_pid" ] || return 0
  kill "$udev_pid" 2>/dev/null
  wait "$udev_pid" 2>/dev/null
  udev_pid=""
}
# Once udev is done with every event so far, rules run, when it runs.
udev_settle() {
  [ -z "$udev_pid" ] || udevadm settle -t 10 || fail "udev did not settle"
}


# Gadget N: USB serial number ORV000(N+1), the device side /dev/ttyGSN,
# the USB identity the first one that the package's udev rule matches.
gadgets=/sys/kernel/config/usb_gadget
remote_usb_id=$(grep -m1 -E '^[0-9a-f]{4}:[0-9a-f]{4}$' packaging/linux/remote-usb-ids)
make_gadget() {  # number
  local gadget=$gadgets/remote$1
  mkdir "$gadget" "$gadget/strings/0x409" "$gadget/configs/c.1" "$gadget/functions/acm.usb$1"
  echo "0x${remote_usb_id%:*}" >"$gadget/idVendor"
  echo "0x${remote_usb_id#*:}" >"$gadget/idProduct"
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
# The remote asks before it is plugged in ("before_plug"), once it is
# plugged in and udev is done with its port ("after_plug"), or while it
# stays plugged in ("plugged").
echoed_before_header() {  # folder, when the remote asks
  local dir=$1 port
  write_shipped_set "$dir/fw"
  exec 3<>/dev/ttyGS0
  stty -F /dev/ttyGS0 raw -echo
  [ "$2" = before_plug ] && printf CCC >&3
  [ "$2" = plugged ] || plug 0
  port=$(host_port 0)
  if [ "$2" = after_plug ]; then
    udev_settle
    printf CCC >&3
  fi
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
# first open after a plug cannot be helped by the opener: the kernel
# forgets the settings it kept for a port's number when a device registers
# that number again, so every plug starts with echo on; and cdc-acm starts
# reading the device inside open() (and raises DTR there, waiting for the
# device), so the waiting bytes reach the line discipline, and are echoed,
# before the opener can set anything, even with O_NONBLOCK and tcsetattr at
# once. Here, without udev, its figure is only logged; the package's udev
# rule sets the port raw at plug (udev_rule_at_plug).
nothing_echoed() {
  local dir=$run/echo first again replugged
  mkdir -p "$dir"
  first=$(echoed_before_header "$dir" before_plug)
  again=$(echoed_before_header "$dir" plugged)
  unplug 0
  replugged=$(echoed_before_header "$dir" before_plug)
  again_replugged=$(echoed_before_header "$dir" plugged)
  echo "echoed 'C's: first open $first, open again $again, after a replug $replugged, open again $again_replugged"
  [ "$again.$again_replugged" = 0.0 ] || fail "the remote's requests came back to it on a port opened before"
}

# Waits for a line matching a pattern in a file, within the given seconds.
wait_for_line() {  # file, pattern, seconds
  local _
  for _ in $(seq $(($3 * 20))); do
    grep -qa -- "$2" "$1" 2>/dev/null && return
    sleep 0.05
  done
  fail "no line '$2' in $1 within $3 s; its last lines: $(tail -3 "$1" 2>/dev/null)"
}

# The remote unplugged while the tool runs, once the tool's output has a
# line: the tool ends within 2 s with the lost connection's reason, which
# says what it was doing. Sets tool_status and unplug_reason.
unplugged_during() {  # folder, line pattern, receiver options...
  local dir=$1 pattern=$2 port tool_pid unplugged took
  shift 2
  write_shipped_set "$dir/fw"
  start_receiver 0 "$dir" --time-limit-s 100 "$@"
  plug 0
  port=$(host_port 0)
  "$tool" -p "$port" -d "$dir/fw" >"$dir/tool.out" 2>"$dir/tool.err" &
  tool_pid=$!
  background+=("$tool_pid")
  wait_for_line "$dir/tool.out" "$pattern" 60
  sleep 0.5
  unplugged=$EPOCHREALTIME
  unplug 0
  tool_status=0
  wait "$tool_pid" || tool_status=$?
  took=$(seconds_since "$unplugged")
  unplug_reason=$(grep -a '^1 ' "$dir/tool.out")
  echo "the tool ended $took s after the unplug, status $tool_status: $unplug_reason"
  [ "$tool_status" -eq 1 ] || fail "the tool exited $tool_status, not 1"
  awk -v took="$took" 'BEGIN { exit !(took <= 2) }' || fail "the tool took $took s to notice the unplug"
  [[ "$unplug_reason" == "1 The serial port failed: "*"the device may have been removed"* ]] ||
    fail "not the lost connection's reason"
}

# In the middle of the second file, where the tool mostly writes; then the
# remote plugged in again is updated.
unplug_mid_file() {
  unplugged_during "$run/unplug" '^3 Sending 2 of 3'
  [[ "$unplug_reason" != *"Writing to "*"reading failed"* ]] || fail "a failed write told as a failed read"
  sends_shipped_set "$run/unplug/again" receiver
}

# Until the tool's trace has ended on a block's write for a second: the
# trace of a write is let out when the write has to wait.
wait_until_writing() {  # tool output
  local _ size
  for _ in $(seq 60); do
    size=$(stat -c %s "$1")
    sleep 1
    [ "$(stat -c %s "$1")" = "$size" ] && tail -1 "$1" | grep -q '^write 1029 bytes' && return
  done
  fail "the tool never waited in a write: $(tail -2 "$1")"
}

# A remote that answers every block without reading it, until the line is
# full: the tool is then inside a write when the remote is unplugged. (Qt
# may notice the gone device first as a failed read while it waits for the
# write, or as the device gone, whichever the kernel says first.)
unplug_during_write() {
  local dir=$run/unplug_write port tool_pid
  write_shipped_set "$dir/fw"
  exec 3<>/dev/ttyGS0
  stty -F /dev/ttyGS0 raw -echo
  (while printf 'C\006' >&3; do sleep 0.005; done) 2>/dev/null &
  background+=($!)
  plug 0
  port=$(host_port 0)
  "$tool" -p "$port" -d "$dir/fw" >"$dir/tool.out" 2>"$dir/tool.err" &
  tool_pid=$!
  background+=("$tool_pid")
  wait_until_writing "$dir/tool.out"
  unplug 0
  tool_status=0
  wait "$tool_pid" || tool_status=$?
  unplug_reason=$(grep -a '^1 ' "$dir/tool.out")
  echo "status $tool_status: $unplug_reason"
  [[ "$unplug_reason" == "1 The serial port failed: Writing to "* ]] || fail "not told as a failed write"
  [[ "$unplug_reason" != *"reading failed"* ]] || fail "a failed write told as a failed read"
}

# While the tool waits for a slow remote's answer to the first header.
unplug_while_waiting() {
  unplugged_during "$run/unplug_waiting" '^3 Sending 1 of 3' --slow-ack-ms 5000
  [[ "$unplug_reason" == *"Reading from "*"reading failed"* ]] || fail "not told as a failed read"
}

# A remote that resets right after the ACK of its last EOT, its port going
# away 0, 200 or 3000 ms later: every file arrived, so the batch counts as
# sent, with a warning.
reset_after_last_file() {
  local delay dir port
  for delay in 0 200 3000; do
    dir=$run/reset_$delay
    write_shipped_set "$dir/fw"
    start_receiver 0 "$dir" --reset-after-files 3 --time-limit-s 100
    plug 0
    port=$(host_port 0)
    "$tool" -p "$port" -d "$dir/fw" >"$dir/tool.out" 2>"$dir/tool.err" &
    local tool_pid=$!
    background+=("$tool_pid")
    wait_for_line "$dir/receiver.log" '^resetting after 3 files' 60
    sleep "$(awk -v ms="$delay" 'BEGIN { print ms / 1000 }')"
    unplug 0
    tool_status=0
    wait "$tool_pid" || tool_status=$?
    echo "unplugged $delay ms after the last EOT's ACK: status $tool_status, $(grep -a '^[12] ' "$dir/tool.out" | tail -1)"
    [ "$tool_status" -eq 0 ] || fail "the tool exited $tool_status: $(grep -a '^1 ' "$dir/tool.out")"
    grep -qa '^WARNING' "$dir/tool.err" || fail "no warning: $(tail -3 "$dir/tool.err")"
    same_files "$dir/fw" "$dir/got"
    kill "$receiver_pid" 2>/dev/null || true
  done
}

# The port as udev leaves it on Debian, and a user outside its group.
permission_sentence() {
  local dir=$run/permission port
  write_shipped_set "$dir/fw"
  plug 0
  port=$(host_port 0)
  chown root:dialout "$port"
  chmod 0660 "$port"
  tool_status=0
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" -p "$port" -d "$dir/fw" \
    >"$dir/tool.out" 2>"$dir/tool.err" || tool_status=$?
  cat "$dir/tool.err"
  [ "$tool_status" -eq 1 ] || fail "the tool exited $tool_status, not 1"
  grep -qa "The user may need to be in the group \"dialout\" that owns $port" "$dir/tool.err" ||
    fail "no permission sentence"
}

# The package's udev rule at plug, under systemd's udev daemon: the port is
# tagged for the seat's access and set raw with echo off (the kernel starts
# it with echo on, as the first line shows without the daemon), and its
# first open echoes nothing of what the remote sends from then on.
line_flags() {  # port
  stty -F "$1" -a | tr ' ;' '\n\n' | grep -xE -- '-?(opost|icanon|echo)' | paste -sd ' '
}
udev_rule_at_plug() {
  local dir=$run/udev_rule port echoed
  mkdir -p "$dir"
  plug 0
  port=$(host_port 0)
  echo "without udev: $(line_flags "$port")"
  unplug 0
  start_udev
  plug 0
  port=$(host_port 0)
  udev_settle
  udevadm info "$port" >"$dir/udev-info"
  grep -E '^(E: ID_VENDOR_ID|E: ID_MODEL_ID|G:|E: TAGS)' "$dir/udev-info"
  grep -qE '^(G: uaccess$|E: TAGS=.*:uaccess:)' "$dir/udev-info" || fail "the port is not tagged for the seat's access"
  echo "with the rule: $(line_flags "$port")"
  [ "$(line_flags "$port")" = "-opost -icanon -echo" ] || fail "the rule did not set the port raw with echo off"
  unplug 0
  echoed=$(echoed_before_header "$dir" after_plug)
  echo "the remote asking after the rule ran: $echoed 'C's came back"
  [ "$echoed" -eq 0 ] || fail "the first open after the rule echoed"
}

# The seat as logind records it, which udev's seat access reads: the user of
# its active session, or nobody at it. (The guest runs no logind, so the
# record is written here as logind writes it.)
seat_with_active_user() {  # uid, or nothing
  mkdir -p /run/systemd/seats
  if [ -n "${1:-}" ]; then
    printf 'IS_SEAT0=1\nCAN_MULTI_SESSION=1\nCAN_TTY=1\nCAN_GRAPHICAL=1\nACTIVE=c1\nACTIVE_UID=%s\nSESSIONS=c1\nUIDS=%s\n' \
      "$1" "$1" >/run/systemd/seats/seat0
  else
    rm -f /run/systemd/seats/seat0
  fi
}

# A user outside dialout ("nobody", no groups): with nobody at the seat the
# port stays root:dialout 0660 with no ACL, and the tool is refused with
# the group's record; with that user active at the seat, the rule's seat
# access gives the user an ACL at plug, and the user updates the remote.
seat_access() {
  local dir=$run/seat port
  write_shipped_set "$dir/fw"
  start_udev
  seat_with_active_user ""
  plug 0
  port=$(host_port 0)
  udev_settle
  echo "nobody at the seat: $(stat -c '%U:%G %a' "$port"), $(getfacl --omit-header -p "$port" 2>/dev/null | tr '\n' ' ')"
  getfacl -p "$port" 2>/dev/null | grep -q '^user:nobody:' && fail "an ACL for nobody, with nobody at the seat"
  tool_status=0
  HOME=/tmp setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" -p "$port" -d "$dir/fw" \
    >"$dir/refused.out" 2>"$dir/refused.err" || tool_status=$?
  [ "$tool_status" -eq 1 ] || fail "the tool exited $tool_status, not 1, with nobody at the seat"
  grep -qa "The user may need to be in the group \"dialout\" that owns $port" "$dir/refused.err" ||
    fail "no group's record: $(tail -2 "$dir/refused.err")"
  unplug 0
  seat_with_active_user "$(id -u nobody)"
  start_receiver 0 "$dir" --time-limit-s 100
  plug 0
  port=$(host_port 0)
  udev_settle
  echo "nobody active at the seat: $(stat -c '%U:%G %a' "$port"), $(getfacl --omit-header -p "$port" | tr '\n' ' ')"
  getfacl -p "$port" | grep -qx 'user:nobody:rw-' || fail "no ACL for the seat's user"
  tool_status=0
  HOME=/tmp setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" -p "$port" -d "$dir/fw" \
    >"$dir/tool.out" 2>"$dir/tool.err" || tool_status=$?
  seat_with_active_user ""
  wait "$receiver_pid" || fail "the receiver did not end on a whole batch"
  [ "$tool_status" -eq 0 ] || fail "the seat's user could not update: $(tail -2 "$dir/tool.err")"
  same_files "$dir/fw" "$dir/got"
}

# The bench: three remotes on three controllers, plugged in 1 s apart.
# Each is updated, and each of its lines names it by port and serial number.
station_three_remotes() {
  local dir=$run/station gadget port station_pid
  write_shipped_set "$dir/fw"
  for gadget in 0 1 2; do start_receiver "$gadget" "$dir/remote$gadget" --time-limit-s 150; done
  "$tool" --station -q -d "$dir/fw" >"$dir/station.out" 2>"$dir/station.err" &
  station_pid=$!
  background+=("$station_pid")
  sleep 2
  for gadget in 0 1 2; do
    plug "$gadget"
    sleep 1
  done
  wait_for_line "$dir/station.out" 'updated 3, failed 0' 150
  kill -INT "$station_pid"
  wait "$station_pid" || fail "the station exited $?"
  for gadget in 0 1 2; do
    port=$(host_port "$gadget")
    same_files "$dir/fw" "$dir/remote$gadget/got"
    grep -a " $port" "$dir/station.out" | grep -v "(serial $(serial_of "$gadget"))" |
      grep . && fail "a line of $port does not name its serial number $(serial_of "$gadget")"
    grep -qa "$port (serial $(serial_of "$gadget")) done in" "$dir/station.out" ||
      fail "no line says $port (serial $(serial_of "$gadget")) was done"
  done
}

# The wizard on Xvfb, found by its title within 30 s.
start_wizard() {  # folder
  local dir=$1 number _
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
  background+=($!)
  read -r -t 20 number <&"$display_fd"
  export DISPLAY=:$number
  (cd "$dir/app" && QT_QPA_PLATFORM=xcb exec "$wizard" >"$dir/wizard.out" 2>"$dir/wizard.err") &
  background+=($!)
  for _ in $(seq 150); do
    wizard_window=$(xdotool search --name '^Orvanta Update Tool$' 2>/dev/null | head -1) || true
    [ -n "$wizard_window" ] && return
    sleep 0.2
  done
  fail "no wizard window: $(tail -3 "$dir/wizard.err")"
}

# Enter presses Next, which has the focus on every screen where it can be
# pressed; unlike a click it does not depend on the layout.
press_next() {
  xdotool windowfocus "$wizard_window"
  xdotool key Return
}

wait_for_state() { wait_for_line "$1/wizard.err" "^INFO:View:New state $2\$" "$3"; }

# The wizard taken to the wait for the port, then the remote plugged in:
# Qt's own port enumeration (this kernel's sysfs) must find it, and the
# update must end on COMPLETED with the files whole.
wizard_finds_real_port() {
  local dir=$run/wizard port
  mkdir -p "$dir/app"
  ln -s "$root/assets" "$dir/app/assets"
  write_shipped_set "$dir/app/firmwarebins"
  start_receiver 0 "$dir" --time-limit-s 150
  start_wizard "$dir"
  # On two emulated cores the first screen can take seconds to take keys:
  # Enter is pressed again while the welcome screen is still shown.
  for _ in 1 2 3 4 5; do
    press_next
    wait_for_state "$dir" WARNING 5 >/dev/null && break
  done
  wait_for_state "$dir" WARNING 1
  press_next
  wait_for_state "$dir" PUT_DUT_INUP 10
  press_next
  wait_for_state "$dir" WAIT_PORT 10
  plug 0
  port=$(host_port 0)
  wait_for_state "$dir" WAIT_START 20
  grep -qa "${port#/dev/}" "$dir/wizard.err" || fail "the wizard did not name $port: $(grep -a FOUND "$dir/wizard.err")"
  press_next
  wait_for_state "$dir" UPDATING 10
  # Logged once the result screen has been rendered.
  wait_for_line "$dir/wizard.err" '^INFO:View:Event SUCCESS with data Finished Update$' 150
  sleep 0.5
  import -window root "$run/wizard-completed.png"
  same_files "$dir/app/firmwarebins" "$dir/got"
}

# Not a case of the stage but a measurement, run only when named: of
# ECHO_ROUNDS (10) first opens after a plug, how many echoed the remote's
# requests back to it: without the udev rule, the remote asking once it is
# plugged in; with the rule, the remote asking after the rule ran, and
# asking before the plug (the rule's own open then takes the requests in).
echo_counts() {
  local dir=$run/echo_counts rounds=${ECHO_ROUNDS:-10} way rule when count _
  mkdir -p "$dir"
  for way in without_rule:after_plug with_rule:after_plug with_rule:before_plug; do
    rule=${way%:*} when=${way#*:} count=0
    [ "$rule" = with_rule ] && start_udev
    for _ in $(seq "$rounds"); do
      [ "$(echoed_before_header "$dir" "$when")" -gt 0 ] && count=$((count + 1))
      unplug 0
    done
    echo "first opens echoed, ${rule/_/ }, the remote asking ${when/_/ }: $count of $rounds"
  done
  stop_udev
}

# Not a case of the stage but a benchmark, run only when named, under udev
# with the package's rule: the tool and lrzsz's sb -k, in turns, each
# sending the shipped-size set into rb over the real driver, the tool once
# on a port just plugged in again (rb asking after the rule ran) and once
# more on that plug. Prints each round's seconds and rb's time-outs (each
# one a block lost and some 6 s of rb's waiting), for the tool the headers
# it wrote again (each a header lost, and rb asks again only every 10 s),
# then the medians and the fresh plug's against the same plug's.
bench_rb() {
  local dir=$run/bench round sender started seconds timeouts
  local rounds=${BENCH_ROUNDS:-5}
  write_shipped_set "$dir/fw"
  start_udev
  plug 0
  port=$(host_port 0)
  udev_settle
  printf 'round sender seconds rb_timeouts headers_again\n' >"$dir/rounds"
  for round in $(seq "$rounds"); do
    for sender in tool_fresh_plug tool_same_plug sb; do
      if [ "$sender" = tool_fresh_plug ]; then
        unplug 0
        plug 0
        port=$(host_port 0)
        udev_settle
      fi
      rm -rf "$dir/got" && start_rb 0 "$dir"
      started=$EPOCHREALTIME
      if [ "$sender" != sb ]; then
        timeout 300 "$tool" -p "$port" -d "$dir/fw" >"$dir/$sender-$round.out" 2>&1
      else
        (cd "$dir/fw" && timeout 300 sb -k stm32wb5x_BLE_Stack_full_extended_fw.bin image_a.sfb image_b.sfb \
          <"$port" >"$port" 2>"$dir/$sender-$round.out")
      fi
      seconds=$(seconds_since "$started")
      wait "$receiver_pid" || fail "rb failed in round $round of $sender"
      same_files "$dir/fw" "$dir/got" || fail "round $round of $sender arrived damaged"
      timeouts=$(tr '\r' '\n' <"$dir/rb.log" | grep -c 'TIMEOUT' || true)
      headers_again=-
      # Three headers and the closing block, each 133 bytes, once each.
      [ "$sender" != sb ] && headers_again=$(($(grep -c '^write 133 bytes' "$dir/$sender-$round.out") - 4))
      cp "$dir/rb.log" "$dir/rb-$sender-$round.log"
      printf '%s %s %s %s %s\n' "$round" "$sender" "$seconds" "$timeouts" "$headers_again" | tee -a "$dir/rounds"
    done
  done
  for sender in tool_fresh_plug tool_same_plug sb; do
    awk -v who="$sender" '$2 == who { print $3 }' "$dir/rounds" | sort -n |
      awk -v who="$sender" '{ v[NR] = $1 } END { printf "median %s: %.2f s\n", who, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
  done | tee "$dir/medians"
  awk '/^median tool_fresh_plug/ { fresh = $3 } /^median tool_same_plug/ { same = $3 }
       END { printf "fresh plug against the same plug: %.3f\n", fresh / same }' "$dir/medians"
  stop_udev
}

for gadget in 0 1 2; do make_gadget "$gadget"; done
wanted=$(cat "$run/wanted" 2>/dev/null)
for name in nothing_echoed tool_into_rb tool_into_receiver unplug_mid_file unplug_during_write unplug_while_waiting reset_after_last_file \
  permission_sentence udev_rule_at_plug seat_access station_three_remotes wizard_finds_real_port; do
  [ -z "$wanted" ] || [[ " $wanted " == *" $name "* ]] || continue
  check "$name" "$name"
done
[[ " $wanted " != *" echo_counts "* ]] || echo_counts
[[ " $wanted " != *" bench_rb "* ]] || bench_rb
echo "$passed passed, $failed failed"
