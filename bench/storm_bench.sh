#!/usr/bin/env bash
# What event storms cost the window: the real window under Xvfb, the Installed page shown, against the
# scripted daemon (bench/scripted_daemon.py) sending 1,000 image events a second, each retagging an image,
# with 10, 1,000 and 10,000 images listed; the CPU of all its threads over 10 s of the storm
# (/proc/PID/task/*/schedstat) as a share of one core; and the same with no events (the held stream
# only). The figures are shares of one core against the 10 s they were taken over.
#
# Starts the scripted daemon on 127.0.0.1:23772 and a private Xvfb; stops each by its process id.
# Needs the build (scripts/build.sh) and the instant wsl (tools/wsl/instant). Run it under the peers lock:
#   flock /tmp/zarured-peers.lock bench/storm_bench.sh
# Prints Markdown table rows: what | figure | baseline (same run) | ratio | goal | met.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
readonly storm_port=23772 rate=1000 measure_s=10 settle_s=3
# shellcheck source=../tools/e2e/lib.sh
source "$root/tools/e2e/lib.sh"
# shellcheck source=../tools/e2e/window.sh
source "$root/tools/e2e/window.sh"
work=$(mktemp -d /tmp/zarured-storm-bench.XXXXXX)
daemon_pid=
cleanup() {
  [[ -n $daemon_pid ]] && kill "$daemon_pid" 2>/dev/null
  e2e_cleanup
  rm -rf -- "$work"
}
trap cleanup EXIT
note() { echo "-- $*" >&2; }
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }
fake_wsl_dir=$build/tools/wsl/instant/bin
[[ -x $fake_wsl_dir/wsl ]] || { echo "no fake wsl in $fake_wsl_dir: build first" >&2; exit 1; }
[[ -x $build/src/zarured ]] || { echo "no $build/src/zarured: build first" >&2; exit 1; }

# start_daemon IMAGES RATE: the scripted daemon, its storm lasting past the measurement.
start_daemon() {
  local fifo=$work/daemon.fifo
  rm -f "$fifo" && mkfifo "$fifo"
  /usr/bin/python3 "$root/bench/scripted_daemon.py" "$storm_port" "$1" 10 "$2" $((settle_s + measure_s + 5)) >"$fifo" &
  daemon_pid=$!
  exec 7<"$fifo"
  local line=
  read -r -t 60 line <&7 || true
  [[ $line == ready ]] || { echo "the scripted daemon did not start" >&2; exit 1; }
}
stop_daemon() {
  exec 7<&-
  kill "$daemon_pid" 2>/dev/null || true
  wait "$daemon_pid" 2>/dev/null || true
  daemon_pid=
}

# measure IMAGES RATE [PAGE]: prints the window's CPU (ns) over measure_s with page PAGE shown (the
# navigation's index: 1 Installed, the default; 0 Store, where the events refresh nothing shown).
measure() {
  start_daemon "$1" "$2"
  mkdir -p "$work/run"
  (
    cd "$work/run"
    export PATH="$fake_wsl_dir:$PATH" DOCKER_HOST=tcp://127.0.0.1:$storm_port
    exec "$build/src/zarured" >"$work/window.out" 2>"$work/window.err"
  ) &
  local pid=$!
  e2e_pids+=("$pid")
  e2e_window=$(e2e_wait_window Zarured 30 "$pid")
  e2e_click_nav "${3:-1}"
  e2e_park_pointer
  sleep "$settle_s"
  local before
  before=$(cpu_ns "$pid")
  sleep "$measure_s"
  echo $(($(cpu_ns "$pid") - before))
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_daemon
}

share() { awk -v c="$1" -v t="$measure_s" 'BEGIN { printf "%.2f", c / (t * 1e9) * 100 }'; }
e2e_start_xvfb
for n in 10 1000 10000; do
  note "storm: $rate events a second, $n images listed, the Installed page shown, $measure_s s"
  cpu=$(measure "$n" "$rate")
  printf '| window: CPU during %s s of %s events a second, %s images (%% of one core) | %s | %s ns of %s s | - | ≤ 5 | %s |\n' \
    "$measure_s" "$rate" "$n" "$(share "$cpu")" "$cpu" "$measure_s" \
    "$(awk -v s="$(share "$cpu")" 'BEGIN { print (s + 0 <= 5) ? "yes" : "no" }')"
done
note "storm: the Store page shown, $n images: the events read and nothing shown refreshed"
cpu=$(measure 10000 "$rate" 0)
printf '| window: the same, 10000 images, the Store page shown (events read, no list refreshed; %% of one core) | %s | %s ns of %s s | - | - | |\n' \
  "$(share "$cpu")" "$cpu" "$measure_s"
note "no events: 10000 images listed, the stream held, $measure_s s"
cpu=$(measure 10000 0)
printf '| window: CPU over %s s with no events, 10000 images, the stream held (ns) | %s | - | - | 0 | %s |\n' \
  "$measure_s" "$cpu" "$( ((cpu == 0)) && echo yes || echo no)"
