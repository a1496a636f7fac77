#!/usr/bin/env bash
# Split postings: the same random bytes posted by uuenview as 100, 300, 1000
# and 10000 news articles, queued in shuffled order, decoded by vyk and by
# uudeview; for comparison the same bytes in one uuencoded file decoded by
# vyk, and the largest posting queued in article order. Every output is
# compared with the random input byte for byte.
#
#   bench/split.sh [VYK]
#
# VYK is the command-line front end (default build/cli/vyk). BENCH_SPLIT_MB
# sets the size (default 100: uuenview writes at least 200 lines to a part,
# so 10000 parts need about 86 MB), BENCH_PARTS the part counts (default
# "100 300 1000 10000"), BENCH_RUNS the timed runs per command (default 3),
# BENCH_TIMEOUT the seconds one run may take (default 300). The random file
# and the articles are kept under bench/out/ and made again only when
# missing.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VYK=$(realpath -m "${1:-$ROOT/build/cli/vyk}")
MB=${BENCH_SPLIT_MB:-100}
PARTS=${BENCH_PARTS:-100 300 1000 10000}
RUNS=${BENCH_RUNS:-3}

DIR=$ROOT/bench/out/split-${MB}mb
RUN=$DIR/run
DATA=$DIR/data.bin

# shellcheck source=common.sh
source "$ROOT/bench/common.sh"

[[ -x $VYK ]] || die "$VYK is not built (make build first)"
for tool in uuencode uuenview uudeview shuf cmp timeout /usr/bin/time; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done
for n in $PARTS; do [[ $n =~ ^[1-9][0-9]*$ ]] || die "BENCH_PARTS holds \"$n\", not a part count"; done
PARTS=$(printf '%s\n' $PARTS | sort -n -u | tr '\n' ' ')
largest=${PARTS% }
largest=${largest##* }

mkdir -p "$DIR"
cd "$DIR"

# 45 bytes to a uuencoded line. The data is a whole number of lines, a few
# short of a multiple of the largest count, so that uuenview cuts it into
# exactly that many parts of equal length with room in the last for the
# closing lines (with 10000 parts a line more or less per part changes the
# count).
lines=$((MB * 1024 * 1024 / 45 / largest * largest - 10))
((lines > 0)) || die "$MB MB is too little for $largest parts"
bytes=$((lines * 45))

# Articles of older data are of no use.
if make_random_bytes "$bytes"; then rm -rf "$DIR"/posts-*; fi
make_file data.uue uuencode data.bin data.bin

# uuenview posts through $INEWS; this one keeps every article as a file, as
# a newsreader saves them.
cat >inews.sh <<'INEWS'
#!/bin/sh
n=$(cat "$SPLIT_POSTS/.count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" >"$SPLIT_POSTS/.count"
cat >"$SPLIT_POSTS/$(printf 'article.%05d' "$n")"
INEWS
chmod +x inews.sh

for n in $PARTS; do
  posts=$DIR/posts-$n
  if [[ ! -f $posts/.done || $posts/.done -ot $DATA || ! -f $posts/sorted ]]; then
    echo "bench: posting the data as $n articles" >&2
    rm -rf "$posts"
    mkdir -p "$posts"
    # The closing "`" and "end" lines count as lines of the last part.
    per=$(((lines + 2 + n - 1) / n))
    ((per >= 200)) || die "$n parts of $MB MB are shorter than the 200 lines uuenview allows"
    SPLIT_POSTS=$posts INEWS=$DIR/inews.sh uuenview -u -"$per" -p bench.split data.bin >/dev/null
    got=$(find "$posts" -name 'article.*' | wc -l)
    [[ $got -eq $n ]] || die "uuenview made $got articles, not $n"
    # A fixed shuffle, so that every run queues the same order; and the
    # article order, in which they were posted.
    (cd "$posts" && ls article.* | sort -t . -k 2 -n >sorted && shuf --random-source=<(yes) sorted >order)
    touch "$posts/.done"
  fi
done

rm -rf "$RUN"
mkdir -p "$RUN"

# The cases: decoder, queue order, part count, output directory, script that
# runs it. The file lists go into the scripts, which run in the directory of
# the articles.
NAMES=() ORDERS=() COUNTS=() OUTS=() SCRIPTS=()
add_case() {
  local name=$1 order=$2 count=$3 key=$1-$2-$3
  shift 3
  mkdir -p "$RUN/$key"
  printf '%s\n' "$@" >"$RUN/$key.sh"
  NAMES+=("$name") ORDERS+=("$order") COUNTS+=("$count") OUTS+=("$RUN/$key") SCRIPTS+=("$RUN/$key.sh")
}
vyk_cmd() { echo "exec $(q "$VYK") --ini /dev/null --overwrite always -o $(q "$1") ${*:2} >/dev/null"; }

add_case vyk one 1 "cd $(q "$DIR")" "$(vyk_cmd "$RUN/vyk-one-1" data.uue)"
for n in $PARTS; do
  posts=$DIR/posts-$n
  files=$(tr '\n' ' ' <"$posts/order")
  add_case vyk shuffled "$n" "cd $(q "$posts")" "$(vyk_cmd "$RUN/vyk-shuffled-$n" "$files")"
  add_case uudeview shuffled "$n" "cd $(q "$posts")" \
    "exec uudeview -i -o -q -p $(q "$RUN/uudeview-shuffled-$n/") $files >/dev/null"
done
files=$(tr '\n' ' ' <"$DIR/posts-$largest/sorted")
add_case vyk sorted "$largest" "cd $(q "$DIR/posts-$largest")" "$(vyk_cmd "$RUN/vyk-sorted-$largest" "$files")"

count=${#NAMES[@]}

# Each case: one run, checked, that also fills the page cache, then the timed
# runs, every one writing a new output file (see run.sh). A run that passes
# BENCH_TIMEOUT ends the case; a decoder that passed it on fewer parts in the
# same order is not run on more.
MED=() MIN=() MAX=() MEM=() SLOW=()
slow=" "
for ((i = 0; i < count; i++)); do
  key="${NAMES[i]}-${ORDERS[i]}"
  times=${OUTS[i]}.times
  : >"$times"
  if [[ $slow == *" $key "* ]]; then
    MED+=(-) MIN+=(-) MAX+=(-) MEM+=(-) SLOW+=(skipped)
    continue
  fi
  echo "bench: ${NAMES[i]} on ${COUNTS[i]} part(s), ${ORDERS[i]}" >&2
  status=0
  for ((r = 0; r <= RUNS; r++)); do
    rm -f "${OUTS[i]}/data.bin"
    run_limited "$times" bash "${SCRIPTS[i]}" || status=$?
    ((status == 0)) || break
    if ((r == 0)); then
      cmp -s "$DATA" "${OUTS[i]}/data.bin" ||
        die "${NAMES[i]} on ${COUNTS[i]} parts: output differs from the input"
      : >"$times"
    fi
  done
  if timed_out "$status"; then
    MED+=(-) MIN+=(-) MAX+=(-) MEM+=(-) SLOW+=(timeout)
    slow+="$key "
    continue
  fi
  ((status == 0)) || die "${NAMES[i]} on ${COUNTS[i]} parts failed (status $status): ${SCRIPTS[i]}"
  read -r m lo hi < <(awk '{print $1}' "$times" | median_min_max)
  MED+=("$m") MIN+=("$lo") MAX+=("$hi") SLOW+=(-)
  MEM+=("$(awk '$2 > m {m = $2} END {printf "%.1f", m / 1024}' "$times")")
done

# A time for the table: the median, or what stopped the case.
cell() {
  case ${SLOW[$1]} in
    timeout) echo ">$BENCH_TIMEOUT" ;;
    skipped) echo ">$BENCH_TIMEOUT*" ;;
    *) printf '%.3f' "${MED[$1]}" ;;
  esac
}
ratio() {
  [[ ${SLOW[$1]} == - && ${SLOW[$2]} == - ]] || { echo -; return; }
  awk -v a="${MED[$1]}" -v b="${MED[$2]}" 'BEGIN {print (b > 0 ? sprintf("%.2f", a / b) : "-")}'
}
range() { [[ ${SLOW[$1]} == - ]] && printf '%.2f-%.2f' "${MIN[$1]}" "${MAX[$1]}" || echo -; }
find_case() {
  local i
  for ((i = 0; i < count; i++)); do
    if [[ ${NAMES[i]} == "$1" && ${ORDERS[i]} == "$2" && ${COUNTS[i]} == "$3" ]]; then echo "$i"; fi
  done
}

one=$(find_case vyk one 1)
printf '\n%d bytes of random data, posted by uuenview as articles; medians of %d\n' "$bytes" "$RUNS"
printf 'runs each, in seconds (the range is the smallest to the largest). "shuffled"\n'
printf 'queues the articles in a fixed random order, "sorted" in the order they were\n'
printf 'posted. "vs one file" is the median over vyk'"'"'s on the same bytes in one\n'
printf 'uuencoded file; "vs uudeview" over uudeview'"'"'s on the same queue. ">%s" ran\n' "$BENCH_TIMEOUT"
printf 'into the time limit; ">%s*" was not run, as fewer parts did. The machine\n' "$BENCH_TIMEOUT"
printf 'may be shared with other work: compare the ratios more than the seconds.\n\n'
printf '%-9s %6s %9s %13s %8s %9s %11s %12s\n' order parts "vyk s" "vyk range" "vyk MiB" "vs one" "uudeview s" "vs uudeview"
printf '%-9s %6s %9s %13s %8s %9s %11s %12s\n' "one file" 1 "$(cell "$one")" "$(range "$one")" "${MEM[one]}" 1.00 - -
for n in $PARTS; do
  v=$(find_case vyk shuffled "$n") u=$(find_case uudeview shuffled "$n")
  printf '%-9s %6s %9s %13s %8s %9s %11s %12s\n' shuffled "$n" "$(cell "$v")" "$(range "$v")" "${MEM[v]}" \
    "$(ratio "$v" "$one")" "$(cell "$u")" "$(ratio "$v" "$u")"
done
s=$(find_case vyk sorted "$largest")
printf '%-9s %6s %9s %13s %8s %9s %11s %12s\n' sorted "$largest" "$(cell "$s")" "$(range "$s")" "${MEM[s]}" \
  "$(ratio "$s" "$one")" - -
echo
echo "Every output that was made equals the input byte for byte."

for ((i = 0; i < count; i++)); do rm -f "${OUTS[i]}/data.bin"; done
