#!/usr/bin/env bash
# The Windows download (scripts/package-windows.sh): within its budget, the
# program, the WSL distribution of the wsl profile with the engine's guard, the
# start text, the licences of everything linked in, and the list of the
# distribution's Debian packages.
# Usage: windows_package_test.sh ZIP
set -euo pipefail
(($# == 1)) || { echo "usage: $0 ZIP" >&2; exit 2; }
zip=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# The whole download at most: well under the lightest of its peers' installers (144 MB). The
# Debian 13 distribution (without the CLI's plugins) measured 94.0 MB of it, the docker CLI for
# Windows with compose and buildx about 50 MB.
readonly budget_bytes=140000000
size=$(stat -c %s "$zip")
if ((size > budget_bytes)); then
  # The biggest parts, packed (as they lie in the zip) and unpacked.
  parts=$(zipinfo -l "$zip" | awk '$1 ~ /^-/ { print $6, $4, $NF }' | sort -nr | head -n 5 |
    awk '{ printf "%s %.1f MB packed (%.1f MB), ", $3, $1 / 1e6, $2 / 1e6 }')
  fail "the zip is $(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1e6 }') MB ($size bytes)," \
    "over its budget of $((budget_bytes / 1000000)) MB; the biggest parts: ${parts%, }"
fi

unzip -q "$zip" -d "$work"
for file in zarured.exe zarured.tar.gz README.txt THIRD-PARTY.txt distribution-packages.txt \
  licenses/imgui-LICENSE.txt licenses/glfw-LICENSE.md licenses/openssl-LICENSE.txt licenses/boost-copyright.txt \
  licenses/mingw-w64-copyright.txt licenses/gcc-runtime-copyright.txt licenses/dejavu-fonts-copyright.txt \
  docker.exe cli-plugins/docker-compose.exe cli-plugins/docker-buildx.exe licenses/docker-cli/docker.io-copyright.txt; do
  [[ -s $work/$file ]] || fail "no $file in the zip"
done
"$here/windows_exe_test.sh" "$work/zarured.exe" >/dev/null || fail "zarured.exe in the zip"
grep -q 'Runtime Library Exception' "$work/licenses/gcc-runtime-copyright.txt" || fail "no GCC runtime exception"
grep -q 'winpthreads' "$work/licenses/mingw-w64-copyright.txt" || fail "no winpthreads licence"
grep -q 'Apache License' "$work/licenses/openssl-LICENSE.txt" || fail "OpenSSL's licence"
for name in 'Dear ImGui' GLFW OpenSSL Boost 'mingw-w64 runtime and winpthreads' 'libgcc and libstdc++' 'DejaVu Sans'; do
  grep -q "^$name [0-9]" "$work/THIRD-PARTY.txt" || fail "THIRD-PARTY.txt names no version of $name"
done
grep -q 'zarured.exe' "$work/README.txt" && grep -q 'zarured.log' "$work/README.txt" || fail "README.txt"
# The docker CLI and its plugins: Windows programs, their versions named, and the README says how
# the CLI finds the plugins.
# A PE file: "MZ", at the offset in 0x3c "PE\0\0", then the machine x86-64 (0x8664).
pe_x64() {
  local at
  [[ $(head -c 2 "$1") == MZ ]] || return 1
  at=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  [[ $(od -An -t x1 -j "$at" -N 6 "$1" | tr -d ' ') == 504500006486 ]]
}
for exe in docker.exe cli-plugins/docker-compose.exe cli-plugins/docker-buildx.exe; do
  pe_x64 "$work/$exe" || fail "$exe is not a 64-bit Windows program"
done
for name in docker.exe docker-compose.exe docker-buildx.exe Go; do
  grep -q "^$name [0-9]" "$work/THIRD-PARTY.txt" || fail "THIRD-PARTY.txt names no version of $name"
done
grep -q 'cliPluginsExtraDirs' "$work/README.txt" || fail "README.txt does not say how docker.exe finds its plugins"

# The WSL profile's daemon: no sandbox settings (bridge, storage driver) in it.
daemon_json=$(tar -xzOf "$work/zarured.tar.gz" ./etc/docker/daemon.json)
[[ $daemon_json != *'"bridge"'* && $daemon_json != *vfs* ]] || fail "the archive is not the wsl profile's: $daemon_json"

# The engine's guard, where the program's launch runs it.
tar -tzvf "$work/zarured.tar.gz" ./usr/local/sbin/zarured-guard | grep -q '^-rwxr-xr-x 0/0 ' ||
  fail "the distribution holds no executable /usr/local/sbin/zarured-guard of root's"

# One line per installed package of the distribution, each with its source and copyright file.
installed=$(tar -xzOf "$work/zarured.tar.gz" ./var/lib/dpkg/status | grep -c '^Status: .* installed$')
listed=$(grep -cE '^[a-z0-9][^ ]* [^ ]+  source [^ ]+ [^ ]+  /usr/share/doc/[^ ]+/copyright'$'\r''?$' \
  "$work/distribution-packages.txt" || true)
((installed > 50 && listed == installed)) ||
  fail "$installed packages installed in the distribution, $listed listed with a copyright file"
grep -qE '^docker\.io [^ ]+  source docker\.io ' "$work/distribution-packages.txt" || fail "docker.io is not listed"
echo "PASS: $(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1e6 }') MB ($size bytes, budget $((budget_bytes / 1000000)) MB)," \
  "$installed packages listed"
