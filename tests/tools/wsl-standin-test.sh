#!/usr/bin/env bash
# Checks the wsl stand-in (tools/wsl/stand-in/wsl) with a tiny busybox root file system:
# the commands, one running instance per distribution with its own network, its ports
# forwarded to this machine's loopback, and its end. Needs root and busybox-static; the
# ports it uses are free ones that the kernel picks.
set -euo pipefail
# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib.sh"

work="$(mktemp -d /tmp/wsl-standin-test.XXXXXX)"
export ZARURED_WSL_STATE="$work/state"
wsl="$repo_root/tools/wsl/stand-in/wsl"
bg_pid=""
machine_pid=""
cleanup() {
    if [[ -n $bg_pid ]] && alive "$bg_pid"; then kill -KILL "$bg_pid" 2>/dev/null || true; fi
    if [[ -n $machine_pid ]] && alive "$machine_pid"; then kill -KILL "$machine_pid" 2>/dev/null || true; fi
    "$wsl" --shutdown || true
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
check_output "the network namespace is not the machine's" 0 "" \
    bash -c '[[ "$("$1" -d tiny readlink /proc/self/ns/net)" != "$2" ]]' _ "$wsl" "$host_net"
check "the instance has loopback alone, and no route" bash -c '[[ "$("$1" -d tiny sh -c "ip -o link | cut -d: -f2;
    ip route; ip -6 route | grep -v \"^::1 \"")" == " lo" ]]' _ "$wsl"
check_output "the mount namespace is private" 0 "" \
    bash -c '[[ "$("$1" -d tiny readlink /proc/self/ns/mnt)" != "$(readlink /proc/self/ns/mnt)" ]]' _ "$wsl"
check "no mount leaks to the host" bash -c '! findmnt -rn -o TARGET | grep -qF -- "$1"' _ "$work/cwd/wsl/tiny"
# The root is pivoted, not a chroot: nothing of the machine is mounted in the instance, and
# a process entering a mount namespace made inside it (as `docker exec` enters a
# container's) gets the distribution's root, not the machine's.
check_output "the instance mounts nothing but the distribution and its kernel file systems" 0 '^$' \
    "$wsl" -d tiny sh -c 'cut -d" " -f5 /proc/self/mountinfo | grep -Ev "^/(proc|sys|dev|run|tmp)?(/|$)"
        test $? = 1'
check_output "the root lists the distribution's folders alone" 0 '^bin dev etc proc run sys tmp $' \
    "$wsl" -d tiny sh -c 'ls / | tr "\n" " "'
check_output "a process entering a mount namespace of the instance gets the distribution's root" 0 \
    '^ID=zarured-test$' "$wsl" -d tiny sh -c 'unshare -m sleep 1000 & p=$!; i=0
        while [ "$(readlink /proc/$p/ns/mnt)" = "$(readlink /proc/self/ns/mnt)" ] && [ $i -lt 100 ]; do
            sleep 0.1; i=$((i + 1)); done
        nsenter -t $p -m cat /etc/os-release; kill $p'
check_output "the internal namespace step is refused outside a new namespace" nonzero "^usage: wsl" \
    "$wsl" --enter-namespace tiny "$work/cwd/wsl/tiny"
check "the internal step mounted nothing" bash -c '! findmnt -rn -o TARGET | grep -qF -- "$1"' _ "$work/cwd/wsl/tiny"

# One running instance: every call enters the namespaces of the first.
instances="$ZARURED_WSL_STATE/instances"
log="$instances/tiny.log"
check_output "a second call sees a file the first wrote in /run" 0 '^written by the first$' \
    bash -c '"$1" -d tiny sh -c "echo written by the first > /run/note" && "$1" -d tiny cat /run/note' _ "$wsl"
check_output "every call has the same mount and network namespaces" 0 "" \
    bash -c '[[ "$("$1" -d tiny sh -c "readlink /proc/self/ns/mnt; readlink /proc/self/ns/net")" ==
        "$("$1" -d tiny sh -c "readlink /proc/self/ns/mnt; readlink /proc/self/ns/net")" ]]' _ "$wsl"
check_output "the running instance is listed" 0 '^tiny$' "$wsl" --list --running
check_output "the running instance is listed alone with --quiet" 0 '^tiny$' "$wsl" --list --running --quiet
# Its caller's descriptors reach the command; none of the stand-in's own (its lock) does.
bash -c 'for fd in /proc/$$/fd/*; do fd=${fd##*/}; ((fd > 2)) && eval "exec $fd>&-"; done
    exec "$1" -d tiny sleep 1000' _ "$wsl" </dev/null >/dev/null 2>&1 &
bg_pid=$!
wait_until 10 bash -c '[[ "$(cat /proc/$1/comm 2>/dev/null)" == sleep ]]' _ "$bg_pid" || true
check_output "the command gets the standard streams alone" 0 '^0 1 2 $' \
    bash -c 'ls "/proc/$1/fd" | sort -n | tr "\n" " "' _ "$bg_pid"
kill -KILL "$bg_pid"; wait "$bg_pid" 2>/dev/null || true
bg_pid=""
check_output "-e runs the command directly" 0 '^a b\|\$\(echo x\)\|\*\|$' \
    "$wsl" -d tiny -e printf '%s|' 'a b' '$(echo x)' '*'
check_output "-e without a command prints usage" nonzero "^usage: wsl" "$wsl" -d tiny -e

# exchange PORT TEXT: sends TEXT to 127.0.0.1:PORT of this machine, half-closes and prints
# what comes back until the other side closes.
exchange() {
    /usr/bin/python3 - "$1" "$2" "$request_limit" <<'EOF'
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=float(sys.argv[3])) as s:
    s.sendall(sys.argv[2].encode())
    s.shutdown(socket.SHUT_WR)
    answer = b""
    while data := s.recv(65536):
        answer += data
sys.stdout.write(answer.decode())
EOF
}
machine_listens() { ss -Hltn "sport = :$1" | grep -q .; }
machine_free() { ! machine_listens "$1"; }

# Listeners in the instance on ports free on this machine: on 0.0.0.0 and 127.0.0.1
# (httpd), on :: (nc, one connection) and on 127.0.0.2, which is not forwarded.
p_any4="$(free_port)" p_lo="$(free_port)" p_any6="$(free_port)" p_other="$(free_port)"
"$wsl" -d tiny sh -c 'mkdir -p /tmp/www; echo served > /tmp/www/index.html
    httpd -f -h /tmp/www -p "0.0.0.0:$1" & httpd -f -h /tmp/www -p "127.0.0.1:$2" &
    httpd -f -h /tmp/www -p "127.0.0.2:$4" &
    nc -l -p "$3" -e sh -c "cat > /tmp/received; echo got \$(wc -c < /tmp/received)"; wait' \
    _ "$p_any4" "$p_lo" "$p_any6" "$p_other" &
bg_pid=$!
for port in "$p_any4" "$p_lo" "$p_any6"; do
    wait_until 10 machine_listens "$port" || fail "port $port of the instance is not listened on on this machine"
done
check_output "a listener on 0.0.0.0 is reached from the machine" 0 '^served$' \
    curl -sf --max-time "$request_limit" "http://127.0.0.1:$p_any4/"
check_output "a listener on 127.0.0.1 is reached from the machine" 0 '^served$' \
    curl -sf --max-time "$request_limit" "http://127.0.0.1:$p_lo/"
# nc's command reads to the end of what came, then answers: the half-close goes both ways.
check_output "a listener on :: is reached, half-close kept both ways" 0 '^got 5$' exchange "$p_any6" hello
if wait_until 10 machine_free "$p_any6"; then pass "the forward goes when its listener closes"; else
    fail "port $p_any6 is still listened on on this machine after nc ended"; fi
sleep 2
check "a listener on 127.0.0.2 is not forwarded" machine_free "$p_other"

# A port already taken on this machine: one line in the log, the machine's listener keeps it,
# and the forward comes once the port is free.
p_taken="$(free_port)"
# SO_REUSEADDR, as servers set it: the connections it closed first (TIME_WAIT) do not keep
# the port from a new listener for a minute.
/usr/bin/python3 -c '
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
while True:
    c, _ = s.accept()
    c.sendall(b"machine\n")
    c.close()' "$p_taken" &
machine_pid=$!
wait_until 10 machine_listens "$p_taken" || fail "the machine's own listener on $p_taken did not start"
"$wsl" -d tiny sh -c 'while nc -l -p "$1" -e echo instance; do :; done' _ "$p_taken" &
instance_nc=$!
wait_until 10 grep -q "port $p_taken is not forwarded" "$log" || true
sleep 2
check_output "a port taken on the machine is skipped with one line in the log" 0 '^1$' \
    grep -c "port $p_taken is not forwarded" "$log"
check_output "the machine's listener keeps its port" 0 '^machine$' exchange "$p_taken" ""
kill -KILL "$machine_pid"; wait "$machine_pid" 2>/dev/null || true
machine_pid=""
wait_until 10 grep -q "port $p_taken: 127.0.0.1:$p_taken on this machine forwards" "$log" || true
if answer="$(exchange "$p_taken" "" 2>&1)" && [[ $answer == instance ]]; then
    pass "once free, the port is forwarded"
else
    fail "once free, the port is not forwarded: $answer"
    tail -n 20 -- "$log" >&2
fi

# --terminate ends every process of the instance, each by its id: a command, what it left
# running, what left its session, what made namespaces of its own, and the first process.
"$wsl" -d tiny sh -c 'sleep 1000 & echo $! > /run/pids; setsid sleep 1001 & echo $! >> /run/pids
    unshare -m -n sleep 1002 & echo $! >> /run/pids; exec sleep 1003' &
session=$!
wait_until 10 bash -c '[[ "$("$1" -d tiny cat /run/pids 2>/dev/null | wc -l)" == 3 ]]' _ "$wsl" || true
read -r holder _ < "$instances/tiny.instance"
pids="$("$wsl" -d tiny cat /run/pids | tr '\n' ' ') $session $bg_pid $instance_nc $holder"
check_output "terminate" 0 "completed successfully" "$wsl" --terminate tiny
# shellcheck disable=SC2086 # one word per process id
check "terminate ended every process of the instance" bash -c 'for p; do ! kill -0 "$p" 2>/dev/null ||
    [[ "$(cut -d" " -f3 < "/proc/$p/stat")" == Z ]] || { echo "still running: $p" >&2; exit 1; }; done' _ $pids
check_output "no instance is listed as running" 0 '^$' "$wsl" --list --running
check "its forwards are gone" machine_free "$p_any4"
status=0
wait "$session" || status=$?
if ((status == 137)); then pass "the command's wsl process was killed"; else
    fail "the command's wsl ended with $status"; fi
wait "$bg_pid" "$instance_nc" 2>/dev/null || true
bg_pid=""

# A first process killed outright: the next call ends what was left and starts afresh.
leftover="$("$wsl" -d tiny sh -c 'echo mark > /run/mark; sleep 1004 </dev/null >/dev/null 2>&1 & echo $!')"
read -r holder _ < "$instances/tiny.instance"
kill -KILL "$holder"
check_output "after its first process was killed, a call gets a fresh instance" 0 '^fresh$' \
    "$wsl" -d tiny sh -c 'test ! -e /run/mark && echo fresh'
check "what the killed instance left running was ended" proc_gone "$leftover"

# Like WSL, the instance stops 8 s after the last command ended.
"$wsl" -d tiny touch /run/mark
sleep 3
check_output "3 s after the last command the instance still runs" 0 '^tiny$' "$wsl" --list --running
if wait_until 30 bash -c '[[ -z "$("$1" --list --running)" ]]' _ "$wsl"; then
    pass "the idle instance stops by itself"
else
    fail "the instance still runs 30 s after its last command"
fi
check_output "the next call starts a fresh instance" 0 '^fresh$' \
    "$wsl" -d tiny sh -c 'test ! -e /run/mark && echo fresh'
check "no mount of the instance is seen on the machine" \
    bash -c '! findmnt -rn -o TARGET | grep -qF -- "$1"' _ "$work/cwd/wsl/tiny"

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
check "unregister ended the instance" test ! -e "$instances/tiny.instance"
check_output "an unregistered distribution is gone" nonzero "There is no distribution" \
    "$wsl" -d tiny true

finish
