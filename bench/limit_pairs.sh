#!/usr/bin/env bash
# Each single-file format against the machine's limit for it, in pairs
# (bench/pair.sh): `cat` of the encoded input to /dev/null plus `dd` of the
# payload to a new file, beside one vyk run with the flags of bench/run.sh.
# Usage: bench/limit_pairs.sh [-n PAIRS] VYK DIR, where DIR holds the
# data.* files of bench/run.sh (data.bin, data.uue, data.xxe, ...). PAIRS
# defaults to 21, as run.sh's rounds against the limit: the ratio of one
# pair of 0.05 s runs on a shared machine scatters from 0.8 to 2, and the
# median of a few pairs with it.
set -euo pipefail
pairs=21
if [[ ${1-} == -n ]]; then
  pairs=$2
  shift 2
fi
[[ $# -eq 2 ]] || { echo "usage: bench/limit_pairs.sh [-n PAIRS] VYK DIR" >&2; exit 2; }
vyk=$1 dir=$2
here=$(cd "$(dirname "$0")" && pwd)
for f in UU:data.uue base64:data.eml XX:data.xxe yEnc:data.yenc b64m:data.b64m; do
  fmt=${f%%:*} in=$dir/${f#*:} mime=
  [[ $fmt == base64 ]] && mime=--mime
  "$here/pair.sh" -n "$pairs" "$fmt vs limit" \
    "cat '$in' >/dev/null; dd if='$dir/data.bin' of={out}/dd.bin bs=1M status=none" \
    "'$vyk' --ini /dev/null --overwrite always $mime -o {out} '$in' >/dev/null"
done
