#!/usr/bin/env bash
# The decoding run from the main window beside the same run in `vyk`: 100 MB
# of random bytes as UU, as a base64 mail and as XX, decoded by vyk and by
# the windowed program (bench/vykguibench drives the real main window
# offscreen: list the file, queue it, press Begin Decoding), once with the
# message pump as it runs and once with the pump off. Every output is
# compared with the random input byte for byte.
#
#   bench/gui_run.sh [BUILD_DIR]
#
# BUILD_DIR holds cli/vyk and bench/vykguibench (default build). BENCH_MB
# sets the size (default 100), BENCH_RUNS the timed runs per command (default
# 15). The data is the one bench/run.sh keeps under bench/out/, made here
# when missing. The outputs go to bench/out/<size>mb/gui-run/, or to
# vyk-gui-run/ in BENCH_OUT (a directory on tmpfs keeps the disk's writeback
# out of the figures); the path must fit the settings' 127 bytes.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$ROOT/build}")
VYK=$BUILD/cli/vyk
GUI=$BUILD/bench/vykguibench
MB=${BENCH_MB:-100}
RUNS=${BENCH_RUNS:-15}

DIR=$ROOT/bench/out/${MB}mb
RUN=$DIR/gui-run
[[ -n ${BENCH_OUT:-} ]] && RUN=$(realpath -m "$BENCH_OUT")/vyk-gui-run
DATA=$DIR/data.bin

# shellcheck source=common.sh
source "$ROOT/bench/common.sh"

[[ -x $VYK ]] || die "$VYK is not built"
[[ -x $GUI ]] || die "$GUI is not built (it needs Qt 6)"
for tool in uuencode base64 uuenview cmp shuf /usr/bin/time; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

mkdir -p "$DIR"
cd "$DIR"

# The same files as bench/run.sh makes, made the same way when missing.
make_random "$MB" || true
make_encodings

rm -rf "$RUN"
mkdir -p "$RUN"

# The cases: format, name, output directory, command. The window's driver
# adds the wall clock and processor seconds of the run itself (press to end)
# to a file of its own.
FORMATS=() NAMES=() OUTS=() COMMANDS=()
for f in UU:data.uue base64:data.eml XX:data.xxe; do
  fmt=${f%%:*} in=$DIR/${f#*:} mime=
  [[ $fmt == base64 ]] && mime=--mime
  for name in vyk window window-no-pump; do
    out=$RUN/$name-$fmt
    mkdir -p "$out"
    case $name in
      vyk) cmd="$(q "$VYK") --ini /dev/null --overwrite always $mime -o $(q "$out") $(q "$in") >/dev/null" ;;
      window) cmd="$(q "$GUI") $(q "$in") $(q "$out") >>$(q "$out.run")" ;;
      window-no-pump) cmd="$(q "$GUI") --no-pump $(q "$in") $(q "$out") >>$(q "$out.run")" ;;
    esac
    FORMATS+=("$fmt") NAMES+=("$name") OUTS+=("$out") COMMANDS+=("$cmd")
  done
done
n=${#NAMES[@]}

for ((i = 0; i < n; i++)); do
  eval "${COMMANDS[i]}" || die "${FORMATS[i]} ${NAMES[i]} failed: ${COMMANDS[i]}"
  cmp -s "$DATA" "${OUTS[i]}/data.bin" || die "${FORMATS[i]} ${NAMES[i]}: output differs from the input"
  rm -f "${OUTS[i]}.run"
done

# The cases take turns, in a new random order every round, so that a change
# in the machine's load falls on all of them alike; each timed run writes a
# new output file (see run.sh). One round first, untimed, fills the page cache. Each process is
# timed by /usr/bin/time: wall clock, and user plus system time.
for ((i = 0; i < n; i++)); do
  rm -f "${OUTS[i]}/data.bin"
  eval "${COMMANDS[i]}"
  rm -f "${OUTS[i]}.run"
done
for ((r = 0; r < RUNS; r++)); do
  for i in $(shuf -i 0-$((n - 1))); do
    rm -f "${OUTS[i]}/data.bin"
    eval "/usr/bin/time -f '%e %U %S' -a -o $(q "${OUTS[i]}.process") ${COMMANDS[i]}" ||
      die "${FORMATS[i]} ${NAMES[i]} failed"
  done
done

# The median of column `col` of a file of numbers (for the processes, the
# sum of columns 2 and 3 when `col` is "cpu").
median() {
  awk -v c="$2" '{print c == "cpu" ? $2 + $3 : $c}' "$1" | sort -g |
    awk '{v[NR] = $1} END {printf "%.3f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
WALL=() CPU=() RWALL=() RCPU=()
for ((i = 0; i < n; i++)); do
  WALL+=("$(median "${OUTS[i]}.process" 1)") CPU+=("$(median "${OUTS[i]}.process" cpu)")
  if [[ -f ${OUTS[i]}.run ]]; then
    RWALL+=("$(median "${OUTS[i]}.run" 1)") RCPU+=("$(median "${OUTS[i]}.run" 2)")
  else
    RWALL+=(-) RCPU+=(-)
  fi
done

printf '\n%d MB of random bytes, %d runs each, taking turns; medians in seconds.\n' "$MB" "$RUNS"
printf '"process" is the whole command, start-up included, wall clock and processor\n'
printf 'time; "run" is the window'"'"'s run alone, from the press of Begin Decoding to its\n'
printf 'end. Each ratio is over vyk'"'"'s process figure of the same kind and format.\n\n'
printf '%-7s %-15s %14s %14s %14s %14s\n' format decoder "process wall" "process cpu" "run wall" "run cpu"
for ((i = 0; i < n; i++)); do
  b=$(((i / 3) * 3))
  awk -v f="${FORMATS[i]}" -v d="${NAMES[i]}" -v w="${WALL[i]}" -v c="${CPU[i]}" -v rw="${RWALL[i]}" \
    -v rc="${RCPU[i]}" -v bw="${WALL[b]}" -v bc="${CPU[b]}" '
    function cell(t, base) { return t == "-" ? sprintf("%14s", "-") : sprintf("%7.3f %6.3f", t, t / base) }
    BEGIN {printf "%-7s %-15s %s %s %s %s\n", f, d, cell(w, bw), cell(c, bc), cell(rw, bw), cell(rc, bc)}'
done

# The pump's own cost, without the noise of separate processes: pairs of
# runs in one window, one with the pump and one without, in turns.
printf '\nThe message pump alone: %d pairs of runs in one process, one run with the pump\n' "$RUNS"
printf 'and one without; the median over the pairs of the run with over the run without.\n\n'
printf '%-7s %14s %14s\n' format "run wall" "run cpu"
for f in UU:data.uue base64:data.eml XX:data.xxe; do
  fmt=${f%%:*} in=$DIR/${f#*:} out=$RUN/pairs-${f%%:*}
  mkdir -p "$out"
  "$GUI" --pairs "$RUNS" "$in" "$out" >"$out.pairs" || die "$fmt: the paired runs failed"
  awk -v f="$fmt" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    {w[$1] = $2; c[$1] = $3}
    NR % 2 == 0 {k++; rw[k] = w["pump"] / w["no-pump"]; rc[k] = c["pump"] / c["no-pump"]}
    END {printf "%-7s %14.3f %14.3f\n", f, median(rw, k), median(rc, k)}' "$out.pairs"
  rm -f "$out"/data.bin
done

# A split posting: the same bytes in BENCH_GUI_PARTS parts (default 1000)
# under shuffled names, so that the queue, which the window keeps sorted,
# holds them out of order and every part is searched for round the queue.
PARTS=${BENCH_GUI_PARTS:-1000}
posts=$DIR/gui-posts-$PARTS
if [[ ! -f $posts/.done || $posts/.done -ot $DATA ]]; then
  echo "bench: splitting the data into $PARTS parts" >&2
  rm -rf "$posts" && mkdir -p "$posts/raw"
  lines=$((($(stat -c %s "$DATA") + 44) / 45 / PARTS + 1))
  (cd "$posts/raw" && uuenview -"$lines" -o "$DATA" >/dev/null 2>&1) || die "uuenview could not split the data"
  k=0
  for f in $(ls "$posts/raw" | shuf); do
    k=$((k + 1))
    mv "$posts/raw/$f" "$posts/$(printf 'p%05d.txt' "$k")"
  done
  rmdir "$posts/raw"
  touch "$posts/.done"
fi
out=$RUN/split && mkdir -p "$out"
: >"$out.vyk" && : >"$out.window"
for ((r = 0; r < RUNS; r++)); do
  rm -f "$out/data.bin"
  (cd "$posts" && /usr/bin/time -f '%e' -a -o "$out.vyk" "$VYK" --ini /dev/null --overwrite always -o "$out" p*.txt >/dev/null) ||
    die "split: vyk failed"
  cmp -s "$DATA" "$out/data.bin" || die "split: vyk's output differs from the input"
  rm -f "$out/data.bin"
  "$GUI" "$posts/p*.txt" "$out" >>"$out.window" || die "split: the window's run failed"
  cmp -s "$DATA" "$out/data.bin" || die "split: the window's output differs from the input"
done
printf '
A split posting of %d parts in shuffled order, %d runs each; medians in seconds:
' "$PARTS" "$RUNS"
printf 'vyk (process wall) %.3f, the window'"'"'s run alone (wall) %.3f.\n' \
  "$(median "$out.vyk" 1)" "$(median "$out.window" 1)"
rm -f "$out/data.bin"

echo
echo "All outputs equal the input byte for byte."
for ((i = 0; i < n; i++)); do rm -f "${OUTS[i]}/data.bin"; done
