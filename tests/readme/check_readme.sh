#!/usr/bin/env bash
# The README's commands as they stand. The examples of "Using it" run in a
# scratch folder that holds the files they name (build/cli/vyk is the vyk
# just built) and must each succeed; the make commands are run as make
# would (-n), since running them is what the test itself is part of.
# Usage: check_readme.sh SOURCE_DIR VYK FIXTURES
set -euo pipefail
src=$1 vyk=$2 fixtures=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# No settings but the defaults: outputs without -o go to the current folder.
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home
unset VYK_INI
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# The shell blocks of a section of the README, one command a line.
block() {
  awk -v section="$1" '
    /^## / { in_section = ($0 == "## " section) }
    section == "" && /^# / { in_section = 0 }
    /^```sh$/ { if (in_section || (section == "" && !seen)) { code = 1; next } }
    /^```$/ { if (code) { code = 0; seen = 1 } next }
    code { print }
    section == "" && /^```sh$/ { seen = 1 }' "$src/README.md"
}

# The files the examples name: a posting split in three parts, two pieces
# of one file without numbers, a mailbox with an attachment, a spool.
work=$tmp/work
mkdir -p "$work/build/cli" "$work/spool/alt/binaries/pictures"
ln -s "$vyk" "$work/build/cli/vyk"
for i in 1 2 3; do cp "$fixtures/posting.00$i" "$work/part$i.txt"; done
head -c 6000 /dev/urandom >"$tmp/piece.bin"
uuencode "$tmp/piece.bin" piece.bin >"$tmp/piece.uue"
lines=$(wc -l <"$tmp/piece.uue")
head -n $((lines / 2)) "$tmp/piece.uue" >"$work/a.txt"
tail -n +$((lines / 2 + 1)) "$tmp/piece.uue" >"$work/b.txt"
{ echo "From sender@example.org Sat Dec 26 09:00:00 2026"; cat "$fixtures/mail.eml"; } >"$work/inbox"
for i in 1 2 3; do cp "$fixtures/posting.00$i" "$work/spool/alt/binaries/pictures/$((i + 100))"; done

# Each example alone, in a fresh copy of the folder: an example's outputs
# must not make the next one ask before overwriting.
n=0
while IFS= read -r command; do
  [[ -z $command || $command == \#* ]] && continue
  n=$((n + 1))
  rm -rf "$tmp/run" && cp -a "$work" "$tmp/run"
  if ! (cd "$tmp/run" && bash -euo pipefail -c "$command" </dev/null >"$tmp/out" 2>"$tmp/err"); then
    bad "'$command' failed: $(cat "$tmp/err")"
    continue
  fi
  # What the example says it does, it did.
  case $command in
    *--scan*) grep -q '^part1.txt: UU, "posting.bin", part 1 of 3' "$tmp/out" || bad "'$command' printed: $(cat "$tmp/out")" ;;
    *--chain*) cmp -s "$tmp/run/piece.bin" "$tmp/piece.bin" || bad "'$command' did not write piece.bin" ;;
    *inbox*) cmp -s "$tmp/run/out/data.bin" "$fixtures/data.bin" || bad "'$command' did not write out/data.bin" ;;
    *-o\ out/*) cmp -s "$tmp/run/out/posting.bin" "$fixtures/posting.bin" || bad "'$command' did not write out/posting.bin" ;;
    *--help*) grep -q '^Usage: vyk' "$tmp/out" || bad "'$command' printed no usage" ;;
  esac
done < <(block "Using it")
((n >= 5)) || bad "found $n examples under \"Using it\""

# The first commands of the README and those of "Installing": make knows
# them as written.
while IFS= read -r command; do
  command=${command%%#*}
  read -ra words <<<"$command"
  ((${#words[@]})) || continue
  [[ ${words[0]} == make ]] || continue
  (cd "$src" && make -n "${words[@]:1}" BUILD_DIR="$tmp/nobuild" >/dev/null 2>"$tmp/err") ||
    bad "'$command' is no make command: $(cat "$tmp/err")"
done < <(block ""; block "Installing")

exit $fail
