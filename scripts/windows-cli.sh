#!/usr/bin/env bash
# Builds the docker CLI for Windows with its compose and buildx plugins from Debian 13's
# source packages, with Debian 13's Go, inside a Debian 13 root of its own
# (scripts/lib/trixie-root.sh), and prints the folder that holds them on its last line:
#   docker.exe
#   cli-plugins/docker-compose.exe, cli-plugins/docker-buildx.exe
#   licenses/      the copyright files of the source packages and of every Go library linked
#   sources.txt    the versions built from
#   tests/         the Go tests of the stand-ins below, built for Windows (not shipped)
#
# Built once and kept in ${ZARURED_CACHE:-/var/cache/zarured}/windows-cli/KEY, where KEY names
# the source versions (as the root's package lists offer them) and this recipe
# (tools/windows-cli/: the build, the stand-ins for go-winio and hcsshim/osversion, the
# patch); a new version or recipe builds anew. Needs root (debootstrap, namespaces).
#
# Usage: scripts/windows-cli.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/trixie-root.sh
source "$root/scripts/lib/trixie-root.sh"
cache=${ZARURED_CACHE:-/var/cache/zarured}
base=$cache/windows-cli
log() { echo "windows-cli: $*" >&2; }
fail() { log "$*"; exit 1; }
((EUID == 0)) || fail "needs root (debootstrap and namespaces)"
mkdir -p "$base"
# One build at a time per cache.
exec 9>"$base/lock"
flock 9

started=$SECONDS
trixie=$(trixie_root_ensure "$base") || fail "cannot build the Debian 13 root"
log "Debian 13 root ready in $((SECONDS - started)) s: $trixie"

# The .dsc files apt would fetch name the versions.
versions=$(trixie_root_run "$trixie" -- apt-get source --print-uris -q docker.io docker-compose docker-buildx golang-golang-x-sys |
    awk '$2 ~ /\.dsc$/ { print $2 }' | sort | tr '\n' ' ') || fail "the root's apt offers no sources"
recipe=$(cd "$root" && find tools/windows-cli -type f -print0 | sort -z | xargs -0 cat | sha256sum | cut -c1-12)
key=$(printf '%s %s %s' "$versions" "$recipe" "$(basename "$trixie")" | sha256sum | cut -c1-16)
out=$base/$key
if [[ -f $out/.complete ]]; then
  echo "$out"
  exit 0
fi

work=$(mktemp -d "$base/.build.XXXXXX")
trap 'rm -rf --one-file-system -- "$work"' EXIT
mkdir -p "$work/work" "$work/out"
log "building $versions"
trixie_root_run "$trixie" --bind "$root/tools/windows-cli" /recipe --bind "$work" /build -- \
  bash /recipe/build-in-root.sh /recipe /build/work /build/out || fail "the build failed"
touch "$work/out/.complete"
rm -rf --one-file-system -- "$out"
mv "$work/out" "$out"
log "built in $((SECONDS - started)) s: $out"
echo "$out"
