#!/usr/bin/env bash
# Checks what scripts/test.sh would run (--plan): which parts the arguments select, in
# which order, and which arguments reach ctest unchanged; bad options are refused.
set -euo pipefail
# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib.sh"

script="$repo_root/scripts/test.sh"

# One case a row: name | arguments (separated by ";") | the parts | the ctest arguments.
cases=(
    'no arguments: every part|||'
    'ctest arguments alone: the native part|-L;unit|native|[-L] [unit]'
    'parts named run in their fixed order|--only;windows,native|native windows|'
    'parts named with ctest arguments|--only;sanitizers;-R;wire docker|sanitizers|[-R] [wire docker]'
    '--only given twice adds up|--only;sanitizers;--only;native|native sanitizers|'
    'after -- everything goes to ctest|--;--only;windows|native|[--only] [windows]'
    'options after the first ctest argument go to ctest|-L;unit;--only;windows|native|[-L] [unit] [--only] [windows]'
)
for row in "${cases[@]}"; do
    IFS='|' read -r name args parts ctest <<<"$row"
    [[ -n $parts ]] || parts="native sanitizers windows"
    argv=()
    [[ -z $args ]] || IFS=';' read -r -a argv <<<"$args"
    want="parts: $parts"$'\n'"ctest arguments:${ctest:+ $ctest}"
    out="$("$script" --plan "${argv[@]}" 2>&1)" && status=0 || status=$?
    if ((status != 0)); then
        fail "$name: exit status $status; output: $out"
    elif [[ $out != "$want" ]]; then
        fail "$name: wanted $(printf '%q' "$want"), got $(printf '%q' "$out")"
    else
        pass "$name"
    fi
done

check_output "an unknown part is refused" 2 "unknown part: linux" "$script" --plan --only linux
check_output "--only without a part is refused" 2 "^usage: " "$script" --plan --only
check_output "--only with an empty list is refused" 2 "^usage: " "$script" --plan --only ''

finish
