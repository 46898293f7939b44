#!/usr/bin/env bash
# shellcheck disable=SC2016 # "$1" in the scripts that bash -c runs
# An older distribution brought up to date in place, keeping the user's data: import a
# distribution of format 1 (no /etc/zarured-release) with the wsl stand-in, launch its guard as
# the program does, give its engine an image, a stopped container and a named volume with a
# file in it; then run what "Update engine" runs (DRIVER, with zarured.tar.gz the new archive)
# and check that the engine runs the new archive's files (the marker, the guard) with all
# three still there and the daemon's settings as they were.
#   usage: distro-update-test.sh DRIVER [OLD [NEW]]
#          distro-update-test.sh --window ZARURED [OLD [NEW]]
# With --window the user's way instead of DRIVER: the program ZARURED started under a private
# Xvfb beside the distribution, "Update engine" clicked, the question answered with
# "Update engine", and "Engine updated" waited for.
# NEW: default the cached sandbox distribution of scripts/build-distro.sh (Debian 13, engine 26).
# OLD: default the same builder's Debian 12 distribution (--suite bookworm: engine 20.10, no
# /etc/zarured-release), as machines imported it before the format was written down.
# The guard listens on 127.0.0.1:2375, as the program starts it: the test fails when
# something answers there already. If nothing answers on 127.0.0.1:25000 it starts a
# docker-peer of its own there.
set -euo pipefail
# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/lib.sh
source "$repo_root/tools/e2e/lib.sh"
# shellcheck source=SCRIPTDIR/../../tools/e2e/window.sh
source "$repo_root/tools/e2e/window.sh"

usage() { echo "usage: $0 DRIVER [OLD [NEW]] | --window ZARURED [OLD [NEW]]" >&2; exit 2; }
window=false
if [[ ${1:-} == --window ]]; then
    window=true
    shift
fi
(($# >= 1)) || usage
driver="$(realpath -- "$1")"
old="${2:-}"
new="${3:-}"
[[ -x $driver ]] || { echo "no program at $driver" >&2; exit 1; }
if [[ -z $new ]]; then
    new="$("$repo_root/scripts/build-distro.sh" --profile sandbox | tail -n 1)"
fi
new="$(realpath -- "$new")"
readonly registry=127.0.0.1:25000
readonly api=http://127.0.0.1:2375
# The update stops the instance, unpacks a few hundred megabytes and starts the engine: seconds here.
readonly update_limit=900
docker_() { timeout "$pull_limit" /usr/bin/docker -H tcp://127.0.0.1:2375 "$@"; }

work="$(mktemp -d /tmp/distro-update-test.XXXXXX)"
export ZARURED_WSL_STATE="$work/state"
export PATH="$repo_root/tools/wsl/stand-in:$PATH"
own_peer=false
guard_pid=""
program_pid=""
cleanup() {
    if $window; then
        e2e_cleanup
    fi
    if [[ -n $guard_pid ]] && proc_alive "$guard_pid"; then
        kill -TERM "$guard_pid"
        wait_until 90 proc_gone "$guard_pid" || kill -KILL "$guard_pid"
    fi
    # It ends every process of the instance, the guard the update started among them.
    wsl --terminate zarured >/dev/null 2>&1 || true
    wsl --unregister zarured >/dev/null 2>&1 || true
    $own_peer && "$repo_root/tools/peers/docker-peer.sh" stop "$work/peer" >/dev/null 2>&1
    if findmnt -rn -o TARGET | grep -qF -- "$work"; then
        echo "mounts left below $work; not removing it" >&2
    else
        rm -rf --one-file-system -- "$work"
    fi
}
trap cleanup EXIT

if [[ -z $old ]]; then
    # The distribution as it shipped before the format was written down: Debian 12, engine 20.10.
    old="$("$repo_root/scripts/build-distro.sh" --profile sandbox --suite bookworm | tail -n 1)"
fi
old="$(realpath -- "$old")"
echo "     (from $old to $new)"
check_output "the older archive has no release file" 1 "" bash -c 'tar -tzf "$1" | grep -qx "./etc/zarured-release"' _ "$old"
check_output "the new archive's release file says 2" 0 '^2$' tar -xzOf "$new" ./etc/zarured-release

if curl -s -o /dev/null --max-time "$request_limit" "$api/_ping"; then
    fail "something answers on $api already: the test needs it"
    exit 1
fi
if ! curl -sf -o /dev/null --max-time "$request_limit" "http://$registry/v2/"; then
    "$repo_root/tools/peers/docker-peer.sh" start "$work/peer" --port 23762 --registry-port 25000 >/dev/null
    own_peer=true
fi

mkdir -p "$work/cwd"
cd "$work/cwd"
ln -s "$old" zarured.tar.gz
check_output "wsl --import of the older distribution" 0 "completed successfully" \
    wsl --import zarured ./wsl zarured.tar.gz
distro="$work/cwd/wsl/zarured"
check_output "it has no release file" nonzero "" wsl -d zarured cat /etc/zarured-release

guard_pid="$(bash -c 'wsl -d zarured /usr/local/sbin/zarured-guard </dev/null >"$1/guard.log" 2>&1 & echo $!' _ "$work")"
if ! wait_until 60 curl -sf -o /dev/null --max-time "$request_limit" "$api/_ping"; then
    fail "the older engine did not answer on $api"
    tail -n 30 "$work/guard.log" >&2
    exit 1
fi
old_version="$(docker_ version --format '{{.Server.Version}}')"
check_output "an image" 0 "" docker_ pull -q nextcloud:latest
check_output "a named volume" 0 "^kept-volume$" docker_ volume create kept-volume
check_output "a file in it" 0 "" docker_ run --rm -v kept-volume:/data nextcloud:latest sh -c 'echo kept > /data/file'
check_output "a stopped container" 0 "" docker_ run --name kept-container nextcloud:latest true
check_output "it has stopped" 0 "^exited$" docker_ inspect -f '{{.State.Status}}' kept-container
settings_before="$(cat "$distro/etc/docker/daemon.json")"
# The user's own settings: the update keeps them as they are.
printf '%s\n' "$settings_before" | sed 's/}$/,"labels":["zarured.kept=yes"]}/' >"$distro/etc/docker/daemon.json"
settings_before="$(cat "$distro/etc/docker/daemon.json")"

ln -sfn "$new" zarured.tar.gz
start=$SECONDS
if $window; then
    # The program launches the engine itself, as at every start.
    kill -TERM "$guard_pid"
    check "the older engine's guard stops" wait_until 90 proc_gone "$guard_pid"
    e2e_start_xvfb -noreset
    e2e_shots="$work/shots"
    mkdir -p "$e2e_shots"
    e2e_use_widget_map "$work/widgets.tsv"
    "$driver" >"$work/update.log" 2>&1 &
    program_pid=$!
    e2e_pids+=("$program_pid")
    e2e_window=$(e2e_wait_window Zarured 120 "$program_pid")
    check_output "start-up read the distribution's format" 0 '^Check zarured release$' cat "$work/update.log"
    e2e_click_widget --kind button "Update engine"
    # The question: "Update engine" again, and "Cancel".
    e2e_wait_widget --kind button Cancel || fail "no question after the click: $(e2e_widget_labels)"
    e2e_click_widget --kind button "Update engine"
    if wait_until --every 0.5 "$update_limit" e2e_find_widget --kind text "Engine updated"; then
        pass "the window says \"Engine updated\""
    else
        fail "the window did not say \"Engine updated\": $(e2e_widget_labels)"
    fi
    if e2e_find_widget --kind button "Update engine"; then fail "\"Update engine\" is still offered"; else
        pass "\"Update engine\" is gone"
    fi
else
    # Its output, the new engine's included (the engine it starts keeps the program's streams), to a file.
    check "the update, as \"Update engine\" runs it" timeout "$update_limit" "$driver" </dev/null >"$work/update.log" 2>&1
fi
echo "     (the update took $((SECONDS - start)) s)"
check "the older engine's guard has ended" wait_until 30 proc_gone "$guard_pid"
if ! wait_until 60 curl -sf -o /dev/null --max-time "$request_limit" "$api/_ping"; then
    fail "the updated engine did not answer on $api"
    tail -n 30 "$work/update.log" "$ZARURED_WSL_STATE/instances/zarured.log" >&2
    exit 1
fi
check_output "the distribution says 2" 0 '^2$' wsl -d zarured cat /etc/zarured-release
check "the guard is the new archive's" bash -c 'tar -xzOf "$1" ./usr/local/sbin/zarured-guard | cmp -s - "$2"' \
    _ "$new" "$distro/usr/local/sbin/zarured-guard"
check "the daemon's settings are as they were" test "$(cat "$distro/etc/docker/daemon.json")" == "$settings_before"
check_output "the engine read them" 0 'zarured.kept=yes' docker_ info --format '{{.Labels}}'
check_output "the image is there" 0 "nextcloud:latest" docker_ image ls --format '{{.Repository}}:{{.Tag}}'
check_output "the stopped container is there" 0 "^exited$" docker_ inspect -f '{{.State.Status}}' kept-container
check_output "it starts" 0 "" docker_ start -a kept-container
check_output "the volume's file is there" 0 "^kept$" docker_ run --rm -v kept-volume:/data nextcloud:latest cat /data/file
new_version="$(docker_ version --format '{{.Server.Version}}')"
check_output "the engine was 20.10 and is now 26 (was $old_version, now $new_version)" 0 '^26\.' \
    bash -c '[[ $1 == 20.10.* ]] && echo "$2"' _ "$old_version" "$new_version"
if $window; then
    /usr/bin/python3 "$repo_root/tools/e2e/close_window.py" "$e2e_window"
    e2e_wait_exit "$program_pid"
    check "the window closes with status 0" test "$e2e_status" -eq 0
fi
finish
