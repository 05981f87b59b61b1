// The DirectX 12 descriptor heaps' run allocator (heaps made on the tests'
// recording fake runtime; the allocator itself is all CPU), measured in one
// run:
//   BM_Reference_AllocateFreeOnEmptyHeap: Allocate (48) and Free of the same
//     run on a fresh heap of 262,144 views: the map holds one run.
//   BM_AllocateFreeAmong5000LiveBlocks: the same pair on a heap that holds
//     5,000 live blocks of 48 with 400 holes of 48 spread between them, as
//     the views heap is after some pools were destroyed (5,400 blocks fill
//     the 262,144 views but for 2,944).
// The second is expected at most 10x the first. Every timed Allocate is
// checked against the run it must give.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12/context.h"
#include "gpu/d3d12/descriptor_heap.h"
#include "support/d3d12/fake_runtime.h"

namespace {

using hv::gpu::d3d12::DescriptorHeap;

struct Heap {
  hv::test::d3d12::FakeRuntime fake;
  hv::test::d3d12::FakeRuntimeScope scope{fake};
  hv::d3d12::Context context;
  DescriptorHeap heap;

  bool Open() {
    hv::d3d12::ContextOptions options;
    std::string error;
    return context.Open(options, error) &&
           heap.Create(context.Device(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 262144, true, L"hv views");
  }
};

void TimePairs(benchmark::State& state, DescriptorHeap& heap, std::uint32_t expected) {
  for (auto _ : state) {
    const std::uint32_t first = heap.Allocate(48);
    benchmark::DoNotOptimize(first);
    if (first != expected) {
      state.SkipWithError("Allocate gave another run than the first that fits");
      return;
    }
    heap.Free(first, 48);
  }
}

void BM_Reference_AllocateFreeOnEmptyHeap(benchmark::State& state) {
  auto h = std::make_unique<Heap>();
  if (!h->Open()) {
    state.SkipWithError("the fake runtime made no heap");
    return;
  }
  TimePairs(state, h->heap, 0);
}
BENCHMARK(BM_Reference_AllocateFreeOnEmptyHeap);

void BM_AllocateFreeAmong5000LiveBlocks(benchmark::State& state) {
  auto h = std::make_unique<Heap>();
  if (!h->Open()) {
    state.SkipWithError("the fake runtime made no heap");
    return;
  }
  // 5,400 blocks made, then every 13th from the second destroyed: 5,000
  // live, 400 holes.
  std::vector<std::uint32_t> blocks;
  for (int i = 0; i < 5400; ++i) blocks.push_back(h->heap.Allocate(48));
  for (std::size_t i = 1, freed = 0; freed < 400; i += 13, ++freed) h->heap.Free(blocks[i], 48);
  const std::uint32_t firstHole = blocks[1];
  if (h->heap.Used() != 5000 * 48) {
    state.SkipWithError("the live blocks are not 5,000");
    return;
  }
  TimePairs(state, h->heap, firstHole);
}
BENCHMARK(BM_AllocateFreeAmong5000LiveBlocks);

}  // namespace
