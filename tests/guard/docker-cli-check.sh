#!/usr/bin/env bash
# The docker CLI through the guard, every command as a user runs it:
#
#   docker-cli-check.sh DOCKER_HOST
#
# version; import - (a chunked upload); run -d; exec; exec -i with stdin and its end;
# logs -f; events, bounded and followed; cp both ways; save | load; run attached, with
# and without stdin. Uses the image zarured-guard-test:latest (tests/guard/guard-peer.sh)
# and removes what it made. Every command has a time limit.
set -euo pipefail
(($# == 1)) || { echo "usage: $0 DOCKER_HOST" >&2; exit 2; }
export DOCKER_HOST=$1
readonly docker=/usr/bin/docker image=zarured-guard-test:latest
# A command here ends in a second or two; a minute means it hangs.
readonly limit_s=60
work=$(mktemp -d /tmp/zarured-guard-cli.XXXXXX)
suffix=$(printf '%s' "$DOCKER_HOST" | tr -c 'a-z0-9' '-')
imported=zarured-guard-imported:$suffix
containers=()
events_pid=
cleanup() {
    [[ -n $events_pid ]] && kill "$events_pid" 2>/dev/null
    ((${#containers[@]})) && timeout "$limit_s" "$docker" rm -f "${containers[@]}" >/dev/null 2>&1
    timeout "$limit_s" "$docker" rmi -f "$imported" >/dev/null 2>&1
    rm -rf -- "$work"
}
trap cleanup EXIT

step() { echo "-- $*" >&2; }
fail() { echo "FAILED through $DOCKER_HOST: $*" >&2; exit 1; }
d() { timeout "$limit_s" "$docker" "$@"; }
expect_eq() { [[ $1 == "$2" ]] || fail "$3: expected $(printf '%q' "$2"), got $(printf '%q' "$1")"; }

step version
version=$(d version --format '{{.Server.Version}}') || fail "docker version"
[[ -n $version ]] || fail "no server version"

step "import - (its body is sent chunked)"
mkdir -p "$work/root/bin"
cp /usr/bin/busybox "$work/root/bin/busybox"
for applet in sh cat echo sleep; do ln -s busybox "$work/root/bin/$applet"; done
head -c 3M /dev/urandom > "$work/root/padding.bin"
tar --numeric-owner -C "$work/root" -c . | d import --change 'CMD ["/bin/sleep","3600"]' - "$imported" >/dev/null ||
    fail "docker import -"
expect_eq "$(d run --rm "$imported" cat /padding.bin | cmp - "$work/root/padding.bin" && echo same)" same \
    "the imported file"

step "run -d"
cid=$(d run -d "$image" 2>/dev/null) || fail "docker run -d"
containers+=("$cid")
expect_eq "$(d inspect -f '{{.State.Running}}' "$cid")" true "the container runs"

step exec
expect_eq "$(d exec "$cid" echo exec-out)" exec-out "docker exec"

step "exec -i: stdin, then its end (half-close)"
expect_eq "$(printf 'line one\nline two\n' | d exec -i "$cid" sh -c 'cat; echo stdin-ended')" \
    $'line one\nline two\nstdin-ended' "docker exec -i"

step "logs -f until the container ends"
lid=$(d run -d "$image" sh -c 'for i in 1 2 3; do echo log$i; sleep 0.3; done' 2>/dev/null) || fail "docker run -d"
containers+=("$lid")
expect_eq "$(d logs -f "$lid")" $'log1\nlog2\nlog3' "docker logs -f"

step "events: a bounded window, then a followed stream"
since=$(date +%s)
d run --rm "$image" true 2>/dev/null || fail "docker run --rm"
until_s=$(($(date +%s) + 1))
events=$(d events --since "$since" --until "$until_s" --filter type=container --filter "image=$image" \
    --format '{{.Action}}') || fail "docker events --until"
for action in create start die destroy; do
    grep -qx "$action" <<<"$events" || fail "docker events: no $action in: $events"
done
timeout "$limit_s" "$docker" events --filter type=container --format '{{.Action}} {{.Actor.Attributes.name}}' \
    > "$work/events" 2>&1 &
events_pid=$!
sleep 0.5
d run --rm --name "guard-events-$suffix" "$image" true 2>/dev/null || fail "docker run --rm"
for ((i = 0; i < 100; i++)); do
    grep -qx "destroy guard-events-$suffix" "$work/events" && break
    sleep 0.1
done
grep -qx "destroy guard-events-$suffix" "$work/events" || fail "followed events: $(cat "$work/events")"
kill "$events_pid"
wait "$events_pid" 2>/dev/null || true
events_pid=

step "cp into the container and back"
printf 'copied through the guard\n' > "$work/file.txt"
d cp "$work/file.txt" "$cid:/tmp/file.txt" || fail "docker cp in"
d cp "$cid:/tmp/file.txt" "$work/back.txt" || fail "docker cp out"
cmp "$work/file.txt" "$work/back.txt" || fail "docker cp: the file came back changed"

step "save | load"
loaded=$(set -o pipefail; d save "$imported" | d load) || fail "docker save | docker load"
expect_eq "$loaded" "Loaded image: $imported" "docker load"

step "run attached, with and without stdin"
expect_eq "$(d run --rm "$image" echo attached 2>/dev/null)" attached "docker run"
expect_eq "$(printf 'piped in' | d run --rm -i "$image" cat 2>/dev/null)" "piped in" "docker run -i"

echo "docker CLI through $DOCKER_HOST: all commands worked"
