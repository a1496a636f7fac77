#!/usr/bin/env bash
# The scanner's speed on input that holds nothing encoded: random bytes,
# prose, a mailbox of mails without attachments, lines of base64 letters
# of varied lengths, junk lines that begin like UU lines, and very long
# lines; each scanned by `vyk` with and without --mime, in MB/s of input,
# beside `vyk` decoding BENCH_MB MB of random bytes sent as UU, also in MB/s
# of its (encoded) input. The goal: random, prose and mailbox scanned at
# least as fast as UU is decoded. Each kind is also scanned at a quarter of
# the size: the time per MB should stay the same (linear). The three
# commands run round robin, BENCH_PAIRS rounds, each into a new directory,
# and the ratios are the medians of the ratios within the rounds. strace
# counts the bytes one run reads, so that an input read twice shows.
#
#   bench/scan.sh [VYK]
#
# BENCH_MB sets the size (default 100), BENCH_PAIRS the rounds (default 5).
# The inputs are kept under bench/out/scan-MBmb/.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VYK=$(realpath -m "${1:-$ROOT/build/cli/vyk}")
MB=${BENCH_MB:-100}
DIR=$ROOT/bench/out/scan-${MB}mb
SCRATCH=$DIR/scratch
DATA=$DIR/random
# Kinds with a goal: scanned at least this fraction of UU's decoding speed.
GOAL=1.0
GOAL_KINDS=" random prose mbox "

# shellcheck source=common.sh
source "$ROOT/bench/common.sh"

[[ -x $VYK ]] || die "$VYK is not built (make build first)"
[[ $MB =~ ^[1-9][0-9]*$ ]] || die "BENCH_MB holds \"$MB\", not a size"
for tool in uuencode awk strace /usr/bin/time; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done
mkdir -p "$DIR"
cd "$DIR"

# Lines made by awk until BYTES bytes are written; KIND picks the lines.
lines() {
  awk -v kind="$1" -v bytes="$2" -v seed="$3" '
    function pick(s) { return substr(s, int(rand() * length(s)) + 1, 1) }
    function run(s, n,   r, i) { r = ""; for (i = 0; i < n; i++) r = r pick(s); return r }
    BEGIN {
      srand(seed)
      nw = split("the of and to in is that it for was on are as with his they at be this from have or by one had not but what all were when we there can an your which their said if do will each about how up out them then she many some so these would other into has more her two like him see time could no make than first been its who now people my made over did down only way find use may water long little very after words called just where most know part picture thanks regards", w, " ")
      b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
      uu = ""; for (c = 32; c < 97; c++) uu = uu sprintf("%c", c)
      prose = "abcdefghijklmnopqrstuvwxyz      .,"
      n = 0; i = 0
      while (n < bytes) {
        if (kind == "prose") {
          k = int(rand() * 15); s = ""
          for (j = 0; j < k; j++) s = s (j ? " " : "") w[int(rand() * nw) + 1]
          if (rand() < 0.05) s = s " " int(rand() * 9 + 1) "/" int(rand() * 9 + 1)
        } else if (kind == "mbox") {
          i++
          s = sprintf("From user%d@example.org Mon Jan  1 00:00:%02d 2024\nReturn-Path: <user%d@example.org>\nReceived: from mx.example.org (mx.example.org [10.0.0.%d])\n\tby mail.example.com with ESMTP id %08X\nFrom: User %d <user%d@example.org>\nTo: list@example.com\nSubject: Re: picture %d/9 of the holiday set [%02d/12]\nDate: Mon, 1 Jan 2024 00:00:%02d +0000\nMessage-ID: <%d.%d@example.org>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\nX-Mailer: Mailer 1.5/32.451\n", i, i % 60, i, i % 250, i, i, i, i % 9 + 1, i % 12 + 1, i % 60, i, i * 7)
          k = int(rand() * 10) + 2
          for (j = 0; j < k; j++) {
            m = int(rand() * 12); t = ""
            for (q = 0; q < m; q++) t = t (q ? " " : "") w[int(rand() * nw) + 1]
            s = s "\n" t
          }
          s = s "\n"
        } else if (kind == "base64") {
          s = run(b64, int(rand() * 200) + 1)
        } else if (kind == "uujunk") {
          r = rand()
          if (r < 0.5) s = "M" run(uu, int(rand() * 30) + 40)
          else if (r < 0.8) s = sprintf("%c", 33 + int(rand() * 45)) run(uu, int(rand() * 80) + 1)
          else s = "M" run(uu, 30) sprintf("%c", 127) run(uu, 29)
        } else {
          s = run(prose, int(rand() * 200000) + 2000)
        }
        print s
        n += length(s) + 1
      }
    }'
}

make_random "$MB" || true
make_file data.uue uuencode random random
kinds=(random prose mbox base64 uujunk long)
for k in "${kinds[@]}"; do
  [[ $k == random ]] && continue
  make_file "$k-full" lines "$k" $((MB * 1024 * 1024)) 7
  make_file "$k-quarter" lines "$k" $((MB * 1024 * 1024 / 4)) 7
done
[[ -s random-quarter && random-quarter -nt $DATA ]] || head -c $((MB * 1024 * 1024 / 4)) "$DATA" >random-quarter
[[ -e random-full ]] || ln -s random random-full

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
VYK_CMD="$(q "$VYK") --ini /dev/null --overwrite always -q"
uu="$VYK_CMD -o {out} $(q "$DIR/data.uue")"
uu_bytes=$(stat -c %s data.uue)

# The UU decode, checked; it fills the page cache too.
out=$(mktemp -d "$SCRATCH/check.XXXXXX")
read -r _ _ status < <(run_in "$out" "$uu")
[[ $status == 0 ]] || die "the UU decode failed (status $status)"
cmp -s "$DATA" "$out/random" || die "the UU decode differs from the input"
rm -rf "$out" "$out.err"

# Bytes one run reads (read and pread64 calls, by strace), and the files it
# writes.
read_bytes() {
  local out log=$SCRATCH/strace.log
  out=$(mktemp -d "$SCRATCH/strace.XXXXXX")
  strace -f -e trace=read,pread64 -o "$log" bash -c "${1//\{out\}/$out}" >/dev/null 2>&1 || true
  echo "$(awk '/^[0-9]+ +(read|pread64)\(/ {n = $NF; if (n > 0) s += n} END {printf "%.0f", s}' "$log")" \
    "$(find "$out" -type f | wc -l)"
  rm -rf "$out" "$log"
}

ROWS=()
for k in "${kinds[@]}"; do
  for mime in --no-mime --mime; do
    echo "bench: $k $mime" >&2
    in=$DIR/$k-full inq=$DIR/$k-quarter
    size=$(stat -L -c %s "$in") sizeq=$(stat -L -c %s "$inq")
    scan="$VYK_CMD $mime -o {out} $(q "$in")"
    cat "$in" "$inq" >/dev/null
    read -r got written < <(read_bytes "$scan")
    times=$SCRATCH/$k$mime.times
    : >"$times"
    rounds "$times" "$BENCH_PAIRS" "$scan" "$uu" "$VYK_CMD $mime -o {out} $(q "$inq")"
    # MB/s of input each, and their ratio within a round.
    vs=$(round_median "$times" "($size * t[2]) / ($uu_bytes * t[1])")
    mark=-
    [[ $GOAL_KINDS == *" $k "* ]] && mark=$(goal_mark "$vs" '>=' "$GOAL")
    ROWS+=("$(awk -v k="$k" -v s="${mime#--}" -v t="$(round_median "$times" 't[1]')" -v b="$size" \
      -v u="$(round_median "$times" 't[2]')" -v ub="$uu_bytes" -v vs="$vs" -v mark="$mark" \
      -v sc="$(round_median "$times" "(t[1] / $size) / (t[3] / $sizeq)")" -v got="$got" -v w="$written" \
      -v goal="$([[ $mark == - ]] && echo - || echo ">=$GOAL")" 'BEGIN {
        printf "%-8s %-7s %8.3f %8.0f %8.0f %7.2f %6s %6s %8.2f %7.2f %7d\n", k, s, t, b / 1048576 / t,
               ub / 1048576 / u, vs, goal, mark, sc, got / b, w}')")
  done
done

printf '\nText scan: %d MB of input that holds nothing encoded, scanned by vyk, beside\n' "$MB"
printf 'vyk decoding %d MB of random bytes sent as UU; medians of %d rounds of the\n' "$MB" "$BENCH_PAIRS"
printf 'scan, the UU decode and the scan of a quarter of the input, in turn. MB/s are\n'
printf 'of input; "vs UU" the median within the rounds of the scan'"'"'s MB/s over the\n'
printf 'decode'"'"'s; "scaling" the time per MB at %d MB over that at a quarter (1 is\n' "$MB"
printf 'linear); "read" the bytes one run reads over the input'"'"'s size; "files" the\n'
printf 'files written (none is right).\n%s\n\n' "$(machine_line)"
printf '%-8s %-7s %8s %8s %8s %7s %6s %6s %8s %7s %7s\n' input switch "time s" "MB/s" "UU MB/s" "vs UU" goal mark \
  scaling read files
printf '%s\n' "${ROWS[@]}"
rm -rf "$SCRATCH"
