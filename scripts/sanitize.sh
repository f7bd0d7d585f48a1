#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them: the unit, host, renderer and LV2 tests under
# AddressSanitizer with UndefinedBehaviorSanitizer (build-asan), the tests that run the plug-in from
# more than one thread, which is every test that runs the plug-in, under ThreadSanitizer
# (build-tsan). Any report fails the run. EMBERFORGE_BUILD_DIR=x puts them in x-asan and x-tsan.
#   ./scripts/sanitize.sh            both stages
#   ./scripts/sanitize.sh asan|tsan  one of them
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs="${EMBERFORGE_JOBS:-$(nproc)}"
asan_dir="${EMBERFORGE_BUILD_DIR:-build}-asan"
tsan_dir="${EMBERFORGE_BUILD_DIR:-build}-tsan"
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan)
supp="$PWD/tests/sanitizers"

stage() { echo; echo "=== sanitize: $* [$((SECONDS / 60))m$((SECONDS % 60))s] ==="; }

build() {
    local dir="$1" sanitizers="$2"
    shift 2
    stage "configure $dir (-fsanitize=$sanitizers)"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DEMBERFORGE_SANITIZE="$sanitizers" \
        -DEMBERFORGE_BUILD_BENCHMARKS=OFF
    stage "build $dir: $*"
    cmake --build "$dir" --parallel "$jobs" --target "$@"
}

run_asan() {
    build "$asan_dir" address,undefined \
        emberforge_tests emberforge_host_tests emberforge_render_tests emberforge_lv2_tests
    stage "unit, host, renderer and LV2 tests under AddressSanitizer + UndefinedBehaviorSanitizer"
    # Leak and ODR checks stay on: the host program's framework copy and the module's own copy
    # (hidden visibility) raise no ODR report, and the framework's singletons leak nothing at exit.
    ASAN_OPTIONS="detect_leaks=1:detect_odr_violation=2:strict_string_checks=1" \
    LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1" \
        ctest --test-dir "$asan_dir" --output-on-failure --parallel "$jobs" -L '^(unit|host|tools|lv2)$'
}

run_tsan() {
    build "$tsan_dir" thread emberforge_tests emberforge_host_tests emberforge_render_tests
    # Every test that runs the plug-in is threaded here: the hosted VST3 module always runs its own
    # message thread (timers, notifications) beside the host's, and the unit and renderer suites hold
    # the tests that set parameters from a second thread or interrupt a render with a signal. Whole
    # suites, so that a new threaded test needs no list kept by hand.
    stage "unit, host and renderer tests under ThreadSanitizer"
    TSAN_OPTIONS="suppressions=$supp/tsan.supp:print_suppressions=0:second_deadlock_stack=1" \
        ctest --test-dir "$tsan_dir" --output-on-failure --parallel "$jobs" -L '^(unit|host|tools)$'
}

for s in "${stages[@]}"; do
    case "$s" in
        asan) run_asan ;;
        tsan) run_tsan ;;
        *) echo "sanitize: unknown stage '$s' (asan or tsan)" >&2; exit 2 ;;
    esac
done
stage "clean: ${stages[*]}"
