#!/usr/bin/env bash
# What the containers' CPU and memory cost, side by side in one run: a private daemon
# (tools/peers/docker-peer.sh on 127.0.0.1:23779) with 30 running containers, one of them busy, and
# the engine side's CPU (dockerd, its containerd and the containers' shims: every process of the
# daemon's instance but the containers' own) over measure_s for each way of asking:
#   idle            nobody asks
#   docker stats    `docker stats` streaming every running container (one stream each)
#   one-shot, all   GET /containers/ID/stats?stream=false&one-shot=true for all 30 every 2 s (curl)
#   cgroup files    the containers' cgroup files read once a second by a small reader (python3),
#                   as a reader inside the distribution would; the reader's own CPU beside it
#   window          the real window under Xvfb, the Instances page shown (it samples the rows in view
#                   every 2 s): the engine side's CPU and the window's own
#   window hidden   the same window unmapped (Xvfb has no window manager to minimise it: `xdotool
#                   windowunmap` hides it, which the window reads as not shown)
# Figures are shares of one core over measure_s; the "extra" ones less the idle figure.
#
# Needs root (dockerd), the build (scripts/build.sh), the instant wsl (tools/wsl/instant), curl,
# xdotool and Xvfb. Stops what it started by process id. Run it under the peers lock:
#   flock /tmp/zarured-peer.lock bench/stats_bench.sh
# Prints Markdown table rows: what | figure | baseline (same run) | ratio | goal | met.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
readonly docker_port=23779 registry_port=25079 containers=30 measure_s=${ZARURED_STATS_MEASURE_S:-30} settle_s=5
# A request to the local daemon answers within a second or two; more means it is stuck.
readonly request_limit_s=10
# shellcheck source=../tools/e2e/lib.sh
source "$root/tools/e2e/lib.sh"
# shellcheck source=../tools/e2e/window.sh
source "$root/tools/e2e/window.sh"
work=$(mktemp -d /tmp/zarured-stats-bench.XXXXXX)
# Where a click by label keeps the screenshots that check it (tools/e2e/window.sh).
e2e_shots=$work/shots
mkdir -p "$e2e_shots"
peer=$work/peer
asker_pid=
cleanup() {
  [[ -n $asker_pid ]] && kill "$asker_pid" 2>/dev/null
  e2e_cleanup
  "$root/tools/peers/docker-peer.sh" stop "$peer" >/dev/null 2>&1 || true
  rm -rf -- "$work"
}
trap cleanup EXIT
note() { echo "-- $*" >&2; }
host=tcp://127.0.0.1:$docker_port
api=http://127.0.0.1:$docker_port/v1.41
docker_() { /usr/bin/docker -H "$host" "$@"; }
fake_wsl_dir=$build/tools/wsl/instant/bin
[[ -x $fake_wsl_dir/wsl && -x $build/src/zarured ]] || { echo "build first (scripts/build.sh)" >&2; exit 1; }

# The engine side's processes: the peer's dockerd and containerd, and the shims of its containers
# (their command lines name the peer's folder).
engine_pids() {
  head -n1 "$peer/dockerd.pid"
  head -n1 "$peer/exec/containerd/containerd.pid"
  local pid
  for pid in $(pgrep -f containerd-shim || true); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$peer/" && echo "$pid"
  done
}
# CPU time in ns of every thread of the processes named.
cpu_ns() {
  local pid
  for pid in "$@"; do cat /proc/"$pid"/task/*/schedstat 2>/dev/null; done | awk '{ s += $1 } END { printf "%.0f\n", s }'
}
share() { awk -v c="$1" -v t="$measure_s" 'BEGIN { printf "%.2f", c / (t * 1e9) * 100 }'; }
# measure [PID...]: the engine side's CPU (ns) over measure_s, then that of the processes named.
measure() {
  local engine before before_others
  mapfile -t engine < <(engine_pids)
  sleep "$settle_s"
  before=$(cpu_ns "${engine[@]}")
  before_others=$(cpu_ns "$@")
  sleep "$measure_s"
  echo "$(($(cpu_ns "${engine[@]}") - before)) $(($(cpu_ns "$@") - before_others))"
}

note "stats: a private daemon on $host with $containers running containers, one busy"
"$root/tools/peers/docker-peer.sh" start "$peer" --port "$docker_port" --registry-port "$registry_port" >/dev/null
docker_ run -d --name zarured-bench-busy zarured-sample:latest sh -c 'while :; do :; done' >/dev/null
for i in $(seq 2 "$containers"); do
  docker_ run -d --name "zarured-bench-idle-$i" zarured-sample:latest sleep 100000 >/dev/null
done
mapfile -t ids < <(docker_ ps -q --no-trunc)

note "stats: idle, ${measure_s} s"
read -r idle _ < <(measure)

note "stats: docker stats streaming every running container"
# The CLI itself, not a subshell around it: its process id is the one stopped.
/usr/bin/docker -H "$host" stats >/dev/null 2>&1 &
asker_pid=$!
read -r streamed _ < <(measure)
kill "$asker_pid" 2>/dev/null || true
wait "$asker_pid" 2>/dev/null || true
asker_pid=

note "stats: one-shot for all $containers every 2 s"
# Told to stop by a file, so that no curl outlives the measurement.
(
  while [[ ! -e $work/stop-asking ]]; do
    for id in "${ids[@]}"; do
      curl -s -m "$request_limit_s" -o /dev/null "$api/containers/$id/stats?stream=false&one-shot=true" &
    done
    sleep 2
    wait
  done
) &
asker_pid=$!
read -r one_shot _ < <(measure)
touch "$work/stop-asking"
wait "$asker_pid" 2>/dev/null || true
asker_pid=

note "stats: the cgroup files read once a second"
python3 - "$measure_s" "$settle_s" "${ids[@]}" <<'PY' &
import os, sys, time
ids = sys.argv[3:]
end = time.monotonic() + float(sys.argv[1]) + float(sys.argv[2]) + 5
def first(paths):
    for p in paths:
        if os.path.exists(p):
            return p
    return None
def read(path):
    with open(path) as f:
        return f.read()
# cgroup v2 (docker/ID or system.slice/docker-ID.scope) or v1 controllers' docker/ID.
base = "/sys/fs/cgroup"
while time.monotonic() < end:
    for i in ids:
        v2 = first([f"{base}/docker/{i}", f"{base}/system.slice/docker-{i}.scope"])
        if v2 and os.path.exists(v2 + "/cpu.stat"):
            files = ["cpu.stat", "memory.current", "memory.max", "memory.stat", "io.stat"]
            texts = [read(f"{v2}/{f}") for f in files]
            procs = read(f"{v2}/cgroup.procs").split()
        else:
            texts = [read(f"{base}/cpuacct/docker/{i}/cpuacct.usage"),
                     read(f"{base}/memory/docker/{i}/memory.usage_in_bytes"),
                     read(f"{base}/memory/docker/{i}/memory.limit_in_bytes"),
                     read(f"{base}/memory/docker/{i}/memory.stat"),
                     read(f"{base}/blkio/docker/{i}/blkio.throttle.io_service_bytes")]
            procs = read(f"{base}/memory/docker/{i}/cgroup.procs").split()
        if procs:
            read(f"/proc/{procs[0]}/net/dev")
    time.sleep(1)
PY
asker_pid=$!
read -r cgroup reader < <(measure "$asker_pid")
wait "$asker_pid" 2>/dev/null || true
asker_pid=

note "stats: the window on the Instances page"
e2e_start_xvfb
e2e_use_widget_map "$work/widgets"
mkdir -p "$work/run"
(
  cd "$work/run"
  export PATH="$fake_wsl_dir:$PATH" DOCKER_HOST=$host
  exec "$build/src/zarured" >"$work/window.out" 2>"$work/window.err"
) &
window_pid=$!
e2e_pids+=("$window_pid")
e2e_window=$(e2e_wait_window Zarured 30 "$window_pid")
e2e_click_nav 2
e2e_park_pointer
read -r shown window < <(measure "$window_pid")
note "stats: the window hidden"
xdotool windowunmap "$e2e_window"
read -r hidden window_hidden < <(measure "$window_pid")
xdotool windowmap "$e2e_window"
note "stats: the window on the Store page (no stats shown)"
e2e_click_nav 0
e2e_park_pointer
read -r store window_store < <(measure "$window_pid")

extra() { awk -v a="$1" -v b="$idle" -v t="$measure_s" 'BEGIN { printf "%.2f", (a - b) / (t * 1e9) * 100 }'; }
met() { awk -v v="$1" -v g="$2" 'BEGIN { print (v + 0 <= g + 0) ? "yes" : "no" }'; }
ratio=$(awk -v a="$shown" -v s="$streamed" -v i="$idle" 'BEGIN { d = s - i; printf "%.2f", (d > 0 ? (a - i) / d : 0) }')
printf '| engine side: idle, %s containers (%% of one core) | %s | - | - | - | |\n' "$containers" "$(share "$idle")"
printf '| engine side, extra: `docker stats` streaming | %s | idle | - | - | |\n' "$(extra "$streamed")"
printf '| engine side, extra: one-shot for all every 2 s | %s | idle | - | - | |\n' "$(extra "$one_shot")"
printf '| engine side, extra: cgroup files read once a second (reader: %s) | %s | idle | - | - | |\n' \
  "$(share "$reader")" "$(extra "$cgroup")"
printf '| engine side, extra: the window on Instances | %s | `docker stats` %s | %s | ≤ 0.25x and ≤ 1 | %s |\n' \
  "$(extra "$shown")" "$(extra "$streamed")" "$ratio" \
  "$( [[ $(met "$ratio" 0.25) == yes && $(met "$(extra "$shown")" 1) == yes ]] && echo yes || echo no)"
printf '| window: CPU on Instances (%% of one core) | %s | - | - | ≤ 2 | %s |\n' "$(share "$window")" \
  "$(met "$(share "$window")" 2)"
printf '| window: CPU hidden (unmapped; %% of one core) | %s | - | - | ≤ 0.2 | %s |\n' "$(share "$window_hidden")" \
  "$(met "$(share "$window_hidden")" 0.2)"
printf '| engine side, extra: the window hidden | %s | idle | - | - | |\n' "$(extra "$hidden")"
printf '| window: CPU on the Store page, no stats shown (ns) | %s | - | - | 0 | %s |\n' "$window_store" \
  "$( ((window_store == 0)) && echo yes || echo no)"
printf '| engine side, extra: the window on the Store page | %s | idle | - | - | |\n' "$(extra "$store")"
