#!/usr/bin/env bash
# cpack -G DEB: the package declares its library dependencies, holds what
# cmake --install puts under /usr, and installs into and removes from a
# temporary root without leaving a file behind.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
  if ! command -v $tool >/dev/null; then
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done

(cd "$build" && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$tmp/out" >"$tmp/cpack.log") ||
  { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$tmp"/out/vyk4win_*.deb)
fail=0
bad() { echo "FAIL: $*"; fail=1; }

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6; do
  [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] || bad "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/vyk4win ./usr/bin/vyk ./usr/share/applications/vyk4win.desktop \
         ./usr/share/vyk4win/features.txt ./usr/share/man/man1/vyk4win.1.gz \
         ./usr/share/icons/hicolor/48x48/apps/vyk4win.png; do
  grep -qx -- "$f" <<<"$contents" || bad "the package lacks $f"
done

root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null)
# The libraries are this machine's, not the empty root's.
"${dpkg_root[@]}" --force-depends -i "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; bad "dpkg -i"; }
[[ -x $root/usr/bin/vyk4win ]] || bad "dpkg -i did not install /usr/bin/vyk4win"
"${dpkg_root[@]}" -r vyk4win >>"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; bad "dpkg -r"; }
left=$(cd "$root" && find . \( -type f -o -type l \) ! -path './var/lib/dpkg/*' | sort)
[[ -z $left ]] || bad "dpkg -r left: $left"

((fail == 0)) && echo "Debian package: dependencies declared, installs and removes cleanly"
exit $fail
