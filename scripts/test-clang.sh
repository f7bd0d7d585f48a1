#!/usr/bin/env bash
# Builds the plug-in, the renderer and the tests of results (Release) with Clang and the project's
# Clang warning set as errors, in a build directory of its own, and runs the tests that hold
# results and contracts: the unit tests (every engine against its literal steps included, so
# Clang's results agree with GCC's to 1e-6), the renderer's, the engine contract's and the LV2
# bundle's. CI runs it after the GCC suite.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build_dir="${EMBERFORGE_CLANG_BUILD_DIR:-build-clang}"
jobs="${EMBERFORGE_JOBS:-$(nproc)}"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# What the tests below use: the library, the VST3 and LV2 plug-ins, the renderer and the unit,
# renderer and LV2 tests. The standalone application, the demo signal, the benchmarks and the VST3
# host and Ardour test programs (the last two compile the framework twice more) are left to the GCC
# build, which keeps CI on a two-core machine within its time.
cmake --build "$build_dir" --parallel "$jobs" --target \
    Emberforge_VST3 Emberforge_LV2 emberforge-render \
    emberforge_tests emberforge_update_probe emberforge_render_tests emberforge_lv2_tests
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$jobs" -L '^(unit|tools|contract|lv2)$'
