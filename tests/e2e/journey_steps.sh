# shellcheck shell=bash
# shellcheck disable=SC2154 # e2e_* come from tools/e2e/lib.sh and window.sh
# The steps of the user's journey through the real program under Xvfb, shared by the
# Linux and the Windows journey tests beside it (journey_test.sh, windows_journey_test.sh).
# Source it after tools/e2e/lib.sh (which brings wait_until), tools/e2e/window.sh and
# scripts/lib/proc.sh.
#
# A test calls journey_init, journey_peers, starts the program in $journey_cwd with
# its output in out.txt and err.txt there (journey_program_pid) and its widget map in
# $journey_work/widgets.tsv (journey_init asks for it, by that Linux path; the Windows
# program takes it by its Wine path), then the steps:
# journey_startup, journey_daemon, journey_store, journey_installed_and_run,
# journey_instances, journey_follow_and_stop (optional), journey_network,
# journey_any_image, journey_logs_and_terminal (optional), journey_run_form, journey_published_port,
# journey_pane, journey_close and journey_stop_daemon.
# journey_cleanup undoes what is left (the test's EXIT trap calls it).
#
# The distribution runs through the wsl stand-in (tools/wsl/stand-in/wsl, first on
# PATH after journey_bin): start-up imports it and launches the engine's guard
# (zarured-guard) on 127.0.0.1:2375, which starts dockerd on the distribution's unix
# socket and passes it the requests of the program and the docker CLI;
# Store pulls nextcloud:latest from the registry mirror on 127.0.0.1:25000; Installed
# shows it with a "Run" button that starts a container; Instances shows that
# container, and one that a terminal starts without a click, whose "Stop" ends it;
# Network fetches the metadata document from the local TLS server and its link goes
# to the browser (journey_bin/xdg-open, which records it); a reference typed on Store is
# pulled, shown on Installed and removed there with "Remove"; "Run..." runs an image that
# serves a page with its port published, whose page answers on 127.0.0.1 and whose link in
# the Instances pane opens it in the browser; the pane of a container that prints shows its log,
# and its "Terminal" starts the desktop's terminal (journey_bin/x-terminal-emulator, which
# records it) with a shell in the container; the pane stops, starts, restarts and
# removes it, and "Show stopped" lists it while it is stopped. Closing the window ends
# the program with status 0 and leaves the engine running; the test then stops the
# guard by its process id (it stops dockerd first), ends the distribution's instance
# (wsl --terminate) and unregisters the distribution. The guard listens in the
# instance's own network namespace; the machine's 127.0.0.1:2375 is the stand-in's
# forward to it.

readonly journey_api=http://127.0.0.1:2375
# Where the distribution's guard and its dockerd are, and what they run.
readonly journey_guard=/usr/local/sbin/zarured-guard
readonly journey_guard_log=/var/log/zarured-guard.log
readonly journey_dockerd_command="dockerd -H unix:///var/run/docker.sock "
readonly journey_registry=127.0.0.1:25000
readonly journey_query='?client_id=localhost:9001&zere&state=etvpt-iiehf&scope=tunnel&redirect_uri=localhost:9001/callback'
# The same bytes the metadata tests serve for this target, so that sharing the
# server with them changes nothing.
readonly journey_endpoint=https://localhost/authorize/reduviz
# The Network page's link: the identity provider's name (the build's ZARURED_IDP_NAME).
readonly journey_idp_name=Reduviz
journey_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# One request to the daemon or the registry on loopback: answered within a second
# here; room for a busy machine. Every curl of the journey has it.
readonly journey_request_limit=10
# The daemon's first answer after the program's start: the import and dockerd's own
# start take seconds to a minute.
readonly journey_daemon_limit=120
# The pull of the mirror's nextcloud:latest (9 MB from loopback): seconds.
readonly journey_pull_limit=120
# A process told to stop with SIGTERM: the guard stops dockerd, which stops its containers first.
readonly journey_stop_daemon_limit=60
# What a click or a command starts (Run: a container created and started; the line
# it writes): a second or two here; room for a busy machine.
readonly journey_click_limit=30
# The program's end after its window is asked to close: at once; room for a busy machine.
readonly journey_close_limit=20
# What ran beside the daemon in the distribution (containerd, its shims) ends within
# a second of the daemon.
readonly journey_rest_limit=10
journey_started=$SECONDS
journey_step_started=$SECONDS
journey_program_pid=""
journey_guard_pid=""
journey_dockerd_pid=""
journey_own_mirror=false
journey_own_tls=false

# journey_api_get PATH: the daemon's answer to GET /v1.40/PATH on standard output;
# fails on an error status.
journey_api_get() {
  curl -sf --max-time "$journey_request_limit" "$journey_api/v1.40/$1"
}

step() {
  echo "-- $* (at $((SECONDS - journey_started)) s; last step took $((SECONDS - journey_step_started)) s)"
  journey_step_started=$SECONDS
}

# journey_archive [ARCHIVE]: sets journey_archive to ARCHIVE, or to the cached sandbox
# archive of scripts/build-distro.sh (built first when missing, for minutes); checks
# that port 2375 is free.
journey_archive() {
  local archive=${1:-}
  if [[ -z $archive ]]; then
    step "distribution archive (built when missing)"
    archive=$("$journey_root/scripts/build-distro.sh" --profile sandbox | tail -n 1)
  fi
  journey_archive=$(realpath -- "$archive")
  [[ -f $journey_archive ]] || e2e_fail "no archive at $journey_archive"
  local listener
  if listener=$(ss -Hltnp "sport = :2375" | grep .); then
    e2e_fail "port 2375 is already in use: $listener"
  fi
}

# journey_init: the test's folders below a new temporary one, journey_work: cwd (the
# program's working directory, holding the archive's link), shots, bin (the browser).
journey_init() {
  journey_work=$(mktemp -d /tmp/zarured-journey.XXXXXX)
  journey_cwd=$journey_work/cwd
  journey_distro_root=$journey_cwd/wsl/zarured
  journey_bin=$journey_work/bin
  e2e_shots=$journey_work/shots
  mkdir -p "$journey_cwd" "$e2e_shots" "$journey_bin"
  ln -s "$journey_archive" "$journey_cwd/zarured.tar.gz"
  # The program says where it drew its widgets: the steps click them by label.
  e2e_use_widget_map "$journey_work/widgets.tsv"
  export ZARURED_WSL_STATE=$journey_work/state
  export PATH="$journey_bin:$journey_root/tools/wsl/stand-in:$PATH"
}

# Process ids of what runs in the distribution (the launched wsl process becomes
# the guard): its root, or an argument of its command line, is the distribution's root.
# The stand-in pivots the instance's root, which then reads as "/": the directory is
# compared too (-samefile).
journey_distro_pids() {
  local pid
  {
    find /proc -mindepth 2 -maxdepth 2 -name root -lname "$journey_distro_root*" 2>/dev/null | cut -d/ -f3
    find -L /proc -mindepth 2 -maxdepth 2 -name root -samefile "$journey_distro_root" 2>/dev/null | cut -d/ -f3
    grep -lzxF -- "$journey_distro_root" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3
  } | sort -u | while read -r pid; do
    [[ $pid == "$$" ]] && continue
    proc_alive "$pid" || continue
    echo "$pid"
  done
}

# True while one of the process ids $@ exists and is not a zombie.
journey_any_alive() {
  local pid
  for pid in "$@"; do
    proc_alive "$pid" && return 0
  done
  return 1
}

# True once none of the process ids $@ runs, nor anything else in the distribution.
journey_all_ended() {
  ! journey_any_alive "$@" && [[ -z "$(journey_distro_pids)" ]]
}

# SIGTERM to what runs in the distribution (the guard and dockerd, which stops its containers),
# then wait; SIGKILL what is left after journey_stop_daemon_limit.
journey_kill_distro() {
  local pids
  pids=$(journey_distro_pids)
  [[ -n $pids ]] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  # shellcheck disable=SC2086
  wait_until "$journey_stop_daemon_limit" journey_all_ended $pids && return 0
  pids=$(journey_distro_pids)
  echo "still running in the distribution after $journey_stop_daemon_limit s: $pids; killing" >&2
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
  wait_until "$journey_rest_limit" journey_all_ended || echo "still running after SIGKILL: $(journey_distro_pids)" >&2
  return 1
}

# journey_cleanup STATUS: stops what the journey left running, by process id, and
# removes its folder (keeping output and screenshots when STATUS is not 0).
journey_cleanup() {
  local status=$1
  if ((status != 0)) && [[ -n ${journey_cwd:-} ]]; then
    echo "---- program output"; tail -n 40 "$journey_cwd/out.txt" 2>/dev/null
    echo "---- program errors"; tail -n 40 "$journey_cwd/err.txt" 2>/dev/null
    echo "---- screenshots left in $e2e_shots"
  fi
  e2e_cleanup
  [[ -n ${journey_work:-} ]] || return 0
  wsl --terminate zarured >/dev/null 2>&1
  journey_kill_distro
  wsl --unregister zarured >/dev/null 2>&1
  $journey_own_mirror && "$journey_root/tools/peers/docker-peer.sh" stop "$journey_work/mirror" >/dev/null 2>&1
  $journey_own_tls && /usr/bin/python3 "$journey_root/tools/peers/tls-peer/tls_peer.py" stop "$journey_work/tls" >/dev/null 2>&1
  if findmnt -rn -o TARGET | grep -qF -- "$journey_work"; then
    echo "mounts left below $journey_work; not removing it" >&2
  elif ((status == 0)); then
    rm -rf --one-file-system -- "$journey_work"
  else
    # Keep the screenshots and the output for a look; drop the distribution.
    rm -rf --one-file-system -- "$journey_cwd/wsl" "$journey_work/state" "$journey_work/mirror" "$journey_work/prefix"
  fi
}

# journey_peers [TLS_DIR]: the registry mirror on 127.0.0.1:25000 (one of its own when
# none answers), the TLS server of TLS_DIR (one of its own without it; sets
# journey_tls_dir) serving the metadata document, and the browser that records its
# arguments, one per line after their count, in journey_work/opened.txt.
journey_peers() {
  local tls_dir=${1:-}
  step "peers: registry mirror on $journey_registry, TLS server on 127.0.0.1:443"
  if ! curl -sf -o /dev/null --max-time "$journey_request_limit" "http://$journey_registry/v2/"; then
    "$journey_root/tools/peers/docker-peer.sh" mirror "$journey_work/mirror" --port 23763 --registry-port 25000 >/dev/null
    journey_own_mirror=true
  fi
  curl -sf -o /dev/null --max-time "$journey_request_limit" \
    -H 'Accept: application/vnd.docker.distribution.manifest.v2+json' \
    "http://$journey_registry/v2/library/nextcloud/manifests/latest" || e2e_fail "the mirror does not serve nextcloud:latest"
  if [[ -z $tls_dir ]]; then
    tls_dir=$journey_work/tls
    journey_own_tls=true
    /usr/bin/python3 "$journey_root/tools/peers/tls-peer/tls_peer.py" start "$tls_dir" >/dev/null
  fi
  journey_tls_dir=$(realpath -- "$tls_dir")
  [[ -f $journey_tls_dir/trust.pem && -d $journey_tls_dir/responses ]] || e2e_fail "no TLS server in $journey_tls_dir"
  local body key
  body='{"issuer":"https://localhost/reduviz","authorization_endpoint":"'$journey_endpoint'","token_endpoint":"https://localhost/token/reduviz","scopes_supported":["openid","tunnel"]}'
  key=$(printf '%s' /.well-known/oauth-authorization-server/reduviz | od -An -tx1 | tr -d ' \n')
  printf 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "${#body}" "$body" >"$journey_tls_dir/responses/.$key.$$.tmp"
  mv -f "$journey_tls_dir/responses/.$key.$$.tmp" "$journey_tls_dir/responses/$key.http"

  cat >"$journey_bin/xdg-open" <<EOF
#!/bin/sh
{ echo "\$#"; for a in "\$@"; do printf '%s\n' "\$a"; done; } >>"$journey_work/opened.txt"
EOF
  chmod +x "$journey_bin/xdg-open"
  # The desktop's terminal emulator, the same way: what a pane's "Terminal" starts.
  cat >"$journey_bin/x-terminal-emulator" <<EOF
#!/bin/sh
{ echo "\$#"; for a in "\$@"; do printf '%s\n' "\$a"; done; } >>"$journey_work/terminal.txt"
EOF
  chmod +x "$journey_bin/x-terminal-emulator"
}

# For the Windows journey: Windows' "Terminal" is a new console running docker.exe from the
# program's folder, which the journey replaces by the wsl bridge (windows_journey_test.sh): the
# bridge hands its arguments to the Unix wsl first on PATH. This recorder takes the place of that
# wsl: a shell in a container (--host tcp://127.0.0.1:2375 exec ...) is recorded in
# journey_work/terminal.txt as the terminal emulator records its call; every other call goes on to
# the stand-in.
journey_record_windows_terminal() {
  journey_terminal_head=(--host tcp://127.0.0.1:2375)
  cat >"$journey_bin/wsl" <<EOF
#!/bin/sh
if [ "\$1 \$2 \$3" = "--host tcp://127.0.0.1:2375 exec" ]; then
  { echo "\$#"; for a in "\$@"; do printf '%s\n' "\$a"; done; } >>"$journey_work/terminal.txt"
  exit 0
fi
exec "$journey_root/tools/wsl/stand-in/wsl" "\$@"
EOF
  chmod +x "$journey_bin/wsl"
}

# After the program was started: its window, its start-up lines and the imported distribution.
journey_startup() {
  e2e_window=$(e2e_wait_window Zarured 300 "$journey_program_pid")
  local expected=$'Check wsl\nCheck wsl zarured\nImporting zarured wsl image\nRun docker' lines
  lines=$(grep -xE 'Check wsl|Installing wsl|Check wsl zarured|Importing zarured wsl image|Run docker' \
    "$journey_cwd/out.txt" || true)
  [[ $lines == "$expected" ]] || e2e_fail "start-up lines: $(printf '%q' "$lines"), expected $(printf '%q' "$expected")"
  [[ "$(wsl --list)" == zarured ]] || e2e_fail "the distribution was not imported: $(wsl --list)"
  [[ -f $journey_distro_root/etc/os-release ]] || e2e_fail "no root file system in $journey_distro_root"
}

# True once the daemon answers; fails the test when the program has ended meanwhile.
journey_daemon_answers() {
  curl -sf -o /dev/null --max-time "$journey_request_limit" "$journey_api/_ping" && return 0
  kill -0 "$journey_program_pid" 2>/dev/null || e2e_fail "the program ended during start-up"
  return 1
}

# journey_instance_listener PORT: the process id of what listens on PORT in the
# distribution's own network namespace (on the machine, the port is the wsl stand-in's
# forward to it); fails when nothing does.
journey_instance_listener() {
  local pid listener
  for pid in $(journey_distro_pids); do
    listener=$(nsenter --target "$pid" --net ss -Hltnp "sport = :$1" 2>/dev/null | grep -o 'pid=[0-9]*' | head -n1) || true
    [[ -n $listener ]] && { echo "${listener#pid=}"; return 0; }
  done
  return 1
}

# The process id of the dockerd that guard $1 started (its child in the distribution), or nothing.
journey_find_dockerd() {
  local pid
  for pid in $(journey_distro_pids); do
    if proc_stat "$pid" && [[ $proc_name == dockerd && $proc_ppid == "$1" ]]; then
      echo "$pid"
      break
    fi
  done
}

# The engine as launched: the guard in the distribution listens on 127.0.0.1:2375, its child
# dockerd serves its unix socket alone, and a request forged as a web page's is refused.
journey_daemon() {
  step "the engine answers on $journey_api through the guard"
  wait_until "$journey_daemon_limit" journey_daemon_answers ||
    e2e_fail "the daemon did not answer on $journey_api within $journey_daemon_limit s"
  journey_guard_pid=$(journey_instance_listener 2375) || e2e_fail "nothing listens on port 2375 in the distribution"
  [[ "$(cat "/proc/$journey_guard_pid/comm")" == zarured-guard ]] ||
    e2e_fail "process $journey_guard_pid on port 2375 is not the guard"
  [[ -n "$(find -L "/proc/$journey_guard_pid/root" -maxdepth 0 -samefile "$journey_distro_root" 2>/dev/null)" ]] ||
    e2e_fail "the guard ($journey_guard_pid) does not run in $journey_distro_root"
  [[ "$(tr '\0' ' ' <"/proc/$journey_guard_pid/cmdline")" == "$journey_guard " ]] ||
    e2e_fail "the guard's command line: $(tr '\0' ' ' <"/proc/$journey_guard_pid/cmdline")"
  journey_dockerd_pid=$(journey_find_dockerd "$journey_guard_pid")
  [[ -n $journey_dockerd_pid ]] || e2e_fail "the guard ($journey_guard_pid) has no dockerd child"
  [[ "$(tr '\0' ' ' <"/proc/$journey_dockerd_pid/cmdline")" == "$journey_dockerd_command" ]] ||
    e2e_fail "dockerd's command line: $(tr '\0' ' ' <"/proc/$journey_dockerd_pid/cmdline")"
  ! nsenter --target "$journey_dockerd_pid" --net ss -Hltnp | grep -q "pid=$journey_dockerd_pid," ||
    e2e_fail "dockerd ($journey_dockerd_pid) listens on TCP"
  local images status
  images=$(journey_api_get images/json) || e2e_fail "the daemon does not list its images"
  ! grep -q nextcloud <<<"$images" || e2e_fail "the fresh daemon already holds nextcloud: $images"
  # What a page on another site sends after DNS rebinding: refused, and logged inside the distribution.
  status=$(curl -s -o /dev/null -w '%{http_code}' --max-time "$journey_request_limit" \
    -H 'Host: rebind.example:2375' "$journey_api/v1.40/images/json") || true
  [[ $status == 403 ]] || e2e_fail "a request with a foreign Host got $status through the guard, not 403"
  [[ "$(grep -c . "$journey_distro_root$journey_guard_log")" == 1 ]] ||
    e2e_fail "the guard's log does not hold that one refusal: $(cat "$journey_distro_root$journey_guard_log")"
}

# journey_daemon_holds WORD: true when the daemon's image list holds WORD.
journey_daemon_holds() {
  local images
  images=$(journey_api_get images/json) && grep -qF -- "$1" <<<"$images"
}

journey_store() {
  step "Store: Do Request pulls nextcloud:latest"
  local images
  e2e_park_pointer
  e2e_click_nav 0
  e2e_click_widget --kind button "Do Request"
  wait_until --every 0.5 "$journey_pull_limit" journey_daemon_holds '"nextcloud:latest"' ||
    e2e_fail "nextcloud:latest was not pulled within $journey_pull_limit s"
  images=$(journey_api_get images/json) || e2e_fail "the daemon does not list its images"
  [[ "$(grep -o '"RepoTags":\[[^]]*\]' <<<"$images")" == '"RepoTags":["nextcloud:latest"]' ]] ||
    e2e_fail "the daemon holds other images: $images"
}

# journey_container_listed NAME: true when the daemon lists a running container NAME.
journey_container_listed() {
  local containers
  containers=$(journey_api_get containers/json) && grep -qF -- "\"$1\"" <<<"$containers"
}

# Sets journey_container to the name of the container started. With "key", Ctrl+2
# opens the page instead of a click on "Installed".
journey_installed_and_run() {
  local how=${1:-click} containers buttons
  if [[ $how == key ]]; then
    step "Installed through Ctrl+2: a row with a Run button"
    # To the window under the pointer (no window manager: the pointer's window has the keyboard).
    e2e_park_pointer
    xdotool key ctrl+2
    e2e_wait_widget --kind heading "Installed page" || e2e_fail "Ctrl+2 did not show the Installed page"
  else
    step "Installed: a row with a Run button"
    e2e_click_nav 1
  fi
  # The one image row: its name, then "Run", "Run..." and "Remove".
  e2e_wait_widget --kind button Run || e2e_fail "no Run button on the Installed page: $(e2e_widget_labels)"
  [[ $(e2e_count_widgets --kind button Run) == 1 ]] || e2e_fail "more than one image row on the Installed page: $(e2e_widget_labels)"
  # The heading drawn says which page it is (the Store page has a button too).
  e2e_find_widget --kind heading "Installed page" || e2e_fail "no heading on the Installed page"
  wait_until --every 0.5 "$journey_click_limit" e2e_widget_reads installed Installed ||
    e2e_fail "the heading drawn does not read Installed (in $e2e_shot at $e2e_widget)"
  e2e_find_widget --kind text --row-of nextcloud:latest nextcloud:latest || e2e_fail "no row reads nextcloud:latest"
  buttons=$(for button in Run Run... Remove; do e2e_count_widgets --kind button --row-of nextcloud:latest "$button"; done)
  [[ $buttons == $'1\n1\n1' ]] || e2e_fail "the row has not the three buttons Run, Run..., Remove: $(e2e_widget_labels)"

  step "Run: a container starts"
  e2e_click_widget --kind button --row-of nextcloud:latest Run
  wait_until "$journey_click_limit" grep -q '^Run container: ' "$journey_cwd/out.txt" || true
  journey_container=$(sed -n 's/^Run container: //p' "$journey_cwd/out.txt")
  [[ $journey_container =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
    e2e_fail "Run container line: '$journey_container', expected one version-4 UUID"
  wait_until "$journey_click_limit" journey_container_listed "/$journey_container" || true
  containers=$(journey_api_get containers/json) || e2e_fail "the daemon does not list its containers"
  grep -q "\"/$journey_container\"" <<<"$containers" || e2e_fail "container /$journey_container is not running: $containers"
  grep -q '"State":"running"' <<<"$containers" || e2e_fail "container /$journey_container is not running: $containers"
}

journey_instances() {
  step "Instances: a row for the container"
  e2e_click_nav 2
  # Its row, by the container's name as the docker CLI shows it, with its "Stop".
  e2e_wait_widget --kind button --row-of "$journey_container" Stop ||
    e2e_fail "no row of /$journey_container with its Stop on Instances: $(e2e_widget_labels)"
  e2e_wait_widget --kind selectable "$journey_container" || e2e_fail "no row of /$journey_container"
  wait_until --every 0.2 "$journey_click_limit" e2e_widget_drawn instances ||
    e2e_fail "the row of /$journey_container is not drawn where the map says ($e2e_widget)"
}

# The longest wait for the window to show what a terminal did to the daemon: it
# shows within a second (the events' list, at most one per 250 ms); room for a busy machine.
readonly journey_follow_limit=15
# The longest wait for a stopped container to end: the daemon waits up to 10 s
# for it before it kills it.
readonly journey_stop_limit=40

# journey_rows NAME OP COUNT: takes a screenshot, sets e2e_found to the button bands
# of the central panel below its heading (one per row on Instances), and is true
# when their number is OP (-eq, -ge) COUNT.
journey_rows() {
  e2e_screenshot "$1"
  e2e_found=$(e2e_bands "$e2e_shot" button "$e2e_central_x" 34 640 480)
  local rows
  rows=$(grep -c . <<<"$e2e_found")
  case $2 in
    -eq) ((rows == $3)) ;;
    -ge) ((rows >= $3)) ;;
    *) e2e_fail "journey_rows: unknown comparison $2" ;;
  esac
}

# journey_container_status NAME: the daemon's "Status" of container NAME ("running",
# "exited"), or nothing when it does not answer.
journey_container_status() {
  journey_api_get "containers/$1/json" | grep -o '"Status":"[a-z]*"' | head -n1 | cut -d'"' -f4
}

journey_container_exited() {
  [[ "$(journey_container_status "$1")" == exited ]]
}

# On Instances, after journey_instances: a container started from a terminal (the
# docker CLI against the program's daemon) shows without a click; its "Stop" ends it
# and its row goes, again without a click.
journey_follow_and_stop() {
  step "a docker run in a terminal shows on Instances without a click"
  local outside=zarured-outside ran elapsed
  e2e_park_pointer
  timeout "$journey_click_limit" /usr/bin/docker -H "${journey_api#http://}" run -d --name "$outside" nextcloud:latest \
    >/dev/null || e2e_fail "docker run in the terminal failed"
  ran=$(wait_now_us)
  # Looks at the map a tenth of a second apart: the time to the row is measured.
  wait_until --every 0.1 "$journey_follow_limit" e2e_find_widget --kind selectable "$outside" ||
    e2e_fail "no row of /$outside on Instances ${journey_follow_limit} s after docker run: $(e2e_widget_labels)"
  elapsed=$((($(wait_now_us) - ran) / 1000))
  echo "the container of docker run shown on Instances ${elapsed} ms after the command returned"
  journey_rows follow -eq 2 || e2e_fail "not two rows with a Stop drawn on Instances: $e2e_found"

  step "Stop on its row ends it; the row goes without a click"
  e2e_click_widget --kind button --row-of "$outside" Stop
  ran=$SECONDS
  wait_until --every 0.2 "$journey_stop_limit" journey_container_exited "$outside" ||
    e2e_fail "/$outside is not stopped ${journey_stop_limit} s after Stop: $(journey_container_status "$outside")"
  echo "/$outside stopped $((SECONDS - ran)) s after the click on Stop"
  wait_until --every 0.1 "$journey_follow_limit" journey_widget_gone --kind selectable "$outside" ||
    e2e_fail "the stopped container's row is still on Instances ${journey_follow_limit} s after it ended"
  wait_until --every 0.2 "$journey_click_limit" journey_rows stopped -eq 1 ||
    e2e_fail "not one row with a Stop drawn on Instances once /$outside ended: $e2e_found"
  journey_container_listed "/$journey_container" ||
    e2e_fail "the container of Run (/$journey_container) stopped as well"
}

# True once the browser has recorded a whole call: its count of arguments, then as many lines.
journey_browser_opened() {
  local count
  [[ -s $journey_work/opened.txt ]] || return 1
  count=$(head -n1 "$journey_work/opened.txt")
  [[ $count =~ ^[0-9]+$ ]] && (($(wc -l <"$journey_work/opened.txt") >= count + 1))
}

journey_network() {
  step "Network: Submit, then follow the link"
  local opened
  e2e_click_nav 3
  e2e_submit_network_text 'https://localhost/reduviz'
  e2e_click_widget --kind link "$journey_idp_name"
  wait_until "$journey_click_limit" journey_browser_opened || e2e_fail "the browser was not started: $(cat "$journey_work/opened.txt" 2>/dev/null)"
  # A second start of the browser for the same click would come at once: room for it to show.
  sleep 0.5
  opened=$(cat "$journey_work/opened.txt")
  [[ $opened == "1"$'\n'"$journey_endpoint$journey_query" ]] || e2e_fail "the browser got: $opened"
}

# A reference typed on the Store page: the registry mirror's copy of the image that serves a
# page, by the registry's address, a path and a tag, as the docker CLI would pull it.
readonly journey_typed_reference=$journey_registry/library/zarured-web:latest

# True once the daemon lists the typed reference no more, and once no row reads it.
journey_typed_gone() {
  ! journey_daemon_holds "\"$journey_typed_reference\""
}
journey_typed_row_gone() {
  journey_widget_gone --kind text "$journey_typed_reference"
}

# journey_widget_gone [OPTIONS] LABEL: true when the map holds no such widget (e2e_find_widget).
journey_widget_gone() {
  [[ -f $e2e_widget_map ]] && ! e2e_find_widget "$@"
}

# Store: the field before "Do Request" takes a reference; Enter there pulls it. Installed then
# shows its row, whose "Remove" removes the image: the daemon lists it no more, nor does the page.
journey_any_image() {
  step "Store: $journey_typed_reference typed in the field, Enter pulls it"
  e2e_park_pointer
  e2e_click_nav 0
  e2e_type_into image_reference "$journey_typed_reference"
  xdotool key Return
  wait_until --every 0.5 "$journey_pull_limit" journey_daemon_holds "\"$journey_typed_reference\"" ||
    e2e_fail "$journey_typed_reference was not pulled within $journey_pull_limit s: $(journey_api_get images/json)"

  step "Installed: its row; Remove takes it away"
  e2e_click_nav 1
  e2e_park_pointer
  wait_until --every 0.5 "$journey_follow_limit" e2e_find_widget --kind text "$journey_typed_reference" ||
    e2e_fail "no row of $journey_typed_reference on Installed: $(e2e_widget_labels)"
  e2e_click_widget --kind button --row-of "$journey_typed_reference" Remove
  wait_until --every 0.5 "$journey_click_limit" journey_typed_gone ||
    e2e_fail "$journey_typed_reference is still there after Remove: $(journey_api_get images/json)"
  wait_until --every 0.5 "$journey_follow_limit" journey_typed_row_gone ||
    e2e_fail "the row of $journey_typed_reference is still shown after Remove"
}

# The image that serves a page: busybox's httpd on port 80, which it exposes, from the
# registry mirror (tools/peers/docker-peer.sh seeds it there); the name "Run..." gives the
# container, and the host port the form publishes its port on.
readonly journey_web_image=zarured-web:latest
readonly journey_web_name=zarured-journey-web
readonly journey_web_port=18080
# What the image serves (tools/peers/docker-peer.sh).
readonly journey_web_page='zarured-web says hello'

# journey_container_state NAME: the daemon's State.Status of container NAME and its StartedAt,
# or nothing when there is no such container.
journey_container_state() {
  journey_api_get "containers/$1/json" | /usr/bin/python3 -c \
    'import json, sys; s = json.load(sys.stdin)["State"]; print(s["Status"], s["StartedAt"])' 2>/dev/null
}

# journey_container_in STATE NAME: true when container NAME's state is STATE.
journey_container_in() {
  [[ "$(journey_container_state "$2" | cut -d' ' -f1)" == "$1" ]]
}

journey_container_gone() {
  ! journey_api_get "containers/$1/json" >/dev/null 2>&1
}

# Installed: the image that serves a page, pulled in a terminal, shows without a click;
# "Run..." on its row proposes its port 80 on the same host port; the name and the host port
# are typed (a click in the name field, then Tab to the port's host field, edited at once), and
# "Create and start" runs it.
journey_run_form() {
  step "Installed: $journey_web_image, pulled in a terminal, shows without a click"
  e2e_click_nav 1
  e2e_park_pointer
  timeout "$journey_pull_limit" /usr/bin/docker -H "${journey_api#http://}" pull "$journey_web_image" >/dev/null ||
    e2e_fail "docker pull $journey_web_image in the terminal failed"
  wait_until --every 0.5 "$journey_follow_limit" e2e_find_widget --kind text "$journey_web_image" ||
    e2e_fail "no row of $journey_web_image on Installed: $(e2e_widget_labels)"

  step "Run... on its row: the form proposes port 80 on host port 80"
  e2e_click_widget --kind button --row-of "$journey_web_image" Run...
  # The image's port comes as a row of the form: its fields, then a "Remove" of its own.
  e2e_wait_widget --kind field port_container || e2e_fail "the form with the image's port did not show: $(e2e_widget_labels)"
  wait_until --every 0.5 "$journey_click_limit" e2e_widget_reads form 80/tcp ||
    e2e_fail "the form's container port does not read 80/tcp (in $e2e_shot at $e2e_widget)"
  # The name field (rows below the clicked one come before the form in the Tab order, so the
  # field is clicked), then Tab to the port's host field, edited at once.
  e2e_type_into name "$journey_web_name"
  xdotool key Tab
  sleep 0.2
  xdotool type --delay 40 "$journey_web_port"
  sleep 0.2
  e2e_park_pointer

  step "Create and start: $journey_web_name publishes port 80 on $journey_web_port"
  # Below the engine line, the form's end lies below the window's: its buttons come into view as
  # a user scrolls the form with the wheel over it.
  e2e_find_widget --kind field name || e2e_fail "no name field on the form"
  xdotool mousemove --window "$e2e_window" "$e2e_widget_x" "$e2e_widget_y"
  sleep 0.2
  xdotool click --repeat 8 --delay 50 5
  sleep 0.2
  e2e_park_pointer
  e2e_click_widget --kind button "Create and start"
  wait_until "$journey_click_limit" journey_container_in running "$journey_web_name" ||
    e2e_fail "$journey_web_name is not running: $(journey_container_state "$journey_web_name")"
  grep -qx "Run container: $journey_web_name" "$journey_cwd/out.txt" ||
    e2e_fail "no line Run container: $journey_web_name: $(grep 'Run container' "$journey_cwd/out.txt")"
  journey_api_get "containers/$journey_web_name/json" |
    grep -qF '"PortBindings":{"80/tcp":[{"HostIp":"","HostPort":"'"$journey_web_port"'"}]}' ||
    e2e_fail "$journey_web_name does not publish 80 on $journey_web_port: $(journey_api_get "containers/$journey_web_name/json")"
}

# Instances: a click on the row of the form's container shows its pane (its actions row holds
# "Restart").
journey_select_web() {
  step "Instances: a click on the row of /$journey_web_name shows its pane"
  e2e_click_nav 2
  wait_until --every 0.5 "$journey_follow_limit" e2e_find_widget --kind selectable "$journey_web_name" ||
    e2e_fail "no row of /$journey_web_name on Instances: $(e2e_widget_labels)"
  e2e_click_widget --kind selectable "$journey_web_name"
  e2e_wait_widget --kind button --row actions Restart || e2e_fail "no pane with Restart below the list: $(e2e_widget_labels)"
}

# The published port answers on the machine's 127.0.0.1, and the pane's link for it opens
# http://localhost:PORT/ in the browser. Needs a daemon whose containers' ports reach the
# machine's loopback (a bridge network in the distribution's own network namespace).
journey_published_port() {
  step "the page of $journey_web_name answers on 127.0.0.1:$journey_web_port"
  local page opened
  wait_until "$journey_click_limit" curl -sf -o /dev/null --max-time "$journey_request_limit" \
    "http://127.0.0.1:$journey_web_port/" || e2e_fail "nothing answers on 127.0.0.1:$journey_web_port"
  page=$(curl -sf --max-time "$journey_request_limit" "http://127.0.0.1:$journey_web_port/")
  grep -qF "$journey_web_page" <<<"$page" || e2e_fail "127.0.0.1:$journey_web_port served: $page"

  step "the pane's link localhost:$journey_web_port -> 80/tcp opens http://localhost:$journey_web_port/"
  journey_select_web
  e2e_wait_widget --kind link "localhost:$journey_web_port -> 80/tcp" ||
    e2e_fail "no link localhost:$journey_web_port -> 80/tcp in the pane of /$journey_web_name: $(e2e_widget_labels)"
  : >"$journey_work/opened.txt"
  e2e_click_widget --kind link "localhost:$journey_web_port -> 80/tcp"
  wait_until "$journey_click_limit" journey_browser_opened || e2e_fail "the browser was not started for the port's link"
  opened=$(cat "$journey_work/opened.txt")
  [[ $opened == "1"$'\n'"http://localhost:$journey_web_port/" ]] || e2e_fail "the browser got: $opened"
}

# The pane's buttons, each seen in the daemon's record: Stop; "Show stopped" lists the stopped
# container; Start; Restart; Remove of a running container asks once, "Stop and remove" removes it.
journey_pane() {
  local started
  journey_select_web

  step "Stop in the pane stops it"
  e2e_click_widget --kind button --row actions Stop
  wait_until --every 0.2 "$journey_stop_limit" journey_container_in exited "$journey_web_name" ||
    e2e_fail "$journey_web_name is not stopped after Stop: $(journey_container_state "$journey_web_name")"

  step "Show stopped lists it, exited"
  # The check box leads the page below its heading and its disk usage line; a click ticks it.
  e2e_click_widget --kind checkbox "Show stopped"
  wait_until --every 0.5 "$journey_follow_limit" journey_line_reads show-stopped-on "$journey_web_name" exited ||
    e2e_fail "no line reads $journey_web_name exited with Show stopped"

  step "Start in the pane starts it"
  e2e_click_widget --kind button --row actions Start
  wait_until "$journey_click_limit" journey_container_in running "$journey_web_name" ||
    e2e_fail "$journey_web_name is not running after Start: $(journey_container_state "$journey_web_name")"

  step "Restart in the pane restarts it"
  started=$(journey_container_state "$journey_web_name" | cut -d' ' -f2)
  # The pane knows it runs again: its Stop is back.
  e2e_wait_widget --kind button --row actions Stop || e2e_fail "no Stop in the pane of the started container"
  e2e_click_widget --kind button --row actions Restart
  wait_until --every 0.2 "$journey_stop_limit" journey_restarted_since "$started" ||
    e2e_fail "$journey_web_name was not restarted: $(journey_container_state "$journey_web_name")"

  step "Remove asks once; Stop and remove removes it"
  e2e_wait_widget --kind button --row actions Stop || e2e_fail "no Stop in the pane of the restarted container"
  e2e_click_widget --kind button --row actions Remove
  e2e_wait_widget --kind button --row remove_asked "Stop and remove" ||
    e2e_fail "Remove did not ask about the running container: $(e2e_widget_labels)"
  journey_container_in running "$journey_web_name" || e2e_fail "Remove removed the running container without asking"
  e2e_click_widget --kind button --row remove_asked "Stop and remove"
  wait_until --every 0.2 "$journey_stop_limit" journey_container_gone "$journey_web_name" ||
    e2e_fail "$journey_web_name is still there after Stop and remove: $(journey_container_state "$journey_web_name")"
}

readonly journey_logs_name=zarured-journey-logs
# What comes before `exec -it ID sh` in the recorded terminal call: on Linux the desktop's
# terminal emulator's -e and wsl into the distribution's docker; on Windows docker.exe's own
# arguments (journey_record_windows_terminal).
journey_terminal_head=(-e wsl -d zarured -e docker)
readonly journey_logs_line='zarured journey says hello'

# The pane's log and its "Terminal", after journey_store (its image): a container that prints a
# known line, to standard output and to standard error, and then runs on, started in a terminal; a click on its row shows its
# pane, whose log reads the line; "Terminal" starts the desktop's terminal emulator
# (journey_bin/x-terminal-emulator, which records its arguments in journey_work/terminal.txt)
# with a shell in the container, named by its full ID. The container is removed after.
journey_logs_and_terminal() {
  step "a container that prints a line: its pane shows it"
  local id recorded expected
  e2e_park_pointer
  timeout "$journey_click_limit" /usr/bin/docker -H "${journey_api#http://}" run -d --name "$journey_logs_name" \
    nextcloud:latest /bin/sh -c "echo '$journey_logs_line'; echo 'zarured journey warns' >&2; exec sleep 2147483647" \
    >/dev/null || e2e_fail "docker run of $journey_logs_name in the terminal failed"
  id=$(journey_api_get "containers/$journey_logs_name/json" | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["Id"])')
  [[ $id =~ ^[0-9a-f]{64}$ ]] || e2e_fail "no ID for $journey_logs_name: $id"
  e2e_click_nav 2
  wait_until --every 0.5 "$journey_follow_limit" e2e_find_widget --kind selectable "$journey_logs_name" ||
    e2e_fail "no row of /$journey_logs_name on Instances: $(e2e_widget_labels)"
  e2e_click_widget --kind selectable "$journey_logs_name"
  e2e_wait_widget --kind button --row actions Restart || e2e_fail "no pane with Restart below the list: $(e2e_widget_labels)"
  wait_until --every 0.5 "$journey_click_limit" journey_line_reads logs journey hello ||
    e2e_fail "the pane of /$journey_logs_name does not show its line '$journey_logs_line'"

  step "Terminal in the pane opens a shell in the container"
  e2e_wait_widget --kind button --row actions Terminal || e2e_fail "no Terminal in the pane of a running container"
  : >"$journey_work/terminal.txt"
  e2e_click_widget --kind button --row actions Terminal
  wait_until "$journey_click_limit" journey_terminal_opened || e2e_fail "no terminal was started by Terminal"
  recorded=$(cat "$journey_work/terminal.txt")
  local call=("${journey_terminal_head[@]}" exec -it "$id" sh)
  expected=$(printf '%s\n' "${#call[@]}" "${call[@]}")
  [[ $recorded == "$expected" ]] || e2e_fail "the terminal got: $recorded; expected: $expected"
  echo "Terminal started with: $(tail -n +2 "$journey_work/terminal.txt" | tr '\n' ' ')"

  timeout "$journey_click_limit" /usr/bin/docker -H "${journey_api#http://}" rm -f "$journey_logs_name" >/dev/null ||
    e2e_fail "docker rm -f $journey_logs_name failed"
}

# True once the terminal emulator has recorded a whole call: its count of arguments, then as many lines.
journey_terminal_opened() {
  local count
  [[ -s $journey_work/terminal.txt ]] || return 1
  count=$(head -n1 "$journey_work/terminal.txt")
  [[ $count =~ ^[0-9]+$ ]] && (($(wc -l <"$journey_work/terminal.txt") >= count + 1))
}

# journey_restarted_since TIME: true when the form's container runs, started after TIME.
journey_restarted_since() {
  local state
  state=$(journey_container_state "$journey_web_name")
  [[ ${state%% *} == running && ${state#* } != "$1" ]]
}

# journey_line_reads NAME WORD1 WORD2: takes a screenshot; true when a line of text of the central
# panel below its heading reads WORD1 (OCR, nearly) and WORD2 (in any case).
journey_line_reads() {
  local tx0 ty0 ty1 text
  e2e_screenshot "$1"
  while read -r tx0 ty0 _ ty1 _; do
    [[ -n $tx0 ]] || continue
    text=$(/usr/bin/python3 "$e2e_tools/screen.py" read "$e2e_shot" --region "$e2e_central_x" $((ty0 - 4)) 640 $((ty1 + 4)) \
      --expect "$2" 2>/dev/null) && grep -qiF -- "$3" <<<"$text" && return 0
  done <<<"$(e2e_bands "$e2e_shot" text "$e2e_central_x" 34 640 480)"
  return 1
}

journey_close() {
  step "close the window: status 0, the engine still answers"
  local asked
  asked=$(date +%s%N)
  /usr/bin/python3 "$e2e_tools/close_window.py" "$e2e_window"
  e2e_wait_exit "$journey_program_pid" "$journey_close_limit"
  echo "the program ended $((($(date +%s%N) - asked) / 1000000)) ms after the close request (checked every 0.1 s)"
  [[ $e2e_status == 0 ]] || e2e_fail "exit status $e2e_status after closing the window"
  curl -sf -o /dev/null --max-time "$journey_request_limit" "$journey_api/_ping" || e2e_fail "the daemon no longer answers after the window closed"
  [[ "$(cat "/proc/$journey_guard_pid/comm" 2>/dev/null)" == zarured-guard ]] || e2e_fail "the guard ($journey_guard_pid) is gone"
  [[ "$(cat "/proc/$journey_dockerd_pid/comm" 2>/dev/null)" == dockerd ]] || e2e_fail "dockerd ($journey_dockerd_pid) is gone"
  # The program's own requests and the terminal's docker CLI all passed: the one refusal is the test's.
  [[ "$(grep -c . "$journey_distro_root$journey_guard_log")" == 1 ]] ||
    e2e_fail "the guard refused more than the forged request: $(cat "$journey_distro_root$journey_guard_log")"
}

journey_stop_daemon() {
  step "stop the guard ($journey_guard_pid), which stops dockerd ($journey_dockerd_pid); end the instance, unregister the distribution"
  kill -TERM "$journey_guard_pid"
  wait_until "$journey_stop_daemon_limit" proc_gone "$journey_guard_pid" ||
    e2e_fail "the guard did not stop within $journey_stop_daemon_limit s of SIGTERM"
  # The guard ends only once dockerd has ended.
  proc_gone "$journey_dockerd_pid" || e2e_fail "dockerd ($journey_dockerd_pid) outlived the guard"
  # The instance's other processes (containerd, the containers, the stand-in's own) end
  # with it, and with them the forward of port 2375.
  wsl --terminate zarured >/dev/null || e2e_fail "wsl --terminate zarured failed"
  journey_all_ended || e2e_fail "processes left in the distribution: $(journey_distro_pids)"
  [[ -z "$(wsl --list --running)" ]] || e2e_fail "the distribution still runs: $(wsl --list --running)"
  ! ss -Hltn "sport = :2375" | grep -q . || e2e_fail "something still listens on port 2375"
  wsl --unregister zarured >/dev/null || e2e_fail "wsl --unregister zarured failed"
  [[ -z "$(wsl --list)" && ! -e $journey_distro_root ]] || e2e_fail "the distribution is still there"
}
