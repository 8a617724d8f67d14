#!/usr/bin/env bash
# Checks the formatting of every C and C++ source, builds the project and
# runs every test: the unit tests, the end-to-end tests of the demo under
# Xvfb (with one run under valgrind), each benchmark once, then the unit
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the
# four-thread actor test under ThreadSanitizer, and the loader's fuzzer for 60
# seconds.
#
#   tools/run-tests.sh            everything (what CI runs)
#   tools/run-tests.sh --quick    the plain build's tests only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
for arg in "$@"; do
  case "$arg" in
    --quick) quick=true ;;
    *) echo "usage: tools/run-tests.sh [--quick]" >&2; exit 2 ;;
  esac
done

tools/setup-deps.sh
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

# First, so that a formatting slip fails in seconds, not after the build.
step "Formatting (clang-format)"
tools/check-format.sh

step "Build (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVMOTION_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j"$jobs"

step "Unit tests and benchmark smoke runs"
ctest --test-dir build --output-on-failure -j"$jobs" -L 'unit|bench|package'

step "End-to-end tests (Xvfb, valgrind)"
ctest --test-dir build --output-on-failure -L e2e

if $quick; then
  exit 0
fi

step "Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKIVMOTION_SANITIZE=address,undefined \
  -DKIVMOTION_BUILD_BENCHMARKS=OFF -DKIVMOTION_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -L unit

step "Actors on four threads under ThreadSanitizer (build-tsan/)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVMOTION_SANITIZE=thread \
  -DKIVMOTION_BUILD_BENCHMARKS=OFF -DKIVMOTION_BUILD_DEMO=OFF -DKIVMOTION_BUILD_TOOLS=OFF \
  -DKIVMOTION_BUILD_EXAMPLES=OFF -DKIVMOTION_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target actor_threads_test
# A reported race ends the run with a failure.
TSAN_OPTIONS=halt_on_error=1 KIVMOTION_SOURCE_DIR="$PWD" \
  build-tsan/kivmotion/playback/actor_threads_test

if [[ -x tests/fuzz/run.sh ]]; then
  step "Fuzzing the loader for 60 seconds"
  tests/fuzz/run.sh 60
fi

step "All tests passed"
