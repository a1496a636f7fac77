#!/usr/bin/env bash
# Times two commands side by side: A B A B ..., each run writing into a new
# directory, and prints the median of the per-pair ratios B/A with both
# medians. Usage: bench/pair.sh [-n PAIRS] LABEL 'COMMAND A' 'COMMAND B'
# where {out} in a command is replaced by a fresh directory for that run.
set -euo pipefail
pairs=7
if [[ ${1-} == -n ]]; then
  pairs=$2
  shift 2
fi
[[ $# -eq 3 ]] || { echo "usage: bench/pair.sh [-n PAIRS] LABEL 'COMMAND A' 'COMMAND B'" >&2; exit 2; }
label=$1 a=$2 b=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds one run of COMMAND takes, its output directory made fresh.
timed() {
  local out=$work/run$RANDOM$RANDOM
  mkdir "$out"
  local cmd=${1//\{out\}/$out}
  local t0 t1
  t0=$(date +%s.%N)
  bash -c "$cmd" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  rm -rf "$out"
  echo "$t1 - $t0" | bc -l
}

ratios=() as=() bs=()
timed "$a" >/dev/null  # one warm-up of each, not counted
timed "$b" >/dev/null
for ((i = 0; i < pairs; i++)); do
  ta=$(timed "$a")
  tb=$(timed "$b")
  as+=("$ta") bs+=("$tb")
  ratios+=("$(echo "$tb / $ta" | bc -l)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
printf '%-28s A %.3fs  B %.3fs  B/A %.3f (median of %d pairs)\n' "$label" "$(median "${as[@]}")" "$(median "${bs[@]}")" \
  "$(median "${ratios[@]}")" "$pairs"
