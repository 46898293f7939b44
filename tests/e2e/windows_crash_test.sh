#!/usr/bin/env bash
# A Windows program that crashes under the tests' Wine prefix ends with its exception's code, as on
# Windows with no debugger attached: its test fails. Wine would hand the crash to its debugger, and
# the program would end with status 0, a success (scripts/test-windows.sh sets the prefix up).
# Usage: windows_crash_test.sh CRASHES_EXE RUNNER... (RUNNER: how CTest runs the Windows tests, the
# build's CROSSCOMPILING_EMULATOR)
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 CRASHES_EXE RUNNER..." >&2; exit 2; }
exe=$1
shift
unset DISPLAY
fail() { echo "FAIL: $*" >&2; exit 1; }

# EXCEPTION_ACCESS_VIOLATION is 0xC0000005: its low byte is what a Unix parent sees.
readonly access_violation_status=5
for run in 1 2 3; do
  status=0
  "$@" "$exe" </dev/null >/dev/null 2>&1 || status=$?
  ((status == access_violation_status)) ||
    fail "run $run: the crashing program ended with status $status, not $access_violation_status (0xC0000005)"
done
echo PASS
