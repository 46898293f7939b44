#!/usr/bin/env bash
# The user's journey through the real program under Xvfb, with the wsl stand-in,
# the distribution archive and the real Docker daemon started by the program:
# start-up imports the distribution and launches dockerd on 127.0.0.1:2375; Store
# pulls nextcloud:latest from the registry mirror on 127.0.0.1:25000; Installed shows
# it with a "Run" button that starts a container; Instances shows that container;
# Network fetches the metadata document from the local TLS server and its link goes
# to the browser. Closing the window ends the program with status 0 and leaves the
# daemon running; the test then stops it by its process id and unregisters the
# distribution.
#
# Usage: journey_test.sh ZARURED_BINARY [--archive FILE] [--tls-peer DIR]
#   --archive   the distribution archive (default: the cached sandbox archive of
#               scripts/build-distro.sh, built first when missing, for minutes)
#   --tls-peer  a running tools/tls-peer server's DIR (default: one of its own)
# Without a registry answering on 127.0.0.1:25000 it starts one of its own.
# Needs root (the wsl stand-in) and free ports 2375 (and 443 without --tls-peer).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/e2e/lib.sh"
source "$root/tools/e2e/window.sh"
source "$root/scripts/lib/proc.sh"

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

readonly api=http://127.0.0.1:2375
readonly registry=127.0.0.1:25000
readonly query='?client_id=localhost:9001&zere&state=etvpt-iiehf&scope=tunnel&redirect_uri=localhost:9001/callback'
started=$SECONDS
step_started=$SECONDS
step() {
  echo "-- $* (at $((SECONDS - started)) s; last step took $((SECONDS - step_started)) s)"
  step_started=$SECONDS
}

if [[ -z $archive ]]; then
  step "distribution archive (built when missing)"
  archive=$("$root/scripts/build-distro.sh" --profile sandbox | tail -n 1)
fi
archive=$(realpath -- "$archive")
[[ -f $archive ]] || e2e_fail "no archive at $archive"

if listener=$(ss -Hltnp "sport = :2375" | grep .); then
  e2e_fail "port 2375 is already in use: $listener"
fi

work=$(mktemp -d /tmp/zarured-journey.XXXXXX)
cwd=$work/cwd
distro_root=$cwd/wsl/zarured
e2e_shots=$work/shots
mkdir -p "$cwd" "$e2e_shots" "$work/bin"
export ZARURED_WSL_STATE=$work/state
export PATH="$work/bin:$root/tools/wsl:$PATH"
own_mirror=false
own_tls=false
program_pid=""

# Process ids of what runs in the distribution (the launched wsl process becomes
# dockerd): its root, or an argument of its command line, is the distribution's root.
distro_pids() {
  local pid
  {
    find /proc -mindepth 2 -maxdepth 2 -name root -lname "$distro_root*" 2>/dev/null | cut -d/ -f3
    grep -lzxF -- "$distro_root" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3
  } | sort -u | while read -r pid; do
    [[ $pid == "$$" ]] && continue
    proc_alive "$pid" || continue
    echo "$pid"
  done
}

# True while one of the process ids $@ exists and is not a zombie.
any_alive() {
  local pid
  for pid in "$@"; do
    proc_alive "$pid" && return 0
  done
  return 1
}

# SIGTERM to what runs in the distribution (the daemon, which stops its containers),
# then wait; SIGKILL what is left after 60 s.
stop_daemon() {
  local pids i
  pids=$(distro_pids)
  [[ -n $pids ]] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  for ((i = 0; i < 600; i++)); do
    # shellcheck disable=SC2086
    any_alive $pids || { [[ -z "$(distro_pids)" ]] && return 0; }
    sleep 0.1
  done
  pids=$(distro_pids)
  echo "still running in the distribution after 60 s: $pids; killing" >&2
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
  sleep 1
  return 1
}

cleanup() {
  local status=$?
  set +e
  if ((status != 0)); then
    echo "---- program output"; tail -n 40 "$cwd/out.txt" 2>/dev/null
    echo "---- program errors"; tail -n 40 "$cwd/err.txt" 2>/dev/null
    echo "---- screenshots left in $e2e_shots"
  fi
  e2e_cleanup
  stop_daemon
  wsl --unregister zarured >/dev/null 2>&1
  $own_mirror && "$root/scripts/docker-peer.sh" stop "$work/mirror" >/dev/null 2>&1
  $own_tls && /usr/bin/python3 "$root/tools/tls-peer/tls_peer.py" stop "$work/tls" >/dev/null 2>&1
  if findmnt -rn -o TARGET | grep -qF -- "$work"; then
    echo "mounts left below $work; not removing it" >&2
  elif ((status == 0)); then
    rm -rf --one-file-system -- "$work"
  else
    # Keep the screenshots and the output for a look; drop the distribution.
    rm -rf --one-file-system -- "$cwd/wsl" "$work/state" "$work/mirror"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

step "peers: registry mirror on $registry, TLS server on 127.0.0.1:443"
if ! curl -sf -o /dev/null --max-time 2 "http://$registry/v2/"; then
  "$root/scripts/docker-peer.sh" mirror "$work/mirror" --port 23763 --registry-port 25000 >/dev/null
  own_mirror=true
fi
curl -sf -o /dev/null -H 'Accept: application/vnd.docker.distribution.manifest.v2+json' \
  "http://$registry/v2/library/nextcloud/manifests/latest" || e2e_fail "the mirror does not serve nextcloud:latest"
if [[ -z $tls_dir ]]; then
  tls_dir=$work/tls
  own_tls=true
  /usr/bin/python3 "$root/tools/tls-peer/tls_peer.py" start "$tls_dir" >/dev/null
fi
tls_dir=$(realpath -- "$tls_dir")
[[ -f $tls_dir/trust.pem && -d $tls_dir/responses ]] || e2e_fail "no TLS server in $tls_dir"
# The same bytes the metadata tests serve for this target, so that sharing the
# server with them changes nothing.
endpoint=https://localhost/authorize/reduviz
body='{"issuer":"https://localhost/reduviz","authorization_endpoint":"'$endpoint'","token_endpoint":"https://localhost/token/reduviz","scopes_supported":["openid","tunnel"]}'
key=$(printf '%s' /.well-known/oauth-authorization-server/reduviz | od -An -tx1 | tr -d ' \n')
printf 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
  "${#body}" "$body" >"$tls_dir/responses/.$key.$$.tmp"
mv -f "$tls_dir/responses/.$key.$$.tmp" "$tls_dir/responses/$key.http"

# The browser: records its arguments, one per line, after their count.
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
{ echo "\$#"; for a in "\$@"; do printf '%s\n' "\$a"; done; } >>"$work/opened.txt"
EOF
chmod +x "$work/bin/xdg-open"

step "start-up: import the distribution, launch dockerd, open the window"
e2e_start_xvfb
cd "$cwd"
ln -s "$archive" zarured.tar.gz
SSL_CERT_FILE=$tls_dir/trust.pem "$zarured" </dev/null >out.txt 2>err.txt &
program_pid=$!
e2e_pids+=("$program_pid")
e2e_window=$(e2e_wait_window Zarured 300)
expected=$'Check wsl\nCheck wsl zarured\nImporting zarured wsl image\nRun docker'
lines=$(grep -xE 'Check wsl|Installing wsl|Check wsl zarured|Importing zarured wsl image|Run docker' out.txt || true)
[[ $lines == "$expected" ]] || e2e_fail "start-up lines: $(printf '%q' "$lines"), expected $(printf '%q' "$expected")"
[[ "$(wsl --list)" == zarured ]] || e2e_fail "the distribution was not imported: $(wsl --list)"
[[ -f $distro_root/etc/os-release ]] || e2e_fail "no root file system in $distro_root"

step "the daemon answers on $api"
for ((i = 0; i < 1200; i++)); do
  curl -sf -o /dev/null --max-time 2 "$api/_ping" && break
  kill -0 "$program_pid" 2>/dev/null || e2e_fail "the program ended during start-up"
  sleep 0.1
done
curl -sf -o /dev/null --max-time 2 "$api/_ping" || e2e_fail "the daemon did not answer on $api within 120 s"
daemon_pid=$(ss -Hltnp "sport = :2375" | grep -o 'pid=[0-9]*' | head -n1 | cut -d= -f2)
[[ "$(cat "/proc/$daemon_pid/comm")" == dockerd ]] || e2e_fail "process $daemon_pid on port 2375 is not dockerd"
[[ "$(readlink "/proc/$daemon_pid/root")" == "$distro_root" ]] ||
  e2e_fail "dockerd ($daemon_pid) does not run in $distro_root"
[[ "$(tr '\0' ' ' <"/proc/$daemon_pid/cmdline")" == "dockerd -H tcp://127.0.0.1:2375 --tls=false " ]] ||
  e2e_fail "dockerd's command line: $(tr '\0' ' ' <"/proc/$daemon_pid/cmdline")"
! curl -sf "$api/v1.40/images/json" | grep -q nextcloud || e2e_fail "the fresh daemon already holds nextcloud"

step "Store: Do Request pulls nextcloud:latest"
e2e_park_pointer
e2e_click_nav 0
# The page's only button, below its heading.
e2e_wait_bands store 10 button "$e2e_central_x" 0 640 480 'grep -q .' || e2e_fail "no button on the Store page"
read -r bx0 by0 bx1 by1 _ <<<"$(head -n1 <<<"$e2e_found")"
e2e_click $(((bx0 + bx1) / 2)) $(((by0 + by1) / 2))
for ((i = 0; i < 240; i++)); do
  curl -sf "$api/v1.40/images/json" | grep -q '"nextcloud:latest"' && break
  sleep 0.5
done
curl -sf "$api/v1.40/images/json" | grep -q '"nextcloud:latest"' || e2e_fail "nextcloud:latest was not pulled within 120 s"
[[ "$(curl -sf "$api/v1.40/images/json" | grep -o '"RepoTags":\[[^]]*\]')" == '"RepoTags":["nextcloud:latest"]' ]] ||
  e2e_fail "the daemon holds other images: $(curl -sf "$api/v1.40/images/json")"

step "Installed: a row with a Run button"
e2e_click_nav 1
# Below the heading (24 px text from y=8), one row: the image's name, then "Run".
e2e_wait_bands installed 20 button "$e2e_central_x" 34 640 480 'grep -q .' ||
  e2e_fail "no Run button drawn on the Installed page"
[[ $(grep -c . <<<"$e2e_found") == 1 ]] || e2e_fail "more than one button on the Installed page: $e2e_found"
read -r bx0 by0 bx1 by1 _ <<<"$e2e_found"
label=$(e2e_bands "$e2e_shot" text "$e2e_central_x" "$by0" "$bx0" "$by1")
[[ -n $label ]] || e2e_fail "no label left of the Run button"

step "Run: a container starts"
e2e_click $(((bx0 + bx1) / 2)) $(((by0 + by1) / 2))
for ((i = 0; i < 300; i++)); do
  grep -q '^Run container: ' out.txt && break
  sleep 0.1
done
name=$(sed -n 's/^Run container: //p' out.txt)
[[ $name =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
  e2e_fail "Run container line: '$name', expected one version-4 UUID"
for ((i = 0; i < 300; i++)); do
  curl -sf "$api/v1.40/containers/json" | grep -q "\"/$name\"" && break
  sleep 0.1
done
containers=$(curl -sf "$api/v1.40/containers/json")
grep -q "\"/$name\"" <<<"$containers" || e2e_fail "container /$name is not running: $containers"
grep -q '"State":"running"' <<<"$containers" || e2e_fail "container /$name is not running: $containers"

step "Instances: a row for the container"
e2e_click_nav 2
# The heading's text band, then the row's (a leading slash and 36 characters).
e2e_wait_bands instances 20 text "$e2e_central_x" 0 640 480 \
  'awk "\$2 >= 34 && \$3 - \$1 >= 150 { found = 1 } END { exit !found }"' ||
  e2e_fail "no container row drawn on the Instances page"
read -r _ ty0 _ ty1 _ <<<"$(awk '$2 >= 34' <<<"$e2e_found" | head -n1)"
# Its first label is the container's name with the daemon's leading slash.
/usr/bin/python3 "$root/tools/e2e/screen.py" read "$e2e_shot" --region "$e2e_central_x" $((ty0 - 4)) 640 $((ty1 + 6)) \
  --expect "/$name" >/dev/null || e2e_fail "the Instances row does not read /$name"

step "Network: Submit, then follow the link"
e2e_click_nav 3
e2e_wait_bands network 10 button "$e2e_central_x" 34 640 480 'grep -q .' || e2e_fail "no Submit button"
read -r bx0 by0 bx1 by1 _ <<<"$(head -n1 <<<"$e2e_found")"
# The text field lies just above "Submit": 22 px high, 4 px apart.
e2e_click $((bx0 + 60)) $((by0 - 4 - 11))
xdotool key --clearmodifiers ctrl+a
sleep 0.2
xdotool type --delay 40 'https://localhost/reduviz'
sleep 0.2
e2e_click $(((bx0 + bx1) / 2)) $(((by0 + by1) / 2))
e2e_wait_bands link 30 link "$e2e_central_x" "$by1" 640 480 'grep -q .' || e2e_fail "no link drawn below Submit"
read -r lx0 ly0 lx1 ly1 _ <<<"$(head -n1 <<<"$e2e_found")"
e2e_click $(((lx0 + lx1) / 2)) $(((ly0 + ly1) / 2))
for ((i = 0; i < 100; i++)); do
  [[ -s $work/opened.txt ]] && break
  sleep 0.1
done
[[ -s $work/opened.txt ]] || e2e_fail "the browser was not started"
sleep 0.5
opened=$(cat "$work/opened.txt")
[[ $opened == "1"$'\n'"$endpoint$query" ]] || e2e_fail "the browser got: $opened"

step "close the window: status 0, the daemon still answers"
/usr/bin/python3 "$root/tools/e2e/close_window.py" "$e2e_window"
e2e_wait_exit "$program_pid" 20
[[ $e2e_status == 0 ]] || e2e_fail "exit status $e2e_status after closing the window"
curl -sf -o /dev/null --max-time 5 "$api/_ping" || e2e_fail "the daemon no longer answers after the window closed"
[[ "$(cat "/proc/$daemon_pid/comm" 2>/dev/null)" == dockerd ]] || e2e_fail "the daemon ($daemon_pid) is gone"

step "stop the daemon ($daemon_pid) and unregister the distribution"
kill -TERM "$daemon_pid"
for ((i = 0; i < 600; i++)); do
  any_alive "$daemon_pid" || break
  sleep 0.1
done
any_alive "$daemon_pid" && e2e_fail "the daemon did not stop within 60 s of SIGTERM"
for ((i = 0; i < 100; i++)); do
  [[ -z "$(distro_pids)" ]] && break
  sleep 0.1
done
[[ -z "$(distro_pids)" ]] || e2e_fail "processes left in the distribution: $(distro_pids)"
! ss -Hltn "sport = :2375" | grep -q . || e2e_fail "something still listens on port 2375"
wsl --unregister zarured >/dev/null || e2e_fail "wsl --unregister zarured failed"
[[ -z "$(wsl --list)" && ! -e $distro_root ]] || e2e_fail "the distribution is still there"

step "done"
echo "PASS in $((SECONDS - started)) s"
