#!/usr/bin/env bash
# Checks the wsl stand-in (tools/wsl/stand-in/wsl) with a tiny busybox root file system.
# Needs root and busybox-static.
set -euo pipefail
# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib.sh"

work="$(mktemp -d /tmp/wsl-standin-test.XXXXXX)"
export ZARURED_WSL_STATE="$work/state"
wsl="$repo_root/tools/wsl/stand-in/wsl"
bg_pid=""
cleanup() {
    [[ -n $bg_pid ]] && alive "$bg_pid" && kill -KILL "$bg_pid" 2>/dev/null
    if findmnt -rn -o TARGET | grep -qF -- "$work"; then
        echo "mounts left below $work; not removing it" >&2
    else
        rm -rf --one-file-system -- "$work"
    fi
}
trap cleanup EXIT

# The archive: busybox with every applet, and an os-release to recognise it by.
root_src="$work/rootfs"
mkdir -p "$root_src/bin" "$root_src/etc"
cp /usr/bin/busybox "$root_src/bin/busybox"
for applet in $(/usr/bin/busybox --list); do
    [[ $applet == busybox ]] || ln -s busybox "$root_src/bin/$applet"
done
printf 'ID=zarured-test\nNAME="Zarured test root"\n' > "$root_src/etc/os-release"
tar --numeric-owner -C "$root_src" -czf "$work/tiny.tar.gz" .
echo 'not an archive' > "$work/broken.tar.gz"
mkdir -p "$work/cwd" "$work/elsewhere"

check_output "--status succeeds as root" 0 "" "$wsl" --status
check_output "--status fails without root" nonzero "root" \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$wsl" --status
check_output "--install --no-distribution succeeds" 0 "" "$wsl" --install --no-distribution
check_output "unknown command prints usage" nonzero "^usage: wsl" "$wsl" --frobnicate
check_output "no arguments prints usage" nonzero "^usage: wsl" "$wsl"
check_output "unknown distribution" nonzero "There is no distribution with the supplied name\." \
    "$wsl" -d tiny cat /etc/os-release

cd "$work/cwd"
check_output "import of a missing archive" nonzero "The system cannot find the file specified\." \
    "$wsl" --import tiny ./wsl missing.tar.gz
check_output "import of a broken archive" nonzero "could not be extracted" \
    "$wsl" --import tiny ./wsl "$work/broken.tar.gz"
check_output "a failed import registers nothing" nonzero "There is no distribution" \
    "$wsl" -d tiny true
check_output "import with a name that is a path" nonzero "name is invalid" \
    "$wsl" --import ../escape ./wsl "$work/tiny.tar.gz"
# Relative paths are the caller's: the archive and ./wsl are taken from cwd.
cp "$work/tiny.tar.gz" ./zarured.tar.gz
check_output "import from the working directory" 0 "completed successfully" \
    "$wsl" --import tiny ./wsl zarured.tar.gz
check "the root file system lies in ./wsl/NAME" test -f "$work/cwd/wsl/tiny/etc/os-release"
check_output "the distribution is listed" 0 "^tiny$" "$wsl" --list
check_output "a second import of the same name" nonzero "already exists" \
    "$wsl" --import tiny ./wsl zarured.tar.gz

# Ctrl-C during the extraction: a tar that extracts, then hangs, reached by SIGINT with the
# whole process group as a terminal's Ctrl-C would.
real_tar="$(command -v tar)"
mkdir -p "$work/hanging-tar" "$work/cwd2"
printf '#!/bin/sh\n"%s" "$@" || exit\ntouch "%s"\nexec sleep 1000\n' "$real_tar" "$work/extracted" \
    > "$work/hanging-tar/tar"
chmod +x "$work/hanging-tar/tar"
cd "$work/cwd2"
cp "$work/tiny.tar.gz" ./zarured.tar.gz
# A background job of a script starts with SIGINT ignored: give it back its default.
PATH="$work/hanging-tar:$PATH" setsid env --default-signal=INT "$wsl" --import tiny2 ./wsl zarured.tar.gz >"$work/import2.log" 2>&1 &
bg_pid=$!
if wait_until 20 test -e "$work/extracted"; then
    check "an import in progress is not in place yet" test ! -e "$work/cwd2/wsl/tiny2"
    kill -INT -- "-$bg_pid"
    status=0
    wait "$bg_pid" || status=$?
    if ((status != 0)); then pass "Ctrl-C ends the import"; else fail "Ctrl-C: the import reported success"; fi
else
    fail "the hanging tar did not extract: $(cat "$work/import2.log")"
fi
bg_pid=""
check "an interrupted import leaves nothing behind" bash -c '[[ -z "$(ls -A -- "$1")" ]]' _ "$work/cwd2/wsl"
check_output "an interrupted import registers nothing" nonzero "There is no distribution" "$wsl" -d tiny2 true
check_output "the next import of the same name succeeds" 0 "completed successfully" \
    "$wsl" --import tiny2 ./wsl zarured.tar.gz
check "the root file system keeps the archive's mode" test "$(stat -c %a "$work/cwd2/wsl/tiny2")" = \
    "$(stat -c %a "$work/cwd/wsl/tiny")"
check_output "unregister the second distribution" 0 "completed successfully" "$wsl" --unregister tiny2

cd "$work/elsewhere"
check_output "a command runs inside the distribution" 0 "^ID=zarured-test$" \
    "$wsl" -d tiny cat /etc/os-release
check_output "the exit status is the command's" 7 "" "$wsl" -d tiny sh -c 'exit 7'
check_output "a missing command fails" nonzero "" "$wsl" -d tiny no-such-command
# Arguments reach the command as they are: no shell in between.
check_output "arguments are passed verbatim" 0 '^a b\|\$\(echo x\)\|\*\|;\|\|$' \
    "$wsl" -d tiny printf '%s|' 'a b' '$(echo x)' '*' ';' ''
check_output "proc, sys with cgroups, dev, run and tmp are there" 0 "^fine$" \
    "$wsl" -d tiny sh -c 'test -r /proc/self/stat && ls /sys/fs/cgroup | grep -q . &&
        test -c /dev/null && grep -q " /run tmpfs " /proc/mounts && grep -q " /tmp tmpfs " /proc/mounts &&
        touch /run/x /tmp/x && echo fine'
host_net="$(readlink /proc/self/ns/net)"
check_output "the network namespace is the host's" 0 "^${host_net//[][]/\\&}$" \
    "$wsl" -d tiny readlink /proc/self/ns/net
check_output "the mount namespace is private" 0 "" \
    bash -c '[[ "$("$1" -d tiny readlink /proc/self/ns/mnt)" != "$(readlink /proc/self/ns/mnt)" ]]' _ "$wsl"
check "no mount leaks to the host" bash -c '! findmnt -rn -o TARGET | grep -qF -- "$1"' _ "$work/cwd/wsl/tiny"
check_output "the internal namespace step is refused outside a new namespace" nonzero "^usage: wsl" \
    "$wsl" --enter-namespace "$work/cwd/wsl/tiny" true
check "the internal step mounted nothing" bash -c '! findmnt -rn -o TARGET | grep -qF -- "$1"' _ "$work/cwd/wsl/tiny"

# The wsl process becomes the command: a SIGTERM sent to it reaches the command.
"$wsl" -d tiny sh -c 'trap "kill \$child; exit 3" TERM; sleep 1000 & child=$!; wait' &
bg_pid=$!
if wait_until 10 bash -c '[[ "$(cat /proc/$1/comm 2>/dev/null)" == sh ]]' _ "$bg_pid"; then
    sleep 0.3
    kill -TERM "$bg_pid"
    status=0
    wait "$bg_pid" || status=$?
    if ((status == 3)); then pass "SIGTERM to wsl reaches the command"; else fail "SIGTERM: exit status $status, wanted 3"; fi
else
    fail "the command did not replace the wsl process (comm: $(cat /proc/$bg_pid/comm 2>/dev/null))"
fi
bg_pid=""

"$wsl" -d tiny sleep 1000 &
bg_pid=$!
wait_until 10 bash -c '[[ "$(cat /proc/$1/comm 2>/dev/null)" == sleep ]]' _ "$bg_pid" || true
check_output "unregister refuses while a command runs" nonzero "still running" "$wsl" --unregister tiny
kill -KILL "$bg_pid"; wait "$bg_pid" 2>/dev/null || true
bg_pid=""
check_output "unregister" 0 "completed successfully" "$wsl" --unregister tiny
check "unregister removes the root file system" test ! -e "$work/cwd/wsl/tiny"
check_output "an unregistered distribution is gone" nonzero "There is no distribution" \
    "$wsl" -d tiny true

finish
