#!/usr/bin/env bash
# A real browser against the engine: headless Chromium loads a page of another site
# (http://evil.test:PAGE_PORT, mapped to loopback) that sends a text/plain form POST (tag
# the image), a no-cors fetch POST (stop the container) and a WebSocket attach.
#
#   browser-check.sh GUARD_PORT DIRECT_PORT PAGE_PORT GUARD_LOG
#
# Aimed at the guard (GUARD_PORT) nothing changes: the container runs, the image list is
# the same, the WebSocket does not open, and the guard's log holds the refusals. In the
# same run the same page aimed straight at dockerd (DIRECT_PORT, the control) does stop
# the container and tag the image. Needs the guard of tests/guard/guard-peer.sh.
set -euo pipefail
(($# == 4)) || { echo "usage: $0 GUARD_PORT DIRECT_PORT PAGE_PORT GUARD_LOG" >&2; exit 2; }
guard_port=$1 direct_port=$2 page_port=$3 guard_log=$4
here=$(cd "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
readonly chromium=/usr/bin/chromium-headless-shell image=zarured-guard-test:latest
# One page load: its timers run in virtual time, its requests in real time (a stop takes a second).
readonly browser_limit_s=60 request_limit_s=30
direct=http://127.0.0.1:$direct_port/v1.40
work=$(mktemp -d /tmp/zarured-guard-browser.XXXXXX)
page_pid=
containers=()
cleanup() {
    [[ -n $page_pid ]] && kill "$page_pid" 2>/dev/null
    for c in "${containers[@]}"; do
        curl -s -o /dev/null --max-time "$request_limit_s" -X DELETE "$direct/containers/$c?force=1" || true
    done
    curl -s -o /dev/null --max-time "$request_limit_s" -X DELETE "$direct/images/browser-was-here:direct" || true
    rm -rf -- "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
[[ -x $chromium ]] || fail "$chromium is missing (Debian package chromium-headless-shell)"

# The other site's page, served on loopback.
mkdir -p "$work/site"
cp "$here/browser-page.html" "$work/site/attack.html"
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$page_port" >"$work/site.log" 2>&1 &
page_pid=$!
for ((i = 0; i < 100; i++)); do
    curl -sf -o /dev/null --max-time 1 "http://127.0.0.1:$page_port/attack.html" && break
    sleep 0.1
done
curl -sf -o /dev/null --max-time 1 "http://127.0.0.1:$page_port/attack.html" || fail "the page server did not start"

api() { curl -sS --max-time "$request_limit_s" "$@"; }
image_list() { api "$direct/images/json" | python3 -c 'import json,sys; print(sorted(t for i in json.load(sys.stdin) for t in (i.get("RepoTags") or [])))'; }
state() { api "$direct/containers/$1/json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["State"]["Status"])'; }

# Runs the page against 127.0.0.1:PORT with a fresh running container; prints the page's log.
visit() {
    local port=$1 tag=$2 id
    id=$(api -X POST -H 'Content-Type: application/json' -d "{\"Image\":\"$image\"}" \
        "$direct/containers/create?name=guard-browser-$tag" | python3 -c 'import json,sys; print(json.load(sys.stdin)["Id"])')
    containers+=("$id")
    api -X POST "$direct/containers/$id/start" >/dev/null
    [[ $(state "$id") == running ]] || fail "the container did not start"
    echo "$id" > "$work/id-$tag"
    timeout "$browser_limit_s" "$chromium" --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$work/profile-$tag" --host-resolver-rules='MAP evil.test 127.0.0.1' \
        --virtual-time-budget=8000 --dump-dom \
        "http://evil.test:$page_port/attack.html?port=$port&id=$id&tag=$tag" >"$work/dom-$tag" 2>"$work/chromium-$tag.log" ||
        { cat "$work/chromium-$tag.log" >&2; fail "chromium failed"; }
    # What the page logged (its script, also in the DOM, holds the same words).
    sed -n '/<pre id="log">/,/<\/pre>/p' "$work/dom-$tag" >"$work/log-$tag"
    echo "page aimed at 127.0.0.1:$port:" >&2
    cat "$work/log-$tag" >&2
    grep -q 'page done' "$work/log-$tag" || { cat "$work/dom-$tag" >&2; fail "the page did not run to its end"; }
}

refusals_before=$(wc -l < "$guard_log" 2>/dev/null || echo 0)
images_before=$(image_list)
visit "$guard_port" guard
id=$(cat "$work/id-guard")
[[ $(state "$id") == running ]] || fail "through the guard the container was stopped: $(state "$id")"
[[ $(image_list) == "$images_before" ]] || fail "through the guard the image list changed: $(image_list)"
grep -q 'ws: open' "$work/log-guard" && fail "through the guard the WebSocket opened"
new_refusals=$(tail -n +"$((refusals_before + 1))" "$guard_log")
echo "$new_refusals" >&2
for what in "/images/zarured-guard-test:latest/tag" "/containers/$id/stop" "/containers/$id/attach/ws"; do
    grep -qF "$what" <<<"$new_refusals" || fail "the guard's log has no refusal of $what"
done

visit "$direct_port" direct
id=$(cat "$work/id-direct")
for ((i = 0; i < 50; i++)); do [[ $(state "$id") == exited ]] && break; sleep 0.2; done
[[ $(state "$id") == exited ]] || fail "the control: the page did not stop the container on bare dockerd"
grep -q "browser-was-here:direct" <<<"$(image_list)" || fail "the control: the page did not tag the image"
grep -q 'ws: open' "$work/log-direct" || fail "the control: the WebSocket did not open on bare dockerd"
echo "the page changed nothing through the guard, and stopped and tagged on bare dockerd"
