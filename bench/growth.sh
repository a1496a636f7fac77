#!/usr/bin/env bash
# Inputs whose cost must grow no faster than their size, decoded by vyk and
# by uudeview:
#
#   a. false starts: one file of N uuencoded sections, each a begin line and
#      40 lines of random data but no "end" line, one after the other;
#   b. random bytes: R MB of /dev/urandom scanned by vyk with and without
#      --mime, beside vyk decoding R MB of uuencoded text (random bytes should
#      be scanned at least as fast as encoded text is decoded);
#   c. first parts alone: N small random files, each split by uuenview into
#      two parts of which only the first is queued.
#
# For a and c the time per 1000 sections or files is printed beside the
# time, so that growth faster than the input shows as a rising figure.
# Every case runs once checked (status, status lines, outputs); then the
# commands compared run round robin, BENCH_PAIRS rounds, each run into a new
# directory, and the figures are the medians of the rounds (the ratios the
# medians of the ratios within them).
#
#   bench/growth.sh [VYK]
#
# VYK is the command-line front end (default build/cli/vyk).
# BENCH_FALSE_STARTS sets the section counts of a (default "1000 2000 5000
# 10000 20000"), BENCH_RANDOM_MB the size of b (default 200),
# BENCH_FIRST_PARTS the file counts of c (default "1000 10000"),
# BENCH_PAIRS the rounds (default 5), BENCH_TIMEOUT the
# seconds one run may take (default 300); BENCH_JOBS the processes that make
# the inputs of c (default 4). The inputs are made under bench/out/growth/
# and kept there.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VYK=$(realpath -m "${1:-$ROOT/build/cli/vyk}")
FALSE_STARTS=${BENCH_FALSE_STARTS:-1000 2000 5000 10000 20000}
RANDOM_MB=${BENCH_RANDOM_MB:-200}
FIRST_PARTS=${BENCH_FIRST_PARTS:-1000 10000}
JOBS=${BENCH_JOBS:-4}

DIR=$ROOT/bench/out/growth
RUN=$DIR/run
SCRATCH=$DIR/scratch
DATA=$DIR/random-$RANDOM_MB.bin

# shellcheck source=common.sh
source "$ROOT/bench/common.sh"

[[ -x $VYK ]] || die "$VYK is not built (make build first)"
for tool in uuencode uuenview uudeview split xargs cmp timeout /usr/bin/time; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done
counts() {
  local n
  for n in $2; do [[ $n =~ ^[1-9][0-9]*$ ]] || die "$1 holds \"$n\", not a count"; done
  printf '%s\n' $2 | sort -n -u | tr '\n' ' '
}
FALSE_STARTS=$(counts BENCH_FALSE_STARTS "$FALSE_STARTS")
FIRST_PARTS=$(counts BENCH_FIRST_PARTS "$FIRST_PARTS")
[[ $RANDOM_MB =~ ^[1-9][0-9]*$ ]] || die "BENCH_RANDOM_MB holds \"$RANDOM_MB\", not a size"

mkdir -p "$DIR"
cd "$DIR"

# Makes TARGET with the command that follows unless it is there; through a
# temporary file, so that an interrupted run leaves nothing half made.
make_once() {
  local target=$1
  shift
  [[ -s $target ]] && return 0
  echo "bench: making $(basename "$target")" >&2
  "$@" >"$target.tmp"
  mv "$target.tmp" "$target"
}

# a: N sections of 40 uuencoded lines of random data, each under a begin
# line of its own name, none closed. The smaller inputs are the first
# sections of the largest.
LINES_PER_SECTION=40
false_starts() {
  head -c $(($1 * LINES_PER_SECTION * 45)) /dev/urandom | uuencode data.bin |
    awk -v per="$LINES_PER_SECTION" 'NR > 1 && /^M/ {
      if (k % per == 0) printf "begin 644 f%05d.bin\n", k / per + 1
      k++
      print
    }'
}
largest_fs=${FALSE_STARTS% }
largest_fs=${largest_fs##* }
make_once "false-starts-$largest_fs.txt" false_starts "$largest_fs"
for n in $FALSE_STARTS; do
  make_once "false-starts-$n.txt" head -n $((n * (LINES_PER_SECTION + 1))) "false-starts-$largest_fs.txt"
done

# b: the random bytes, and uuencoded text of the same size: 45 bytes to a
# line of 62.
make_random "$RANDOM_MB" || true
uu_lines=$((RANDOM_MB * 1024 * 1024 / 62))
make_once "uu-$RANDOM_MB.bin" head -c $((uu_lines * 45)) "$DATA"
make_once "uu-$RANDOM_MB.uue" uuencode "uu-$RANDOM_MB.bin" uu.bin

# c: N random files of 12000 bytes, each split by uuenview into parts of 200
# lines (the fewest it writes): a first part of 9000 bytes and a second of
# 3000, of which only the first is kept.
first_parts() {
  local n=$1 dir=$DIR/first-parts-$1
  [[ -f $dir/.done ]] && return 0
  echo "bench: making $n first parts" >&2
  rm -rf "$dir" && mkdir -p "$dir"
  (
    cd "$dir"
    head -c $((n * 12000)) /dev/urandom | split -b 12000 -a 5 -d --additional-suffix=.bin - file
    # uuenview takes many files at once, but not some hundreds.
    ls file*.bin | xargs -P "$JOBS" -n 100 uuenview -200 -o >/dev/null 2>&1 || die "uuenview failed"
    rm -f file*.bin
    find . -name 'file*' ! -name '*.001' -delete
    got=$(find . -name 'file*.001' | wc -l)
    [[ $got -eq $n ]] || die "uuenview made $got first parts, not $n"
    [[ $(grep -l -F "Part 001 of 002 of file" file*.001 | wc -l) -eq $n ]] ||
      die "not every first part is the first of two"
  )
  touch "$dir/.done"
}
for n in $FIRST_PARTS; do first_parts "$n"; done

rm -rf "$RUN"
mkdir -p "$RUN"

# One case: KEY, the directory it runs in, and the command. The command
# goes into a script that runs in that directory, given the output
# directory and the file for the status lines. Its checked run writes the
# status lines to KEY.log and its output to RUN/KEY/, and sets MED, MEM,
# STATUS and SLOW of KEY; SLOW is "timeout" when the run passed
# BENCH_TIMEOUT, "skipped" when the case was not run. Timed later by
# time_cases.
declare -A MED MEM STATUS SLOW PAIR
run_case() {
  local key=$1 dir=$2 out=$RUN/$1 status=0
  shift 2
  printf '%s\n' "cd $(q "$dir")" "$*" >"$RUN/$key.sh"
  : >"$RUN/$key.times"
  echo "bench: $key" >&2
  rm -rf "$out" && mkdir -p "$out"
  run_limited "$RUN/$key.times" bash "$RUN/$key.sh" "$out" "$RUN/$key.log" || status=$?
  STATUS[$key]=$status
  if timed_out "$status"; then
    SLOW[$key]=timeout MED[$key]=- MEM[$key]=-
    return 0
  fi
  SLOW[$key]=-
  read -r "MED[$key]" _ _ < <(awk '{print $1}' "$RUN/$key.times" | median_min_max)
  MEM[$key]=$(awk '$2 > m {m = $2} END {printf "%.1f", m / 1024}' "$RUN/$key.times")
}
skip_case() { SLOW[$1]=skipped MED[$1]=- MEM[$1]=- STATUS[$1]=-; }

# The timed rounds of the cases KEY... that did not run into the limit in
# their checked run: MED and MEM of each become those of the rounds, and
# PAIR[KEY] the median within the rounds of KEY's time over the first
# key's. A case that runs into the limit here too is marked so.
time_cases() {
  local keys=() cmds=() key k times
  for key in "$@"; do
    [[ ${SLOW[$key]} == - ]] || continue
    keys+=("$key") cmds+=("bash $(q "$RUN/$key.sh") {out} /dev/null")
  done
  ((${#keys[@]})) || return 0
  times=$RUN/${keys[0]}.rounds
  : >"$times"
  rounds "$times" "$BENCH_PAIRS" "${cmds[@]}"
  for ((k = 1; k <= ${#keys[@]}; k++)); do
    key=${keys[k - 1]}
    if round_timed_out "$times" "$k"; then SLOW[$key]=timeout MED[$key]=- MEM[$key]=-; continue; fi
    MED[$key]=$(round_median "$times" "t[$k]")
    MEM[$key]=$(awk -v m="$(round_peak "$times" "$k")" 'BEGIN {printf "%.1f", m / 1024}')
    PAIR[$key]=$(round_median "$times" "t[$k] / t[1]")
  done
}

# The scripts get the output directory as $1 and the file for the status
# lines as $2.
VYK_CMD="exec $(q "$VYK") --ini /dev/null --overwrite always"
UUDEVIEW_CMD='exec uudeview -i -o -q -p "$1/"'

# A run of vyk on a queue where no output can be complete: status 3, and no
# "Finished" line.
check_incomplete() {
  [[ ${SLOW[$1]} == - ]] || return 0
  [[ ${STATUS[$1]} -eq 3 ]] || die "$1: vyk answered status ${STATUS[$1]}, not 3 (see $RUN/$1.log)"
  if grep -q '^Finished' "$RUN/$1.log"; then die "$1: vyk reported a file finished (see $RUN/$1.log)"; fi
}

# Runs one series of a decoder over the counts, the larger not run once a
# smaller ran into the time limit.
series() {
  local decoder=$1 prefix=$2 counts=$3 n slow=
  for n in $counts; do
    if [[ -n $slow ]]; then skip_case "$prefix-$n-$decoder"; continue; fi
    "${prefix}_case" "$decoder" "$n"
    if [[ ${SLOW[$prefix-$n-$decoder]} == timeout ]]; then slow=yes; fi
    if [[ $decoder == vyk ]]; then check_incomplete "$prefix-$n-$decoder"; fi
  done
}
fs_case() {
  local in=false-starts-$2.txt
  cat "$in" >/dev/null
  case $1 in
    vyk) run_case "fs-$2-vyk" "$DIR" "$VYK_CMD -o \"\$1\" $in >\"\$2\"" ;;
    uudeview) run_case "fs-$2-uudeview" "$DIR" "$UUDEVIEW_CMD $in >\"\$2\"" ;;
  esac
}
fp_case() {
  local dir=$DIR/first-parts-$2
  cat "$dir"/file*.001 >/dev/null
  case $1 in
    vyk) run_case "fp-$2-vyk" "$dir" "$VYK_CMD -o \"\$1\" file*.001 >\"\$2\"" ;;
    uudeview) run_case "fp-$2-uudeview" "$dir" "$UUDEVIEW_CMD file*.001 >\"\$2\"" ;;
  esac
}

series vyk fs "$FALSE_STARTS"
series uudeview fs "$FALSE_STARTS"
for n in $FALSE_STARTS; do time_cases "fs-$n-uudeview" "fs-$n-vyk"; done

cat "$DATA" "uu-$RANDOM_MB.uue" >/dev/null
run_case random-vyk "$DIR" "$VYK_CMD --no-mime -o \"\$1\" $(q "$(basename "$DATA")") >\"\$2\""
run_case random-vyk-mime "$DIR" "$VYK_CMD --mime -o \"\$1\" $(q "$(basename "$DATA")") >\"\$2\""
run_case random-uudeview "$DIR" "$UUDEVIEW_CMD $(q "$(basename "$DATA")") >\"\$2\""
run_case uu-vyk "$DIR" "$VYK_CMD -o \"\$1\" uu-$RANDOM_MB.uue >\"\$2\""
# Random bytes hold no encoded file: nothing may be written. The uuencoded
# text decodes to its data.
for key in random-vyk random-vyk-mime; do
  [[ ${SLOW[$key]} == - ]] || continue
  [[ ${STATUS[$key]} -eq 0 || ${STATUS[$key]} -eq 3 ]] || die "$key: vyk failed (status ${STATUS[$key]})"
  [[ -z $(ls -A "$RUN/$key") ]] || die "$key: vyk wrote a file from random bytes"
done
if [[ ${SLOW[uu-vyk]} == - ]]; then
  [[ ${STATUS[uu-vyk]} -eq 0 ]] || die "uu-vyk: vyk failed (status ${STATUS[uu-vyk]})"
  cmp -s "uu-$RANDOM_MB.bin" "$RUN/uu-vyk/uu.bin" || die "uu-vyk: the output differs from the data"
fi
rm -rf "$RUN/uu-vyk"
time_cases uu-vyk random-vyk random-vyk-mime random-uudeview

series vyk fp "$FIRST_PARTS"
series uudeview fp "$FIRST_PARTS"
for n in $FIRST_PARTS; do time_cases "fp-$n-uudeview" "fp-$n-vyk"; done

# Cells of the tables: a time, what stopped the case, or a rate.
secs() {
  case ${SLOW[$1]} in
    timeout) echo ">$BENCH_TIMEOUT" ;;
    skipped) echo ">$BENCH_TIMEOUT*" ;;
    *) printf '%.3f' "${MED[$1]}" ;;
  esac
}
per1000() { [[ ${SLOW[$1]} == - ]] && awk -v t="${MED[$1]}" -v n="$2" 'BEGIN {printf "%.3f", t * 1000 / n}' || echo -; }
# The vyk case's time over the uudeview case's, within the rounds.
ratio() {
  [[ ${SLOW[$1]} == - && ${SLOW[$2]} == - && -n ${PAIR[$1]-} ]] || { echo -; return; }
  printf '%.2f' "${PAIR[$1]}"
}
rate() {
  [[ ${SLOW[$1]} == - ]] || { echo -; return; }
  awk -v t="${MED[$1]}" -v b="$2" 'BEGIN {print (t > 0 ? sprintf("%.1f", b / 1048576 / t) : "-")}'
}
growth_table() {
  local prefix=$1 what=$2 counts=$3 n v u
  printf '%8s %9s %9s %8s %7s %11s %9s %12s\n' "$what" "vyk s" "s/1000" "vyk MiB" status "uudeview s" "s/1000" "vs uudeview"
  for n in $counts; do
    v=$prefix-$n-vyk u=$prefix-$n-uudeview
    printf '%8s %9s %9s %8s %7s %11s %9s %12s\n' "$n" "$(secs "$v")" "$(per1000 "$v" "$n")" "${MEM[$v]}" \
      "${STATUS[$v]}" "$(secs "$u")" "$(per1000 "$u" "$n")" "$(ratio "$v" "$u")"
  done
}

printf '\nCost against input size, in seconds; medians of %d rounds, vyk and uudeview\n' "$BENCH_PAIRS"
printf 'in turn (vs uudeview: the median within the rounds).\n'
printf '%s\n' "$(machine_line)"
printf '">%s" ran into the time limit; ">%s*" was not run, as a smaller input of\n' "$BENCH_TIMEOUT" "$BENCH_TIMEOUT"
printf 'the same kind ran into it. "s/1000" is the time per 1000 sections or files:\n'
printf 'flat when the cost is '
printf 'linear. "status" is vyk'"'"'s exit status (3: outputs left\n'
printf 'incomplete, as they must be here; 124: ended at the time limit). The machine\n'
printf 'may be shared with other work.\n'

printf '\na. False starts: one file of N uuencoded sections of %d lines, none with an\n' "$LINES_PER_SECTION"
printf '"end" line. No output is reported finished.\n\n'
growth_table fs sections "$FALSE_STARTS"

random_bytes=$(stat -c %s "$DATA") uu_bytes=$(stat -c %s "uu-$RANDOM_MB.uue")
printf '\nb. %d MB of random bytes, and %d MB of uuencoded text decoded; MB/s of input.\n' "$RANDOM_MB" "$RANDOM_MB"
printf 'Nothing is written from the random bytes.\n\n'
printf '%-30s %9s %9s %8s %7s %11s\n' case seconds "MB/s" "MiB" status "vs UU MB/s"
for key in random-vyk random-vyk-mime uu-vyk random-uudeview; do
  case $key in
    random-vyk) label="vyk --no-mime, random" bytes=$random_bytes ;;
    random-vyk-mime) label="vyk --mime, random" bytes=$random_bytes ;;
    uu-vyk) label="vyk, UU decoded" bytes=$uu_bytes ;;
    random-uudeview) label="uudeview, random" bytes=$random_bytes ;;
  esac
  r=$(rate "$key" "$bytes") u=$(rate uu-vyk "$uu_bytes")
  vs=$(awk -v a="$r" -v b="$u" 'BEGIN {print (a != "-" && b != "-" && b > 0 ? sprintf("%.2f", a / b) : "-")}')
  printf '%-30s %9s %9s %8s %7s %11s\n' "$label" "$(secs "$key")" "$r" "${MEM[$key]}" "${STATUS[$key]}" "$vs"
done

printf '\nc. First parts alone: N files of 12000 random bytes, each split by uuenview\n'
printf 'into 2 parts, only part 1 of each queued. No output is reported finished.\n\n'
growth_table fp files "$FIRST_PARTS"
echo
