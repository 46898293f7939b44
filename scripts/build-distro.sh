#!/usr/bin/env bash
# shellcheck disable=SC2016 # "$" in dpkg-query's formats and in the scripts run inside the distribution
# Builds the root file system archive imported as the "zarured" WSL distribution: a slim
# Debian 13 (trixie) with docker.io and the engine's guard (zarured-guard, built from this
# tree), taken from the Debian mirror this machine's apt uses (the machine itself may run
# another release). The sandbox profile adds the docker CLI with its plugins docker compose (v2)
# and docker buildx; the wsl one carries none of them (a Windows user runs the zip's docker.exe).
#
#   scripts/build-distro.sh [--profile wsl|sandbox] [--mirror URL|none] [--out FILE]
#                           [--guard FILE] [--suite trixie|bookworm] [--full] [--force]
#
#   --profile  wsl: the daemon as on Windows; sandbox: the daemon as the Linux stand-in runs it
#   --mirror   the registry mirror the daemon pulls through (sandbox: http://127.0.0.1:25000)
#   --out      the archive (default ${ZARURED_CACHE:-/var/cache/zarured}/zarured-PROFILE.tar.gz)
#   --guard    the guard program to install; default: $ZARURED_GUARD when set (the tests set it
#              to their build's), else built from this tree (scripts/build.sh --target
#              zarured_guard into ${ZARURED_BUILD_DIR:-build})
#   --suite    trixie (default): the distribution as it ships, format 2 (/etc/zarured-release
#              holds "2"); bookworm: the Debian 12 distribution shipped before, engine 20.10, vfs
#              in the sandbox profile, no plugins and no release file (format 1), for the tests
#              of an older distribution. Default out for bookworm: zarured-PROFILE-bookworm.tar.gz
#   --full     the distribution as it was before it was slimmed (every document and program
#              of its packages, apt, gzip's default level), with the guard; for comparisons
#              (scripts/bench.sh). Default out: zarured-PROFILE-full.tar.gz
#   --force    builds anew, the debootstrapped base included
#
# The guard is installed as /usr/local/sbin/zarured-guard (stripped): it listens on
# 127.0.0.1:2375 and starts dockerd, which serves only its default unix socket,
# /var/run/docker.sock. The daemon picks its storage driver itself: overlay2 where the kernel
# has overlayfs (WSL 2's has, and so has the stand-in's instance, whose /var/lib/docker lies on
# the machine's own file system), vfs where it has not. The slim distribution leaves out, with dpkg path rules in
# /etc/dpkg/dpkg.cfg.d/zarured-slim (so that nothing left out comes back with a later
# install): documentation (each package's copyright file kept), manual and info pages,
# translations, glibc's converters of legacy character sets, and the programs the engine
# never runs (libnetwork's test tools dnet and ovrouter, containerd's own client ctr, the v1
# shims). It purges package management (apt and its keyring, e2fsprogs) with what only they
# needed, and libidn2 (international domain names, asked for by nothing here); it truncates
# the logs, removes the *-old files, and is packed in gzip's format: the wsl profile, which is
# downloaded, at deflate's best (libdeflate-gzip -12), the sandbox one, which never leaves this
# machine, at level 6 (4 % larger, a tenth of the time). Before packing, the result is checked,
# and the build fails when a check fails: dpkg --audit reports nothing, every ELF file finds its libraries, each program
# the engine and its user need is there, the CA bundle holds certificates, and every package
# has its copyright file.
#
# Caches, in ${ZARURED_CACHE:-/var/cache/zarured}:
#   base-KEY.tar   debootstrap's Debian with docker.io, nothing of ours: KEY hashes the steps
#                  that make it (make_base below), the suite and the mirror; made once
#   OUT            the archive; beside it OUT's name with .daemon.json (its daemon
#                  configuration) and .key (a hash of the base, the guard, this builder and
#                  that configuration): a cached archive is built again when its key changed
# Prints the archive's path as its last line of standard output; everything else goes to
# standard error.
set -euo pipefail
root="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=SCRIPTDIR/lib/apt-sources.sh
source "$root/scripts/lib/apt-sources.sh"

usage() {
    echo "usage: $0 [--profile wsl|sandbox] [--mirror URL|none] [--out FILE] [--guard FILE]" \
        "[--suite trixie|bookworm] [--full] [--force]" >&2
    exit 2
}

# A registry mirror on loopback: harmless when nothing listens there, and the
# place where the test registry (tools/peers/docker-peer.sh) listens by default.
readonly sandbox_default_mirror="http://127.0.0.1:25000"
# Where the guard lies in the distribution: the program's launch runs it there.
readonly guard_path=/usr/local/sbin/zarured-guard

profile=wsl
mirror=""
mirror_given=false
out=""
guard="${ZARURED_GUARD:-}"
suite=trixie
full=false
force=false
while (($#)); do
    case "$1" in
        --profile) (($# >= 2)) || usage; profile="$2"; shift 2 ;;
        --mirror) (($# >= 2)) || usage; mirror="$2"; mirror_given=true; shift 2 ;;
        --out) (($# >= 2)) || usage; out="$2"; shift 2 ;;
        --guard) (($# >= 2)) || usage; guard="$2"; shift 2 ;;
        --suite) (($# >= 2)) || usage; suite="$2"; shift 2 ;;
        --full) full=true; shift ;;
        --force) force=true; shift ;;
        -h|--help) usage ;;
        *) echo "unknown argument: $1" >&2; usage ;;
    esac
done
case "$profile" in wsl|sandbox) ;; *) echo "unknown profile: $profile" >&2; usage ;; esac
case "$suite" in trixie|bookworm) ;; *) echo "unknown suite: $suite" >&2; usage ;; esac
if ! $mirror_given && [[ $profile == sandbox ]]; then mirror="$sandbox_default_mirror"; fi
[[ $mirror == none ]] && mirror=""
if [[ -n $mirror && ! $mirror =~ ^https?://[^/[:space:]]+/?$ ]]; then
    echo "mirror must look like http://HOST:PORT, got: $mirror" >&2
    exit 2
fi

cache="${ZARURED_CACHE:-/var/cache/zarured}"
if [[ -z $out ]]; then
    out="$cache/zarured-$profile"
    [[ $suite == trixie ]] || out+="-$suite"
    $full && out+="-full"
    out+=".tar.gz"
fi
out="$(realpath -m -- "$out")"
[[ $out == *.tar.gz ]] || { echo "the archive's name must end in .tar.gz: $out" >&2; exit 2; }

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
        # gives the distribution a network namespace of its own, where they stay. The
        # storage driver is the daemon's own choice (overlay2, else vfs); the Debian 12
        # distribution named vfs.
        local sep=""
        printf '{'
        if [[ $suite == bookworm ]]; then
            printf '"storage-driver":"vfs"'
            sep=","
        fi
        if [[ -n $mirror ]]; then
            printf '%s"registry-mirrors":["%s"],"insecure-registries":["%s"]' "$sep" "$mirror" "$host"
        fi
        printf '}\n'
    fi
}
wanted_json="$(daemon_json)"
sidecar="${out%.tar.gz}.daemon.json"
key_file="${out%.tar.gz}.key"

# The guard: the one given, or this tree's, built (or found up to date) first. One build at a
# time in a build folder: the two profiles may be built side by side.
if [[ -z $guard ]]; then
    build="$(realpath -m -- "${ZARURED_BUILD_DIR:-$root/build}")"
    mkdir -p -- "$build"
    echo "building the guard into $build (scripts/build.sh --target zarured_guard)" >&2
    (
        flock 9
        ZARURED_BUILD_DIR="$build" "$root/scripts/build.sh" --target zarured_guard >&2
    ) 9>>"$build/.build-distro.lock" || { echo "the guard could not be built" >&2; exit 1; }
    guard="$build/guard/zarured-guard"
fi
[[ -f $guard && -x $guard ]] || { echo "no guard program at $guard" >&2; exit 1; }
guard="$(realpath -- "$guard")"

# The first plain Debian source of this machine: its URI (the distribution's release, $suite,
# comes from the same mirror, whatever release the machine runs).
read -r apt_uri _ < <(apt_release_source) || true
if [[ -z ${apt_uri:-} ]]; then
    echo "found no Debian source in /etc/apt/sources.list or /etc/apt/sources.list.d/" >&2
    exit 1
fi
[[ -e /usr/share/debootstrap/scripts/$suite ]] || { echo "debootstrap does not know $suite" >&2; exit 1; }
apt_suite="$suite"

# What debootstrap puts into the base: the engine, the certificates its pulls trust, and
# modprobe (kmod), which dockerd and containerd run to load the kernel's modules they use.
# Debian 13 packs the CLI apart (docker-cli) and has the two plugins; the wsl profile purges
# all three from its copy of the one base both profiles share: on Windows the docker CLI, its
# plugins and the window's "Terminal" are the zip's docker.exe (scripts/windows-cli.sh).
if [[ $suite == trixie ]]; then
    readonly base_packages=docker.io,docker-cli,docker-compose,docker-buildx,ca-certificates,kmod
    readonly plugin_packages=(docker-compose docker-buildx)
    readonly wsl_purged=(docker-cli "${plugin_packages[@]}")
    # The distribution's format, read by the program (wsl -d zarured cat ...): 2 is Debian 13's;
    # the Debian 12 distribution had no such file, which counts as 1.
    readonly release_file=/etc/zarured-release release_format=2
else
    readonly base_packages=docker.io,ca-certificates,kmod
    readonly plugin_packages=()
    readonly wsl_purged=()
    readonly release_file="" release_format=""
fi
# Where the docker CLI finds its plugins.
readonly plugin_dir=/usr/libexec/docker/cli-plugins

# make_base TARGET: debootstrap's minimal Debian with base_packages into TARGET, without the
# downloaded packages and package lists.
make_base() {
    local target="$1"
    debootstrap --variant=minbase --include="$base_packages" \
        "$apt_suite" "$target" "$apt_uri" >"$target.log" 2>&1 || {
        tail -n 30 -- "$target.log" >&2
        tail -n 30 -- "$target/debootstrap/debootstrap.log" >&2 2>/dev/null || true
        echo "debootstrap failed" >&2
        return 1
    }
    rm -rf -- "$target"/var/cache/apt/archives/*.deb "$target"/var/lib/apt/lists/* "$target/debootstrap"
}

hash_of() { sha256sum | cut -c1-16; }
# The guard as the distribution gets it, without its debug information and build ID: these
# name where the tree lies, and two clones of one tree install the same program.
guard_hash() {
    local stripped
    stripped="$(mktemp)"
    strip --remove-section=.note.gnu.build-id -o "$stripped" -- "$guard"
    sha256sum -- "$stripped" | cut -d' ' -f1
    rm -f -- "$stripped"
}
base_key="$(printf '%s\n' "$(declare -f make_base)" "$base_packages" "$apt_suite" "$apt_uri" | hash_of)"
base_tar="$cache/base-$base_key.tar"
key="$(
    {
        printf '%s\n' "base $base_key" "full $full" "daemon $wanted_json"
        guard_hash
        sha256sum -- "${BASH_SOURCE[0]}" "$root/scripts/lib/apt-sources.sh" | cut -d' ' -f1
    } | hash_of
)"

# The archive as cached, when its key is the one wanted.
cached() {
    ! $force && [[ -f $out && -f $key_file && "$(cat -- "$key_file")" == "$key" ]]
}
if cached; then
    echo "$out"
    exit 0
fi

(( EUID == 0 )) || { echo "debootstrap and chroot need root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "debootstrap is not installed (apt-get install debootstrap)" >&2; exit 1; }
command -v libdeflate-gzip >/dev/null ||
    { echo "libdeflate-gzip is not installed (apt-get install libdeflate-tools)" >&2; exit 1; }
mkdir -p -- "$cache" "$(dirname -- "$out")"

# One builder of this archive at a time; another one may have built it meanwhile.
exec {out_lock}>>"$out.lock"
flock "$out_lock"
if cached; then
    echo "$out"
    exit 0
fi
if [[ -f $out ]]; then
    echo "$out was built from another guard, builder or daemon configuration (or --force): building it again" >&2
fi

work="$(mktemp -d -- "$(dirname -- "$out")/.build-distro.XXXXXX")"
target="$work/root"

# Never delete through a mount that debootstrap may have left behind (proc, sys, ...).
cleanup() {
    local m
    while read -r m; do
        umount -l -- "$m" 2>/dev/null || true
    done < <(findmnt -rn -o TARGET | grep -F -- "$work/" | sort -r)
    if findmnt -rn -o TARGET | grep -qF -- "$work/"; then
        echo "left $work in place: something is still mounted below it" >&2
    else
        rm -rf --one-file-system -- "$work"
    fi
}
trap cleanup EXIT
start=$SECONDS

# The base, made once per key (one maker at a time; the other waits and takes it).
(
    flock 9
    if [[ -f $base_tar ]] && ! $force; then
        exit 0
    fi
    echo "debootstrap $apt_suite from $apt_uri (the base, cached as $base_tar)" >&2
    make_base "$work/base"
    if findmnt -rn -o TARGET | grep -qF -- "$work/base/"; then
        echo "something is still mounted below $work/base; not keeping it" >&2
        exit 1
    fi
    tar --numeric-owner -C "$work/base" -cf "$base_tar.new" .
    mv -f -- "$base_tar.new" "$base_tar"
    # Bases of other keys of this suite are made again when needed (a base without a suite
    # file beside it is left alone).
    for other in "$cache"/base-*.suite; do
        [[ -f $other && $other != "$cache/base-$base_key.suite" && "$(cat -- "$other")" == "$suite" ]] || continue
        rm -f -- "${other%.suite}.tar" "$other"
    done
    printf '%s\n' "$suite" >"$cache/base-$base_key.suite"
    rm -rf --one-file-system -- "$work/base"
) 9>>"$cache/.base.lock"
echo "the base ready at $((SECONDS - start)) s" >&2

mkdir -p -- "$target"
tar --numeric-owner --same-owner --same-permissions -xf "$base_tar" -C "$target"

# Runs COMMAND inside the distribution, as its root, with Debian's path for root.
in_root() {
    chroot "$target" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"
}

# The paths the slim distribution leaves out, as dpkg path rules (the last matching rule
# decides). Kept: each package's copyright file, and a package's document folder that is a
# link to another package's (its copyright lies there).
readonly slim_rules='path-exclude /usr/share/doc/*
path-include /usr/share/doc/*/copyright
path-exclude /usr/share/man/*
path-exclude /usr/share/groff/*
path-exclude /usr/share/info/*
path-exclude /usr/share/lintian/*
path-exclude /usr/share/linda/*
path-exclude /usr/share/locale/*
path-exclude /usr/lib/x86_64-linux-gnu/gconv/*
path-exclude /usr/bin/dnet
path-exclude /usr/sbin/ovrouter
path-exclude /usr/bin/ctr
path-exclude /usr/bin/containerd-shim
path-exclude /usr/bin/containerd-shim-runc-v1'
# Package management, not needed at run time; with them goes what only they needed.
readonly purged_packages=(apt e2fsprogs libidn2-0)

# slim: purges purged_packages, then leaves out of the distribution what slim_rules name.
slim() {
    # What only the purged packages needed is marked as installed for another's sake, so that
    # the purge takes it too. apt asks before it removes a package of priority required (apt,
    # e2fsprogs); no package marked essential may go.
    local needed essential
    needed="$(in_root apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
        --no-replaces --no-enhances "${purged_packages[@]}" | grep -v -e '^ ' -e '^<' | sort -u)"
    essential="$(in_root dpkg-query -W -f '${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }')"
    # shellcheck disable=SC2086 # one package name a word
    in_root apt-mark auto $needed >/dev/null
    in_root apt-get purge -y -q --autoremove --allow-remove-essential "${purged_packages[@]}" >"$work/purge.log" 2>&1 || {
        tail -n 30 -- "$work/purge.log" >&2
        echo "purging ${purged_packages[*]} failed" >&2
        return 1
    }
    echo "purged: $(sed -n 's/^Removing \([^ :]*\).*/\1/p' "$work/purge.log" | sort | tr '\n' ' ')" >&2
    local gone
    gone="$(comm -23 <(sort <<<"$essential") <(in_root dpkg-query -W -f '${Package}\n' | sort))"
    [[ -z $gone ]] || { echo "the purge took essential packages: $gone" >&2; return 1; }
    rm -rf -- "$target/var/lib/apt" "$target/var/cache/apt" "$target/var/log/apt" "$target/etc/apt"

    local rules="$target/etc/dpkg/dpkg.cfg.d/zarured-slim" link
    {
        echo "# Left out of the zarured distribution, also from what a later install brings:"
        echo "# documents (each package's copyright file kept), manual and info pages,"
        echo "# translations, converters of legacy character sets (iconv), programs the engine"
        echo "# never runs (libnetwork's test tools, containerd's own client, the v1 shims)."
        printf '%s\n' "$slim_rules"
        # The document folders that are links to another package's (libgcc-s1 -> gcc-12-base).
        for link in "$target"/usr/share/doc/*; do
            [[ -L $link ]] && echo "path-include /usr/share/doc/${link##*/}"
        done
    } >"$rules"

    # The rules applied to what is installed, as dpkg applies them to what it unpacks.
    local -a patterns=() kinds=()
    local kind pattern
    while read -r kind pattern; do
        [[ $kind == path-* ]] || continue
        kinds+=("$kind")
        patterns+=("$pattern")
    done <"$rules"
    local path i excluded
    while IFS= read -r path; do
        excluded=false
        for i in "${!patterns[@]}"; do
            # shellcheck disable=SC2053 # a glob, as dpkg's: "*" also matches "/"
            if [[ $path == ${patterns[i]} ]]; then
                [[ ${kinds[i]} == path-exclude ]] && excluded=true || excluded=false
            fi
        done
        if $excluded && [[ -L $target$path || ( -e $target$path && ! -d $target$path ) ]]; then
            rm -f -- "$target$path"
        fi
    done < <(cat -- "$target"/var/lib/dpkg/info/*.list | sort -u)
    # Folders left empty below the excluded ones.
    local folder
    for folder in usr/share/doc usr/share/man usr/share/groff usr/share/info usr/share/lintian usr/share/linda \
        usr/share/locale usr/lib/x86_64-linux-gnu/gconv; do
        [[ -d $target/$folder ]] && find "$target/$folder" -mindepth 1 -depth -type d -empty -delete
    done

    # Logs from the build, and the backups that dpkg and debconf keep of their databases.
    find "$target/var/log" -type f -exec truncate -s 0 -- {} +
    find "$target/var" "$target/etc" -xdev -type f -name '*-old' -delete
}

# What the engine and a user of the distribution need: the guard, the daemon and what it
# runs, the firewall tools of its networks, modprobe, tar and gzip, which unpack a later
# version of the distribution over this one ("Update engine"), and, but in the wsl profile of
# Debian 13, the docker CLI.
needed_programs=(zarured-guard dockerd containerd containerd-shim-runc-v2 runc docker-proxy docker-init
    iptables ip6tables modprobe tar gzip)
if [[ $profile == sandbox ]] || ((${#wsl_purged[@]} == 0)); then
    needed_programs+=(docker)
fi
readonly needed_programs

# check_root: fails, with every fault, when the distribution is not fit to ship.
check_root() {
    local faults=() audit program missing f magic
    audit="$(in_root dpkg --audit 2>&1)" || faults+=("dpkg --audit failed: $audit")
    [[ -z $audit ]] || faults+=("dpkg --audit reports: $audit")

    # ELF files that load libraries, each asked of the distribution's own dynamic loader.
    local -a dynamic=()
    while IFS= read -r -d '' f; do
        IFS= LC_ALL=C read -r -N 4 magic <"$f" 2>/dev/null || true
        [[ $magic == $'\x7fELF' ]] || continue
        readelf -d -- "$f" 2>/dev/null | grep -q '(NEEDED)' && dynamic+=("${f#"$target"}")
    done < <(find "$target" -xdev -type f \( -perm /111 -o -name '*.so' -o -name '*.so.*' \) -print0)
    missing="$(in_root /bin/sh -c '
        for f in "$@"; do
            /lib64/ld-linux-x86-64.so.2 --list "$f" 2>&1 | grep "not found" | sed "s|^|$f: |"
        done' sh "${dynamic[@]}")" || true
    [[ -z $missing ]] || faults+=("ELF files with a missing library: $missing")
    ((${#dynamic[@]} > 100)) || faults+=("only ${#dynamic[@]} dynamically linked files found: the search is broken")

    for program in "${needed_programs[@]}"; do
        in_root /bin/sh -c 'command -v "$1"' sh "$program" >/dev/null || faults+=("no $program in the distribution")
    done
    # The CLI's plugins: in the sandbox profile each one answers its version; the wsl one has none.
    local plugin
    for plugin in "${plugin_packages[@]}"; do
        if [[ $profile == sandbox ]]; then
            [[ -x $target$plugin_dir/$plugin ]] || faults+=("no $plugin_dir/$plugin in the distribution")
            in_root docker "${plugin#docker-}" version >/dev/null 2>&1 ||
                faults+=("docker ${plugin#docker-} version does not answer")
        elif [[ -e $target$plugin_dir/$plugin ]]; then
            faults+=("the wsl profile holds $plugin_dir/$plugin")
        fi
    done
    if [[ $profile == wsl ]] && ((${#wsl_purged[@]})) && in_root /bin/sh -c 'command -v docker' >/dev/null; then
        faults+=("the wsl profile holds the docker CLI")
    fi
    if [[ -n $release_file ]]; then
        [[ "$(cat -- "$target$release_file" 2>/dev/null)" == "$release_format" ]] ||
            faults+=("$release_file does not hold $release_format")
    fi
    [[ "$(in_root /bin/sh -c 'command -v "$1"' sh zarured-guard)" == "$guard_path" ]] ||
        faults+=("the guard is not $guard_path")

    local bundle="$target/etc/ssl/certs/ca-certificates.crt"
    grep -q 'BEGIN CERTIFICATE' "$bundle" 2>/dev/null || faults+=("the CA bundle $bundle holds no certificate")

    local package without=()
    while read -r package; do
        [[ -f $target/usr/share/doc/$package/copyright ]] || without+=("$package")
    done < <(in_root dpkg-query -W -f '${Package}\n')
    ((${#without[@]} == 0)) || faults+=("packages without their copyright file: ${without[*]}")

    if ((${#faults[@]})); then
        printf 'check failed: %s\n' "${faults[@]}" >&2
        return 1
    fi
    echo "checked: dpkg --audit clean, ${#dynamic[@]} ELF files find their libraries," \
        "${#needed_programs[@]} programs there, CA bundle, copyright files" >&2
}

# The wsl profile without the docker CLI and its plugins (their packages purged, full or slim).
if [[ $profile == wsl ]] && ((${#wsl_purged[@]})); then
    in_root dpkg --purge "${wsl_purged[@]}" >"$work/plugins.log" 2>&1 || {
        tail -n 30 -- "$work/plugins.log" >&2
        echo "purging ${wsl_purged[*]} failed" >&2
        exit 1
    }
fi

if ! $full; then
    echo "slimming" >&2
    slim
fi

# The guard, stripped: it starts dockerd, which then serves its default unix socket alone.
strip -o "$work/zarured-guard" -- "$guard"
install -D -m 0755 -o 0 -g 0 -- "$work/zarured-guard" "$target$guard_path"
mkdir -p -- "$target/etc/docker"
printf '%s\n' "$wanted_json" > "$target/etc/docker/daemon.json"
printf 'zarured\n' > "$target/etc/hostname"
[[ -z $release_file ]] || printf '%s\n' "$release_format" > "$target$release_file"
# WSL writes its own resolv.conf; do not ship this machine's.
rm -f -- "$target/etc/resolv.conf"

check_root

if findmnt -rn -o TARGET | grep -qF -- "$target/"; then
    echo "something is still mounted below $target; not packing it" >&2
    exit 1
fi

# A gzip'ed tar with the root at the top and numeric owners: gzip is what every WSL's import
# reads. The slim wsl one is deflated by libdeflate at its best level, in gzip's format: 4 %
# smaller than gzip -9 here, for no more time (38 s of one core). The slim sandbox one, imported
# on this machine only, at level 6: 3 s, 4 % larger. The full one as it always was, at gzip's
# default level.
unpacked="$(du -sb -- "$target" | cut -f1)"
if $full; then
    tar --numeric-owner -C "$target" -c . | gzip -6 >"$work/out.tar.gz"
else
    level=12
    [[ $profile == sandbox ]] && level=6
    tar --numeric-owner -C "$target" -c . | libdeflate-gzip "-$level" >"$work/out.tar.gz"
fi
gzip -t -- "$work/out.tar.gz" || { echo "the packed archive does not read back" >&2; exit 1; }
mv -f -- "$work/out.tar.gz" "$out"
printf '%s\n' "$wanted_json" > "$sidecar"
printf '%s\n' "$key" > "$key_file"
size="$(stat -c %s -- "$out")"
echo "built in $((SECONDS - start)) s: $(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1e6 }') MB ($size bytes)," \
    "$(awk -v b="$unpacked" 'BEGIN { printf "%.0f", b / 1e6 }') MB unpacked" >&2
echo "$out"
