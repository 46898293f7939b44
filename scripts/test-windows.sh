#!/usr/bin/env bash
# The Windows build and its tests, on Debian: installs what is missing, builds the
# Windows libraries from Debian's sources (scripts/windows-deps.sh, cached),
# cross-builds the whole program and its tests with mingw-w64 into
# ${ZARURED_WINDOWS_BUILD_DIR:-build-windows}, and runs them under Wine through CTest:
#   1. the unit tests;
#   2. holding the peers' lock (/tmp/zarured-peers.lock, or the caller's when it
#      holds it already), the rest: Windows' verdict on the local TLS server, the
#      window at 96 and 144 dots per inch on Xvfb, the download
#      (scripts/package-windows.sh) and the journey from it against the real daemon,
#      registry mirror and TLS server.
# The distribution archives (debootstrap, minutes each when not cached in
# ${ZARURED_CACHE:-/var/cache/zarured}) are built meanwhile. Extra arguments go to
# both ctest runs. Needs root, like the Linux journey. Compiles through the compiler cache
# (scripts/lib/compiler-cache.sh); prints how long each part took (scripts/lib/times.sh).
#   scripts/test-windows.sh --build-only   all but the tests (scripts/test.sh runs it beside the
#                                          sanitizer tests; a later run finds it built)
set -euo pipefail
build_only=false
if [[ ${1:-} == --build-only ]]; then
  build_only=true
  shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${ZARURED_JOBS:-$(nproc)}
readonly peers_lock=/tmp/zarured-peers.lock
# shellcheck source=lib/times.sh
source "$root/scripts/lib/times.sh"
# shellcheck source=lib/compiler-cache.sh
source "$root/scripts/lib/compiler-cache.sh"
# shellcheck source=../tools/e2e/wine.sh
source "$root/tools/e2e/wine.sh"

timed "Windows: installing what is missing" "$root/scripts/install-deps.sh"

# Wine stays headless and inside the build folder: its own prefix, no menu
# entries or file associations in $HOME, no Mono or Gecko installers.
mkdir -p "$build"
build=$(cd "$build" && pwd)
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# The archives, meanwhile: the wsl profile's for the download, the sandbox one for the journey.
archive_pids=()
for profile in wsl sandbox; do
  "$root/scripts/build-distro.sh" --profile "$profile" >"$build/distro-$profile.log" 2>&1 &
  archive_pids+=($!)
done
wait_archives() {
  local pid status=0
  for pid in "${archive_pids[@]}"; do
    wait "$pid" || status=1
  done
  archive_pids=()
  return "$status"
}
# This prefix's wine server and whatever still runs in it end with the script;
# an archive being built is finished, not cut off.
trap 'wait_archives || true; "$wineserver" -k 2>/dev/null || true' EXIT

# The Wine prefix is made meanwhile too.
prefix_pid=""
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  { "$wine" wineboot -i && "$wineserver" -w; } >"$build/wineboot.log" 2>&1 &
  prefix_pid=$!
fi

deps=$("$root/scripts/windows-deps.sh" | tail -n 1)
times_part "Windows: libraries (scripts/windows-deps.sh)"

if [ -n "$prefix_pid" ] && ! wait "$prefix_pid"; then
  cat "$build/wineboot.log" >&2
  echo "test-windows: cannot create the Wine prefix $WINEPREFIX" >&2
  exit 1
fi
if ! $build_only; then
  # One wine server for the whole run: started anew for each test program, it
  # would take about 2 s each time. Its services start now, with no output of
  # ours to hold open (a test program's pipe that they inherited would stay open).
  "$wineserver" -p
  "$wine" wineboot </dev/null >/dev/null 2>&1
  # A program that crashes ends with its exception's code, not the status 0 of Wine's debugger.
  wine_no_crash_debugger "$wine" || { echo "test-windows: cannot turn Wine's debugger off" >&2; exit 1; }
fi

# Release by default (ZARURED_BUILD_TYPE to change it): without debug information the
# cross-build takes a third less time and its objects a tenth of the space. At -O2:
# GCC 12 at -O3 warns of overlapping copies in std::string that cannot happen. Each target's
# sources compile in batches, as in the native build.
compiler_cache_setup "$root"
cmake -S "$root" -B "$build" -G Ninja "${compiler_cache_args[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="${ZARURED_BUILD_TYPE:-Release}" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DZARURED_WINDOWS_DEPS="$deps" -DZARURED_BUILD_BENCHMARKS=OFF \
  -DZARURED_WERROR=ON -DZARURED_UNITY_BUILD=ON -DZARURED_WINEPREFIX="$WINEPREFIX" \
  -DZARURED_WINE="$wine"
times_part "Windows: the Wine prefix, configuring"
cmake --build "$build" -j "$jobs"
times_part "Windows: cross-build"
if $build_only; then
  wait_archives || { tail -n 20 "$build"/distro-*.log >&2; exit 1; }
  exit 0
fi

cd "$build"
status=0
# Ctrl-Break needs a real Windows console: Wine delivers no console control events.
ctest --output-on-failure --timeout 300 -L unit -E 'WindowsStartup\.CtrlBreak' "$@" || status=$?
times_part "Windows: unit tests under Wine" "$( ((status == 0)) && echo passed || echo "failed ($status)")"

if ! wait_archives; then
  tail -n 20 "$build"/distro-*.log >&2
  echo "test-windows: a distribution archive could not be built" >&2
  times_part "Windows: waiting for the distribution archives" failed
  exit 1
fi
times_part "Windows: waiting for the distribution archives"

# The lock the caller holds (`flock LOCK scripts/test-windows.sh` hands it down as an
# open descriptor), or a new one, waited for.
held=false
for fd in "/proc/$$/fd"/*; do
  if [[ "$(readlink "$fd")" == "$peers_lock" ]] && flock -n "${fd##*/}"; then
    held=true
  fi
done
if ! $held; then
  exec {lock_fd}>>"$peers_lock"
  flock "$lock_fd"
  times_part "Windows: waiting for the peers' lock"
fi
peer_status=0
ctest --output-on-failure --timeout 1200 -L 'peer|e2e' -E 'WindowsStartup\.CtrlBreak' "$@" || peer_status=$?
times_part "Windows: tests with peers, the window and the journey under Wine" \
  "$( ((peer_status == 0)) && echo passed || echo "failed ($peer_status)")"
((peer_status == 0)) || status=$peer_status
echo "test-windows: $SECONDS s in all"
exit "$status"
