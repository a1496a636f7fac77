#!/usr/bin/env bash
# cmake --install into a temporary prefix: every file in its place under the
# prefix and nowhere else, the desktop entry and its AppStream metainfo valid,
# the icons the committed ones, the manual pages without warnings and naming
# the features list under the prefix, one version everywhere.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
src=$2
version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

for tool in desktop-file-validate appstreamcli xmllint groff; do
  if ! command -v $tool >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps.sh test installs it)"
    exit 77
  fi
done

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

sizes=(16 22 24 32 48 64 128 256)
expected=(bin/vyk4win bin/vyk share/applications/vyk4win.desktop share/vyk4win/features.txt
          share/man/man1/vyk.1.gz share/man/man1/vyk4win.1.gz
          share/metainfo/invalid.vyk4win.vyk4win.metainfo.xml share/icons/hicolor/scalable/apps/vyk4win.svg
          share/doc/vyk4win/copyright share/doc/vyk4win/changelog.gz share/doc/vyk4win/README.md.gz)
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

check_tree "$prefix" "$prefix" "$src"
check_versions "$prefix" "$version"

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
