#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages that dpkg already has are skipped, and `apt-get update`
# runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev
  libfmt-dev libsdl2-dev libimgui-dev liblua5.1-0-dev zlib1g-dev
  libvorbis-dev libogg-dev libstb-dev libglm-dev
  libtinygltf-dev gltfpack
  libvulkan-dev libvulkan-volk-dev glslc spirv-tools
  mesa-vulkan-drivers vulkan-validationlayers vulkan-tools
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev
  xvfb xauth xfonts-base python3 python3-pil python3-cryptography pngcheck sox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
