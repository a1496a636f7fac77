#!/usr/bin/env bash
# Single files: vyk beside the fastest peer decoder and beside the machine's
# own limit, on BENCH_MB MB of random bytes encoded as UU, XX, a MIME base64
# mail, begin-base64 and yEnc.
#
# The limit of a format is what no decoder can beat: reading the encoded
# input (cat to /dev/null) plus writing the decoded bytes (dd of as many
# bytes to a new file), run as one command beside the decoders.
#
# Every candidate runs once first, its output compared with the random
# bytes; a peer whose output differs (or is written under another name) is
# dropped and named below the table. Peers slower than twice the fastest
# correct one in that run are dropped from the timing too (named with their
# time). The rest run round robin with vyk, BENCH_PAIRS rounds (vyk, peer,
# peer, ... vyk, peer, ...). vyk, the limit and the engine run round robin
# on their own, one round first that is not counted and then
# BENCH_LIMIT_PAIRS rounds: runs of 0.05 s on a shared machine scatter by
# a fifth and more each, so that the median of five ratios moves by a
# quarter between runs, and a slow peer between them only adds to that.
# Every run writes into a new directory; every ratio is the median of the
# ratios within the rounds, so that a change in the machine's load hits
# both sides of it alike.
#
#   bench/run.sh [VYKBENCH] [VYK]
#
# VYKBENCH is the engine alone (default build/bench/vykbench), VYK the
# command-line front end (default build/cli/vyk). BENCH_MB sets the size
# (default 100), BENCH_PAIRS the rounds with the peers (default 5),
# BENCH_LIMIT_PAIRS those against the limit (default 21). The random file and its
# encodings are kept under bench/out/ and made again only when missing.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VYKBENCH=$(realpath -m "${1:-$ROOT/build/bench/vykbench}")
VYK=$(realpath -m "${2:-$ROOT/build/cli/vyk}")
MB=${BENCH_MB:-100}
# A single file's goal: vyk within this factor of the limit.
GOAL=1.4

DIR=$ROOT/bench/out/${MB}mb
RUN=$DIR/run
SCRATCH=$DIR/scratch
DATA=$DIR/data.bin
PEER=$ROOT/bench/binascii_peer.py

# shellcheck source=common.sh
source "$ROOT/bench/common.sh"

[[ $MB =~ ^[1-9][0-9]*$ ]] || die "BENCH_MB holds \"$MB\", not a size"
# The rounds against the limit.
LIMIT_PAIRS=${BENCH_LIMIT_PAIRS:-21}
[[ $LIMIT_PAIRS =~ ^[1-9][0-9]*$ ]] || die "BENCH_LIMIT_PAIRS holds \"$LIMIT_PAIRS\", not a count"
[[ -x $VYK ]] || die "$VYK is not built (make build first)"
for tool in uuencode uudecode base64 basenc openssl munpack uuenview uudeview python3 cmp /usr/bin/time; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done

mkdir -p "$DIR"
cd "$DIR"
make_random "$MB" || true
make_encodings

rm -rf "$RUN" "$SCRATCH"
mkdir -p "$RUN" "$SCRATCH"

VYK_CMD="$(q "$VYK") --ini /dev/null --overwrite always -q"

# The candidates of one format: NAME|OUTPUT|COMMAND, OUTPUT being the name
# of the decoded file in {out}. A name ending in "*" is given the base64
# body alone, cut from the file beforehand.
candidates() {
  local in=$DIR/$2
  case $1 in
    UU)
      echo "uudecode|data.bin|uudecode -o {out}/data.bin $(q "$in")"
      echo "uudeview|data.bin|uudeview -i -o -q -p {out}/ $(q "$in")"
      echo "python3 binascii|data.bin|python3 $(q "$PEER") uu $(q "$in") {out}/data.bin"
      ;;
    XX)
      echo "uudeview|data.bin|uudeview -i -o -q -p {out}/ $(q "$in")"
      echo "python3 binascii|data.bin|python3 $(q "$PEER") xx $(q "$in") {out}/data.bin"
      ;;
    mail)
      echo "munpack|data.bin|munpack -q -C {out} $(q "$in")"
      echo "uudeview|data.bin|uudeview -i -o -q -p {out}/ $(q "$in")"
      echo "python3 binascii|data.bin|python3 $(q "$PEER") mail $(q "$in") {out}/data.bin"
      echo "base64 -d*|data.bin|base64 -d $(q "$DIR/data.b64") >{out}/data.bin"
      echo "basenc --base64 -d*|data.bin|basenc --base64 -d $(q "$DIR/data.b64") >{out}/data.bin"
      echo "openssl base64 -d*|data.bin|openssl base64 -d -in $(q "$DIR/data.b64") -out {out}/data.bin"
      ;;
    b64m)
      echo "uudecode|data.bin|uudecode -o {out}/data.bin $(q "$in")"
      echo "uudeview|data.bin|uudeview -i -o -q -p {out}/ $(q "$in")"
      echo "python3 binascii|data.bin|python3 $(q "$PEER") b64m $(q "$in") {out}/data.bin"
      echo "base64 -d*|data.bin|base64 -d $(q "$DIR/data.b64m.raw") >{out}/data.bin"
      echo "basenc --base64 -d*|data.bin|basenc --base64 -d $(q "$DIR/data.b64m.raw") >{out}/data.bin"
      echo "openssl base64 -d*|data.bin|openssl base64 -d -in $(q "$DIR/data.b64m.raw") -out {out}/data.bin"
      ;;
    yEnc)
      echo "uudeview|data.bin|uudeview -i -o -q -p {out}/ $(q "$in")"
      ;;
  esac
}

# One checked run of COMMAND into a new directory: prints its seconds, or
# "wrong: why" when the output is not the random bytes under NAME.
checked_run() {
  local name=$1 output=$2 cmd=$3 out line status
  out=$(mktemp -d "$SCRATCH/check.XXXXXX")
  line=$(run_in "$out" "$cmd")
  status=${line##* }
  if [[ $status != 0 ]]; then
    echo "wrong: status $status, $(head -c 120 "$out.err" | tr '\n' ' ')"
  elif [[ $output == - ]]; then
    echo "${line%% *}"
  elif [[ ! -f $out/$output ]]; then
    echo "wrong: wrote no $output but $(ls "$out" | head -n 3 | tr '\n' ' ')$(
      f=$(ls "$out" | head -n 1); [[ -n $f ]] && cmp -s "$DATA" "$out/$f" && echo "(the bytes are right)")"
  elif ! cmp -s "$DATA" "$out/$output"; then
    echo "wrong: $output differs from the data"
  else
    echo "${line%% *}"
  fi
  rm -rf "$out" "$out.err"
}

FORMATS=(UU:data.uue XX:data.xxe mail:data.eml b64m:data.b64m yEnc:data.yenc)
declare -A LABEL=([UU]=UU [XX]=XX [mail]="base64 mail" [b64m]=begin-base64 [yEnc]=yEnc)
ROWS=() NOTES=()
for f in "${FORMATS[@]}"; do
  fmt=${f%%:*} in=$DIR/${f#*:}
  echo "bench: $fmt" >&2
  mime=
  [[ $fmt == mail ]] && mime=--mime
  vyk="$VYK_CMD $mime -o {out} $(q "$in")"
  limit="cat $(q "$in") >/dev/null && dd if=/dev/zero of={out}/limit.bin bs=1M count=$MB status=none"
  engine="$(q "$VYKBENCH") $(q "$in") {out}/data.bin"
  cat "$in" >/dev/null

  t=$(checked_run vyk data.bin "$vyk")
  [[ $t != wrong* ]] || die "$fmt: vyk $t"
  lcmds=("$vyk" "$limit")
  have_engine=
  if [[ -x $VYKBENCH ]]; then
    t=$(checked_run engine data.bin "$engine")
    [[ $t != wrong* ]] || die "$fmt: the engine driver $t"
    lcmds+=("$engine")
    have_engine=yes
  fi

  # The peers' checked runs; the fast enough ones join the rounds.
  names=() pcmds=() ptimes=() best=''
  while IFS='|' read -r name output cmd; do
    t=$(checked_run "$name" "$output" "$cmd")
    if [[ $t == wrong* ]]; then
      NOTES+=("${LABEL[$fmt]}: $name decodes it wrongly (${t#wrong: })")
      continue
    fi
    names+=("$name") pcmds+=("$cmd") ptimes+=("$t")
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$t; fi
  done < <(candidates "$fmt" "${f#*:}")
  peers=() pnames=()
  for ((i = 0; i < ${#names[@]}; i++)); do
    if awk -v a="${ptimes[i]}" -v b="$best" 'BEGIN {exit !(a > 2 * b)}'; then
      NOTES+=("${LABEL[$fmt]}: ${names[i]} $(printf '%.3f' "${ptimes[i]}") s in the checked run, more than twice the fastest peer's; not timed")
      continue
    fi
    pnames+=("${names[i]}") peers+=("${pcmds[i]}")
  done

  times=$RUN/$fmt.times ltimes=$RUN/$fmt.limit.times
  : >"$times"
  : >"$ltimes"
  [[ ${#peers[@]} -eq 0 ]] || rounds "$times" "$BENCH_PAIRS" "$vyk" "${peers[@]}"
  rounds "$RUN/$fmt.warm.times" 1 "${lcmds[@]}"
  rounds "$ltimes" "$LIMIT_PAIRS" "${lcmds[@]}"

  # The fastest peer is the one vyk gains least on.
  first=2
  bp='' bratio=''
  for ((i = 0; i < ${#peers[@]}; i++)); do
    k=$((first + i))
    r=$(round_median "$times" "t[1] / t[$k]")
    NOTES+=("${LABEL[$fmt]}: $(printf '%s: vyk/peer %.2f, %.3f s' "${pnames[i]}" "$r" "$(round_median "$times" "t[$k]")")")
    if [[ -z $bp ]] || awk -v a="$r" -v b="$bratio" 'BEGIN {exit !(a > b)}'; then bp=$i bratio=$r; fi
  done
  vl=$(round_median "$ltimes" "t[1] / t[2]")
  el=-
  [[ -n $have_engine ]] && el=$(printf '%.2f' "$(round_median "$ltimes" "t[3] / t[2]")")
  if [[ -n $bp ]]; then
    k=$((first + bp))
    peer=${pnames[bp]} pt=$(printf '%.3f' "$(round_median "$times" "t[$k]")") pr=$(printf '%.2f' "$bratio")
    pm=$(awk -v m="$(round_peak "$times" "$k")" 'BEGIN {printf "%.1f", m / 1024}')
  else
    peer="(none right)" pt=- pr=- pm=-
  fi
  ROWS+=("$(printf '%-13s %8.3f %-20s %8s %8s %8.3f %9.2f %6s %11s %8.1f %8s' "${LABEL[$fmt]}" \
    "$(round_median "$ltimes" "t[1]")" "$peer" "$pt" "$pr" "$(round_median "$ltimes" "t[2]")" "$vl" \
    "$(goal_mark "$vl" '<=' "$GOAL")" "$el" \
    "$(awk -v a="$(round_peak "$times" 1)" -v b="$(round_peak "$ltimes" 1)" \
      'BEGIN {m = (a == "-" || b + 0 > a + 0) ? b : a; print m / 1024}')" "$pm")")
done

printf '\nSingle files: %d MB of random bytes. vyk, the limit and the engine run in turn,\n' "$MB"
printf 'each once a round, %d rounds after one not counted (vyk s, limit s and the ratios\n' "$LIMIT_PAIRS"
printf 'to the limit); vyk and the peers likewise, %d rounds (peer s, vyk/peer). Times\n' "$BENCH_PAIRS"
printf 'are medians, ratios medians of the ratios within the rounds. "limit" is cat of\n'
printf 'the input to /dev/null plus dd of %d MB to a new file, one command; the goal is\n' "$MB"
printf 'vyk/limit <= %s. "engine" is the engine alone (bench/vykbench).\n' "$GOAL"
printf 'MiB is the peak memory (time -f %%M). A peer marked * is given the base64 body\n'
printf 'alone, cut from the file beforehand.\n%s\n\n' "$(machine_line)"
printf '%-13s %8s %-20s %8s %8s %8s %9s %6s %11s %8s %8s\n' format "vyk s" "fastest peer" "peer s" vyk/peer \
  "limit s" vyk/limit goal engine/limit "vyk MiB" "peer MiB"
printf '%s\n' "${ROWS[@]}"
echo
echo "Every output timed equals the random bytes. Peers:"
printf '  %s\n' "${NOTES[@]}"
rm -rf "$SCRATCH"
