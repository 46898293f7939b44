#!/usr/bin/env bash
# The Windows program's window under Wine on Xvfb, against the instant wsl.exe of
# tools/wsl/instant: 640x480 pixels at 96 dots per inch and 960x720 at 144 (the
# prefix's LogPixels), its text rastered at 1.5 times the size and its side panel
# 200 points wide, growing from there when dragged and never narrower than 96
# points; its widget map, written to a Z: path, is in pixels; closing the window ends the
# program with status 0.
# Usage: windows_window_test.sh ZARURED_EXE INSTANT_WSL_DIR WINE64 PREFIX_TEMPLATE START_DESKTOP_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=SCRIPTDIR/../../tools/e2e/lib.sh
source "$root/tools/e2e/lib.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/window.sh
source "$root/tools/e2e/window.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/scale.sh
source "$root/tools/e2e/scale.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/wine.sh
source "$root/tools/e2e/wine.sh"

(($# == 5)) || { echo "usage: $0 ZARURED_EXE INSTANT_WSL_DIR WINE64 PREFIX_TEMPLATE START_DESKTOP_EXE" >&2; exit 2; }
exe=$(realpath -- "$1")
instant_wsl_dir=$2
template=$4
start_desktop=$5
wine_use "$3"
work=$(mktemp -d /tmp/zarured-wine-window.XXXXXX)
e2e_shots=$work/shots
mkdir -p "$e2e_shots" "$work/cwd"
cleanup() {
  local status=$?
  set +e
  if ((status != 0)); then
    echo "--- program's standard output:"; cat "$work/cwd/out.txt" 2>/dev/null
    echo "--- program's standard error:"; cat "$work/cwd/err.txt" 2>/dev/null
    echo "--- screenshots in $e2e_shots"
  fi
  e2e_cleanup
  wine_end
  if ((status == 0)); then
    rm -rf --one-file-system -- "$work"
  else
    rm -rf --one-file-system -- "$work/prefix"
  fi
  exit "$status"
}
trap cleanup EXIT
export WINEPATH
WINEPATH=$(wine_path "$instant_wsl_dir")
e2e_start_xvfb
cd "$work/cwd"

# run_at DPI SCALE: starts the program in a prefix at DPI, measures its window at SCALE.
run_at() {
  local dpi=$1 scale=$2
  echo "-- at $dpi dots per inch"
  wine_prefix "$template" "$work/prefix" "$dpi"
  wine_start_desktop "$start_desktop"
  # The program names its widget map by its Windows path; the test reads it by its Linux one.
  e2e_use_widget_map "$work/widgets-$dpi.tsv" "$(wine_path "$work/widgets-$dpi.tsv")"
  "$wine" "$exe" </dev/null >out.txt 2>err.txt &
  pid=$!
  e2e_pids+=("$pid")
  e2e_window=$(e2e_wait_window Zarured 60 "$pid")
  scale_park_pointer
  sleep 1
  scale_measure "dpi-$dpi"
  scale_check "$scale"
}

close() {
  /usr/bin/python3 "$root/tools/e2e/close_window.py" "$e2e_window"
  e2e_wait_exit "$pid" 30
  ((e2e_status == 0)) || e2e_fail "exit status $e2e_status after closing the window"
  "$wineserver" -w
}

run_at 96 1
at_96=$scale_heading
scale_map_in_pixels 1
close
run_at 144 1.5
scale_compare "$at_96" "$scale_heading" 1.5
scale_drag_panel 1.5 200 60
scale_drag_panel 1.5 240 -600
scale_map_in_pixels 1.5
close
grep -qx 'Run docker' out.txt || e2e_fail "no start-up lines: $(cat out.txt)"
echo "PASS"
