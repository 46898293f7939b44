#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zarured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null
exec "$build/src/zarured"
