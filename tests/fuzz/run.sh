#!/usr/bin/env bash
# Builds the loader's libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, then fuzzes it for SECONDS
# (default 60), seeded from the KivMotion files under data/ and the sample
# files of kivmotion/motion/testdata/ and the inputs of past findings
# (tests/fuzz/regressions/): the first half with a small generated sheet
# image, the second with the demo's own sheet (data/Images/CharacterSheet.png),
# so that every pose is drawn from real art. Fails on any crash, sanitizer
# report, leak, timeout or running out of memory; the input that did it is
# left in build-fuzz/ (crash-*, leak-*, timeout-*, oom-*).
#
#   tests/fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
if [[ ! "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: tests/fuzz/run.sh [SECONDS]" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null; then
  echo "tests/fuzz/run.sh: clang++ is needed to build the fuzzer" >&2
  exit 1
fi

build=build-fuzz
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVMOTION_BUILD_FUZZERS=ON \
  -DKIVMOTION_BUILD_BENCHMARKS=OFF -DKIVMOTION_SANITIZE=address,undefined,fuzzer-no-link \
  >/dev/null
cmake --build "$build" --target kivmotion_fuzz -j"$(nproc)"

corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
seeds=()
for folder in data/Animations kivmotion/motion/testdata tests/fuzz/regressions; do
  if [[ -d "$folder" ]]; then
    seeds+=("$folder")
  fi
done

# stdout is closed for the target (-close_fd_mask=1): the loader prints a
# line for most malformed inputs. libFuzzer reports on stderr.
fuzz() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/kivmotion_fuzz" \
    -max_total_time="$1" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=1 -dict=tests/fuzz/kivmotion.dict -print_final_stats=1 \
    -artifact_prefix="$build/" "$corpus" "${seeds[@]}"
}
# Each half runs at least a second: a -max_total_time of 0 has no end.
first=$(((seconds + 1) / 2))
fuzz "$((first > 0 ? first : 1))"
KIVMOTION_FUZZ_SHEET=data/Images/CharacterSheet.png fuzz "$((seconds - first > 0 ? seconds - first : 1))"
echo "tests/fuzz/run.sh: no findings in $seconds seconds"
