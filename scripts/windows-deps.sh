#!/usr/bin/env bash
# Builds the libraries of the Windows cross-build that Debian does not ship for
# mingw-w64 (Dear ImGui with its GLFW and OpenGL 3 backends, GLFW, OpenSSL) from
# Debian's source packages, and Boost.JSON and Boost.URL from the host's Boost
# headers, as static libraries, and prints the folder that holds
# them (include/, lib/, lib/cmake/, share/licenses/) on its last line.
#
# Built once and kept in ${ZARURED_CACHE:-/var/cache/zarured}/windows-deps/KEY,
# where KEY names the source versions, Boost's, the compiler and this recipe: a new
# version of any of them builds anew. The sources come through apt from the
# machine's own Debian sources (scripts/lib/apt-sources.sh), with package lists,
# cache and state of its own: the machine's apt setup is left alone. Without
# the network, the newest folder built before is used.
#
# Usage: scripts/windows-deps.sh      (ZARURED_JOBS: parallel compile jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/apt-sources.sh
source "$root/scripts/lib/apt-sources.sh"
# shellcheck source=lib/windows-deps-build.sh
source "$root/scripts/lib/windows-deps-build.sh"

readonly packages=(imgui glfw3 openssl)
readonly cc=x86_64-w64-mingw32-gcc-posix
jobs=${ZARURED_JOBS:-$(nproc)}
cache=${ZARURED_CACHE:-/var/cache/zarured}
base=$cache/windows-deps
mkdir -p "$base/apt/lists/partial" "$base/apt/cache/archives/partial"

log() { echo "windows-deps: $*" >&2; }
fail() { log "$*"; exit 1; }

# One build at a time per cache, also across worktrees.
exec 9>"$base/lock"
flock 9

apt_options=(
  -o "Dir::Etc::sourcelist=$base/apt/sources.list" -o Dir::Etc::sourceparts=-
  -o "Dir::State::Lists=$base/apt/lists" -o "Dir::Cache=$base/apt/cache" -q)

# The newest folder that a run before has completed, or nothing.
newest_built() {
  local dir newest=""
  for dir in "$base"/*/; do
    [[ -f $dir/.complete ]] || continue
    [[ -z $newest || $dir -nt $newest ]] && newest=$dir
  done
  [[ -n $newest ]] && echo "${newest%/}"
}

# The orig tarball of each source package as apt would fetch it: "PACKAGE FILE SHA256", one a line.
resolve() {
  apt_write_source_list "$base/apt/sources.list"
  apt-get "${apt_options[@]}" update >"$base/apt/update.log" 2>&1 || return 1
  local package uris line file hash
  for package in "${packages[@]}"; do
    uris=$(apt-get "${apt_options[@]}" source --print-uris "$package" 2>/dev/null) || return 1
    # Lines: 'URI' FILE SIZE SHA256:HEX
    line=$(grep -E "^'[^']*' ${package}_[^ ]*\.orig\.tar\.[a-z0-9]+ " <<<"$uris" | head -n1)
    [[ -n $line ]] || { log "apt offers no orig tarball of $package"; return 1; }
    read -r _ file _ hash <<<"$line"
    echo "$package $file ${hash#SHA256:}"
  done
}

if ! sources=$(resolve); then
  if dir=$(newest_built); then
    log "cannot reach the package sources (see $base/apt/update.log); using $dir"
    echo "$dir"
    exit 0
  fi
  fail "cannot reach the package sources and nothing was built before; see $base/apt/update.log"
fi

# The key: every upstream version, the compiler's version and a digest of this recipe.
versions=$(awk '{ v = $2; sub(/^[^_]*_/, "", v); sub(/\.orig\.tar\..*$/, "", v); printf "%s-%s_", $1, v }' <<<"$sources")
recipe=$(cat "$root/scripts/lib/windows-deps-build.sh" "$root/cmake/mingw-w64.cmake" \
  "$root/cmake/windows-deps/imgui/CMakeLists.txt" "$root/cmake/windows-deps/boost/CMakeLists.txt" \
  "$root/cmake/boost-from-headers.cmake" | sha256sum | cut -c1-12)
# Boost.JSON and Boost.URL are compiled from the host's headers: their package's version.
boost_package=$(dpkg-query -S /usr/include/boost/version.hpp | cut -d: -f1)
boost=$(dpkg-query -W -f='${Version}' "$boost_package")
key="${versions}boost-${boost}_gcc-$("$cc" -dumpfullversion)_$recipe"
prefix=$base/$key
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "$base/.build.XXXXXX")
trap 'rm -rf --one-file-system -- "$work"' EXIT
log "building $key in $work"
started=$SECONDS

# apt checks every file against the hashes of the signed source index. Only the
# orig tarballs are used: the command may fail on a .dsc that the mirror no longer
# serves (an older security update), so the tarball itself is what counts.
mkdir -p "$work/download" "$work/src" "$work/out"
while read -r package file hash; do
  (cd "$work/download" && apt-get "${apt_options[@]}" source --download-only "$package" >"$work/$package.log" 2>&1) || true
  [[ -f $work/download/$file ]] || { cat "$work/$package.log" >&2; fail "apt did not fetch $file"; }
  [[ "$(sha256sum "$work/download/$file" | cut -d' ' -f1)" == "$hash" ]] || fail "$file: SHA-256 differs from the index"
  mkdir -p "$work/src/$package"
  tar -xf "$work/download/$file" -C "$work/src/$package" --strip-components=1
done <<<"$sources"
log "sources fetched and unpacked in $((SECONDS - started)) s"

out=$work/out
windows_deps_build "$root" "$work/src" "$out" "$work" "$jobs" || fail "the build failed"
# The sources, for the download's list of what it holds.
while read -r package file hash; do
  printf '%s %s (%s, SHA-256 %s)\n' "$package" "$(sed -E "s/^${package}_//; s/\.orig\.tar\..*$//" <<<"$file")" "$file" "$hash"
done <<<"$sources" >"$out/sources.txt"

touch "$out/.complete"
rm -rf --one-file-system -- "$prefix"
mv "$out" "$prefix"
log "built in $((SECONDS - started)) s: $prefix"
echo "$prefix"
