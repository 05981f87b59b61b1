// A scene renderer on the fake device whose start-up found a ray tracer:
// the fake one of FakeRayTracingFactory, reachable as `rt`. The renderer
// reads an injected steady clock (`now`, nanoseconds); a crate sits in
// front of the camera and a lamp beside it. With `d3d12` the device reports
// itself as the DirectX 12 one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_device.h"
#include "support/gpu/fake_ray_tracing.h"

namespace hv::test {

struct RtFrames {
  static std::int64_t& Now() {
    static std::int64_t now = 0;
    return now;
  }
  static std::int64_t Clock() { return Now(); }

  // `beforeInit` tunes the renderer before its start-up; pipelines naming
  // `failingShaders` are not made.
  explicit RtFrames(bool rayTracing = true, const std::function<void(SceneRenderer&)>& beforeInit = {},
                    std::set<std::string> failingShaders = {}, bool d3d12 = false)
      : d3d12_(d3d12) {
    Now() = 1'000'000'000;
    device.info.rayTracing = rayTracing;
    if (d3d12) {
      device.info.backend = gpu::Backend::D3D12;
      RayTracing::SetDirectX12Factory(&NoDirectX12RayTracer);  // the fake factory makes it
    }
    device.failingShaders = std::move(failingShaders);
    renderer.UseDevice(&device, false, 0);
    EXPECT_TRUE(textures.Init(&device));
    scene.steadyNanoseconds = &Clock;
    factory.Attach(scene);
    if (beforeInit) beforeInit(scene);
    ok = scene.Init(renderer, textures);
    rt = factory.made;
    renderer.SetOutputSize(320, 180);
    EXPECT_TRUE(renderer.EnsureOutputTargets());
    lighting = scene.DefaultLighting();
    lighting.valid = 1;
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
    crate.name = "/Assets/crate.fmdl";
    crate.boundsMin = glm::vec3(-0.5f);
    crate.boundsMax = glm::vec3(0.5f);
    crate.submeshes.resize(1);
    crate.submeshes[0].indexCount = 36;
    DrawItem item;
    item.mesh = &crate;
    item.world[3] = glm::vec4(0, 0, -5, 1);
    items.push_back(item);
    SceneLight lamp;
    lamp.name = "lamp";
    lamp.position = {1, 0, -4};
    lamp.outerRange = 2.0f;
    lamp.colour = glm::vec3(1.0f);
    lighting.lights.push_back(lamp);
  }
  ~RtFrames() {
    renderer.DestroyOutputTargets();
    scene.Shutdown();
    textures.Release();
    if (d3d12_) RayTracing::SetDirectX12Factory(nullptr);
  }
  RtFrames(const RtFrames&) = delete;
  RtFrames& operator=(const RtFrames&) = delete;

  static std::unique_ptr<RayTracing> NoDirectX12RayTracer(gpu::Device&) { return nullptr; }

  // One frame recorded into a list of its own (a DirectX 12 one on the
  // DirectX 12 device).
  FakeCommandList Render() {
    FakeCommandList list(&device);
    list.d3d12 = d3d12_;
    renderer.UseCommandList(&list);
    scene.Render(camera, items, lighting, 1.0f / 60.0f);
    renderer.UseCommandList(nullptr);
    renderer.slotIndex ^= 1u;
    return list;
  }
  // The frame's per-frame state as Render makes it, without recording:
  // targets at `extent`, the ray-tracing flags and the gathered scene.
  void Prepare(gpu::Extent2D extent = {320, 180}) {
    ASSERT_TRUE(scene.EnsureTargets(extent, extent, false));
    scene.UpdateRayTracingFrame(renderer.slotIndex % 2, lighting);
    scene.GatherScene(camera, items, lighting);
  }
  std::size_t Binds(const FakeCommandList& list, std::uint64_t pipeline) const {
    std::size_t n = 0;
    for (const auto& c : list.Find("BindPipeline")) n += c.args.at(1) == pipeline ? 1 : 0;
    return n;
  }

  FakeRayTracingFactory factory;
  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  FakeRayTracing* rt = nullptr;
  SceneLighting lighting;
  Camera camera;
  GpuMesh crate;
  std::vector<DrawItem> items;
  bool ok = false;

 private:
  bool d3d12_ = false;
};

}  // namespace hv::test
