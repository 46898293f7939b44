#!/usr/bin/env bash
# Configures and builds into ${ZARURED_BUILD_DIR:-build} (${ZARURED_BUILD_TYPE:-RelWithDebInfo}, warnings as errors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ZARURED_BUILD_TYPE:-RelWithDebInfo} -DZARURED_WERROR=ON "$@"
cmake --build "$build" -j "$jobs"
