#!/usr/bin/env bash
# Regenerates the README's pictures of the kivmotion tool from a build:
#   docs/walk-strip.png  the demo character's "walk", one play, by `kivmotion render`
#   docs/view.png        `kivmotion view` on the demo's file, under Xvfb
#   docs/edit.png        `kivmotion edit` on the demo's file, a part chosen, under Xvfb
# The demo's own screenshot, docs/screenshot.png, is made by tools/screenshot.py.
#
#   tools/make-docs-images.sh [BUILD_DIR]     (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build}")
tool=$build/tools/kivmotion/kivmotion
if [[ ! -x $tool ]]; then
  echo "no $tool: build first (cmake --build ${1:-build})" >&2
  exit 1
fi

# Every other update of one walk cycle, 11 frames a row, the feet near the
# bottom of each cell.
(cd data && "$tool" render Animations/KivBreath1.txt --anim walk --sheet KivSheet --frames 22 \
  --speed 2 --size 120x210 --origin 60,24 --color 2b3a4aff --strip ../docs/walk-strip.png \
  --columns 11)
echo docs/walk-strip.png

tools/view_screenshot.py --tool "$tool" --output docs/view.png
tools/edit_screenshot.py --tool "$tool" --output docs/edit.png
