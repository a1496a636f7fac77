#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing and
# benchmarking need. Does nothing (and touches no package index) when all of
# them are present already, so every make target can call it.
set -euo pipefail

# The one list of the project's Debian packages: add new ones here.
PACKAGES=(
  # build
  build-essential cmake ninja-build g++
  # fuzzing and the sanitizer build
  clang-14 libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libbenchmark-dev
  # the CRC-32 benchmark's libraries, measured beside the engine's own
  zlib1g-dev libdeflate-dev
  # the windowed front end
  qt6-base-dev
  # real encoders and decoders for fixtures and for the benchmark's peers
  sharutils uudeview mpack coreutils macutils
  # repairing a damaged posting's kept output from its recovery files
  par2
  # GUI tests on a display-less machine, screenshots
  xvfb xauth imagemagick
  # benchmark timing and peak memory
  hyperfine time strace openssl python3
  # installing and the Debian package: their checks and dependency list
  desktop-file-utils dpkg-dev groff-base libxml2-utils
)

missing=()
for pkg in "${PACKAGES[@]}"; do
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
