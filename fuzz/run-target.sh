#!/usr/bin/env bash
# run-target.sh FUZZER CORPUS SCRATCH RUNS SEED: replays every seed of CORPUS, then runs
# RUNS inputs mutated from it with the fixed SEED. A crash, a leak or a failed check
# fails it; the input that did it is kept in SCRATCH. The corpus itself is not changed.
set -euo pipefail
fuzzer=$1 corpus=$2 scratch=$3 runs=$4 seed=$5
rm -rf -- "$scratch"
mkdir -p -- "$scratch/new"
cd -- "$scratch"
shopt -s nullglob
seeds=("$corpus"/*)
((${#seeds[@]} > 0)) || { echo "no seeds in $corpus" >&2; exit 1; }
echo "-- replaying ${#seeds[@]} seeds"
"$fuzzer" "${seeds[@]}"
echo "-- $runs inputs, seed $seed"
# The seeds are named in the order of their names: libFuzzer starts from them in the order it
# gets them (by size, equal sizes as listed), and a folder lists its files in an order of the
# file system's own, so the same seed would fuzz other inputs on another machine.
# The list is read as it is, a line end too: none after the last name.
printf '%s\n' "${seeds[@]}" | LC_ALL=C sort | paste -sd, - | tr -d '\n' >"$scratch/seeds"
# New inputs go to the scratch folder, the only corpus folder named.
"$fuzzer" -seed="$seed" -runs="$runs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -seed_inputs=@"$scratch/seeds" "$scratch/new"
