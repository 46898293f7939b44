#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
# Extra arguments go to ctest (for example: -L unit).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure --timeout 900 "$@")
# Fuzz targets (clang, AddressSanitizer), and the unit and peer tests under AddressSanitizer,
# UndefinedBehaviorSanitizer and ThreadSanitizer.
"$root/scripts/test-sanitizers.sh" "$@"
# The Windows build's unit tests, cross-built with mingw-w64 and run under Wine.
"$root/scripts/test-windows.sh"
