#!/usr/bin/env bash
# Decoding throughput and peak memory: the engine (through bench/vykbench)
# beside uudecode, base64 -d and uudeview, on 100 MB of random bytes encoded
# as UU, as a MIME base64 mail and as XX. Every output is compared with the
# random input byte for byte.
#
#   bench/run.sh [VYKBENCH] [VYK]
#
# VYKBENCH is the driver (default build/bench/vykbench); VYK the command-line
# front end, once it takes part (default build/cli/vyk). BENCH_MB sets the
# size (default 100), BENCH_RUNS the timed runs per command (default 3).
# The random file and its encodings are kept under bench/out/ and made again
# only when missing, so a rerun costs only the timing.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VYKBENCH=$(realpath -m "${1:-$ROOT/build/bench/vykbench}")
VYK=$(realpath -m "${2:-$ROOT/build/cli/vyk}")
MB=${BENCH_MB:-100}
RUNS=${BENCH_RUNS:-3}

DIR=$ROOT/bench/out/${MB}mb
RUN=$DIR/run
DATA=$DIR/data.bin

# shellcheck source=common.sh
source "$ROOT/bench/common.sh"

[[ -x $VYKBENCH ]] || die "$VYKBENCH is not built (make build first)"
for tool in uuencode uudecode base64 uuenview uudeview cmp /usr/bin/time; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done

mkdir -p "$DIR"
cd "$DIR"

make_random "$MB" || true
make_encodings

rm -rf "$RUN"
mkdir -p "$RUN"

# The cases: kind (ours or peer), format, name, output file, command.
KINDS=() FORMATS=() NAMES=() OUTPUTS=() COMMANDS=()
add_case() {
  KINDS+=("$1") FORMATS+=("$2") NAMES+=("$3") OUTPUTS+=("$4") COMMANDS+=("$5")
}

for f in UU:data.uue base64:data.eml XX:data.xxe yEnc:data.yenc b64m:data.b64m; do
  fmt=${f%%:*} in=$DIR/${f#*:}
  add_case ours "$fmt" engine "$RUN/engine-$fmt.bin" "$(q "$VYKBENCH") $(q "$in") $(q "$RUN/engine-$fmt.bin")"
done

# The command-line front end `vyk` is ours too. It reads no settings of
# whoever runs the benchmark (--ini /dev/null gives the defaults).
add_vyk_cases() {
  [[ -x $VYK ]] || return 0
  local f fmt in mime
  for f in UU:data.uue base64:data.eml XX:data.xxe yEnc:data.yenc b64m:data.b64m; do
    fmt=${f%%:*} in=$DIR/${f#*:} mime=
    [[ $fmt == base64 ]] && mime=--mime
    mkdir -p "$RUN/vyk-$fmt"
    add_case ours "$fmt" vyk "$RUN/vyk-$fmt/data.bin" \
      "$(q "$VYK") --ini /dev/null --overwrite always $mime -o $(q "$RUN/vyk-$fmt") $(q "$in") >/dev/null"
  done
}
add_vyk_cases

add_case peer UU uudecode "$RUN/uudecode.bin" "uudecode -o $(q "$RUN/uudecode.bin") $(q "$DIR/data.uue")"
add_case peer base64 "base64 -d" "$RUN/base64.bin" "base64 -d $(q "$DIR/data.b64") > $(q "$RUN/base64.bin")"
add_case peer b64m "base64 -d" "$RUN/base64m.bin" "base64 -d $(q "$DIR/data.b64m.raw") > $(q "$RUN/base64m.bin")"
for f in UU:data.uue base64:data.eml XX:data.xxe yEnc:data.yenc; do
  fmt=${f%%:*} in=$DIR/${f#*:}
  mkdir -p "$RUN/uudeview-$fmt"
  add_case peer "$fmt" uudeview "$RUN/uudeview-$fmt/data.bin" \
    "uudeview -i -o -q -p $(q "$RUN/uudeview-$fmt/") $(q "$in") >/dev/null"
done

n=${#NAMES[@]}

# Correctness first: a fast wrong answer is worth nothing. Also the peak
# memory, taken from the decoding process itself (not a shell around it).
MEM=()
for ((i = 0; i < n; i++)); do
  rm -f "${OUTPUTS[i]}"
  eval "/usr/bin/time -f %M -o $(q "$RUN/mem-$i") ${COMMANDS[i]}" ||
    die "${FORMATS[i]} ${NAMES[i]} failed: ${COMMANDS[i]}"
  cmp -s "$DATA" "${OUTPUTS[i]}" || die "${FORMATS[i]} ${NAMES[i]}: output differs from the input"
  MEM+=("$(tail -n 1 "$RUN/mem-$i")")
done

# Times in seconds: mean and standard deviation.
MEAN=() SDEV=()
if command -v hyperfine >/dev/null; then
  args=()
  # Each run writes a new output file, as a decoding run usually does: a
  # file truncated from a former run costs the file system a flush at close
  # that would measure the disk, not the decoder.
  for ((i = 0; i < n; i++)); do args+=(--prepare "rm -f $(q "${OUTPUTS[i]}")"); done
  for ((i = 0; i < n; i++)); do args+=(-n "case$i" "${COMMANDS[i]}"); done
  hyperfine --style basic --warmup 1 --runs "$RUNS" --export-csv "$RUN/times.csv" "${args[@]}" >"$RUN/hyperfine.log" ||
    die "hyperfine failed; see $RUN/hyperfine.log"
  for ((i = 0; i < n; i++)); do
    line=$(grep "^case$i," "$RUN/times.csv")
    MEAN+=("$(cut -d, -f2 <<<"$line")") SDEV+=("$(cut -d, -f3 <<<"$line")")
  done
else
  for ((i = 0; i < n; i++)); do
    eval "${COMMANDS[i]}" # warmup
    ts=()
    for ((r = 0; r < RUNS; r++)); do
      rm -f "${OUTPUTS[i]}"
      eval "/usr/bin/time -f %e -o $(q "$RUN/time") ${COMMANDS[i]}"
      ts+=("$(tail -n 1 "$RUN/time")")
    done
    read -r m s < <(printf '%s\n' "${ts[@]}" | awk '{x+=$1; y+=$1*$1} END {m=x/NR; v=y/NR-m*m; print m, (v>0?sqrt(v):0)}')
    MEAN+=("$m") SDEV+=("$s")
  done
fi

printf '\n%d MB of random bytes, mean of %d runs; "vs peer" is the time over the fastest peer'"'"'s\n' "$MB" "$RUNS"
printf 'time for the same format (below 1 is faster than every peer).\n\n'
printf '%-7s %-11s %9s %8s %8s %10s\n' format decoder "time s" "± s" "vs peer" "peak MiB"
for fmt in UU base64 XX yEnc b64m; do
  best=
  for ((i = 0; i < n; i++)); do
    [[ ${FORMATS[i]} == "$fmt" && ${KINDS[i]} == peer ]] || continue
    if [[ -z $best ]] || awk -v a="${MEAN[i]}" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=${MEAN[i]}; fi
  done
  for ((i = 0; i < n; i++)); do
    [[ ${FORMATS[i]} == "$fmt" ]] || continue
    awk -v f="$fmt" -v d="${NAMES[i]}" -v t="${MEAN[i]}" -v s="${SDEV[i]}" -v b="$best" -v m="${MEM[i]}" \
      'BEGIN {r = b > 0 ? sprintf("%.2f", t / b) : "-"
              printf "%-7s %-11s %9.3f %8.3f %8s %10.1f\n", f, d, t, s, r, m / 1024}'
  done
done
echo
echo "All outputs equal the input byte for byte."

# The decoded copies are big and rebuilt on every run.
for ((i = 0; i < n; i++)); do rm -f "${OUTPUTS[i]}"; done
