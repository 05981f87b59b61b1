// The GPU side of a model cache on the fake device, for the tests of code
// that loads models and their textures: the fake device with sampler and
// sampled-image limits wide enough for every material a test makes, a
// texture manager started on it (`texturesStarted` says whether its Init
// succeeded) and a scene renderer that uploads meshes to it. The scene
// renderer is not started: no pipelines, targets or frames.
//
// Header only: its users link the render libraries (scene, textures) beside
// hv_support_gpu. A test fixture may derive from it to keep the names
// `device`, `textures` and `scene`; its own members (a model cache) are then
// made after them and go before them.
#pragma once

#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_device.h"

namespace hv::test {

struct FakeModelGpu {
  FakeModelGpu() {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    texturesStarted = textures.Init(&device);
    scene.SetDevice(&device);
  }
  FakeModelGpu(const FakeModelGpu&) = delete;
  FakeModelGpu& operator=(const FakeModelGpu&) = delete;

  FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
  bool texturesStarted = false;
};

}  // namespace hv::test
