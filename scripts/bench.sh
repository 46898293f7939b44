#!/usr/bin/env bash
# Every performance figure of the README in one run, each as a ratio to a baseline measured in the
# same run on the same machine (the machine may be shared: absolute times vary, ratios much less).
#
#   1. the real frame (headless Dear ImGui) with 1,000 to 100,000 image rows, against 10 rows
#   2. the heap a listed image list holds, peak and settled, against its JSON (1,000 and 10,000 images)
#   3. the real window under Xvfb against a bare Dear ImGui + GLFW + OpenGL 3 window: time to the first
#      frame (instant `wsl`: tools/wsl/instant), idle resident memory, idle CPU over 10 s; the real window
#      with 10,000 images against 10 (memory, CPU of 300 pointer moves); CPU and frames per second during
#      a pull of 10,000 records (scripted) and during a real pull
#   4. pulling nextcloud:latest through the program's pull job against `docker pull` and against curl
#      sending the same request, medians of 9 each (a pull's length varies by tens of percent here)
#   5. listing images on one kept-alive connection: our client, curl, Docker's Python SDK
#   6. the engine's guard: the same work through it and straight to dockerd's unix socket (bench/guard_bench.sh)
#   7. start-up to the engine's /_ping through the guard, first and later start, slim archive against the
#      archive as before (bench/startup_bench.sh, the wsl stand-in, port 2375)
#   8. a container's log in its pane (bench/log_bench.sh): the frame with 100,000 lines, cut lines and a
#      flood against 100 lines; a container writing as fast as it can followed for 20 s (memory against
#      the pane's bounds, frames per second, CPU per frame against a quiet log); a long log's first
#      1,000 lines and its first line against curl's same request plus one display refresh; a 10 MB line
#   9. the real window during event storms of 1,000 events a second with 10 to 10,000 images, and with
#      none (bench/storm_bench.sh, a scripted daemon on 127.0.0.1:23772)
#  10. the containers' CPU and memory: the engine side's CPU with 30 containers (one busy) while the window
#      shows them, against `docker stats` streaming, one-shot requests for all and the cgroup files read
#      directly; the window's own CPU shown and hidden (bench/stats_bench.sh, a daemon on 127.0.0.1:23779)
# plus the pull-progress micro-benchmarks (bench/docker_bench.cpp).
#
#   scripts/bench.sh [PART...]
# takes only the parts named, each where a whole run takes it: frame (1), heap (2), window (3), pull (4), list (5),
# micro (the micro-benchmarks), guard (6), startup (7), log (8), storm (9), stats (10); all of them without one.
#
# Starts a Docker daemon + registry mirror on 127.0.0.1:23770/25070 (tools/peers/docker-peer.sh), a
# scripted daemon on 127.0.0.1:23771 (bench/scripted_daemon.py) and a private Xvfb; the guard's benchmark
# its own (127.0.0.1:23777, 23778, 25077); stops each by its process id at the end. Needs root (dockerd)
# and a free port 2375. Run it under the peers lock:
#   flock /tmp/zarured-peers.lock scripts/bench.sh
# The table at the end is Markdown, as the README's Performance section shows it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
readonly docker_port=23770 registry_port=25070 scripted_port=23771
readonly runs=9 list_requests=2000
readonly all_parts=(frame heap window pull list micro guard startup log storm stats)
parts=("$@")
for p in "${parts[@]}"; do
  [[ " ${all_parts[*]} " == *" $p "* ]] || { echo "no part $p (parts: ${all_parts[*]})" >&2; exit 2; }
done
# part NAME: whether part NAME is taken.
part() { ((${#parts[@]} == 0)) || [[ " ${parts[*]} " == *" $1 "* ]]; }
# Time limits on the peers: a request is answered within seconds here; a pull of the mirror's small image
# takes about a second, so five minutes means the daemon or the mirror is stuck.
readonly request_limit_s=30 pull_limit_s=300
"$root/scripts/install-deps.sh" >/dev/null
# What only the benchmarks use: Docker's Python SDK (a comparison) and strace (where time goes).
bench_packages=(python3-docker strace)
for p in "${bench_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${bench_packages[@]}" >/dev/null
    break
  fi
done
ZARURED_BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null

# shellcheck source=../tools/e2e/lib.sh
source "$root/tools/e2e/lib.sh"
# shellcheck source=../tools/e2e/window.sh
source "$root/tools/e2e/window.sh"
work=$(mktemp -d /tmp/zarured-bench.XXXXXX)
# Where the window part keeps the screenshots a click by label checks (tools/e2e/window.sh).
e2e_shots=$work/shots
mkdir -p "$e2e_shots"
peer=$work/peer
scripted_pid=
cleanup() {
  [[ -n $scripted_pid ]] && kill "$scripted_pid" 2>/dev/null
  e2e_cleanup
  "$root/tools/peers/docker-peer.sh" stop "$peer" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

note() { echo "-- $*" >&2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# "MEDIAN (MIN to MAX)" of the numbers in file $1.
spread() { printf '%s (%s to %s)' "$(median <"$1")" "$(sort -g "$1" | head -n1)" "$(sort -g "$1" | tail -n1)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# CPU time of every thread of process $1 so far, in nanoseconds (scheduler statistics: exact, not ticks).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }
# The same for its main thread alone.
main_cpu_ns() { awk '{ printf "%d\n", $1 }' "/proc/$1/task/$1/schedstat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }

# Table rows: what, figure, baseline, ratio, goal.
table=()
row() { table+=("$(printf '%s\t%s\t%s\t%s\t%s' "$@")"); }

# A scripted daemon listing $1 images on 127.0.0.1:$scripted_port.
start_scripted() {
  stop_scripted
  local fifo=$work/scripted.fifo
  rm -f "$fifo" && mkfifo "$fifo"
  /usr/bin/python3 "$root/bench/scripted_daemon.py" "$scripted_port" "$1" >"$fifo" &
  scripted_pid=$!
  local line=
  read -r -t 60 line <"$fifo" || true
  [[ $line == ready ]] || { echo "the scripted daemon did not start" >&2; exit 1; }
}
stop_scripted() {
  if [[ -n $scripted_pid ]]; then
    kill "$scripted_pid" 2>/dev/null || true
    wait "$scripted_pid" 2>/dev/null || true
    scripted_pid=
  fi
}
scripted_url="http://127.0.0.1:$scripted_port/v1.40/images/json?all=true&filters=%7B%7D&digests=false"

### 1. The frame
if part frame; then
note "frame: the real frame, headless, 10 to 100,000 image rows"
# Repetitions interleaved at random, so that a burst of other work on the machine hits every size alike.
"$build/bench/frame_bench" --benchmark_format=csv --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 2>/dev/null >"$work/frame.csv"
frame_us() { awk -F, -v n="\"BM_Frame/$1_min\"" '$1 == n { print $4 }' "$work/frame.csv"; }
f10=$(frame_us 10/0)
for n in 1000 10000 100000; do
  goal="-"
  [[ $n == 10000 ]] && goal="≤ 1.5"
  [[ $n == 100000 ]] && goal="≤ 3"
  row "frame, $n image rows (µs of CPU, least disturbed of 9)" "$(frame_us $n/0)" "$f10 (10 rows)" "$(ratio "$(frame_us $n/0)" "$f10")" "$goal"
done
# The engine line and the disk usage line come from messages: a frame only draws two more labels.
row "frame with the engine line and the disk usage line, 10000 image rows (µs)" "$(frame_us 10000/1)" \
  "$(frame_us 10000/0) (without them)" "$(ratio "$(frame_us 10000/1)" "$(frame_us 10000/0)")" "≤ 1.1"
# The Volumes page: the frame with 10,000 volumes against 100 (the view is full with either).
volumes_us() { awk -F, -v n="\"BM_VolumesFrame/$1_min\"" '$1 == n { print $4 }' "$work/frame.csv"; }
row "frame, 10000 volume rows against 100 (µs)" "$(volumes_us 10000)" "$(volumes_us 100) (100 rows)" \
  "$(ratio "$(volumes_us 10000)" "$(volumes_us 100)")" "≤ 1.1"
# Instances: 1,000 containers in 100 compose projects (grouped when the list came) against 1,000 ungrouped.
instances_us() { awk -F, -v n="\"BM_InstancesFrame/$1_min\"" '$1 == n { print $4 }' "$work/frame.csv"; }
row "frame, 1000 containers in 100 projects against 1000 ungrouped (µs)" "$(instances_us 100)" \
  "$(instances_us 0) (ungrouped)" "$(ratio "$(instances_us 100)" "$(instances_us 0)")" "≤ 1.05"
# From 1,000 rows on the view is full: this is how the frame grows with the list itself.
row "frame, 100000 image rows against 1000 (µs)" "$(frame_us 100000/0)" "$(frame_us 1000/0) (1000 rows)" \
  "$(ratio "$(frame_us 100000/0)" "$(frame_us 1000/0)")" "-"

fi

### 2. The heap of a long list
if part heap; then
for n in 1000 10000; do
  note "heap: $n images listed"
  start_scripted "$n"
  json=$(curl -sf --max-time "$request_limit_s" "$scripted_url" | wc -c)
  read -r _ _ _ idle _ peak _ settled < <(DOCKER_HOST=tcp://127.0.0.1:$scripted_port \
    timeout "$pull_limit_s" "$build/bench/list_memory_bench" "$n")
  row "heap the list holds, settled, $n images (bytes)" "$settled" "$json (its JSON)" "$(ratio "$settled" "$json")" "≤ 1.5"
  row "heap peak while listing, $n images (bytes)" "$peak" "$json (its JSON)" "$(ratio "$peak" "$json")" "-"
done
stop_scripted
fi

### 3. The window under Xvfb
# The private Xvfb, started once, by the first part that shows a window.
xvfb_started=
start_xvfb_once() {
  [[ -n $xvfb_started ]] && return 0
  e2e_start_xvfb
  xvfb_started=yes
}
fake_wsl_dir=$build/tools/wsl/instant/bin
probe=$build/bench/libframe_probe.so
[[ -x $fake_wsl_dir/wsl ]] || { echo "no fake wsl in $fake_wsl_dir" >&2; exit 1; }

# launch NAME LOG COMMAND...: starts COMMAND in $work/run with the frame probe; sets launched_pid and
# launched_at (µs since the epoch, just before exec).
launch() {
  local log=$1
  shift
  rm -f "$log"
  mkdir -p "$work/run"
  (
    cd "$work/run"
    export PATH="$fake_wsl_dir:$PATH" LD_PRELOAD="$probe" ZARURED_FRAME_LOG="$log"
    now_us >"$log.start"
    exec "$@" >"$log.out" 2>"$log.err"
  ) &
  launched_pid=$!
  e2e_pids+=("$launched_pid")
}
# wait_frames LOG N: waits up to 30 s for N frames in LOG.
wait_frames() {
  local i
  for ((i = 0; i < 300; i++)); do
    [[ -f $1 ]] && (($(wc -l <"$1") >= $2)) && return 0
    sleep 0.1
  done
  echo "no frame drawn within 30 s ($1): $(cat "$1.err" 2>/dev/null)" >&2
  exit 1
}
stop_launched() {
  kill -INT "$launched_pid" 2>/dev/null || true
  wait "$launched_pid" 2>/dev/null || true
}

if part window; then
start_xvfb_once
note "window: time to the first frame, $runs runs each, against a bare window"
# The program's engine answers (the scripted daemon, 10 images): idle means an engine that is
# reachable and quiet, whose event stream the window holds.
start_scripted 10
: >"$work/first.ours"
: >"$work/first.bare"
for ((r = 0; r < runs; r++)); do
  for who in ours bare; do
    if [[ $who == ours ]]; then
      DOCKER_HOST=tcp://127.0.0.1:$scripted_port launch "$work/frames.$who" "$build/src/zarured"
    else
      launch "$work/frames.$who" "$build/bench/bare_window"
    fi
    wait_frames "$work/frames.$who" 1
    echo $(($(head -n1 "$work/frames.$who") - $(cat "$work/frames.$who.start"))) >>"$work/first.$who"
    if ((r == runs - 1)); then
      # Idle: resident memory once settled, then CPU over 10 s with nothing happening.
      sleep 3
      rss=$(rss_kb "$launched_pid")
      before=$(cpu_ns "$launched_pid")
      sleep 10
      echo "$rss $(($(cpu_ns "$launched_pid") - before))" >"$work/idle.$who"
    fi
    stop_launched
  done
done
stop_scripted
first_ours=$(median <"$work/first.ours")
first_bare=$(median <"$work/first.bare")
row "window: process start to first frame (µs, median of $runs)" "$(spread "$work/first.ours")" \
  "$(spread "$work/first.bare") (bare window)" \
  "$(ratio "$first_ours" "$first_bare")" "≤ 1.2"
read -r rss_ours idle_ours <"$work/idle.ours"
read -r rss_bare idle_bare <"$work/idle.bare"
row "window: idle resident memory (kB)" "$rss_ours" "$rss_bare (bare window)" "$(ratio "$rss_ours" "$rss_bare")" "≤ 1.1"
row "window: CPU while idle for 10 s (ns)" "$idle_ours" "$idle_bare (bare window)" "-" "0"

# The real window listing 10 and 10,000 images from the scripted daemon: resident memory once listed,
# and the CPU of 300 pointer moves over the list (each a frame).
for n in 10 100 10000; do
  note "window: $n images listed, 300 pointer moves"
  start_scripted "$n"
  # The navigation is clicked by its label: the window writes where it drew it (only when that changes).
  e2e_use_widget_map "$work/widgets.list$n"
  DOCKER_HOST=tcp://127.0.0.1:$scripted_port launch "$work/frames.list$n" "$build/src/zarured"
  wait_frames "$work/frames.list$n" 1
  e2e_window=$(e2e_wait_window Zarured 30 "$launched_pid")
  e2e_click_nav 1
  sleep 2
  before_frames=$(wc -l <"$work/frames.list$n")
  before=$(cpu_ns "$launched_pid")
  before_main=$(main_cpu_ns "$launched_pid")
  for ((i = 0; i < 300; i++)); do
    xdotool mousemove --window "$e2e_window" $((300 + (i % 30) * 10)) $((60 + (i * 7) % 400))
  done
  sleep 0.5
  echo "$(rss_kb "$launched_pid") $(($(cpu_ns "$launched_pid") - before)) $(($(wc -l <"$work/frames.list$n") - before_frames))" \
    "$(($(main_cpu_ns "$launched_pid") - before_main))" >"$work/list.$n"
  # The list's JSON as the daemon sends it.
  curl -sf --max-time "$request_limit_s" "http://127.0.0.1:$scripted_port/v1.40/images/json" | wc -c >"$work/json.$n"
  stop_launched
done
stop_scripted
unset ZARURED_WIDGET_MAP
read -r rss10 cpu10 frames10 main10 <"$work/list.10"
read -r rss100 cpu100 frames100 main100 <"$work/list.100"
read -r rss10k cpu10k frames10k main10k <"$work/list.10000"
per_frame() { awk -v c="$1" -v f="$2" 'BEGIN { printf "%d", c / f }'; }
row "window: resident memory, 10,000 images listed (kB)" "$rss10k" "$rss10 (10 images)" "$(ratio "$rss10k" "$rss10")" "-"
# What the 10,000-image list adds to the window's resident memory, against its JSON.
json10k_kb=$(($(cat "$work/json.10000") / 1024))
row "window: resident memory a 10,000-image list adds (kB)" "$((rss10k - rss10))" "$json10k_kb (its JSON)" \
  "$(ratio "$((rss10k - rss10))" "$json10k_kb")" "≤ 1.5"
row "window: CPU per frame over 300 pointer moves, 10,000 images (ns)" \
  "$(per_frame "$cpu10k" "$frames10k") ($frames10k frames)" "$(per_frame "$cpu10" "$frames10") ($frames10 frames, 10 images)" \
  "$(ratio "$(per_frame "$cpu10k" "$frames10k")" "$(per_frame "$cpu10" "$frames10")")" "-"
# With 100 images the view is full too: what is left is the length of the list alone.
row "the same against 100 images (ns)" "$(per_frame "$cpu10k" "$frames10k")" \
  "$(per_frame "$cpu100" "$frames100") ($frames100 frames, 100 images)" \
  "$(ratio "$(per_frame "$cpu10k" "$frames10k")" "$(per_frame "$cpu100" "$frames100")")" "-"
# The same frames, the main thread alone (Dear ImGui, the program, and what the OpenGL driver does in the
# caller's thread); the rest is mostly llvmpipe's rasterizer threads.
row "window: main thread's CPU per frame over those moves, 10,000 images (ns)" "$(per_frame "$main10k" "$frames10k")" \
  "$(per_frame "$main10" "$frames10") (10 images); $(per_frame "$main100" "$frames100") (100 images)" \
  "$(ratio "$(per_frame "$main10k" "$frames10k")" "$(per_frame "$main10" "$frames10")")" "-"

# A pull whose records come far faster than the display refreshes (10,000 records in about a second,
# each a message and a repaint request): frames stay at most one per refresh.
note "window: a pull of 10,000 records from the scripted daemon"
start_scripted 10
DOCKER_HOST=tcp://127.0.0.1:$scripted_port launch "$work/frames.flood" "$build/src/zarured"
wait_frames "$work/frames.flood" 1
e2e_window=$(e2e_wait_window Zarured 30 "$launched_pid")
sleep 1
xdotool mousemove --window "$e2e_window" 250 67
sleep 0.3
cpu_before=$(cpu_ns "$launched_pid")
flood_start=$(now_us)
xdotool click 1
sleep 4
cpu_flood=$(($(cpu_ns "$launched_pid") - cpu_before))
# The pull lasts until its last records: the last frame they caused.
read -r flood_frames flood_us < <(awk -v a="$flood_start" '$1 >= a { n++; last = $1 } END { print n, last - a }' "$work/frames.flood")
stop_launched
# How many progress messages (and repaint requests) that pull posts.
flood_records=$(DOCKER_HOST=tcp://127.0.0.1:$scripted_port timeout "$pull_limit_s" "$build/bench/pull_bench" |
  awk '{ print $2 }')
stop_scripted
row "window: frames per second, pull of $flood_records records in $((flood_us / 1000)) ms" \
  "$(awk -v f="$flood_frames" -v t="$flood_us" 'BEGIN { printf "%.1f", f * 1e6 / t }')" "60 (display refresh)" \
  "$(awk -v f="$flood_frames" -v t="$flood_us" 'BEGIN { printf "%.2f", f * 1e6 / t / 60 }')" "≤ 1"
row "window: CPU during that pull (ns)" "$cpu_flood" "$((flood_us * 1000)) (the pull's length)" \
  "$(ratio "$cpu_flood" $((flood_us * 1000)))" "-"
fi

### 4. Pulls, against a real daemon and registry mirror
export DOCKER_HOST=tcp://127.0.0.1:$docker_port
api=http://127.0.0.1:$docker_port
if part pull || part list; then
note "starting a Docker daemon on 127.0.0.1:$docker_port with a registry mirror on $registry_port"
"$root/tools/peers/docker-peer.sh" start "$peer" --port "$docker_port" --registry-port "$registry_port" >/dev/null 2>&1
fi
has_nextcloud() { curl -sf --max-time "$request_limit_s" -o /dev/null "$api/v1.40/images/nextcloud:latest/json"; }
remove_nextcloud() {
  timeout "$request_limit_s" /usr/bin/docker rmi -f nextcloud:latest >/dev/null 2>&1 || true
  ! has_nextcloud || { echo "nextcloud:latest not removed" >&2; exit 1; }
}

if part pull; then
start_xvfb_once
note "window: CPU and frames during a pull"
remove_nextcloud
launch "$work/frames.pull" "$build/src/zarured"
wait_frames "$work/frames.pull" 1
e2e_window=$(e2e_wait_window Zarured 30 "$launched_pid")
sleep 1
# "Do Request": the Store page's only button, below its heading.
xdotool mousemove --window "$e2e_window" 250 67
sleep 0.3
cpu_before=$(cpu_ns "$launched_pid")
pull_start=$(now_us)
xdotool click 1
for ((i = 0; i < 1200; i++)); do
  has_nextcloud && break
  sleep 0.05
done
pull_end=$(now_us)
cpu_pull=$(($(cpu_ns "$launched_pid") - cpu_before))
has_nextcloud || { echo "the window's pull did not finish within 60 s" >&2; exit 1; }
pull_frames=$(awk -v a="$pull_start" -v b="$pull_end" '$1 >= a && $1 <= b' "$work/frames.pull" | wc -l)
stop_launched
pull_us=$((pull_end - pull_start))
row "window: CPU during a pull (ns)" "$cpu_pull" "$((pull_us * 1000)) (the pull's length)" \
  "$(ratio "$cpu_pull" $((pull_us * 1000)))" "-"
row "window: frames per second during that pull" "$(awk -v f="$pull_frames" -v t="$pull_us" 'BEGIN { printf "%.1f", f * 1e6 / t }')" \
  "60 (display refresh)" "$(awk -v f="$pull_frames" -v t="$pull_us" 'BEGIN { printf "%.2f", f * 1e6 / t / 60 }')" "≤ 1"

note "pull: the program's pull job against docker pull (and curl), $runs runs each"
: >"$work/pull.ours"
: >"$work/pull.docker"
: >"$work/pull.curl"
: >"$work/pull.records"
registry_auth=$(printf '%s' '{"username":null,"password":null,"auth":null,"email":null,"serveraddress":null,"identitytoken":null,"registrytoken":null}' | base64 -w0)
pullers=(ours docker curl)
for ((r = 0; r < runs; r++)); do
  # Each run in another order, so that none always comes first after the removal.
  for ((k = 0; k < 3; k++)); do
    who=${pullers[(r + k) % 3]}
    remove_nextcloud
    start=$(now_us)
    case $who in
      ours) timeout "$pull_limit_s" "$build/bench/pull_bench" | awk '{ print $2 }' >>"$work/pull.records" ;;
      docker) timeout "$pull_limit_s" /usr/bin/docker pull -q nextcloud:latest >/dev/null ;;
      # The floor: one C client sending the same request, anonymous registry credentials included (without
      # them this daemon takes a slower road), and reading the stream to its end.
      curl) curl -sf -N --max-time "$pull_limit_s" -X POST -H "X-Registry-Auth: $registry_auth" -o /dev/null \
        "$api/v1.40/images/create?fromImage=nextcloud&tag=latest" ;;
    esac
    echo $(($(now_us) - start)) >>"$work/pull.$who"
    has_nextcloud || { echo "$who did not pull nextcloud:latest" >&2; exit 1; }
  done
done
# What the docker CLI costs besides the pull: starting it and one request (inspecting the image).
: >"$work/cli"
for ((r = 0; r < runs; r++)); do
  start=$(now_us)
  timeout "$request_limit_s" /usr/bin/docker image inspect nextcloud:latest >/dev/null
  echo $(($(now_us) - start)) >>"$work/cli"
done
pull_ours=$(median <"$work/pull.ours")
pull_docker=$(median <"$work/pull.docker")
pull_curl=$(median <"$work/pull.curl")
row "pull nextcloud:latest, whole command (µs, median of $runs; $(median <"$work/pull.records") records)" \
  "$(spread "$work/pull.ours")" "$(spread "$work/pull.docker") (docker pull)" "$(ratio "$pull_ours" "$pull_docker")" "≤ 1.05"
row "the same against curl sending the same request (µs)" "$pull_ours" "$(spread "$work/pull.curl") (curl)" \
  "$(ratio "$pull_ours" "$pull_curl")" "-"
row "docker CLI start-up and one request (docker image inspect, µs)" "$(spread "$work/cli")" "$pull_docker (docker pull)" \
  "$(ratio "$(median <"$work/cli")" "$pull_docker")" "-"

fi

### 5. Listing images on one kept-alive connection
if part list; then
# Wall time per request is mostly the daemon's answer; CPU time per request is the client's own work.
# Both are compared, each client measured the same way: N requests one after another on one connection.
note "list images: $list_requests requests on one connection"
url="$api/v1.40/images/json?all=true&filters=%7B%7D&digests=false"
read -r ours_wall ours_cpu < <("$build/bench/docker_client_bench" --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_ListImages/ { print $3, $4 }')
# curl: one process for all requests, the connection reused; each URL's output to /dev/null.
curl_args=()
for _ in $(seq "$list_requests"); do curl_args+=(-o /dev/null "$url"); done
TIMEFORMAT='%R %U %S'
{ time curl -s --max-time "$request_limit_s" "${curl_args[@]}"; } 2>"$work/curl.time"
read -r curl_wall curl_cpu < <(awk -v n="$list_requests" '{ printf "%.1f %.1f\n", $1 * 1e6 / n, ($2 + $3) * 1e6 / n }' "$work/curl.time")
read -r sdk_wall sdk_cpu < <(/usr/bin/python3 - "$list_requests" "$docker_port" <<'PY'
import sys, time
import docker
n, port = int(sys.argv[1]), sys.argv[2]
client = docker.APIClient(base_url="tcp://127.0.0.1:" + port, version="1.40")
client.images(all=True)
wall, cpu = time.perf_counter(), time.process_time()
for _ in range(n):
    client.images(all=True)
print("%.1f %.1f" % ((time.perf_counter() - wall) * 1e6 / n, (time.process_time() - cpu) * 1e6 / n))
PY
)
row "list images, curl: wall time (µs/request)" "$curl_wall" "$ours_wall (our client)" "$(ratio "$curl_wall" "$ours_wall")" "-"
row "list images, curl: CPU time (µs/request)" "$curl_cpu" "$ours_cpu (our client)" "$(ratio "$curl_cpu" "$ours_cpu")" "-"
row "list images, Docker SDK for Python: wall time (µs/request)" "$sdk_wall" "$ours_wall (our client)" \
  "$(ratio "$sdk_wall" "$ours_wall")" "-"
row "list images, Docker SDK for Python: CPU time (µs/request)" "$sdk_cpu" "$ours_cpu (our client)" \
  "$(ratio "$sdk_cpu" "$ours_cpu")" "-"
# Where curl's CPU goes: its system calls per request.
strace -c -f -o "$work/curl.strace" curl -s --max-time "$request_limit_s" "${curl_args[@]}"
note "curl's system calls for $list_requests requests (strace -c):"
awk 'NR > 2 && $NF != "total" && $4 ~ /^[0-9]+$/ && $4 >= 1000 { print "   ", $NF, $4 }' "$work/curl.strace" >&2

fi

if part micro; then
note "pull progress micro-benchmarks"
"$build/bench/docker_bench" --benchmark_min_time=1 >&2
fi

### 6. The guard, and 7. start-up: their rows as their scripts print them
"$root/tools/peers/docker-peer.sh" stop "$peer" >/dev/null 2>&1 || true
touch "$work/storm.rows" "$work/guard.rows" "$work/startup.rows" "$work/log.rows" "$work/stats.rows"
if part guard; then
note "the guard: through it against straight to dockerd's unix socket"
ZARURED_BUILD_DIR=$build "$root/bench/guard_bench.sh" >"$work/guard.rows"
fi
if part storm; then
note "event storms: the real window's CPU during 1,000 events a second"
ZARURED_BUILD_DIR=$build "$root/bench/storm_bench.sh" >"$work/storm.rows"
fi
if part stats; then
note "the containers' CPU and memory: what each way of asking costs the engine"
ZARURED_BUILD_DIR=$build "$root/bench/stats_bench.sh" >"$work/stats.rows"
fi
if part startup; then
note "start-up to the engine's /_ping through the guard"
ZARURED_BUILD_DIR=$build "$root/bench/startup_bench.sh" >"$work/startup.rows"
fi
if part log; then
note "a container's log in its pane"
ZARURED_BUILD_DIR=$build "$root/bench/log_bench.sh" 20 "${ZARURED_BENCH_LOG_MB:-1024}" >"$work/log.rows"
fi

# The table, as Markdown.
echo
echo "| what | figure | baseline (same run) | ratio | goal | met |"
echo "| --- | --- | --- | --- | --- | --- |"
printf '%s\n' "${table[@]}" | awk -F'\t' '{
  met = ""
  if ($5 ~ /^≤ /) { limit = substr($5, length("≤ ") + 1); met = ($4 + 0 <= limit + 0) ? "yes" : "no" }
  else if ($5 == "0") { met = ($2 + 0 == 0) ? "yes" : "no" }
  printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, met
}'
cat "$work/storm.rows" "$work/guard.rows" "$work/startup.rows" "$work/log.rows" "$work/stats.rows"
