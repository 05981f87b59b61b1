// One mesh of the gun and prop builders: a mesh builder with the shorthands
// their part lists are written in (boxes by centre and half extents,
// cylinders and discs by their start point, outlines extruded about gun
// space's X) and the finish into an owned mesh.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "game/survival/models/mesh_builder.h"

namespace hv::game {

struct ModelPiece {
  MeshBuilder builder;

  int Subset(std::uint32_t material, bool glow = false) {
    return builder.AddSubset(static_cast<std::int32_t>(material), glow);
  }
  void Box(int subset, glm::vec3 centre, glm::vec3 half, float bevel, float textureScale = 20.0f) {
    builder.AddBox(subset, Translation(centre), half, bevel, textureScale);
  }
  // An outline of (z, y) points extruded over x = -halfWidth .. +halfWidth.
  void Extrude(int subset, std::vector<glm::vec2> outline, float halfWidth, float bevel, float textureScale = 20.0f) {
    builder.AddExtrusion(subset, glm::mat4(1.0f), std::move(outline), halfWidth, bevel, textureScale);
  }
  // A cylinder from `start` along +Z.
  void Cylinder(int subset, glm::vec3 start, float radius, float length, int segments, float textureScale = 20.0f) {
    builder.AddCylinder(subset, Translation(start), radius, length, segments, textureScale);
  }
  // A disc at `centre` facing +Z.
  void Disc(int subset, glm::vec3 centre, float radius, int segments) {
    builder.AddDisc(subset, Translation(centre), radius, segments);
  }

  // Finishes into `field`, destroying what it held.
  void FinishInto(std::unique_ptr<GpuMesh>& field, const MeshUpload& upload, const char* name) {
    std::unique_ptr<GpuMesh> mesh;
    builder.Finish(mesh, upload, name);
    field = std::move(mesh);
  }
  // Finishes, keeps the mesh in `meshes` and returns it (null when it did
  // not upload; nothing is kept then).
  const GpuMesh* FinishInto(std::vector<std::unique_ptr<GpuMesh>>& meshes, const MeshUpload& upload,
                            const char* name) {
    std::unique_ptr<GpuMesh> mesh;
    builder.Finish(mesh, upload, name);
    if (mesh == nullptr) return nullptr;
    meshes.push_back(std::move(mesh));
    return meshes.back().get();
  }
};

}  // namespace hv::game
