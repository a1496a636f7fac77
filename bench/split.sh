#!/usr/bin/env bash
# Split postings: the same random bytes posted by uuenview as 100, 1000 and
# 10000 news articles, queued in shuffled order, decoded by vyk, set beside
# the read floor of the queue: vyk decoding the same bytes in one uuencoded
# file, plus what reading the articles costs beyond reading that one file
# (cat of the articles in the queue's order, less cat of the one file). The
# four commands run round robin, BENCH_PAIRS rounds, and the ratio is the
# median of vyk / (one + cat articles - cat one) within the rounds. The
# largest posting is also queued in article order, and uudeview decodes the
# smaller queues in the same rounds. Every output is compared with the
# random bytes, and strace counts the openat calls of one run of each queue
# and how many of them open an article.
#
# Then the memory of a long queue: BENCH_PARTS_MAX parts of two uuencoded
# lines each (in uuenview's article form, written here: uuenview writes no
# part under 200 lines), shuffled, decoded once; the peak is the goal.
#
#   bench/split.sh [VYK]
#
# VYK is the command-line front end (default build/cli/vyk). BENCH_SPLIT_MB
# sets the size (default BENCH_MB, else 100: uuenview writes at least 200
# lines to a part, so 10000 parts need about 86 MB; part counts that do not
# fit the size are left out and named), BENCH_PARTS the part counts
# (default "100 1000 10000"), BENCH_SPLIT_UUDEVIEW_MAX the largest queue
# uudeview is timed on (default 1000; it is slow on many parts),
# BENCH_PARTS_MAX the memory case's parts (default 100000; 0 leaves it out),
# BENCH_PAIRS the rounds (default 5), BENCH_TIMEOUT the seconds one run may
# take (default 300). The data and the articles are kept under bench/out/.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VYK=$(realpath -m "${1:-$ROOT/build/cli/vyk}")
MB=${BENCH_SPLIT_MB:-${BENCH_MB:-100}}
PARTS=${BENCH_PARTS:-100 1000 10000}
UUDEVIEW_MAX=${BENCH_SPLIT_UUDEVIEW_MAX:-1000}
PARTS_MAX=${BENCH_PARTS_MAX:-100000}
# The goals: vyk over the floor for a part count; the long queue's peak.
declare -A GOAL=([1000]=1.3 [10000]=1.5)
MEM_GOAL_MB=64

DIR=$ROOT/bench/out/split-${MB}mb
RUN=$DIR/run
SCRATCH=$DIR/scratch
DATA=$DIR/data.bin

# shellcheck source=common.sh
source "$ROOT/bench/common.sh"

[[ -x $VYK ]] || die "$VYK is not built (make build first)"
for tool in uuencode uuenview uudeview shuf strace cmp timeout /usr/bin/time; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done
[[ $MB =~ ^[1-9][0-9]*$ ]] || die "BENCH_SPLIT_MB holds \"$MB\", not a size"
[[ $PARTS_MAX =~ ^[0-9]+$ ]] || die "BENCH_PARTS_MAX holds \"$PARTS_MAX\", not a count"
for n in $PARTS; do [[ $n =~ ^[1-9][0-9]*$ ]] || die "BENCH_PARTS holds \"$n\", not a part count"; done

# 45 bytes to a uuencoded line, and at least 200 lines to a part: the
# counts that fit the size.
max_lines=$((MB * 1024 * 1024 / 45))
fit=() unfit=()
for n in $(printf '%s\n' $PARTS | sort -n -u); do
  if ((max_lines / n >= 201)); then fit+=("$n"); else unfit+=("$n"); fi
done
((${#fit[@]})) || die "$MB MB is too little for ${PARTS// /, } parts of 200 lines"
largest=${fit[-1]}

# The data depends on the largest count.
DIR=$DIR-$largest
RUN=$DIR/run
SCRATCH=$DIR/scratch
DATA=$DIR/data.bin
mkdir -p "$DIR"
cd "$DIR"

# The data is a whole number of lines, a few short of a multiple of the
# largest count, so that uuenview cuts it into exactly that many parts of
# equal length with room in the last for the closing lines (with 10000
# parts a line more or less per part changes the count).
lines=$((max_lines / largest * largest - 10))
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

for n in "${fit[@]}"; do
  posts=$DIR/posts-$n
  if [[ ! -f $posts/.done || $posts/.done -ot $DATA || ! -f $posts/sorted ]]; then
    echo "bench: posting the data as $n articles" >&2
    rm -rf "$posts"
    mkdir -p "$posts"
    # The closing "`" and "end" lines count as lines of the last part.
    per=$(((lines + 2 + n - 1) / n))
    SPLIT_POSTS=$posts INEWS=$DIR/inews.sh uuenview -u -"$per" -p bench.split data.bin >/dev/null
    got=$(find "$posts" -name 'article.*' | wc -l)
    [[ $got -eq $n ]] || die "uuenview made $got articles, not $n"
    # A fixed shuffle, so that every run queues the same order; and the
    # article order, in which they were posted.
    (cd "$posts" && ls article.* | sort -t . -k 2 -n >sorted && shuf --random-source=<(yes) sorted >order)
    touch "$posts/.done"
  fi
done

rm -rf "$RUN" "$SCRATCH"
mkdir -p "$RUN" "$SCRATCH"

# A command line of thousands of names is too long for one argument of
# bash -c: each case is a script in the articles' directory, given the
# output directory.
script() {
  local file=$RUN/$1.sh
  shift
  printf '%s\n' "$@" >"$file"
  echo "bash $(q "$file") {out}"
}
vyk_line() { echo "exec $(q "$VYK") --ini /dev/null --overwrite always -q -o \"\$1\" $*"; }

one=$(script one "cd $(q "$DIR")" "$(vyk_line data.uue)")
cat_one="cat $(q "$DIR/data.uue") >/dev/null"

# One checked run: the output must be the random bytes.
check() {
  local what=$1 cmd=$2 out line
  out=$(mktemp -d "$SCRATCH/check.XXXXXX")
  line=$(run_in "$out" "$cmd")
  if timed_out "${line##* }"; then
    echo timeout
  else
    [[ ${line##* } == 0 ]] || die "$what failed (status ${line##* }): $(head -c 200 "$out.err")"
    cmp -s "$DATA" "$out/data.bin" || die "$what: the output differs from the random bytes"
    echo ok
  fi
  rm -rf "$out" "$out.err"
}

# openat calls of one run of a script: all of them, and those of article
# files ("total articles").
openats() {
  local out log
  out=$(mktemp -d "$SCRATCH/strace.XXXXXX")
  log=$RUN/strace-$1
  strace -f -c -e trace=openat -o "$log.c" bash "$2" "$out" >/dev/null 2>&1 || true
  rm -rf "$out" && mkdir -p "$out"
  strace -f -e trace=openat -o "$log.calls" bash "$2" "$out" >/dev/null 2>&1 || true
  rm -rf "$out"
  echo "$(awk '$NF == "openat" {print $4}' "$log.c")" "$(grep -c 'article\.[0-9]' "$log.calls")"
}

ROWS=()
for n in "${fit[@]}"; do
  posts=$DIR/posts-$n
  files=$(tr '\n' ' ' <"$posts/order")
  shuffled=$(script "shuffled-$n" "cd $(q "$posts")" "$(vyk_line "$files")")
  cat_parts=$(script "cat-$n" "cd $(q "$posts")" "exec cat $files >/dev/null")
  cmds=("$shuffled" "$one" "$cat_parts" "$cat_one")
  echo "bench: $n parts" >&2
  [[ $(check "vyk on $n shuffled parts" "$shuffled") == ok ]] || die "vyk on $n shuffled parts ran into the time limit"
  [[ $(check "vyk on the one file" "$one") == ok ]]
  sorted_k='' uudeview_k=''
  if ((n == largest)); then
    sorted=$(script "sorted-$n" "cd $(q "$posts")" "$(vyk_line "$(tr '\n' ' ' <"$posts/sorted")")")
    [[ $(check "vyk on $n sorted parts" "$sorted") == ok ]] || die "vyk on $n sorted parts ran into the time limit"
    cmds+=("$sorted")
    sorted_k=${#cmds[@]}
  fi
  if ((n <= UUDEVIEW_MAX)); then
    uudeview=$(script "uudeview-$n" "cd $(q "$posts")" "exec uudeview -i -o -q -p \"\$1/\" $files")
    if [[ $(check "uudeview on $n shuffled parts" "$uudeview") == ok ]]; then
      cmds+=("$uudeview")
      uudeview_k=${#cmds[@]}
    fi
  fi
  times=$RUN/$n.times
  : >"$times"
  rounds "$times" "$BENCH_PAIRS" "${cmds[@]}"
  read -r opens article_opens < <(openats "$n" "$RUN/shuffled-$n.sh")

  floor=$(round_median "$times" 't[2] + t[3] - t[4]')
  ratio=$(round_median "$times" 't[1] / (t[2] + t[3] - t[4])')
  goal=${GOAL[$n]-}
  mark=-
  [[ -n $goal ]] && mark=$(goal_mark "$ratio" '<=' "$goal")
  uv=- uvr=-
  if [[ -n $uudeview_k ]]; then
    uv=$(printf '%.3f' "$(round_median "$times" "t[$uudeview_k]")")
    uvr=$(printf '%.2f' "$(round_median "$times" "t[1] / t[$uudeview_k]")")
  fi
  ROWS+=("$(printf '%-9s %6s %8.3f %8.3f %9.2f %6s %6s %8.1f %8s %9s %11s %12s' shuffled "$n" \
    "$(round_median "$times" 't[1]')" "$floor" "$ratio" "${goal:--}" "$mark" \
    "$(awk -v m="$(round_peak "$times" 1)" 'BEGIN {print m / 1024}')" "$opens" "$article_opens" "$uv" "$uvr")")
  if [[ -n $sorted_k ]]; then
    ROWS+=("$(printf '%-9s %6s %8.3f %8.3f %9.2f %6s %6s %8.1f %8s %9s %11s %12s' sorted "$n" \
      "$(round_median "$times" "t[$sorted_k]")" "$floor" "$(round_median "$times" "t[$sorted_k] / (t[2] + t[3] - t[4])")" \
      - - "$(awk -v m="$(round_peak "$times" "$sorted_k")" 'BEGIN {print m / 1024}')" - - - -)")
  fi
  ONE_ROW=$(printf '%-9s %6s %8.3f %8s %9s %6s %6s %8.1f' "one file" 1 "$(round_median "$times" 't[2]')" - - - - \
    "$(awk -v m="$(round_peak "$times" 2)" 'BEGIN {print m / 1024}')")
done

printf '\nSplit postings: %d bytes of random data posted by uuenview as articles,\n' "$bytes"
printf 'queued in a fixed shuffled order ("sorted": in the order posted). Medians of\n'
printf '%d rounds of vyk on the queue, vyk on the same bytes in one file, cat of the\n' "$BENCH_PAIRS"
printf 'articles in the queue'"'"'s order and cat of the one file, in turn. The floor is\n'
printf 'one + cat articles - cat one; vyk/floor the median of the ratios within the\n'
printf 'rounds. openat: the calls of one run of vyk (strace -f -c), "of articles"\n'
printf 'those that open an article. uudeview ran in the same rounds.\n%s\n\n' "$(machine_line)"
printf '%-9s %6s %8s %8s %9s %6s %6s %8s %8s %9s %11s %12s\n' order parts "vyk s" "floor s" vyk/floor goal mark \
  "vyk MiB" openat "of articles" "uudeview s" "vyk/uudeview"
echo "$ONE_ROW"
printf '%s\n' "${ROWS[@]}"
if ((${#unfit[@]})); then
  printf 'Left out: %s parts (their 200 lines a part need more than %d MB).\n' "${unfit[*]}" "$MB"
fi
echo "Every output equals the random bytes."

# The long queue: tiny parts in the form uuenview posts them, written here
# (uuenview writes no part under 200 lines), of files of at most 10000
# parts each (part numbers past 65535 are not what this measures), all
# shuffled into one queue. Short names, so that the queue fits one command
# line.
if ((PARTS_MAX > 0)); then
  tiny=$DIR/tiny-$PARTS_MAX
  per_file=$((PARTS_MAX < 10000 ? PARTS_MAX : 10000))
  tiny_files=$(((PARTS_MAX + per_file - 1) / per_file))
  if [[ ! -f $tiny/.done ]]; then
    echo "bench: writing $PARTS_MAX tiny parts" >&2
    rm -rf "$tiny" && mkdir -p "$tiny"
    for ((f = 1; f <= tiny_files; f++)); do
      n=$((f < tiny_files ? per_file : PARTS_MAX - (tiny_files - 1) * per_file))
      head -c $((n * 90)) /dev/urandom >"$tiny/tiny$f.bin"
      uuencode "$tiny/tiny$f.bin" "tiny$f.bin" | awk -v n="$n" -v dir="$tiny" -v f="$f" -v first=$(((f - 1) * per_file)) \
        -v w="${#PARTS_MAX}" '
        NR == 1 || /^`$/ || /^end$/ {next}
        {body[++k] = $0}
        END {
          for (p = 1; p <= n; p++) {
            out = sprintf("%s/%0" w "d", dir, first + p - 1)
            printf "Newsgroups: bench.split\nSubject: [ tiny%d.bin ] (%05d/%05d)\n", f, p, n >out
            printf "MIME-Version: 1.0\nContent-Type: Message/Partial; number=%d; total=%d;\n", p, n >out
            printf "\tid=\"bench-tiny-%d\"\n\n", f >out
            if (p == 1) printf "MIME-Version: 1.0\nContent-Type: Application/Octet-Stream\nContent-Transfer-Encoding: x-uuencode\nContent-Disposition: attachment; filename=\"tiny%d.bin\"\n\nbegin 644 tiny%d.bin\n", f, f >out
            print body[2 * p - 1] >out
            print body[2 * p] >out
            if (p == n) printf "`\nend\n" >out
            close(out)
          }
        }'
    done
    (cd "$tiny" && ls | grep -v '\.bin$' | shuf --random-source=<(yes) >../tiny-order.tmp && mv ../tiny-order.tmp order)
    touch "$tiny/.done"
  fi
  tiny_cmd=$(script "tiny-$PARTS_MAX" "cd $(q "$tiny")" "$(vyk_line "$(tr '\n' ' ' <"$tiny/order")")")
  echo "bench: $PARTS_MAX tiny parts" >&2
  out=$(mktemp -d "$SCRATCH/tiny.XXXXXX")
  read -r secs kib status < <(run_in "$out" "$tiny_cmd")
  if timed_out "$status"; then
    secs=">$BENCH_TIMEOUT" kib=- mark=MISS
  else
    [[ $status == 0 ]] || die "vyk on $PARTS_MAX tiny parts failed (status $status): $(head -c 200 "$out.err")"
    for ((f = 1; f <= tiny_files; f++)); do
      cmp -s "$tiny/tiny$f.bin" "$out/tiny$f.bin" || die "vyk on $PARTS_MAX tiny parts: tiny$f.bin differs"
    done
    mark=$(goal_mark "$(awk -v m="$kib" 'BEGIN {print m / 1024}')" '<=' "$MEM_GOAL_MB")
  fi
  rm -rf "$out" "$out.err"
  one_kib=$(round_peak "$RUN/${fit[0]}.times" 2)
  printf '\nA long queue: %d parts of 2 uuencoded lines (90 bytes) each, of %d file(s)\n' "$PARTS_MAX" "$tiny_files"
  printf 'of up to %d parts, shuffled into one queue; one run. "KiB/part" is the peak\n' "$per_file"
  printf 'beyond that of one file'"'"'s decode (%.1f MiB) over the parts; the goal is a\n' \
    "$(awk -v m="$one_kib" 'BEGIN {print m / 1024}')"
  printf 'peak of at most %d MiB.\n\n' "$MEM_GOAL_MB"
  printf '%8s %9s %9s %9s %6s %6s\n' parts "vyk s" "peak MiB" "KiB/part" goal mark
  awk -v n="$PARTS_MAX" -v s="$secs" -v k="$kib" -v one="$one_kib" -v g="$MEM_GOAL_MB" -v m="$mark" 'BEGIN {
    if (k == "-") {printf "%8d %9s %9s %9s %6s %6s\n", n, s, "-", "-", "<=" g, m; exit}
    printf "%8d %9.3f %9.1f %9.3f %6s %6s\n", n, s, k / 1024, (k - one) / n, "<=" g, m}'
fi
rm -rf "$SCRATCH"
