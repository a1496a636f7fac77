# Helpers shared by the benchmark scripts; sourced, not run. The caller sets
# DIR (where the data lives) and DATA (the random file in it) first.

die() {
  echo "bench: $*" >&2
  exit 1
}

q() { printf '%q' "$1"; }

# Makes DATA, MB mebibytes of random bytes, unless it has that size already.
# Answers 0 when it made a new one.
make_random() {
  local mb=$1 bytes=$(($1 * 1024 * 1024))
  if [[ -f $DATA && $(stat -c %s "$DATA") -eq $bytes ]]; then return 1; fi
  echo "bench: making $mb MB of random bytes" >&2
  head -c "$bytes" /dev/urandom >"$DATA.tmp"
  mv "$DATA.tmp" "$DATA"
}

# Makes TARGET with the command that follows unless it is newer than the
# random data; writes a temporary file first so that an interrupted run
# leaves nothing half made behind.
make_file() {
  local target=$1
  shift
  if [[ -s $target && $target -nt $DATA ]]; then return 0; fi
  echo "bench: making $(basename "$target")" >&2
  "$@" >"$target.tmp"
  mv "$target.tmp" "$target"
}

mime_mail() {
  printf 'From: bench@localhost\nSubject: data.bin\nMIME-Version: 1.0\n'
  printf 'Content-Type: application/octet-stream; name="data.bin"\n'
  printf 'Content-Transfer-Encoding: base64\n\n'
  cat data.b64
}

# The random data encoded as UU, bare base64, a MIME mail and XX, in the
# current directory (which holds data.bin).
make_encodings() {
  make_file data.uue uuencode data.bin data.bin
  make_file data.b64 base64 -w 76 data.bin
  make_file data.eml mime_mail
  # uuenview writes one part to standard output when it is given no line
  # limit and no -o; check that it stayed one file.
  make_file data.xxe uuenview -x data.bin
  [[ $(grep -c '^begin ' data.xxe) -eq 1 ]] || die "data.xxe does not hold exactly one begin line"
  make_file data.yenc uuenview -y data.bin
  make_file data.b64m uuencode -m data.bin data.bin
  # The data of the begin-base64 file alone, for base64 -d beside it.
  make_file data.b64m.raw sed -e '1d' -e '/^====$/,$d' data.b64m
}
