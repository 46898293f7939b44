#!/bin/bash
# The Windows docker CLI under Wine 10, against the engine at 127.0.0.1:2375; runs inside
# the Debian 13 root (tests/windows-cli/windows_cli_test.sh starts it there).
#
#   wine-checks.sh CLI WORK
#     CLI   the folder of scripts/windows-cli.sh (docker.exe, cli-plugins/)
#     WORK  a folder of the test's own: the Wine prefix and the Windows folders
set -uo pipefail
cli=$1 work=$2
# A command under Wine answers within seconds; the first one also starts the Wine server,
# and a build may pull BuildKit's front end through the engine: two minutes each.
readonly command_limit_s=120
# A Wine prefix is made in about ten seconds.
readonly prefix_limit_s=180
# What a command prints that the checks read; more is a fault of its own.
readonly output_limit_bytes=1000000

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*" >&2; }

if ! timeout "$prefix_limit_s" wine wineboot -i >"$work/wineboot.log" 2>&1 ||
    ! timeout "$prefix_limit_s" wineserver -w; then
    cat "$work/wineboot.log" >&2
    echo "cannot make the Wine prefix" >&2
    exit 1
fi
drive=$WINEPREFIX/drive_c
# The zip's layout: docker.exe beside cli-plugins\, and the user's config naming that folder.
mkdir -p "$drive/zarured" "$drive/users/root/.docker"
cp -r "$cli/docker.exe" "$cli/cli-plugins" "$drive/zarured/"
printf '{"cliPluginsExtraDirs": ["C:\\\\zarured\\\\cli-plugins"]}\n' >"$drive/users/root/.docker/config.json"

# run NAME COMMAND...: docker.exe with COMMAND; sets out (stdout and stderr) and rc.
run() {
    local name=$1
    shift
    timeout "$command_limit_s" wine 'C:\zarured\docker.exe' "$@" >"$work/out" 2>&1
    rc=$?
    out=$(head -c "$output_limit_bytes" "$work/out" | tr -d '\r')
    ((rc != 124)) || fail "$name: no answer within $command_limit_s s"
}
# expect NAME RC TEXT COMMAND...: COMMAND ends with RC and prints TEXT.
expect() {
    local name=$1 want_rc=$2 text=$3
    shift 3
    run "$name" "$@"
    if ((rc == want_rc)) && [[ $out == *"$text"* ]]; then pass "$name"; else
        fail "$name: status $rc (want $want_rc), output lacks '$text':"$'\n'"$out"; fi
}

# The stand-ins' own tests, built for Windows (scripts/windows-cli.sh), run under Wine.
shim_tests=("$cli"/tests/*_test.exe)
if ((${#shim_tests[@]} != 2)) || [[ ! -f ${shim_tests[0]} ]]; then fail "the stand-ins' tests for Windows: ${shim_tests[*]}"; fi
for test in "${shim_tests[@]}"; do
    [[ -f $test ]] || continue
    if timeout "$command_limit_s" wine "$test" -test.v >"$work/out" 2>&1 && grep -q '^PASS' "$work/out"; then
        pass "$(basename "$test") under Wine"
    else
        fail "$(basename "$test") under Wine: $(head -c "$output_limit_bytes" "$work/out" | tr -d '\r')"
    fi
done

# Without DOCKER_HOST the Windows CLI dials its named pipe: refused at once, saying what works.
expect "named pipe refused with the way that works" 1 "tcp://127.0.0.1:2375" version --format '{{.Client.Os}}'

# The context the program writes at its first start (src/startup/docker_config.cpp, the same
# bytes as its unit test's), made current: docker.exe reaches the engine through it.
context_dir=$drive/users/root/.docker/contexts/meta/$(printf zarured | sha256sum | cut -d' ' -f1)
mkdir -p "$context_dir"
printf '%s' '{"Name":"zarured","Metadata":{"Description":"Zarured'"'"'s Docker Engine"},"Endpoints":{"docker":{"Host":"tcp://127.0.0.1:2375","SkipTLSVerify":false}}}' \
    >"$context_dir/meta.json"
cp "$drive/users/root/.docker/config.json" "$work/config.json"
printf '{"currentContext": "zarured", "cliPluginsExtraDirs": ["C:\\\\zarured\\\\cli-plugins"]}\n' \
    >"$drive/users/root/.docker/config.json"
expect "the context zarured, current, reaches the engine" 0 "zarured windows/amd64" \
    version --format '{{.Client.Context}} {{.Client.Os}}/{{.Client.Arch}} {{.Server.Version}}'
expect "context ls marks zarured current" 0 "zarured * " context ls
mv "$work/config.json" "$drive/users/root/.docker/config.json"
export DOCKER_HOST=tcp://127.0.0.1:2375
expect "version: a Windows client, the engine's server" 0 "windows/amd64 26.1.5" \
    version --format '{{.Client.Os}}/{{.Client.Arch}} {{.Client.Version}} server {{.Server.Version}}'
echo "  $out" >&2
expect "compose found through cliPluginsExtraDirs, Debian's version" 0 "2.26.1-4" compose version
expect "buildx found through cliPluginsExtraDirs, Debian's version" 0 "0.13.1" buildx version

expect "run --rm: its output and its exit code" 7 "out-of-container" \
    run --rm zarured-sample:latest sh -c 'echo out-of-container; exit 7'
run "start a container for exec" run -d --name zarured-wincli-exec zarured-sample:latest
((rc == 0)) || fail "run -d: $out"
# shellcheck disable=SC2016 # for the container's shell
expect "exec: output" 0 "inside-2" exec zarured-wincli-exec sh -c 'echo inside-$((1 + 1))'
expect "exec: exit code" 5 "" exec zarured-wincli-exec sh -c 'exit 5'
out=$(echo piped-in | timeout "$command_limit_s" wine 'C:\zarured\docker.exe' exec -i zarured-wincli-exec cat 2>&1 |
    head -c "$output_limit_bytes" | tr -d '\r')
if [[ $out == piped-in ]]; then pass "exec -i: standard input"; else fail "exec -i: '$out'"; fi
run "remove the exec container" rm -f zarured-wincli-exec
((rc == 0)) || fail "rm -f: $out"

# compose, by a Windows path to its file: two services without a network (the test engine
# has no bridge), one printing what it was given in its environment.
mkdir -p "$drive/proj"
cat >"$drive/proj/compose.yaml" <<'EOF'
name: zaruredwincli
services:
  first:
    image: zarured-sample:latest
    network_mode: none
    command: ["sh", "-c", "echo first-says-$$GREETING; exec sleep 1000"]
    environment:
      GREETING: hello
  second:
    image: zarured-sample:latest
    network_mode: none
    command: ["sh", "-c", "echo second-up; exec sleep 1000"]
EOF
expect "compose up -d" 0 "" compose -f 'C:\proj\compose.yaml' up -d
expect "compose ps: both running" 0 "zaruredwincli-second-1" compose -f 'C:\proj\compose.yaml' ps --format '{{.Name}} {{.State}}'
[[ $out == *"zaruredwincli-first-1 running"* && $out == *"zaruredwincli-second-1 running"* ]] ||
    fail "compose ps: not both running:"$'\n'"$out"
logs_ok=false
for _ in 1 2 3 4 5 6 7 8 9 10; do
    run "compose logs" compose -f 'C:\proj\compose.yaml' logs --no-color
    [[ $out == *"first-says-hello"* && $out == *"second-up"* ]] && { logs_ok=true; break; }
    sleep 1
done
if $logs_ok; then pass "compose logs: both services' output"; else fail "compose logs:"$'\n'"$out"; fi
expect "compose down" 0 "" compose -f 'C:\proj\compose.yaml' down -t 1
run "no container left by compose" ps -a --filter label=com.docker.compose.project=zaruredwincli --format '{{.Names}}'
if [[ $rc == 0 && -z $out ]]; then pass "compose down removed its containers"; else fail "compose down left: $out"; fi

# build (BuildKit through buildx) of a context in a Windows folder.
mkdir -p "$drive/ctx"
printf 'built from C:\\ctx\n' >"$drive/ctx/hello.txt"
printf 'FROM zarured-sample:latest\nCOPY hello.txt /hello.txt\n' >"$drive/ctx/Dockerfile"
expect "build a Windows folder's context" 0 "" build -t zarured-wincli-built:latest 'C:\ctx'
expect "the built image holds the context's file" 0 'built from C:\ctx' \
    run --rm zarured-wincli-built:latest cat /hello.txt
run "remove the built image" rmi -f zarured-wincli-built:latest

wineserver -k 2>/dev/null || true
echo "wine-checks: $failures failed" >&2
((failures == 0))
