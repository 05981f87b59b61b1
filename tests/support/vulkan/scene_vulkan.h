// Scene renderer helpers of the lavapipe tests: a fixture with a started
// renderer and texture manager, a lit floor mesh and the readback of a
// render target after recorded work.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "formats/model/fmdl.h"
#include "formats/model/mesh_data.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::test {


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

// A closed unit box centred on the origin, of 24 vertices (four per face,
// facing out), double sided.
inline MeshData Box(const char* name, glm::vec4 colour) {
  MeshData mesh;
  mesh.name = name;
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {-1.0f, 1.0f}) {
      glm::vec3 n(0.0f);
      n[axis] = side;
      const glm::vec3 u(n.y != 0.0f || n.z != 0.0f ? 1.0f : 0.0f, n.x != 0.0f ? 1.0f : 0.0f, 0.0f);
      const glm::vec3 w = glm::cross(n, u);
      const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      for (const glm::vec2 k : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
        Vertex v;
        v.position = 0.5f * (n + u * k.x + w * k.y);
        v.normal = n;
        v.color = colour;
        mesh.vertices.push_back(v);
      }
      for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
    }
  }
  SubMesh sub;
  sub.indexCount = static_cast<std::uint32_t>(mesh.indices.size());
  sub.doubleSided = 1;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = glm::vec3(-0.5f);
  mesh.boundsMax = glm::vec3(0.5f);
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
    renderer.DestroyOutputTargets();
    textures.Release();
    VulkanContextTest::TearDown();
  }

  // Uploads the frame constants, records shadows, G-buffer and lighting of
  // the gathered camera view and reads the diffuse light target back
  // (8 bytes a pixel, red first as a half float).
  std::vector<std::uint8_t> RenderDiffuse() {
    const std::uint32_t slot = renderer.slotIndex % SceneRenderer::kFrameSlots;
    scene.UploadFrameConstants(slot);
    auto& target = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Diffuse));
    return ReadTarget(*device, scene, target, [&](gpu::CommandList& list) {
      // The frame resets its timing points before the passes write them.
      list.ResetQueries(scene.Slot(slot).timestamps, 0, SceneRenderer::kTimestamps);
      scene.BindSceneSets(list, 0);
      scene.RecordShadows(list);
      scene.RecordGbuffer(list, scene.CameraView());
      scene.RecordLighting(list, scene.CameraView());
    });
  }

  // The red channel of the diffuse pixel (a `width` x `height` read-back)
  // under a world point of the camera view.
  float DiffuseRedAt(const std::vector<std::uint8_t>& bytes, int width, int height, const glm::vec3& world) const {
    const glm::vec4 clip = scene.CameraViewProjection() * glm::vec4(world, 1.0f);
    const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(width));
    const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(height));
    EXPECT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << x << "," << y;
    if (x < 0 || x >= width || y < 0 || y >= height) return 0.0f;
    std::uint16_t half = 0;
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 8;
    if (at + 2 > bytes.size()) return 0.0f;
    std::memcpy(&half, bytes.data() + at, 2);
    return HalfToFloat(half);
  }

  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
};

}  // namespace hv::test
