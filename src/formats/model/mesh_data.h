// The CPU-side mesh that every drawn mesh passes through: vertices in the
// GPU's vertex layout, one u32 index list, drawable ranges with their
// material and render flags, named mesh groups and a bounding box; and the
// decoded model file that adds materials, bones and bone groups to it.
//
// All records are plain values: they own their strings and lists and copy
// deeply. A model is filled once (by the model reader or an importer) and is
// then shared read-only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv {

// One vertex, 88 bytes without gaps: the renderer uploads vertex lists as
// they are, so this is also the vertex layout on the GPU.
struct Vertex {
  glm::vec3 position{0.0f, 0.0f, 0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};
  glm::vec4 tangent{1.0f, 0.0f, 0.0f, 1.0f};  // w: handedness
  glm::vec2 uv0{0.0f, 0.0f};
  glm::vec2 uv1{0.0f, 0.0f};
  glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<std::uint8_t, 4> boneIndices{0, 0, 0, 0};  // into the model's bones
  std::array<std::uint8_t, 4> boneWeights{0, 0, 0, 0};  // 255 stands for 1.0
  glm::vec2 uv2{0.0f, 0.0f};
};
static_assert(sizeof(Vertex) == 88, "Vertex is the GPU vertex layout");

// One drawable range of `indices`. Triangle k is made of the vertices
// baseVertex + indices[firstIndex + 3k + j], j = 0, 1, 2.
struct SubMesh {
  std::uint32_t firstIndex = 0;
  std::uint32_t indexCount = 0;  // a multiple of 3
  std::uint32_t baseVertex = 0;
  std::uint32_t material = 0;  // into the model's materials as read
  // Render flags, filled by the model cache from the material and the mesh
  // flags; the reader leaves their initial values.
  std::uint8_t pass = 0;          // 0 opaque, 1 decal, 2 and 3 forward-shaded
  std::uint8_t kind = 0;
  std::uint8_t doubleSided = 0;   // of the G-buffer pass
  std::uint8_t skinned = 0;       // skinned and has a bone list
  std::uint8_t castsShadow = 1;
  std::uint8_t doubleSidedShadow = 0;  // of the shadow pass
  std::uint16_t group = 0;        // into `groups`
  std::uint8_t layer = 0;         // decal layer
};

struct MeshGroup {
  std::uint64_t nameCode = 0;  // HashName48 of the group's name
  std::int16_t parent = -1;
};

struct MeshData {
  std::string name;
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;  // relative to each submesh's baseVertex
  std::vector<SubMesh> submeshes;
  std::vector<MeshGroup> groups;
  glm::vec3 boundsMin{0.0f};
  glm::vec3 boundsMax{0.0f};
};

struct FmdlMaterial {
  std::string name;
  std::string shader;
  std::string shaderVariant;
  // The first texture of a slot whose name begins "Base_Tex", "NormalMap_Tex",
  // "SpecularMap_Tex" or "Mask_Tex"; a directory followed by a file name
  // without its last extension.
  std::string baseTexture;
  std::string normalTexture;
  std::string specularTexture;
  std::string maskTexture;
  std::vector<std::pair<std::string, std::string>> textures;        // (slot, path)
  std::vector<std::pair<std::string, glm::vec4>> parameters;  // (name, value)
};

struct FmdlMeshInfo {
  std::uint32_t flags = 0;
  std::uint32_t material = 0;
  std::uint32_t vertexCount = 0;
  std::uint32_t indexCount = 0;  // as stored, not rounded
  bool skinned = false;          // has bone-weight or bone-index elements
  std::int32_t boneGroup = -1;   // into boneGroups, -1 none
  std::vector<std::uint16_t> bones;  // copy of that bone group's bones
};

struct FmdlBoneGroup {
  std::uint16_t tag = 0;
  std::vector<std::uint16_t> bones;  // at most 32
};

struct FmdlModel : MeshData {
  std::vector<FmdlMaterial> materials;
  std::vector<FmdlMeshInfo> meshes;  // one per file mesh, as the submeshes
  std::vector<glm::vec3> bonePositions;
  std::vector<std::int16_t> boneParents;  // -1 for a root
  std::vector<std::string> boneNames;
  std::vector<FmdlBoneGroup> boneGroups;
  std::vector<std::string> groupNames;  // names of `groups`
  std::vector<glm::vec3> streamPositions;  // first buffer region as points
};

}  // namespace hv
