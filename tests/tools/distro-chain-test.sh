#!/usr/bin/env bash
# The distribution test: import zarured.tar.gz with the wsl stand-in, check what the slim
# distribution holds, launch its guard as the program does (it starts dockerd on the
# distribution's unix socket; the stand-in forwards the guard's port from the instance's own
# network namespace), then through the guard: pull through the registry on 127.0.0.1:25000
# (the mirror that the sandbox distribution names, reached from inside the instance), run
# containers (one with --init), a published port reached from the machine's loopback, names
# resolved on the default bridge and on a network of the test's own, with no link, route or
# iptables rule added to this machine's own network namespace; the daemon's log names no
# missing program; the versions, docker compose and docker buildx inside the distribution
# (distro-plugins.sh); stop the guard by its pid.
#   usage: distro-chain-test.sh [ARCHIVE [PORT]]
# Without ARCHIVE it uses (and at the first run builds, for minutes) the cached sandbox
# distribution of scripts/build-distro.sh. PORT (default 23760) is where the guard listens;
# PORT + 1 is the port a container publishes, PORT + 2 the one compose's web service publishes.
# If nothing answers on 127.0.0.1:25000 it starts a docker-peer of its own there (its daemon
# on PORT + 3).
set -euo pipefail
# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=SCRIPTDIR/distro-plugins.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/distro-plugins.sh"

archive="${1:-}"
port="${2:-23760}"
if [[ -z $archive ]]; then
    archive="$("$repo_root/scripts/build-distro.sh" --profile sandbox | tail -n 1)"
fi
archive="$(realpath -- "$archive")"
readonly registry=127.0.0.1:25000
readonly guard=/usr/local/sbin/zarured-guard
readonly published=$((port + 1)) compose_published=$((port + 2))
# The daemon of a peer of the test's own: not a port that a container publishes.
readonly own_peer_port=$((port + 3))
api="http://127.0.0.1:$port"
docker_() { timeout "$pull_limit" /usr/bin/docker -H "tcp://127.0.0.1:$port" "$@"; }
# pinged ARGS...: `docker run --rm ARGS...` of a ping, true when it printed an answer, which it
# prints. The docker CLI of this daemon may miss the output of a container that ends at once.
pinged() { docker_ run --rm "$@" 2>&1 | grep -E '^64 bytes from 172\.'; }

work="$(mktemp -d /tmp/distro-chain-test.XXXXXX)"
export ZARURED_WSL_STATE="$work/state"
export PATH="$repo_root/tools/wsl/stand-in:$PATH"
own_peer=false
guard_pid=""
cleanup() {
    if [[ -n $guard_pid ]] && proc_alive "$guard_pid"; then
        kill -TERM "$guard_pid"
        wait_until 90 proc_gone "$guard_pid" || kill -KILL "$guard_pid"
    fi
    $own_peer && "$repo_root/tools/peers/docker-peer.sh" stop "$work/peer" >/dev/null 2>&1
    wsl --terminate zarured >/dev/null 2>&1 || true
    wsl --unregister zarured >/dev/null 2>&1 || true
    if findmnt -rn -o TARGET | grep -qF -- "$work"; then
        echo "mounts left below $work; not removing it" >&2
    else
        rm -rf --one-file-system -- "$work"
    fi
}
trap cleanup EXIT

if ! curl -sf -o /dev/null --max-time "$request_limit" "http://$registry/v2/"; then
    "$repo_root/tools/peers/docker-peer.sh" start "$work/peer" --port "$own_peer_port" --registry-port 25000 >/dev/null
    own_peer=true
fi
check_output "the registry serves library/nextcloud:latest" 0 "" curl -sf -o /dev/null --max-time "$request_limit" \
    -H 'Accept: application/vnd.docker.distribution.manifest.v2+json' \
    "http://$registry/v2/library/nextcloud/manifests/latest"

# This machine's own network namespace, before and after.
links_before="$(ip -br link | awk '{print $1}' | sort)"
routes_before="$(ip route; ip -6 route)"
iptables_before="$(iptables-save 2>/dev/null | grep -v '^#' || true)"

mkdir -p "$work/cwd"
cd "$work/cwd"
ln -s "$archive" zarured.tar.gz
check_output "wsl --status" 0 "" wsl --status
check_output "wsl -d zarured fails before the import" nonzero "There is no distribution" \
    wsl -d zarured cat /etc/os-release
start=$SECONDS
check_output "wsl --import zarured ./wsl zarured.tar.gz" 0 "completed successfully" \
    wsl --import zarured ./wsl zarured.tar.gz
echo "     (import took $((SECONDS - start)) s)"
check_output "wsl -d zarured cat /etc/os-release" 0 "^ID=debian$" wsl -d zarured cat /etc/os-release

# What the slim distribution holds, and what it leaves out.
distro="$work/cwd/wsl/zarured"
check "the guard is installed, executable" test -x "$distro$guard"
for program in /usr/bin/dnet /usr/sbin/ovrouter /usr/bin/ctr /usr/bin/containerd-shim /usr/bin/containerd-shim-runc-v1 \
    /usr/bin/apt-get /sbin/mke2fs; do
    check "left out: $program" test ! -e "$distro$program"
done
check_output "no documents but copyright files" 0 '^$' \
    find "$distro/usr/share/doc" -type f ! -name copyright
check_output "the dpkg rules that keep them out" 0 'path-exclude /usr/share/doc/\*' \
    cat "$distro/etc/dpkg/dpkg.cfg.d/zarured-slim"
check_output "dpkg --audit inside reports nothing" 0 '^$' wsl -d zarured dpkg --audit

# Launched from a shell that ends at once, as the program leaves it: the guard stays.
guard_pid="$(bash -c 'wsl -d zarured "$1" --port "$2" </dev/null >"$3/guard.log" 2>&1 & echo $!' \
    _ "$guard" "$port" "$work")"
if wait_until 60 curl -sf -o /dev/null --max-time "$request_limit" "$api/_ping"; then
    pass "the guard answers after its launcher ended"
else
    fail "the guard did not answer on $api"
    tail -n 30 "$work/guard.log" >&2
fi
check_output "the wsl process is the guard" 0 "^zarured-guard$" cat "/proc/$guard_pid/comm"
dockerd_pid="$(pgrep -P "$guard_pid" -x dockerd || true)"
check_output "the guard's child is dockerd on the unix socket" 0 '^dockerd -H unix:///var/run/docker.sock $' \
    bash -c 'tr "\0" " " <"/proc/$1/cmdline"; echo' _ "${dockerd_pid:-none}"
check "dockerd listens on no TCP port" bash -c '! nsenter --target "$1" --net ss -Hltnp | grep -q "pid=$1,"' _ "${dockerd_pid:-none}"
check_output "GET /v1.40/version through the guard" 0 '"ApiVersion":"1\.45"' \
    curl -sf --max-time "$request_limit" "$api/v1.40/version"
check_output "a web page's request is refused" 0 '^403$' curl -s -o /dev/null -w '%{http_code}' \
    --max-time "$request_limit" -H 'Origin: http://attacker.example' "$api/v1.40/version"
check_output "the pull goes through the mirror" 0 '"status":"Pull complete"' \
    curl -sf --max-time "$pull_limit" -X POST "$api/v1.40/images/create?fromImage=nextcloud&tag=latest"
id="$(curl -sf --max-time "$request_limit" -X POST -H 'Content-Type: application/json' -d '{"Image":"nextcloud:latest"}' \
    "$api/v1.40/containers/create" | sed -n 's/.*"Id":"\([0-9a-f]*\)".*/\1/p')" || id=""
check_output "a container starts" 0 "" curl -sf --max-time "$request_limit" -X POST "$api/v1.40/containers/$id/start"
check_output "the container is running" 0 '"State":"running"' curl -sf --max-time "$request_limit" \
    "$api/v1.40/containers/json"
# A command exec'd in the container, through the stand-in as in a terminal, sees the
# container: its root (as a new container of the image lists it) and its host name.
image_root="$(docker_ run --rm nextcloud:latest ls /)" || image_root="(docker run failed)"
check_output "docker exec lists the image's root, nothing of the machine's" 0 "" \
    bash -c '[[ "$(wsl -d zarured -e docker exec "$1" ls /)" == "$2" ]]' _ "$id" "$image_root"
check_output "docker exec reads the container's host name" 0 "^${id:0:12}\$" \
    wsl -d zarured -e docker exec "$id" cat /etc/hostname
# docker-init (tini) is the container's first process, and the container is gone after it.
check_output "docker run --rm --init" 0 '^docker-init$' docker_ run --rm --init nextcloud:latest cat /proc/1/comm
check_output "the --rm container is gone" 0 '^$' docker_ ps -aq --filter ancestor=nextcloud:latest --filter status=exited

# The networks of containers: only when the daemon has its bridge (in the stand-in's network namespace).
if docker_ network inspect bridge >/dev/null 2>&1; then
    # A web server of busybox's on the default bridge, its port published.
    serve='mkdir -p /www && echo "served by $(hostname)" >/www/index.html && exec httpd -f -p 80 -h /www'
    check_output "a container publishes port $published" 0 "" \
        docker_ run -d --name web -p "$published:80" nextcloud:latest sh -c "$serve"
    check_output "the published port answers on the machine's 127.0.0.1" 0 '^served by ' wait_until 30 \
        curl -sf --max-time "$request_limit" "http://127.0.0.1:$published/"
    check_output "the daemon's bridge is in the instance" 0 '^ *docker0:' wsl -d zarured cat /proc/net/dev
    check_output "its NAT rule for the port is in the instance" 0 "--dport $published -j DNAT " \
        wsl -d zarured iptables-save -t nat
    # The default bridge: a name given to another container (--link) resolves to it.
    # The name resolves to the other container, which answers. (busybox-static's wget crashes
    # where a connection fails, so the names are checked with ping; the page itself was
    # fetched through the published port above.)
    check_output "a name on the default bridge" 0 '^64 bytes from 172\.' wait_until 30 \
        pinged --link web:webserver nextcloud:latest ping -c 1 -W 5 webserver
    # A network of the test's own: the daemon's DNS serves the other container's name.
    check_output "a network of our own" 0 "" docker_ network create zarured-test
    check_output "a second server on it" 0 "" docker_ run -d --name named --network zarured-test nextcloud:latest \
        sh -c "$serve"
    check_output "its name resolves through the daemon's DNS" 0 '^64 bytes from 172\.' wait_until 30 \
        pinged --network zarured-test nextcloud:latest ping -c 1 -W 5 named
    check_output "nslookup of it" 0 'Address: [0-9.]+' \
        docker_ run --rm --network zarured-test nextcloud:latest nslookup named
    check_plugins "$distro" "$port" "$compose_published"
else
    fail "the daemon has no bridge network (its configuration: $(cat "$distro/etc/docker/daemon.json"))"
fi
check "no network link was added" test "$(ip -br link | awk '{print $1}' | sort)" == "$links_before"
check "no route was added" test "$(ip route; ip -6 route)" == "$routes_before"
check "no iptables rule was added" test "$(iptables-save 2>/dev/null | grep -v '^#' || true)" == "$iptables_before"

# Stopping: SIGTERM to the wsl process id, which is the guard's; it stops dockerd first.
kill -TERM "$guard_pid"
if wait_until 90 proc_gone "$guard_pid"; then
    pass "SIGTERM stops the guard"
else
    fail "the guard still runs 90 s after SIGTERM"
fi
check "dockerd ended before the guard" proc_gone "${dockerd_pid:-0}"
check "the daemon logged a clean shutdown" grep -q "Daemon shutdown complete" "$work/guard.log"
check "the guard logged dockerd's end" grep -q "zarured-guard: dockerd ended with status 0" "$work/guard.log"
check "the daemon's log names no missing program" bash -c '! grep -i "executable file not found" "$1"' _ \
    "$work/guard.log"
# True when no live process has its root at or below $1, or at the distribution's root $2
# (a pivoted root reads as "/" from outside the instance: the directory is compared), but
# the stand-in's own (instance.py), which holds the instance until it stops.
none_runs_in() {
    local p root_id
    root_id="$(stat -c %d:%i -- "$2")"
    for p in /proc/[0-9]*; do
        [[ "$(readlink "$p/root" 2>/dev/null)" == "$1"* || "$(stat -L -c %d:%i "$p/root" 2>/dev/null)" == "$root_id" ]] ||
            continue
        grep -qzF -- "$repo_root/tools/wsl/stand-in/instance.py" "$p/cmdline" 2>/dev/null && continue
        proc_alive "${p#/proc/}" && { echo "still running in the distribution: ${p#/proc/}" >&2; return 1; }
    done
    return 0
}
check "no process is left in the distribution" none_runs_in "$work/cwd/wsl" "$distro"
check "no mount is left below the distribution" bash -c '! findmnt -rn -o TARGET | grep -qF -- "$1"' _ "$work/cwd/wsl"
# The forwards go within a second of their listeners.
for p in "$port" "$published" "$compose_published"; do
    if wait_until 10 bash -c '! ss -Hltn "sport = :$1" | grep -q .' _ "$p"; then
        pass "nothing listens on port $p any more"
    else
        fail "port $p is still listened on: $(ss -Hltnp "sport = :$p")"
    fi
done

finish
