#!/usr/bin/env bash
# Checks tools/e2e/close_window.py against a window of a small X client on a private Xvfb:
# the window gets WM_DELETE_WINDOW, also when the X server reads the request only after
# the script would have ended (a busy machine), and a bad window id fails.
set -euo pipefail
source "$(dirname -- "${BASH_SOURCE[0]}")/lib.sh"

close_window="$repo_root/tools/e2e/close_window.py"
python=/usr/bin/python3
work="$(mktemp -d /tmp/close-window-test.XXXXXX)"
xvfb_pid="" receiver_pid="" resume_pid=""
cleanup() {
    local pid
    for pid in "$resume_pid" "$receiver_pid" "$xvfb_pid"; do
        [[ -n $pid ]] || continue
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf -- "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <"$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"

# The receiver: a mapped window; prints its id, then one line per client message it gets.
"$python" - >"$work/received" <<'PY' &
import sys
from Xlib import X, display
d = display.Display()
screen = d.screen()
window = screen.root.create_window(0, 0, 100, 100, 0, screen.root_depth)
window.map()
d.sync()
print(hex(window.id), flush=True)
while True:
    e = d.next_event()
    if e.type == X.ClientMessage:
        print(d.get_atom_name(e.client_type), d.get_atom_name(e.data[1][0]), flush=True)
PY
receiver_pid=$!
wait_until 20 grep -q . "$work/received" || { echo "the receiver made no window" >&2; exit 1; }
window=$(head -n 1 "$work/received")

received() { (($(grep -c "^WM_PROTOCOLS WM_DELETE_WINDOW$" "$work/received") == $1)); }

check "exits 0" "$python" "$close_window" "$window"
check "the window gets WM_DELETE_WINDOW" wait_until 10 received 1

# The X server stops just before the request is written and goes on a second later: a
# script that ended meanwhile would have its request dropped with its connection.
stopping="$work/stopping.py"
cat >"$stopping" <<'PY'
import os, runpy, signal, sys
from Xlib.xobject.drawable import Window
send_event = Window.send_event
def stop_server_then_send(self, *args, **kwargs):
    os.kill(int(os.environ["XVFB_PID"]), signal.SIGSTOP)
    send_event(self, *args, **kwargs)
Window.send_event = stop_server_then_send
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
PY
# Whether the server then drops it depends on where it stopped: five times over.
for ((round = 2; round <= 6; round++)); do
    (sleep 1; kill -CONT "$xvfb_pid") &
    resume_pid=$!
    check "exits 0 with a late server ($round)" env XVFB_PID="$xvfb_pid" "$python" "$stopping" "$close_window" "$window"
    wait "$resume_pid" || true
    resume_pid=""
    check "the window gets WM_DELETE_WINDOW from a late server ($round)" wait_until 10 received "$round"
done

check_output "a window that does not exist fails" nonzero "BadWindow" "$python" "$close_window" 0x7fffff
check_output "no window id prints usage" 2 "^usage: close_window.py" "$python" "$close_window"

finish
