#!/usr/bin/env bash
# A private Docker daemon and registry on loopback for the tests.
#
#   start DIR  starts a registry on 127.0.0.1:R and a dockerd on tcp://127.0.0.1:P that uses
#              it as its mirror, then seeds them: "nextcloud:latest" is served by the registry
#              (not held by the daemon, so a pull really downloads), "zarured-sample:latest"
#              is held by the daemon, and "zarured-web:latest" (busybox's httpd serving
#              /www/index.html on port 80, which it exposes) is both served and held.
#              Everything lives under DIR. Nothing else on the machine is touched: no
#              bridge, no iptables rules, no forwarding, no shared containerd.
#   mirror DIR as start, then stops the daemon once the registry is seeded: only the registry
#              on 127.0.0.1:R keeps running, as a registry mirror for another daemon.
#   stop DIR   stops what start or mirror started, by the process ids in DIR's pid files only.
#   env DIR    prints DOCKER_HOST=tcp://127.0.0.1:P.
# The engine (--engine, remembered in DIR like the ports):
#   machine       this machine's docker.io (Debian 12: engine 20.10), with vfs
#   distribution  the engine users get: dockerd of the sandbox distribution (scripts/build-distro.sh
#                 --profile sandbox, cached; or --archive FILE), unpacked into DIR/distribution and
#                 run there with its root pivoted, in a mount namespace of its own (this machine's
#                 network and process ids), with the storage driver it picks itself (overlay2 where
#                 the kernel has overlayfs). Its data, run folder, configuration and pid files lie
#                 in DIR as the machine engine's do, DIR bound at the same path inside.
set -euo pipefail
# shellcheck source=SCRIPTDIR/../../scripts/lib/proc.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/lib/proc.sh"
# shellcheck source=SCRIPTDIR/../../scripts/lib/wait.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/lib/wait.sh"

usage() {
    echo "usage: $0 start|mirror|stop|env DIR [--port P] [--registry-port R]" \
        "[--engine machine|distribution] [--archive FILE]" >&2
    exit 2
}

(($# >= 2)) || usage
cmd="$1"
dir="$2"
shift 2
port=""
reg_port=""
engine=""
archive=""
while (($#)); do
    case "$1" in
        --port) (($# >= 2)) || usage; port="$2"; shift 2 ;;
        --registry-port) (($# >= 2)) || usage; reg_port="$2"; shift 2 ;;
        --engine) (($# >= 2)) || usage; engine="$2"; shift 2 ;;
        --archive) (($# >= 2)) || usage; archive="$2"; shift 2 ;;
        *) echo "unknown argument: $1" >&2; usage ;;
    esac
done
for p in "$port" "$reg_port"; do
    [[ -z $p || ( $p =~ ^[0-9]+$ && $p -ge 1 && $p -le 65535 ) ]] || { echo "bad port: $p" >&2; exit 2; }
done

dir="$(realpath -m -- "$dir")"
readonly dockerd_pidfile="$dir/dockerd.pid"
readonly registry_pidfile="$dir/registry.pid"
readonly containerd_pidfile="$dir/exec/containerd/containerd.pid"
readonly ports_file="$dir/ports"
readonly engine_file="$dir/engine"
# The distribution engine's root.
readonly distro_root="$dir/distribution"
# The Debian docker.io client, whatever else PATH may hold.
readonly docker_cli=/usr/bin/docker

# Ports: given ones win, then the ones DIR was started with, then the defaults.
if [[ -f $ports_file ]]; then
    read -r saved_port saved_reg_port < "$ports_file" || true
fi
port="${port:-${saved_port:-23750}}"
reg_port="${reg_port:-${saved_reg_port:-25000}}"
readonly api="http://127.0.0.1:$port"
# The engine: the one given, then the one DIR was started with, then the machine's.
saved_engine=""
[[ -f $engine_file ]] && saved_engine="$(head -n1 -- "$engine_file")"
engine="${engine:-${saved_engine:-machine}}"
case "$engine" in machine|distribution) ;; *) echo "unknown engine: $engine" >&2; usage ;; esac
readonly registry="127.0.0.1:$reg_port"

# A process counts as ours only if it is not a zombie, has the expected name (as the
# kernel shortens it) and mentions DIR on its command line or as its root, so that a
# recycled process id is never signalled.
running() {
    local pid="$1" name="$2"
    proc_stat "$pid" || return 1
    [[ $proc_state != Z && $proc_name == "$name" ]] || return 1
    tr '\0' '\n' < "/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$dir/" && return 0
    [[ "$(readlink "/proc/$pid/root" 2>/dev/null)" == "$dir/"* ]]
}
pid_in() { [[ -f $1 ]] && head -n1 -- "$1" 2>/dev/null || true; }

# A process ends within moments of SIGKILL.
readonly kill_limit_s=5
# The registry and dockerd answer within a few seconds of their start.
readonly start_limit_s=60

ended() { ! running "$1" "$2"; }

# SIGTERM, wait up to $3 seconds, then SIGKILL.
stop_pid() {
    local pid="$1" name="$2" wait_s="$3"
    running "$pid" "$name" || return 0
    echo "stopping $name ($pid)" >&2
    kill -TERM "$pid" 2>/dev/null || true
    wait_until "$wait_s" ended "$pid" "$name" && return 0
    echo "$name ($pid) did not stop within ${wait_s} s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
    wait_until "$kill_limit_s" ended "$pid" "$name" && return 0
    echo "$name ($pid) is still there after SIGKILL" >&2
    return 1
}

answers() { curl -sf -o /dev/null --max-time 2 "$1"; }

stop_all() {
    local rc=0 f init shim
    stop_pid "$(pid_in "$dockerd_pidfile")" dockerd 30 || rc=1
    stop_pid "$(pid_in "$dir/dockerd.started-pid")" dockerd 30 || rc=1
    # dockerd stops its containerd; after a SIGKILL it may not have.
    stop_pid "$(pid_in "$containerd_pidfile")" containerd 10 || rc=1
    # Containers whose shims outlived containerd.
    for f in "$dir"/exec/containerd/daemon/io.containerd.runtime.v2.task/*/*/init.pid; do
        [[ -f $f ]] || continue
        init="$(pid_in "$f")"
        [[ $init =~ ^[0-9]+$ ]] || continue
        # Ours if its parent is a shim of this daemon's containerd (its socket is below DIR).
        shim="$(proc_parent "$init" || true)"
        running "$shim" containerd-shim || continue
        echo "killing container process $init and its shim $shim" >&2
        kill -KILL "$init" "$shim" 2>/dev/null || true
    done
    stop_pid "$(pid_in "$registry_pidfile")" docker-registry 10 || rc=1
    if ((rc == 0)); then
        # A daemon that was killed leaves its mounts (the data root's own bind mount,
        # network namespace files); a daemon that stopped cleanly leaves none.
        local m
        while read -r m; do
            m="$(printf '%b' "$m")"
            echo "unmounting $m" >&2
            umount -- "$m" 2>/dev/null || umount -l -- "$m" || rc=1
        done < <(findmnt -rn -o TARGET | grep -F -- "$dir/" | sort -r)
        # dockerd and containerd refuse to start over a pid file whose process id is in use.
        rm -f -- "$dockerd_pidfile" "$dir/dockerd.started-pid" "$registry_pidfile" "$containerd_pidfile"
    fi
    return $rc
}

# detached COMMAND...: starts COMMAND in the background in a session of its own, with no
# terminal and no descriptor of ours but the standard streams (a daemon holding the
# caller's lock, the peers' lock of `flock LOCK ...` above all, would hold it for as
# long as it runs); $! is its process id.
detached() {
    (
        for fd in /proc/"$BASHPID"/fd/*; do
            fd=${fd##*/}
            ((fd > 2)) && { eval "exec $fd>&-" 2>/dev/null || true; }
        done
        exec setsid "$@"
    ) &
}

log_tail() {
    echo "---- last lines of $1" >&2
    tail -n 40 -- "$1" >&2 2>/dev/null || true
}

start_registry() {
    mkdir -p -- "$dir/registry-data"
    cat > "$dir/registry.yml" <<EOF
version: 0.1
log:
  level: info
storage:
  filesystem:
    rootdirectory: $dir/registry-data
  delete:
    enabled: true
http:
  addr: $registry
EOF
    # It outlives this script.
    detached docker-registry serve "$dir/registry.yml" </dev/null >>"$dir/registry.log" 2>&1
    echo $! > "$registry_pidfile"
}

# The sandbox distribution's archive, unpacked into distro_root unless it holds that archive
# already (its key, the builder's, or its size and time, beside it).
unpack_distribution() {
    if [[ -z $archive ]]; then
        archive="$("$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/build-distro.sh" --profile sandbox | tail -n 1)" ||
            { echo "the sandbox distribution could not be built" >&2; return 1; }
    fi
    [[ -f $archive ]] || { echo "no distribution archive at $archive" >&2; return 1; }
    local key
    if [[ -f ${archive%.tar.gz}.key ]]; then
        key="$(cat -- "${archive%.tar.gz}.key")"
    else
        key="$(stat -c '%s %Y' -- "$archive")"
    fi
    key="$(realpath -- "$archive") $key"
    if [[ -x $distro_root/usr/sbin/dockerd && "$(cat -- "$distro_root.key" 2>/dev/null)" == "$key" ]]; then
        return 0
    fi
    echo "unpacking $archive into $distro_root" >&2
    rm -rf --one-file-system -- "$distro_root" "$distro_root.key"
    mkdir -p -- "$distro_root"
    tar --numeric-owner -xzf "$archive" -C "$distro_root" || { echo "unpacking $archive failed" >&2; return 1; }
    printf '%s\n' "$key" > "$distro_root.key"
}

start_dockerd() {
    # The data of each engine apart: an older engine's store stays as it was.
    local data="$dir/data"
    [[ $engine == distribution ]] && data="$dir/distribution-data"
    mkdir -p -- "$data" "$dir/exec"
    # Its own configuration file, so that /etc/docker/daemon.json of the machine (or the
    # distribution's) is not read.
    [[ -f $dir/daemon.json ]] || echo '{}' > "$dir/daemon.json"
    local -a args=(-H "tcp://127.0.0.1:$port" --tls=false
        --iptables=false --ip-forward=false --ip-masq=false --bridge=none
        --registry-mirror "http://$registry" --insecure-registry "$registry"
        --shutdown-timeout 5)
    if [[ $engine == machine ]]; then
        detached dockerd "${args[@]}" --storage-driver=vfs \
            --data-root "$data" --exec-root "$dir/exec" --pidfile "$dockerd_pidfile" \
            --config-file "$dir/daemon.json" \
            </dev/null >>"$dir/dockerd.log" 2>&1
    else
        unpack_distribution || return 1
        # In a mount namespace of its own: the root a mount point of its own, the kernel's file
        # systems and devices, the machine's /tmp (not what is mounted below it: a folder that a
        # test binds into a container lies there, and the daemon finds it at the same path), DIR
        # at its own path; then the root pivoted
        # (not chrooted: a process that joins a container's namespaces, docker exec's, then sees
        # the container's root) and the old one let go, and the same process becomes dockerd.
        # All of it goes with the namespace when its last process ends.
        # shellcheck disable=SC2016 # the script's "$1"... are its own arguments
        detached unshare --mount --propagation private -- /bin/sh -euc '
            root="$1" dir="$2"
            shift 2
            mount --bind "$root" "$root"
            mount -t proc proc "$root/proc"
            mount -t sysfs sysfs "$root/sys"
            mount --rbind /sys/fs/cgroup "$root/sys/fs/cgroup"
            mount --rbind /dev "$root/dev"
            mount --bind /tmp "$root/tmp"
            mkdir -p "$root$dir" "$root/.old-root"
            mount --bind "$dir" "$root$dir"
            cd "$root"
            pivot_root . .old-root
            cd /
            umount -l /.old-root
            exec /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
        ' sh "$distro_root" "$dir" \
            dockerd "${args[@]}" \
            --data-root "$data" --exec-root "$dir/exec" --pidfile "$dockerd_pidfile" \
            --config-file "$dir/daemon.json" \
            </dev/null >>"$dir/dockerd.log" 2>&1
    fi
    # dockerd writes its pid file itself (and refuses one that names a running process).
    echo $! > "$dir/dockerd.started-pid"
}

# answers_or_ended URL PIDFILE: true once URL answers or the process of PIDFILE has ended.
# By its process id alone: it was started just now, and until setsid has become the
# program it does not bear the program's name yet.
answers_or_ended() {
    answers "$1" || proc_gone "$(pid_in "$2")"
}

# Waits until URL answers while the process of PIDFILE runs; fails loudly when it ends
# first, or after start_limit_s.
wait_answering() {
    local url="$1" pidfile="$2" name="$3" log="$4"
    if ! wait_until "$start_limit_s" answers_or_ended "$url" "$pidfile"; then
        echo "$name did not answer on $url within $start_limit_s s" >&2
        log_tail "$log"
        return 1
    fi
    answers "$url" && return 0
    echo "$name exited before answering on $url" >&2
    log_tail "$log"
    return 1
}

docker_() { "$docker_cli" -H "tcp://127.0.0.1:$port" "$@"; }

# A root file system of busybox-static with every applet linked into /bin.
make_rootfs() {
    local root="$1" applet
    rm -rf -- "$root"
    mkdir -p -- "$root/bin" "$root/etc" "$root/tmp" "$root/root"
    cp -- /usr/bin/busybox "$root/bin/busybox"
    for applet in $("$root/bin/busybox" --list); do
        [[ $applet == busybox ]] || ln -sf busybox "$root/bin/$applet"
    done
    echo 'root:x:0:0:root:/root:/bin/sh' > "$root/etc/passwd"
    echo 'root:x:0:' > "$root/etc/group"
}

# Keeps running until stopped; exits at once on SIGTERM, so that stopping takes no grace period.
readonly sample_cmd='CMD ["/bin/sh","-c","trap \"exit 0\" TERM INT; sleep 2147483647 & wait"]'

# Serves its page on port 80 until stopped.
readonly web_changes=(--change 'EXPOSE 80' --change 'CMD ["/bin/httpd","-f","-p","80","-h","/www"]')
# What it serves: the page the journey fetches.
readonly web_page='<html><body>zarured-web says hello</body></html>'

# registry_has NAME: true when the registry serves library/NAME:latest.
registry_has() {
    curl -sf -o /dev/null --max-time 5 \
        -H 'Accept: application/vnd.docker.distribution.manifest.v2+json' \
        "http://$registry/v2/library/$1/manifests/latest"
}
registry_has_nextcloud() { registry_has nextcloud; }

# Called in an || list, where errexit is off: every step says when it fails.
seed() {
    local seed_dir="$dir/seed"
    if ! docker_ image inspect zarured-sample:latest >/dev/null 2>&1; then
        echo "seeding zarured-sample:latest" >&2
        make_rootfs "$seed_dir/sample" || return 1
        tar --numeric-owner -C "$seed_dir/sample" -c . |
            docker_ import --change "$sample_cmd" - zarured-sample:latest >/dev/null || return 1
    fi
    if ! registry_has_nextcloud; then
        echo "seeding $registry/library/nextcloud:latest" >&2
        make_rootfs "$seed_dir/nextcloud" || return 1
        # Random bytes do not compress: the layers stay large enough for download progress.
        head -c 6M /dev/urandom > "$seed_dir/nextcloud/padding-1.bin" || return 1
        local tag="$registry/library/nextcloud:latest"
        tar --numeric-owner -C "$seed_dir/nextcloud" -c . |
            docker_ import - zarured-seed-base:latest >/dev/null || return 1
        # A second layer, so that a pull reports more than one layer.
        mkdir -p -- "$seed_dir/context" || return 1
        head -c 3M /dev/urandom > "$seed_dir/context/padding-2.bin" || return 1
        printf 'FROM zarured-seed-base:latest\nCOPY padding-2.bin /padding-2.bin\n%s\n' "$sample_cmd" \
            > "$seed_dir/context/Dockerfile" || return 1
        DOCKER_BUILDKIT=0 docker_ build -q -t "$tag" "$seed_dir/context" >/dev/null || return 1
        docker_ push "$tag" >/dev/null || return 1
        # Its own layers (not shared with zarured-sample), gone from the daemon: a pull downloads them.
        docker_ rmi "$tag" zarured-seed-base:latest >/dev/null || return 1
    fi
    if ! docker_ image inspect zarured-web:latest >/dev/null 2>&1 || ! registry_has zarured-web; then
        echo "seeding zarured-web:latest and $registry/library/zarured-web:latest" >&2
        make_rootfs "$seed_dir/web" || return 1
        mkdir -p -- "$seed_dir/web/www" || return 1
        printf '%s\n' "$web_page" > "$seed_dir/web/www/index.html" || return 1
        tar --numeric-owner -C "$seed_dir/web" -c . |
            docker_ import "${web_changes[@]}" - zarured-web:latest >/dev/null || return 1
        docker_ tag zarured-web:latest "$registry/library/zarured-web:latest" || return 1
        docker_ push "$registry/library/zarured-web:latest" >/dev/null || return 1
        # Held under its short name only, as a pull through the mirror names it.
        docker_ rmi "$registry/library/zarured-web:latest" >/dev/null || return 1
    fi
    rm -rf -- "$seed_dir"
    docker_ image inspect zarured-sample:latest >/dev/null && registry_has_nextcloud &&
        docker_ image inspect zarured-web:latest >/dev/null && registry_has zarured-web
}

lock_for_start() {
    mkdir -p -- "$dir"
    local socket="$dir/exec/containerd/containerd.sock.ttrpc"
    if ((${#socket} > 100)); then
        echo "DIR is too long for containerd's socket path (${#socket} > 100): $dir" >&2
        exit 1
    fi
    exec 9>"$dir/lock"
    flock -w 180 9 || { echo "another start or stop holds $dir/lock" >&2; exit 1; }
}

# Starts (or finds running) the registry and the daemon, and seeds them; DIR's lock is held.
start_locked() {
    if [[ $engine == "${saved_engine:-machine}" ]] && running "$(pid_in "$dockerd_pidfile")" dockerd \
        && running "$(pid_in "$registry_pidfile")" docker-registry \
        && answers "$api/_ping" && answers "http://$registry/v2/"; then
        echo "already running in $dir" >&2
    else
        stop_all
        local p
        for p in "$port" "$reg_port"; do
            if ss -Hltn "sport = :$p" | grep -q .; then
                echo "port $p on this machine is already in use:" >&2
                ss -Hltnp "sport = :$p" >&2
                exit 1
            fi
        done
        echo "$port $reg_port" > "$ports_file"
        echo "$engine" > "$engine_file"

        start_registry
        wait_answering "http://$registry/v2/" "$registry_pidfile" docker-registry "$dir/registry.log" \
            || { stop_all || true; exit 1; }
        start_dockerd || { stop_all || true; exit 1; }
        wait_answering "$api/_ping" "$dir/dockerd.started-pid" dockerd "$dir/dockerd.log" \
            || { stop_all || true; exit 1; }
    fi
    seed || { echo "seeding failed" >&2; log_tail "$dir/dockerd.log"; log_tail "$dir/registry.log"; exit 1; }
}

do_start() {
    lock_for_start
    start_locked
    echo "DOCKER_HOST=tcp://127.0.0.1:$port"
}

do_mirror() {
    lock_for_start
    if running "$(pid_in "$registry_pidfile")" docker-registry && answers "http://$registry/v2/" \
        && registry_has_nextcloud && registry_has zarured-web; then
        echo "registry already running in $dir" >&2
    else
        start_locked
    fi
    # The daemon was only needed for seeding; a daemon that stops cleanly leaves no mounts.
    local rc=0
    stop_pid "$(pid_in "$dockerd_pidfile")" dockerd 30 || rc=1
    stop_pid "$(pid_in "$dir/dockerd.started-pid")" dockerd 30 || rc=1
    stop_pid "$(pid_in "$containerd_pidfile")" containerd 10 || rc=1
    ((rc == 0)) || { echo "the seeding daemon did not stop" >&2; exit 1; }
    echo "REGISTRY=$registry"
}

do_stop() {
    [[ -d $dir ]] || return 0
    exec 9>"$dir/lock"
    flock -w 180 9 || { echo "another start or stop holds $dir/lock" >&2; exit 1; }
    stop_all
}

case "$cmd" in
    start) do_start ;;
    mirror) do_mirror ;;
    stop) do_stop ;;
    env) echo "DOCKER_HOST=tcp://127.0.0.1:$port" ;;
    *) usage ;;
esac
