# shellcheck shell=bash
# Helpers for end-to-end tests of the Windows program under Wine. Source it after
# tools/e2e/lib.sh (wine_no_crash_debugger alone needs nothing else: scripts/test-windows.sh
# uses it too).

# wine_use WINE: the Wine loader (wine64) and its wineserver; Wine stays quiet and
# installs nothing into the prefix beyond what the test puts there.
wine_use() {
  wine=$1
  wineserver=$(dirname -- "$wine")/wineserver
  [[ -x $wineserver ]] || wineserver=$(command -v wineserver)
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
}

# wine_no_crash_debugger WINE: names a crash debugger that is not there in $WINEPREFIX, so that a
# program that crashes ends with its exception's code, as on Windows with no debugger attached.
# Wine hands a crash to its own debugger (winedbg) by default, and the program then ends with
# status 0, which CTest counts as a pass (test windows_crash).
wine_no_crash_debugger() {
  "$1" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
    /d no-debugger-for-tests.exe /f </dev/null >/dev/null 2>&1
}

# wine_prefix TEMPLATE DIR [DPI]: a Wine prefix of the test's own in DIR, copied from
# the prefix TEMPLATE (made by wineboot), at DPI dots per inch (LogPixels; default 96),
# with no crash debugger, and exports WINEPREFIX. The prefix's wine server has ended when it
# returns.
wine_prefix() {
  local template=$1 dir=$2 dpi=${3:-96} key
  [[ -f $template/system.reg ]] || e2e_fail "no Wine prefix in $template"
  rm -rf --one-file-system -- "$dir"
  cp -a -- "$template" "$dir"
  export WINEPREFIX=$dir
  for key in 'HKCU\Control Panel\Desktop' 'HKCU\Software\Wine\Fonts'; do
    "$wine" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null || e2e_fail "cannot set LogPixels in $dir"
  done
  wine_no_crash_debugger "$wine" || e2e_fail "cannot turn the crash debugger off in $dir"
  "$wineserver" -w
}

# wine_start_desktop START_DESKTOP_EXE: starts the prefix's desktop on $DISPLAY and waits until it
# takes input (tools/wine-desktop), before the test's program opens the first window there, as
# Windows has its desktop before any program starts. Wine would start it for that window, but gives
# it only 10 s: a new prefix's desktop on a busy machine can take longer, and the program's first
# window then fails ("Failed to create helper window").
# At most wine_desktop_seconds: a desktop that takes no input in two minutes is stuck.
readonly wine_desktop_seconds=120
wine_start_desktop() {
  "$wine" "$1" "$wine_desktop_seconds" </dev/null || e2e_fail "the Wine prefix's desktop did not start"
}

# wine_path PATH: PATH as Wine names it (the Z: drive is the Unix root).
wine_path() {
  local path
  path=$(realpath -m -- "$1")
  printf 'Z:%s\n' "${path//\//\\}"
}

# wine_unix PATH: the Unix path of a Windows PATH (C: is the prefix's drive_c, Z: the root).
wine_unix() {
  local path=${1//\\//}
  case "${path:0:2}" in
    [Cc]:) printf '%s/drive_c%s\n' "$WINEPREFIX" "${path:2}" ;;
    [Zz]:) printf '%s\n' "${path:2}" ;;
    *) printf '%s\n' "$path" ;;
  esac
}

# wine_end: ends what still runs in the test's prefix (its wine server kills it).
wine_end() {
  [[ -n ${WINEPREFIX:-} && -n ${wineserver:-} ]] || return 0
  "$wineserver" -k 2>/dev/null || true
}
