#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test,
# then the npm packages that hold the program's font files (SIL OFL faces,
# see the README) into .deps/font-packages of the source tree, outside src.
# Idempotent: packages that dpkg already has are skipped, `apt-get update`
# runs only when something is missing, and npm runs only when a font package
# is missing or at another version. All of it is checked in one dpkg query,
# so a run that finds everything in place takes a fraction of a second.
#
# With --test-driver (the test command) it also brings the tests' Vulkan
# device: a current Mesa software driver, from Debian's bookworm-backports,
# into .deps/mesa-vulkan (see test_driver below). The machine's own apt
# sources and installed drivers are not touched; the game program keeps
# using the system's drivers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
test_driver=0
for arg in "$@"; do
  case "$arg" in
    --test-driver) test_driver=1 ;;
    *) echo "install-deps: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev
  libfmt-dev libsdl2-dev libimgui-dev liblua5.1-0-dev zlib1g-dev
  libvorbis-dev libogg-dev libstb-dev libglm-dev
  libtinygltf-dev gltfpack
  libvulkan-dev libvulkan-volk-dev glslc spirv-tools
  directx-headers-dev libvkd3d-dev
  mesa-vulkan-drivers vulkan-validationlayers vulkan-tools
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev libssl-dev
  xvfb xauth xfonts-base zenity python3 python3-pil python3-cryptography pngcheck sox espeak-ng desktop-file-utils
  libsbc-dev sbc-tools
  libopenxr-loader1 libopenxr-dev openxr-layer-corevalidation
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

# The tests' Vulkan device: lavapipe of Debian's bookworm-backports Mesa
# (Vulkan 1.4, descriptor indexing and ray tracing, which the stable
# release's Mesa lacks). apt fetches the package by name through a package
# list of our own (its lists, cache and status under a scratch folder, the
# machine's sources and its dpkg database left alone), checks it against the
# signed release files as for any package, and dpkg-deb unpacks it; only
# the driver library, its licence and an ICD file naming the unpacked
# library stay, in .deps/mesa-vulkan. Everything is made in a scratch folder
# and moved into place whole, so a failed or interrupted fetch leaves nothing
# that a later run would take for a driver. The function runs on the left
# of `||`, where `set -e` does not hold, so every step that makes a file
# checks its own failure. The driver links against the system's libdrm
# and LLVM 15, which mesa-vulkan-drivers above brings.
test_driver() {
  local want="25.0.7-2~bpo12+1"
  local dir="$root/.deps/mesa-vulkan"
  local icd="$dir/lvp_icd.json"
  # A driver stays only when it was fetched for the version wanted now (its
  # `wanted` file: `version` may be a newer one the archive offered instead,
  # and comparing that would fetch again at every run). A folder of an earlier
  # script, without that file, counts as fetched for the version it holds.
  if [ -f "$dir/version" ] && [ -f "$icd" ] && [ -f "$dir/libvulkan_lvp.so" ]; then
    local had
    if [ -f "$dir/wanted" ]; then had="$(cat "$dir/wanted")"; else had="$(cat "$dir/version")"; fi
    [ "$had" = "$want" ] && return 0
    echo "install-deps: the tests' Vulkan driver in $dir was fetched for mesa-vulkan-drivers $had; fetching $want"
  fi
  local fail="install-deps: the tests' Vulkan driver (mesa-vulkan-drivers from Debian's bookworm-backports) could not be fetched"
  local work
  work="$(mkdir -p "$root/.deps" && mktemp -d "$root/.deps/mesa-vulkan.fetch-XXXXXX")" ||
    { echo "$fail: no scratch folder in $root/.deps" >&2; return 1; }
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" RETURN
  { mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/unpacked" "$work/out" &&
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-backports main" \
      > "$work/apt/sources.list" &&
    : > "$work/apt/status"; } ||
    { echo "$fail: the scratch folder $work could not be laid out" >&2; return 1; }
  local apt_opts=(-q -o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
                  -o "Dir::State::status=$work/apt/status" -o Debug::NoLocking=1
                  -o APT::Sandbox::User=root -o APT::Architecture=amd64)
  # apt-get update ends well when a source cannot be reached (it only warns):
  # what counts is whether the list arrived.
  if ! apt-get "${apt_opts[@]}" update > "$work/apt.log" 2>&1 ||
     ! compgen -G "$work/apt/lists/*bookworm-backports_main_binary-amd64_Packages*" > /dev/null; then
    echo "$fail: the package list did not download ($(grep -m1 -E '^(E|W):' "$work/apt.log" || echo 'apt-get update failed'))" >&2
    return 1
  fi
  # The version the tests were measured on; a newer one only where the
  # archive no longer carries it.
  local version="$want"
  if ! apt-cache "${apt_opts[@]}" show "mesa-vulkan-drivers=$want" > /dev/null 2>&1; then
    version="$(apt-cache "${apt_opts[@]}" policy mesa-vulkan-drivers 2>/dev/null | awk '/Candidate:/ {print $2}')"
    if [ -z "$version" ] || [ "$version" = "(none)" ] || [ "${version%%.*}" -lt 25 ] 2>/dev/null; then
      echo "$fail: bookworm-backports has no mesa-vulkan-drivers of version 25 or newer" >&2
      return 1
    fi
    echo "install-deps: mesa-vulkan-drivers $want is gone from bookworm-backports; taking $version" >&2
  fi
  if ! (cd "$work" && apt-get "${apt_opts[@]}" download "mesa-vulkan-drivers=$version" > "$work/download.log" 2>&1); then
    echo "$fail: the download of $version failed ($(grep -m1 -E '^(E|W):' "$work/download.log" || echo 'apt-get download failed'))" >&2
    return 1
  fi
  local deb
  deb="$(ls "$work"/mesa-vulkan-drivers_*.deb 2>/dev/null | head -n1)"
  if [ -z "$deb" ] || ! dpkg-deb -x "$deb" "$work/unpacked" 2> "$work/unpack.log"; then
    echo "$fail: the package file would not unpack ($(head -n1 "$work/unpack.log" 2>/dev/null))" >&2
    return 1
  fi
  local lib="$work/unpacked/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so"
  if [ ! -f "$lib" ]; then
    echo "$fail: the package holds no libvulkan_lvp.so" >&2
    return 1
  fi
  local api
  # The package names its ICD file after the architecture
  # (lvp_icd.x86_64.json); any lvp_icd*.json of it will do.
  api="$(sed -n 's/.*"api_version": *"\([0-9.]*\)".*/\1/p' "$work"/unpacked/usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n1)"
  cp "$lib" "$work/out/libvulkan_lvp.so" ||
    { echo "$fail: the driver library could not be copied out of the package" >&2; return 1; }
  cp "$work/unpacked/usr/share/doc/mesa-vulkan-drivers/copyright" "$work/out/copyright" 2>/dev/null || true
  cat > "$work/out/lvp_icd.json" <<EOF ||
{
    "file_format_version": "1.0.0",
    "ICD": {
        "library_path": "$dir/libvulkan_lvp.so",
        "api_version": "${api:-1.4.305}"
    }
}
EOF
    { echo "$fail: the ICD file could not be written" >&2; return 1; }
  { echo "$version" > "$work/out/version" && echo "$want" > "$work/out/wanted"; } ||
    { echo "$fail: the version file could not be written" >&2; return 1; }
  rm -rf "$dir" || { echo "$fail: the old $dir could not be removed" >&2; return 1; }
  mv "$work/out" "$dir" || { echo "$fail: the driver could not be moved into $dir" >&2; return 1; }
  echo "install-deps: the tests' Vulkan driver is lavapipe of mesa-vulkan-drivers $version, in $dir"
}

if [ "$test_driver" -eq 1 ]; then
  test_driver || exit 1
fi
