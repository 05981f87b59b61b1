// Name hash and log line speed, each beside a reference measured in the same
// run: CityHash64 against memcpy of the same buffer, HashName48 against
// CityHash64 of the same bytes, a log line against a bare fprintf + fflush.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/scratch_folder.h"
#include "core/log.h"
#include "core/name_hash.h"

namespace {

std::vector<unsigned char> Buffer(std::size_t n) {
  std::vector<unsigned char> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 131 + 7);
  return b;
}

void BM_Memcpy1MiB(benchmark::State& state) {
  const auto src = Buffer(1 << 20);
  std::vector<unsigned char> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_Memcpy1MiB);

void BM_CityHash64_1MiB(benchmark::State& state) {
  const auto src = Buffer(1 << 20);
  const std::uint64_t expected = hv::CityHash64(src.data(), src.size());
  for (auto _ : state) {
    // The input is opaque to the compiler each time, so the hash is computed
    // in every iteration, and every result is checked.
    benchmark::DoNotOptimize(src.data());
    benchmark::ClobberMemory();
    const std::uint64_t hash = hv::CityHash64(src.data(), src.size());
    benchmark::DoNotOptimize(hash);
    if (hash != expected) {
      state.SkipWithError("the hash of the same bytes changed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_CityHash64_1MiB);

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (std::size_t n = 8; n <= 64; n += 4) names.push_back(std::string(n, 'a') + std::to_string(n));
  return names;
}

void BM_CityHash64_Names(benchmark::State& state) {
  const auto names = Names();
  std::uint64_t expected = 0;
  for (const auto& n : names) expected ^= hv::CityHash64(n.c_str(), n.size() + 1);
  for (auto _ : state) {
    std::uint64_t all = 0;
    for (const auto& n : names) {
      benchmark::DoNotOptimize(n.data());
      all ^= hv::CityHash64(n.c_str(), n.size() + 1);
    }
    benchmark::DoNotOptimize(all);
    if (all != expected) {
      state.SkipWithError("the hashes of the same names changed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_CityHash64_Names);

void BM_HashName48_Names(benchmark::State& state) {
  const auto names = Names();
  std::uint64_t expected = 0;
  for (const auto& n : names) expected ^= hv::HashName48(n);
  for (auto _ : state) {
    std::uint64_t all = 0;
    for (const auto& n : names) {
      benchmark::DoNotOptimize(n.data());
      all ^= hv::HashName48(n);
    }
    benchmark::DoNotOptimize(all);
    if (all != expected || (all >> 48) != 0) {
      state.SkipWithError("the hashes of the same names changed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_HashName48_Names);

// Both files lie in a folder of the benchmark's own, removed at exit.
const hv::bench::ScratchFolder kFolder("hv-bench-log");
const std::filesystem::path kLogFile = kFolder / "log.txt";
const std::filesystem::path kRefFile = kFolder / "ref.txt";
const std::string kText = "vfs: package /Assets/levels/f100/f100_main.fpk loaded in 1.234 ms";

// The error stream goes to /dev/null for both, so only our own work differs.
void QuietStderr() { static const bool done = std::freopen("/dev/null", "w", stderr) != nullptr; (void)done; }

void BM_FprintfFlush(benchmark::State& state) {
  QuietStderr();
  std::FILE* f = std::fopen(kRefFile.c_str(), "w");
  if (f == nullptr) {
    state.SkipWithError("cannot open the reference file");
    return;
  }
  for (auto _ : state) {
    if (std::fprintf(f, "[%9.3f] %-5s %s\n", 1.5, "info", kText.c_str()) < 0 || std::fflush(f) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfFlush);

void BM_LogLine(benchmark::State& state) {
  QuietStderr();
  hv::OpenLog(kLogFile);
  for (auto _ : state) hv::LogLine(hv::kLogInfo, kText);
  // The log opens its file silently or not at all; without it the lines
  // would only go to the error stream and look fast.
  std::error_code ec;
  if (std::filesystem::file_size(kLogFile, ec) < kText.size() || ec) state.SkipWithError("no log file written");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine);

}  // namespace
