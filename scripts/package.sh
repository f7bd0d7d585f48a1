#!/usr/bin/env bash
# Builds the Debian package in one command: installs the build's packages (scripts/setup.sh),
# builds the plug-in (Release, without the tests and benchmarks) and packages it with CPack.
# Writes emberforge_<version>_<arch>.deb here; install it with
#   sudo apt install ./emberforge_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build_dir="${EMBERFORGE_PACKAGE_BUILD_DIR:-build-package}"
jobs="${EMBERFORGE_JOBS:-$(nproc)}"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DEMBERFORGE_BUILD_TESTS=OFF -DEMBERFORGE_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel "$jobs" --target package

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
deb="$(ls -t "$build_dir"/emberforge_"$version"_*.deb | head -n 1)"
cp "$deb" .
echo
echo "Package: ./$(basename "$deb")"
echo "Install: sudo apt install ./$(basename "$deb")"
echo "Remove:  sudo apt remove emberforge"
