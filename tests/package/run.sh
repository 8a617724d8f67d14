#!/usr/bin/env bash
# Installs the run-time from a build tree into a scratch prefix and uses it as
# a game would, from projects outside the tree, three ways:
# - a consumer program and the examples, built once with CMake
#   (find_package(KivMotion), KivMotion::KivMotion) and once with pkg-config
#   only (c++ ... $(pkg-config --cflags --libs kivmotion));
# - the consumer built with the run-time as a subproject (add_subdirectory)
#   of a copy of the source, with the packages of the tool and the tests
#   hidden from CMake: only the run-time's libraries are built, no cache
#   value of the game is set, and the game's install holds only its own files;
# - the installed headers are exactly the tree's outside internal/ folders;
# - the consumer runs; headless writes the same PNG bytes on every run and
#   from both builds; minimal, crowd and the README's shortest loop start on
#   SDL's dummy video driver and end with status 0 on SIGTERM, which SDL
#   turns into a quit event.
#   tests/package/run.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "${2:-$here/../..}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

fail() { echo "package test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# Every run-time include in the tree names the file at that path from the
# root: the source tree needs no links or generated headers to be read.
while read -r name; do
  [[ -f "$source_dir/$name" ]] || fail "an include names $name, which is not in the tree"
done < <(cd "$source_dir" && grep -rhoE --include='*.h' --include='*.cpp' \
  '#include [<"]kivmotion/[^">]+[">]' kivmotion app tools examples tests bench |
  sed -E 's/#include [<"]//; s/[">]$//' | sort -u)

# Headers live under include/kivmotion/ only, and they are exactly the
# run-time's headers outside internal/ folders and tests.
for entry in "$prefix"/include/*; do
  [[ "$(basename "$entry")" == kivmotion ]] || fail "unexpected $entry in include/"
done
installed=$(cd "$prefix/include" && find kivmotion -type f | sort)
public=$(cd "$source_dir" && find kivmotion -name '*.h' -not -path '*/internal/*' \
  -not -path '*/testdata/*' -not -name '*_test*' | sort)
if [[ "$installed" != "$public" ]]; then
  diff <(echo "$public") <(echo "$installed") >&2 || true
  fail "the installed headers (right) differ from the tree's public ones (left)"
fi
# The umbrella header includes every installed header, and every header it
# includes is installed.
umbrella="$prefix/include/kivmotion/kivmotion.h"
for header in "$prefix"/include/kivmotion/*/*.h "$prefix/include/kivmotion/version.h"; do
  name=${header#"$prefix/include/"}
  grep -q "^#include \"$name\"" "$umbrella" || fail "kivmotion.h does not include $name"
done
for name in $(sed -n 's/^#include "\(kivmotion\/.*\)"$/\1/p' "$umbrella"); do
  [[ -e "$prefix/include/$name" ]] || fail "kivmotion.h includes $name, which is not installed"
done

# --- CMake ---------------------------------------------------------------
cmake -S "$here" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
cmake -S "$source_dir/examples" -B "$scratch/examples-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/examples-cmake" --parallel 3 >/dev/null

# --- pkg-config only -------------------------------------------------------
pc_file=$(find "$prefix" -name kivmotion.pc)
[[ -n "$pc_file" ]] || fail "kivmotion.pc not installed"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc_file")
flags=$(pkg-config --cflags --libs kivmotion)
[[ "$(pkg-config --modversion kivmotion)" == "$(sed -n 's/^Version: //p' "$build/kivmotion.pc")" ]] ||
  fail "pkg-config version differs from the build's"
mkdir -p "$scratch/examples-pc"
# The README's shortest loop, so that it stays a working program: the first
# C++ block of "Use it in your game". One awk over the whole file: an awk
# that stopped reading early would end the writer of a pipe with SIGPIPE,
# which pipefail turns into a silent failure of this script.
awk '/^## / { section = ($0 == "## Use it in your game") }
     section && !done && /^```cpp$/ { inside = 1; next }
     inside && /^```$/ { inside = 0; done = 1 }
     inside' "$source_dir/README.md" > "$scratch/readme.cpp"
grep -q 'hero.Draw' "$scratch/readme.cpp" || fail "no loop found in the README"
# shellcheck disable=SC2086
c++ -std=c++17 "$scratch/readme.cpp" $flags -o "$scratch/readme" &
readme_pid=$!
# The four programs compile side by side.
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++17 -Wall -Wextra -Werror "$here/consumer.cpp" $flags -o "$scratch/consumer-pc" &
compiles=($!)
for example in minimal crowd headless; do
  # shellcheck disable=SC2086
  c++ -std=c++17 -Wall -Wextra "$source_dir/examples/$example.cpp" $flags \
    -o "$scratch/examples-pc/$example" &
  compiles+=($!)
done
for pid in "${compiles[@]}" "$readme_pid"; do
  wait "$pid" || fail "a pkg-config build failed"
done

# --- Subproject -----------------------------------------------------------
# A copy of the source as a game keeps it, in extern/kivmotion, without any
# build folder; the packages that only the tool, the tests and the benchmarks
# need are hidden, and no build type is given.
game="$scratch/game"
mkdir -p "$game/extern/kivmotion"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude=./.deps -cf - . |
  tar -C "$game/extern/kivmotion" -xf -
hidden=()
for package in CLI11 nlohmann_json GTest benchmark PkgConfig ZLIB; do
  hidden+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
done
cmake -S "$here" -B "$game/build" -DKIVMOTION_SOURCE="$game/extern/kivmotion" "${hidden[@]}" \
  >"$game/configure.log" 2>&1 || { cat "$game/configure.log" >&2; fail "subproject configure failed"; }
grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$game/build/CMakeCache.txt" ||
  fail "the subproject set the game's CMAKE_BUILD_TYPE"
cmake --build "$game/build" --parallel 3 >/dev/null
built=$(cd "$game/build" && find . -type f \( -name '*.a' -o -name '*.so' -o -perm -u+x \) \
  -not -path '*/CMakeFiles/*' -printf '%f\n' | sort | tr '\n' ' ')
expected="consumer libkivmotion_core.a libkivmotion_math.a libkivmotion_motion.a \
libkivmotion_playback.a libkivmotion_render.a "
[[ "$built" == "$expected" ]] || fail "the subproject built: $built; expected only: $expected"
cmake --install "$game/build" --prefix "$game/prefix" >/dev/null
game_files=$(cd "$game/prefix" && find . -type f | sort | tr '\n' ' ')
[[ "$game_files" == "./bin/consumer " ]] || fail "the game's install holds: $game_files"

# --- Runs ----------------------------------------------------------------
cat > "$scratch/tiny.txt" <<'KIV'
SPRITESHEET_FILENAME,none.png
TOTAL_NUM_PARTS,1
ROOT_INDEX,0
NUM_ANIMATIONS,1
PART_INDEX,0
PART_NAME,body
PART_RECTANGLE,0,0,4,4
LOCAL_POINTS_M1M2M3M4,-2,-2,2,-2,2,2,-2,2
PART_PARENT,0
ANIMATION_NAME,idle
ANIMATION_NUMBER,0
ANIMATION_KEY_COUNT,2
LOOPING,
KEY,0
TIME,0
PART,0
ORDER,0
K_SCALE,1,1
K_ROT,0
K_POS,0,0
K_ALPHA,1
KEY,1
TIME,1000
PART,0
ORDER,0
K_SCALE,1,1
K_ROT,0
K_POS,10,0
K_ALPHA,1
KIV
cd "$scratch"
"$scratch/consumer/consumer" tiny.txt
"$scratch/consumer-pc" tiny.txt
"$game/build/consumer" tiny.txt

cp -r "$source_dir/data" "$scratch/data"
cd "$scratch/data"
for examples in examples-cmake examples-pc; do
  for run in 1 2; do
    "$scratch/$examples/headless" Animations/KivBreath1.txt KivSheet walk 30 "$scratch/$examples-$run.png"
  done
  "$scratch/$examples/headless" --quads Animations/KivBreath1.txt KivSheet walk 30 \
    "$scratch/$examples-quads.png"
done
cmp "$scratch/examples-cmake-1.png" "$scratch/examples-cmake-2.png"
cmp "$scratch/examples-cmake-1.png" "$scratch/examples-pc-1.png"
cmp "$scratch/examples-cmake-quads.png" "$scratch/examples-pc-quads.png"

# A windowed example runs until it is told to quit.
# SDL turns SIGTERM into a quit event only once it has installed its handler,
# so the signal waits for the handler (bit 15 of SigCgt), however slowly the
# program starts on a loaded machine.
catches_term() {
  local mask
  mask=$(sed -n 's/^SigCgt:\t*//p' "/proc/$1/status" 2>/dev/null) || return 1
  [[ -n "$mask" ]] && (((16#$mask >> 14) & 1))
}
run_until_term() {
  "$@" &
  local pid=$!
  local waited=0
  until catches_term "$pid"; do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; fail "$* ended early"; }
    ((waited++ < 300)) || fail "$* installed no SIGTERM handler in 30 seconds"
    sleep 0.1
  done
  sleep 1
  kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; fail "$* ended early"; }
  kill -TERM "$pid"
  wait "$pid" || fail "$* ended with status $? on SIGTERM"
}
for examples in examples-cmake examples-pc; do
  run_until_term "$scratch/$examples/minimal" Animations/KivBreath1.txt
  run_until_term "$scratch/$examples/crowd"
done
run_until_term "$scratch/readme"
echo "package test: passed"
