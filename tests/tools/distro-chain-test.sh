#!/usr/bin/env bash
# The start-up chain on Linux: import zarured.tar.gz with the wsl stand-in, check it, run
# dockerd in it (reached through the instance's forward of its port), pull through the
# registry on 127.0.0.1:25000 (the mirror that the sandbox distribution names, reached from
# inside the instance), run a container, publish a port of another and reach it from this
# machine, with no link, route or iptables rule added to this machine's own network
# namespace; stop the daemon by its pid.
#   usage: distro-chain-test.sh [ARCHIVE [PORT]]
# Without ARCHIVE it uses (and at the first run builds, for minutes) the cached sandbox
# distribution of scripts/build-distro.sh. PORT (default 23760) is where dockerd listens.
# If nothing answers on 127.0.0.1:25000 it starts a docker-peer of its own there.
set -euo pipefail
# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib.sh"

archive="${1:-}"
port="${2:-23760}"
if [[ -z $archive ]]; then
    archive="$("$repo_root/scripts/build-distro.sh" --profile sandbox)"
fi
archive="$(realpath -- "$archive")"
readonly registry=127.0.0.1:25000
api="http://127.0.0.1:$port"

work="$(mktemp -d /tmp/distro-chain-test.XXXXXX)"
export ZARURED_WSL_STATE="$work/state"
export PATH="$repo_root/tools/wsl/stand-in:$PATH"
own_peer=false
daemon_pid=""
cleanup() {
    if [[ -n $daemon_pid ]] && proc_alive "$daemon_pid"; then
        kill -TERM "$daemon_pid"
        wait_until 30 proc_gone "$daemon_pid" || kill -KILL "$daemon_pid"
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
    "$repo_root/tools/peers/docker-peer.sh" start "$work/peer" --port 23761 --registry-port 25000 >/dev/null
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

# Launched from a shell that ends at once, as the program leaves it: the daemon stays.
daemon_pid="$(bash -c 'wsl -d zarured dockerd -H "tcp://127.0.0.1:$1" --tls=false \
    </dev/null >"$2/dockerd.log" 2>&1 & echo $!' _ "$port" "$work")"
if wait_until 60 curl -sf -o /dev/null --max-time "$request_limit" "$api/_ping"; then
    pass "dockerd answers after its launcher ended"
else
    fail "dockerd did not answer on $api"
    tail -n 30 "$work/dockerd.log" >&2
fi
check_output "the wsl process is the daemon" 0 "^dockerd$" cat "/proc/$daemon_pid/comm"
check_output "GET /v1.40/version" 0 '"ApiVersion":"1\.41"' curl -sf --max-time "$request_limit" "$api/v1.40/version"
check_output "the pull goes through the mirror" 0 '"status":"Pull complete"' \
    curl -sf --max-time "$pull_limit" -X POST "$api/v1.40/images/create?fromImage=nextcloud&tag=latest"
id="$(curl -sf --max-time "$request_limit" -X POST -H 'Content-Type: application/json' -d '{"Image":"nextcloud:latest"}' \
    "$api/v1.40/containers/create" | sed -n 's/.*"Id":"\([0-9a-f]*\)".*/\1/p')" || id=""
check_output "a container starts" 0 "" curl -sf --max-time "$request_limit" -X POST "$api/v1.40/containers/$id/start"
check_output "the container is running" 0 '"State":"running"' curl -sf --max-time "$request_limit" \
    "$api/v1.40/containers/json"

# A published port: the daemon's proxy listens on it in the instance, the stand-in forwards
# it to this machine's loopback, the daemon's NAT and its bridge carry it to the container.
published="$(free_port)"
check_output "a container with a published port starts" 0 "" \
    timeout "$request_limit" /usr/bin/docker -H "${api#http://}" run -d --name published -p "$published:80" nextcloud:latest httpd -f -p 80 -h /etc
check_output "its port is published" 0 "\"HostPort\":\"$published\"" \
    curl -sf --max-time "$request_limit" "$api/v1.40/containers/published/json"
wait_until 10 bash -c 'ss -Hltn "sport = :$1" | grep -q .' _ "$published" || true
check_output "the published port answers on this machine's 127.0.0.1" 0 '^root:x:0:0:' \
    curl -sf --max-time "$request_limit" "http://127.0.0.1:$published/passwd"
check_output "the daemon's bridge is in the instance" 0 '^ *docker0:' wsl -d zarured cat /proc/net/dev
check_output "its NAT rule for the port is in the instance" 0 "--dport $published -j DNAT " \
    wsl -d zarured iptables-save -t nat
check "no network link was added" test "$(ip -br link | awk '{print $1}' | sort)" == "$links_before"
check "no route was added" test "$(ip route; ip -6 route)" == "$routes_before"
check "no iptables rule was added" test "$(iptables-save 2>/dev/null | grep -v '^#' || true)" == "$iptables_before"

# Stopping: SIGTERM to the wsl process id, which is dockerd's.
kill -TERM "$daemon_pid"
if wait_until 30 proc_gone "$daemon_pid"; then
    pass "SIGTERM stops the daemon"
else
    fail "the daemon still runs 30 s after SIGTERM"
fi
check "the daemon logged a clean shutdown" grep -q "Daemon shutdown complete" "$work/dockerd.log"
# True when no live process has its root at or below $1.
none_runs_in() {
    local p
    for p in /proc/[0-9]*; do
        [[ "$(readlink "$p/root" 2>/dev/null)" == "$1"* ]] && proc_alive "${p#/proc/}" && return 1
    done
    return 0
}
check "no process is left in the distribution" none_runs_in "$work/cwd/wsl"
check "no mount is left below the distribution" bash -c '! findmnt -rn -o TARGET | grep -qF -- "$1"' _ "$work/cwd/wsl"
# The forwards go within a second of their listeners.
for p in "$port" "$published"; do
    if wait_until 10 bash -c '! ss -Hltn "sport = :$1" | grep -q .' _ "$p"; then
        pass "nothing listens on port $p any more"
    else
        fail "port $p is still listened on: $(ss -Hltnp "sport = :$p")"
    fi
done

finish
