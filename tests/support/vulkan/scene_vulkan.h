// Scene renderer helpers of the lavapipe tests: a fixture with a started
// renderer and texture manager, a lit floor mesh and the readback of a
// render target after recorded work.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec2.hpp>

#include "formats/model/mesh_data.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::test {

// The scene renderer on the test device, at shadow quality 1 (an
// 8192-pixel atlas is too big for the software rasteriser's tests); the
// test calls scene.Init.
class SceneVulkanTest : public VulkanContextTest {
 protected:
  void SetUp() override {
    VulkanContextTest::SetUp();
    if (device == nullptr) return;
    renderer.UseDevice(device, false, 0);
    ASSERT_TRUE(textures.Init(device));
    scene.options.graphics.shadow_quality = 1;
  }
  void TearDown() override {
    scene.Shutdown();
    textures.Release();
    VulkanContextTest::TearDown();
  }

  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
};

// A light grey 10 x 10 floor at y = 0, centred on the origin, double sided.
inline MeshData Floor() {
  MeshData mesh;
  mesh.name = "floor";
  for (const glm::vec2 p : {glm::vec2(-5, -5), glm::vec2(5, -5), glm::vec2(5, 5), glm::vec2(-5, 5)}) {
    Vertex v;
    v.position = glm::vec3(p.x, 0.0f, p.y);
    v.color = glm::vec4(0.8f, 0.8f, 0.8f, 1.0f);
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 1, 2, 0, 2, 3};
  SubMesh sub;
  sub.indexCount = 6;
  sub.doubleSided = 1;
  sub.doubleSidedShadow = 1;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = {-5, 0, -5};
  mesh.boundsMax = {5, 0, 5};
  return mesh;
}

// The image's mip 0 read back after the recorded work, through the
// renderer's target readback; empty when the copy could not be made.
inline std::vector<std::uint8_t> ReadTarget(gpu::Device& device, SceneRenderer& scene, gpu::RenderTarget& target,
                                            const std::function<void(gpu::CommandList&)>& record) {
  gpu::BufferResource readback;
  bool recorded = false;
  device.Submit([&](gpu::CommandList& list) {
    record(list);
    recorded = scene.RecordTargetReadback(list, target, readback);
    list.MemoryBarrier(0x1000, 0x1000, 0x4000, 0x2000);  // transfer writes to host reads
  });
  std::vector<std::uint8_t> bytes;
  if (recorded && readback.mapped != nullptr) {
    device.InvalidateBuffer(readback, 0, readback.size);
    const auto* data = static_cast<const std::uint8_t*>(readback.mapped);
    bytes.assign(data, data + readback.size);
  }
  if (readback.handle != 0) device.DestroyBuffer(readback);
  return bytes;
}

}  // namespace hv::test
