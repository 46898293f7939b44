#!/bin/bash
# Builds docker.exe, docker-compose.exe and docker-buildx.exe (windows/amd64) inside the
# Debian 13 root (scripts/windows-cli.sh runs it there) from Debian's source packages, as
# Debian's own packaging builds them: GOPATH mode with the Go libraries of Debian's
# golang-*-dev packages in /usr/share/gocode, nothing from the network but Debian's mirror.
#
#   build-in-root.sh RECIPE WORK OUT
#     RECIPE  tools/windows-cli (shims/, patches/)
#     WORK    an empty folder for the sources and GOPATHs
#     OUT     where the programs, licences and sources.txt go, and the stand-ins' tests built
#             for Windows (tests/)
set -euo pipefail
recipe=$1 work=$2 out=$3
export GO111MODULE=off GOPROXY=off GOFLAGS='' GOTOOLCHAIN=local CGO_ENABLED=0 GOOS=windows GOARCH=amd64
export GOCACHE=$work/gocache HOME=$work
log() { echo "build-in-root: $*" >&2; }

# The sources: the CLI is in docker.io's source package (cli/), with the engine's client
# libraries (engine/); golang.org/x/sys/windows is in golang-golang-x-sys's, which Debian
# leaves out of its binary package.
mkdir -p "$work/src" "$out/licenses"
cd "$work/src"
apt-get source -q docker.io docker-compose docker-buildx golang-golang-x-sys >"$work/source.log" 2>&1 ||
    { tail -n 20 "$work/source.log" >&2; exit 1; }
dir_of() { find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }
docker_src=$(dir_of docker.io) compose_src=$(dir_of docker-compose)
buildx_src=$(dir_of docker-buildx) xsys_src=$(dir_of golang-golang-x-sys)
version_of() { dpkg-parsechangelog -l "$1/debian/changelog" -S "${2:-Version}"; }

# Debian's compose swaps fsnotify's fork for fsnotify 1.8, which sets the Windows buffer
# per watch.
patch -s -d "$compose_src" -p1 <"$recipe/patches/compose-fsnotify-buffer-size.patch"

# GOPATH entries: the program's own tree, golang.org/x/sys whole, the project's small
# stand-ins for the two Microsoft libraries Debian does not package, then Debian's.
link() { mkdir -p "$(dirname "$2")" && ln -sfn "$1" "$2"; }
link "$xsys_src" "$work/xsys/src/golang.org/x/sys"
link "$docker_src/cli" "$work/docker/src/github.com/docker/cli"
link "$docker_src/engine" "$work/docker/src/github.com/docker/docker"
link "$docker_src/buildkit" "$work/docker/src/github.com/moby/buildkit"
link "$compose_src" "$work/compose/src/github.com/docker/compose"
link "$buildx_src" "$work/buildx/src/github.com/docker/buildx"
shims=$recipe/shims
common=$work/xsys:$shims:/usr/share/gocode

log "testing the stand-ins for go-winio and hcsshim/osversion"
(GOOS='' GOARCH='' GOPATH=$shims go vet github.com/Microsoft/go-winio github.com/Microsoft/hcsshim/osversion &&
    GOOS='' GOARCH='' GOPATH=$shims go test github.com/Microsoft/go-winio github.com/Microsoft/hcsshim/osversion) >&2
# The same tests built for Windows, for the test under Wine.
mkdir -p "$out/tests"
GOPATH=$shims go test -c -o "$out/tests/go-winio_test.exe" github.com/Microsoft/go-winio
GOPATH=$shims go test -c -o "$out/tests/osversion_test.exe" github.com/Microsoft/hcsshim/osversion

# build NAME GOPATH_ENTRY PACKAGE_DIR MAIN LDFLAGS
build() {
    local name=$1 gopath=$2 dir=$3 main=$4 ldflags=$5 started=$SECONDS
    (cd "$dir" && GOPATH=$gopath:$common go build -trimpath -ldflags "-s -w $ldflags" -o "$out/$name" "$main")
    go version -m "$out/$name" >/dev/null
    log "$name: $(stat -c %s "$out/$name") bytes in $((SECONDS - started)) s"
}

docker_version=$(version_of "$docker_src")
docker_upstream=${docker_version%-*}
cli_commit=$(cd "$docker_src" && ./debian/helpers/gitcommit.sh cli "$docker_upstream")
build_time=$(date -u -d "@$(version_of "$docker_src" Timestamp)" +%Y-%m-%dT%H:%M:%SZ)
build docker.exe "$work/docker" "$work/docker/src/github.com/docker/cli" ./cmd/docker \
    "-X github.com/docker/cli/cli/version.Version=$docker_upstream -X github.com/docker/cli/cli/version.GitCommit=$cli_commit -X github.com/docker/cli/cli/version.BuildTime=$build_time"

mkdir -p "$out/cli-plugins"
compose_version=$(version_of "$compose_src")
build cli-plugins/docker-compose.exe "$work/compose" "$work/compose/src/github.com/docker/compose" ./cmd \
    "-X github.com/docker/compose/internal.Version=$compose_version"

buildx_version=$(version_of "$buildx_src")
build cli-plugins/docker-buildx.exe "$work/buildx" "$work/buildx/src/github.com/docker/buildx" ./cmd/buildx \
    "-X github.com/docker/buildx/version.Version=${buildx_version%-*} -X github.com/docker/buildx/version.Revision=$buildx_version -X github.com/docker/buildx/version.Package=github.com/docker/buildx"

# The licences: each source package's copyright file, and that of every Debian package whose
# Go code one of the programs links (found from the programs' package lists).
for src in "$docker_src" "$compose_src" "$buildx_src" "$xsys_src"; do
    cp "$src/debian/copyright" "$out/licenses/$(basename "$src" | sed 's/-[0-9].*//')-copyright.txt"
done
cp /usr/share/doc/golang-go/copyright "$out/licenses/golang-go-copyright.txt" 2>/dev/null ||
    cp /usr/share/doc/golang-*-go/copyright "$out/licenses/golang-go-copyright.txt"
{
    (cd "$work/docker/src/github.com/docker/cli" && GOPATH=$work/docker:$common go list -deps -f '{{.Dir}}' ./cmd/docker)
    (cd "$work/compose/src/github.com/docker/compose" && GOPATH=$work/compose:$common go list -deps -f '{{.Dir}}' ./cmd)
    (cd "$work/buildx/src/github.com/docker/buildx" && GOPATH=$work/buildx:$common go list -deps -f '{{.Dir}}' ./cmd/buildx)
} | grep '^/usr/share/gocode/' | sort -u >"$work/dirs"
# dpkg knows the files, not the folders' links: one Go file of each folder, asked at once.
while read -r d; do
    f=$(find "$d" -maxdepth 1 -name '*.go' -print -quit)
    [[ -n $f ]] && realpath "$f"
done <"$work/dirs" >"$work/files"
xargs -r -d '\n' dpkg-query -S <"$work/files" 2>/dev/null | cut -d: -f1 | tr ', ' '\n' | grep . | sort -u >"$work/packages"
while read -r p; do
    [[ -f /usr/share/doc/$p/copyright ]] && cp "/usr/share/doc/$p/copyright" "$out/licenses/$p-copyright.txt"
done <"$work/packages"

{
    echo "docker.exe $docker_version (Debian source package docker.io, cli/)"
    echo "docker-compose.exe $compose_version (Debian source package docker-compose)"
    echo "docker-buildx.exe $buildx_version (Debian source package docker-buildx)"
    echo "golang.org/x/sys $(version_of "$xsys_src") (Debian source package golang-golang-x-sys)"
    echo "Go $(go env GOVERSION | sed "s/^go//") (Debian package golang-go $(dpkg-query -W -f '${Version}' golang-go))"
    echo "Go libraries from Debian 13's packages:"
    while read -r p; do dpkg-query -W -f '  ${Package} ${Version}\n' "$p"; done <"$work/packages"
} >"$out/sources.txt"
