# shellcheck shell=bash
# Shared by the shell tests of scripts/ and tools/: sourced, not run.
# Checks record a failure and go on; finish() exits non-zero if any failed.

readonly repo_root="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=SCRIPTDIR/../../scripts/lib/proc.sh
source "$repo_root/scripts/lib/proc.sh"
# wait_until SECONDS COMMAND [ARG...]: polls until the command succeeds, for SECONDS on the clock.
# shellcheck source=SCRIPTDIR/../../scripts/lib/wait.sh
source "$repo_root/scripts/lib/wait.sh"
failures=0
# One request to a daemon or a registry on loopback: answered within a second here;
# room for a busy machine.
readonly request_limit=10
# A pull of the test image (9 MB) from the registry on loopback: seconds here.
readonly pull_limit=300

# free_port: a TCP port that is free on this machine's loopback now (the kernel's pick).
free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

pass() { echo "ok   $1"; }
fail() { echo "FAIL $1" >&2; failures=$((failures + 1)); }

# check NAME COMMAND [ARG...]: passes when the command exits 0.
check() {
    local name="$1"
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

# check_output NAME WANT_STATUS PATTERN COMMAND [ARG...]: exit status and a grep -E pattern
# on standard output and standard error together.
check_output() {
    local name="$1" want="$2" pattern="$3" out status=0
    shift 3
    out="$("$@" 2>&1)" || status=$?
    if [[ $want == nonzero ]]; then
        ((status != 0)) || { fail "$name: exit status 0, wanted non-zero; output: $out"; return; }
    elif ((status != want)); then
        fail "$name: exit status $status, wanted $want; output: $out"
        return
    fi
    if [[ -n $pattern ]] && ! grep -Eq -- "$pattern" <<<"$out"; then
        fail "$name: output lacks /$pattern/: $out"
        return
    fi
    pass "$name"
}

# True while PID exists and is not a zombie; the name wsl-standin-test.sh uses.
alive() { proc_alive "$1"; }

finish() {
    if ((failures)); then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
