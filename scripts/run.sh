#!/usr/bin/env bash
# Builds the game program and runs it; arguments are passed through to hv.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" release hv >&2
exec "$root/build/release/bin/hv" "$@"
