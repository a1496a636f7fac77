#!/usr/bin/env bash
# cmake --install into a temporary prefix: every file in its place under the
# prefix and nowhere else, the desktop entry valid, its MIME types known, the
# icons of their sizes, the manual pages without warnings.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

if ! command -v desktop-file-validate >/dev/null; then
  echo "SKIPPED: desktop-file-validate is not installed (Debian package desktop-file-utils)"
  exit 77
fi

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

sizes=(16 22 24 32 48 64 128 256)
expected=(bin/vyk4win bin/vyk share/applications/vyk4win.desktop share/vyk4win/features.txt
          share/man/man1/vyk.1.gz share/man/man1/vyk4win.1.gz)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/vyk4win.png"); done
for f in "${expected[@]}"; do [[ -f $prefix/$f ]] || bad "not installed: $f"; done
[[ -x $prefix/bin/vyk4win && -x $prefix/bin/vyk ]] || bad "the programs are not executable"

# Nothing else, and nothing outside the prefix.
while read -r f; do
  [[ $f == "$prefix"/* ]] || bad "installed outside the prefix: $f"
done <"$build/install_manifest.txt"
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[[ $actual == "$wanted" ]] || bad "installed files differ:"$'\n'"$(diff <(echo "$wanted") <(echo "$actual"))"

entry=$prefix/share/applications/vyk4win.desktop
out=$(desktop-file-validate "$entry" 2>&1) || bad "desktop-file-validate: $out"
[[ -z $out ]] || bad "desktop-file-validate says: $out"
grep -qx 'Exec=vyk4win %F' "$entry" || bad "Exec does not take the files (%F)"
grep -qx 'Icon=vyk4win' "$entry" || bad "Icon is not the installed icon"
mimes=$(sed -n 's/^MimeType=//p' "$entry")
[[ -n $mimes ]] || bad "no MimeType"
if [[ -d /usr/share/mime ]]; then
  IFS=';' read -ra types <<<"$mimes"
  for t in "${types[@]}"; do
    [[ -f /usr/share/mime/$t.xml ]] || bad "MIME type $t is not one shared-mime-info knows"
  done
fi

for s in "${sizes[@]}"; do
  got=$(identify -format '%wx%h %[channels]' "$prefix/share/icons/hicolor/${s}x${s}/apps/vyk4win.png")
  [[ $got == "${s}x${s} srgba"* ]] || bad "icon ${s}x${s} is $got"
done

for page in vyk vyk4win; do
  warnings=$(zcat "$prefix/share/man/man1/$page.1.gz" | groff -man -ww -z 2>&1) || true
  [[ -z $warnings ]] || bad "$page.1: $warnings"
  zcat "$prefix/share/man/man1/$page.1.gz" | grep -q '@' && bad "$page.1 has an unfilled @VARIABLE@"
done

# The installed program finds its features document where it was put.
[[ -f $prefix/bin/../share/vyk4win/features.txt ]] || bad "features.txt is not where vyk4win looks"
"$prefix/bin/vyk4win" --help | grep -q '^Usage: vyk4win' || bad "vyk4win --help"
"$prefix/bin/vyk" --help | grep -q '^Usage: vyk' || bad "vyk --help"
set +e
QT_QPA_PLATFORM=offscreen "$prefix/bin/vyk4win" --no-such-option >/dev/null 2>&1
rc=$?
set -e
[[ $rc -eq 2 ]] || bad "vyk4win with an unknown option exits $rc, not 2"

((fail == 0)) && echo "install into a temporary prefix: all in place"
exit $fail
