# Helpers that drive the Zarured window under Xvfb with xdotool and read it back
# from screenshots (tools/e2e/screen.py). Source after tools/e2e/lib.sh; set
# e2e_window (the window id) and e2e_shots (a directory for screenshots) first.
#
# Widgets are found by label in the window's widget map (src/ui/widget_map.hpp): call
# e2e_use_widget_map before starting the program, which then writes, after every frame
# that changed it, where it drew each labelled widget. A click checks the screenshot
# under the rectangle first, so that what is clicked is what is drawn.
#
# Layout the program fixes, for what the screenshots are read by: the left panel is
# 200 px wide, then a 6 px splitter; both panels have ImGui's default window padding (8 px).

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

# The navigation's buttons, and the heading of the page each shows.
readonly e2e_nav_captions=(Store Installed Instances Network Volumes)
readonly e2e_nav_headings=("Store page" "Installed page" "Instances page" "Network" "Volumes page")

# Clicks navigation button $1 (0 Store, 1 Installed, 2 Instances, 3 Network, 4 Volumes) and waits
# until the map holds that page's heading, so that widgets found next are the page's.
e2e_click_nav() {
  e2e_click_widget --kind button "${e2e_nav_captions[$1]}"
  e2e_wait_widget --kind heading "${e2e_nav_headings[$1]}" ||
    e2e_fail "the page ${e2e_nav_headings[$1]} did not show within ${e2e_widget_limit}s of the click"
}

# A widget shows in the map within a frame of being drawn; a page's shows within a second
# of its click; room for a busy machine (and for Wine).
readonly e2e_widget_limit=20
# The map is at most 64 KiB (widget_map_max_bytes); more is not read.
readonly e2e_widget_map_bytes=65536

# e2e_use_widget_map FILE [PROGRAM_PATH]: the program started next writes its widget map to
# FILE (a Linux path, read here); PROGRAM_PATH is how the program names it (the Windows
# program under Wine: wine_path FILE), FILE by default.
e2e_use_widget_map() {
  e2e_widget_map=$1
  rm -f -- "$e2e_widget_map"
  export ZARURED_WIDGET_MAP=${2:-$1}
}

# e2e_find_widget [--kind KIND] [--row ROW | --row-of LABEL] LABEL [N]: one look at the map;
# sets e2e_widget to "X Y WIDTH HEIGHT KIND ROW" of the N-th (from 0; default 0) widget
# labelled LABEL (of KIND, in row ROW, or in the row of the first widget labelled LABEL
# that is in a row), and e2e_widget_x and e2e_widget_y to its centre. False when none is.
e2e_find_widget() {
  local kind="" row="" row_of=""
  while (($#)); do
    case "$1" in
      --kind) kind=$2; shift 2 ;;
      --row) row=$2; shift 2 ;;
      --row-of) row_of=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local label=$1 index=${2:-0} x y width height
  [[ -n ${e2e_widget_map:-} ]] || e2e_fail "no widget map: call e2e_use_widget_map before starting the program"
  [[ -f $e2e_widget_map ]] || return 1
  # Through the environment: awk's -v would read backslashes in labels as escapes.
  e2e_widget=$(head -c "$e2e_widget_map_bytes" -- "$e2e_widget_map" |
    want_kind=$kind want_row=$row want_row_of=$row_of want_label=$label want_index=$index awk -F'\t' '
      NF == 8 { n++; kind[n] = $1; label[n] = $2; row[n] = $4; rect[n] = $5 " " $6 " " $7 " " $8 }
      END {
        want = ENVIRON["want_row"]
        if (ENVIRON["want_row_of"] != "") {
          for (i = 1; i <= n; i++) if (label[i] == ENVIRON["want_row_of"] && row[i] != "-") { want = row[i]; break }
          if (want == "") exit 1
        }
        found = 0
        for (i = 1; i <= n; i++) {
          if (label[i] != ENVIRON["want_label"]) continue
          if (ENVIRON["want_kind"] != "" && kind[i] != ENVIRON["want_kind"]) continue
          if (want != "" && row[i] != want) continue
          if (found++ == ENVIRON["want_index"] + 0) { print rect[i], kind[i], row[i]; exit 0 }
        }
        exit 1
      }') || return 1
  read -r x y width height _ <<<"$e2e_widget"
  e2e_widget_x=$((x + width / 2))
  e2e_widget_y=$((y + height / 2))
}

# e2e_wait_widget [OPTIONS] LABEL [N]: e2e_find_widget until it finds the widget, for at
# most e2e_widget_limit seconds.
e2e_wait_widget() {
  wait_until --every 0.2 "$e2e_widget_limit" e2e_find_widget "$@"
}

# e2e_widget_drawn NAME: takes a screenshot; true when it shows a widget of e2e_widget's kind
# in e2e_widget's rectangle (screen.py drawn; why not on standard error).
e2e_widget_drawn() {
  local x y width height kind
  read -r x y width height kind _ <<<"$e2e_widget"
  e2e_screenshot "$1"
  /usr/bin/python3 "$e2e_tools/screen.py" drawn "$e2e_shot" "$kind" --region "$x" "$y" $((x + width)) $((y + height))
}

# e2e_click_widget [OPTIONS] LABEL [N]: waits for the widget in the map (e2e_find_widget),
# checks the screenshot shows it there, and clicks its centre.
e2e_click_widget() {
  local what="$*"
  e2e_wait_widget "$@" || e2e_fail "no widget $what in the map within ${e2e_widget_limit}s: $(e2e_widget_labels)"
  # A frame drawn as the map was read may not be on the screen yet: a few looks.
  wait_until --every 0.2 2 e2e_widget_drawn "click-${what//[^A-Za-z0-9]/_}" 2>/dev/null ||
    e2e_widget_drawn "click-${what//[^A-Za-z0-9]/_}" ||
    e2e_fail "the map has $what at $e2e_widget, but the screenshot $e2e_shot does not show it there"
  e2e_click "$e2e_widget_x" "$e2e_widget_y"
}

# e2e_count_widgets [OPTIONS] LABEL: prints how many widgets the map holds that
# e2e_find_widget would find (its options).
e2e_count_widgets() {
  local count=0
  while e2e_find_widget "$@" "$count"; do
    count=$((count + 1))
  done
  echo "$count"
}

# e2e_widget_reads NAME WORD: takes a screenshot; true when the text in e2e_widget's rectangle
# reads WORD (OCR, nearly: screen.py read --expect).
e2e_widget_reads() {
  local x y width height
  read -r x y width height _ <<<"$e2e_widget"
  e2e_screenshot "$1"
  /usr/bin/python3 "$e2e_tools/screen.py" read "$e2e_shot" --region $((x - 2)) $((y - 2)) $((x + width + 2)) \
    $((y + height + 2)) --expect "$2" >/dev/null 2>&1
}

# The labels in the map, on one line: for a failure's message.
e2e_widget_labels() {
  [[ -f ${e2e_widget_map:-} ]] || { echo "(no map at ${e2e_widget_map:-?})"; return; }
  head -c "$e2e_widget_map_bytes" -- "$e2e_widget_map" | awk -F'\t' 'NF == 8 { printf "%s%s:%s", sep, $1, $2; sep = ", " }'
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

# e2e_type_into [OPTIONS] FIELD TEXT: clicks the text field FIELD (by its id, as
# e2e_click_widget finds it) and replaces its text with TEXT.
e2e_type_into() {
  local text=${*: -1}
  e2e_click_widget --kind field "${@:1:$#-1}"
  xdotool key --clearmodifiers ctrl+a
  sleep 0.2
  xdotool type --delay 40 "$text"
  sleep 0.2
}

# On the Network page: replaces the text of its field with $1, then clicks "Submit".
e2e_submit_network_text() {
  e2e_type_into server_url "$1"
  e2e_click_widget --kind button Submit
}
