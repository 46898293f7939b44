#!/usr/bin/env bash
# The engine stopped, started and restarted from the window of the real program under Xvfb,
# with the wsl stand-in and the distribution archive (the steps of journey_steps.sh for the
# start-up): "Stop engine" with two running containers asks once, then nothing answers on
# 127.0.0.1:2375, the instance and all its processes are gone and the window is idle (no
# connection to the port, no child process, no CPU over 10 s); "Start engine" brings the
# version back within 15 s with the --restart=always container running again; "Restart
# engine" does both; the distribution ended from outside (wsl --terminate) shows as stopped on
# its own with "Start engine" and nothing starts it; closing the window after a Start leaves
# the engine running. It prints the memory the instance held before the stop and the times
# from the click on "Start engine" to a ready engine.
#
# Usage: engine_test.sh ZARURED_BINARY [--archive FILE]
# Without a registry answering on 127.0.0.1:25000 it starts one of its own.
# Needs root (the wsl stand-in) and a free port 2375.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=SCRIPTDIR/../../tools/e2e/lib.sh
source "$root/tools/e2e/lib.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/window.sh
source "$root/tools/e2e/window.sh"
# shellcheck source=SCRIPTDIR/../../scripts/lib/proc.sh
source "$root/scripts/lib/proc.sh"
# shellcheck source=SCRIPTDIR/journey_steps.sh
source "$here/journey_steps.sh"

usage() {
  echo "usage: $0 ZARURED_BINARY [--archive FILE]" >&2
  exit 2
}
(($# >= 1)) || usage
zarured=$(realpath -- "$1")
shift
archive=""
while (($#)); do
  case "$1" in
    --archive) (($# >= 2)) || usage; archive=$2; shift 2 ;;
    *) usage ;;
  esac
done
((EUID == 0)) || e2e_fail "needs root: the wsl stand-in uses mount namespaces and chroot"

# A started engine answers with its version within this time of the click.
readonly engine_ready_limit=15
# The stop: the guard stops dockerd, which gives the containers its 10 s grace and stops them;
# then the instance ends.
readonly engine_stop_limit=60
# How long the stopped window is watched for requests and CPU.
readonly idle_seconds=10
readonly always=zarured-engine-always
readonly once=zarured-engine-once

docker_() { timeout "$journey_click_limit" /usr/bin/docker -H "${journey_api#http://}" "$@"; }

# The label of the engine line while the engine answers: the selectable that opens its popup.
engine_line_label() {
  [[ -f $e2e_widget_map ]] || return 1
  head -c "$e2e_widget_map_bytes" -- "$e2e_widget_map" |
    awk -F'\t' 'NF == 8 && $1 == "selectable" && $2 ~ /^Engine [0-9]/ { print $2; found = 1; exit } END { exit !found }'
}

# engine_line_shows REGEX: true once the engine line's label matches REGEX.
engine_line_shows() {
  local label
  label=$(engine_line_label) && [[ $label =~ $1 ]]
}

# Opens the engine's popup with a click on its line.
open_popup() {
  local label
  wait_until --every 0.2 "$journey_click_limit" engine_line_label >/dev/null ||
    e2e_fail "no engine line that opens a popup: $(e2e_widget_labels)"
  label=$(engine_line_label)
  e2e_click_widget --kind selectable "$label"
  e2e_wait_widget --kind button "Stop engine" || e2e_fail "the popup did not open: $(e2e_widget_labels)"
}

# The CPU ticks (user and system) process $1 has used.
cpu_ticks() {
  local stat rest
  stat=$(<"/proc/$1/stat")
  rest=${stat##*) }
  read -r -a fields <<<"$rest"
  echo $((fields[11] + fields[12]))
}

# Ready: the version answers.
engine_answers() {
  curl -sf -o /dev/null --max-time "$journey_request_limit" "$journey_api/v1.40/version"
}

nothing_answers() {
  ! curl -s -o /dev/null --max-time 2 "$journey_api/_ping"
}

container_running() {
  [[ "$(docker_ inspect -f '{{.State.Running}}' "$1" 2>/dev/null)" == true ]]
}

# The engine's processes are all gone and WSL lists no running distribution.
instance_gone() {
  journey_all_ended && [[ -z "$(wsl --list --running)" ]]
}

# journey_distro_pids' resident memory together, in kB.
instance_rss_kb() {
  local pid sum=0 kb
  for pid in $(journey_distro_pids); do
    kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || continue
    sum=$((sum + ${kb:-0}))
  done
  echo "$sum"
}

# start_engine NAME: clicks "Start engine" and waits for the version; prints the time.
start_engine() {
  local clicked ready
  e2e_click_widget --kind button "Start engine"
  clicked=$(wait_now_us)
  wait_until --every 0.1 "$engine_ready_limit" engine_answers ||
    e2e_fail "$1: the engine did not answer within $engine_ready_limit s of Start engine"
  ready=$((($(wait_now_us) - clicked) / 1000))
  wait_until --every 0.2 "$journey_click_limit" engine_line_shows '^Engine [0-9]' ||
    e2e_fail "$1: the line does not show the version: $(e2e_widget_labels)"
  echo "$1: the engine answered ${ready} ms after the click on Start engine; the line shows it $((($(wait_now_us) - clicked) / 1000)) ms after"
}

journey_archive "$archive"
journey_init
trap 'status=$?; set +e; pkill_listener; journey_cleanup "$status"; exit "$status"' EXIT
trap 'exit 1' INT TERM
listener_pid=""
pkill_listener() {
  if [[ -n $listener_pid ]]; then
    kill "$listener_pid" 2>/dev/null
    wait "$listener_pid" 2>/dev/null
    listener_pid=""
  fi
  return 0
}

step "registry mirror on $journey_registry"
if ! curl -sf -o /dev/null --max-time "$journey_request_limit" "http://$journey_registry/v2/"; then
  "$journey_root/tools/peers/docker-peer.sh" mirror "$journey_work/mirror" --port 23763 --registry-port 25000 >/dev/null
  journey_own_mirror=true
fi

step "start-up: the program launches the guard, which starts dockerd"
e2e_start_xvfb
cd "$journey_cwd"
"$zarured" </dev/null >out.txt 2>err.txt &
journey_program_pid=$!
e2e_pids+=("$journey_program_pid")
journey_startup
journey_daemon
docker_ pull nextcloud:latest >/dev/null || e2e_fail "docker pull nextcloud:latest failed"
docker_ run -d --restart=always --name "$always" nextcloud:latest >/dev/null || e2e_fail "docker run $always failed"
docker_ run -d --name "$once" nextcloud:latest >/dev/null || e2e_fail "docker run $once failed"
wait_until --every 0.2 "$journey_click_limit" engine_line_shows ', 2 running' ||
  e2e_fail "the engine line does not count 2 running: $(e2e_widget_labels)"

step "Stop engine with two running containers: asked once"
e2e_park_pointer
open_popup
echo "the instance held $(instance_rss_kb) kB resident before the stop;" \
  "the guard reads: $(wsl -d zarured -e "$journey_guard" --memory | tr '\n' ' ')"
e2e_click_widget --kind button "Stop engine"
e2e_wait_widget --kind text "Stop the engine and its 2 running containers?" ||
  e2e_fail "the stop was not asked: $(e2e_widget_labels)"
container_running "$always" || e2e_fail "the question stopped something already"
e2e_click_widget --kind button "Stop engine"
asked=$(wait_now_us)
wait_until --every 0.2 "$engine_stop_limit" nothing_answers ||
  e2e_fail "127.0.0.1:2375 still answers $engine_stop_limit s after Stop engine"
wait_until --every 0.2 "$engine_stop_limit" instance_gone ||
  e2e_fail "the instance still runs after Stop engine: $(journey_distro_pids); $(wsl --list --running)"
echo "the engine and its instance were gone $((($(wait_now_us) - asked) / 1000)) ms after Stop engine"
e2e_wait_widget --kind text "Engine stopped" || e2e_fail "the line does not say Engine stopped: $(e2e_widget_labels)"
e2e_wait_widget --kind button "Start engine" || e2e_fail "no Start engine: $(e2e_widget_labels)"
e2e_find_widget --kind text "The engine is stopped: its lists come back when it starts." ||
  e2e_fail "the lists do not say why they are empty: $(e2e_widget_labels)"
! e2e_find_widget --kind status "Stop engine failed" || e2e_fail "the stop failed: $(e2e_widget_labels)"

step "a stopped engine: the window is idle for $idle_seconds s"
# Whatever would ask the engine connects here; the listener counts the connections.
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 2375)); s.listen(16); s.settimeout(0.2)
n = 0; end = time.monotonic() + float(sys.argv[1])
print("listening", flush=True)
while time.monotonic() < end:
    try:
        c, _ = s.accept(); n += 1; c.close()
    except socket.timeout:
        pass
print(n, flush=True)
' "$idle_seconds" >"$journey_work/connections" &
listener_pid=$!
wait_until 5 grep -q listening "$journey_work/connections" || e2e_fail "the counting listener did not start"
ticks_before=$(cpu_ticks "$journey_program_pid")
sleep "$idle_seconds"
ticks_after=$(cpu_ticks "$journey_program_pid")
wait "$listener_pid" || true
listener_pid=""
connections=$(tail -n 1 "$journey_work/connections")
echo "over $idle_seconds s: $connections connections to 127.0.0.1:2375, $((ticks_after - ticks_before)) CPU ticks"
[[ $connections == 0 ]] || e2e_fail "the stopped window connected to 127.0.0.1:2375 $connections times"
((ticks_after - ticks_before <= 1)) || e2e_fail "the stopped window used $((ticks_after - ticks_before)) CPU ticks"
[[ -z "$(pgrep -P "$journey_program_pid")" ]] || e2e_fail "the window runs children: $(pgrep -a -P "$journey_program_pid")"

step "Start engine: the version back, the --restart=always container with it"
start_engine "first start"
wait_until --every 0.2 "$journey_click_limit" container_running "$always" ||
  e2e_fail "$always (--restart=always) does not run again"
! container_running "$once" || e2e_fail "$once runs again without a restart policy"

step "Restart engine"
guard_before=$(journey_instance_listener 2375) || e2e_fail "no guard after the start"
open_popup
e2e_click_widget --kind button "Restart engine"
clicked=$(wait_now_us)
restarted() { local pid; pid=$(journey_instance_listener 2375) && [[ $pid != "$guard_before" ]] && engine_answers; }
wait_until --every 0.1 $((engine_stop_limit + engine_ready_limit)) restarted ||
  e2e_fail "the engine did not come back within $((engine_stop_limit + engine_ready_limit)) s of Restart engine"
echo "restart: a new engine answered $((($(wait_now_us) - clicked) / 1000)) ms after the click"
wait_until --every 0.2 "$journey_click_limit" container_running "$always" ||
  e2e_fail "$always does not run again after the restart"
wait_until --every 0.2 "$journey_click_limit" engine_line_shows '^Engine [0-9]' ||
  e2e_fail "the line does not show the version after the restart: $(e2e_widget_labels)"

step "the distribution ended from outside: stopped on its own, nothing starts it"
wsl --terminate zarured >/dev/null || e2e_fail "wsl --terminate zarured failed"
e2e_wait_widget --kind text "Engine stopped on its own" ||
  e2e_fail "the line does not say the engine stopped on its own: $(e2e_widget_labels)"
e2e_find_widget --kind button "Start engine" || e2e_fail "no Start engine: $(e2e_widget_labels)"
sleep "$idle_seconds"
nothing_answers || e2e_fail "something started the engine without the user"
[[ -z "$(wsl --list --running)" ]] || e2e_fail "the distribution runs again: $(wsl --list --running)"

step "Start engine again, then close the window: the engine keeps running"
start_engine "later start"
/usr/bin/python3 "$e2e_tools/close_window.py" "$e2e_window"
e2e_wait_exit "$journey_program_pid" "$journey_close_limit"
[[ $e2e_status == 0 ]] || e2e_fail "exit status $e2e_status after closing the window"
sleep 1
engine_answers || e2e_fail "the engine no longer answers after the window closed"
journey_guard_pid=$(journey_instance_listener 2375) || e2e_fail "no guard after the window closed"
journey_dockerd_pid=$(journey_find_dockerd "$journey_guard_pid")
docker_ rm -f "$always" "$once" >/dev/null || e2e_fail "docker rm -f failed"
journey_stop_daemon

step "done"
echo "PASS in $((SECONDS - journey_started)) s"
