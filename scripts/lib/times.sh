# shellcheck shell=bash
# Source me: how long each part of the test command took, for the summary that scripts/test.sh
# prints at its end. A part is recorded as a line "SECONDS<TAB>STATUS<TAB>NAME" in
# $ZARURED_TIMES_FILE when that is set (scripts/test.sh sets it for the scripts it runs), and
# said on standard output either way.
#   timed NAME COMMAND...   runs COMMAND, records NAME with its time and status, returns its status;
#                           the parts that COMMAND records come before it, indented
#   times_part NAME [STATUS]  records NAME as the time since the last part ended (or the script began)
#   times_record NAME SECONDS STATUS   records a part timed elsewhere
#   times_table FILE        prints FILE's parts as a table, with their sum

times_mark=$SECONDS

times_record() {
  echo "${0##*/}: $1: $3 in $2 s"
  if [[ -n ${ZARURED_TIMES_FILE:-} ]]; then
    printf '%s\t%s\t%s%s\n' "$2" "$3" "${ZARURED_TIMES_INDENT:-}" "$1" >>"$ZARURED_TIMES_FILE"
  fi
}

times_part() {
  times_record "$1" "$((SECONDS - times_mark))" "${2:-passed}"
  times_mark=$SECONDS
}

timed() {
  local name=$1 began=$SECONDS status=0
  shift
  ZARURED_TIMES_INDENT="${ZARURED_TIMES_INDENT:-}  " "$@" || status=$?
  times_record "$name" "$((SECONDS - began))" "$( ((status == 0)) && echo passed || echo "failed ($status)")"
  times_mark=$SECONDS
  return "$status"
}

times_table() {
  [[ -s $1 ]] || { echo "no part was timed"; return 0; }
  awk -F '\t' '
    function clock(s) { return sprintf("%d:%02d", int(s / 60), s % 60) }
    { rows[NR] = $0; if (length($3) > width) width = length($3); if ($3 !~ /^  /) sum += $1 }
    END {
      if (width < 4) width = 4
      printf "%-" width "s  %7s  %7s  %s\n", "part", "seconds", "min:s", "status"
      for (i = 1; i <= NR; i++) {
        split(rows[i], f, "\t")
        printf "%-" width "s  %7d  %7s  %s\n", f[3], f[1], clock(f[1]), f[2]
      }
      printf "%-" width "s  %7d  %7s\n", "sum of the parts", sum, clock(sum)
    }' "$1"
}
