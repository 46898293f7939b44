#!/usr/bin/env bash
# How soon the engine is ready: the time from the program's start to the engine answering
# GET /_ping through its guard on 127.0.0.1:2375, on Linux with the wsl stand-in, in one run:
#
#   1. the first start (the import of the distribution included), the slim archive against
#      the archive as it was before it was slimmed (scripts/build-distro.sh --full), and the
#      import alone of each
#   2. a later start (the distribution already there) against dockerd's own start in the same
#      distribution on its unix socket, to the first answer of `docker version` inside (a poller
#      started beside it). Not dockerd on TCP: without TLS it sleeps a second on purpose before
#      it starts, which would flatter the ratio.
#
# The program runs on a private Xvfb, its wsl the stand-in (tools/wsl/stand-in) with a state
# folder of its own; what runs in the distribution is stopped by process id after each start.
# Needs root, the build (scripts/build.sh) and a free port 2375; run it under the peers lock:
#   flock /tmp/zarured-peers.lock bench/startup_bench.sh
# Builds the two sandbox archives when missing (minutes). Prints Markdown table rows:
# what | figure | baseline (same run) | ratio | goal | met.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
program=$build/src/zarured
readonly first_runs=5 later_runs=7
# The engine answers within seconds of its start here, an import takes seconds: past a minute
# something is stuck. A stopped engine (no containers) ends within seconds.
readonly ready_limit_s=120 stop_limit_s=60
[[ -x $program ]] || { echo "no $program: build first (scripts/build.sh)" >&2; exit 1; }
((EUID == 0)) || { echo "needs root: the wsl stand-in uses mount namespaces and chroot" >&2; exit 1; }
if ss -Hltn 'sport = :2375' | grep -q .; then
  echo "port 2375 is in use: $(ss -Hltnp 'sport = :2375')" >&2
  exit 1
fi

# shellcheck source=SCRIPTDIR/../tools/e2e/lib.sh
source "$root/tools/e2e/lib.sh"
# shellcheck source=SCRIPTDIR/../scripts/lib/proc.sh
source "$root/scripts/lib/proc.sh"
note() { echo "-- $*" >&2; }
now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { printf '%s (%s to %s)' "$(median <"$1")" "$(sort -g "$1" | head -n1)" "$(sort -g "$1" | tail -n1)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
met() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "yes" : "no" }'; }
# row WHAT OURS_FILE BASE_FILE BASE_NAME GOAL: one table row from two files of figures.
row() {
  local r
  r=$(ratio "$(median <"$2")" "$(median <"$3")")
  if [[ $5 == - ]]; then
    printf '| %s | %s | %s (%s) | %s | - |  |\n' "$1" "$(spread "$2")" "$(spread "$3")" "$4" "$r"
  else
    printf '| %s | %s | %s (%s) | %s | ≤ %s | %s |\n' "$1" "$(spread "$2")" "$(spread "$3")" "$4" "$r" "$5" \
      "$(met "$r" "$5")"
  fi
}

note "the archives: slim and as before (scripts/build-distro.sh --profile sandbox [--full])"
slim=$("$root/scripts/build-distro.sh" --profile sandbox | tail -n 1)
full=$("$root/scripts/build-distro.sh" --profile sandbox --full | tail -n 1)

work=$(mktemp -d /tmp/zarured-startup-bench.XXXXXX)
export ZARURED_WSL_STATE=$work/state
export PATH="$root/tools/wsl/stand-in:$PATH"
distro_root=$work/run/wsl/zarured
program_pid=""

# Process ids of what runs in the distribution (its root is the distribution's root, or
# below it; the stand-in's pivoted root reads as "/", so the directory itself is compared),
# but the stand-in's own (instance.py), which holds the instance and stops with it.
distro_pids() {
  local p
  {
    find /proc -mindepth 2 -maxdepth 2 -name root -lname "$distro_root*"
    find -L /proc -mindepth 2 -maxdepth 2 -name root -samefile "$distro_root"
  } 2>/dev/null | cut -d/ -f3 | sort -u | while read -r p; do
    grep -qzF -- "$root/tools/wsl/stand-in/instance.py" "/proc/$p/cmdline" 2>/dev/null && continue
    proc_alive "$p" && echo "$p"
  done
  return 0
}
nothing_runs() { [[ -z "$(distro_pids)" ]]; }
# SIGTERM to the guard (it stops dockerd first), or to dockerd when it runs alone; then waits
# for everything in the distribution to end.
stop_engine() {
  local pid guards=() daemons=()
  for pid in $(distro_pids); do
    proc_stat "$pid" || continue
    [[ $proc_name == zarured-guard ]] && guards+=("$pid")
    [[ $proc_name == dockerd ]] && daemons+=("$pid")
  done
  if ((${#guards[@]})); then
    kill -TERM "${guards[@]}" 2>/dev/null || true
  elif ((${#daemons[@]})); then
    kill -TERM "${daemons[@]}" 2>/dev/null || true
  fi
  wait_until "$stop_limit_s" nothing_runs && return 0
  echo "still running in the distribution after $stop_limit_s s: $(distro_pids); killing" >&2
  # shellcheck disable=SC2046
  kill -KILL $(distro_pids) 2>/dev/null || true
  wait_until 10 nothing_runs
}
stop_program() {
  if [[ -n $program_pid ]]; then
    kill -INT "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=""
  fi
}
cleanup() {
  stop_program
  stop_engine || true
  wsl --unregister zarured >/dev/null 2>&1 || true
  e2e_cleanup
  if findmnt -rn -o TARGET | grep -qF -- "$work/"; then
    echo "mounts left below $work; not removing it" >&2
  else
    rm -rf --one-file-system -- "$work"
  fi
}
trap cleanup EXIT
e2e_start_xvfb
mkdir -p "$work/run"
cd "$work/run"

pinged() { curl -sf -o /dev/null --max-time 1 http://127.0.0.1:2375/_ping; }
# Microseconds from $1 (now_us) to the engine's first answer.
wait_ready() {
  local started=$1
  wait_until --every 0.02 "$ready_limit_s" pinged || { echo "no answer on 127.0.0.1:2375 within $ready_limit_s s" >&2; exit 1; }
  echo $(($(now_us) - started))
}
# The program from its start to the engine's answer, then the program and the engine stopped.
# What the step before left to write goes to the disk first, so that no start pays for another's.
program_start() {
  local started
  sync
  started=$(now_us)
  "$program" </dev/null >>"$work/program.log" 2>&1 &
  program_pid=$!
  wait_ready "$started"
  stop_program
  stop_engine
}
use_archive() { ln -sfn "$1" "$work/run/zarured.tar.gz"; }
unregister() { wsl --unregister zarured >/dev/null; }

note "first start, import included: slim against as before, $first_runs runs each"
: >"$work/first.slim"
: >"$work/first.full"
: >"$work/import.slim"
: >"$work/import.full"
for ((r = 0; r < first_runs; r++)); do
  # Each run in another order, so that drift in the machine's load falls on both alike.
  order=(slim full)
  ((r % 2 == 0)) || order=(full slim)
  for which in "${order[@]}"; do
    if [[ $which == slim ]]; then use_archive "$slim"; else use_archive "$full"; fi
    program_start >>"$work/first.$which"
    unregister
    sync
    started=$(now_us)
    wsl --import zarured ./wsl zarured.tar.gz >/dev/null
    echo $(($(now_us) - started)) >>"$work/import.$which"
    unregister
  done
done

note "later start against dockerd's own start, $later_runs runs each"
use_archive "$slim"
wsl --import zarured ./wsl zarured.tar.gz >/dev/null
# The first engine start of a distribution makes the daemon's folders: a later start does not.
program_start >/dev/null
: >"$work/later.program"
: >"$work/later.dockerd"
for ((r = 0; r < later_runs; r++)); do
  order=(program dockerd)
  ((r % 2 == 0)) || order=(dockerd program)
  for which in "${order[@]}"; do
    if [[ $which == program ]]; then
      program_start >>"$work/later.program"
    else
      sync
      started=$(now_us)
      wsl -d zarured dockerd </dev/null >>"$work/dockerd.log" 2>&1 &
      timeout "$ready_limit_s" wsl -d zarured /bin/sh -c 'until docker version >/dev/null 2>&1; do sleep 0.02; done' ||
        { echo "dockerd did not answer on its unix socket within $ready_limit_s s" >&2; exit 1; }
      echo $(($(now_us) - started)) >>"$work/later.dockerd"
      stop_engine
    fi
  done
done
unregister

to_ms() { awk '{ printf "%d\n", $1 / 1000 }' "$1" >"$1.ms"; }
for f in first.slim first.full import.slim import.full later.program later.dockerd; do to_ms "$work/$f"; done
slim_bytes=$(stat -c %s -- "$slim")
full_bytes=$(stat -c %s -- "$full")
printf '| distribution archive (bytes) | %s | %s (as before) | %s | - |  |\n' "$slim_bytes" "$full_bytes" \
  "$(ratio "$slim_bytes" "$full_bytes")"
row "start-up: first start, import included, to /_ping through the guard (ms, median of $first_runs)" \
  "$work/first.slim.ms" "$work/first.full.ms" "archive as before" 0.6
row "start-up: the import alone (ms, median of $first_runs)" "$work/import.slim.ms" "$work/import.full.ms" \
  "archive as before" -
row "start-up: later start to /_ping through the guard (ms, median of $later_runs)" "$work/later.program.ms" \
  "$work/later.dockerd.ms" "dockerd's own start on its unix socket" 1.5
