#!/usr/bin/env bash
# Builds the game program and starts it; arguments are passed through to hv.
# The program needs the player's own game files (see README.md): without them
# it says so and ends with exit code 1.
#
# A start after a successful build whose sources and Debian packages have not
# changed since goes straight to hv: the stamp "$dir/.run-built" marks that
# build, and only files newer than it (in the source folders, or the dpkg
# database) send the start through the package check and the build again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${HV_BUILD_DIR:-$root/build/release}"
stamp="$dir/.run-built"

# Whether anything the build reads changed after the stamp: a file or a
# folder (a file added or removed) under the source tree's folders, the top
# CMakeLists.txt, or the installed packages. The build folders, the font
# packages and the files a run leaves in the tree's top folder do not count.
changed_since_stamp() {
  [ -f "$stamp" ] || return 0
  [ -x "$dir/bin/hv" ] || return 0
  [ /var/lib/dpkg/status -nt "$stamp" ] && return 0
  local folders=()
  for entry in "$root"/*/; do
    case "$entry" in "$root/build/") continue ;; esac
    folders+=("$entry")
  done
  [ -n "$(find "${folders[@]}" "$root/CMakeLists.txt" -newer "$stamp" -print -quit 2>/dev/null)" ]
}

if changed_since_stamp; then
  # The new stamp is taken before the build, so that a file changed while it
  # runs is seen at the next start.
  mkdir -p "$dir"
  touch "$stamp.new"
  # make_synthetic_game writes a game folder of our own test content to try
  # the program with (README.md); hv-updater beside hv is what the game
  # starts when the player chooses to update.
  HV_BUILD_DIR="$dir" bash "$root/scripts/build.sh" release hv hv-updater make_synthetic_game >&2
  mv -f "$stamp.new" "$stamp"
fi
# On a machine without a GPU the only Vulkan device is a software one, and the
# system's (Debian 12's Mesa 22) lacks descriptor indexing, so it draws fewer
# textures than the tests' device does. When the set-up's current software
# driver is there (.deps/mesa-vulkan, which scripts/install-deps.sh
# --test-driver unpacks), such a run uses it instead and says so. A machine
# with any other device, or a driver list the user chose (VK_ICD_FILENAMES,
# VK_DRIVER_FILES), is left as it is.
use_current_software_driver() {
  [ -z "${VK_ICD_FILENAMES:-}" ] && [ -z "${VK_DRIVER_FILES:-}" ] || return 0
  local icd="$root/.deps/mesa-vulkan/lvp_icd.json"
  [ -f "$icd" ] && command -v vulkaninfo >/dev/null 2>&1 || return 0
  local types
  types="$(vulkaninfo --summary 2>/dev/null | sed -n 's/^[[:space:]]*deviceType[[:space:]]*=[[:space:]]*//p')" || true
  [ -n "$types" ] || return 0
  if printf '%s\n' "$types" | grep -qv '^PHYSICAL_DEVICE_TYPE_CPU'; then return 0; fi
  export VK_ICD_FILENAMES="$icd"
  echo "run.sh: no GPU, only a software Vulkan device: using the set-up's current software driver ($icd)" >&2
}
use_current_software_driver
exec "$dir/bin/hv" "$@"
