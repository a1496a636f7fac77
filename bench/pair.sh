#!/usr/bin/env bash
# Times two commands side by side: A B A B ..., each run writing into a new
# directory, and prints the median of the per-pair ratios B/A with both
# medians. Usage: bench/pair.sh [-n PAIRS] LABEL 'COMMAND A' 'COMMAND B'
# where {out} in a command is replaced by a fresh directory for that run.
# PAIRS defaults to BENCH_PAIRS (5); one pair more runs first, not counted,
# to fill the page cache.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ ${1-} == -n ]]; then
  BENCH_PAIRS=$2
  shift 2
fi
# shellcheck source=common.sh
source "$ROOT/bench/common.sh"
[[ $# -eq 3 ]] || die "usage: bench/pair.sh [-n PAIRS] LABEL 'COMMAND A' 'COMMAND B'"
label=$1 a=$2 b=$3
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

rounds "$SCRATCH/warm" 1 "$a" "$b"
rounds "$SCRATCH/times" "$BENCH_PAIRS" "$a" "$b"
printf '%-28s A %.3fs  B %.3fs  B/A %.3f (median of %d pairs)\n' "$label" "$(round_median "$SCRATCH/times" 't[1]')" \
  "$(round_median "$SCRATCH/times" 't[2]')" "$(round_median "$SCRATCH/times" 't[2] / t[1]')" "$BENCH_PAIRS"
