#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the
# project need. Idempotent: when everything is present it only runs dpkg-query.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config libsdl2-dev libsdl2-image-dev nlohmann-json3-dev
  # the kivmotion tool: argument parsing, the viewer's panels
  libcli11-dev libimgui-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind zlib1g-dev
  # fuzzing and sanitizers with clang
  clang libclang-rt-dev
  # end-to-end tests in a real X window
  xvfb xdotool x11-apps x11-utils imagemagick python3 python3-xlib python3-pil
  libgl1-mesa-dri libglx-mesa0
  # asset generators
  fonts-dejavu-core
  # formatting
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
