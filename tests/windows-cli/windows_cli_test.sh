#!/usr/bin/env bash
# The Windows docker CLI, compose and buildx (scripts/windows-cli.sh, cached) under Debian 13's
# Wine 10 in the Debian 13 root, against a real engine on 127.0.0.1:2375 that this test starts
# and stops itself (tools/peers/docker-peer.sh: a private dockerd with its seeded images).
# It holds the peers' lock (/tmp/zarured-peers.lock, or the caller's when `flock LOCK ...` hands it
# down) while the engine runs: the port and the registry's are shared with the other peer tests.
#
# Usage: tests/windows-cli/windows_cli_test.sh [WORK]   (WORK: kept for a look afterwards;
#        default a temporary folder, removed)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/lib/trixie-root.sh
source "$root/scripts/lib/trixie-root.sh"
# The engine the Windows programs reach, as the Windows program's context names it.
readonly engine_port=2375
readonly registry_port=25000
readonly peers_lock=/tmp/zarured-peers.lock

if (($#)); then
    work=$(realpath -m -- "$1")
    mkdir -p "$work"
    keep=true
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/zarured-windows-cli.XXXXXX")
    keep=false
fi
peer=$work/engine
cli=$("$root/scripts/windows-cli.sh" | tail -n 1)
trixie=$(trixie_root_ensure "${ZARURED_CACHE:-/var/cache/zarured}/windows-cli")

# The lock the caller holds, as an open descriptor, or a new one, waited for.
held=false
for fd in "/proc/$$/fd"/*; do
    if [[ "$(readlink "$fd")" == "$peers_lock" ]] && flock -n "${fd##*/}"; then held=true; fi
done
if ! $held; then
    exec {lock_fd}>>"$peers_lock"
    flock "$lock_fd"
fi

finish() {
    local status=$?
    "$root/tools/peers/docker-peer.sh" stop "$peer" || status=1
    $keep || rm -rf --one-file-system -- "$work"
    exit "$status"
}
trap finish EXIT
"$root/tools/peers/docker-peer.sh" start "$peer" --port "$engine_port" --registry-port "$registry_port" ||
    { echo "windows_cli_test: cannot start the engine on 127.0.0.1:$engine_port" >&2; exit 1; }

mkdir -p "$work/wine"
trixie_root_run "$trixie" --bind "$cli" /cli --bind "$work/wine" /work --bind "$root/tests/windows-cli" /checks -- \
    bash /checks/wine-checks.sh /cli /work
