#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and fuzzes them for SECONDS in
# all (default 60), split in three: the loader (kivmotion_fuzz), seeded from
# the KivMotion files under data/, the sample files of
# kivmotion/motion/testdata/ and the inputs of past findings
# (tests/fuzz/regressions/), first with a small generated sheet image, then
# with the demo's own sheet (data/Images/CharacterSheet.png), so that every
# pose is drawn from real art; then convert's JSON reader
# (kivmotion_json_fuzz), seeded from tests/fuzz/json-seeds/. Fails on any
# crash, sanitizer report, leak, timeout or running out of memory; the input
# that did it is left in build-fuzz/ (crash-*, leak-*, timeout-*, oom-*).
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
cmake --build "$build" --target kivmotion_fuzz kivmotion_json_fuzz -j"$(nproc)"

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
  local target=$1 time=$2 corpus=$3
  shift 3
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/$target" \
    -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$build/" "$@" "$corpus" "${seeds[@]}"
}
# Each part runs at least a second: a -max_total_time of 0 has no end.
at_least_one() { echo $(($1 > 0 ? $1 : 1)); }
first=$(((seconds + 2) / 3))
second=$(((seconds - first + 1) / 2))
third=$((seconds - first - second))
fuzz kivmotion_fuzz "$(at_least_one "$first")" "$corpus" -dict=tests/fuzz/kivmotion.dict
KIVMOTION_FUZZ_SHEET=data/Images/CharacterSheet.png \
  fuzz kivmotion_fuzz "$(at_least_one "$second")" "$corpus" -dict=tests/fuzz/kivmotion.dict
json_corpus="$build/fuzz-json-corpus"
mkdir -p "$json_corpus"
seeds=(tests/fuzz/json-seeds)
fuzz kivmotion_json_fuzz "$(at_least_one "$third")" "$json_corpus" -dict=tests/fuzz/json.dict
echo "tests/fuzz/run.sh: no findings in $seconds seconds"
