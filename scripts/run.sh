#!/usr/bin/env bash
# Builds the game program and starts it; arguments are passed through to hv.
# The program needs the player's own game files (see README.md): without them
# it says so and ends with exit code 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${HV_BUILD_DIR:-$root/build/release}"
# make_synthetic_game writes a game folder of our own test content to try the
# program with (README.md); hv-updater beside hv is what the game starts when
# the player chooses to update.
HV_BUILD_DIR="$dir" bash "$root/scripts/build.sh" release hv hv-updater make_synthetic_game >&2
exec "$dir/bin/hv" "$@"
