// A mesh on the GPU: the vertex and index buffers made from a MeshData, with
// the submesh ranges, the mesh groups and the bounds copied so that drawing
// never needs the CPU mesh again.
//
// Made by SceneRenderer::UploadMesh; its owner (the model cache or a game
// object) hands it to SceneRenderer::ReleaseMesh before deleting it.
#pragma once

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "formats/model/mesh_data.h"
#include "gpu/types.h"

namespace hv {

struct GpuMesh {
  std::string name;
  gpu::BufferResource vertexBuffer;  // the 88-byte Vertex records as they are
  gpu::BufferResource indexBuffer;   // 32-bit indices, relative to each range's baseVertex
  std::vector<SubMesh> submeshes;
  std::vector<MeshGroup> groups;
  glm::vec3 boundsMin{0.0f};
  glm::vec3 boundsMax{0.0f};
  bool skinned = false;  // some range has its skinned flag

  std::uint64_t Bytes() const { return vertexBuffer.size + indexBuffer.size; }
};

}  // namespace hv
