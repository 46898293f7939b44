#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests, in up to three parts:
#   native      builds into ${ZARURED_BUILD_DIR:-build} (scripts/build.sh) and runs CTest there:
#               labels unit, peer, e2e and tools
#   sanitizers  scripts/test-sanitizers.sh: the fuzz targets, and tests built with AddressSanitizer,
#               UndefinedBehaviorSanitizer and ThreadSanitizer
#   windows     scripts/test-windows.sh: the mingw-w64 cross-build and its tests under Wine
#
#   scripts/test.sh                          all three parts, one after another
#   scripts/test.sh CTEST_ARG...             the native part alone, its ctest run given CTEST_ARGs
#                                            (scripts/test.sh -L unit: the fast tests)
#   scripts/test.sh --only PART[,PART...] [CTEST_ARG...]
#                                            the parts named, each ctest run given CTEST_ARGs
#   scripts/test.sh --plan [...]             prints the parts and ctest arguments it would run with
#
# The options come before the ctest arguments ("--" may end them). The parts run in the order
# above and the first that fails ends the run, with its status. Prints how long each part took.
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

started=$SECONDS
part_started=$SECONDS
took() {
  echo "test.sh: $1 took $((SECONDS - part_started)) s (at $((SECONDS - started)) s)"
  part_started=$SECONDS
}
echo "test.sh: parts: ${ordered[*]}${ctest_args[*]:+; ctest arguments: ${ctest_args[*]}}"

"$root/scripts/install-deps.sh"
took "installing what is missing"

if selected native; then
  "$root/scripts/build.sh"
  took "the native build"
  (cd "$build" && ctest --output-on-failure --timeout 900 "${ctest_args[@]}")
  took "the native tests"
fi
if selected sanitizers; then
  # Fuzz targets (clang, AddressSanitizer), and the unit and peer tests under AddressSanitizer,
  # UndefinedBehaviorSanitizer and ThreadSanitizer.
  "$root/scripts/test-sanitizers.sh" "${ctest_args[@]}"
  took "the sanitizer builds and tests"
fi
if selected windows; then
  # The Windows build and its tests, cross-built with mingw-w64 and run under Wine.
  "$root/scripts/test-windows.sh" "${ctest_args[@]}"
  took "the Windows part"
fi
echo "test.sh: ${ordered[*]}: passed in $((SECONDS - started)) s"
