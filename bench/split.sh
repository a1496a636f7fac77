#!/usr/bin/env bash
# Split postings: the same random bytes posted by uuenview as 100, 300 and
# 1000 news articles, queued in shuffled order, decoded by vyk and by
# uudeview; and, for comparison, the same bytes in one uuencoded file
# decoded by vyk. Every output is compared with the random input byte for
# byte.
#
#   bench/split.sh [VYK]
#
# VYK is the command-line front end (default build/cli/vyk). BENCH_SPLIT_MB
# sets the size (default 50), BENCH_PARTS the part counts (default
# "100 300 1000"), BENCH_RUNS the timed runs per command (default 3). The
# random file and the articles are kept under bench/out/ and made again only
# when missing.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VYK=$(realpath -m "${1:-$ROOT/build/cli/vyk}")
MB=${BENCH_SPLIT_MB:-50}
PARTS=${BENCH_PARTS:-100 300 1000}
RUNS=${BENCH_RUNS:-3}

DIR=$ROOT/bench/out/split-${MB}mb
RUN=$DIR/run
DATA=$DIR/data.bin

# shellcheck source=common.sh
source "$ROOT/bench/common.sh"

[[ -x $VYK ]] || die "$VYK is not built (make build first)"
for tool in uuencode uuenview uudeview shuf cmp; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done

mkdir -p "$DIR"
cd "$DIR"

# Articles of older data are of no use.
if make_random "$MB"; then rm -rf "$DIR"/posts-*; fi
make_file data.uue uuencode data.bin data.bin

# uuenview posts through $INEWS; this one keeps every article as a file, as
# a newsreader saves them.
cat >inews.sh <<'EOF'
#!/bin/sh
n=$(cat "$SPLIT_POSTS/.count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" >"$SPLIT_POSTS/.count"
cat >"$SPLIT_POSTS/$(printf 'article.%04d' "$n")"
EOF
chmod +x inews.sh

# 45 bytes to a uuencoded line.
bytes=$((MB * 1024 * 1024))
lines=$(((bytes + 44) / 45))
for n in $PARTS; do
  posts=$DIR/posts-$n
  if [[ ! -f $posts/.done || $posts/.done -ot $DATA ]]; then
    echo "bench: posting $MB MB as $n articles" >&2
    rm -rf "$posts"
    mkdir -p "$posts"
    per=$(((lines + n - 1) / n))
    ((per >= 200)) || die "$n parts of $MB MB are shorter than the 200 lines uuenview allows"
    SPLIT_POSTS=$posts INEWS=$DIR/inews.sh uuenview -u -"$per" -p bench.split data.bin >/dev/null
    got=$(find "$posts" -name 'article.*' | wc -l)
    [[ $got -eq $n ]] || die "uuenview made $got articles, not $n"
    # A fixed shuffle, so that every run queues the same order.
    (cd "$posts" && ls article.* | shuf --random-source=<(yes) >order)
    touch "$posts/.done"
  fi
done

rm -rf "$RUN"
mkdir -p "$RUN"

# The cases: name, part count, output directory, script that runs it.
NAMES=() COUNTS=() OUTS=() SCRIPTS=()
add_case() {
  local name=$1 count=$2 out=$RUN/$1-$2 script=$RUN/$1-$2.sh
  shift 2
  mkdir -p "$out"
  printf '%s\n' "$@" >"$script"
  NAMES+=("$name") COUNTS+=("$count") OUTS+=("$out") SCRIPTS+=("$script")
}
vyk_cmd() { echo "exec $(q "$VYK") --ini /dev/null --overwrite always -o $(q "$1") ${*:2} >/dev/null"; }

add_case vyk 1 "cd $(q "$DIR")" "$(vyk_cmd "$RUN/vyk-1" data.uue)"
for n in $PARTS; do
  posts=$DIR/posts-$n
  files=$(tr '\n' ' ' <"$posts/order")
  add_case vyk "$n" "cd $(q "$posts")" "$(vyk_cmd "$RUN/vyk-$n" "$files")"
  add_case uudeview "$n" "cd $(q "$posts")" "exec uudeview -i -o -q -p $(q "$RUN/uudeview-$n/") $files >/dev/null"
done

count=${#NAMES[@]}

for ((i = 0; i < count; i++)); do
  bash "${SCRIPTS[i]}" || die "${NAMES[i]} on ${COUNTS[i]} parts failed: ${SCRIPTS[i]}"
  cmp -s "$DATA" "${OUTS[i]}/data.bin" || die "${NAMES[i]} on ${COUNTS[i]} parts: output differs from the input"
done

MEAN=() SDEV=()
if command -v hyperfine >/dev/null; then
  args=()
  # Each run writes a new output file (see run.sh).
  for ((i = 0; i < count; i++)); do args+=(--prepare "rm -f $(q "${OUTS[i]}/data.bin")"); done
  for ((i = 0; i < count; i++)); do args+=(-n "case$i" "bash $(q "${SCRIPTS[i]}")"); done
  hyperfine --style basic --warmup 1 --runs "$RUNS" --export-csv "$RUN/times.csv" "${args[@]}" >"$RUN/hyperfine.log"
  for ((i = 0; i < count; i++)); do
    line=$(grep "^case$i," "$RUN/times.csv")
    MEAN+=("$(cut -d, -f2 <<<"$line")") SDEV+=("$(cut -d, -f3 <<<"$line")")
  done
else
  for ((i = 0; i < count; i++)); do
    ts=()
    bash "${SCRIPTS[i]}" # warmup
    for ((r = 0; r < RUNS; r++)); do
      rm -f "${OUTS[i]}/data.bin"
      s=$(date +%s.%N)
      bash "${SCRIPTS[i]}"
      ts+=("$(awk -v s="$s" -v e="$(date +%s.%N)" 'BEGIN {print e - s}')")
    done
    read -r m d < <(printf '%s\n' "${ts[@]}" | awk '{x+=$1; y+=$1*$1} END {m=x/NR; v=y/NR-m*m; print m, (v>0?sqrt(v):0)}')
    MEAN+=("$m") SDEV+=("$d")
  done
fi

one=${MEAN[0]}
first=$(awk '{print $1}' <<<"$PARTS")
printf '\n%d MB of random bytes, posted by uuenview as articles and queued in shuffled\n' "$MB"
printf 'order; mean of %d runs. "vs one file" is the time over vyk'"'"'s on the same bytes\n' "$RUNS"
printf 'in one uuencoded file; "vs %s parts" the time over the same decoder'"'"'s on %s parts.\n\n' "$first" "$first"
printf '%-9s %6s %9s %8s %12s %12s\n' decoder parts "time s" "± s" "vs one file" "vs $first parts"
for name in vyk uudeview; do
  base=
  for ((i = 0; i < count; i++)); do
    [[ ${NAMES[i]} == "$name" ]] || continue
    [[ ${COUNTS[i]} == "$first" ]] && base=${MEAN[i]}
  done
  for ((i = 0; i < count; i++)); do
    [[ ${NAMES[i]} == "$name" ]] || continue
    awk -v d="$name" -v n="${COUNTS[i]}" -v t="${MEAN[i]}" -v s="${SDEV[i]}" -v o="$one" -v b="$base" \
      'BEGIN {printf "%-9s %6d %9.3f %8.3f %12.2f %12s\n", d, n, t, s, t / o, (b > 0 && n > 1) ? sprintf("%.2f", t / b) : "-"}'
  done
done
echo
echo "All outputs equal the input byte for byte."

for ((i = 0; i < count; i++)); do rm -f "${OUTS[i]}/data.bin"; done
