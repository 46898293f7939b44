#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zarured on Linux.
#
#   scripts/run.sh [--offline-mirror]
#
# The program runs from ${XDG_DATA_HOME:-$HOME/.local/share}/zarured, where
# "zarured.tar.gz" links to the distribution archive (built by
# scripts/build-distro.sh --profile sandbox into /var/cache/zarured with the guard
# of this build, about ten minutes the first time, minutes again when the guard
# changed). The wsl stand-in (tools/wsl/stand-in) takes the place of Windows' wsl,
# so the program's own start-up imports the distribution into ./wsl there and
# starts the engine's guard in it on 127.0.0.1:2375, which starts dockerd behind
# it. The engine keeps running after the window is closed.
#
# --offline-mirror also starts a registry mirror on 127.0.0.1:25000 (the mirror
# the distribution's daemon is configured with), seeded with nextcloud:latest,
# so that the Store page's pull needs no internet. It keeps running too.
#
# The wsl stand-in needs root (namespaces, chroot): run as root, or the
# script starts itself again through sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 [--offline-mirror]" >&2
  exit 2
}

offline_mirror=false
while (($#)); do
  case "$1" in
    --offline-mirror) offline_mirror=true; shift ;;
    -h|--help) usage ;;
    *) echo "unknown argument: $1" >&2; usage ;;
  esac
done

if ((EUID != 0)); then
  echo "run.sh: the wsl stand-in needs root; starting again through sudo" >&2
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
  args=()
  $offline_mirror && args+=(--offline-mirror)
  exec sudo --preserve-env=DISPLAY,XAUTHORITY,WAYLAND_DISPLAY,XDG_RUNTIME_DIR,ZARURED_BUILD_DIR,ZARURED_CACHE \
    "$0" "${args[@]}"
fi

build=${ZARURED_BUILD_DIR:-$root/build}
readonly mirror_port=25000
readonly daemon_port=2375

"$root/scripts/install-deps.sh"

echo "run.sh: building into $build" >&2
build_log=$(mktemp)
if ! "$root/scripts/build.sh" >"$build_log" 2>&1; then
  tail -n 40 "$build_log" >&2
  rm -f "$build_log"
  echo "run.sh: the build failed" >&2
  exit 1
fi
rm -f "$build_log"

echo "run.sh: distribution archive with this build's guard (built when missing or when the guard changed)" >&2
archive=$("$root/scripts/build-distro.sh" --profile sandbox --guard "$build/guard/zarured-guard" | tail -n 1)
[[ -f $archive ]] || { echo "run.sh: no archive at $archive" >&2; exit 1; }

data=${XDG_DATA_HOME:-$HOME/.local/share}/zarured
mkdir -p "$data"
ln -sfn "$archive" "$data/zarured.tar.gz"

if $offline_mirror; then
  mirror_dir=$data/mirror
  if curl -sf -o /dev/null --max-time 2 "http://127.0.0.1:$mirror_port/v2/"; then
    if [[ -f $mirror_dir/registry.pid ]] &&
      ss -Hltnp "sport = :$mirror_port" | grep -q "pid=$(head -n1 "$mirror_dir/registry.pid"),"; then
      echo "run.sh: the mirror of an earlier run still runs on 127.0.0.1:$mirror_port; stop it with:" >&2
      echo "    $root/tools/peers/docker-peer.sh stop $mirror_dir" >&2
    else
      echo "run.sh: something already answers on 127.0.0.1:$mirror_port; using it as the mirror" >&2
    fi
  else
    # The peer script needs a daemon to seed the registry; it runs on a port of
    # its own and has no bridge or iptables rules.
    "$root/tools/peers/docker-peer.sh" mirror "$mirror_dir" --port 23799 --registry-port "$mirror_port" >/dev/null
    echo "run.sh: registry mirror on 127.0.0.1:$mirror_port; stop it with:" >&2
    echo "    $root/tools/peers/docker-peer.sh stop $mirror_dir" >&2
  fi
fi

if listener=$(ss -Hltnp "sport = :$daemon_port" | grep .); then
  echo "run.sh: an engine from an earlier run still listens on 127.0.0.1:$daemon_port; the window uses it:" >&2
  echo "    $listener" >&2
fi

# The program's output (its start-up lines, "Run container: " lines) and the
# engine's log (the guard's lines and dockerd's) go to a file shown here while the
# window is open. The program runs in a session of its own: Ctrl-C here reaches
# the program alone, not the engine.
log=$data/zarured.log
touch "$log"
offset=$(stat -c %s "$log")
echo "run.sh: starting $build/src/zarured in $data (output in $log)" >&2
echo "run.sh: the daemon keeps running after the window closes; stop it, with the distribution, with:" >&2
echo "    PATH=$root/tools/wsl/stand-in:\$PATH wsl --terminate zarured" >&2
echo "run.sh: docker tools reach it with DOCKER_HOST=tcp://127.0.0.1:$daemon_port" >&2
cd "$data"
export PATH="$root/tools/wsl/stand-in:$PATH"
setsid "$build/src/zarured" </dev/null >>"$log" 2>&1 &
pid=$!
trap 'kill -INT "$pid" 2>/dev/null || true' INT TERM
tail -c "+$((offset + 1))" -f --pid="$pid" "$log" &
tail_pid=$!
status=0
while :; do
  if wait "$pid"; then status=0; else status=$?; fi
  kill -0 "$pid" 2>/dev/null || break
done
wait "$tail_pid" 2>/dev/null || true
echo "run.sh: zarured ended with status $status" >&2
exit "$status"
