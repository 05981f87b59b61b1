#!/usr/bin/env bash
# Builds and runs every test: the AddressSanitizer/UndefinedBehaviorSanitizer
# build runs the whole suite, then the ThreadSanitizer build runs the tests
# labelled "tsan" (thread-heavy code), then the fuzz targets must build with
# clang, then the Release build of the programs (hv, the README's run command,
# and the updater hv-updater) must compile without a warning. Exits non-zero
# on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
# Vulkan tests run on Mesa's software device with the validation layer on:
# the lavapipe of a current Mesa (descriptor indexing, ray tracing), which
# install-deps.sh --test-driver unpacks into .deps/mesa-vulkan; the system's
# drivers stay as they are and the game program keeps using them. Without
# that driver the test command fails here.
bash "$root/scripts/install-deps.sh" --test-driver
export VK_ICD_FILENAMES="$root/.deps/mesa-vulkan/lvp_icd.json"
unset VK_DRIVER_FILES
export MESA_SHADER_CACHE_DISABLE=true
# ctest runs a test process per core already; the software device's own
# rasterizer threads (one per core by default) would oversubscribe the machine
# many times over while the heavy program runs share it.
export LP_NUM_THREADS="${LP_NUM_THREADS:-2}"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$(mktemp -d /tmp/hv-xdg-XXXXXX)"
  chmod 700 "$XDG_RUNTIME_DIR"
fi

# The program runs of the test build (the game under AddressSanitizer, near
# 500 MB, on the software device) take a gigabyte or more each, and ctest
# starts the longest tests together: a test per core ran a 24 GB machine out
# of memory (runs were killed or logged "low on system memory"), and at one
# test per 2 GB LeakSanitizer's exit check crashed in a Vulkan test that
# started beside them. One test per 3 GB of memory, at most one per core.
mem_gb="$(awk '/^MemTotal:/ {print int($2 / 1048576)}' /proc/meminfo)"
asan_jobs=$(( mem_gb / 3 ))
if [ "$asan_jobs" -gt "$jobs" ]; then asan_jobs="$jobs"; fi
if [ "$asan_jobs" -lt 1 ]; then asan_jobs=1; fi

bash "$root/scripts/build.sh" test
(cd "$root/build/test" && ctest -j "$asan_jobs" --output-on-failure --timeout 600)

bash "$root/scripts/build.sh" tsan
# A program run under ThreadSanitizer takes several times its normal memory;
# a test per core ran a 24 GB machine out of memory (the runs then log "low on
# system memory" or are killed). One test per 3 GB of memory, at most one per
# core.
tsan_jobs=$(( mem_gb / 3 ))
if [ "$tsan_jobs" -gt "$jobs" ]; then tsan_jobs="$jobs"; fi
if [ "$tsan_jobs" -lt 1 ]; then tsan_jobs=1; fi
(cd "$root/build/tsan" && ctest -j "$tsan_jobs" --output-on-failure --timeout 600 -L tsan --no-tests=ignore)
# The tests that this run leaves out on purpose, and why.
if compgen -G "$root/build/tsan/tsan-skips/*.txt" >/dev/null; then
  cat "$root"/build/tsan/tsan-skips/*.txt
fi

# The fuzz targets with clang and libFuzzer, built only (the test build above
# replays their seeds): a target that clang no longer compiles or links
# shows here, not at the next fuzzing campaign. Only the targets and the
# libraries they link are built, unoptimised and without debug information.
bash "$root/scripts/build.sh" fuzz-check hv_fuzz_all

# The optimiser finds warnings that the test builds do not see. This reuses
# build/release, which scripts/run.sh makes: only what is compiled here shows
# its warnings, so a fresh tree (as in CI) checks every file of the program.
release_log="$(mktemp /tmp/hv-release-build-XXXXXX)"
HV_BUILD_DIR="$root/build/release" bash "$root/scripts/build.sh" release hv hv-updater make_synthetic_game 2>&1 | tee "$release_log"
if grep -q "warning:" "$release_log"; then
  rm -f "$release_log"
  echo "test.sh: the Release build has compiler warnings (above)" >&2
  exit 1
fi
rm -f "$release_log"
