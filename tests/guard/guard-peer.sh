#!/usr/bin/env bash
# The guard in front of a private dockerd, for the guard's peer tests.
#
#   start DIR GUARD PORT DIRECT_PORT
#       starts GUARD (zarured-guard) on 127.0.0.1:PORT; it starts dockerd on DIR/docker.sock
#       with its own data, exec root and pid file under DIR (no bridge, no iptables rules),
#       and, for the tests' controls, also straight on tcp://127.0.0.1:DIRECT_PORT. Then seeds
#       the image zarured-guard-test:latest (busybox-static, no network pull).
#   stop DIR
#       SIGTERM to the guard by its pid file (it stops dockerd first), then checks that
#       dockerd and its containerd are gone and nothing is left mounted under DIR.
set -euo pipefail
repo=$(cd "$(dirname -- "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib/proc.sh
source "$repo/scripts/lib/proc.sh"
readonly docker_cli=/usr/bin/docker
readonly image=zarured-guard-test:latest
# Keeps running until stopped; exits at once on SIGTERM.
readonly image_cmd='CMD ["/bin/sh","-c","trap \"exit 0\" TERM INT; sleep 2147483647 & wait"]'

usage() { echo "usage: $0 start DIR GUARD PORT DIRECT_PORT | stop DIR" >&2; exit 2; }
(($# >= 2)) || usage
cmd=$1
dir=$(realpath -m -- "$2")
readonly guard_pidfile=$dir/guard.pid

# The guard of DIR, if it still runs (its command line names DIR).
guard_pid() {
    local pid
    pid=$(head -n1 -- "$guard_pidfile" 2>/dev/null) || return 1
    proc_alive "$pid" || return 1
    tr '\0' '\n' < "/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$dir/" || return 1
    echo "$pid"
}

log_tail() { echo "---- last lines of $1" >&2; tail -n 30 -- "$1" >&2 2>/dev/null || true; }

do_stop() {
    local pid i rc=0 m
    if pid=$(guard_pid); then
        kill -TERM "$pid"
        # The guard gives dockerd a minute, then kills it.
        for ((i = 0; i < 900; i++)); do
            proc_alive "$pid" || break
            sleep 0.1
        done
        if proc_alive "$pid"; then
            echo "the guard ($pid) did not end within 90 s" >&2
            log_tail "$dir/guard.out"
            return 1
        fi
    fi
    for f in "$dir/dockerd.pid" "$dir/exec/containerd/containerd.pid"; do
        pid=$(head -n1 -- "$f" 2>/dev/null) || continue
        if proc_alive "$pid" && tr '\0' '\n' < "/proc/$pid/cmdline" | grep -qF -- "$dir/"; then
            echo "process $pid of $f outlived the guard" >&2
            rc=1
        fi
    done
    while read -r m; do
        m=$(printf '%b' "$m")
        echo "left mounted after the guard stopped: $m" >&2
        umount -- "$m" 2>/dev/null || umount -l -- "$m" || true
        rc=1
    done < <(findmnt -rn -o TARGET | grep -F -- "$dir/" | sort -r)
    rm -f -- "$guard_pidfile"
    return $rc
}

do_start() {
    (($# == 3)) || usage
    local guard=$1 port=$2 direct=$3 p i
    mkdir -p -- "$dir"
    if guard_pid >/dev/null && curl -sf -o /dev/null --max-time 2 "http://127.0.0.1:$port/_ping"; then
        echo "already running in $dir" >&2
    else
        do_stop || true
        for p in "$port" "$direct"; do
            if ss -Hltn "sport = :$p" | grep -q .; then
                echo "port $p is already in use:" >&2
                ss -Hltnp "sport = :$p" >&2
                exit 1
            fi
        done
        mkdir -p -- "$dir/data" "$dir/exec"
        echo '{}' > "$dir/daemon.json"
        # Own session, no terminal, no inherited descriptors: it outlives this script.
        setsid "$guard" --port "$port" --socket "$dir/docker.sock" --log "$dir/guard.log" -- \
            -H "tcp://127.0.0.1:$direct" --tls=false \
            --iptables=false --ip-forward=false --ip-masq=false --bridge=none --storage-driver=vfs \
            --data-root "$dir/data" --exec-root "$dir/exec" --pidfile "$dir/dockerd.pid" \
            --config-file "$dir/daemon.json" --shutdown-timeout 5 \
            </dev/null >>"$dir/guard.out" 2>&1 9>&- &
        echo $! > "$guard_pidfile"
        for ((i = 0; i < 600; i++)); do
            curl -sf -o /dev/null --max-time 2 "http://127.0.0.1:$port/_ping" && break
            if ! guard_pid >/dev/null; then
                echo "the guard ended before answering on 127.0.0.1:$port" >&2
                log_tail "$dir/guard.out"
                exit 1
            fi
            sleep 0.1
        done
        curl -sf -o /dev/null --max-time 2 "http://127.0.0.1:$port/_ping" ||
            { echo "the guard did not answer within 60 s" >&2; log_tail "$dir/guard.out"; do_stop || true; exit 1; }
    fi
    if ! "$docker_cli" -H "tcp://127.0.0.1:$direct" image inspect "$image" >/dev/null 2>&1; then
        local root=$dir/seed applet
        rm -rf -- "$root"
        mkdir -p -- "$root/bin" "$root/etc" "$root/tmp" "$root/root"
        cp -- /usr/bin/busybox "$root/bin/busybox"
        for applet in $("$root/bin/busybox" --list); do
            [[ $applet == busybox ]] || ln -sf busybox "$root/bin/$applet"
        done
        echo 'root:x:0:0:root:/root:/bin/sh' > "$root/etc/passwd"
        tar --numeric-owner -C "$root" -c . |
            "$docker_cli" -H "tcp://127.0.0.1:$direct" import --change "$image_cmd" - "$image" >/dev/null
        rm -rf -- "$root"
    fi
    echo "DOCKER_HOST=tcp://127.0.0.1:$port"
}

case "$cmd" in
    start) shift 2; do_start "$@" ;;
    stop) do_stop ;;
    *) usage ;;
esac
