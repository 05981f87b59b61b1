// UI draw list speed beside references measured in the same run:
//  - one frame of appends (2000 quads and 300 ten-glyph texts, as many as the
//    caps keep) against a memcpy of the vertex and state bytes the frame
//    keeps; no allocation may happen after the first frame (counted by the
//    operator new below);
//  - RecordRange of 2048 commands into a command list that records nothing
//    against a bare bind/push/draw loop over the same commands.
// Read each pair as a ratio of their times.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "gpu/command_list.h"
#include "render/output/renderer.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_device.h"
#include "ui/draw/ui_draw_list.h"

namespace {
std::atomic<std::uint64_t> gAllocations{0};
}  // namespace

// Counting replacements of the global allocation functions. Kept out of line:
// inlined, GCC takes the pairing of operator new with free for a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using hv::ui::UiDrawList;
using hv::ui::UiDrawState;
using hv::ui::UiVertex;

constexpr int kQuads = 2000;
constexpr int kTexts = 300;
constexpr int kGlyphs = 10;

// The appends of one frame; returns the number of commands kept.
std::size_t AppendFrame(UiDrawList& list, const std::vector<UiVertex>& glyphs) {
  list.BeginFrame({1920, 1080});
  list.canvasOffset = {240.0f, 0.0f};
  list.inverseCanvasHeight = 1.0f / 1080.0f;
  const UiDrawState sprite(12);
  for (int i = 0; i < kQuads; ++i) {
    const float x = static_cast<float>(i % 64) * 30.0f;
    const float y = static_cast<float>(i / 64) * 30.0f;
    list.AddQuad({x, y}, {x + 24.0f, y + 24.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 0.8f}, sprite,
                 hv::ui::kUiEffectImage, static_cast<std::uint8_t>(i & 1));
  }
  const UiDrawState text(40);
  for (int i = 0; i < kTexts; ++i) list.AddTriangles(glyphs, text, hv::ui::kUiEffectText, 0);
  return list.Commands().size();
}

std::vector<UiVertex> TextVertices() {
  std::vector<UiVertex> v(std::size_t{kGlyphs} * 6);
  for (std::size_t i = 0; i < v.size(); ++i) v[i].position = {static_cast<float>(i), 3.0f};
  return v;
}

void BM_UiAppendFrame(benchmark::State& state) {
  UiDrawList list;
  const std::vector<UiVertex> glyphs = TextVertices();
  const std::size_t expected = AppendFrame(list, glyphs);  // the first frame grows the arrays
  for (auto _ : state) {
    const std::uint64_t before = gAllocations.load(std::memory_order_relaxed);
    const std::size_t kept = AppendFrame(list, glyphs);
    if (kept != expected || gAllocations.load(std::memory_order_relaxed) != before) {
      state.SkipWithError("a frame kept another number of draws or allocated");
      return;
    }
    benchmark::DoNotOptimize(list.Vertices().data());
  }
}
BENCHMARK(BM_UiAppendFrame);

void BM_UiAppendFrameReference(benchmark::State& state) {
  UiDrawList list;
  AppendFrame(list, TextVertices());
  const std::vector<UiVertex> vertices(list.Vertices().begin(), list.Vertices().end());
  const std::vector<UiDrawState> states(list.States().begin(), list.States().end());
  std::vector<UiVertex> vertexCopy(vertices.size());
  std::vector<UiDrawState> stateCopy(states.size());
  for (auto _ : state) {
    std::memcpy(vertexCopy.data(), vertices.data(), vertices.size() * sizeof(UiVertex));
    std::memcpy(stateCopy.data(), states.data(), states.size() * sizeof(UiDrawState));
    benchmark::DoNotOptimize(vertexCopy.data());
    benchmark::DoNotOptimize(stateCopy.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UiAppendFrameReference);

// A command list that records nothing; it counts draws so each run can be
// checked.
class NullCommandList final : public hv::gpu::CommandList {
 public:
  std::uint64_t draws = 0;
  bool IsD3D12() const override { return false; }
  void TransitionImages(std::span<const hv::gpu::ImageTransition>) override {}
  void ImageBarrier(const hv::gpu::ImageBarrierDesc&) override {}
  void BufferBarrier(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) override {}
  void MemoryBarrier(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) override {}
  void BeginPass(const hv::gpu::Rect2D&, std::span<const hv::gpu::PassColorTarget>, const hv::gpu::ImageResource*,
                 bool, std::uint8_t) override {}
  void EndRendering() override {}
  void BeginRendering(const hv::gpu::Rect2D&, std::span<const hv::gpu::ColorAttachment>) override {}
  void SetViewport(const hv::gpu::Rect2D&) override {}
  void SetCullMode(std::uint32_t) override {}
  void SetFrontFace(std::uint32_t) override {}
  void SetDepthBias(float, float, float) override {}
  void SetDepthBounds(float, float) override {}
  // Out of line, so that a loop in this file cannot have them inlined where
  // the draw list, in its own library, calls them through the interface.
  [[gnu::noinline]] void BindPipeline(std::uint32_t, std::uint64_t pipeline) override {
    benchmark::DoNotOptimize(pipeline);
  }
  void BindSets(std::uint32_t, std::uint64_t, std::uint32_t, std::span<const std::uint64_t>) override {}
  [[gnu::noinline]] void PushConstants(std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                       const void* data) override {
    benchmark::DoNotOptimize(data);
  }
  void BindVertexBuffers(std::uint64_t, std::uint64_t) override {}
  void BindIndexBuffer(std::uint64_t, std::uint64_t, std::uint32_t) override {}
  [[gnu::noinline]] void Draw(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { ++draws; }
  void DrawIndexed(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::uint32_t) override {}
  void Dispatch(std::uint32_t, std::uint32_t, std::uint32_t) override {}
  void CopyImage(const hv::gpu::ImageResource&, std::uint32_t, const hv::gpu::ImageResource&, std::uint32_t,
                 std::span<const hv::gpu::ImageCopy>) override {}
  void CopyImageToBuffer(const hv::gpu::ImageResource&, std::uint32_t, const hv::gpu::BufferResource&,
                         std::span<const hv::gpu::BufferImageCopy>) override {}
  void CopyBufferToImage(const hv::gpu::BufferResource&, const hv::gpu::ImageResource&, std::uint32_t,
                         std::span<const hv::gpu::BufferImageCopy>) override {}
  void CopyBuffer(const hv::gpu::BufferResource&, std::uint64_t, const hv::gpu::BufferResource&, std::uint64_t,
                  std::uint64_t) override {}
  void ClearColorImage(const hv::gpu::ImageResource&, std::uint32_t, const hv::gpu::ClearColorValue&, std::uint32_t,
                       std::uint32_t) override {}
  void FillBuffer(const hv::gpu::BufferResource&, std::uint64_t, std::uint64_t, std::uint32_t) override {}
  void ResetQueries(std::uint64_t, std::uint32_t, std::uint32_t) override {}
  void WriteTimestamp(std::uint64_t, std::uint32_t) override {}
  void BeginLabel(const char*) override {}
  void EndLabel() override {}
};

// A list on the fake device holding 2048 commands, half of them additive in
// runs of four, already uploaded.
struct RecordingSetup {
  hv::test::FakeDevice device;
  hv::TextureManager textures;
  hv::Renderer renderer;
  UiDrawList list;
  bool ready = false;

  RecordingSetup() {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    renderer.UseDevice(&device, false, 0);
    if (!textures.Init(&device) || !list.Init(&renderer, &textures)) return;
    list.BeginFrame({1920, 1080});
    for (std::uint32_t i = 0; i < UiDrawList::kMaxDraws; ++i) {
      list.AddQuad({0.0f, 0.0f}, {8.0f, 8.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, UiDrawState(0),
                   hv::ui::kUiEffectFill, static_cast<std::uint8_t>((i / 4) & 1));
    }
    NullCommandList warm;
    list.RecordAll(warm, {1920, 1080});
    ready = warm.draws == UiDrawList::kMaxDraws && list.Uploaded();
  }
  ~RecordingSetup() {
    list.Shutdown();
    textures.Release();
  }
};

void BM_UiRecordRange(benchmark::State& state) {
  RecordingSetup setup;
  if (!setup.ready) {
    state.SkipWithError("the draw list could not be set up");
    return;
  }
  NullCommandList commands;
  for (auto _ : state) {
    const std::uint64_t before = commands.draws;
    setup.list.RecordRange(commands, {1920, 1080}, 0, UiDrawList::kMaxDraws, 0);
    if (commands.draws - before != UiDrawList::kMaxDraws) {
      state.SkipWithError("not every command was drawn");
      return;
    }
  }
}
BENCHMARK(BM_UiRecordRange);

void BM_UiRecordRangeReference(benchmark::State& state) {
  RecordingSetup setup;
  if (!setup.ready) {
    state.SkipWithError("the draw list could not be set up");
    return;
  }
  NullCommandList commands;
  // Through the interface, as the draw list calls it: the compiler must not
  // see which list it is.
  hv::gpu::CommandList* listPointer = &commands;
  benchmark::DoNotOptimize(listPointer);
  hv::gpu::CommandList& list = *listPointer;
  const auto& recorded = setup.list.Commands();
  const std::uint64_t layout = setup.list.PipelineLayout();
  const std::uint64_t pipelines[2] = {setup.list.Pipeline(0), setup.list.Pipeline(1)};
  struct Push {
    float rw, rh;
    std::uint32_t draw;
  } push{1.0f / 1920.0f, 1.0f / 1080.0f, 0};
  for (auto _ : state) {
    const std::uint64_t before = commands.draws;
    std::uint64_t bound = 0;
    for (const hv::ui::UiDrawCommand& c : recorded) {
      const std::uint64_t pipeline = pipelines[c.additive];
      if (pipeline != bound) {
        list.BindPipeline(0, pipeline);
        bound = pipeline;
      }
      push.draw = c.drawIndex;
      list.PushConstants(layout, 0x11, 0, sizeof push, &push);
      list.Draw(c.vertexCount, 1, c.firstVertex, 0);
    }
    if (commands.draws - before != recorded.size()) {
      state.SkipWithError("not every command was drawn");
      return;
    }
  }
}
BENCHMARK(BM_UiRecordRangeReference);

}  // namespace
