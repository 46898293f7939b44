#!/usr/bin/env bash
# Builds the root file system archive imported as the "zarured" WSL distribution:
# a minimal Debian with docker.io, taken from the Debian mirror this machine's apt uses.
set -euo pipefail
# shellcheck source=lib/apt-sources.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib/apt-sources.sh"

usage() {
    echo "usage: $0 [--profile wsl|sandbox] [--mirror URL|none] [--out FILE] [--force]" >&2
    exit 2
}

# A registry mirror on loopback: harmless when nothing listens there, and the
# place where the test registry (tools/peers/docker-peer.sh) listens by default.
readonly sandbox_default_mirror="http://127.0.0.1:25000"

profile=wsl
mirror=""
mirror_given=false
out=""
force=false
while (($#)); do
    case "$1" in
        --profile) (($# >= 2)) || usage; profile="$2"; shift 2 ;;
        --mirror) (($# >= 2)) || usage; mirror="$2"; mirror_given=true; shift 2 ;;
        --out) (($# >= 2)) || usage; out="$2"; shift 2 ;;
        --force) force=true; shift ;;
        -h|--help) usage ;;
        *) echo "unknown argument: $1" >&2; usage ;;
    esac
done
case "$profile" in wsl|sandbox) ;; *) echo "unknown profile: $profile" >&2; usage ;; esac
if ! $mirror_given && [[ $profile == sandbox ]]; then mirror="$sandbox_default_mirror"; fi
[[ $mirror == none ]] && mirror=""
if [[ -n $mirror && ! $mirror =~ ^https?://[^/[:space:]]+/?$ ]]; then
    echo "mirror must look like http://HOST:PORT, got: $mirror" >&2
    exit 2
fi

cache="${ZARURED_CACHE:-/var/cache/zarured}"
[[ -n $out ]] || out="$cache/zarured-$profile.tar.gz"
out="$(realpath -m -- "$out")"

# The daemon configuration written into the distribution, by profile.
daemon_json() {
    local host=""
    if [[ -n $mirror ]]; then
        host="${mirror#*://}"
        host="${host%/}"
    fi
    if [[ $profile == wsl ]]; then
        if [[ -n $mirror ]]; then
            printf '{"registry-mirrors":["%s"],"insecure-registries":["%s"]}\n' "$mirror" "$host"
        else
            printf '{}\n'
        fi
    else
        # The daemon's own bridge network and iptables rules, as on WSL: the wsl stand-in
        # gives the distribution a network namespace of its own, where they stay.
        # vfs: the image store needs nothing from the kernel beyond plain directories.
        printf '{"storage-driver":"vfs"'
        if [[ -n $mirror ]]; then
            printf ',"registry-mirrors":["%s"],"insecure-registries":["%s"]' "$mirror" "$host"
        fi
        printf '}\n'
    fi
}
wanted_json="$(daemon_json)"
sidecar="${out%.tar.gz}.daemon.json"

if [[ -e $out ]] && ! $force; then
    if [[ -f $sidecar && "$(cat -- "$sidecar")" != "$wanted_json" ]]; then
        echo "$out exists but was built with /etc/docker/daemon.json = $(cat -- "$sidecar")" >&2
        echo "wanted: $wanted_json; run again with --force to rebuild" >&2
        exit 1
    fi
    echo "$out"
    exit 0
fi

(( EUID == 0 )) || { echo "debootstrap needs root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "debootstrap is not installed (apt-get install debootstrap)" >&2; exit 1; }

# The first plain Debian source of this machine: its URI and its release suite.
read -r apt_uri apt_suite < <(apt_release_source) || true
if [[ -z ${apt_uri:-} || -z ${apt_suite:-} ]]; then
    echo "found no Debian source in /etc/apt/sources.list or /etc/apt/sources.list.d/" >&2
    exit 1
fi

mkdir -p -- "$(dirname -- "$out")"
work="$(mktemp -d -- "$(dirname -- "$out")/.build-distro.XXXXXX")"
target="$work/root"

# Never delete through a mount that debootstrap may have left behind (proc, sys, ...).
cleanup() {
    local m
    while read -r m; do
        umount -l -- "$m" 2>/dev/null || true
    done < <(findmnt -rn -o TARGET | grep -F -- "$target" | sort -r)
    if findmnt -rn -o TARGET | grep -qF -- "$target"; then
        echo "left $work in place: something is still mounted below it" >&2
    else
        rm -rf --one-file-system -- "$work"
    fi
}
trap cleanup EXIT

echo "debootstrap $apt_suite from $apt_uri into $target" >&2
start=$SECONDS
debootstrap --variant=minbase --include=docker.io,ca-certificates \
    "$apt_suite" "$target" "$apt_uri" >"$work/debootstrap.log" 2>&1 || {
    tail -n 30 -- "$work/debootstrap.log" >&2
    tail -n 30 -- "$target/debootstrap/debootstrap.log" >&2 2>/dev/null || true
    echo "debootstrap failed" >&2
    exit 1
}

mkdir -p -- "$target/etc/docker"
printf '%s\n' "$wanted_json" > "$target/etc/docker/daemon.json"
printf 'zarured\n' > "$target/etc/hostname"
# WSL writes its own resolv.conf; do not ship this machine's.
rm -f -- "$target/etc/resolv.conf"
# Downloaded packages and package lists are not needed at run time.
rm -rf -- "$target"/var/cache/apt/archives/*.deb "$target"/var/lib/apt/lists/* "$target/debootstrap"

if findmnt -rn -o TARGET | grep -qF -- "$target"; then
    echo "something is still mounted below $target; not packing it" >&2
    exit 1
fi

# A plain gzip'ed tar with the root at the top and numeric owners, as WSL imports it.
tar --numeric-owner -C "$target" -czf "$work/out.tar.gz" .
mv -f -- "$work/out.tar.gz" "$out"
printf '%s\n' "$wanted_json" > "$sidecar"
echo "built in $((SECONDS - start)) s, $(du -h -- "$out" | cut -f1)" >&2
echo "$out"
