#!/usr/bin/env bash
# Builds the Debian package the way Debian builds packages: in a build folder
# of its own, for the prefix /usr, without the tests (so without GoogleTest),
# with the compiler and linker flags of dpkg-buildflags (hardening included,
# bindnow too), then cpack -G DEB, stripping as dh_strip does. make deb and
# the package's test run this.
# Usage: build-deb.sh SOURCE_DIR BUILD_DIR OUT_DIR [CMAKE_ARG]...
set -euo pipefail
src=$(cd "$1" && pwd)
build=$2
out=$3
shift 3

# All of Debian's hardening features, as packages ask with
# hardening=+all; dpkg-buildflags maps paths of the source folder to "."
# when run from it.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { (cd "$src" && dpkg-buildflags --get "$1"); }
cxxflags="$(flags CXXFLAGS) $(flags CPPFLAGS)"
ldflags=$(flags LDFLAGS)

generator=()
[[ -f $build/CMakeCache.txt ]] || generator=(-G Ninja)
# The build type None adds no flags of its own to dpkg-buildflags' ones.
cmake -S "$src" -B "$build" "${generator[@]}" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_STRIP="$src/scripts/strip-deb.sh" "$@"
cmake --build "$build"
(cd "$build" && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$(realpath -m "$out")")
ls "$out"/vyk4win_*.deb
