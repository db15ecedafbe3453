# The cases of tests/wine/stage.sh, sourced by it: each function is one
# check, which fails with a line saying what went wrong. They use the
# stage's variables (run, stage, tool, receiver, kit, background) and its
# wine function.

fail() { echo "$*"; return 1; }

# A Windows program under the stage's Wine, stopped after the given seconds.
wine_timed() {  # seconds, program, arguments...
  local seconds=$1
  shift
  LD_PRELOAD=$kit/lib/modem_lines_shim.so timeout "$seconds" "$WINELOADER" "$@"
}

# What a Windows program printed, its lines without the CR that the C
# runtime's text mode ends them with.
lines_of() { tr -d '\r' <"$1"; }

# Names as Wine gives them to Windows programs: it converts arguments and
# file names from the locale's character set.
export LC_ALL=C.UTF-8

# A pty pair whose near end Wine serves as COM5: the value under Wine's
# Ports key, read when the server starts. Wine then lists COM5 under
# SERIALCOMM too, where port listings find it. The server is started here,
# outside the programs' process groups: a Ctrl+C on their terminal would
# reach it too, and it answers one by listing its objects.
pty_as_com5() {  # folder for the pair's links
  local dir=$1
  socat pty,raw,echo=0,link="$dir/near" pty,raw,echo=0,wait-slave,link="$dir/far" 2>"$dir/socat.log" &
  background+=($!)
  for _ in $(seq 50); do
    [ -e "$dir/near" ] && [ -e "$dir/far" ] && break
    sleep 0.1
  done
  wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$(readlink "$dir/near")" /f >/dev/null
  "$WINESERVER" -k
  "$WINESERVER" -w
  "$WINESERVER" -p 2>>"$run/wineserver.log"
}

start_receiver() {  # folder, receiver options...
  local dir=$1
  shift
  mkdir -p "$dir/got"
  "$receiver" --port "$dir/far" --out "$dir/got" "$@" 2>"$dir/receiver.log" &
  receiver_pid=$!
  background+=("$receiver_pid")
}


same_files() {  # sent folder, received folder
  local file
  for file in "$1"/*.[bB][iI][nN] "$1"/*.[sS][fF][bB]; do
    cmp "$file" "$2/$(basename "$file")" || return 1
  done
}

# The tool from the folder's fw/ to COM5; its status in tool_status.
run_tool() {  # folder, extra arguments...
  local dir=$1
  shift
  tool_status=0
  wine_timed 120 "$tool" -q -p COM5 -d "Z:$dir/fw" "$@" >"$dir/tool.out" 2>"$dir/tool.err" || tool_status=$?
}

tool_help() {
  local out=$run/help.out status=0
  wine "$tool" --help >"$out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "--help exited $status"
  grep -q '^Usage: ZEdiraVeviduziDidudez' "$out" || fail "no usage line: $(head -3 "$out")"
  grep -q -- '--fdir <fdir>' "$out" || fail "no --fdir option in the help"
}

# The version the programs were built as.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt"
}

# What Explorer's Properties show of both programs, read from the built
# files: the version information, the icon and the application manifest.
programs_say_what_they_are() {
  local dir=$run/resources version program line
  mkdir -p "$dir"
  version=$(project_version)
  [ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
  for program in ymodemrunner ZEdiraVeviduziDidudez; do
    /usr/bin/python3 tests/wine/program_resources.py "$stage/$program.exe" | tee "$dir/$program.txt"
    for line in "ProductName: Orvanta Update Tool" "ProductVersion: $version" "FileVersion: $version" \
      "CompanyName: Orvanta" "OriginalFilename: $program.exe" "icons: 1" "manifests: 1" "dpiAware: true/pm" \
      "dpiAwareness: PerMonitorV2" "supportedOS: Windows 10/11" "executionLevel: asInvoker"; do
      grep -qxF "  $line" "$dir/$program.txt" || fail "$program.exe lacks \"$line\""
    done
    grep -qE '^  FileDescription: Orvanta Update Tool: .+' "$dir/$program.txt" || fail "$program.exe has no description"
    grep -qE '^  LegalCopyright: Copyright © [0-9-]+ Orvanta$' "$dir/$program.txt" || fail "$program.exe has no copyright"
  done
}

# The files of a folder sent to the receiver whole.
sends_folder() {  # case folder, firmware folder
  local dir=$1
  pty_as_com5 "$dir"
  start_receiver "$dir" --time-limit-s 60
  tool_status=0
  wine_timed 60 "$tool" -q -p COM5 -d "Z:$2" >"$dir/tool.out" 2>"$dir/tool.err" || tool_status=$?
  wait "$receiver_pid" || fail "the receiver did not end on a whole batch: $(tail -2 "$dir/receiver.log")"
  [ "$tool_status" -eq 0 ] || fail "the tool exited $tool_status: $(tail -3 "$dir/tool.err")"
  same_files "$2" "$dir/got"
}

tool_sends_shipped_set() {
  local dir=$run/shipped
  write_shipped_set "$dir/fw"
  sends_folder "$dir" "$dir/fw"
  lines_of "$dir/tool.out" | grep -qx '2 Finished Update' || fail "no '2 Finished Update' line"
}

tool_sends_non_ascii_names() {
  local dir=$run/names
  mkdir -p "$dir/fïles-ü"
  head -c 5000 /dev/urandom >"$dir/fïles-ü/ä-böot.bin"
  head -c 70000 /dev/urandom >"$dir/fïles-ü/Ωmega.sfb"
  (cd "$dir/fïles-ü" && sha256sum ä-böot.bin Ωmega.sfb >SHA256SUMS)
  sends_folder "$dir" "$dir/fïles-ü"
}

# Windows compares file names without regard to case, and so do the
# firmware patterns there.
tool_matches_names_without_case() {
  local dir=$run/case
  mkdir -p "$dir/fw"
  head -c 5000 /dev/urandom >"$dir/fw/STACK.BIN"
  head -c 70000 /dev/urandom >"$dir/fw/Image.Sfb"
  head -c 50 /dev/urandom >"$dir/fw/notes.txt"
  sends_folder "$dir" "$dir/fw"
  [ ! -e "$dir/got/notes.txt" ] || fail "notes.txt was sent"
}

# A SHA256SUMS that one file no longer matches: refused before the port
# sees a byte, while the receiver keeps asking for the batch.
tool_refuses_damaged_set() {
  local dir=$run/damaged
  write_shipped_set "$dir/fw"
  (cd "$dir/fw" && sha256sum ./*.bin ./*.sfb | sed 's| \./| |' >SHA256SUMS)
  # One byte flipped: a byte written over it could be the one already there.
  local byte
  byte=$(od -An -tu1 -j1000 -N1 "$dir/fw/image_b.sfb")
  printf "\\$(printf %03o $((255 - byte)))" | dd of="$dir/fw/image_b.sfb" bs=1 seek=1000 conv=notrunc status=none
  (cd "$dir/fw" && ! sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1) || fail "the set was not damaged"
  pty_as_com5 "$dir"
  start_receiver "$dir" --time-limit-s 8
  run_tool "$dir"
  wait "$receiver_pid" || true
  [ "$tool_status" -eq 1 ] || fail "the tool exited $tool_status, not 1"
  grep -q '^1 ' "$dir/tool.out" || fail "no failure line: $(tail -3 "$dir/tool.out")"
  ! grep -q '^3 ' "$dir/tool.out" || fail "a file was started: $(grep '^3 ' "$dir/tool.out")"
  [ -z "$(ls -A "$dir/got")" ] || fail "the receiver got files: $(ls "$dir/got")"
}

# Ctrl+C on the tool's console in the middle of a transfer, over a line
# paced to 115200 baud: the receiver is cancelled and the tool exits 130.
# The console shows the live line. (Whether it shows escape sequences as
# text cannot be told here: Wine 8's console takes the mode that asks for
# them to be interpreted, and then prints them as text all the same.)
tool_ctrl_c_mid_transfer() {
  local dir=$run/ctrl_c terminal status
  write_shipped_set "$dir/fw"
  pty_as_com5 "$dir"
  start_receiver "$dir" --line-baud 115200 --time-limit-s 60
  terminal=(tmux -L "orvanta-wine-$$")
  "${terminal[@]}" new-session -d -x 150 -y 20 \
    "LD_PRELOAD=$kit/lib/modem_lines_shim.so $WINELOADER $tool -q -p COM5 -d Z:$dir/fw >$dir/tool.out; echo \$? >$dir/status; sleep 60"
  for _ in $(seq 300); do
    "${terminal[@]}" capture-pane -p >"$dir/console.txt"
    grep -q 'file 1 of 3 .* bytes' "$dir/console.txt" && break
    sleep 0.1
  done
  "${terminal[@]}" send-keys C-c
  for _ in $(seq 100); do
    [ -s "$dir/status" ] && break
    sleep 0.1
  done
  "${terminal[@]}" capture-pane -p >>"$dir/console.txt"
  "${terminal[@]}" kill-server
  wait "$receiver_pid" || true
  grep -q 'file 1 of 3 .* bytes' "$dir/console.txt" || fail "no live line on the console: $(cat "$dir/console.txt")"
  status=$(cat "$dir/status" 2>/dev/null)
  [ "$status" = 130 ] || fail "the tool exited '$status', not 130"
  lines_of "$dir/tool.out" | grep -qx '1 The transfer was interrupted on this computer' || fail "no interruption line: $(tail -2 "$dir/tool.out")"
  grep -q 'cancelled by the sender' "$dir/receiver.log" || fail "the receiver was not cancelled: $(tail -2 "$dir/receiver.log")"
}

tool_missing_port() {
  local dir=$run/missing
  mkdir -p "$dir"
  write_shipped_set "$dir/fw"
  tool_status=0
  wine_timed 60 "$tool" -q -p COM9 -d "Z:$dir/fw" >"$dir/tool.out" 2>"$dir/tool.err" || tool_status=$?
  [ "$tool_status" -eq 1 ] || fail "the tool exited $tool_status, not 1"
  # Wine's wording of ERROR_FILE_NOT_FOUND, through FormatMessage.
  grep -q 'Could not open COM9: File not found\.' "$dir/tool.err" || fail "no Windows error text: $(cat "$dir/tool.err")"
}

# A display for the wizard; Wine draws its windows there without decoration.
start_display() {
  local number
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp -noreset >"$run/xvfb.log" 2>&1 &
  background+=($!)
  read -r -t 10 number <&"$display_fd"
  export DISPLAY=:$number
}

# The wizard from a copy of the installed folder with the firmware set in
# its firmwarebins, started once COM5 exists but before it is listed, as if
# the remote were not plugged in yet.
start_wizard() {  # folder
  local dir=$1
  cp -r "$stage" "$dir/app"
  write_shipped_set "$dir/app/firmwarebins"
  pty_as_com5 "$dir"
  wine reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\Serial4' /f >/dev/null
  (cd "$dir/app" && MODEM_LINES_RECORD=$dir/modem_lines wine ymodemrunner.exe >"$dir/wizard.out" 2>"$dir/wizard.err") &
  background+=($!)
  wizard_window=$(wizard_window_id) || fail "no wizard window"
  sleep 1  # its first paint
}

# The wizard's window once it is there, within 30 s. Asked again and again
# rather than waited for in one search: a window of Wine's own that goes
# while xdotool looks at it ends that search with an X error.
wizard_window_id() {
  local _ found
  for _ in $(seq 150); do
    found=$(xdotool search --name '^Orvanta Update Tool$' 2>/dev/null | head -1) || true
    [ -n "$found" ] && echo "$found" && return
    sleep 0.2
  done
  return 1
}

plug_in_com5() {
  wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\Serial4' /d COM5 /f >/dev/null
}

# The wizard logs each state that a button or the port leads to, and the
# event that shows the result screen.
wait_for_line() {  # folder, line, seconds
  local _
  for _ in $(seq $(($3 * 10))); do
    lines_of "$1/wizard.err" | grep -qx "$2" && return
    sleep 0.1
  done
  fail "the wizard never logged '$2'; its last lines: $(lines_of "$1/wizard.err" | grep -v '^0x' | tail -3)"
}
wait_for_state() { wait_for_line "$1" "INFO:View:New state $2" "$3"; }

# The Next button, where the fixed layout puts it: alone in the middle on
# the welcome screen, on the right beside Back elsewhere; its row's middle
# lies 32 px above the bottom of the 546 px window.
click_next() {  # "alone" or "beside back"
  local x=739
  [ "$1" = alone ] && x=550
  xdotool mousemove --window "$wizard_window" "$x" 514 click 1
}

# Clicks from the welcome screen to the wait for the port, plugs the port
# in, and starts the update once the wizard has found it.
pass_to_updating() {  # folder
  local dir=$1
  click_next alone
  wait_for_state "$dir" WARNING 10
  click_next "beside back"
  wait_for_state "$dir" PUT_DUT_INUP 10
  click_next "beside back"
  wait_for_state "$dir" WAIT_PORT 10
  plug_in_com5
  wait_for_state "$dir" WAIT_START 20
  grep -q 'COM5' "$dir/wizard.err" || fail "the found port is not named COM5"
  click_next "beside back"
  wait_for_state "$dir" UPDATING 10
}

screenshot() {  # file
  sleep 0.5
  import -window root "$1"
}

log_file() {
  local folder
  folder=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
  echo "$(wine winepath -u "$folder" 2>/dev/null | tr -d '\r')/orvanta-updater/updater.log"
}

wizard_whole_pass() {
  local dir=$run/wizard_pass log
  mkdir -p "$dir"
  start_wizard "$dir"
  start_receiver "$dir" --time-limit-s 120
  pass_to_updating "$dir"
  wait_for_line "$dir" 'INFO:View:Event SUCCESS with data Finished Update' 120
  screenshot "$run/wizard-completed.png"
  "$WINESERVER" -k
  same_files "$dir/app/firmwarebins" "$dir/got"
  grep -qE '^TIOCM(SET|BIS) DTR RTS$' "$dir/modem_lines" || fail "DTR and RTS were never both raised: $(cat "$dir/modem_lines")"
  log=$(log_file)
  grep -q 'INFO:View:Event SUCCESS with data Finished Update' "$log" || fail "no record of the success in $log"
}

wizard_failure_pass() {
  local dir=$run/wizard_failure
  mkdir -p "$dir"
  start_wizard "$dir"
  start_receiver "$dir" --cancel-at-block 20 --time-limit-s 60
  pass_to_updating "$dir"
  wait_for_line "$dir" 'INFO:View:Event ABORTED with data The receiver cancelled the transfer' 60
  screenshot "$run/wizard-failed.png"
  "$WINESERVER" -k
}

# The NSIS installer, silent, into its default folder; the installed
# programs start; the uninstaller takes away what was installed.
installer() {
  local dir=$run/installer installer_exe unix_target
  mkdir -p "$dir"
  (cd "$build" && cpack -G NSIS -B "$dir/package") >"$dir/cpack.log" 2>&1 || fail "cpack failed: $(tail -5 "$dir/cpack.log")"
  installer_exe=$(ls "$dir"/package/orvanta-updater-*.exe)
  unix_target="$WINEPREFIX/drive_c/Program Files/Orvanta Update Tool"
  wine "$installer_exe" /S || fail "the installer failed"
  "$WINESERVER" -w
  [ -x "$unix_target/ymodemrunner.exe" ] || fail "no ymodemrunner.exe in $unix_target"
  uninstall_entry_written "$dir" "$unix_target"
  wine "$unix_target/ZEdiraVeviduziDidudez.exe" --help >"$dir/help.out" 2>&1 || fail "the installed tool's --help failed"
  grep -q '^Usage: ZEdiraVeviduziDidudez' "$dir/help.out" || fail "the installed tool printed no usage"
  (cd "$dir" && wine "$unix_target/ymodemrunner.exe" >"$dir/wizard.out" 2>"$dir/wizard.err") &
  background+=($!)
  wizard_window_id >/dev/null || fail "the installed wizard shows no window"
  screenshot "$run/installed-welcome.png"
  "$WINESERVER" -k
  /usr/bin/python3 packaging/welcome_has_images.py "$run/installed-welcome.png" ||
    fail "the installed wizard's welcome screen lacks its images"
  wine "$unix_target/Uninstall.exe" /S || fail "the uninstaller failed"
  "$WINESERVER" -w
  [ ! -e "$unix_target/ymodemrunner.exe" ] || fail "the uninstaller left ymodemrunner.exe"
  [ ! -e "$unix_target" ] || fail "the uninstaller left: $(cd "$unix_target" && find . | head)"
  ! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left the uninstall entry"
}

# The entry of Windows' list of apps, as the installer wrote it into Wine's
# registry: name, version, publisher, the wizard's icon, and a size within
# a tenth of the installed folder's.
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvanta Update Tool'
uninstall_entry_written() {  # case folder, installed folder
  local entry=$1/uninstall-entry.txt version size_kib installed_kib
  wine reg query "$uninstall_key" 2>&1 | tr -d '\r' >"$entry" || fail "no uninstall entry: $(cat "$entry")"
  cat "$entry"
  version=$(project_version)
  value() { sed -n "s/^ *$1  *REG_[A-Z]*  *//p" "$entry"; }
  [ "$(value DisplayName)" = "Orvanta Update Tool" ] || fail "the entry's name is \"$(value DisplayName)\""
  [ "$(value DisplayVersion)" = "$version" ] || fail "the entry's version is \"$(value DisplayVersion)\", not $version"
  [ "$(value Publisher)" = Orvanta ] || fail "the entry's publisher is \"$(value Publisher)\""
  [ "$(value DisplayIcon)" = 'C:\Program Files\Orvanta Update Tool\ymodemrunner.exe' ] ||
    fail "the entry's icon is \"$(value DisplayIcon)\""
  [ -n "$(value UninstallString)" ] || fail "the entry has no uninstall command"
  size_kib=$(($(value EstimatedSize)))
  installed_kib=$(du -sk --apparent-size "$2" | cut -f1)
  echo "EstimatedSize $size_kib KiB, the installed folder $installed_kib KiB"
  awk -v a="$size_kib" -v b="$installed_kib" 'BEGIN { exit !(a > 0 && a >= b * 0.9 && a <= b * 1.1) }' ||
    fail "the entry's size $size_kib KiB is not the installed $installed_kib KiB"
}

