#!/usr/bin/env bash
# Runs a Windows program of the cross-build under Wine, for CTest and gtest_discover_tests (the
# build's CROSSCOMPILING_EMULATOR, cmake/wine.cmake), in the build's own Wine prefix:
#   wine-run.sh WINE WINEPREFIX PROGRAM [ARG...]
# A GoogleTest program (an argument --gtest_...) writes its first line before any test runs.
# Under Wine on a busy machine such a program now and then ends at once without a line of
# output, with status 0 or not: Wine did not start it, and CTest would count a status 0 as a
# pass. It is launched once more then; when that too writes nothing, the run fails, saying so.
# Other programs run as they are.
set -uo pipefail
(($# >= 3)) || { echo "usage: $0 WINE WINEPREFIX PROGRAM [ARG...]" >&2; exit 2; }
wine=$1
export WINEPREFIX=$2 WINEDEBUG=-all
# No desktop menu entries in $HOME, no Mono or Gecko installers.
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
shift 2

gtest=false
for arg in "$@"; do
  if [[ $arg == --gtest_* ]]; then gtest=true; fi
done
$gtest || exec "$wine" "$@"

# Standard output goes through a file as well as to the caller, to tell whether there was any
# (standard error, Wine's own words among it, stays apart: test discovery reads the output).
readonly launches=2
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f -- "$out"' EXIT
for ((launch = 1; launch <= launches; launch++)); do
  began=$(date +%s%N)
  "$wine" "$@" | tee -- "$out"
  status=${PIPESTATUS[0]}
  [[ -s $out ]] && exit "$status"
  echo "wine-run: $1 ended with status $status after $((($(date +%s%N) - began) / 1000000)) ms" \
    "without a line of output: Wine did not start it (launch $launch of $launches)" >&2
done
exit 1
