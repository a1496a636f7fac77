#!/usr/bin/env bash
# Every benchmark table in turn, as `make bench` prints them: single files
# against the fastest peer and the machine's limit (run.sh), split postings
# against their read floor and a long queue's memory (split.sh), inputs
# whose cost must grow linearly (growth.sh), the scan of text that holds
# nothing encoded (scan.sh), many files (many.sh) and the engine's CRC-32
# (crc.sh, when its driver is built). Ends with the cases that miss their
# goal. Everything printed is also kept in bench/out/bench-DATE.txt.
#
#   bench/bench.sh [BUILD_DIR]
#
# BENCH_SMOKE=1 runs every table on small inputs with one round, to see
# that the scripts work (its figures mean little); otherwise the settings
# of each script apply (BENCH_MB, BENCH_PAIRS, BENCH_PARTS_MAX, ... see the
# head of each).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$ROOT/build}")
VYK=$BUILD/cli/vyk

if [[ ${BENCH_SMOKE:-0} == 1 ]]; then
  export BENCH_MB=${BENCH_SMOKE_MB:-2} BENCH_PAIRS=1 BENCH_LIMIT_PAIRS=1 BENCH_PARTS_MAX=2000 BENCH_MANY_MB=1 \
    BENCH_FALSE_STARTS="100 200" BENCH_RANDOM_MB=2 BENCH_FIRST_PARTS=100 BENCH_TIMEOUT=60
fi
export BENCH_PAIRS=${BENCH_PAIRS:-5}

mkdir -p "$ROOT/bench/out"
log=$ROOT/bench/out/bench-$(date -u +%Y%m%dT%H%M%SZ).txt
{
  # shellcheck source=common.sh
  source "$ROOT/bench/common.sh"
  printf 'make bench, %s\n%s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(machine_line)"
  printf 'BENCH_MB=%s BENCH_PAIRS=%s BENCH_LIMIT_PAIRS=%s BENCH_PARTS_MAX=%s BENCH_TIMEOUT=%s\n' "${BENCH_MB:-100}" \
    "$BENCH_PAIRS" "${BENCH_LIMIT_PAIRS:-21}" "${BENCH_PARTS_MAX:-100000}" "$BENCH_TIMEOUT"
  start=$SECONDS
  "$ROOT/bench/run.sh" "$BUILD/bench/vykbench" "$VYK"
  "$ROOT/bench/split.sh" "$VYK"
  "$ROOT/bench/growth.sh" "$VYK"
  "$ROOT/bench/scan.sh" "$VYK"
  "$ROOT/bench/many.sh" "$VYK"
  if [[ -x $BUILD/bench/crcbench ]]; then
    printf '\nCRC-32: the engine'"'"'s against libdeflate'"'"'s and zlib'"'"'s, %d pairs of processes.\n\n' "$BENCH_PAIRS"
    "$ROOT/bench/crc.sh" "$BUILD/bench/crcbench" "$BENCH_PAIRS"
  fi
  printf '\nmake bench took %d s; load average at the end %s\n' $((SECONDS - start)) "$(cut -d ' ' -f 1-3 /proc/loadavg)"
} 2> >(cat >&2) | tee "$log"
# The rows marked MISS, each under the name of its table.
misses=$(awk '/^Single files/ {t = "single file"} /^Split postings/ {t = "split"} /^A long queue/ {t = "memory"}
  /^Cost against/ {t = "growth"} /^Text scan/ {t = "text scan"} /^Many files/ {t = "many files"}
  / MISS( |$)/ {printf "  %-12s %s\n", t, $0}' "$log")
if [[ -n $misses ]]; then
  printf '\n%d case(s) miss their goal:\n%s\n' "$(wc -l <<<"$misses")" "$misses" | tee -a "$log"
else
  echo "Every case with a goal meets it." | tee -a "$log"
fi
echo "(kept in $log)"
