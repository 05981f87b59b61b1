// The street house's own meshes around the tower cut from the street model:
// the doorway set into the tower's base, the dark vestibule behind it with
// its fanlight, lantern and doormat, the door, and the backdrop behind the
// street; and two small builders of the survival street, the box shell of
// the city and the flat city ground.
//
// Street space: metres, +Y up, the tower's front facing +Z. Main thread
// only (uploads and the material table are).
#pragma once

#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/survival/models/mesh_builder.h"
#include "game/survival/street_builder.h"
#include "render/scene/gpu_mesh.h"

namespace hv {
class ModelCache;
}

namespace hv::game {

// One box of the city shell: its transform (translation the centre, axes
// the box's axes) and its half extents.
struct ShellBox {
  glm::mat4 transform{1.0f};
  glm::vec3 halfExtents{0.0f};
};

inline constexpr float kStoreyHeight = 3.93f;

// Fills `out`: the three tower parts, the storey count and height, then,
// when all three parts exist, a survival material set, the house's five own
// materials and the doorway, house, backdrop and door meshes (each replacing
// the field's previous mesh). True when the doorway, house and door exist;
// the backdrop is not required. Without the tower: a warning, false, and no
// materials or meshes made.
bool BuildStreetHouseMeshes(ModelCache& cache, int storeys, StreetHouseMeshes& out);
// The same with the meshes handed to `upload` instead of the scene renderer.
bool BuildStreetHouseMeshes(ModelCache& cache, int storeys, StreetHouseMeshes& out, const MeshUpload& upload);

// One box per ShellBox in the survival set's dark material, as
// "street_city_shell"; `out` stays empty without boxes.
void BuildCityShell(std::unique_ptr<GpuMesh>& out, ModelCache& cache, const std::vector<ShellBox>& boxes);
// The ground plane, x -180..180 and z -120..360 at y -0.012 in 96 triangles
// of material-table entry `material`, its texture repeating every
// `tileLength` metres, as "street_city_ground".
void BuildCityGround(std::unique_ptr<GpuMesh>& out, ModelCache& cache, int material, float tileLength);
void BuildCityGround(std::unique_ptr<GpuMesh>& out, const MeshUpload& upload, int material, float tileLength);

// An axis-aligned box min..max of six quads whose texture rectangles run
// from (0.02, 0.02) to the face's trim extent.
void AddTrimBox(MeshBuilder& builder, int subset, const glm::vec3& min, const glm::vec3& max);

}  // namespace hv::game
