#!/usr/bin/env bash
# The real program opens one window "Zarured" of 640x480 points and ends with
# status 0 when asked to close (at once, also while requests hang) or on Ctrl-C;
# without a display it ends with status 1. At 144 dots per inch (Xft.dpi) the
# window is 960x720 pixels, its text rastered at 1.5 times the size; its side
# panel grows from 200 points when dragged, and shrinks no further than 96 points;
# its widget map (ZARURED_WIDGET_MAP) is in pixels.
# Usage: window_test.sh ZARURED_BINARY [INSTANT_WSL_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=SCRIPTDIR/../../tools/e2e/lib.sh
source "$root/tools/e2e/lib.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/window.sh
source "$root/tools/e2e/window.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/scale.sh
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

echo "-- close while requests hang"
# A peer that takes connections and reads them, never answering: the Docker daemon's
# address on a free port, and the identity provider on 127.0.0.6:443.
cat >"$work/hang.py" <<'PY'
import socket, sys, threading
log = open(sys.argv[1], "a", buffering=1)
def serve(listener, name):
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=hold, args=(connection, name), daemon=True).start()
def hold(connection, name):
    if connection.recv(65536):
        log.write(name + "\n")
    while connection.recv(65536):
        pass
listeners = []
for name, address, port in (("docker", "127.0.0.1", 0), ("https", "127.0.0.6", 443)):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(8)
    listeners.append(listener)
    threading.Thread(target=serve, args=(listener, name), daemon=True).start()
print(listeners[0].getsockname()[1], flush=True)
threading.Event().wait()
PY
: >"$work/hang.log"
/usr/bin/python3 "$work/hang.py" "$work/hang.log" >"$work/hang.port" &
e2e_pids+=("$!")
# It starts within a second; its requests come as soon as the clicks are taken.
readonly hang_limit=10
wait_until "$hang_limit" test -s "$work/hang.port" || e2e_fail "the hanging peer did not start"
# Its widgets are clicked where it says it drew them.
e2e_use_widget_map "$work/widgets.tsv"
DOCKER_HOST="tcp://127.0.0.1:$(cat "$work/hang.port")" "$zarured" >out.txt 2>err.txt &
pid=$!
e2e_pids+=("$pid")
e2e_window=$(e2e_wait_window Zarured 30 "$pid")
# Installed: a list request that hangs.
e2e_click_nav 1
# Network: a metadata request whose TLS handshake hangs.
e2e_click_nav 3
e2e_submit_network_text 'https://127.0.0.6/x'
wait_until "$hang_limit" bash -c 'grep -q docker "$1" && grep -q https "$1"' _ "$work/hang.log" || true
grep -q docker "$work/hang.log" || e2e_fail "no list request reached the peer"
grep -q https "$work/hang.log" || e2e_fail "no metadata request reached the peer"
started=$(date +%s%N)
/usr/bin/python3 "$root/tools/e2e/close_window.py" "$e2e_window"
e2e_wait_exit "$pid" 10
took_ms=$((($(date +%s%N) - started) / 1000000))
[ "$e2e_status" -eq 0 ] || e2e_fail "exit status $e2e_status after closing the window with requests in flight"
# At once: well before any time limit of the requests (30 s and more).
((took_ms < 3000)) || e2e_fail "the program took $took_ms ms to end after the window closed"
echo "ended $took_ms ms after the close request"

echo "-- at 144 dots per inch"
echo 'Xft.dpi: 144' | xrdb -nocpp -merge
e2e_use_widget_map "$work/widgets-1.5.tsv"
"$zarured" >out.txt 2>err.txt &
pid=$!
e2e_pids+=("$pid")
e2e_window=$(e2e_wait_window Zarured 30 "$pid")
scale_park_pointer
scale_measure scale-1.5
scale_check 1.5
scale_compare "$at_scale_1" "$scale_heading" 1.5
scale_drag_panel 1.5 200 60
scale_drag_panel 1.5 240 -600
scale_map_in_pixels 1.5
/usr/bin/python3 "$root/tools/e2e/close_window.py" "$e2e_window"
e2e_wait_exit "$pid"
[ "$e2e_status" -eq 0 ] || e2e_fail "exit status $e2e_status after closing the window"

echo "PASS"
