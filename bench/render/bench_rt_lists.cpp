// The ray tracer's per-frame lists beside their reference:
//   BM_BuildRayTracingLists / BM_Reference_CopyDrawsToRtInstances: the
//     instance lists and effect geometry of 4,000 gathered draws and 2,000
//     effect quads with every traced feature of the Full tier on (fake
//     device, a ray tracer that only counts), against a bare loop copying
//     the same draws into RtInstance records. The lists are meant to stay
//     within three times the reference.
// Every call's result is checked: the instance count, the effect triangle
// count and the build count.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "render/effects/render_list.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/rt_passes.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_device.h"

namespace {

// Times the building of per-frame ray tracing lists against a plain copy loop, over a fixed scene
// on a fake device. ListBench's constructor installs the counting ray tracer's factory, starts the
// renderer, fills in the scene data, turns the features on and then gathers the draws once,
// outside the timed loops. The timed call reads those gathered draws and the effect list, and
// hands its results to the counting ray tracer. The benchmark reads the counts back through gMade
// after each call, while the copy loop uses only the gathered draws.
constexpr int kDraws = 4000;
// Keep this even: the quads go into two groups of kQuads / 2, so 2,001 would leave the last one in
// neither group while the check still expects its six indices.
constexpr int kQuads = 2000;

// A ray tracer that keeps only the counts of what it is handed.
class CountingRayTracing : public hv::RayTracing {
 public:
  // The two sizes are overwritten by each call and describe the latest one, while builds adds up
  // over the object's life.
  std::size_t instances = 0;
  std::size_t effectIndices = 0;
  std::size_t builds = 0;
  bool Init(hv::gpu::Device&, std::uint64_t, std::uint64_t) override { return true; }
  void Shutdown() override {}
  void ForgetMesh(const hv::GpuMesh&) override {}
  void ForgetUnsubmitted(std::uint32_t) override {}
  bool Build(hv::gpu::CommandList&, std::uint32_t, std::span<const hv::RtInstance> list) override {
    instances = list.size();
    ++builds;
    return true;
  }
  void SetFrameLists(std::span<const hv::RtEffectVertex>, std::span<const std::uint32_t> indices,
                     int) override {
    effectIndices = indices.size();
  }
  bool IsReady(std::uint32_t) const override { return true; }
  bool CanTrace(std::uint32_t) const override { return true; }
  void WriteSampledImage(std::uint64_t, std::uint64_t) override {}
  void WriteOcclusionImages(std::span<const std::uint64_t>) override {}
  void WriteImages(std::span<const std::uint64_t>) override {}
  void WritePathImages(std::span<const std::uint64_t>, std::span<const std::uint64_t>) override {}
  hv::gpu::BufferResource LightRemapBuffer(std::uint32_t) const override { return {}; }
  std::uint64_t PipelineLayout() const override { return 0x7A000; }
  hv::gpu::BufferResource FullTierBuffer(std::uint32_t) const override { return {}; }
  // Gives each slot its own non-zero value: slot 1 gets 0x7B001.
  std::uint64_t DescriptorSet(std::uint32_t slot) const override { return 0x7B000 + slot; }
  const hv::RtStats* Stats() const override { return &stats; }
  hv::RtStats stats;
};

// Borrowed pointer to the ray tracer made last. The caller of MakeCounting owns it, so this is
// good only as long as that owner keeps it.
CountingRayTracing* gMade = nullptr;
std::unique_ptr<hv::RayTracing> MakeCounting(hv::gpu::Device&) {
  auto made = std::make_unique<CountingRayTracing>();
  gMade = made.get();
  return made;
}

// Must stay at one address once built: the items point at mesh, the scene at effects, and the
// renderer at device. The device is declared first so that it is destroyed after everything that
// was given its address.
struct ListBench {
  hv::test::FakeDevice device;
  hv::Renderer renderer;
  hv::TextureManager textures;
  hv::SceneRenderer scene;
  hv::GpuMesh mesh;
  std::vector<hv::DrawItem> items;
  hv::SceneLighting lighting;
  hv::Camera camera;
  hv::vfx::RenderList effects;
  bool ok = false;

  ListBench() {
    hv::OpenLog("/dev/null");
    scene.makeRayTracing = &MakeCounting;
    scene.rayTracedPassShaders = true;
    device.info.rayTracing = true;
    renderer.UseDevice(&device, true, 0);
    // The chain stops at the first failure, so the scene is not started without textures, nor
    // targets made without a scene. The rest of the constructor still fills in plain data, but the
    // gathering at its end is skipped.
    ok = textures.Init(&device) && scene.Init(renderer, textures) &&
         scene.EnsureTargets({1280, 720}, {1280, 720}, false) && gMade != nullptr;
    mesh.name = "/Assets/qorv/bench/crate.fmdl";
    mesh.boundsMin = glm::vec3(-0.5f);
    mesh.boundsMax = glm::vec3(0.5f);
    mesh.submeshes.resize(1);
    // Twelve triangles by count only; no vertex or index buffer is made for this mesh.
    mesh.submeshes[0].indexCount = 36;
    for (int i = 0; i < kDraws; ++i) {
      hv::DrawItem item;
      item.mesh = &mesh;
      // Eighty columns, five rows, and a step of 4 back after every 400 items. Item 485 has column
      // 5, row 6 % 5 = 1 and layer 1, so it stands at (-35, 1, -6).
      item.world = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i % 80) - 40.0f,
                                                             static_cast<float>((i / 80) % 5),
                                                             -2.0f - static_cast<float>(i / 400) * 4.0f));
      items.push_back(item);
    }
    for (int i = 0; i < 16; ++i) {
      hv::SceneLight l;
      l.name = "bench light " + std::to_string(i);
      l.position = glm::vec3(static_cast<float>(i) * 5.0f - 40.0f, 2.0f, -6.0f);
      l.colour = glm::vec3(1.0f);
      l.outerRange = 4.0f;
      lighting.lights.push_back(l);
    }
    lighting.valid = 1;
    camera.position = glm::vec3(0, 1.5f, 0);
    camera.fieldOfView = 1.2f;
    for (int i = 0; i < kQuads; ++i) {
      hv::vfx::Quad q;
      // Fifty quads to a row, forty rows, all at one depth. Quad 1,075 starts at x = 25 * 0.5 =
      // 12.5 and y = 21 * 0.2 = 4.2. Rows are 0.2 apart but quads 0.3 high, so neighbouring rows
      // overlap.
      const glm::vec3 at(static_cast<float>(i % 50) * 0.5f, static_cast<float>(i / 50) * 0.2f, -3.0f);
      q.corners[0] = glm::vec4(at, 1.0f);
      q.corners[1] = glm::vec4(at + glm::vec3(0.3f, 0, 0), 1.0f);
      q.corners[2] = glm::vec4(at + glm::vec3(0, 0.3f, 0), 1.0f);
      q.corners[3] = glm::vec4(at + glm::vec3(0.3f, 0.3f, 0), 1.0f);
      q.texture = 1;
      q.colour = glm::vec4(1.0f, 1.0f, 1.0f, 0.5f);
      // Every fourth quad is lit, 500 of the 2,000; the light values below are filled in for all
      // of them.
      q.flags = i % 4 == 0 ? hv::vfx::kQuadLit : 0;
      q.lightColours[0] = glm::vec4(1.0f);
      q.lights[0] = glm::vec4(at + glm::vec3(0, 0, 1), 0.0f);
      effects.quads.push_back(q);
    }
    hv::vfx::QuadGroup premultiplied;
    premultiplied.quadCount = kQuads / 2;
    hv::vfx::QuadGroup additive;
    additive.blendMode = 1;
    // The second group takes up where the first ends and covers quads 1,000 to 1,999.
    additive.firstQuad = kQuads / 2;
    additive.quadCount = kQuads / 2;
    effects.groups = {premultiplied, additive};
    scene.effectList = &effects;
    hv::RtFeatures& o = scene.options.rtFeatures;
    o.shadows = o.contactShadows = o.ambientOcclusion = o.reflections = true;
    o.full = o.fullShadows = o.bounceLight = o.glossyReflections = true;
    if (ok) {
      scene.UpdateRayTracingFrame(0, lighting);
      scene.GatherScene(camera, items, lighting);
    }
  }
  ~ListBench() {
    // Stopped in the reverse of the starting order, because the scene was initialised with the
    // textures.
    scene.Shutdown();
    textures.Release();
  }
};

void BM_BuildRayTracingLists(benchmark::State& state) {
  auto bench = std::make_unique<ListBench>();
  // Each item has one submesh, so all 4,000 must come through the gathering; a culled draw would
  // make the later counts and the item rate wrong.
  if (!bench->ok || bench->scene.DrawList().Draws().size() != kDraws) {
    state.SkipWithError("the scene renderer did not start with its ray tracer and draws");
    return;
  }
  hv::SceneRenderer& scene = bench->scene;
  hv::test::FakeCommandList list(&bench->device);
  std::size_t builds = 0;
  for (auto _ : state) {
    ++scene.frameCounter;
    // Keeps the fake list's record from piling up over the iterations; the clearing is part of the
    // measured time.
    list.commands.clear();
    scene.BuildRayTracingLists(list);
    ++builds;
    // Each call must lead to exactly one Build, so the two counters rise together from zero. Two
    // triangles per quad make 2,000 * 6 = 12,000 indices.
    if (gMade->builds != builds || gMade->instances != kDraws || gMade->effectIndices != std::size_t{kQuads} * 6) {
      state.SkipWithError("the lists lost draws or quads");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDraws);
}
BENCHMARK(BM_BuildRayTracingLists)->Unit(benchmark::kMicrosecond);

void BM_Reference_CopyDrawsToRtInstances(benchmark::State& state) {
  auto bench = std::make_unique<ListBench>();
  if (!bench->ok || bench->scene.DrawList().Draws().size() != kDraws) {
    state.SkipWithError("the scene renderer did not start with its draws");
    return;
  }
  const std::vector<hv::GatheredDraw>& draws = bench->scene.DrawList().Draws();
  std::vector<hv::RtInstance> out;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so only the first iteration pays for its growth.
    out.clear();
    for (const hv::GatheredDraw& d : draws) {
      hv::RtInstance& r = out.emplace_back();
      r.mesh = d.mesh;
      // Recovers the index from the pointer's distance to the first submesh, which holds only
      // while the draw points into its own mesh's submesh array.
      r.submesh = static_cast<std::uint32_t>(d.submesh - d.mesh->submeshes.data());
      r.transform = d.world;
      r.material = static_cast<std::uint32_t>(d.material);
      r.skin = d.paletteOffset;
      r.mask = 0xFF;
      r.tint = {d.tint.x, d.tint.y, d.tint.z};
    }
    benchmark::DoNotOptimize(out.data());
    if (out.size() != kDraws) {
      state.SkipWithError("the copy lost draws");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDraws);
}
BENCHMARK(BM_Reference_CopyDrawsToRtInstances)->Unit(benchmark::kMicrosecond);

}  // namespace
