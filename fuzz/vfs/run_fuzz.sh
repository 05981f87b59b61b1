#!/usr/bin/env bash
# Builds the archive readers' and the data pack's fuzz targets with clang and libFuzzer and runs
# each for a while on its seed folder.
#   fuzz/vfs/run_fuzz.sh [seconds per target, default 60]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
dir="${HV_BUILD_DIR:-$root/build/fuzz}"
targets=(psarc_fuzz qar_fuzz fpk_fuzz data_pack_fuzz descramble_file_fuzz descramble_entry_fuzz)
HV_BUILD_DIR="$dir" bash "$root/scripts/build.sh" fuzz "${targets[@]}"
for t in "${targets[@]}"; do
  work="$(mktemp -d)"
  echo "== $t for ${seconds}s"
  # New inputs go to a scratch folder; the committed seed folder stays small.
  "$dir/bin/$t" -max_total_time="$seconds" -print_final_stats=1 "$work" "$root/fuzz/corpus/$t"
  rm -rf "$work"
done
