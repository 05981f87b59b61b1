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

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/context.h"
#include "gpu/d3d12/descriptor_heap.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/pipelines.h"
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

// The DirectX 12 command list's draw path on the fake runtime, measured in
// one run:
//   BM_Reference_NativeDraws: 10,000 DrawInstanced straight into the fake's
//     list (its pipeline state and vertex buffer set once before).
//   BM_ListDrawsWithUnchangedState: 10,000 Draw through the command list with
//     the same pipeline, cull mode, face, bias and vertex buffer: the same
//     native calls, plus the list's check that nothing changed.
// The second is expected at most 1.3x the first. Each iteration checks that
// exactly the 10,000 draws reached the list and nothing else.
namespace {

constexpr int kDraws = 10000;

struct DrawBench {
  hv::test::d3d12::FakeRuntime fake;
  hv::test::d3d12::FakeRuntimeScope scope{fake};
  std::unique_ptr<hv::gpu::d3d12::DeviceImpl> device;
  hv::gpu::d3d12::CommandListImpl* list = nullptr;
  hv::gpu::d3d12::Pipeline pipeline;
  hv::gpu::BufferResource vertices;

  bool Open() {
    device = std::make_unique<hv::gpu::d3d12::DeviceImpl>(hv::gpu::d3d12::DeviceDesc{});
    std::string error;
    if (!device->Init(error)) return false;
    list = static_cast<hv::gpu::d3d12::CommandListImpl*>(device->FrameContexts()[0].commandList.get());
    pipeline.vertexBytecode = {1, 2, 3, 4};
    pipeline.vertexStride = hv::gpu::d3d12::kStandardVertexStride;
    hv::gpu::BufferDesc desc;
    desc.size = 1 << 16;
    desc.usage = 0x80;
    if (list == nullptr || !device->CreateBuffer(desc, vertices)) return false;
    list->Reset();
    list->BindPipeline(0, hv::gpu::d3d12::HandleOf(&pipeline));
    list->BindVertexBuffers(vertices.handle, 0);
    list->Draw(3, 1, 0, 0);  // sets the state once
    return true;
  }
  ~DrawBench() {
    if (device) device->DestroyBuffer(vertices);
  }
  // Clears the record between iterations, untimed; false when anything but
  // the draws was recorded.
  bool CheckAndClear(benchmark::State& state) {
    state.PauseTiming();
    bool ok = fake.calls.size() == kDraws;
    for (const hv::test::d3d12::FakeCall& c : fake.calls) ok = ok && c.name == "ID3D12GraphicsCommandList::DrawInstanced";
    fake.calls.clear();
    fake.calls.reserve(kDraws);
    state.ResumeTiming();
    return ok;
  }
};

void BM_Reference_NativeDraws(benchmark::State& state) {
  DrawBench b;
  if (!b.Open()) {
    state.SkipWithError("the fake runtime made no device");
    return;
  }
  ID3D12GraphicsCommandList* native = b.list->Native();
  b.fake.calls.clear();
  b.fake.calls.reserve(kDraws);
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) native->DrawInstanced(3, 1, 0, 0);
    if (!b.CheckAndClear(state)) {
      state.SkipWithError("the draws did not all reach the list");
      return;
    }
  }
}
BENCHMARK(BM_Reference_NativeDraws);

void BM_ListDrawsWithUnchangedState(benchmark::State& state) {
  DrawBench b;
  if (!b.Open()) {
    state.SkipWithError("the fake runtime made no device");
    return;
  }
  b.fake.calls.clear();
  b.fake.calls.reserve(kDraws);
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) b.list->Draw(3, 1, 0, 0);
    if (!b.CheckAndClear(state)) {
      state.SkipWithError("the list recorded more than the draws");
      return;
    }
  }
}
BENCHMARK(BM_ListDrawsWithUnchangedState);

}  // namespace

// The DirectX 12 device's frame loop on vkd3d over the tests' lavapipe (no
// validation layer), measured in one run:
//   BM_Reference_NativeListOnVkd3d: one native list of the device's queue,
//     waited for, reset, closed, executed and its fence signalled.
//   BM_BeginEndFrameWithoutImageOnVkd3d: BeginFrame and EndFrame without an
//     image: the same native work on the frame contexts, plus the frame
//     loop's waits, retirement and list-object reset.
// The second is expected at most 2x the first. Each iteration checks that
// its work was signalled with the next fence value.
#include "support/common/test_driver.h"
#include "support/d3d12/vkd3d_device.h"
#include "support/d3d12/vkd3d_runtime.h"

namespace {

struct FrameBench {
  std::unique_ptr<hv::test::d3d12::Vkd3dRuntime> vkd3d;
  std::unique_ptr<hv::test::d3d12::FakeRuntimeScope> scope;
  std::unique_ptr<hv::gpu::d3d12::DeviceImpl> device;

  bool Open(benchmark::State& state) {
    hv::test::UseTestVulkanDriver();
    vkd3d = std::make_unique<hv::test::d3d12::Vkd3dRuntime>(false);
    if (!vkd3d->Available()) {
      state.SkipWithError(vkd3d->Unavailable().c_str());
      return false;
    }
    scope = std::make_unique<hv::test::d3d12::FakeRuntimeScope>(*vkd3d);
    std::string error;
    device = hv::test::d3d12::MakeVkd3dDevice(error);
    if (!device) state.SkipWithError(error.c_str());
    return device != nullptr;
  }
  ~FrameBench() {
    device.reset();
    scope.reset();
  }
};

void BM_Reference_NativeListOnVkd3d(benchmark::State& state) {
  FrameBench b;
  if (!b.Open(state)) return;
  hv::gpu::d3d12::DeviceImpl& device = *b.device;
  const hv::gpu::d3d12::FrameContext& frame = device.FrameContexts()[0];
  ID3D12CommandQueue* queue = device.NativeQueue();
  for (auto _ : state) {
    const std::uint64_t before = device.LastSignalledValue();
    if (!device.Environment().WaitFence(device.FrameFence(), before, 10000) || FAILED(frame.allocator->Reset()) ||
        FAILED(frame.list->Reset(frame.allocator.Get(), nullptr)) || FAILED(frame.list->Close())) {
      state.SkipWithError("the native list could not be run");
      return;
    }
    ID3D12CommandList* lists[] = {frame.list.Get()};
    queue->ExecuteCommandLists(1, lists);
    if (device.SignalFrameFence() != before + 1) {
      state.SkipWithError("the list was not signalled with the next value");
      return;
    }
  }
  device.WaitIdle();
}
BENCHMARK(BM_Reference_NativeListOnVkd3d);

void BM_BeginEndFrameWithoutImageOnVkd3d(benchmark::State& state) {
  FrameBench b;
  if (!b.Open(state)) return;
  hv::gpu::d3d12::DeviceImpl& device = *b.device;
  std::uint32_t frame = 0;
  for (auto _ : state) {
    const std::uint64_t before = device.LastSignalledValue();
    if (device.BeginFrame(frame) == nullptr || !device.EndFrame(frame, nullptr, 0) ||
        device.LastSignalledValue() != before + 1) {
      state.SkipWithError("the frame was not executed and signalled with the next value");
      return;
    }
    ++frame;
  }
  device.WaitIdle();
}
BENCHMARK(BM_BeginEndFrameWithoutImageOnVkd3d);

// The row copy of image read-back, for a 1920 x 1080 RGBA8 image:
//   BM_Reference_MemcpyTightRgba8: one memcpy of the tight 8,294,400 bytes.
//   BM_ReadBackRowsFromFootprint: CopyFootprintRows from a footprint of
//     7,680-byte rows (already 256-aligned) laid 7,936 bytes apart, as a
//     driver that pads every row by one alignment step lays them.
// The second is expected at most 1.5x the first. Each iteration checks the
// first and last rows it copied.
constexpr std::uint32_t kReadRows = 1080;
constexpr std::size_t kReadRow = 1920 * 4;
constexpr std::size_t kReadPitch = kReadRow + 256;

struct RowBytes {
  std::vector<std::uint8_t> footprint = std::vector<std::uint8_t>(kReadPitch * kReadRows);
  std::vector<std::uint8_t> tight = std::vector<std::uint8_t>(kReadRow * kReadRows);
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kReadRow * kReadRows);
  RowBytes() {
    for (std::uint32_t r = 0; r < kReadRows; ++r)
      for (std::size_t i = 0; i < kReadRow; ++i) {
        const auto v = static_cast<std::uint8_t>(r * 7 + i);
        footprint[r * kReadPitch + i] = v;
        tight[r * kReadRow + i] = v;
      }
  }
  bool Matches() const {
    return std::equal(out.begin(), out.begin() + kReadRow, tight.begin()) &&
           std::equal(out.end() - kReadRow, out.end(), tight.end() - kReadRow);
  }
};

void BM_Reference_MemcpyTightRgba8(benchmark::State& state) {
  RowBytes b;
  for (auto _ : state) {
    std::memcpy(b.out.data(), b.tight.data(), b.tight.size());
    benchmark::ClobberMemory();
    if (!b.Matches()) {
      state.SkipWithError("the copy lost bytes");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(b.tight.size()));
}
BENCHMARK(BM_Reference_MemcpyTightRgba8);

void BM_ReadBackRowsFromFootprint(benchmark::State& state) {
  RowBytes b;
  for (auto _ : state) {
    hv::gpu::d3d12::CopyFootprintRows(b.footprint.data(), kReadPitch, kReadRows, kReadRow, b.out.data());
    benchmark::ClobberMemory();
    if (!b.Matches()) {
      state.SkipWithError("the rows did not come out tight");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(b.tight.size()));
}
BENCHMARK(BM_ReadBackRowsFromFootprint);

}  // namespace
