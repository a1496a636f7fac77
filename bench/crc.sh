#!/usr/bin/env bash
# The engine's CRC-32 against libdeflate's and zlib's: one process per
# function and size, the engine's and a library's alternated, PAIRS pairs;
# the median of the per-pair ratios (library time / engine time: above 1,
# the engine is faster).
set -euo pipefail
bin=${1:?usage: crc.sh CRCBENCH [PAIRS]}
pairs=${2:-9}
ns() { "$bin" --benchmark_filter="^$1/$2\$" --benchmark_min_time=0.3 --benchmark_format=csv 2>/dev/null |
  awk -F, -v want="\"$1/$2\"" '$1 == want { print $4 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-12s %8s %12s %12s %12s\n' library bytes engine_ns library_ns library/engine
for lib in Libdeflate Zlib; do
  for size in 128 16384 1048576; do
    ratios=() e_all=() l_all=()
    for ((i = 0; i < pairs; ++i)); do
      e=$(ns Engine "$size")
      l=$(ns "$lib" "$size")
      e_all+=("$e") l_all+=("$l")
      ratios+=("$(awk -v a="$l" -v b="$e" 'BEGIN { print a / b }')")
    done
    printf '%-12s %8s %12.1f %12.1f %12.3f\n' "$lib" "$size" \
      "$(printf '%s\n' "${e_all[@]}" | median)" "$(printf '%s\n' "${l_all[@]}" | median)" \
      "$(printf '%s\n' "${ratios[@]}" | median)"
  done
done
