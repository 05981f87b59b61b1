#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test,
# then the npm packages that hold the program's font files (SIL OFL faces,
# see the README) into .deps/font-packages of the source tree, outside src.
# Idempotent: packages that dpkg already has are skipped, `apt-get update`
# runs only when something is missing, and npm runs only when a font package
# is missing or at another version. All of it is checked in one dpkg query,
# so a run that finds everything in place takes a fraction of a second.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev
  libfmt-dev libsdl2-dev libimgui-dev liblua5.1-0-dev zlib1g-dev
  libvorbis-dev libogg-dev libstb-dev libglm-dev
  libtinygltf-dev gltfpack
  libvulkan-dev libvulkan-volk-dev glslc spirv-tools
  mesa-vulkan-drivers vulkan-validationlayers vulkan-tools
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev libssl-dev
  xvfb xauth xfonts-base zenity python3 python3-pil python3-cryptography pngcheck sox desktop-file-utils
  libsbc-dev sbc-tools
  libfreetype-dev libharfbuzz-dev libfribidi-dev libicu-dev fonts-arphic-gkai00mp
)

# One query for all packages: a package dpkg does not know is not listed.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  [ "$status" = "install ok installed" ] && installed["$name"]=1
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then
    missing+=("$p")
  fi
done

# npm may come with another Node.js package than Debian's npm.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Font packages by name at pinned versions; the build copies their Regular
# faces into the program's fonts folder (cmake/HvFonts.cmake).
font_packages=(
  @expo-google-fonts/noto-sans@0.4.2
  @expo-google-fonts/noto-sans-sc@0.4.3
  @expo-google-fonts/noto-kufi-arabic@0.4.3
  @expo-google-fonts/noto-naskh-arabic@0.4.5
  @expo-google-fonts/marck-script@0.4.1
  @expo-google-fonts/yomogi@0.4.1
  @expo-google-fonts/aref-ruqaa@0.4.1
)
font_dir="$root/.deps/font-packages"
font_missing=0
for package in "${font_packages[@]}"; do
  name="${package%@*}"
  version="${package##*@}"
  manifest="$font_dir/node_modules/$name/package.json"
  if [ ! -f "$manifest" ] || ! grep -q "\"version\": \"$version\"" "$manifest"; then
    font_missing=1
  fi
done
if [ "$font_missing" -eq 1 ]; then
  echo "install-deps: installing the font packages into $font_dir"
  mkdir -p "$font_dir"
  npm install --prefix "$font_dir" --no-save --no-audit --no-fund --ignore-scripts "${font_packages[@]}"
fi
