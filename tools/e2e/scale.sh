# shellcheck shell=bash
# shellcheck disable=SC2154 # e2e_* come from tools/e2e/lib.sh and window.sh
# Points, not pixels: measures the Zarured window at one content scale and
# compares two scales. Source after tools/e2e/lib.sh and tools/e2e/window.sh; set
# e2e_window and e2e_shots first. The window shows its first page (Store), the
# pointer away from it.

# Moves the pointer into the window's bottom right corner, away from every widget.
scale_park_pointer() {
  local geometry
  geometry=$(xdotool getwindowgeometry "$e2e_window" | sed -n 's/.*Geometry: //p')
  e2e_park_pointer_at $((${geometry%x*} - 10)) $((${geometry#*x} - 10))
}

# A window just shown has drawn its first frame within a second; room for a busy machine.
readonly scale_draw_limit=10

# scale_measure NAME: sets scale_width and scale_height (the window's inner size in
# pixels) and scale_heading ("X0 Y0 X1 Y1 PIXELS": the band of full-strength text
# pixels of the Store page's heading, right of the side panel, above the button),
# taking screenshots until the heading is drawn.
scale_measure() {
  wait_until --every 0.2 "$scale_draw_limit" scale_look "$1" ||
    e2e_fail "no heading found in $e2e_shot within $scale_draw_limit s"
  echo "$1: ${scale_width}x$scale_height, heading band $scale_heading"
}

# One screenshot for scale_measure; true when it shows the heading.
scale_look() {
  local geometry
  geometry=$(xdotool getwindowgeometry "$e2e_window" | sed -n 's/.*Geometry: //p')
  scale_width=${geometry%x*}
  scale_height=${geometry#*x}
  e2e_screenshot "$1"
  # From 88 points: right of the navigation buttons' text, left of the narrowest panel's heading;
  # down to 64 points: the engine line above it, then the heading, the tallest text there.
  scale_heading=$(e2e_bands "$e2e_shot" text $((scale_width * 88 / 640)) 0 "$scale_width" $((scale_height * 64 / 480)) |
    awk '{ h = $4 - $2; if (h > best) { best = h; line = $0 } } END { if (line != "") print line }')
  [[ -n $scale_heading ]]
}

# scale_check SCALE: the window measured last is 640x480 points at SCALE pixels per
# point, and its side panel is 200 points wide: the heading begins 214 points in
# (200 panel, 6 splitter, 8 padding; up to 4 px more for the glyph's side bearing).
scale_check() {
  local scale=$1 x0
  [[ "${scale_width}x$scale_height" == "$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 640 * s, 480 * s }')" ]] ||
    e2e_fail "window of ${scale_width}x$scale_height pixels at scale $scale"
  read -r x0 _ <<<"$scale_heading"
  awk -v s="$scale" -v x="$x0" 'BEGIN { d = x - 214 * s; exit !(d >= 0 && d <= 4) }' ||
    e2e_fail "at scale $scale the heading begins at x=$x0, expected $(awk -v s="$scale" 'BEGIN { print 214 * s }')"
}

# scale_compare BAND1 BAND2 RATIO: the heading's text of BAND2 is RATIO times as high
# as that of BAND1 (within 10 %), and rastered at that size rather than stretched:
# it holds at least RATIO² times as many full-strength pixels (larger glyphs have
# thicker cores; a smooth stretch of the smaller text, as Windows does for programs
# unaware of the scale, blurs them away: 32 pixels where the crisp text has 672).
scale_compare() {
  local y0 y1 n1 h1 n2 h2
  read -r _ y0 _ y1 n1 <<<"$1"
  h1=$((y1 - y0))
  read -r _ y0 _ y1 n2 <<<"$2"
  h2=$((y1 - y0))
  awk -v h1="$h1" -v h2="$h2" -v r="$3" 'BEGIN { q = h2 / h1; exit !(q >= 0.9 * r && q <= 1.1 * r) }' ||
    e2e_fail "heading text $h1 px high, then $h2 px: not $3 times"
  awk -v n1="$n1" -v n2="$n2" -v r="$3" 'BEGIN { exit !(n2 >= n1 * r * r) }' ||
    e2e_fail "heading text of $n1 full-strength pixels, then $n2: fewer than $3² times as many (blurred?)"
}

# scale_drag_panel SCALE WIDTH DX: drags the splitter of the side panel, now WIDTH
# points wide, DX pixels across (not past the window's left edge); the panel then
# is WIDTH + DX / SCALE points wide but never below 96, and the heading begins
# 14 points right of it (scale_check).
scale_drag_panel() {
  local scale=$1 width=$2 dx=$3 x target y expected x0
  x=$(awk -v s="$scale" -v w="$width" 'BEGIN { printf "%d", (w + 3) * s }')
  target=$((x + dx < 5 ? 5 : x + dx))
  y=$((scale_height / 2))
  xdotool mousemove --window "$e2e_window" "$x" "$y"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.3
  xdotool mousemove --window "$e2e_window" $(((x + target) / 2)) "$y"
  sleep 0.3
  xdotool mousemove --window "$e2e_window" "$target" "$y"
  sleep 0.3
  xdotool mouseup 1
  sleep 0.3
  scale_park_pointer
  sleep 0.5
  scale_measure "dragged-$dx"
  read -r x0 _ <<<"$scale_heading"
  expected=$(awk -v s="$scale" -v w="$width" -v d=$((target - x)) \
    'BEGIN { w += d / s; if (w < 96) w = 96; printf "%d", (w + 14) * s }')
  ((x0 >= expected - 1 && x0 <= expected + 5)) ||
    e2e_fail "dragging the splitter of a $width-point panel $dx px: heading at x=$x0, expected $expected"
}

# scale_map_in_pixels SCALE: the window's widget map (e2e_use_widget_map before the program
# started) is in pixels, as xdotool's clicks are: "Network", clicked where the map says it is,
# shows its page, whose heading the map has as high as its text at SCALE pixels per point
# (24 points), where the screenshot shows it.
scale_map_in_pixels() {
  local height
  e2e_click_nav 3
  e2e_find_widget --kind heading Network || e2e_fail "no heading Network in the map: $(e2e_widget_labels)"
  read -r _ _ _ height _ <<<"$e2e_widget"
  awk -v s="$1" -v h="$height" 'BEGIN { exit !(h >= 24 * s && h <= 36 * s) }' ||
    e2e_fail "the heading is $height px high in the map at $1 pixels per point: $e2e_widget"
  e2e_widget_drawn "network-$1" || e2e_fail "the heading Network is not drawn where the map says ($e2e_widget)"
}
