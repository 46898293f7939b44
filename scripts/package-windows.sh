#!/usr/bin/env bash
# Makes the Windows download, zarured-windows-x64.zip:
#   zarured.exe                 the program, cross-built with mingw-w64 (stripped)
#   zarured.tar.gz              the WSL distribution it imports at its first start
#                               (scripts/build-distro.sh --profile wsl, cached)
#   docker.exe, cli-plugins/    the docker CLI for Windows with its compose and buildx
#                               plugins (scripts/windows-cli.sh, cached)
#   README.txt                  how to start it on Windows
#   THIRD-PARTY.txt             what is linked into zarured.exe, with versions and sources
#   licenses/                   the licences of all of that
#   distribution-packages.txt   the Debian packages inside zarured.tar.gz, with their
#                               versions, source packages and copyright files
# and prints the zip's path and its size in MB (10^6 bytes; the budget is 140 MB, checked by
# the package test).
#
# Usage: scripts/package-windows.sh [--build DIR] [--out FILE]
#   --build  the cross-build folder (default ${ZARURED_WINDOWS_BUILD_DIR:-build-windows});
#            zarured.exe is built there first (configured, without tests, when new)
#   --out    the zip (default DIR/zarured-windows-x64.zip)
# Needs root the first time, to build the distribution archive (debootstrap).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 [--build DIR] [--out FILE]" >&2
  exit 2
}
build=${ZARURED_WINDOWS_BUILD_DIR:-$root/build-windows}
out=""
while (($#)); do
  case "$1" in
    --build) (($# >= 2)) || usage; build=$2; shift 2 ;;
    --out) (($# >= 2)) || usage; out=$2; shift 2 ;;
    *) usage ;;
  esac
done
build=$(realpath -m -- "$build")
[[ -n $out ]] || out=$build/zarured-windows-x64.zip
out=$(realpath -m -- "$out")
log() { echo "package-windows: $*" >&2; }
fail() { log "$*"; exit 1; }
readonly strip=x86_64-w64-mingw32-strip

if [[ ! -f $build/CMakeCache.txt ]]; then
  deps=$("$root/scripts/windows-deps.sh" | tail -n 1)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DZARURED_WINDOWS_DEPS="$deps" \
    -DZARURED_BUILD_TESTS=OFF -DZARURED_BUILD_BENCHMARKS=OFF -DZARURED_WERROR=ON >&2
fi
cmake --build "$build" --target zarured >&2
exe=$build/src/zarured.exe
[[ -f $exe ]] || fail "no $exe"
# The licences below are those of the libraries this build linked in.
deps=$(sed -n 's/^ZARURED_WINDOWS_DEPS:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -f $deps/sources.txt ]] || fail "the build names no Windows libraries (ZARURED_WINDOWS_DEPS): $deps"

archive=$("$root/scripts/build-distro.sh" --profile wsl | tail -n 1)
[[ -f $archive ]] || fail "no distribution archive: $archive"
cli=$("$root/scripts/windows-cli.sh" | tail -n 1)
[[ -f $cli/docker.exe ]] || fail "no docker.exe in $cli"

stage=$(mktemp -d "${TMPDIR:-/tmp}/zarured-package.XXXXXX")
trap 'rm -rf --one-file-system -- "$stage"' EXIT
dir=$stage/zarured
mkdir -p "$dir/licenses"

"$strip" -o "$dir/zarured.exe" "$exe"
cp -- "$archive" "$dir/zarured.tar.gz"
cp -- "$cli/docker.exe" "$dir/docker.exe"
cp -r -- "$cli/cli-plugins" "$dir/cli-plugins"
mkdir -p "$dir/licenses/docker-cli"
cp -- "$cli"/licenses/* "$dir/licenses/docker-cli/"

# The Debian packages the program is built with, and their copyright files.
debian_packages=(libboost1.81-dev mingw-w64-x86-64-dev gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  fonts-dejavu-core)
debian_version() { dpkg-query -W -f '${Version}' "$1"; }
cp "$deps/share/licenses/imgui/LICENSE.txt" "$dir/licenses/imgui-LICENSE.txt"
cp "$deps/share/licenses/glfw3/LICENSE.md" "$dir/licenses/glfw-LICENSE.md"
cp "$deps/share/licenses/openssl/LICENSE.txt" "$dir/licenses/openssl-LICENSE.txt"
cp /usr/share/doc/libboost1.81-dev/copyright "$dir/licenses/boost-copyright.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$dir/licenses/mingw-w64-copyright.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$dir/licenses/gcc-runtime-copyright.txt"
cp /usr/share/doc/fonts-dejavu-core/copyright "$dir/licenses/dejavu-fonts-copyright.txt"
source_of() { sed -n "s/^$1 //p" "$deps/sources.txt"; }
{
  echo "What zarured.exe holds, linked in statically"
  echo "============================================"
  echo
  echo "Built from Debian 12 sources with Debian's mingw-w64 cross-compiler."
  echo
  echo "Dear ImGui $(source_of imgui)"
  echo "  Debian source package imgui; licence: licenses/imgui-LICENSE.txt (MIT)"
  echo "GLFW $(source_of glfw3)"
  echo "  Debian source package glfw3; licence: licenses/glfw-LICENSE.md (zlib)"
  echo "OpenSSL $(source_of openssl)"
  echo "  Debian source package openssl; licence: licenses/openssl-LICENSE.txt (Apache 2.0)"
  echo "Boost $(debian_version libboost1.81-dev) (Asio, Beast, JSON, URL, UUID, System: headers)"
  echo "  Debian package libboost1.81-dev; licence: licenses/boost-copyright.txt (Boost Software License 1.0)"
  echo "mingw-w64 runtime and winpthreads $(debian_version mingw-w64-x86-64-dev)"
  echo "  Debian package mingw-w64-x86-64-dev; licences: licenses/mingw-w64-copyright.txt"
  echo "libgcc and libstdc++ $(debian_version g++-mingw-w64-x86-64-posix)"
  echo "  Debian packages gcc-mingw-w64-x86-64-posix, g++-mingw-w64-x86-64-posix; licence:"
  echo "  licenses/gcc-runtime-copyright.txt (GPL 3 with the GCC Runtime Library Exception)"
  echo "DejaVu Sans $(debian_version fonts-dejavu-core)"
  echo "  Debian package fonts-dejavu-core; licence: licenses/dejavu-fonts-copyright.txt"
  echo
  echo "The Debian packages above come from Debian's archive; their sources with"
  echo "'apt-get source PACKAGE=VERSION' on Debian 12:"
  for package in "${debian_packages[@]}"; do
    dpkg-query -W -f '  ${Package} ${Version} (source package ${source:Package} ${source:Version})\n' "$package"
  done
  echo
  echo "docker.exe and cli-plugins\\, built from Debian 13 ('trixie') source packages"
  echo "============================================================================="
  echo
  echo "Built with Debian 13's Go for windows/amd64, from Debian's sources and the Go"
  echo "libraries of Debian's golang-*-dev packages; licences: licenses/docker-cli/."
  echo "go-winio's named pipes and hcsshim's osversion, which Debian does not package,"
  echo "are small stand-ins of this project's (named pipes are refused: the engine is"
  echo "reached over TCP)."
  echo
  cat "$cli/sources.txt"
} >"$dir/THIRD-PARTY.txt"

# The distribution's packages, from its dpkg status, and where each one's copyright
# file lies in it (a package's doc folder may be a link to another package's).
tar -tvzf "$archive" | awk '$6 ~ /^\.\/usr\/share\/doc\// { print ($7 == "->" ? "link " $6 " " $8 : "file " $6) }' \
  >"$stage/docs"
tar -xzOf "$archive" ./var/lib/dpkg/status >"$stage/status"
{
  echo "Debian packages inside zarured.tar.gz (the WSL distribution)"
  echo "============================================================"
  echo
  echo "One line each: package, version, Debian source package and its version, and the"
  echo "package's copyright file inside the distribution. The sources are those source"
  echo "packages of Debian 12 ('bookworm'), in Debian's archive or its snapshot archive:"
  echo "'apt-get source SOURCE=VERSION' fetches one."
  echo
  awk '
    FNR == NR {
      if ($1 == "file") file[$2] = 1
      else link[$2] = $3
      next
    }
    {
      package = ""; version = ""; source = ""; installed = 0
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Package: /) package = substr($i, 10)
        else if ($i ~ /^Version: /) version = substr($i, 10)
        else if ($i ~ /^Source: /) source = substr($i, 9)
        else if ($i ~ /^Status: .* installed$/) installed = 1
      }
      if (!installed) next
      if (source == "") source = package
      n = split(source, parts, " ")
      source_version = n > 1 ? substr(parts[2], 2, length(parts[2]) - 2) : version
      name = package
      sub(/:.*/, "", name)
      doc = "./usr/share/doc/" name
      if ((doc "/copyright") in file) copyright = substr(doc, 2) "/copyright"
      else if (doc in link) copyright = "/usr/share/doc/" link[doc] "/copyright"
      else copyright = "(none in the archive)"
      printf "%s %s  source %s %s  %s\n", package, version, parts[1], source_version, copyright
    }' "$stage/docs" RS= FS='\n' "$stage/status" | sort
} >"$dir/distribution-packages.txt"

cat >"$dir/README.txt" <<'EOF'
Zarured for Windows
===================

A private Docker Engine in WSL and one window to drive it.

Needs 64-bit Windows 10 (version 2004 or newer) or Windows 11, with
virtualisation turned on (WSL 2 runs in a light virtual machine).

Start it
--------

1. Unpack this zip into a folder of its own, for example C:\Zarured.
2. Open that folder and double-click zarured.exe.

The first start installs the Windows Subsystem for Linux if it is missing
(Windows may then ask for a restart: start zarured.exe again afterwards),
imports the WSL distribution "zarured" from zarured.tar.gz into the folder's
"wsl" subfolder (a minute or two) and starts the Docker Engine in it, behind
its guard on 127.0.0.1:2375. Then the window "Zarured" opens. Later starts use
the imported distribution. Start zarured.exe from its own folder, as a
double-click does: it looks for zarured.tar.gz in the folder it is started in.

Docker tools on this computer reach the engine with
DOCKER_HOST=tcp://127.0.0.1:2375 (or tcp://localhost:2375). The
distribution holds no docker CLI: use this folder's docker.exe. The guard refuses what
web pages send (another Host, an Origin, a WebSocket upgrade), so that a page
you visit cannot drive the engine; any program of any user signed in to this
computer still can.

docker.exe in this folder is the Docker command line for Windows, with
"docker compose" and "docker buildx" in cli-plugins\. At each start
zarured.exe writes the docker context "zarured" (tcp://127.0.0.1:2375) into
%USERPROFILE%\.docker and makes it current only when you have no current
context and no DOCKER_HOST; it adds this folder's cli-plugins to
"cliPluginsExtraDirs" in %USERPROFILE%\.docker\config.json (Docker looks for
plugins only where that file says) and leaves the rest of the file, and a
context "zarured" of your own, as they are. Its log says what it did. This
docker.exe does not speak to named pipes: without the context, set
DOCKER_HOST=tcp://127.0.0.1:2375.

Closing the window leaves the Docker Engine running; "wsl --terminate zarured"
in a command prompt stops it. "wsl --unregister zarured" removes the
distribution; then the folder can be deleted.

What it writes
--------------

Started from Explorer the program has no console: its progress lines and
messages go to %LOCALAPPDATA%\Zarured\zarured.log (the log before it is kept
as zarured.log.1 once it passes 1 MB).

Licences
--------

THIRD-PARTY.txt lists what zarured.exe holds, licenses\ their licences, and
distribution-packages.txt the Debian packages inside zarured.tar.gz.
EOF
# Windows line ends for the texts a Windows user opens.
for text in README.txt THIRD-PARTY.txt distribution-packages.txt; do
  sed -i 's/$/\r/' "$dir/$text"
done

mkdir -p "$(dirname -- "$out")"
rm -f -- "$out"
(cd "$dir" && zip -q -X -r "$out.new" .) && mv -f -- "$out.new" "$out"
size=$(stat -c %s -- "$out")
log "$(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1e6 }') MB ($size bytes): $(zipinfo -1 "$out" | grep -vc '/$') files"
echo "$out"
