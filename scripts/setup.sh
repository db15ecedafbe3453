#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# only those that are missing. Safe to run again.
#
#   scripts/setup.sh [windows]
#
# With "windows" it also installs what the Windows kit and its run under Wine
# need (scripts/windows_kit.sh), and adds the archive's source entries, from
# which the kit takes the sources of Qt's base module and of Wine.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev libvulkan-dev
  libgtest-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix dpkg-dev
  libfontconfig-dev dbus-daemon dbus-bin
  socat lrzsz xvfb xauth imagemagick fonts-roboto python3-pil zlib1g-dev
  openbox tint2 python3-pyatspi xdotool x11-utils
  u-boot-qemu qemu-system-arm
  qemu-system-x86 busybox-static
  # The package's checkers, and the udev daemon and ACL tools the usb
  # stage's guest runs to try the package's udev rule.
  lintian appstream desktop-file-utils man-db udev acl
)
windows_packages=(
  mingw-w64 g++-mingw-w64-x86-64-posix wine64 wine ninja-build nsis tmux
  flex bison autoconf autotools-dev
  # Reads the version information and manifests of the built programs.
  python3-pefile
)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# A deb-src entry for every deb entry, with the same URIs, suites and
# components, so that "apt-get source" finds the sources of what is installed.
# Returns 1 when they were added before.
add_source_entries() {
  local name=/etc/apt/sources.list.d/orvanta-updater-sources
  [ -e "$name.sources" ] || [ -e "$name.list" ] && return 1
  echo "Adding the archive's source entries beside its package entries"
  cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk -v RS= -v ORS='\n\n' '/(^|\n)Types: *deb *(\n|$)/ { sub(/Types: *deb */, "Types: deb-src"); print }' |
    $sudo tee "$name.sources" >/dev/null
  if [ -e /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list | $sudo tee "$name.list" >/dev/null
  fi
}

refreshed=""
if [ "${1:-}" = windows ]; then
  packages+=("${windows_packages[@]}")
  if add_source_entries; then
    $sudo apt-get update -qq
    refreshed=yes
  fi
fi

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
[ -n "$refreshed" ] || $sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
