# Helpers that drive the Zarured window under Xvfb with xdotool and read it back
# from screenshots (tools/e2e/screen.py). Source after tools/e2e/lib.sh; set
# e2e_window (the window id) and e2e_shots (a directory for screenshots) first.
#
# Layout the program fixes: the left panel is 200 px wide, then a 6 px splitter;
# both panels have ImGui's default window padding (8 px). With 16 px text a button
# is 22 px high and items are 4 px apart, so navigation button i (0-based) is
# centred at about x=30, y=19+26*i.

e2e_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly e2e_central_x=206  # left edge of the central panel
e2e_shot_count=0

# Moves the pointer to X Y in the window, clicks the left button, and moves the
# pointer to an empty corner again (a hovered widget changes colour).
e2e_click() {
  xdotool mousemove --window "$e2e_window" "$1" "$2"
  sleep 0.2
  xdotool click 1
  sleep 0.2
  e2e_park_pointer
}

e2e_park_pointer() {
  e2e_park_pointer_at 630 470
}

e2e_park_pointer_at() {
  xdotool mousemove --window "$e2e_window" "$1" "$2"
}

# Clicks navigation button $1 (0 Store, 1 Installed, 2 Instances, 3 Network).
e2e_click_nav() {
  e2e_click 30 $((19 + 26 * $1))
}

# Takes a screenshot of the window into e2e_shot (a path below e2e_shots).
e2e_screenshot() {
  e2e_shot_count=$((e2e_shot_count + 1))
  e2e_shot=$(printf '%s/%02d-%s.png' "$e2e_shots" "$e2e_shot_count" "${1:-shot}")
  import -window "$e2e_window" "$e2e_shot"
}

# e2e_bands IMAGE KIND X0 Y0 X1 Y1: prints the bands of KIND pixels in the region (screen.py).
e2e_bands() {
  /usr/bin/python3 "$e2e_tools/screen.py" bands "$1" "$2" --region "$3" "$4" "$5" "$6"
}

# e2e_columns IMAGE KIND X0 Y0 X1 Y1: prints the runs of columns of KIND pixels in the region,
# left to right (screen.py columns): the buttons of one row.
e2e_columns() {
  /usr/bin/python3 "$e2e_tools/screen.py" columns "$1" "$2" --region "$3" "$4" "$5" "$6"
}

# e2e_wait_bands NAME TIMEOUT KIND X0 Y0 X1 Y1 TEST: takes screenshots, half a second
# apart, until TEST (a shell command run with the bands on its standard input)
# succeeds, then sets e2e_found to the bands and e2e_shot to the screenshot. Fails
# after TIMEOUT seconds. Not in a command substitution: it sets variables.
e2e_wait_bands() {
  local name=$1 timeout=$2 kind=$3
  shift 2
  wait_until --every 0.5 "$timeout" e2e_bands_shown "$name" "$@" && return 0
  echo "last $kind bands in $e2e_shot: ${e2e_found:-none}" >&2
  return 1
}

# One screenshot for e2e_wait_bands: NAME KIND X0 Y0 X1 Y1 TEST.
e2e_bands_shown() {
  e2e_screenshot "$1"
  e2e_found=$(e2e_bands "$e2e_shot" "$2" "$3" "$4" "$5" "$6")
  printf '%s\n' "$e2e_found" | bash -c "$7"
}

# On the Network page: replaces the text of the field above "Submit" (whose band is
# $1 $2 $3 $4: x0 y0 x1 y1) with $5, then clicks "Submit".
e2e_submit_network_text() {
  # The text field lies just above "Submit": 22 px high, 4 px apart.
  e2e_click $(($1 + 60)) $(($2 - 4 - 11))
  xdotool key --clearmodifiers ctrl+a
  sleep 0.2
  xdotool type --delay 40 "$5"
  sleep 0.2
  e2e_click $((($1 + $3) / 2)) $((($2 + $4) / 2))
}
