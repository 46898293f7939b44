#!/usr/bin/env bash
# Benchmarks: the pull's record framing and progress arithmetic, draining a burst
# of progress messages, and listing images against a real daemon through our
# client, curl and Docker's Python SDK (python3-docker), each on one kept-alive
# connection. Starts its own daemon on 127.0.0.1:23770 and stops it afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARURED_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" >/dev/null
"$root/scripts/build.sh" >/dev/null

peer=$(mktemp -d /tmp/zarured-bench.XXXXXX)
trap '"$root/scripts/docker-peer.sh" stop "$peer" >/dev/null 2>&1 || true; rm -rf "$peer"' EXIT
"$root/scripts/docker-peer.sh" start "$peer" --port 23770 --registry-port 25070 >/dev/null
export DOCKER_HOST=tcp://127.0.0.1:23770
url="http://127.0.0.1:23770/v1.40/images/json?all=true&filters=%7B%7D&digests=false"
requests=2000

echo "== pull progress and frame cost"
"$build/bench/docker_bench" --benchmark_min_time=1

echo "== list images, $requests requests on one connection"
ours=$("$build/bench/docker_client_bench" --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_ListImages/ {print $4}')

curl_args=()
for _ in $(seq "$requests"); do curl_args+=(-o /dev/null "$url"); done
start=$(date +%s%N)
curl -s -H 'content-type: application/json' "${curl_args[@]}"
curl_us=$(( ($(date +%s%N) - start) / 1000 / requests ))

sdk_us=$(/usr/bin/python3 - "$requests" <<'PY'
import sys, time
import docker
n = int(sys.argv[1])
client = docker.APIClient(base_url="tcp://127.0.0.1:23770", version="1.40")
client.images(all=True)
start = time.perf_counter()
for _ in range(n):
    client.images(all=True)
print(int((time.perf_counter() - start) * 1e6 / n))
PY
)

printf '%-28s %10s %14s\n' "client" "us/request" "vs ours"
printf '%-28s %10.0f %14s\n' "zarured (Beast)" "$ours" "1.00"
awk -v o="$ours" -v c="$curl_us" 'BEGIN { printf "%-28s %10d %14.2f\n", "curl (one process)", c, c / o }'
awk -v o="$ours" -v s="$sdk_us" 'BEGIN { printf "%-28s %10d %14.2f\n", "docker SDK for Python", s, s / o }'
