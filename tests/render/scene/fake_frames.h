// A scene renderer on the fake device with a 320 x 180 output, an active
// default lighting and a camera, for tests that record whole frames.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_device.h"

namespace hv::test {

struct FakeFrames {
  explicit FakeFrames(int hdrKind = 0, bool enhanced = false) {
    renderer.UseDevice(&device, enhanced, hdrKind);
    EXPECT_TRUE(textures.Init(&device));
    ok = scene.Init(renderer, textures);
    renderer.SetOutputSize(320, 180);
    EXPECT_TRUE(renderer.EnsureOutputTargets());
    lighting = scene.DefaultLighting();
    lighting.valid = 1;
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
  }
  ~FakeFrames() {
    renderer.DestroyOutputTargets();
    scene.Shutdown();
    textures.Release();
  }
  FakeFrames(const FakeFrames&) = delete;
  FakeFrames& operator=(const FakeFrames&) = delete;

  // One frame of `items`, `seconds` long, recorded into a list of its own
  // (`recording` points at it meanwhile).
  FakeCommandList Render(float seconds = 1.0f / 60.0f) {
    FakeCommandList list(&device);
    recording = &list;
    renderer.UseCommandList(&list);
    scene.Render(camera, items, lighting, seconds);
    renderer.UseCommandList(nullptr);
    renderer.slotIndex ^= 1u;
    recording = nullptr;
    return list;
  }
  // How often the list binds the pipeline.
  std::size_t Binds(const FakeCommandList& list, SceneRenderer::Pipeline p) const {
    std::size_t n = 0;
    for (const auto& c : list.Find("BindPipeline")) n += c.args.at(1) == scene.PipelineHandle(p) ? 1 : 0;
    return n;
  }

  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  SceneLighting lighting;
  Camera camera;
  std::vector<DrawItem> items;
  FakeCommandList* recording = nullptr;
  bool ok = false;
};

}  // namespace hv::test
