#!/usr/bin/env bash
# What the guard costs: the same work through zarured-guard (127.0.0.1:PORT) and straight
# to dockerd's unix socket, in one run, interleaved, as ratios of medians:
#
#   1. listing images: curl sending the same request again and again on one kept-alive connection
#   1b. the same with /_ping, the shortest request: the time the guard adds to each request
#   2. pulling the registry mirror's nextcloud:latest (docker pull, the image removed before each)
#   3. docker save | docker load of a 100 MB image
#
# Starts a registry mirror seeded by tools/peers/docker-peer.sh (127.0.0.1:25077, its seeding daemon
# on 23777) and the guard on 127.0.0.1:23778 with its own dockerd on a unix socket under a
# temporary folder; stops them by process id. Needs root and the build (scripts/build.sh); run it
# under the peers lock:
#   flock /tmp/zarured-peer.lock bench/guard_bench.sh
# Prints Markdown table rows: what | figure | baseline (same run) | ratio | goal | met; for
# /_ping the figure is the time added per request, and the goal a bound on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
guard=$build/guard/zarured-guard
readonly guard_port=23778 seed_port=23777 registry_port=25077
readonly list_runs=15 list_requests=500 pull_runs=9 save_runs=7 image_mb=100
# What the guard may add to each /_ping: its read, check and write, without a sleep per request.
readonly ping_goal_us=20
# A request here is answered within milliseconds, a pull within seconds, a 100 MB save | load
# within a minute: past these the daemon or the mirror is stuck.
readonly request_limit_s=30 command_limit_s=300
readonly docker=/usr/bin/docker
[[ -x $guard ]] || { echo "no $guard: build first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/zarured-guard-bench.XXXXXX)
guard_pid=
cleanup() {
  if [[ -n $guard_pid ]] && kill -0 "$guard_pid" 2>/dev/null; then
    kill -TERM "$guard_pid"
    # The guard stops its dockerd first, within a minute.
    for ((i = 0; i < 900; i++)); do kill -0 "$guard_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  "$root/tools/peers/docker-peer.sh" stop "$work/mirror" >/dev/null 2>&1 || true
  findmnt -rn -o TARGET | { grep -F -- "$work/" || true; } | sort -r | while read -r m; do umount -l -- "$m" || true; done
  rm -rf -- "$work"
}
trap cleanup EXIT
note() { echo "-- $*" >&2; }
now_us() { echo $(($(date +%s%N) / 1000)); }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { printf '%s (%s to %s)' "$(median <"$1")" "$(sort -g "$1" | head -n1)" "$(sort -g "$1" | tail -n1)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
met() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "yes" : "no" }'; }
row() {
  local what=$1 ours=$2 base=$3 goal=$4 r
  r=$(ratio "$(median <"$ours")" "$(median <"$base")")
  printf '| %s | %s | %s (unix socket) | %s | ≤ %s | %s |\n' "$what" "$(spread "$ours")" "$(spread "$base")" "$r" \
    "$goal" "$(met "$r" "$goal")"
}
# The time added per request: (median through the guard - median straight) / requests.
added_row() {
  local what=$1 ours=$2 base=$3 requests=$4 goal=$5 added
  added=$(awk -v a="$(median <"$ours")" -v b="$(median <"$base")" -v n="$requests" 'BEGIN { printf "%.1f", (a - b) / n }')
  printf '| %s | %s | %s (unix socket) | %s µs added per request | ≤ %s µs | %s |\n' "$what" "$(spread "$ours")" \
    "$(spread "$base")" "$added" "$goal" "$(met "$added" "$goal")"
}

note "registry mirror on 127.0.0.1:$registry_port"
"$root/tools/peers/docker-peer.sh" mirror "$work/mirror" --port "$seed_port" --registry-port "$registry_port" >/dev/null

note "the guard on 127.0.0.1:$guard_port, its dockerd on $work/docker.sock"
mkdir -p "$work/data" "$work/exec"
echo '{}' > "$work/daemon.json"
setsid "$guard" --port "$guard_port" --socket "$work/docker.sock" --log "$work/guard.log" -- \
  --iptables=false --ip-forward=false --ip-masq=false --bridge=none --storage-driver=vfs \
  --data-root "$work/data" --exec-root "$work/exec" --pidfile "$work/dockerd.pid" --config-file "$work/daemon.json" \
  --registry-mirror "http://127.0.0.1:$registry_port" --insecure-registry "127.0.0.1:$registry_port" \
  </dev/null >"$work/guard.out" 2>&1 &
guard_pid=$!
for ((i = 0; i < 600; i++)); do
  curl -sf -o /dev/null --max-time 2 "http://127.0.0.1:$guard_port/_ping" && break
  kill -0 "$guard_pid" 2>/dev/null || { cat "$work/guard.out" >&2; exit 1; }
  sleep 0.1
done
through=tcp://127.0.0.1:$guard_port
straight=unix://$work/docker.sock
d() { timeout "$command_limit_s" "$docker" "$@"; }

note "a ${image_mb} MB image (random bytes: nothing to compress)"
mkdir -p "$work/big/bin"
cp /usr/bin/busybox "$work/big/bin/busybox"
head -c "${image_mb}M" /dev/urandom > "$work/big/payload.bin"
tar --numeric-owner -C "$work/big" -c . | d -H "$straight" import - zarured-bench-big:latest >/dev/null
rm -rf -- "$work/big"

# The same N requests for the image list on one connection: curl reuses it for every URL.
list_urls=()
ping_urls=()
for ((i = 0; i < list_requests; i++)); do
  list_urls+=("http://localhost/v1.40/images/json")
  ping_urls+=("http://localhost/_ping")
done
# list_once|ping_once guard|socket
requests_once() {
  local -n urls=$1
  local start
  start=$(now_us)
  if [[ $2 == guard ]]; then
    curl -sf --max-time "$request_limit_s" "${urls[@]/localhost/127.0.0.1:$guard_port}" >/dev/null
  else
    curl -sf --max-time "$request_limit_s" --unix-socket "$work/docker.sock" "${urls[@]}" >/dev/null
  fi
  echo $(($(now_us) - start))
}
list_once() { requests_once list_urls "$1"; }
ping_once() { requests_once ping_urls "$1"; }
pull_once() {
  local host=$1 start
  d -H "$host" rmi -f nextcloud:latest >/dev/null 2>&1 || true
  start=$(now_us)
  d -H "$host" pull -q nextcloud:latest >/dev/null
  echo $(($(now_us) - start))
}
save_load_once() {
  local host=$1 start
  start=$(now_us)
  d -H "$host" save zarured-bench-big:latest | d -H "$host" load >/dev/null
  echo $(($(now_us) - start))
}

# Each measured in pairs, the order swapped every run, so that drift in the machine's load
# falls on both alike.
measure() {
  local name=$1 runs=$2 ours=$3 base=$4 r
  : >"$work/$name.guard"
  : >"$work/$name.socket"
  for ((r = 0; r < runs; r++)); do
    if ((r % 2 == 0)); then
      $ours >>"$work/$name.guard"
      $base >>"$work/$name.socket"
    else
      $base >>"$work/$name.socket"
      $ours >>"$work/$name.guard"
    fi
  done
}

note "listing images: $list_requests requests on one connection, $list_runs runs each"
list_once guard >/dev/null
list_once socket >/dev/null
measure list "$list_runs" "list_once guard" "list_once socket"
note "/_ping: $list_requests requests on one connection, $list_runs runs each"
ping_once guard >/dev/null
measure ping "$list_runs" "ping_once guard" "ping_once socket"
note "pulling nextcloud:latest from the mirror, $pull_runs runs each"
pull_once "$straight" >/dev/null
measure pull "$pull_runs" "pull_once $through" "pull_once $straight"
note "docker save | docker load of ${image_mb} MB, $save_runs runs each"
measure save "$save_runs" "save_load_once $through" "save_load_once $straight"

if [[ -s $work/guard.log ]]; then
  echo "the guard refused requests of the benchmark:" >&2
  cat "$work/guard.log" >&2
  exit 1
fi
row "guard: list images, $list_requests requests on one connection (µs, median of $list_runs)" \
  "$work/list.guard" "$work/list.socket" 1.1
added_row "guard: /_ping, $list_requests requests on one connection (µs, median of $list_runs)" \
  "$work/ping.guard" "$work/ping.socket" "$list_requests" "$ping_goal_us"
row "guard: pull nextcloud:latest from the mirror (µs, median of $pull_runs)" "$work/pull.guard" "$work/pull.socket" 1.05
row "guard: docker save | docker load, ${image_mb} MB (µs, median of $save_runs)" "$work/save.guard" \
  "$work/save.socket" 1.1
