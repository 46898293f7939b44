# shellcheck shell=bash
# Waiting for a condition, the wait measured on the clock: sourced, not run.

# wait_until [--every PAUSE] SECONDS COMMAND [ARG...]: runs COMMAND until it succeeds, with PAUSE
# seconds (default 0.1) between tries; fails (status 1) once SECONDS of wall-clock time have passed
# since the first try without a success, after one last try. However long each try takes, the wait
# ends at its time: a slow COMMAND means fewer tries, not a longer wait, so give a command that can
# hang a limit of its own (curl --max-time) well below SECONDS. COMMAND runs in this shell: a
# function may set variables or exit.
wait_until() {
    local pause=0.1 limit deadline
    if [[ ${1:-} == --every ]]; then
        pause=${2:?wait_until: --every needs a pause in seconds}
        shift 2
    fi
    limit=${1:-}
    shift || true
    if [[ ! $limit =~ ^[0-9]+$ ]] || (($# == 0)); then
        echo "usage: wait_until [--every PAUSE] SECONDS COMMAND [ARG...] (SECONDS a whole number)" >&2
        return 2
    fi
    deadline=$(($(wait_now_us) + limit * 1000000))
    while :; do
        "$@" && return 0
        (($(wait_now_us) < deadline)) || return 1
        sleep "$pause"
    done
}

# wait_now_us: microseconds since the epoch (EPOCHREALTIME without its decimal sign, whatever the locale).
wait_now_us() {
    local now=$EPOCHREALTIME
    echo "${now//[!0-9]/}"
}
