#!/usr/bin/env bash
# The scanner's cost on input that is not encoded: random bytes, prose, a
# mailbox of mails without attachments, lines of base64 letters of varied
# lengths, junk lines that begin like UU lines, and very long lines. Each is
# run through `vyk` with and without --mime and set beside the time `vyk`
# takes to decode the same number of random bytes sent as UU; a ratio of 1
# or less means the scan keeps up with decoding. Each kind is also timed at
# a quarter of the size: the time per MB should stay the same (linear).
#
#   bench/scan.sh [VYK]
#
# BENCH_MB sets the size (default 100), BENCH_RUNS the runs per command
# (default 3). The inputs are kept under bench/out/scan-MBmb/.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VYK=$(realpath -m "${1:-$ROOT/build/cli/vyk}")
MB=${BENCH_MB:-100}
RUNS=${BENCH_RUNS:-3}
DIR=$ROOT/bench/out/scan-${MB}mb
DATA=$DIR/random

# shellcheck source=common.sh
source "$ROOT/bench/common.sh"

[[ -x $VYK ]] || die "$VYK is not built (make build first)"
for tool in uuencode awk /usr/bin/time; do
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
  for size in "$MB" $((MB / 4)); do
    make_file "$k-$size" lines "$k" $((size * 1024 * 1024)) 7
  done
done
[[ -s random-$((MB / 4)) && random-$((MB / 4)) -nt $DATA ]] || head -c $((MB / 4 * 1024 * 1024)) "$DATA" >"random-$((MB / 4))"
[[ -e random-$MB ]] || ln -s random "random-$MB"

# The mean of RUNS runs of a command, in seconds.
timed() {
  local ts=() r
  for ((r = 0; r < RUNS; r++)); do
    rm -rf "$DIR/run" && mkdir -p "$DIR/run"
    /usr/bin/time -f %e -o "$DIR/time" "$@" >/dev/null 2>&1 || true
    ts+=("$(tail -n 1 "$DIR/time")")
  done
  printf '%s\n' "${ts[@]}" | awk '{x += $1} END {printf "%.3f", x / NR}'
}

uu=$(timed "$VYK" --ini /dev/null --overwrite always -o "$DIR/run" "$DIR/data.uue")
cmp -s "$DATA" "$DIR/run/random" || die "the UU decode differs from the input"
printf '\nvyk decodes %d MB of random bytes sent as UU in %s s (%.0f MB/s of output).\n' "$MB" "$uu" \
  "$(awk -v m="$MB" -v t="$uu" 'BEGIN {print (t > 0 ? m / t : 0)}')"
printf 'Scanning input of no encoded file, mean of %d runs; "vs UU" is the time over that decode time,\n' "$RUNS"
printf '"scaling" the time per MB at %d MB over that at %d MB (1 is linear).\n\n' "$MB" $((MB / 4))
printf '%-8s %-7s %9s %9s %8s %8s\n' input switch "time s" "MB/s" "vs UU" scaling
for k in "${kinds[@]}"; do
  for mime in --no-mime --mime; do
    t=$(timed "$VYK" --ini /dev/null --overwrite always "$mime" -o "$DIR/run" "$DIR/$k-$MB")
    tq=$(timed "$VYK" --ini /dev/null --overwrite always "$mime" -o "$DIR/run" "$DIR/$k-$((MB / 4))")
    size=$(stat -L -c %s "$DIR/$k-$MB")
    awk -v k="$k" -v s="${mime#--}" -v t="$t" -v tq="$tq" -v b="$size" -v uu="$uu" -v mb="$MB" 'BEGIN {
      printf "%-8s %-7s %9.3f %9.0f %8.2f %8s\n", k, s, t, (t > 0 ? b / 1048576 / t : 0), (uu > 0 ? t / uu : 0),
             (tq > 0.02 ? sprintf("%.2f", (t / mb) / (tq / (mb / 4))) : "-") }'
  done
done
rm -rf "$DIR/run" "$DIR/time"
