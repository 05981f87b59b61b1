#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh <kind> [ninja targets...]
# kinds: release (the programs hv and hv-updater), test (ASan+UBSan, tests),
# tsan (ThreadSanitizer tests), fuzz (clang with libFuzzer), fuzz-check (the
# fuzz build unoptimised and without debug information, in half the compile
# time: only to see that every fuzz target still compiles and links with
# clang; scripts/test.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-release}"
shift || true
bash "$root/scripts/install-deps.sh"

dir="${HV_BUILD_DIR:-$root/build/$kind}"
# The compiler cache keys paths inside the tree relative to the build folder,
# so a clone in another folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
args=(-G Ninja -S "$root" -B "$dir")
# The test builds name a release-hosting service of their own (a host that
# can never resolve, so no test reaches the network), so that the updater's
# self-test finds the build's query address as a release build must have it.
test_hosts=(-DHV_UPDATE_API_HOST=api.releases.invalid
            -DHV_UPDATE_RELEASE_QUERY_URL=https://api.releases.invalid/repos/halvane/halvane-pc/releases/latest)
# The sanitizer builds link some three hundred test programs, each with the
# libraries it uses: with full debug information the test tree alone took
# over 20 GB and a CI disk ran out. Their debug information is line tables
# and function names (-g1: what a sanitizer report or a debugger's stack
# needs, without the variables), and every gcc build compresses its debug
# sections (-gz, in objects and linked programs alike). Their programs are
# position-independent and the sanitizers' tables hold millions of pointers,
# each a relative relocation of 24 bytes in the plain form: packed
# (pack-relative-relocs, read by glibc 2.36 and later) they take a few bits
# each, which makes each sanitizer program about a quarter smaller. The
# Release build keeps the plain form, which older systems' loaders read.
packed="-gz -Wl,-z,pack-relative-relocs"
case "$kind" in
  release) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG -gz"
                  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG -gz" -DCMAKE_EXE_LINKER_FLAGS=-gz) ;;
  test)    args+=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -gz -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -gz -O1"
                  -DCMAKE_EXE_LINKER_FLAGS="$packed" -DHV_SANITIZE=ON "${test_hosts[@]}") ;;
  tsan)    args+=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -gz -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -gz -O1"
                  -DCMAKE_EXE_LINKER_FLAGS="$packed" -DHV_TSAN=ON -DHV_BENCH=OFF "${test_hosts[@]}") ;;
  fuzz)    args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                  -DHV_FUZZ=ON -DHV_SANITIZE=ON -DHV_TESTS=OFF -DHV_BENCH=OFF) ;;
  fuzz-check)
           args+=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,pack-relative-relocs
                  -DHV_FUZZ=ON -DHV_SANITIZE=ON -DHV_TESTS=OFF -DHV_BENCH=OFF) ;;
  *) echo "unknown build kind '$kind'" >&2; exit 2 ;;
esac
if [ ! -f "$dir/build.ninja" ]; then
  cmake "${args[@]}" >/dev/null
fi
cmake --build "$dir" -j "${HV_JOBS:-$(nproc)}" ${1:+--target "$@"}
