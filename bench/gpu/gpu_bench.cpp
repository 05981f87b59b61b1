// Read as ratios to the reference of the same run: a plain memcpy of the same
// bytes for the hash and the file check, and an uncontended mutex lock plus a
// map insert for the trace's bind.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "gpu/vk/address_trace.h"
#include "gpu/vk/pipeline_cache_file.h"
#include "gpu/vk/pipeline_saver.h"

namespace {

constexpr std::size_t kBytes = 16u << 20;

std::vector<std::uint8_t> Data() {
  std::vector<std::uint8_t> v(kBytes);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  return v;
}

void BM_Reference_Memcpy16MiB(benchmark::State& state) {
  const std::vector<std::uint8_t> src = Data();
  std::vector<std::uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_Reference_Memcpy16MiB);

void BM_HashCacheData16MiB(benchmark::State& state) {
  const std::vector<std::uint8_t> src = Data();
  // Every timed hash is compared with the first one, and the input is made
  // opaque each time so the call cannot be hoisted out of the loop.
  const std::uint64_t expected = hv::vk::HashCacheData(src);
  for (auto _ : state) {
    benchmark::DoNotOptimize(src.data());
    benchmark::ClobberMemory();
    const std::uint64_t hash = hv::vk::HashCacheData(src);
    benchmark::DoNotOptimize(hash);
    if (hash != expected) {
      state.SkipWithError("the hash of the same bytes changed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_HashCacheData16MiB);

void BM_ParsePipelineCacheFile16MiB(benchmark::State& state) {
  const hv::vk::PipelineCacheIdentity identity{};
  const std::vector<std::uint8_t> file = hv::vk::BuildPipelineCacheFile(identity, Data());
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    if (!hv::vk::ParsePipelineCacheFile(file, identity, out) || out.size() != kBytes) {
      state.SkipWithError("cache file refused");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_ParsePipelineCacheFile16MiB);

void BM_Reference_LockedMapInsert(benchmark::State& state) {
  std::mutex m;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> live;
  std::uint64_t i = 0;
  for (auto _ : state) {
    std::lock_guard lock(m);
    live[{i & 0xFFFF, i}] = i;
    if (live.size() > 65536) live.erase(live.begin());
    ++i;
  }
}
BENCHMARK(BM_Reference_LockedMapInsert);

void BM_AddressTraceBindUnbind(benchmark::State& state) {
  hv::vk::AddressTrace trace;
  trace.SetEnabled(true);
  std::uint64_t i = 0;
  for (auto _ : state) {
    const std::uint64_t handle = i & 0xFFFF;
    trace.OnAddressBinding({i * 0x1000, 0x1000, handle, 9, false, true});
    if (i >= 65536) trace.OnAddressBinding({(i - 65536) * 0x1000, 0x1000, handle, 9, false, false});
    ++i;
  }
  // Every bind and unbind must have been recorded, and the live set must have
  // stayed at the window the loop keeps.
  const hv::vk::AddressTraceCounters counters = trace.Counters();
  const std::uint64_t unbinds = i > 65536 ? i - 65536 : 0;
  if (counters.binds != i || counters.unbinds != unbinds || counters.liveRanges != i - unbinds)
    state.SkipWithError("the trace did not record every bind and unbind");
}
BENCHMARK(BM_AddressTraceBindUnbind);

}  // namespace
