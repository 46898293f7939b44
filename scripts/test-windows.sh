#!/usr/bin/env bash
# The Windows build's tests: installs what is missing, cross-builds with
# mingw-w64 into ${ZARURED_WINDOWS_BUILD_DIR:-build-windows} (no window, no
# TLS: Debian has neither GLFW nor OpenSSL for Windows), and runs the unit
# tests under Wine through CTest. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${ZARURED_JOBS:-$(nproc)}

"$root/scripts/install-deps.sh"

# Wine stays headless and inside the build folder: its own prefix, no menu
# entries or file associations in $HOME, no Mono or Gecko installers.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

mkdir -p "$build"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start=$SECONDS
  "$wine" wineboot -i
  "$wineserver" -w
  echo "test-windows: Wine prefix created in $((SECONDS - start)) s"
fi
# This prefix's wine server and whatever still runs in it end with the script.
trap '"$wineserver" -k 2>/dev/null || true' EXIT

start=$SECONDS
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=${ZARURED_BUILD_TYPE:-RelWithDebInfo} \
  -DZARURED_BUILD_GUI=OFF -DZARURED_WITH_TLS=OFF -DZARURED_BUILD_BENCHMARKS=OFF \
  -DZARURED_WERROR=ON -DZARURED_WINEPREFIX="$WINEPREFIX" \
  -DZARURED_WINE="$wine"
cmake --build "$build" -j "$jobs"
echo "test-windows: cross-build took $((SECONDS - start)) s"

cd "$build"
start=$SECONDS
status=0
# Ctrl-Break needs a real Windows console: Wine delivers no console control events.
ctest --output-on-failure --timeout 300 -L unit -E 'WindowsStartup\.CtrlBreak' "$@" || status=$?
echo "test-windows: tests under Wine took $((SECONDS - start)) s"
exit "$status"
