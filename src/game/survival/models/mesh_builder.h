// The mesh kit of survival mode's models built in code (guns, props, street
// pieces, the backdrop): a mesh under construction whose triangles are kept
// per subset (one material each), the primitives that append to it, and
// Finish, which turns it into a GPU mesh through the scene renderer.
//
// Conventions: metres, +Y up; every primitive takes a column-major 4 x 4
// transform from its local space into the mesh's space; angles in radians.
// Local axes per primitive: disc, cylinder, lathe and dome are built about
// local +Z; an extrusion lays its outline (u, v) in the local Z-Y plane
// (u -> Z, v -> Y) and extrudes it along local X; a box is an extruded
// rectangle. Triangles are wound counter-clockwise seen from the side their
// vertex normal points to.
//
// Normals and tangents come from the transform's columns, not from its
// inverse transpose; under a shearing transform they lean, but every face
// still points to its normal's side (the winding follows the transform's
// determinant, positive for rotations and positive scales).
//
// No welding and no index sharing between primitives: each appends its own
// vertices. Indices are absolute (base vertex 0). Subsets are concatenated at
// Finish in subset order, so each material is one contiguous range.
//
// Degenerate input adds nothing or takes the fallbacks stated per primitive;
// nothing is reported. A subset number that AddSubset did not return is a
// caller error (asserted in debug builds).
//
// Threads: one builder per thread; Finish uploads, so it runs on the thread
// that owns the renderer (the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "formats/model/mesh_data.h"
#include "render/scene/gpu_mesh.h"

namespace hv {
class ModelCache;
}

namespace hv::game {

// The identity with column 3 = (x, y, z, 1).
glm::mat4 Translation(const glm::vec3& offset);
glm::mat4 Translation(float x, float y, float z);
// The translation followed by a rotation about `axis` (normalised here) in
// the translated frame: glm::rotate(Translation(offset), angle, axis).
glm::mat4 TranslationRotation(const glm::vec3& offset, float angle, const glm::vec3& axis);

// Hands a finished mesh to the GPU. The game's is the scene renderer's
// UploadMesh; tests pass one that keeps the mesh data.
using MeshUpload = std::function<std::unique_ptr<GpuMesh>(const MeshData&)>;

struct MeshBuilder {
  MeshData mesh;
  // Per subset: its triangles as absolute vertex numbers, three a triangle,
  // in the order added; moved into mesh.indices only by Finish.
  std::vector<std::vector<std::uint32_t>> subsetIndices;
  std::vector<std::int32_t> subsetMaterials;  // material-table index per subset
  std::vector<bool> subsetGlow;               // self-lit subset (lens glows, sight dots)

  // A new empty subset; returns its number (0, 1, ... in call order).
  int AddSubset(std::int32_t material, bool glow);

  // Three vertices with the given normal and tangent. When the points wind
  // clockwise seen from the normal, p1 and p2 change places together with
  // their texture coordinates; a zero product keeps the order.
  void AddTriangle(int subset, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 normal, glm::vec3 tangent,
                   glm::vec2 t0, glm::vec2 t1, glm::vec2 t2);
  // Two triangles (c0, c1, c2) and (c0, c2, c3) over the texture rectangle
  // lo..hi. A normal of length 1e-9 or less becomes +Y; the tangent is the
  // direction c0 -> c1 (+X when c0 and c1 coincide).
  void AddQuad(int subset, glm::vec3 c0, glm::vec3 c1, glm::vec3 c2, glm::vec3 c3, glm::vec3 normal, glm::vec2 lo,
               glm::vec2 hi);
  // A flat fan of `segments` triangles in the local X-Y plane facing +Z.
  void AddDisc(int subset, const glm::mat4& transform, float radius, int segments);
  // A closed cylinder along local +Z from 0 to `length`: four vertices a side
  // segment, two cap fans. `textureScale` repeats per metre.
  void AddCylinder(int subset, const glm::mat4& transform, float radius, float length, int segments,
                   float textureScale);
  // A box spanning +-halfExtents on local X, Y and Z, with a 45-degree
  // chamfer of depth `bevel` (limited as AddExtrusion limits it).
  void AddBox(int subset, const glm::mat4& transform, glm::vec3 halfExtents, float bevel, float textureScale);
  // A prism of the outline extruded along local X over +-halfLength, with a
  // chamfer of depth min(bevel, 0.45 halfLength) when bevel > 0. Either
  // winding is accepted. The outline is taken over: it is empty and released
  // afterwards, also when it has fewer than three points (nothing added).
  void AddExtrusion(int subset, const glm::mat4& transform, std::vector<glm::vec2>&& outline, float halfLength,
                    float bevel, float textureScale);
  // A surface of revolution about local +Z of a profile of (radius, height)
  // points: one grid of rings, the seam doubled. Triangles that collapse
  // (at radius 0) are left out. Fewer than two points or no segments: nothing.
  void AddLathe(int subset, const glm::mat4& transform, const std::vector<glm::vec2>& profile, int segments);
  // A rounded cap of 12 segments over the local X-Y plane, from its rim at
  // z = -0.004 to its top at z = height - 0.004.
  void AddDome(int subset, const glm::mat4& transform, float radius, float height);

  // Names the mesh, computes its bounds (+-1e9 start values when there are no
  // vertices), appends one range per non-empty subset and uploads through
  // the scene renderer that `models` holds. `out` receives the new mesh, or
  // null when there is nothing to draw or the upload fails; a mesh that `out`
  // held before is not released here (pass an empty pointer). The subset
  // lists stay: a second Finish would append everything again.
  void Finish(std::unique_ptr<GpuMesh>& out, ModelCache& models, const char* name);
  // Finish through `upload` (called only when the mesh has vertices and
  // indices).
  void Finish(std::unique_ptr<GpuMesh>& out, const MeshUpload& upload, const char* name);

 private:
  std::vector<std::uint32_t>& Subset(int subset);
};

}  // namespace hv::game
