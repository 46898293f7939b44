#!/usr/bin/env bash
# Checks tools/wine-test/wine-run.sh with a stand-in for Wine that is told what to do at each
# launch: a GoogleTest program's run is as Wine ends it when it wrote something; one that ended
# without a line of output is launched once more, and fails when that too writes nothing;
# other programs run once, as they are.
set -euo pipefail
source "$(dirname -- "${BASH_SOURCE[0]}")/lib.sh"

wine_run="$repo_root/tools/wine-test/wine-run.sh"
work="$(mktemp -d /tmp/wine-run-test.XXXXXX)"
trap 'rm -rf -- "$work"' EXIT

# The stand-in: at launch N it does what line N of $work/plan says ("silent STATUS" or
# "speak STATUS"), and counts its launches in $work/launches.
cat >"$work/wine" <<'STANDIN'
#!/usr/bin/env bash
dir=$(dirname -- "$0")
echo x >>"$dir/launches"
read -r what status < <(sed -n "$(wc -l <"$dir/launches")p" "$dir/plan")
[[ $what == speak ]] && echo "Running main() from gtest_main.cc (prefix $WINEPREFIX)"
echo "words of Wine's own" >&2
exit "$status"
STANDIN
chmod +x "$work/wine"

# case NAME PLAN WANT_STATUS PATTERN WANT_LAUNCHES ARG...: the runner with the stand-in, given PLAN.
case_of() {
    local name=$1 plan=$2 want=$3 pattern=$4 launches=$5
    shift 5
    printf '%b' "$plan" >"$work/plan"
    rm -f "$work/launches"
    check_output "$name" "$want" "$pattern" "$wine_run" "$work/wine" "$work/prefix" "$@"
    local got
    got=$(wc -l <"$work/launches")
    ((got == launches)) || fail "$name: $got launches, wanted $launches"
}

gtest=(test.exe --gtest_filter=A.B)
case_of "a test that speaks is Wine's status" 'speak 3\n' 3 "prefix $work/prefix" 1 "${gtest[@]}"
# Standard error alone is no sign of a start, and stays out of the output that is read.
case_of "words on standard error alone are launched again" 'silent 0\nspeak 0\n' 0 'launch 1 of 2' 2 "${gtest[@]}"
listed=$(printf 'silent 0\nspeak 0\n' >"$work/plan"; rm -f "$work/launches"
    "$wine_run" "$work/wine" "$work/prefix" test.exe --gtest_list_tests 2>/dev/null)
if [[ $listed == "Running main() from gtest_main.cc (prefix $work/prefix)" ]]; then
    pass "the listing holds the program's output alone"
else
    fail "the listing holds more: $listed"
fi
case_of "a silent status 0 is launched again" 'silent 0\nspeak 0\n' 0 \
    'ended with status 0 after [0-9]+ ms without a line of output.*launch 1 of 2' 2 "${gtest[@]}"
case_of "a silent failure is launched again, and its second status counts" 'silent 1\nspeak 4\n' 4 \
    'Running main' 2 "${gtest[@]}"
case_of "silent twice fails" 'silent 0\nsilent 0\n' 1 'launch 2 of 2' 2 "${gtest[@]}"
case_of "listing the tests is checked too" 'silent 0\nspeak 0\n' 0 'Running main' 2 test.exe --gtest_list_tests
case_of "another program runs once as it is" 'silent 0\n' 0 '' 1 add-root-ca.exe Z:/ca.pem
finish
