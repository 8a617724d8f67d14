#!/usr/bin/env bash
# Builds the demo and runs it with data/ as its working directory.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target kivmotion-demo
cd data
exec ../build/app/kivmotion-demo
