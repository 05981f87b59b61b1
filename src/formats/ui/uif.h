// UI model files (".uif", magic "UIF "): one screen element of the console
// game's UI as a flat list of nodes forming a 2D hierarchy, each with a
// transform and a colour, some carrying a textured triangle mesh and some a
// text box.
//
// File layout (little-endian, unaligned; "base" is the data base):
//   header  32 bytes: +0 "UIF ", +10 u16 node count N, +12 u16 name count H,
//           +14 u16 texture path count T, +16 u32 node table (absolute),
//           +20 u32 name table (from base), +24 u32 texture path table
//           (absolute), +28 u32 data base (absolute)
//   names   H x u64, low 48 bits kept (48-bit name codes)
//   paths   T x {u32 maximum length, u32 text offset from base}
//   nodes   N x {u16 id (= own name index), u16 kind, u32 record (absolute)}
//   record  kind 0: 8 bytes (+0 u16 parent id only); kind 2 (mesh): 136;
//           kind 3 (text): 140; any other kind: 80.
//     common  +0 u16 parent id, +4 u16 flags (0x100: quaternion at +24, else
//             angle in degrees about z at +32), +6 u16 flags2, +8 size,
//             +16 scale, +24 quaternion, +32 angle, +40 translation (4 f32),
//             +56 auxValue, +60 colour (4 f32)
//     mesh    +80 u16 vertex count V, +82 u16 triangle count R, +84 positions
//             (from base, 16-byte stride), +88 uvs (from base, 16-byte
//             stride), +96 vertex map (from base, V x u16), +100 indices
//             (from base, 3R x u16), +106 u16 vertex group count G, +112
//             vertex groups (absolute, 24 bytes each), +116 u16 mesh name
//             index, +120 u16 binding count B, +122 u16 parameter count P,
//             +124 bindings (absolute, 4 bytes: name index, path index),
//             +128 parameters (absolute, 8 bytes: +2 name index, +4 f32)
//     text    +80 and +96 text-box points (4 f32 each), +128 u16 text name
//             index, +130 u16 text key name index
//   vertex group  +0 u16 name index, +2 u8 list type (1: has a list), +3 u8
//                 list length L, +4 u32 list offset (from base, 0xFFFFFFFF:
//                 none), +8 reference point (2 f32); list values k below V
//                 go through the vertex map into the group's vertex list.
//
// Every read is range-checked in 64-bit arithmetic before it happens. Nodes
// that point at the same mesh data are charged against an allowance
// proportional to the file size, so a small damaged file cannot expand into
// gigabytes of vertices. Triangle indices and vertex map values are kept as
// read: drawing code checks them against the vertex count.
//
// A loaded model is read-only unless its owner extends it with AddNode or
// AddTexturePath; it may then be read from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "formats/pathcode/span_read.h"
#include "formats/ui/ui_names.h"

namespace hv::ui {

inline constexpr std::uint32_t kUifMagic = 0x20464955;  // "UIF "
inline constexpr std::uint64_t kNameCodeMask = 0xFFFFFFFFFFFFULL;

enum UifNodeKind : std::uint16_t {
  kUifKindEmpty = 0,
  kUifKindPlain = 1,
  kUifKindMesh = 2,
  kUifKindText = 3,
};

struct UifVertexGroup {
  std::uint64_t name = 0;          // 48-bit name code, 0 when the index was out of range
  glm::vec2 reference{0.0f, 0.0f};  // a moved group is drawn at its file position + (target - reference)
  std::vector<std::uint16_t> vertices;  // already translated through the vertex map
};

struct UifNode {
  std::uint16_t id = 0;
  std::uint16_t kind = 0;
  std::int32_t parent = -1;  // index into UifModel::nodes
  std::uint16_t flags = 0;
  std::uint16_t flags2 = 0;
  glm::vec2 size{1.0f, 1.0f};
  glm::vec2 scale{1.0f, 1.0f};
  glm::vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
  glm::vec4 translation{0.0f};
  float auxValue = 0.0f;
  glm::vec4 colour{1.0f};
  std::vector<glm::vec2> positions;
  std::vector<glm::vec2> uvs;
  std::vector<std::uint16_t> indices;
  std::vector<UifVertexGroup> vertexGroups;
  std::array<std::int32_t, kUifTextureSlotCount> textures{-1, -1, -1, -1};  // texture path indices
  std::array<float, kUifParamCount> params{};
  glm::vec4 textBoxFirst{0.0f};
  glm::vec4 textBoxSecond{0.0f};
  std::uint64_t textName = 0;
  std::uint64_t textKey = 0;
  std::uint64_t meshName = 0;
};

// The parameters a mesh node starts from before its parameter table applies:
// centres 0.5, shifts 0, repeats 1 on every layer, Blend_BaseTex 1, the other
// blends 0.
const std::array<float, kUifParamCount>& UifMeshParamDefaults();

class UifModel {
 public:
  std::vector<UifNode> nodes;               // file order
  std::vector<std::uint64_t> names;         // 48-bit name codes, file order
  std::vector<std::string> texturePaths;    // file order
  std::vector<std::int32_t> nodeById;       // node index by id, -1 for none; H + 1 entries after Load

  // Empties the model, then reads a whole file. False with the reason in
  // `error` (may be null): "not a UIF file", "UIF tables out of range", "UIF
  // texture path out of range", "UIF node {id} out of range", "UIF mesh {id}
  // data out of range". After a failure the model holds what was read before
  // the failing step and should be discarded.
  bool Load(ByteSpan bytes, std::string* error = nullptr);

  // The index of the node with this id, or -1.
  std::int32_t NodeIndex(std::uint32_t id) const;
  const UifNode* FindNode(std::uint32_t id) const;
  UifNode* FindNode(std::uint32_t id);
  const UifNode* Node(std::uint32_t id) const { return FindNode(id); }
  UifNode* Node(std::uint32_t id) { return FindNode(id); }

  // The 48-bit name code of a node (the name table entry at its id), 0 when
  // the id lies outside the table.
  std::uint64_t NodeName(const UifNode& node) const { return node.id < names.size() ? names[node.id] : 0; }

  // Appends a node under a new name (masked to 48 bits); its id is the index
  // of that name, which is returned. The node's `id` field is set to it; its
  // `parent` is kept as given (a node index). Ids are 16 bits: once 65536
  // names exist nothing is added, an error is logged and 0xFFFF returned.
  std::uint16_t AddNode(UifNode node, std::uint64_t nameCode);

  // Adds a copy of the node with id `templateId` (every field: transform,
  // colour, vertices, texture coordinates, indices, sub-meshes, images,
  // parameters, text box) under the node with id `parentId`, placed at
  // `offset` (model units, x and y) from it, with the depth of the template,
  // under the name `nameCode`. An unknown parent makes the copy a root. The
  // new node's id, or 0xFFFF when the template is unknown or no id is free.
  std::uint16_t CloneNode(std::uint32_t templateId, std::uint32_t parentId, glm::vec2 offset,
                          std::uint64_t nameCode);

  // Shows image slot 0 of the node as texture path `image`, its four corners
  // mapped to the right half of the image: (0.5, 0), (0.5, 1), (1, 1),
  // (1, 0) in vertex order (a node with other than four vertices keeps its
  // mapping). False for an unknown node.
  bool ShowRightHalf(std::uint32_t id, std::int32_t image);

  // The index of the first texture path equal to `path`, appending it when
  // there is none.
  std::uint32_t AddTexturePath(std::string_view path);
};

}  // namespace hv::ui
