// The post chain's cost against the size of the frame, on lavapipe (no
// validation): whole frames of a lit floor rendered through Render with the
// default lighting (bloom, grading, FXAA and the final screen effects on),
// timed by the frame's own GPU timestamps around the post chain.
//   BM_PostChain/64/36 against BM_PostChain/320/180 (the reference): the
//   small frame has a 25th of the pixels, so work done at a fixed size or
//   redone every frame shows as a small frame that costs nearly as much as
//   the larger one. The post chain at 64x36 is meant to take at most a
//   quarter of its time at 320x180.
//   BM_PostChain/1280/720 shows the trend above the reference.
// Every timed frame must be recorded whole and report a post-chain time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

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
    renderer.DestroyOutputTargets();
    if (floor) scene.ReleaseMesh(*floor);
    scene.Shutdown();
    textures.Release();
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

void BM_PostChain(benchmark::State& state) {
  auto bench = std::make_unique<PostBench>();
  if (!bench->ok) {
    state.SkipWithError("the scene renderer did not start on lavapipe");
    return;
  }
  bench->renderer.SetOutputSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!bench->renderer.EnsureOutputTargets()) {
    state.SkipWithError("no output targets");
    return;
  }
  // Both slots once, so that every timed frame reads the timestamps of a
  // frame of this size.
  for (int warm = 0; warm < 2 * static_cast<int>(hv::SceneRenderer::kFrameSlots); ++warm) {
    if (!bench->Frame()) {
      state.SkipWithError("a warm-up frame was not recorded");
      return;
    }
  }
  for (auto _ : state) {
    if (!bench->Frame()) {
      state.SkipWithError("a frame was not recorded");
      return;
    }
    // Render read the timestamps of this slot's previous frame.
    const float postMs = bench->scene.Timings().post;
    if (!(postMs > 0.0f)) {
      state.SkipWithError("a frame reported no post-chain time");
      return;
    }
    state.SetIterationTime(static_cast<double>(postMs) * 1e-3);
  }
  const hv::PassTimings& last = bench->scene.Timings();
  state.counters["frame_gpu_ms"] = benchmark::Counter(last.gpu);
  state.counters["bloom_ms"] = benchmark::Counter(last.bloom);
  state.counters["reflections_ms"] = benchmark::Counter(last.reflections);
  state.counters["upscale_inputs_ms"] = benchmark::Counter(last.upscaleInputs);
}
BENCHMARK(BM_PostChain)
    ->Args({64, 36})
    ->Args({320, 180})
    ->Args({1280, 720})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

}  // namespace
