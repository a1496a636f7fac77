#!/usr/bin/env bash
# Decoding throughput and peak memory: the engine (through bench/vykbench)
# beside uudecode, base64 -d and uudeview, on 100 MB of random bytes encoded
# as UU, as a MIME base64 mail, as XX, as yEnc and as begin-base64. Every
# output is compared with the random input byte for byte.
#
# Beside them, measured in the same run, the machine's own limit for each
# format: the time to read the encoded input (cat to /dev/null) plus the time
# to write the decoded bytes (dd of the random file to a new file). No
# decoder can be faster than reading its input and writing its output, so
# the ratio to the limit says how much is left to gain.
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

# The cases: kind (ours, peer or limit), format, name, output file (none for
# cat), command.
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

# The limit: each encoded input read, and the decoded bytes written once.
for f in UU:data.uue base64:data.eml XX:data.xxe yEnc:data.yenc b64m:data.b64m; do
  fmt=${f%%:*} in=$DIR/${f#*:}
  add_case limit "$fmt" cat "" "cat $(q "$in") >/dev/null"
done
add_case limit - dd "$RUN/dd.bin" "dd if=$(q "$DATA") of=$(q "$RUN/dd.bin") bs=1M status=none"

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
  [[ -n ${OUTPUTS[i]} ]] && rm -f "${OUTPUTS[i]}"
  eval "/usr/bin/time -f %M -o $(q "$RUN/mem-$i") ${COMMANDS[i]}" ||
    die "${FORMATS[i]} ${NAMES[i]} failed: ${COMMANDS[i]}"
  if [[ -n ${OUTPUTS[i]} ]]; then
    cmp -s "$DATA" "${OUTPUTS[i]}" || die "${FORMATS[i]} ${NAMES[i]}: output differs from the input"
  fi
  MEM+=("$(tail -n 1 "$RUN/mem-$i")")
done

# Times in seconds: median, smallest and largest of the runs.
MED=() MIN=() MAX=()
if command -v hyperfine >/dev/null; then
  args=()
  # Each run writes a new output file, as a decoding run usually does: a
  # file truncated from a former run costs the file system a flush at close
  # that would measure the disk, not the decoder.
  for ((i = 0; i < n; i++)); do
    if [[ -n ${OUTPUTS[i]} ]]; then args+=(--prepare "rm -f $(q "${OUTPUTS[i]}")"); else args+=(--prepare true); fi
  done
  for ((i = 0; i < n; i++)); do args+=(-n "case$i" "${COMMANDS[i]}"); done
  hyperfine --style basic --warmup 1 --runs "$RUNS" --export-csv "$RUN/times.csv" "${args[@]}" >"$RUN/hyperfine.log" ||
    die "hyperfine failed; see $RUN/hyperfine.log"
  for ((i = 0; i < n; i++)); do
    read -r m lo hi < <(hyperfine_median_min_max "$RUN/times.csv" "case$i")
    MED+=("$m") MIN+=("$lo") MAX+=("$hi")
  done
else
  for ((i = 0; i < n; i++)); do
    eval "${COMMANDS[i]}" # warmup
    : >"$RUN/times-$i"
    for ((r = 0; r < RUNS; r++)); do
      [[ -n ${OUTPUTS[i]} ]] && rm -f "${OUTPUTS[i]}"
      eval "/usr/bin/time -f %e -o $(q "$RUN/time") ${COMMANDS[i]}"
      tail -n 1 "$RUN/time" >>"$RUN/times-$i"
    done
    read -r m lo hi < <(median_min_max <"$RUN/times-$i")
    MED+=("$m") MIN+=("$lo") MAX+=("$hi")
  done
fi

# The median of the named limit case for a format ("-" for the write).
limit_median() {
  local i
  for ((i = 0; i < n; i++)); do
    if [[ ${KINDS[i]} == limit && ${FORMATS[i]} == "$1" ]]; then echo "${MED[i]}"; fi
  done
}
write=$(limit_median -)

printf '\n%d MB of random bytes; median, smallest and largest time of %d runs each. "vs\n' "$MB" "$RUNS"
printf 'peer" is the median over the fastest peer'"'"'s for the same format (below 1 is\n'
printf 'faster than every peer); "vs limit" the median over the limit of the format:\n'
printf 'cat of the encoded input to /dev/null plus dd of the %d MB of data to a new\n' "$MB"
printf 'file (bs=1M), both measured in this run. The machine may be shared: the\n'
printf 'ratios, taken in one run, say more than the seconds.\n\n'
printf '%-7s %-11s %9s %8s %8s %8s %9s %9s\n' format decoder "median s" "min s" "max s" "vs peer" "vs limit" "peak MiB"
for fmt in UU base64 XX yEnc b64m; do
  best=
  for ((i = 0; i < n; i++)); do
    [[ ${FORMATS[i]} == "$fmt" && ${KINDS[i]} == peer ]] || continue
    if [[ -z $best ]] || awk -v a="${MED[i]}" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=${MED[i]}; fi
  done
  limit=$(awk -v c="$(limit_median "$fmt")" -v w="$write" 'BEGIN {printf "%.6f", c + w}')
  for ((i = 0; i < n; i++)); do
    [[ ${FORMATS[i]} == "$fmt" && ${KINDS[i]} != limit ]] || continue
    awk -v f="$fmt" -v d="${NAMES[i]}" -v t="${MED[i]}" -v lo="${MIN[i]}" -v hi="${MAX[i]}" -v b="$best" \
      -v l="$limit" -v m="${MEM[i]}" \
      'BEGIN {r = b > 0 ? sprintf("%.2f", t / b) : "-"
              printf "%-7s %-11s %9.3f %8.3f %8.3f %8s %9.2f %9.1f\n", f, d, t, lo, hi, r, t / l, m / 1024}'
  done
  awk -v f="$fmt" -v l="$limit" -v c="$(limit_median "$fmt")" -v w="$write" \
    'BEGIN {printf "%-7s %-11s %9.3f   (cat %.3f + dd %.3f)\n", f, "limit", l, c, w}'
done
echo
echo "All outputs equal the input byte for byte."

# The decoded copies are big and rebuilt on every run.
for ((i = 0; i < n; i++)); do [[ -z ${OUTPUTS[i]} ]] || rm -f "${OUTPUTS[i]}"; done
