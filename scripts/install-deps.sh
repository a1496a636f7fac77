#!/usr/bin/env bash
# Installs the Debian packages that one purpose needs, and always what
# building the program needs. Does nothing (and touches no package index)
# when all of them are present already, so every make target can call it.
#
# Usage: install-deps.sh [PURPOSE]...   (no PURPOSE: build only)
#   build        build and run vyk4win and vyk            (make run, make build)
#   deb          make the Debian package                  (make deb)
#   test         the unit, GUI, end-to-end, install and package tests (make test)
#   fuzz         the libFuzzer harnesses                  (make test, make fuzz)
#   bench        the benchmarks and their peer decoders   (make bench)
#   fixtures     remaking the encoded test fixtures (tests/**/make*.sh)
#   icons        remaking the icon's PNGs (resources/icons/make-icons.sh)
#   screenshots  looking at the window on a virtual display by hand
#   all          every list above
#   --print      print the packages of the PURPOSEs instead of installing
set -euo pipefail

# One list per purpose: add a new package to the list of what needs it.
declare -A LISTS=(
  [build]="build-essential cmake ninja-build g++ qt6-base-dev"
  # cpack's DEB generator finds the programs' libraries with dpkg-shlibdeps
  # and tells executables with file.
  [deb]="dpkg-dev file"
  # GoogleTest; the encoders and tools the tests run (uuencode and uudecode,
  # par2's repair of a kept output, the desktop entry's, menu files' and
  # manual pages' checks); the package's checks, which build it as make deb
  # does.
  [test]="libgtest-dev sharutils par2 desktop-file-utils libxml2-utils groff-base
          shared-mime-info appstream lintian dpkg-dev file"
  # The sanitizer build of make test uses g++; the harnesses need clang
  # (clang-14 has only clang++-14: the clang package names it clang++).
  [fuzz]="clang clang-14 libclang-rt-14-dev"
  # The peers the benchmarks time vyk against, the timing and peak memory;
  # Google Benchmark and the CRC-32 libraries set beside the engine's own.
  [bench]="sharutils uudeview mpack coreutils hyperfine time strace openssl python3
           libbenchmark-dev zlib1g-dev libdeflate-dev"
  [fixtures]="sharutils uudeview mpack macutils par2 perl python3 coreutils"
  [icons]="imagemagick"
  [screenshots]="xvfb xauth imagemagick"
)
ORDER=(build deb test fuzz bench fixtures icons screenshots)

print=0
purposes=(build)
for arg in "$@"; do
  case $arg in
    --print) print=1 ;;
    all) purposes+=("${ORDER[@]}") ;;
    *)
      if [[ -z ${LISTS[$arg]+set} ]]; then
        echo "install-deps: no such purpose: $arg (one of: ${ORDER[*]} all)" >&2
        exit 2
      fi
      purposes+=("$arg")
      ;;
  esac
done

packages=()
declare -A seen=()
for purpose in "${purposes[@]}"; do
  for pkg in ${LISTS[$purpose]}; do
    [[ -n ${seen[$pkg]+set} ]] && continue
    seen[$pkg]=1
    packages+=("$pkg")
  done
done

if ((print)); then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  [[ $status == ii* ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "install-deps: not root and no sudo; please install: ${missing[*]}" >&2
  exit 1
fi
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
