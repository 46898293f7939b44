# shellcheck shell=bash
# A Debian 13 (trixie) root of its own for building and running the Windows docker CLI:
# Debian 13's Go and Wine 10 (the Go runtime of Go 1.21 and later needs ProcessPrng, which
# Debian 12's Wine 8 lacks; Wine 10 needs glibc 2.38, which Debian 12 lacks). Sourced, not run.
#
#   trixie_root_ensure CACHE   prints the root's folder, built once under
#                              CACHE/trixie-root-KEY (KEY: the packages and this recipe);
#                              a new one removes those of other keys
#   trixie_root_run ROOT [--bind HOST_DIR ROOT_DIR]... -- COMMAND...
#                              runs COMMAND in ROOT in mount, PID, UTS and IPC namespaces
#                              of its own, with /proc, /dev, /sys and a fresh /tmp; the
#                              network is the machine's (the tests reach 127.0.0.1:2375)
#
# The root's packages come from the mirror of the machine's own apt sources
# (scripts/lib/apt-sources.sh); the machine's apt setup is left alone.

# shellcheck source=apt-sources.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/apt-sources.sh"

readonly trixie_suite=trixie
# What debootstrap installs, and then the build dependencies of the source packages built
# (they bring the Go libraries as Debian packages them, in /usr/share/gocode), plus two the
# Windows builds need that are not among them.
readonly trixie_packages=golang-go,dpkg-dev,ca-certificates,wine,wine64
readonly trixie_build_deps=(docker.io docker-compose docker-buildx)
readonly trixie_extra_packages=(golang-github-inconshreveable-mousetrap-dev golang-github-mitchellh-go-ps-dev)

trixie_root_ensure() {
    local cache=$1 recipe key root mirror _
    recipe=$(sha256sum <"${BASH_SOURCE[0]}" | cut -c1-12)
    key=$(printf '%s\n' "$trixie_suite" "$trixie_packages" "${trixie_build_deps[*]}" "${trixie_extra_packages[*]}" "$recipe" |
        sha256sum | cut -c1-16)
    root=$cache/trixie-root-$key
    if [[ -f $root.complete ]]; then
        echo "$root"
        return 0
    fi
    read -r mirror _ < <(apt_release_source) || return 1
    rm -rf --one-file-system -- "$root"
    mkdir -p "$cache"
    echo "trixie-root: debootstrap $trixie_suite from $mirror into $root" >&2
    debootstrap --variant=minbase --include="$trixie_packages" "$trixie_suite" "$root" "$mirror" \
        >"$root.log" 2>&1 || { tail -n 20 "$root.log" >&2; return 1; }
    rm -f "$root"/etc/apt/sources.list.d/*
    printf 'deb %s %s main\ndeb-src %s %s main\n' "$mirror" "$trixie_suite" "$mirror" "$trixie_suite" \
        >"$root/etc/apt/sources.list"
    # shellcheck disable=SC2016 # expanded by the root's shell
    trixie_root_run "$root" -- sh -ec '
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        for source in "$@"; do apt-get build-dep -y -q --no-install-recommends "$source"; done
        apt-get install -y -q --no-install-recommends '"${trixie_extra_packages[*]}"'
        apt-get clean' sh "${trixie_build_deps[@]}" >>"$root.log" 2>&1 || { tail -n 20 "$root.log" >&2; return 1; }
    touch "$root.complete"
    # A root of another recipe is 3.6 GB that nothing builds with any more.
    local old
    for old in "$cache"/trixie-root-*.complete; do
        [[ $old == "$root.complete" ]] && continue
        rm -f -- "$old"
        rm -rf --one-file-system -- "${old%.complete}" "${old%.complete}.log"
    done
    echo "$root"
}

trixie_root_run() {
    local root=$1
    shift
    local binds=()
    while (($#)) && [[ $1 != -- ]]; do
        [[ $1 == --bind && $# -ge 3 ]] || { echo "usage: trixie_root_run ROOT [--bind HOST ROOT_DIR]... -- COMMAND..." >&2; return 2; }
        binds+=("$2" "$3")
        shift 3
    done
    shift
    # The binds go in as "host:dir" words; no folder of ours holds a colon.
    local mounts=() i
    for ((i = 0; i < ${#binds[@]}; i += 2)); do mounts+=("${binds[i]}:${binds[i + 1]}"); done
    # shellcheck disable=SC2016 # expanded by the namespace's shell
    unshare --mount --pid --fork --uts --ipc --propagation private \
        bash -ec '
        root=$1 nbinds=$2
        shift 2
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs tmpfs "$root/dev/shm"
        mount --rbind /sys "$root/sys"
        mount -t tmpfs tmpfs "$root/tmp"
        for ((n = 0; n < nbinds; n++)); do
            mkdir -p "$root${1#*:}"
            mount --bind "${1%%:*}" "$root${1#*:}"
            shift
        done
        exec chroot "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LANG=C.UTF-8 "$@"' \
        bash "$root" "${#mounts[@]}" "${mounts[@]}" "$@"
}
