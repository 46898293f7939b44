#!/usr/bin/env bash
# Checks tools/peers/docker-peer.sh: start, seeding, a real pull and a running container, stop.
# Uses its own ports (default 23790 and 25090) so that it can run beside the test peer.
#   usage: docker-peer-test.sh [PORT [REGISTRY_PORT [ENGINE]]]
# ENGINE is docker-peer.sh's --engine: machine (default) or distribution (the sandbox
# distribution's dockerd; its archive built first when missing, for minutes).
set -euo pipefail
# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib.sh"

port="${1:-23790}"
reg_port="${2:-25090}"
engine="${3:-machine}"
peer="$repo_root/tools/peers/docker-peer.sh"
work="$(mktemp -d /tmp/docker-peer-test.XXXXXX)"
dir="$work/peer"
api="http://127.0.0.1:$port/v1.40"
cleanup() {
    "$peer" stop "$dir" >/dev/null 2>&1 || true
    rm -rf --one-file-system -- "$work" 2>/dev/null || echo "could not remove all of $work" >&2
}
trap cleanup EXIT

links_before="$(ip -br link | awk '{print $1}' | sort)"
iptables_before="$(iptables-save 2>/dev/null | grep -v '^#' || true)"

# Started holding a lock, as under `flock LOCK ...`: the daemons must not inherit it.
exec {held_fd}>"$work/held.lock"
flock "$held_fd"
check_output "start prints DOCKER_HOST" 0 "^DOCKER_HOST=tcp://127\.0\.0\.1:$port$" \
    "$peer" start "$dir" --port "$port" --registry-port "$reg_port" --engine "$engine"
exec {held_fd}>&-
check_output "env remembers the port" 0 "^DOCKER_HOST=tcp://127\.0\.0\.1:$port$" "$peer" env "$dir"
if [[ $engine == distribution ]]; then
    check_output "the engine is the distribution's, with overlay2" 0 '^26\.[0-9.]+\+dfsg[0-9]+ overlay2$' \
        /usr/bin/docker -H "tcp://127.0.0.1:$port" info --format '{{.ServerVersion}} {{.Driver}}'
else
    check_output "the engine is the machine's, with vfs" 0 \
        "^$(dockerd --version | awk '{print $3}' | tr -d , | sed 's/[.+]/\\&/g') vfs$" \
        /usr/bin/docker -H "tcp://127.0.0.1:$port" info --format '{{.ServerVersion}} {{.Driver}}'
fi
dockerd_pid="$(cat "$dir/dockerd.pid")"
# lacks_file PID FILE: true when process PID runs and has FILE nowhere open.
lacks_file() {
    local fd
    proc_alive "$1" || return 1
    for fd in /proc/"$1"/fd/*; do
        [[ "$(readlink "$fd" 2>/dev/null)" == "$2" ]] && return 1
    done
    return 0
}
for name in dockerd registry; do
    check "the $name runs without the lock its starter held" lacks_file "$(cat "$dir/$name.pid")" "$work/held.lock"
done
check "the lock is free once its holder let go" flock -n "$work/held.lock" true
check_output "a second start finds it running" 0 "already running" \
    "$peer" start "$dir" --port "$port" --registry-port "$reg_port"
check "the second start kept the same daemon" test "$(cat "$dir/dockerd.pid")" == "$dockerd_pid"
check_output "another peer on the same ports fails loudly" nonzero "already in use" \
    "$peer" start "$work/other" --port "$port" --registry-port "$reg_port"

check_output "the daemon listens on loopback only" 0 "^127\.0\.0\.1:$port$" \
    bash -c 'ss -Hltn "sport = :$1" | awk "{print \$4}"' _ "$port"
check_output "the registry listens on loopback only" 0 "^127\.0\.0\.1:$reg_port$" \
    bash -c 'ss -Hltn "sport = :$1" | awk "{print \$4}"' _ "$reg_port"
check_output "zarured-sample is held, nextcloud is not" 0 "^ok$" bash -c '
    list="$(curl -sf --max-time "$2" "$1/images/json")" &&
    grep -q "\"zarured-sample:latest\"" <<<"$list" && ! grep -q "nextcloud" <<<"$list" && echo ok' _ "$api" "$request_limit"

pull="$(curl -sf --max-time "$pull_limit" -X POST "$api/images/create?fromImage=nextcloud&tag=latest")" || pull=""
for record in '"status":"Pulling fs layer"' '"status":"Downloading","progressDetail":\{"current":[0-9]+,"total":[0-9]+\}' \
    '"status":"Download complete"' '"status":"Extracting"' '"status":"Pull complete"' \
    'Downloaded newer image for nextcloud:latest'; do
    if grep -Eq -- "$record" <<<"$pull"; then pass "the pull streams $record"; else fail "the pull lacks $record: $pull"; fi
done
check_output "the pull fetched two layers" 0 "^2$" \
    bash -c 'grep -o "\"status\":\"Pull complete\"" <<<"$1" | wc -l' _ "$pull"

# Created with the image alone, as the program does.
run_sample() {
    local id
    id="$(curl -sf --max-time "$request_limit" -X POST -H 'Content-Type: application/json' -d '{"Image":"zarured-sample:latest"}' \
        "$api/containers/create" | sed -n 's/.*"Id":"\([0-9a-f]*\)".*/\1/p')" || return 1
    [[ -n $id ]] && curl -sf --max-time "$request_limit" -X POST "$api/containers/$id/start" && echo "$id"
}
container="$(run_sample)" || container=""
check "a container is created and started" test -n "$container"
check_output "the container is running" 0 '"State":"running"' curl -sf --max-time "$request_limit" "$api/containers/json"
check_output "zarured-web is held and exposes port 80" 0 '"ExposedPorts":\{"80/tcp":\{\}\}' \
    curl -sf --max-time "$request_limit" "$api/images/zarured-web:latest/json"
check_output "the registry serves zarured-web too" 0 "" curl -sf -o /dev/null --max-time "$request_limit" \
    -H 'Accept: application/vnd.docker.distribution.manifest.v2+json' \
    "http://127.0.0.1:$reg_port/v2/library/zarured-web/manifests/latest"
# Without a bridge its port is reached from inside the container only.
# Its ID alone: the docker CLI's warnings (a daemon without a bridge has no IPv4 forwarding) go to
# standard error, shown when the start fails.
web="$(/usr/bin/docker -H "tcp://127.0.0.1:$port" run -d zarured-web:latest 2>"$work/web.err" | tail -n1)" || web=""
[[ $web =~ ^[0-9a-f]{64}$ ]] || { cat -- "$work/web.err" >&2; web=""; }
check "a zarured-web container starts" test -n "$web"
check_output "it serves its page on port 80" 0 "zarured-web says hello" wait_until 10 \
    /usr/bin/docker -H "tcp://127.0.0.1:$port" exec "$web" wget -qO- http://127.0.0.1/
if [[ $engine == distribution ]]; then
    # The daemon's root is pivoted, not chrooted: an exec'd process sees the container's root.
    check_output "exec sees the image's root, nothing of the machine's" 0 '^bin dev etc proc root sys tmp www $' \
        bash -c '/usr/bin/docker -H "tcp://127.0.0.1:$1" exec "$2" ls / | tr "\n" " "' _ "$port" "$web"
    check_output "exec sees the container's host name" 0 "^${web:0:12}$" \
        /usr/bin/docker -H "tcp://127.0.0.1:$port" exec "$web" cat /etc/hostname
fi
check_output "only the host and none networks exist" 0 "^host none $" \
    bash -c 'curl -sf --max-time "$2" "$1/networks" | grep -o "\"Name\":\"[^\"]*\"" | cut -d\" -f4 | sort | tr "\n" " "' \
    _ "$api" "$request_limit"
check "no network link was added" test "$(ip -br link | awk '{print $1}' | sort)" == "$links_before"
check "no iptables rule was added" test "$(iptables-save 2>/dev/null | grep -v '^#' || true)" == "$iptables_before"

pids=""
for f in "$dir/dockerd.pid" "$dir/registry.pid" "$dir/exec/containerd/containerd.pid" \
    "$dir"/exec/containerd/daemon/io.containerd.runtime.v2.task/moby/*/init.pid; do
    [[ -f $f ]] && pids+=" $(head -n1 "$f")"
done
check_output "stop" 0 "" "$peer" stop "$dir"
left=""
for pid in $pids; do proc_alive "$pid" && left+=" $pid"; done
check "stop leaves no process behind (of:$(echo $pids))" test -z "$left"
check_output "stop when nothing runs" 0 "" "$peer" stop "$dir"
check_output "stop of a directory that does not exist" 0 "" "$peer" stop "$work/nothing"
check "stop creates no directory" test ! -e "$work/nothing"

# A crash of dockerd and containerd with a container running: stop still ends the
# container and its shim, and start recovers from the stale pid files.
check_output "start again" 0 "^DOCKER_HOST=" "$peer" start "$dir"
container="$(run_sample)" || container=""
init="$(cat "$dir"/exec/containerd/daemon/io.containerd.runtime.v2.task/moby/"$container"/init.pid 2>/dev/null)" || init=""
shim="$(proc_parent "$init")" || shim=""
check "a container runs before the crash" proc_alive "$init"
kill -KILL "$(cat "$dir/dockerd.pid")" "$(cat "$dir/exec/containerd/containerd.pid")"
wait_until 10 bash -c '! curl -sf -o /dev/null --max-time "$2" "$1/_ping"' _ "$api" "$request_limit" || true
check_output "stop after the crash" 0 "" "$peer" stop "$dir"
check "stop after the crash ends the container and its shim ($init, $shim)" \
    bash -c '[[ -n $1 && -n $2 ]]' _ "$init" "$shim"
for pid in $init $shim; do
    proc_alive "$pid" && fail "process $pid of the container is still there"
done
check_output "start after the crash" 0 "^DOCKER_HOST=" "$peer" start "$dir"
check_output "the images survived" 0 '"nextcloud:latest"' curl -sf --max-time "$request_limit" "$api/images/json"
check_output "final stop" 0 "" "$peer" stop "$dir"
check "no mount is left below the directory" bash -c '! findmnt -rn -o TARGET | grep -qF -- "$1/"' _ "$dir"
check "nothing listens on the ports any more" bash -c '! ss -Hltn "( sport = :$1 or sport = :$2 )" | grep -q .' \
    _ "$port" "$reg_port"

finish
