#!/usr/bin/env bash
# The user's journey through the real program under Xvfb (journey_steps.sh), with
# the wsl stand-in, the distribution archive and the real Docker daemon started by
# the program; the program trusts the local TLS server through SSL_CERT_FILE. Here
# Installed is opened with Ctrl+2, and on Instances a container that a terminal starts
# shows without a click and its "Stop" ends it; "Run..." runs an image that serves a page,
# whose container the Instances pane stops, starts, restarts and removes; the pane of a
# container that prints shows its line, and its "Terminal" starts the recorded terminal.
#
# Usage: journey_test.sh ZARURED_BINARY [--archive FILE] [--tls-peer DIR]
#   --archive   the distribution archive (default: the cached sandbox archive of
#               scripts/build-distro.sh, built first when missing, for minutes)
#   --tls-peer  a running tools/peers/tls-peer server's DIR (default: one of its own)
# Without a registry answering on 127.0.0.1:25000 it starts one of its own.
# Needs root (the wsl stand-in) and free ports 2375 (and 443 without --tls-peer).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=SCRIPTDIR/../../tools/e2e/lib.sh
source "$root/tools/e2e/lib.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/window.sh
source "$root/tools/e2e/window.sh"
# shellcheck source=SCRIPTDIR/../../scripts/lib/proc.sh
source "$root/scripts/lib/proc.sh"
# shellcheck source=SCRIPTDIR/journey_steps.sh
source "$here/journey_steps.sh"

usage() {
  echo "usage: $0 ZARURED_BINARY [--archive FILE] [--tls-peer DIR]" >&2
  exit 2
}
(($# >= 1)) || usage
zarured=$(realpath -- "$1")
shift
archive=""
tls_dir=""
while (($#)); do
  case "$1" in
    --archive) (($# >= 2)) || usage; archive=$2; shift 2 ;;
    --tls-peer) (($# >= 2)) || usage; tls_dir=$2; shift 2 ;;
    *) usage ;;
  esac
done
((EUID == 0)) || e2e_fail "needs root: the wsl stand-in uses mount namespaces and chroot"

journey_archive "$archive"
journey_init
trap 'status=$?; set +e; journey_cleanup "$status"; exit "$status"' EXIT
trap 'exit 1' INT TERM
journey_peers "$tls_dir"

step "start-up: import the distribution, launch the guard (which starts dockerd), open the window"
e2e_start_xvfb
cd "$journey_cwd"
SSL_CERT_FILE=$journey_tls_dir/trust.pem "$zarured" </dev/null >out.txt 2>err.txt &
journey_program_pid=$!
e2e_pids+=("$journey_program_pid")
journey_startup
journey_daemon
journey_store
journey_installed_and_run key
journey_instances
journey_follow_and_stop
journey_network
journey_logs_and_terminal
journey_any_image
journey_run_form
journey_published_port
journey_pane
journey_close
journey_stop_daemon

step "done"
echo "PASS in $((SECONDS - journey_started)) s"
