#!/usr/bin/env bash
# The user's journey through the Windows program under Wine and Xvfb
# (journey_steps.sh): zarured.exe from the unpacked download, started in a folder
# of its own. Its wsl is the wsl.exe of tools/wsl/windows-bridge, which hands each
# call to the Linux wsl stand-in (tools/wsl/stand-in), so that the import, the guard and dockerd in the distribution, the pull,
# Run and the containers are all real; the local TLS server's test CA is trusted
# through the Wine prefix's ROOT store, as Windows would trust it; the link goes
# through ShellExecuteW and Wine's browser hand-off to the xdg-open on PATH.
#
# Usage: windows_journey_test.sh --zip ZIP --wsl-exe WSL.EXE --add-root-ca EXE
#          --start-desktop EXE --wine WINE64 --prefix TEMPLATE [--archive FILE] [--tls-peer DIR]
#   --zip          zarured-windows-x64.zip (scripts/package-windows.sh)
#   --wsl-exe      the Windows wsl bridge; --add-root-ca the CA helper (tools/windows-ca)
#   --start-desktop  the prefix's desktop, started before the program (tools/wine-desktop)
#   --prefix       a Wine prefix to copy (the journey changes only its copy)
#   --archive      the distribution archive the program imports (default: the cached
#                  sandbox archive; the zip's own is the WSL one, whose daemon would
#                  make a bridge network and pull from the internet)
#   --tls-peer     a running tools/peers/tls-peer server's DIR (default: one of its own)
# Needs root (the wsl stand-in) and free ports 2375 (and 443 without --tls-peer).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=SCRIPTDIR/../../tools/e2e/lib.sh
source "$root/tools/e2e/lib.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/window.sh
source "$root/tools/e2e/window.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/wine.sh
source "$root/tools/e2e/wine.sh"
# shellcheck source=SCRIPTDIR/../../scripts/lib/proc.sh
source "$root/scripts/lib/proc.sh"
# shellcheck source=SCRIPTDIR/journey_steps.sh
source "$here/journey_steps.sh"

usage() {
  echo "usage: $0 --zip ZIP --wsl-exe WSL.EXE --add-root-ca EXE --start-desktop EXE --wine WINE64 --prefix TEMPLATE" \
    "[--archive FILE] [--tls-peer DIR]" >&2
  exit 2
}
zip="" wsl_exe="" add_root_ca="" start_desktop="" wine_loader="" template="" archive="" tls_dir=""
while (($#)); do
  (($# >= 2)) || usage
  case "$1" in
    --zip) zip=$2 ;;
    --wsl-exe) wsl_exe=$2 ;;
    --add-root-ca) add_root_ca=$2 ;;
    --start-desktop) start_desktop=$2 ;;
    --wine) wine_loader=$2 ;;
    --prefix) template=$2 ;;
    --archive) archive=$2 ;;
    --tls-peer) tls_dir=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ -n $zip && -n $wsl_exe && -n $add_root_ca && -n $start_desktop && -n $wine_loader && -n $template ]] || usage
((EUID == 0)) || e2e_fail "needs root: the wsl stand-in uses mount namespaces and chroot"
wine_use "$wine_loader"

journey_archive "$archive"
journey_init
# The program writes its widget map by the Windows name of the file the steps read.
e2e_use_widget_map "$e2e_widget_map" "$(wine_path "$e2e_widget_map")"
trap 'status=$?; set +e; wine_end; journey_cleanup "$status"; exit "$status"' EXIT
trap 'exit 1' INT TERM
journey_peers "$tls_dir"
journey_record_windows_terminal

step "the download unpacked, a Wine prefix that trusts the test CA"
unzip -q "$zip" -d "$journey_work/zarured"
exe=$journey_work/zarured/zarured.exe
[[ -f $exe && -f $journey_work/zarured/zarured.tar.gz ]] || e2e_fail "the zip holds no zarured.exe and zarured.tar.gz"
# "Terminal" runs docker.exe from the program's folder. The zip's one (Go 1.24) needs a newer Wine
# than this one and is tested apart (tests/windows-cli); here the wsl bridge takes its place and
# hands the call to the journey's recorder (journey_record_windows_terminal).
[[ -f $journey_work/zarured/docker.exe ]] || e2e_fail "the zip holds no docker.exe"
cp -- "$wsl_exe" "$journey_work/zarured/docker.exe"
wine_prefix "$template" "$journey_work/prefix"
"$wine" "$add_root_ca" "$(wine_path "$journey_tls_dir/ca.pem")" >/dev/null || e2e_fail "cannot trust the test CA"
# Its wine server, started without a display, ends first: the program's must have the display.
"$wineserver" -w
# wsl.exe is found on the Windows PATH; the Unix PATH (journey_init) leads it to the Linux stand-in.
mkdir -p "$journey_work/winbin"
cp -- "$wsl_exe" "$journey_work/winbin/wsl.exe"
export WINEPATH
WINEPATH=$(wine_path "$journey_work/winbin")

step "start-up: import the distribution, launch the guard (which starts dockerd), open the window"
e2e_start_xvfb
wine_start_desktop "$start_desktop"
cd "$journey_cwd"
"$wine" "$exe" </dev/null >out.txt 2>err.txt &
journey_program_pid=$!
e2e_pids+=("$journey_program_pid")
journey_startup
journey_daemon
journey_store
journey_installed_and_run
journey_instances
journey_network
journey_logs_and_terminal
journey_close
journey_stop_daemon

step "the wsl stand-in that ran the guard ends with it; Wine ends"
timeout 60 "$wineserver" -w || e2e_fail "processes of the Wine prefix still run 60 s after the daemon stopped"

step "done"
echo "PASS in $((SECONDS - journey_started)) s"
