#!/usr/bin/env bash
# What a container's log costs the window, as ratios against baselines of the same run:
#
#   1. the frame with the pane's log (bench/log_bench.cpp, headless): 100,000 lines, lines cut at
#      16 KiB and a flood of 2,000 lines before every frame, against 100 lines
#   2. the real pane following a container that writes as fast as it can (busybox's yes) for
#      FLOOD_S seconds (bench/log_follow_bench.cpp against a real daemon): the resident memory it
#      adds against the pane's bounds + 16 MB, frames per second against the display's 60, the
#      main thread's CPU per frame against a container that writes 20 lines a second (about 100
#      lines shown)
#   3. a container with LOG_MB MB of log: the pane's first 1,000 lines, and its first line, shown
#      against curl sending the same tail=1000 request plus one display refresh (medians)
#   4. a single 10 MB line without a newline: the resident memory it adds against the bounds
#
# Starts a Docker daemon of its own (tools/peers/docker-peer.sh, 127.0.0.1:23779, its registry on
# 25079) and stops it by process id. Needs root and the build (scripts/build.sh); run it under the
# peers lock:
#   flock /tmp/zarured-peers.lock bench/log_bench.sh [FLOOD_S [LOG_MB]]
# Prints Markdown table rows: what | figure | baseline (same run) | ratio | goal | met.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
readonly docker_port=23779 registry_port=25079
flood_s=${1:-20}
log_mb=${2:-1024}
readonly runs=5
# A request here is answered within seconds; writing LOG_MB of log takes the daemon minutes at most.
readonly request_limit_s=30 write_limit_s=1800
readonly docker=/usr/bin/docker
# What the pane may hold: LogStore's 32 MiB of lines and the job's 8 MiB in flight, in kB; then the
# 16 MB the goal allows above it.
readonly bound_kb=$(((32 + 8) * 1024)) slack_kb=$((16 * 1024))
# One refresh of a 60 Hz display, in µs.
readonly refresh_us=16667
for program in log_bench log_follow_bench; do
  [[ -x $build/bench/$program ]] || { echo "no $build/bench/$program: build first (scripts/build.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/zarured-log-bench.XXXXXX)
cleanup() {
  "$root/tools/peers/docker-peer.sh" stop "$work/peer" >/dev/null 2>&1 || true
  rm -rf -- "$work"
}
trap cleanup EXIT
note() { echo "-- $*" >&2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
met() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "yes" : "no" }'; }
row() { printf '| %s | %s | %s | %s | ≤ %s | %s |\n' "$1" "$2" "$3" "$4" "$5" "$(met "$4" "$5")"; }

### 1. The frame, headless
note "the frame with the pane's log, headless"
"$build/bench/log_bench" --benchmark_format=csv --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 2>/dev/null >"$work/frame.csv"
frame_us() { awk -F, -v n="\"$1_min\"" '$1 == n { print $4 }' "$work/frame.csv"; }
f100=$(frame_us BM_LogFrame/100)
row "log frame, 100,000 lines kept (µs of CPU, least disturbed of 9)" "$(frame_us BM_LogFrame/100000)" "$f100 (100 lines)" \
  "$(ratio "$(frame_us BM_LogFrame/100000)" "$f100")" 1.2
row "log frame, every line cut at 16 KiB (µs)" "$(frame_us BM_LogFrameLongLines)" "$f100 (100 lines)" \
  "$(ratio "$(frame_us BM_LogFrameLongLines)" "$f100")" 1.2
row "log frame drawn while 2,000 lines come before each (µs)" "$(frame_us BM_LogFrameFloodDrawn)" "$f100 (100 lines)" \
  "$(ratio "$(frame_us BM_LogFrameFloodDrawn)" "$f100")" 1.2
row "log frame with taking those 2,000 lines (µs)" "$(frame_us BM_LogFrameFlood)" "$f100 (100 lines)" \
  "$(ratio "$(frame_us BM_LogFrameFlood)" "$f100")" 1.2

### The daemon
note "a Docker daemon on 127.0.0.1:$docker_port"
"$root/tools/peers/docker-peer.sh" start "$work/peer" --port "$docker_port" --registry-port "$registry_port" >/dev/null 2>&1
export DOCKER_HOST=tcp://127.0.0.1:$docker_port
api=http://127.0.0.1:$docker_port
run() { timeout "$request_limit_s" "$docker" run -d zarured-sample:latest "$@"; }
remove() { timeout "$request_limit_s" "$docker" rm -f "$1" >/dev/null; }

### 2. Following a flood
note "following a container that writes 20 lines a second, 6 s (the baseline)"
slow=$(run /bin/sh -c 'i=0; while :; do echo "slow line $i of a container that takes its time"; i=$((i + 1)); sleep 0.05; done')
read -r _ _ _ slow_frames _ slow_cpu slow_lines _ < <(timeout 60 "$build/bench/log_follow_bench" "$slow" 6)
remove "$slow"
note "following a container that writes as fast as it can, $flood_s s"
flood=$(run /bin/yes 'zarured flood 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ')
read -r before peak _ frames seconds cpu lines _ < <(timeout $((flood_s + 60)) "$build/bench/log_follow_bench" "$flood" "$flood_s")
remove "$flood"
row "window: resident memory added while following a flood for $flood_s s ($lines lines; kB)" "$((peak - before))" \
  "$((bound_kb + slack_kb)) (bounds $bound_kb + 16 MB)" "$(ratio "$((peak - before))" "$((bound_kb + slack_kb))")" 1
row "window: frames per second during that flood" "$(awk -v f="$frames" -v s="$seconds" 'BEGIN { printf "%.1f", f / s }')" \
  "60 (display refresh)" "$(awk -v f="$frames" -v s="$seconds" 'BEGIN { printf "%.2f", f / s / 60 }')" 1
row "window: main thread's CPU per frame during that flood (ns)" "$cpu" "$slow_cpu ($slow_frames frames, 20 lines/s, $slow_lines lines)" \
  "$(ratio "$cpu" "$slow_cpu")" 1.2

### 3. A long log's tail
note "a container with $log_mb MB of log"
big=$(run /bin/sh -c "yes 'zarured long log 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ' | head -c $((log_mb * 1024 * 1024)); exec sleep 2147483647")
for ((i = 0; i < write_limit_s; i++)); do
  [[ "$(timeout "$request_limit_s" "$docker" top "$big" 2>/dev/null | grep -c yes)" == 0 ]] && break
  sleep 1
done
note "the log written; $runs runs each of curl and the pane"
: >"$work/curl" && : >"$work/pane" && : >"$work/pane.first"
for ((i = 0; i < runs; i++)); do
  curl -s -o /dev/null --max-time "$request_limit_s" -w '%{time_total}\n' \
    "$api/v1.40/containers/$big/logs?stdout=1&stderr=1&follow=0&tail=1000" |
    awk '{ printf "%d\n", $1 * 1e6 }' >>"$work/curl"
  read -r _ _ _ _ _ _ _ first full < <(timeout 60 "$build/bench/log_follow_bench" "$big" 3 1000)
  echo "$full" >>"$work/pane"
  echo "$first" >>"$work/pane.first"
done
remove "$big"
# The window draws no frame sooner than a refresh after the last: the goal is curl and one refresh.
curl_us=$(median <"$work/curl")
within_us=$((curl_us + refresh_us))
row "the pane's first 1,000 lines of a $log_mb MB log shown (µs from the click, median of $runs)" "$(median <"$work/pane")" \
  "$within_us (curl's $curl_us for the same tail=1000 request + one refresh)" "$(ratio "$(median <"$work/pane")" "$within_us")" 1
row "the same, its first line shown (µs)" "$(median <"$work/pane.first")" "$within_us (curl + one refresh)" \
  "$(ratio "$(median <"$work/pane.first")" "$within_us")" 1

### 4. One line of 10 MB
note "a container that writes one line of 10 MB without a newline"
long=$(run /bin/sh -c 'head -c 10485760 /dev/zero | tr "\0" x; exec sleep 2147483647')
read -r before peak _ _ _ _ lines _ < <(timeout 60 "$build/bench/log_follow_bench" "$long" 10)
remove "$long"
row "window: resident memory added by a 10 MB line ($lines line shown, cut; kB)" "$((peak - before))" \
  "$((bound_kb + slack_kb)) (bounds $bound_kb + 16 MB)" "$(ratio "$((peak - before))" "$((bound_kb + slack_kb))")" 1
