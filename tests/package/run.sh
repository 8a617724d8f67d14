#!/usr/bin/env bash
# Installs the run-time from a build tree into a scratch prefix, builds a
# small program against the installed KivMotion package and runs it.
#   tests/package/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$here" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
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
