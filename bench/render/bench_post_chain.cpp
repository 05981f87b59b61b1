// The post chain's cost against the size of the frame and against a plain
// reference, on lavapipe (no validation): whole frames of a lit floor
// rendered through Render with the default lighting (bloom, grading, FXAA and
// the final screen effects on), timed by the post chain's own GPU timing
// marks (the sum of its passes).
//   BM_PostChain/64/36 against BM_PostChain/320/180 (the reference): the
//   small frame has a 25th of the pixels, so work done at a fixed size or
//   redone every frame shows as a small frame that costs nearly as much as
//   the larger one. The post chain at 64x36 is meant to take at most a
//   quarter of its time at 320x180.
//   BM_PostChainOverCopies/W/H: each timed frame's post chain against the
//   same number of full-screen passes of a plain copy into the same images
//   over the same areas (SceneRenderer::RecordPostCopyReference), timed
//   right after it in the same run; counter chain_over_copies is meant to be
//   at most 3 at 320x180 and at 1280x720.
//   BM_PostChainScaling: the chain at 1280x720 over the chain at 320x180,
//   frames of the two sizes taken in turn from one renderer; counter
//   large_over_small is meant to be between 6 and 20 (16 times the pixels,
//   with the bloom chain capped at 270 rows). Counter pixels_large_over_small
//   is what the chain's own passes allow: the pixels its passes draw at
//   1280x720 over those at 320x180, the ratio of a device whose every pass
//   costs exactly its pixels. The bloom's forty-odd passes stay at 270 rows
//   whatever the output, so the chain's ratio cannot pass this one without
//   passes of fewer pixels.
//   BM_PostCopyFloor: what the number and the sizes of the chain's passes
//   cost on this device before any of their taps: frames of the two sizes
//   in turn, each followed by the copy reference over its passes, whose
//   copy of the scene colour is read back and checked. Counters
//   copies_large_over_small (the scaling the copies reach, against the
//   chain's large_over_small in the same run), share_small and share_large
//   (the chain's part of the frame's GPU time) and copies_share_small and
//   copies_share_large (the part the copies would take of a frame whose
//   chain were those copies alone).
// Every timed frame must be recorded whole and report a post-chain time; the
// reference must record one copy per pass and report a time of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "core/log.h"
#include "formats/model/mesh_data.h"
#include "gpu/vulkan/device.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/vulkan/bench_device.h"

namespace {

// A grey 10 x 10 floor at y = 0, double sided.
hv::MeshData Floor() {
  hv::MeshData mesh;
  mesh.name = "floor";
  for (const glm::vec2 p : {glm::vec2(-5, -5), glm::vec2(5, -5), glm::vec2(5, 5), glm::vec2(-5, 5)}) {
    hv::Vertex v;
    v.position = glm::vec3(p.x, 0.0f, p.y);
    v.normal = glm::vec3(0.0f, 1.0f, 0.0f);
    v.color = glm::vec4(0.8f, 0.8f, 0.8f, 1.0f);
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 1, 2, 0, 2, 3};
  hv::SubMesh sub;
  sub.indexCount = 6;
  sub.doubleSided = 1;
  sub.doubleSidedShadow = 1;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = {-5, 0, -5};
  mesh.boundsMax = {5, 0, 5};
  return mesh;
}

struct PostBench {
  hv::Renderer renderer;
  hv::TextureManager textures;
  hv::SceneRenderer scene;
  std::unique_ptr<hv::GpuMesh> floor;
  std::vector<hv::DrawItem> items;
  hv::SceneLighting lighting;
  hv::Camera camera;
  hv::gpu::Device* device = nullptr;
  std::uint64_t pool = 0;
  bool ok = false;

  PostBench() {
    hv::test::BenchVulkan& vulkan = hv::test::SharedBenchVulkan();
    if (!vulkan.ok) return;
    device = vulkan.device.get();
    renderer.UseDevice(device, false, 0);
    scene.options.graphics.shadow_quality = 1;
    if (!textures.Init(device) || !scene.Init(renderer, textures)) return;
    floor = scene.UploadMesh(Floor());
    if (!floor) return;
    items.resize(1);
    items[0].mesh = floor.get();
    lighting = scene.DefaultLighting();
    lighting.valid = 1;
    lighting.fixedExposure = 1;
    hv::SceneLight spot;
    spot.name = "spot";
    spot.spot = 1;
    spot.position = {0, 4, 0};
    spot.direction = {0, -1, 0};
    spot.up = {0, 0, 1};
    spot.colour = glm::vec3(20.0f);
    spot.coneCosine = 0.82f;
    spot.coneScale = 10.0f;
    spot.outerRange = 8.0f;
    lighting.lights.push_back(spot);
    camera.position = {0, 5, 7};
    camera.pitch = -0.62f;
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
    ok = true;
  }
  ~PostBench() {
    if (device != nullptr) device->WaitIdle();
    if (pool != 0) device->DestroyQueryPool(pool);
    renderer.DestroyOutputTargets();
    if (floor) scene.ReleaseMesh(*floor);
    scene.Shutdown();
    textures.Release();
  }

  // Resizes the output and renders both slots once, so that every timed
  // frame reads the timestamps of a frame of this size.
  bool Resize(int width, int height) {
    renderer.SetOutputSize(width, height);
    if (!renderer.EnsureOutputTargets()) return false;
    for (int warm = 0; warm < 2 * static_cast<int>(hv::SceneRenderer::kFrameSlots); ++warm) {
      if (!Frame()) return false;
    }
    return true;
  }

  // The post chain's time of the slot's previous frame (what Render read):
  // the sum of its passes.
  float PostMs() const {
    const auto& ms = scene.Timings().postPasses.ms;
    return std::accumulate(ms.begin(), ms.end(), 0.0f);
  }

  // The pixels the last frame's post passes drew, all passes together.
  double PostPixels() const {
    double sum = 0.0;
    for (const hv::SceneRenderer::PostDraw& draw : scene.PostDraws()) {
      sum += static_cast<double>(draw.area.width) * static_cast<double>(draw.area.height);
    }
    return sum;
  }

  // The copy reference over the last frame's post passes; 0 when it was not
  // recorded or read.
  float CopiesMs() {
    if (pool == 0) pool = device->CreateQueryPool(2);
    if (pool == 0) return 0.0f;
    bool recorded = false;
    device->Submit([&](hv::gpu::CommandList& list) {
      list.ResetQueries(pool, 0, 2);
      recorded = scene.RecordPostCopyReference(list, pool, 0);
    });
    device->WaitIdle();
    std::array<std::uint64_t, 2> t{};
    if (!recorded || !device->QueryResults(pool, 0, 2, t.data())) return 0.0f;
    const hv::gpu::DeviceInfo* info = device->Capabilities();
    return hv::TimestampMs(t, 0, 1, info != nullptr ? info->timestampPeriodNs : 1.0);
  }

  // Whether the last copy reference left the scene colour in every copy
  // target of the scene colour's size: each 8-bit channel within one step of
  // the scene colour's half float, clamped and encoded in the target's
  // format; false when it left no such target.
  bool CopiesHoldTheScene() {
    const hv::gpu::RenderTarget& hdr = scene.Target(hv::TargetId::Hdr);
    std::vector<std::uint8_t> scene16;
    if (hdr.format != hv::gpu::Format::R16G16B16A16_SFLOAT || !device->ReadImage(hdr, scene16) ||
        scene16.size() != std::size_t{hdr.width} * hdr.height * 8) {
      return false;
    }
    std::vector<const hv::gpu::RenderTarget*> checked;
    for (const hv::SceneRenderer::PostDraw& draw : scene.PostDraws()) {
      const hv::gpu::RenderTarget& target = *draw.target;
      const bool srgb = target.format == hv::gpu::Format::R8G8B8A8_SRGB;
      if (target.width != hdr.width || target.height != hdr.height || draw.area.width != hdr.width ||
          draw.area.height != hdr.height || !(srgb || target.format == hv::gpu::Format::R8G8B8A8_UNORM) ||
          std::find(checked.begin(), checked.end(), &target) != checked.end()) {
        continue;
      }
      std::vector<std::uint8_t> got;
      if (!device->ReadImage(target, got) || got.size() != scene16.size() / 2) return false;
      for (std::size_t i = 0; i < got.size(); ++i) {
        std::uint16_t bits = 0;
        std::memcpy(&bits, scene16.data() + 2 * i, 2);
        float v = std::clamp(glm::unpackHalf1x16(bits), 0.0f, 1.0f);
        if (srgb && i % 4 != 3) v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
        if (std::abs(v * 255.0f - static_cast<float>(got[i])) > 1.0f) return false;
      }
      checked.push_back(&target);
    }
    return !checked.empty();
  }

  // One whole frame into the next slot; false when it was not recorded.
  bool Frame() {
    const std::uint32_t before = scene.renderedFrames;
    renderer.slotIndex = (renderer.slotIndex + 1) % hv::SceneRenderer::kFrameSlots;
    device->Submit([&](hv::gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    return scene.renderedFrames == before + 1;
  }
};

// The bench's renderer, or null with the benchmark skipped when it did not
// start.
std::unique_ptr<PostBench> StartPostBench(benchmark::State& state) {
  auto bench = std::make_unique<PostBench>();
  if (!bench->ok) {
    state.SkipWithError("the scene renderer did not start on lavapipe");
    return nullptr;
  }
  return bench;
}

void BM_PostChain(benchmark::State& state) {
  const std::unique_ptr<PostBench> bench = StartPostBench(state);
  if (!bench) return;
  if (!bench->Resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError("no output targets, or a warm-up frame was not recorded");
    return;
  }
  for (auto _ : state) {
    if (!bench->Frame()) {
      state.SkipWithError("a frame was not recorded");
      return;
    }
    // Render read the timestamps of this slot's previous frame.
    const float postMs = bench->PostMs();
    if (!(postMs > 0.0f)) {
      state.SkipWithError("a frame reported no post-chain time");
      return;
    }
    state.SetIterationTime(static_cast<double>(postMs) * 1e-3);
  }
  const hv::PassTimings& last = bench->scene.Timings();
  state.counters["frame_gpu_ms"] = benchmark::Counter(last.gpu);
  state.counters["bloom_ms"] = benchmark::Counter(last.postPasses.Of(hv::PostPass::Bloom));
  state.counters["fxaa_ms"] = benchmark::Counter(last.postPasses.Of(hv::PostPass::Fxaa));
  state.counters["tonemap_ms"] = benchmark::Counter(last.postPasses.Of(hv::PostPass::Tonemap));
  state.counters["reflections_ms"] = benchmark::Counter(last.reflections);
}
BENCHMARK(BM_PostChain)
    ->Args({64, 36})
    ->Args({320, 180})
    ->Args({1280, 720})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);


// Each iteration: a frame, then the copy reference over the passes its post
// chain drew; the chain's time is read two frames on, when its slot comes
// round, so the pairs are the frame before's chain against its copies.
void BM_PostChainOverCopies(benchmark::State& state) {
  const std::unique_ptr<PostBench> bench = StartPostBench(state);
  if (!bench) return;
  if (!bench->Resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError("no output targets, or a warm-up frame was not recorded");
    return;
  }
  double chain = 0.0;
  double copies = 0.0;
  for (auto _ : state) {
    // Two frames, so that Render reads the chain of the first of them.
    if (!bench->Frame()) {
      state.SkipWithError("a frame was not recorded");
      return;
    }
    const std::size_t passes = bench->scene.PostDraws().size();
    const float copyMs = bench->CopiesMs();
    if (!bench->Frame() || !bench->Frame()) {
      state.SkipWithError("a frame was not recorded");
      return;
    }
    const float chainMs = bench->PostMs();
    if (passes < 3 || !(copyMs > 0.0f) || !(chainMs > 0.0f)) {
      state.SkipWithError("the post chain or its copy reference reported no time");
      return;
    }
    chain += chainMs;
    copies += copyMs;
    state.SetIterationTime(static_cast<double>(chainMs) * 1e-3);
    state.counters["passes"] = benchmark::Counter(static_cast<double>(passes));
  }
  state.counters["copies_ms"] = benchmark::Counter(copies / static_cast<double>(state.iterations()));
  state.counters["chain_over_copies"] = benchmark::Counter(chain / copies);
}
BENCHMARK(BM_PostChainOverCopies)
    ->Args({320, 180})
    ->Args({1280, 720})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// Frames of the two sizes in turn from one renderer, so that both see the
// same machine; the iteration time is the chain at 1280x720.
void BM_PostChainScaling(benchmark::State& state) {
  const std::unique_ptr<PostBench> bench = StartPostBench(state);
  if (!bench) return;
  double small = 0.0;
  double large = 0.0;
  std::array<double, 2> pixels{};
  for (auto _ : state) {
    for (const bool big : {false, true}) {
      if (!bench->Resize(big ? 1280 : 320, big ? 720 : 180) || !bench->Frame()) {
        state.SkipWithError("a frame was not recorded");
        return;
      }
      pixels[big ? 1 : 0] = bench->PostPixels();
      const float postMs = bench->PostMs();
      if (!(postMs > 0.0f)) {
        state.SkipWithError("a frame reported no post-chain time");
        return;
      }
      (big ? large : small) += postMs;
      if (big) state.SetIterationTime(static_cast<double>(postMs) * 1e-3);
    }
  }
  state.counters["small_ms"] = benchmark::Counter(small / static_cast<double>(state.iterations()));
  state.counters["large_over_small"] = benchmark::Counter(large / small);
  if (pixels[0] > 0.0) state.counters["pixels_large_over_small"] = benchmark::Counter(pixels[1] / pixels[0]);
}
BENCHMARK(BM_PostChainScaling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// Frames of the two sizes in turn, as BM_PostChainScaling takes them, each
// followed by the copy reference over the passes its chain drew; the
// iteration time is the copies at 1280x720.
void BM_PostCopyFloor(benchmark::State& state) {
  const std::unique_ptr<PostBench> bench = StartPostBench(state);
  if (!bench) return;
  struct Size {
    double chain = 0.0;
    double copies = 0.0;
    double frame = 0.0;
    std::size_t passes = 0;
  };
  std::array<Size, 2> sizes{};
  for (auto _ : state) {
    for (const bool big : {false, true}) {
      Size& size = sizes[big ? 1 : 0];
      if (!bench->Resize(big ? 1280 : 320, big ? 720 : 180) || !bench->Frame()) {
        state.SkipWithError("a frame was not recorded");
        return;
      }
      // Render read the timestamps of the slot's previous frame, of this
      // size and the same passes.
      const float chainMs = bench->PostMs();
      const float frameMs = bench->scene.Timings().gpu;
      const std::size_t passes = bench->scene.PostDraws().size();
      const float copyMs = bench->CopiesMs();
      if (passes < 3 || !(chainMs > 0.0f) || !(frameMs > chainMs) || !(copyMs > 0.0f)) {
        state.SkipWithError("the post chain, its frame or its copy reference reported no time");
        return;
      }
      if (!bench->CopiesHoldTheScene()) {
        state.SkipWithError("the copy reference did not leave the scene colour in its targets");
        return;
      }
      size.chain += chainMs;
      size.copies += copyMs;
      size.frame += frameMs;
      size.passes = passes;
      if (big) state.SetIterationTime(static_cast<double>(copyMs) * 1e-3);
    }
  }
  const double n = static_cast<double>(state.iterations());
  const Size& small = sizes[0];
  const Size& large = sizes[1];
  state.counters["passes_small"] = benchmark::Counter(static_cast<double>(small.passes));
  state.counters["passes_large"] = benchmark::Counter(static_cast<double>(large.passes));
  state.counters["copies_small_ms"] = benchmark::Counter(small.copies / n);
  state.counters["copies_large_ms"] = benchmark::Counter(large.copies / n);
  state.counters["chain_small_ms"] = benchmark::Counter(small.chain / n);
  state.counters["chain_large_ms"] = benchmark::Counter(large.chain / n);
  state.counters["large_over_small"] = benchmark::Counter(large.chain / small.chain);
  state.counters["copies_large_over_small"] = benchmark::Counter(large.copies / small.copies);
  state.counters["share_small"] = benchmark::Counter(small.chain / small.frame);
  state.counters["share_large"] = benchmark::Counter(large.chain / large.frame);
  state.counters["copies_share_small"] =
      benchmark::Counter(small.copies / (small.frame - small.chain + small.copies));
  state.counters["copies_share_large"] =
      benchmark::Counter(large.copies / (large.frame - large.chain + large.copies));
}
BENCHMARK(BM_PostCopyFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
