# shellcheck shell=bash
# The docker CLI's plugins inside the sandbox distribution, run through the wsl stand-in as its
# Linux user runs them (wsl -d zarured docker ...): the versions of what the distribution holds,
# docker compose (v2) with two services, and docker buildx with the engine's own BuildKit.
# Sourced by distro-chain-test.sh once its guard runs and the registry mirror serves
# library/nextcloud:latest (held by the daemon by then); not run on its own.

# A compose project's start, or its end: its containers created and started (or removed), its
# images already held. Seconds here; room for a busy machine.
readonly compose_limit=120
# A BuildKit build of one small step over a held image: seconds here.
readonly build_limit=300
# Within the instance, bounded like the test's other calls.
in_distro() { timeout "$compose_limit" wsl -d zarured "$@"; }

# check_plugins DISTRO GUARD_PORT WEB_PORT: DISTRO the distribution's root as seen from the
# machine, GUARD_PORT the guard's port inside the instance, PUBLISHED a free port that compose's
# web service publishes (reached on the machine's 127.0.0.1 through the stand-in's forwarding).
check_plugins() {
    local distro="$1" guard_port="$2" web_port="$3"
    check_output "the engine is Debian 13's" 0 '^26\.[0-9.]+\+dfsg[0-9]+ 1\.45$' \
        in_distro docker version --format '{{.Server.Version}} {{.Server.APIVersion}}'
    check_output "the CLI is Debian 13's" 0 '^26\.[0-9.]+' in_distro docker version --format '{{.Client.Version}}'
    check_output "containerd 1.7" 0 ' (v)?1\.7\.[0-9]+' in_distro containerd --version
    check_output "runc 1.1" 0 '^runc version 1\.1\.[0-9]+' in_distro runc --version
    check_output "docker compose is v2" 0 '(v)?2\.[0-9]+\.[0-9]+' in_distro docker compose version
    check_output "docker buildx" 0 ' (v)?0\.[0-9]+\.[0-9]+' in_distro docker buildx version
    check_output "the daemon stores images with overlay2" 0 '^overlay2$' in_distro docker info --format '{{.Driver}}'
    check_output "the distribution's format" 0 '^2$' cat "$distro/etc/zarured-release"

    # Two services: web publishes a port; client reaches web by its name on the project's network.
    local project="$distro/root/compose-test"
    mkdir -p -- "$project"
    cat >"$project/compose.yaml" <<YAML
services:
  web:
    image: nextcloud:latest
    ports: ["$web_port:80"]
    command: ["sh", "-c", "mkdir -p /www && echo compose web says hello >/www/index.html && exec httpd -f -p 80 -h /www"]
  client:
    image: nextcloud:latest
    command: ["sh", "-c", "until wget -q -O - http://web/; do sleep 1; done; exec sleep 2147483647"]
YAML
    local compose=(docker compose --project-directory /root/compose-test -p zarured-test)
    check_output "docker compose up -d" 0 "" in_distro "${compose[@]}" up -d
    check_output "compose's published port answers on the machine's 127.0.0.1" 0 '^compose web says hello$' \
        wait_until 30 curl -sf --max-time "$request_limit" "http://127.0.0.1:$web_port/"
    check_output "the client reached web by its name (docker compose logs)" 0 'client-1 +\| compose web says hello' \
        wait_until 30 bash -c 'timeout "$1" wsl -d zarured "${@:2}" logs client | grep "compose web says hello"' \
        _ "$compose_limit" "${compose[@]}"
    check_output "docker compose down" 0 "" in_distro "${compose[@]}" down
    check_output "nothing of the project is left" 0 '^$' \
        in_distro docker ps -aq --filter label=com.docker.compose.project=zarured-test

    # BuildKit in the engine (the docker driver), its image loaded into the daemon and run.
    local context="$distro/root/build-test"
    mkdir -p -- "$context"
    printf 'FROM nextcloud:latest\nRUN echo built by buildkit >/built.txt\n' >"$context/Dockerfile"
    check_output "the default builder is the engine's own" 0 '^default ?\*? +docker *$' in_distro docker buildx ls
    check_output "docker buildx build --load" 0 "" \
        timeout "$build_limit" wsl -d zarured docker buildx build --load -t zarured-built:latest /root/build-test
    check_output "the built image runs" 0 '^built by buildkit$' in_distro docker run --rm zarured-built:latest cat /built.txt
    # Through the guard: buildx's session and gRPC upgrades (Upgrade: h2c) reach the engine's
    # BuildKit, so that the builder found there is the engine's docker driver, not a container's.
    check_output "docker buildx ls through the guard finds the docker driver" 0 '^default ?\*? +docker *$' \
        in_distro docker -H "tcp://127.0.0.1:$guard_port" buildx ls
    in_distro docker rmi zarured-built:latest >/dev/null 2>&1 || true
    rm -rf -- "$project" "$context"
}
