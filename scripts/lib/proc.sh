# shellcheck shell=bash
# Reading /proc/PID/stat: sourced, not run.
#
# The line is "PID (NAME) STATE PPID ...", where NAME is the command name as the kernel
# keeps it (at most 15 bytes) and may hold spaces, parentheses and even ") Z (": it runs
# from the first "(" to the LAST ")", and only the fields after that are fixed.

# proc_stat PID: sets proc_name, proc_state (one letter, Z for a zombie) and proc_ppid;
# fails when PID is not a number or names no process.
# shellcheck disable=SC2034 # the proc_* variables are for the caller.
proc_stat() {
    local pid="$1" line="" rest
    proc_name="" proc_state="" proc_ppid=""
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    # -d '': the whole file, even a name holding a newline. read fails at the end of the
    # file even when it read it, so whether there was a process is told by the line itself.
    { IFS= read -r -d '' line < "/proc/$pid/stat"; } 2>/dev/null || true
    [[ $line == "$pid ("*")"* ]] || return 1
    rest="${line#*\(}"
    proc_name="${rest%\)*}"
    rest="${rest##*\)}"
    read -r proc_state proc_ppid _ <<<"$rest"
    [[ $proc_state =~ ^[A-Za-z]$ && $proc_ppid =~ ^[0-9]+$ ]] || { proc_name="" proc_state="" proc_ppid=""; return 1; }
}

# proc_alive PID: PID exists and is not a zombie.
proc_alive() {
    proc_stat "$1" && [[ $proc_state != Z ]]
}

# proc_gone PID: PID does not exist or is a zombie (ended, not yet reaped).
proc_gone() {
    ! proc_alive "$1"
}

# proc_parent PID: prints the parent's process id; fails when PID names no process.
proc_parent() {
    proc_stat "$1" && printf '%s\n' "$proc_ppid"
}
