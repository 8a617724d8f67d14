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

# Dear ImGui's SDL_Renderer backend comes as source among the package's
# examples in /usr/share/doc. Where dpkg is told to leave that folder out
# (a path-exclude in /etc/dpkg/dpkg.cfg.d/, as on slim images), the source is
# taken from the package file itself into .deps/, where the build looks next.
backend=imgui_impl_sdlrenderer.cpp
backend_doc=/usr/share/doc/libimgui-dev/examples/backends
backend_local=$(cd "$(dirname "$0")/.." && pwd)/.deps/imgui-backends
unpack_imgui_backend() {
  [[ -e "$backend_doc/$backend" || -e "$backend_local/$backend" ]] && return 0
  echo "Unpacking $backend from the libimgui-dev package into $backend_local"
  local scratch
  scratch=$(mktemp -d)
  chmod 755 "$scratch" # apt-get downloads as its own user
  (cd "$scratch" && apt-get download libimgui-dev >/dev/null)
  dpkg-deb --fsys-tarfile "$scratch"/libimgui-dev_*.deb |
    tar -x -C "$scratch" ".$backend_doc/$backend"
  mkdir -p "$backend_local"
  mv "$scratch$backend_doc/$backend" "$backend_local/$backend"
  rm -rf "$scratch"
}

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
unpack_imgui_backend
