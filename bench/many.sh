#!/usr/bin/env bash
# Many independent files: BENCH_MANY_FILES uuencoded files of BENCH_MANY_MB
# MB of random bytes each, decoded by one vyk over all of them, beside the
# sequential run (one vyk per file, one after the other: what a run on one
# core costs) and beside one vyk per file started together by xargs -P. The
# three commands run round robin, BENCH_PAIRS rounds, each into a new
# directory; the ratios are medians of the ratios within the rounds. The
# goal: one vyk over all at least 5 times as fast as the sequential run.
# Every output is compared with its random bytes.
#
#   bench/many.sh [VYK]
#
# BENCH_MANY_FILES sets the count (default 16), BENCH_MANY_MB the size of
# each (default 20, or BENCH_MB when that is smaller), BENCH_PAIRS the
# rounds (default 5). The files are kept under bench/out/.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VYK=$(realpath -m "${1:-$ROOT/build/cli/vyk}")
FILES=${BENCH_MANY_FILES:-16}
MB=${BENCH_MANY_MB:-$((${BENCH_MB:-100} < 20 ? ${BENCH_MB:-100} : 20))}
GOAL=5

DIR=$ROOT/bench/out/many-${FILES}x${MB}mb
SCRATCH=$DIR/scratch

# shellcheck source=common.sh
source "$ROOT/bench/common.sh"

[[ -x $VYK ]] || die "$VYK is not built (make build first)"
[[ $FILES =~ ^[1-9][0-9]*$ ]] || die "BENCH_MANY_FILES holds \"$FILES\", not a count"
[[ $MB =~ ^[1-9][0-9]*$ ]] || die "BENCH_MANY_MB holds \"$MB\", not a size"
for tool in uuencode xargs cmp /usr/bin/time; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done

mkdir -p "$DIR"
cd "$DIR"
names=()
for ((i = 1; i <= FILES; i++)); do
  name=$(printf 'file%02d' "$i")
  names+=("$name.uue")
  DATA=$DIR/$name.bin
  make_random "$MB" || true
  make_file "$name.uue" uuencode "$name.bin" "$name.bin"
done
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"

VYK_CMD="$(q "$VYK") --ini /dev/null --overwrite always -q"
all="cd $(q "$DIR") && exec $VYK_CMD -o {out} ${names[*]}"
seq="cd $(q "$DIR") && for f in ${names[*]}; do $VYK_CMD -o {out} \$f || exit; done"
par="cd $(q "$DIR") && printf '%s\\n' ${names[*]} | xargs -P $FILES -n 1 $VYK_CMD -o {out}"

# Each checked once; that fills the page cache too.
for cmd in "$all" "$seq" "$par"; do
  out=$(mktemp -d "$SCRATCH/check.XXXXXX")
  read -r _ _ status < <(run_in "$out" "$cmd")
  [[ $status == 0 ]] || die "failed (status $status): $cmd: $(head -c 200 "$out.err")"
  for ((i = 1; i <= FILES; i++)); do
    name=$(printf 'file%02d.bin' "$i")
    cmp -s "$DIR/$name" "$out/$name" || die "$name differs from its random bytes after: $cmd"
  done
  rm -rf "$out" "$out.err"
done

times=$SCRATCH/times
: >"$times"
rounds "$times" "$BENCH_PAIRS" "$all" "$seq" "$par"
speedup=$(round_median "$times" 't[2] / t[1]')
printf '\nMany files: %d uuencoded files of %d MB of random bytes each; medians of %d\n' "$FILES" "$MB" "$BENCH_PAIRS"
printf 'rounds of one vyk over all, one vyk per file one after the other, and one vyk\n'
printf 'per file under xargs -P %d, in turn. "speedup" is the sequential time over\n' "$FILES"
printf 'the case'"'"'s, the median within the rounds; the goal is a speedup of at least\n'
printf '%d for one vyk over all. The peak is that of the largest single process.\n%s\n\n' "$GOAL" "$(machine_line)"
printf '%-26s %8s %8s %6s %6s %8s\n' case seconds speedup goal mark "peak MiB"
awk -v t="$(round_median "$times" 't[1]')" -v s="$speedup" -v g="$GOAL" -v m="$(goal_mark "$speedup" '>=' "$GOAL")" \
  -v k="$(round_peak "$times" 1)" 'BEGIN {printf "%-26s %8.3f %8.2f %6s %6s %8.1f\n", "one vyk over all", t, s, ">=" g, m, k / 1024}'
awk -v t="$(round_median "$times" 't[2]')" -v k="$(round_peak "$times" 2)" \
  'BEGIN {printf "%-26s %8.3f %8.2f %6s %6s %8.1f\n", "sequential, one per file", t, 1, "-", "-", k / 1024}'
awk -v t="$(round_median "$times" 't[3]')" -v s="$(round_median "$times" 't[2] / t[3]')" -v k="$(round_peak "$times" 3)" \
  -v f="$FILES" 'BEGIN {printf "%-26s %8.3f %8.2f %6s %6s %8.1f\n", "xargs -P " f ", one per file", t, s, "-", "-", k / 1024}'
echo "Every output equals its random bytes."
rm -rf "$SCRATCH"
