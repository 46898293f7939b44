#!/usr/bin/env bash
# The real program opens one window "Zarured" of 640x480 points and ends with
# status 0 when asked to close or on Ctrl-C; without a display it ends with
# status 1. At 144 dots per inch (Xft.dpi) the window is 960x720 pixels, its text
# rastered at 1.5 times the size; its side panel grows from 200 points when
# dragged, and shrinks no further than 96 points.
# Usage: window_test.sh ZARURED_BINARY [FAKE_WSL_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/e2e/lib.sh"
source "$root/tools/e2e/window.sh"
source "$root/tools/e2e/scale.sh"
show_output() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -f "${work:-}/err.txt" ]; then
    echo "--- program's standard output:" && cat "$work/out.txt"
    echo "--- program's standard error:" && cat "$work/err.txt"
    echo "--- screenshots in $work/shots"
  fi
  e2e_cleanup
  if [ "$status" -eq 0 ] && [ -n "${work:-}" ]; then
    rm -rf -- "$work"
  fi
}
trap show_output EXIT

zarured=$1
if [ $# -ge 2 ]; then
  export PATH="$2:$PATH"
fi
work=$(mktemp -d)
cd "$work"
e2e_shots=$work/shots
mkdir -p "$e2e_shots"

echo "-- without a display"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$zarured" >out.txt 2>err.txt || status=$?
[ "$status" -eq 1 ] || e2e_fail "exit status $status without a display, expected 1"
grep -q '^Error: ' err.txt || e2e_fail "no 'Error: ' line: $(cat err.txt)"

e2e_start_xvfb -noreset

echo "-- close request"
"$zarured" >out.txt 2>err.txt &
pid=$!
e2e_pids+=("$pid")
window=$(e2e_wait_window Zarured 30 "$pid")
e2e_window=$window
scale_park_pointer
sleep 0.5
scale_measure scale-1
scale_check 1
at_scale_1=$scale_heading
scale_drag_panel 1 200 40
scale_drag_panel 1 240 -400
/usr/bin/python3 "$root/tools/e2e/close_window.py" "$window"
e2e_wait_exit "$pid"
[ "$e2e_status" -eq 0 ] || e2e_fail "exit status $e2e_status after closing the window: $(cat err.txt)"
[ ! -e imgui.ini ] || e2e_fail "imgui.ini was written"

echo "-- Ctrl-C"
"$zarured" >out.txt 2>err.txt &
pid=$!
e2e_pids+=("$pid")
e2e_wait_window Zarured 30 "$pid" >/dev/null
kill -INT "$pid"
e2e_wait_exit "$pid"
[ "$e2e_status" -eq 0 ] || e2e_fail "exit status $e2e_status after SIGINT"

echo "-- at 144 dots per inch"
echo 'Xft.dpi: 144' | xrdb -nocpp -merge
"$zarured" >out.txt 2>err.txt &
pid=$!
e2e_pids+=("$pid")
e2e_window=$(e2e_wait_window Zarured 30 "$pid")
scale_park_pointer
sleep 0.5
scale_measure scale-1.5
scale_check 1.5
scale_compare "$at_scale_1" "$scale_heading" 1.5
scale_drag_panel 1.5 200 60
scale_drag_panel 1.5 240 -600
/usr/bin/python3 "$root/tools/e2e/close_window.py" "$e2e_window"
e2e_wait_exit "$pid"
[ "$e2e_status" -eq 0 ] || e2e_fail "exit status $e2e_status after closing the window"

echo "PASS"
