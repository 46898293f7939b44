#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests, in up to three parts:
#   native      builds into ${ZARURED_BUILD_DIR:-build} (scripts/build.sh) and runs CTest there:
#               labels unit, peer, e2e and tools
#   sanitizers  scripts/test-sanitizers.sh: the fuzz targets, and tests built with AddressSanitizer,
#               UndefinedBehaviorSanitizer and ThreadSanitizer
#   windows     scripts/test-windows.sh: the mingw-w64 cross-build and its tests under Wine; then
#               tests/windows-cli/windows_cli_test.sh: the docker CLI for Windows under Wine 10
#
#   scripts/test.sh                          all three parts, one after another
#   scripts/test.sh CTEST_ARG...             the native part alone, its ctest run given CTEST_ARGs
#                                            (scripts/test.sh -L unit: the fast tests)
#   scripts/test.sh --only PART[,PART...] [CTEST_ARG...]
#                                            the parts named, each ctest run given CTEST_ARGs
#   scripts/test.sh --plan [...]             prints the parts and ctest arguments it would run with
#
# The options come before the ctest arguments ("--" may end them). The parts run in the order
# above and the first that fails ends the run, with its status. At its end, also after a failure,
# prints how long each part took (scripts/lib/times.sh). Compiles through a cache kept outside the
# repository (scripts/lib/compiler-cache.sh); as root, builds the sandbox distribution archive in
# the background while the compiler runs; the wsl one, the Windows libraries and the sanitizer
# builds while the native tests run; and the Windows cross-build while the sanitizer tests run.
# The tests mostly wait for their peers and windows: the builds beside them use the time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
readonly all_parts=(native sanitizers windows)

usage() {
  echo "usage: $0 [--plan] [--only PART[,PART...]] [--] [CTEST_ARG...]   (PART: ${all_parts[*]})" >&2
  exit 2
}

parts=()
plan=false
while (($#)); do
  case "$1" in
    --only)
      (($# >= 2)) || usage
      IFS=',' read -r -a named <<<"$2"
      ((${#named[@]})) || usage
      for part in "${named[@]}"; do
        [[ " ${all_parts[*]} " == *" $part "* ]] || { echo "unknown part: $part" >&2; usage; }
        parts+=("$part")
      done
      shift 2
      ;;
    --plan) plan=true; shift ;;
    -h|--help) usage ;;
    --) shift; break ;;
    *) break ;;
  esac
done
ctest_args=("$@")
if ((${#parts[@]} == 0)); then
  # A ctest filter names tests of the native build: alone, it selects that part.
  if ((${#ctest_args[@]})); then parts=(native); else parts=("${all_parts[@]}"); fi
fi
selected() { [[ " ${parts[*]} " == *" $1 "* ]]; }
# The parts in the order they run.
ordered=()
for part in "${all_parts[@]}"; do
  if selected "$part"; then ordered+=("$part"); fi
done
if $plan; then
  echo "parts: ${ordered[*]}"
  echo -n "ctest arguments:"
  for arg in "${ctest_args[@]}"; do echo -n " [$arg]"; done
  echo
  exit 0
fi

# shellcheck source=lib/times.sh
source "$root/scripts/lib/times.sh"
export ZARURED_TIMES_FILE
ZARURED_TIMES_FILE=$(mktemp "${TMPDIR:-/tmp}/zarured-times.XXXXXX")
archive_pids=()
# The summary, also when a part failed: every part run so far, with its time and status.
summary() {
  local status=$?
  if ((${#archive_pids[@]})); then wait_archives || true; fi
  wait_builds
  echo
  echo "test.sh: the time of each part (indented: within the row below it, or beside it):"
  times_table "$ZARURED_TIMES_FILE"
  rm -f "$ZARURED_TIMES_FILE"
  if ((status == 0)); then
    echo "test.sh: ${ordered[*]}: passed in $SECONDS s"
  else
    echo "test.sh: ${ordered[*]}: failed (status $status) after $SECONDS s"
  fi
}
trap summary EXIT

# beside NAME LOG COMMAND...: runs COMMAND in the background, its output in LOG, and records
# "NAME, meanwhile" with its time and status (the parts COMMAND records come before it, indented
# below it); sets beside_pid.
beside() {
  local name=$1 log=$2
  shift 2
  (
    began=$SECONDS
    status=0
    ZARURED_TIMES_INDENT="    " "$@" >"$log" 2>&1 || status=$?
    ZARURED_TIMES_INDENT="  " times_record "$name, meanwhile" "$((SECONDS - began))" \
      "$( ((status == 0)) && echo passed || echo "failed ($status), see $log")"
    exit "$status"
  ) >/dev/null &
  beside_pid=$!
}
# A distribution archive (sandbox: the one the journeys import; wsl: the Windows download's),
# built in the background with this build's guard inside: debootstrap mostly waits for the
# network and the disk. The tests find it built, or wait for the builder.
#   start_archives PROFILE...
start_archives() {
  local profile
  ((EUID == 0)) || return 0
  for profile in "$@"; do
    beside "the $profile archive" "$build/distro-$profile.log" \
      "$root/scripts/build-distro.sh" --profile "$profile" --guard "$build/guard/zarured-guard"
    archive_pids+=("$beside_pid")
  done
}
# The Windows libraries (scripts/windows-deps.sh; cached, minutes of compiling when new), built in
# the background while the native tests mostly wait for their peers and windows; the Windows part
# finds them built, or waits for the builder.
start_windows_libraries() {
  selected windows || return 0
  beside "Windows: libraries" "$build/windows-deps.log" "$root/scripts/windows-deps.sh"
  archive_pids+=("$beside_pid")
  # The docker CLI for Windows and its plugins (scripts/windows-cli.sh, cached), likewise.
  beside "Windows: docker CLI" "$build/windows-cli.log" "$root/scripts/windows-cli.sh"
  archive_pids+=("$beside_pid")
}
# A part's builds (scripts/test-sanitizers.sh or scripts/test-windows.sh with --build-only), in
# the background while the part before it runs its tests: the part, when its turn comes, finds them
# built (and when a build failed, builds again and shows why).
#   start_builds PART SCRIPT   sets builds_pid
builds_pid=""
start_builds() {
  selected "$1" || return 0
  beside "$1: builds" "$build/$1-builds.log" "$2" --build-only
  builds_pid=$beside_pid
}
# wait_builds [PART]: waits for the builds started last, if any (their failure is the part's to
# show); with PART, records the wait as a part of its own.
wait_builds() {
  [[ -n $builds_pid ]] || return 0
  local began=$SECONDS
  wait "$builds_pid" || true
  builds_pid=""
  if (($#)); then times_record "$1: waiting for its builds" "$((SECONDS - began))" passed; fi
}
wait_archives() {
  local pid status=0
  for pid in "${archive_pids[@]}"; do
    wait "$pid" || status=1
  done
  archive_pids=()
  return "$status"
}

echo "test.sh: parts: ${ordered[*]}${ctest_args[*]:+; ctest arguments: ${ctest_args[*]}}"

timed "installing what is missing" "$root/scripts/install-deps.sh"

if selected native; then
  # The guard first: the archives hold it. The sandbox archive, which the native tests import,
  # is built while the compiler runs.
  timed "native build: the guard" "$root/scripts/build.sh" --target zarured_guard
  start_archives sandbox
  timed "native build" "$root/scripts/build.sh"
  # What only the Windows part needs, beside the native tests: the wsl archive and the libraries.
  if selected windows; then start_archives wsl; fi
  start_windows_libraries
  start_builds sanitizers "$root/scripts/test-sanitizers.sh"
  junit="$build/Testing/test-times.xml"
  rm -f "$junit"
  began=$SECONDS
  status=0
  (cd "$build" && ctest --output-on-failure --timeout 900 --output-junit "$junit" "${ctest_args[@]}") || status=$?
  # Their time by label, then in all.
  if [[ -f $junit ]]; then
    "$root/scripts/lib/ctest-times.py" "$build" "$junit" "  native tests: " >>"$ZARURED_TIMES_FILE" || true
  fi
  times_record "native tests" "$((SECONDS - began))" "$( ((status == 0)) && echo passed || echo "failed ($status)")"
  ((status == 0)) || exit "$status"
fi
if selected sanitizers; then
  # Fuzz targets (clang, AddressSanitizer), and the unit and peer tests under AddressSanitizer,
  # UndefinedBehaviorSanitizer and ThreadSanitizer.
  wait_builds sanitizers
  start_builds windows "$root/scripts/test-windows.sh"
  timed "sanitizers and fuzzing" "$root/scripts/test-sanitizers.sh" "${ctest_args[@]}"
fi
if selected windows; then
  # The Windows build and its tests, cross-built with mingw-w64 and run under Wine.
  wait_builds Windows
  timed "Windows" "$root/scripts/test-windows.sh" "${ctest_args[@]}"
  # docker.exe, compose and buildx under Debian 13's Wine against an engine on 127.0.0.1:2375.
  timed "Windows: docker CLI under Wine" "$root/tests/windows-cli/windows_cli_test.sh"
fi
