#!/usr/bin/env bash
# The Windows wsl bridge (tools/wsl/windows-bridge) under Wine: every argument reaches
# the Unix program unchanged, in the Unix folder of the Windows working folder;
# standard input, output and error are handed on; the Unix program's exit status
# comes back, 137 when its shell was killed; no temporary folder is left behind.
# Usage: windows_wsl_bridge_test.sh WSL_EXE WINE64 PREFIX
set -euo pipefail
(($# == 3)) || { echo "usage: $0 WSL_EXE WINE64 PREFIX" >&2; exit 2; }
wsl_exe=$1
export WINEPREFIX=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/e2e/lib.sh"
source "$root/tools/e2e/wine.sh"
wine_use "$2"
work=$(mktemp -d /tmp/zarured-wsl-bridge.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/cwd"
temp_dir=$(wine_unix "$("$wine" cmd /c echo %TEMP% | tr -d '\r')")
# The bridge's folders for its status files in the Windows temporary folder.
count_folders() {
  local folder n=0
  for folder in "$temp_dir"/zarured-wsl-*; do
    [[ -e $folder ]] && n=$((n + 1))
  done
  echo "$n"
}
before=$(count_folders)

# The Unix program: its arguments one per line in brackets, its folder, what came on
# its standard input; exits as its first argument says.
cat >"$work/program" <<'PROGRAM'
#!/bin/sh
for a in "$@"; do printf '[%s]\n' "$a"; done
pwd
cat
echo "to standard error" >&2
case "$1" in
  exit=*) exit "${1#exit=}" ;;
  kill) kill -9 $PPID ;;
esac
PROGRAM
chmod +x "$work/program"
export ZARURED_UNIX_WSL=$work/program

run() {
  status=0
  (cd "$work/cwd" && echo "from standard input" | "$wine" "$wsl_exe" "$@" >"$work/out" 2>"$work/err") || status=$?
}

args=(exit=7 'two words' '' 'a"b' '\' 'back\slash\' '\"' '$HOME' '`id`' ';' '*' 'ü' '-d' 'zarured')
run "${args[@]}"
((status == 7)) || e2e_fail "exit status $status, expected 7"
expected=$( (for a in "${args[@]}"; do printf '[%s]\n' "$a"; done; echo "$work/cwd"; echo "from standard input"))
[[ "$(cat "$work/out")" == "$expected" ]] || e2e_fail "output: $(cat "$work/out")"
grep -qx "to standard error" "$work/err" || e2e_fail "standard error: $(cat "$work/err")"

for code in 0 1 255; do
  run "exit=$code"
  ((status == code)) || e2e_fail "exit status $status, expected $code"
done

run kill
((status == 137)) || e2e_fail "exit status $status after the shell was killed, expected 137"
grep -q 'ended without an exit status' "$work/err" || e2e_fail "no word of the killed shell: $(cat "$work/err")"

after=$(count_folders)
((after == before)) || e2e_fail "temporary folders left: $before before, $after after"
echo "PASS"
