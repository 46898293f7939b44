# Helpers for end-to-end tests of the real window under Xvfb. Source it.
# Every process started here is stopped by its process id.

# shellcheck source=SCRIPTDIR/../../scripts/lib/wait.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/lib/wait.sh"

e2e_pids=()

e2e_cleanup() {
  local pid
  for pid in "${e2e_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${e2e_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts a private Xvfb and exports DISPLAY. Arguments go to Xvfb (-noreset keeps
# the X resources that xrdb sets after the last client has gone).
e2e_start_xvfb() {
  local fifo display_number
  fifo=$(mktemp -u) && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp "$@" 3>"$fifo" >/dev/null 2>&1 &
  e2e_pids+=($!)
  read -r -t 20 display_number <"$fifo" || e2e_fail "Xvfb did not start"
  rm -f "$fifo"
  export DISPLAY=":$display_number"
}

# What the threads of process $1 are doing, on standard error: for a failure that waited on it in vain.
e2e_dump_stacks() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  echo "---- threads of process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null))" >&2
  timeout 60 gdb -batch -nx -p "$pid" -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^(Thread|#)' >&2 || true
}

# Prints the id of the only window named exactly $1, waiting up to $2 seconds
# while process $3 (if given) runs.
e2e_wait_window() {
  local name=$1 timeout=${2:-30} pid=${3:-}
  e2e_window_found=""
  if ! wait_until "$timeout" e2e_window_shown "$name" "$pid"; then
    [ -n "$pid" ] && e2e_dump_stacks "$pid"
    e2e_fail "no window named $name within ${timeout}s"
  fi
  echo "$e2e_window_found"
}

# One look for e2e_wait_window: sets e2e_window_found when exactly one window is named $1;
# fails the test when process $2 (if given) has ended, or when several windows are so named.
e2e_window_shown() {
  local name=$1 pid=$2 ids count
  if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
    e2e_fail "process $pid ended before its window $name appeared"
  fi
  ids=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null || true)
  count=$(printf '%s' "$ids" | grep -c . || true)
  if [ "$count" -gt 1 ]; then
    e2e_fail "$count windows named $name"
  fi
  [ "$count" -eq 1 ] || return 1
  e2e_window_found=$ids
}

# Waits up to $2 seconds for child process $1 to end; sets e2e_status to its exit status.
e2e_wait_exit() {
  local pid=$1 timeout=${2:-20}
  if ! wait_until "$timeout" e2e_ended "$pid"; then
    e2e_dump_stacks "$pid"
    e2e_fail "process $pid still running after ${timeout}s"
  fi
  e2e_status=0
  wait "$pid" || e2e_status=$?
}

# True once process $1 has ended (the shell reaps its children and keeps their status for wait).
e2e_ended() {
  ! kill -0 "$1" 2>/dev/null
}
