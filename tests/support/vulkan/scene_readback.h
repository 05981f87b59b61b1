// Scene renderer helpers of the lavapipe tests: a lit floor mesh and the
// readback of a render target after recorded work.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec2.hpp>

#include "formats/model/mesh_data.h"
#include "gpu/device.h"
#include "render/scene/scene_renderer.h"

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
