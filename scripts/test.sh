#!/usr/bin/env bash
# Builds and runs every test: the AddressSanitizer/UndefinedBehaviorSanitizer
# build runs the whole suite, then the ThreadSanitizer build runs the tests
# labelled "tsan" (thread-heavy code), then the fuzz targets must build with
# clang, then the Release build of the programs (hv, the README's run command,
# and the updater hv-updater) must compile without a warning. Exits non-zero
# on any failure.
set -euo pipefail
# Each build goes into its own folder under build/, where the steps below
# look for it: a build folder from the caller's environment would send every
# build into one folder and leave ctest running older binaries. The Release
# step names its folder itself.
unset HV_BUILD_DIR
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

# LeakSanitizer does not follow glibc's __tls_get_addr: the records it kept
# of the dynamic TLS blocks of loaded libraries (the Vulkan driver's and the
# validation layer's) could hold garbage bounds, and its tracer then crashed
# at a test program's exit, the same way for the same program and arguments.
# The blocks are heap memory that glibc reaches from each thread's static
# TLS, so the leak check still scans them.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0"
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
# A runtime folder of the run's own, whatever the session has: the session's
# holds the sockets of its desktop programs (a chat client's presence
# endpoint, the sound server), which no test's program run is to reach.
export XDG_RUNTIME_DIR="$(mktemp -d /tmp/hv-xdg-XXXXXX)"
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

# Memory. Every test carries its measured peak as megabytes of the ctest
# resource "memory" (cmake/HvBuild.cmake: a plain test a few hundred, one
# that makes a Vulkan device about a gigabyte, a run of the game program
# about 2 GB under AddressSanitizer and 3 GB under ThreadSanitizer, the
# largest their own figures of up to 4 GB), so
# ctest starts no more tests together than the pool holds, and never more
# than one per core. The pool is what the machine has available now (other
# work on it included) less a quarter of it, and never less than 4 GB left
# out: the machine keeps room for what else runs on it, and the game backs
# off (and logs an error, which fails its run) when less than 1.5 GB is free
# or its device memory, which on the software device is the system's, is
# 95 % used. The pool holds at least one program run, so a small machine
# runs them one at a time. A test run killed anyway says so ("killed by
# signal 9: most likely out of memory"). Each ctest run logs the tests' measured peak (the sum of their
# resident sizes, shared pages counted once, sampled every second) beside
# the pool: a peak above the pool means some test's figure is too low.
pool_mb=0
# write_memory_pool <build folder>
write_memory_pool() {
  local dir="$1" run_mb avail_mb margin_mb
  run_mb="$(cat "$dir/program-run-mb.txt")"
  avail_mb="$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)"
  margin_mb=$(( avail_mb / 4 ))
  if [ "$margin_mb" -lt 4096 ]; then margin_mb=4096; fi
  pool_mb=$(( avail_mb - margin_mb ))
  if [ "$pool_mb" -lt "$run_mb" ]; then pool_mb="$run_mb"; fi
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"memory": [{"id": "0", "slots": %d}]}]}\n' \
    "$pool_mb" >"$dir/memory-pool.json"
  echo "test.sh: $avail_mb MB of memory available: a pool of $pool_mb MB for the tests ($margin_mb MB kept out), at most $jobs at once" >&2
}
# run_ctest <build folder> [ctest arguments...]: ctest in that folder, a test
# per core within its memory pool (the file write_memory_pool wrote, handed
# to ctest's option for the machine's resources).
run_ctest() {
  local dir="$1"
  shift
  (cd "$dir" && ctest -j "$jobs" --resource-spec-file memory-pool.json --output-on-failure --timeout 600 "$@")
}
# run_tests <build folder> [ctest arguments...]: run_ctest, and when a test
# fails, the end of its output printed again after ctest's summary, where
# the tail of a long run shows it. When every failure was LeakSanitizer's own
# tracer crashing at a program's exit after all its tests had passed (no
# verdict of the tests or of the leak check; scripts/sanitizer_tool_crashes.py
# tells it apart), those programs run once more and their second run stands.
# scripts/memory_peak.py samples this script's processes (ctest and the tests
# below it; nothing else runs meanwhile) until the tests are through.
# Every test process logs its own peak (HV_TEST_PEAK_LOG); the tests whose
# peak was above the figure they were given are named after the run
# (scripts/memory_figures.py makes the build's table of figures from such a
# log: tests/memory_figures.txt, tests/memory_figures_tsan.txt).
run_tests() {
  local status=0 again sampler
  python3 "$root/scripts/memory_peak.py" "$$" "$1/memory-peak-mb.txt" &
  sampler=$!
  rm -f "$1/test-peaks.txt"
  export HV_TEST_PEAK_LOG="$1/test-peaks.txt"
  run_ctest "$@" || status=$?
  if [ "$status" -ne 0 ] && again="$(python3 "$root/scripts/sanitizer_tool_crashes.py" "$1")"; then
    echo "test.sh: LeakSanitizer's tracer crashed at the exit of tests that had passed: running $again again" >&2
    status=0
    run_ctest "$@" -R "$again" || status=$?
  fi
  kill -TERM "$sampler" 2>/dev/null || true
  wait "$sampler" || true
  unset HV_TEST_PEAK_LOG
  echo "test.sh: the tests' measured memory peak: $(cat "$1/memory-peak-mb.txt" 2>/dev/null || echo "?") MB, in a pool of $pool_mb MB" >&2
  if [ -s "$1/test-peaks.txt" ]; then
    python3 "$root/scripts/memory_figures.py" --above "$1" "$1/test-peaks.txt" | sed 's/^/test.sh: above its memory figure: /' >&2 || true
  fi
  if [ "$status" -ne 0 ]; then
    python3 "$root/scripts/failed_test_output.py" "$1" || true
  fi
  return "$status"
}

bash "$root/scripts/build.sh" test
write_memory_pool "$root/build/test"
run_tests "$root/build/test"

bash "$root/scripts/build.sh" tsan
write_memory_pool "$root/build/tsan"
run_tests "$root/build/tsan" -L tsan --no-tests=ignore
# The tests that this run leaves out on purpose, and why.
if compgen -G "$root/build/tsan/tsan-skips/*.txt" >/dev/null; then
  cat "$root"/build/tsan/tsan-skips/*.txt
fi

# The fuzz targets with clang and libFuzzer, built only (the test build above
# replays their seeds): a target that clang no longer compiles or links
# shows here, not at the next fuzzing campaign. Only the targets and the
# libraries they link are built, unoptimised and without debug information.
# Nothing runs them, so the tree (some 4 GB) goes once it has built: a CI
# disk ran out in the Release build that follows. The compiler cache keeps
# the next check's compiles short.
bash "$root/scripts/build.sh" fuzz-check hv_fuzz_all
rm -rf "$root/build/fuzz-check"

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
echo "test.sh: the build folders now take $(du -sh "$root/build" | cut -f1)" >&2
