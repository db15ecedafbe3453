#!/usr/bin/env bash
# Tries the updater as a new user would: builds the .deb from a clean clone
# of this repository, holds it to lintian, installs it with apt-get, checks
# its desktop entry, AppStream metadata and manual pages with their own
# checkers, starts the installed wizard under Xvfb from an unrelated working
# directory and checks that it shows its welcome screen with its images,
# then sends the shipped-size firmware set with the installed command-line
# tool to the project's receiver. Also checks the SHA256SUMS that installing
# writes beside packed firmware.
# Installs a package system-wide: meant for throw-away machines such as CI's.
# Usage: packaging/try_install.sh [receiver program]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
receiver=${1:-$repo/build/tests/support/ymodem_test_receiver}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

echo "== building the package from a clean clone"
git clone -q "$repo" "$work/clone"
cmake -S "$work/clone" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DUPDATER_BUILD_TESTS=OFF -DUPDATER_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null)
package=$(ls "$work"/build/orvanta-updater_*.deb)
echo "package: $(basename "$package"), $(stat -c %s "$package") bytes"
dpkg-deb -f "$package" Depends | tr ',' '\n' | sed 's/^ */  depends: /'

echo "== the package's own checkers"
# Errors and warnings fail; lintian's note that it runs as root is no finding.
lintian --fail-on error,warning --display-info "$package" 2>&1 | { grep -v '^running with root privileges' || true; }
echo "lintian: no error, no warning"

echo "== installing it"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --reinstall "$package" >/dev/null
command -v ymodemrunner ZEdiraVeviduziDidudez
desktop-file-validate /usr/share/applications/orvanta-updater.desktop
appstreamcli validate /usr/share/metainfo/orvanta-updater.metainfo.xml
man -w ymodemrunner ZEdiraVeviduziDidudez
test -f /usr/lib/udev/rules.d/70-orvanta-remote.rules

echo "== checking the SHA256SUMS of the packed firmware, and of a set installed from the clone"
# A firmware folder passes when its SHA256SUMS checks out and lists every
# file the updater would send, or when it has no firmware and no SHA256SUMS.
firmware_manifest_holds() {
  local firmware checked name
  firmware=$(cd "$1" && { compgen -G '*.bin'; compgen -G '*.sfb'; }) || true
  if [ -z "$firmware" ]; then
    test ! -e "$1/SHA256SUMS"
    return
  fi
  checked=$(cd "$1" && sha256sum --check --strict SHA256SUMS)
  while read -r name; do grep -qxF "$name: OK" <<<"$checked"; done <<<"$firmware"
}
firmware_manifest_holds /usr/share/orvanta-updater/firmwarebins
head -c 1000 /dev/urandom >"$work/clone/firmwarebins/stack.bin"
head -c 2000 /dev/urandom >"$work/clone/firmwarebins/image.sfb"
cmake --install "$work/build" --prefix "$work/staged" >/dev/null
firmware_manifest_holds "$work/staged/share/orvanta-updater/firmwarebins"

echo "== starting the installed wizard from an unrelated directory"
mkdir "$work/elsewhere"
cd "$work/elsewhere"
# Xvfb picks a free display and names it once it is listening.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
while [ ! -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
until xprop -root >/dev/null 2>&1; do sleep 0.05; done
ymodemrunner >"$work/wizard.out" 2>"$work/wizard.err" &
wizard=$!
sleep 3
if ! kill -0 "$wizard" 2>/dev/null; then
  echo "the wizard ended early:"; cat "$work/wizard.err"; exit 1
fi
import -window root "$work/welcome.png"
kill "$wizard"
grep -q "welcomecropped.png" "$work/wizard.out"
/usr/bin/python3 "$repo/packaging/welcome_has_images.py" "$work/welcome.png"

echo "== sending the shipped-size set with the installed tool"
mkdir -p "$work/fw" "$work/received"
head -c 184076 /dev/urandom >"$work/fw/stm32wb5x_BLE_Stack_full_extended_fw.bin"
head -c 990320 /dev/urandom >"$work/fw/image_a.sfb"
head -c 378064 /dev/urandom >"$work/fw/image_b.sfb"
socat pty,raw,echo=0,link="$work/tool" pty,raw,echo=0,wait-slave,link="$work/remote" 2>/dev/null &
sleep 1
"$receiver" --port "$work/remote" --out "$work/received" --time-limit-s 120 2>/dev/null &
remote=$!
ZEdiraVeviduziDidudez -p "$work/tool" -d "$work/fw" | grep -E '^[0-4] ' | grep -vE '^0 ' 
wait "$remote"
for f in "$work"/fw/*; do cmp "$f" "$work/received/$(basename "$f")"; done
echo "installed package works: the wizard shows its welcome screen, the tool sent every file intact"
