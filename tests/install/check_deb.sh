#!/usr/bin/env bash
# The Debian package, built as make deb builds it (scripts/build-deb.sh: its
# own build for /usr with dpkg-buildflags' hardening, without the tests or
# GoogleTest): lintian finds no error, warning or missing hardening in it; it
# declares its library dependencies, holds what cmake --install puts under
# /usr with the manual pages naming the files there, says the project's
# version everywhere, and installs into and removes from a temporary root
# without leaving a file behind. The maintainer is the build's setting.
# Usage: check_deb.sh SOURCE_DIR VERSION
set -euo pipefail
src=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

for tool in cmake cpack dpkg dpkg-deb dpkg-shlibdeps dpkg-buildflags lintian desktop-file-validate \
            appstreamcli xmllint groff; do
  if ! command -v $tool >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps.sh test installs it)"
    exit 77
  fi
done
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# Debian's own tools take the maintainer from DEBFULLNAME and DEBEMAIL; a
# VYK_MAINTAINER given to the build wins over them.
env DEBFULLNAME="Ann Packer" DEBEMAIL=ann@example.org \
  cmake -S "$src" -B "$tmp/conf" -DBUILD_TESTING=OFF >"$tmp/conf.log" 2>&1 || { cat "$tmp/conf.log"; exit 1; }
grep -q 'CPACK_DEBIAN_PACKAGE_MAINTAINER "Ann Packer <ann@example.org>"' "$tmp/conf/CPackConfig.cmake" ||
  bad "DEBFULLNAME and DEBEMAIL do not make the maintainer"
cmake -S "$src" -B "$tmp/conf" -DVYK_MAINTAINER="Bo Builder <bo@example.org>" >"$tmp/conf.log" 2>&1 ||
  { cat "$tmp/conf.log"; exit 1; }
grep -q 'CPACK_DEBIAN_PACKAGE_MAINTAINER "Bo Builder <bo@example.org>"' "$tmp/conf/CPackConfig.cmake" ||
  bad "VYK_MAINTAINER does not set the maintainer"
rm -rf "$tmp/conf"

"$src/scripts/build-deb.sh" "$src" "$tmp/build" "$tmp/out" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; exit 1; }
deb=$(ls "$tmp"/out/vyk4win_*.deb)

# Errors and warnings fail, and so do a missing hardening and sections a
# stripped program need not carry, which lintian reports as information.
rc=0
lintian --fail-on error,warning --display-info "$deb" >"$tmp/lintian.log" 2>&1 || rc=$?
grep -v '^running with root privileges' "$tmp/lintian.log" >"$tmp/tags" || true
if ((rc != 0)) || grep -Eq '^[EW]: |^[IP]: [^ ]+ (hardening-|binary-has-unneeded-section)' "$tmp/tags"; then
  bad "lintian (exit status $rc):"$'\n'"$(cat "$tmp/tags")"
fi

[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || bad "the package's version is $(dpkg-deb -f "$deb" Version), not $version"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6; do
  [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] || bad "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/vyk4win ./usr/bin/vyk ./usr/share/applications/vyk4win.desktop \
         ./usr/share/vyk4win/features.txt ./usr/share/man/man1/vyk4win.1.gz ./usr/share/man/man1/vyk.1.gz \
         ./usr/share/icons/hicolor/48x48/apps/vyk4win.png ./usr/share/icons/hicolor/scalable/apps/vyk4win.svg \
         ./usr/share/metainfo/invalid.vyk4win.vyk4win.metainfo.xml \
         ./usr/share/doc/vyk4win/copyright ./usr/share/doc/vyk4win/changelog.gz; do
  grep -qx -- "$f" <<<"$contents" || bad "the package lacks $f"
done

dpkg-deb -x "$deb" "$tmp/unpacked"
check_tree "$tmp/unpacked/usr" /usr "$src"
check_versions "$tmp/unpacked/usr" "$version"
zcat "$tmp/unpacked/usr/share/doc/vyk4win/changelog.gz" | grep -q "^ -- $maintainer  " ||
  bad "the changelog is not signed by the package's maintainer $maintainer"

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

((fail == 0)) && echo "Debian package: lintian clean, dependencies declared, one version, installs and removes cleanly"
exit $fail
