#!/usr/bin/env bash
# zarured.exe as Windows sees it (objdump -p): a 64-bit windowed program (GUI
# subsystem) that imports only DLLs every 64-bit Windows 10 has, nothing of the
# toolchain (libstdc++, libgcc, winpthread, OpenSSL: linked in), and whose
# manifest asks for per-monitor DPI awareness.
# Usage: windows_exe_test.sh ZARURED_EXE [OBJDUMP]
set -euo pipefail
(($# >= 1)) || { echo "usage: $0 ZARURED_EXE [OBJDUMP]" >&2; exit 2; }
exe=$1
objdump=${2:-x86_64-w64-mingw32-objdump}
fail() { echo "FAIL: $*" >&2; exit 1; }

# Part of every Windows 10 (system32), whatever is installed on it.
readonly windows_dlls=(advapi32.dll bcrypt.dll crypt32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll
  opengl32.dll shell32.dll user32.dll ws2_32.dll mswsock.dll imm32.dll shcore.dll)

headers=$("$objdump" -p "$exe")
grep -q '^Magic[[:space:]]*020b' <<<"$headers" || fail "not a 64-bit (PE32+) executable"
grep -qE '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not a windowed program: $(grep '^Subsystem' <<<"$headers")"
mapfile -t imports < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
((${#imports[@]} > 0)) || fail "no imports found"
for dll in "${imports[@]}"; do
  [[ " ${windows_dlls[*]} " == *" $dll "* ]] || fail "imports $dll, which Windows 10 does not have by itself"
done
echo "imports: ${imports[*]}"
# The manifest is a resource of plain XML.
grep -qa 'PerMonitorV2' "$exe" || fail "no per-monitor DPI awareness in the manifest"
grep -qa 'requestedExecutionLevel level="asInvoker"' "$exe" || fail "no asInvoker execution level in the manifest"
echo "PASS"
