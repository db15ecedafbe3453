#!/usr/bin/env bash
# Builds the kit that the Windows build and its run under Wine need, once per
# key, into ~/.cache/orvanta-updater/windows-kit-KEY, and prints that folder:
#
#   qt/     Qt's base module and its serial port module for 64-bit MinGW-w64,
#           the same release as Debian's host tools (which it uses)
#   wine/   Wine's loader beside the system's Wine, with an ntdll.so rebuilt
#           with tests/wine/wine-serial-completion.patch, which hands the end
#           of an overlapped wait for serial events to the completion port
#           that Qt's serial port waits on
#   lib/modem_lines_shim.so   see tests/wine/modem_lines_shim.c
#
# The key covers the Qt and Wine versions, Qt's configure flags and the
# MinGW-w64 packages: a change to any of them builds a new kit. The Wine
# library and the shim are rebuilt in place when their sources change.
# Sources come from the archive's source packages (scripts/setup.sh windows
# adds their entries) and from ../shared/third_party, which holds the serial
# port module. The work folder beside the kit, with the sources and build
# trees (1.7 GB), goes once every step has succeeded; its logs stay until then.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

qt_flags=(
  -release -shared -qt-host-path /usr -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-glib -no-feature-jpeg
  -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -qt-freetype -qt-doubleconversion
  -no-feature-sql -no-feature-network -no-feature-xml -no-feature-printsupport
  -no-feature-concurrent -no-feature-tabletevent
  # Without Direct2D, qwindows.dll only links without DirectWrite 3 as well.
  -no-feature-direct2d -no-feature-directwrite3
)
serialport_source=qtserialport-everywhere-src-6.4.2
serialport_tarball=$root/../shared/third_party/$serialport_source.tar.xz
serialport_sha256=682626d3ae07074df0f707dab880f1eab1c133a04d5bed688a3ec63af305ae89
patch=$root/tests/wine/wine-serial-completion.patch
shim=$root/tests/wine/modem_lines_shim.c
toolchain=$root/packaging/mingw-w64.cmake

version() { dpkg-query -W -f='${Version}' "$1"; }
qt_version=$(version qt6-base-dev)
wine_version=$(version wine64)
key=$({
  echo "qt $qt_version ${qt_flags[*]}"
  echo "serialport $serialport_sha256"
  for package in g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 wine64 libwine; do
    echo "$package $(version "$package")"
  done
  cat "$toolchain"
} | sha256sum | cut -c1-16)
kit=${ORVANTA_CACHE:-$HOME/.cache/orvanta-updater}/windows-kit-$key

# Each step leaves a stamp holding the digest of its input files, so that a
# run that stopped goes on from the step it stopped in, and a step whose
# inputs changed runs again. The work folder holds the sources and logs.
work=$kit.work
mkdir -p "$kit"
step() {  # name, function, input files...
  local name=$1 function=$2 digest
  shift 2
  digest=$(cat /dev/null "$@" | sha256sum)
  [ "$(cat "$kit/$name.done" 2>/dev/null)" = "$digest" ] && return
  mkdir -p "$work"
  echo "== windows kit: $name (log: $work/$name.log)" >&2
  local started=$SECONDS
  local status=0
  # Not under "if": there, the step's commands would not stop at a failure.
  set +e
  (set -e; "$function") >"$work/$name.log" 2>&1
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    tail -40 "$work/$name.log" >&2
    echo "windows kit: $name failed" >&2
    exit 1
  fi
  echo "   $name took $((SECONDS - started)) s" >&2
  echo "$digest" >"$kit/$name.done"
}

# Qt's base module from Debian's source package, with Debian's patches.
build_qtbase() {
  cd "$work"
  rm -rf qtbase qtbase-build
  apt-get source -qq --download-only "qt6-base=$qt_version"
  dpkg-source -x qt6-base_*.dsc qtbase
  mkdir qtbase-build
  cd qtbase-build
  ../qtbase/configure -prefix "$kit/qt" "${qt_flags[@]}" -- \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  cmake --build . --parallel "$jobs"
  cmake --install .
}

build_qtserialport() {
  cd "$work"
  echo "$serialport_sha256  $serialport_tarball" | sha256sum --check
  rm -rf "$serialport_source" qtserialport-build
  tar -xf "$serialport_tarball"
  mkdir qtserialport-build
  cd qtserialport-build
  "$kit/qt/bin/qt-configure-module" "../$serialport_source"
  cmake --build . --parallel "$jobs"
  cmake --install .
}

# Only ntdll.so is rebuilt, configured with the install paths of Debian's
# Wine so that it finds the rest of the system's Wine relative to itself.
build_wine() {
  cd "$work"
  rm -rf wine
  apt-get source -qq --download-only "wine=$wine_version"
  dpkg-source -x wine_*.dsc wine
  cd wine
  patch -p1 <"$patch"
  ./debian/scripts/generate server/trace.generated make_requests
  ./debian/scripts/generate server/request.generated make_requests
  ./tools/make_requests
  write_wine_placeholders
  ln -sf /usr/share/misc/config.sub /usr/share/misc/config.guess tools/
  autoconf
  autoheader
  ./configure --enable-win64 --without-x --without-freetype --without-mingw --without-unwind \
    --without-gnutls --disable-tests --libdir=/usr/lib/x86_64-linux-gnu/wine --bindir=/usr/lib/wine \
    --datarootdir=/usr/share/wine
  make -j "$jobs" dlls/ntdll/ntdll.so
  lay_out_wine dlls/ntdll/ntdll.so
}

# Debian generates Wine's tables at build time, which takes longer than the
# rest of the kit but Qt; ntdll.so uses none of them. Empty stand-ins for the
# sources that the Makefile.in files list and this tree lacks are enough for
# Wine's makefile generator. A source may also lie in the folder that the
# Makefile.in names as PARENTSRC.
write_wine_placeholders() {
  local dir parent source
  find . -path ./.pc -prune -o -path ./debian -prune -o -name Makefile.in -print0 |
    xargs -0 -r awk "$listed_sources" |
    while IFS='|' read -r dir parent source; do
      [ -e "$dir/$source" ] || { [ -n "$parent" ] && [ -e "$dir/$parent/$source" ]; } || : >"$dir/$source"
    done
}

# Prints "folder|PARENTSRC|source" for each source a Makefile.in
# lists in a SOURCES or *SRCS variable, its lines joined where they end in
# a backslash.
listed_sources='
  function flush(  i) { for (i = 1; i <= count; i++) print dir "|" parent "|" sources[i]; count = 0 }
  FNR == 1 { flush(); dir = FILENAME; sub(/\/[^\/]*$/, "", dir); parent = ""; logical = "" }
  /\\$/ { logical = logical substr($0, 1, length($0) - 1); next }
  {
    logical = logical $0
    if (sub(/^PARENTSRC *= */, "", logical)) parent = logical
    else if (sub(/^([A-Z_]*SRCS|SOURCES) *= */, "", logical)) {
      words = split(logical, word, /[ \t]+/)
      for (i = 1; i <= words; i++) if (word[i] ~ /\.(c|h|rgs|svg|nls)$/) sources[++count] = word[i]
    }
    logical = ""
  }
  END { flush() }'

# The system's Wine in Debian's layout, with the rebuilt ntdll.so: the loader
# (a copy, since it finds ntdll.so relative to its real path) loads the
# library beside it, which finds the DLLs, the server and the data files
# relative to itself.
lay_out_wine() {  # the rebuilt ntdll.so
  local system=/usr/lib/x86_64-linux-gnu/wine wine=$kit/wine
  rm -rf "$wine"
  mkdir -p "$wine/lib/wine" "$wine/lib/x86_64-linux-gnu/wine/x86_64-unix" "$wine/share"
  cp /usr/lib/wine/wine64 "$wine/lib/wine/"
  ln -s /usr/lib/wine/wineserver64 "$wine/lib/wine/wineserver"
  ln -s /usr/share/wine "$wine/share/wine"
  ln -s "$system/x86_64-windows" "$system/i386-windows" "$wine/lib/x86_64-linux-gnu/wine/"
  ln -s "$system"/x86_64-unix/* "$wine/lib/x86_64-linux-gnu/wine/x86_64-unix/"
  rm "$wine/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so"
  cp "$1" "$wine/lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so"
}

build_shim() {
  mkdir -p "$kit/lib"
  gcc -O2 -Wall -Wextra -shared -fPIC -o "$kit/lib/modem_lines_shim.so" "$shim" -ldl
}

step qtbase build_qtbase
step qtserialport build_qtserialport
step wine build_wine "$patch"
step shim build_shim "$shim"
rm -rf "$work"
echo "$kit"
