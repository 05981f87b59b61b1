/*
 * Parses a UI model file into nodes, name codes and texture paths, and offers edits to a loaded
 * model. Load works in order of dependency: the header locates the tables, name codes come before
 * the nodes that refer to them by index, and parents are resolved last. Reader decodes one node
 * record at a time, at an offset that Load has already checked. Ids lead to nodes through
 * nodeById, which holds positions in the node list, so removing or reordering nodes means
 * rebuilding it.
 */
#include "formats/ui/uif.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "formats/pathcode/read_budget.h"
#include "formats/ui/ui_read.h"

namespace hv::ui {
namespace {

constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint16_t kQuaternionFlag = 0x100;
constexpr std::uint32_t kNoList = 0xFFFFFFFF;

// Mesh elements (positions, uvs, indices, vertex groups and their list
// entries) allowed per byte of the file, plus a fixed slack. A well-formed
// file stores each element in at least two bytes of its own.
constexpr std::uint64_t kElementsPerByte = 2;
constexpr std::uint64_t kElementSlack = std::uint64_t{1} << 16;

// Load checks this many bytes before a record is decoded, so a size must cover the furthest field
// read. ReadCommon ends at byte 76, ReadText and ReadMesh at 132. Unknown kinds get the size for
// the common fields, because Load reads those for every kind but the empty one.
std::uint64_t RecordSize(std::uint16_t kind) {
  switch (kind) {
    case kUifKindEmpty: return 8;
    case kUifKindMesh: return 136;
    case kUifKindText: return 140;
    default: return 80;
  }
}

glm::vec2 ReadVec2(ByteSpan b, std::uint64_t at) { return {ReadF32(b, at), ReadF32(b, at + 4)}; }
glm::vec4 ReadVec4(ByteSpan b, std::uint64_t at) {
  return {ReadF32(b, at), ReadF32(b, at + 4), ReadF32(b, at + 8), ReadF32(b, at + 12)};
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Holds references to the name table and the allowance, so both must outlive it. The const methods
// still spend from the allowance, which lives outside the object.
struct Reader {
  ByteSpan bytes;
  std::uint64_t size;
  std::uint64_t base;
  const std::vector<std::uint64_t>& names;
  ReadBudget& budget;

  // An index past the table gives code 0 and does not fail the load.
  std::uint64_t Name(std::uint16_t index) const { return index < names.size() ? names[index] : 0; }

  void ReadCommon(UifNode& node, std::uint64_t r) const {
    node.flags = ReadU16(bytes, r + 4);
    node.flags2 = ReadU16(bytes, r + 6);
    node.size = ReadVec2(bytes, r + 8);
    node.scale = ReadVec2(bytes, r + 16);
    if (node.flags & kQuaternionFlag) {
      node.rotation = ReadVec4(bytes, r + 24);
    } else {
      // The angle is in degrees about z, and a quaternion takes half of it in radians. 90 degrees
      // gives a half angle of 0.7854, so z and w are both about 0.7071.
      const float half = ReadF32(bytes, r + 32) * 0.017453292f * 0.5f;
      node.rotation = {0.0f, 0.0f, std::sin(half), std::cos(half)};
    }
    node.translation = ReadVec4(bytes, r + 40);
    node.auxValue = ReadF32(bytes, r + 56);
    node.colour = ReadVec4(bytes, r + 60);
  }

  void ReadText(UifNode& node, std::uint64_t r) const {
    node.textBoxFirst = ReadVec4(bytes, r + 80);
    node.textBoxSecond = ReadVec4(bytes, r + 96);
    node.textName = Name(ReadU16(bytes, r + 128));
    node.textKey = Name(ReadU16(bytes, r + 130));
  }

  // False when the mesh data lies outside the file (or beyond the allowance).
  bool ReadMesh(UifNode& node, std::uint64_t r) const {
    const std::uint64_t v = ReadU16(bytes, r + 80);
    const std::uint64_t tris = ReadU16(bytes, r + 82);
    // Offsets to vertex data, the vertex map, indices and group lists count from `base`. Those to
    // the group, binding and parameter tables count from the start of the file and must not have
    // it added.
    const std::uint64_t positionsAt = base + ReadU32(bytes, r + 84);
    const std::uint64_t uvsAt = base + ReadU32(bytes, r + 88);
    const std::uint64_t vertexMapAt = base + ReadU32(bytes, r + 96);
    const std::uint64_t indicesAt = base + ReadU32(bytes, r + 100);
    const std::uint64_t groupCount = ReadU16(bytes, r + 106);
    const std::uint64_t groupsAt = ReadU32(bytes, r + 112);
    // Positions and uvs have a stride of 16 bytes, although only the first two floats are used. A
    // quad with 4 vertices and 2 triangles needs 64 bytes for each of them and 12 for the indices.
    if (!SpanHas(size, positionsAt, v * 16) || !SpanHas(size, uvsAt, v * 16) || !SpanHas(size, indicesAt, tris * 6)) {
      return false;
    }
    // Charged before the vectors grow, because many records may point at the same data and each
    // would get its own copy. The quad above costs 8 + 6 = 14 elements.
    if (!budget.Take(2 * v + 3 * tris)) return false;
    node.positions.resize(v);
    node.uvs.resize(v);
    for (std::uint64_t i = 0; i < v; ++i) {
      node.positions[i] = {ReadF32LE(bytes.data() + positionsAt + 16 * i),
                           ReadF32LE(bytes.data() + positionsAt + 16 * i + 4)};
      node.uvs[i] = {ReadF32LE(bytes.data() + uvsAt + 16 * i), ReadF32LE(bytes.data() + uvsAt + 16 * i + 4)};
    }
    node.indices.resize(tris * 3);
    for (std::uint64_t i = 0; i < tris * 3; ++i) node.indices[i] = ReadU16LE(bytes.data() + indicesAt + 2 * i);

    if (groupCount != 0 && SpanHas(size, groupsAt, groupCount * 24) && SpanHas(size, vertexMapAt, v * 2)) {
      if (!budget.Take(groupCount)) return false;
      node.vertexGroups.resize(groupCount);
      for (std::uint64_t g = 0; g < groupCount; ++g) {
        const std::uint64_t e = groupsAt + 24 * g;
        UifVertexGroup& group = node.vertexGroups[g];
        group.name = Name(ReadU16(bytes, e));
        group.reference = ReadVec2(bytes, e + 8);
        const std::uint8_t listType = ReadU8(bytes, e + 2);
        const std::uint64_t listLength = ReadU8(bytes, e + 3);
        const std::uint32_t listOffset = ReadU32(bytes, e + 4);
        // A group without a usable list stays in place with its name and reference point and no
        // vertices, so the positions of the groups after it do not shift.
        if (listType != 1 || listOffset == kNoList || !SpanHas(size, base + listOffset, listLength * 2)) continue;
        if (!budget.Take(listLength)) return false;
        const std::uint64_t listAt = base + listOffset;
        group.vertices.reserve(listLength);
        for (std::uint64_t j = 0; j < listLength; ++j) {
          const std::uint16_t k = ReadU16LE(bytes.data() + listAt + 2 * j);
          // List entries are not vertex numbers but indices into the vertex map: entry 3 yields
          // the map's fourth value. The comparison keeps the read within the v map entries checked
          // above.
          if (k < v) group.vertices.push_back(ReadU16LE(bytes.data() + vertexMapAt + 2 * std::uint64_t{k}));
        }
      }
    }

    // Set before the parameter table is read, so that the table replaces only the slots it names.
    node.params = UifMeshParamDefaults();
    node.meshName = Name(ReadU16(bytes, r + 116));

    const std::uint64_t bindingCount = ReadU16(bytes, r + 120);
    const std::uint64_t paramCount = ReadU16(bytes, r + 122);
    const std::uint64_t bindingsAt = ReadU32(bytes, r + 124);
    const std::uint64_t paramsAt = ReadU32(bytes, r + 128);
    if (SpanHas(size, bindingsAt, bindingCount * 4)) {
      for (std::uint64_t i = 0; i < bindingCount; ++i) {
        const std::uint16_t nameIndex = ReadU16LE(bytes.data() + bindingsAt + 4 * i);
        // Skipped here and not sent through Name, whose 0 would be looked up as if it were a real
        // code. When several bindings lead to one slot, the last one stays.
        if (nameIndex >= names.size()) continue;
        const int slot = UifTextureSlot(names[nameIndex]);
        if (slot >= 0) node.textures[slot] = ReadU16LE(bytes.data() + bindingsAt + 4 * i + 2);
      }
    }
    if (SpanHas(size, paramsAt, paramCount * 8)) {
      for (std::uint64_t i = 0; i < paramCount; ++i) {
        // Each parameter entry takes 8 bytes, with the name index at +2 and the float at +4.
        const std::uint16_t nameIndex = ReadU16LE(bytes.data() + paramsAt + 8 * i + 2);
        if (nameIndex >= names.size()) continue;
        const int slot = UifParamSlot(names[nameIndex]);
        if (slot >= 0) node.params[slot] = ReadF32LE(bytes.data() + paramsAt + 8 * i + 4);
      }
    }
    return true;
  }
};

}  // namespace

// Built once on first use and shared by reference. Each of the four layers takes six slots, so
// layer 2 starts at 12 and the slot after the last layer is 24. Slots not set here are 0.
const std::array<float, kUifParamCount>& UifMeshParamDefaults() {
  static const std::array<float, kUifParamCount> defaults = [] {
    std::array<float, kUifParamCount> p{};
    for (int layer = 0; layer < 4; ++layer) {
      p[layer * 6 + 0] = 0.5f;  // UCenter
      p[layer * 6 + 1] = 0.5f;  // VCenter
      p[layer * 6 + 4] = 1.0f;  // URepeat
      p[layer * 6 + 5] = 1.0f;  // VRepeat
    }
    p[24] = 1.0f;  // Blend_BaseTex
    return p;
  }();
  return defaults;
}

bool UifModel::Load(ByteSpan bytes, std::string* error) {
  nodes.clear();
  names.clear();
  texturePaths.clear();
  nodeById.clear();

  const std::uint64_t size = bytes.size();
  if (size < kHeaderSize || ReadU32(bytes, 0) != kUifMagic) return Fail(error, "not a UIF file");

  const std::uint64_t nodeCount = ReadU16(bytes, 10);
  const std::uint64_t nameCount = ReadU16(bytes, 12);
  const std::uint64_t pathCount = ReadU16(bytes, 14);
  const std::uint64_t nodeTable = ReadU32(bytes, 16);
  const std::uint64_t nameTable = ReadU32(bytes, 20);
  const std::uint64_t pathTable = ReadU32(bytes, 24);
  const std::uint64_t base = ReadU32(bytes, 28);
  // The name table counts from `base`, the node and path tables from the start of the file. The
  // sum of two u32 values cannot wrap in 64 bits.
  if (!SpanHas(size, base + nameTable, nameCount * 8) || !SpanHas(size, nodeTable, nodeCount * 8) ||
      !SpanHas(size, pathTable, pathCount * 8)) {
    return Fail(error, "UIF tables out of range");
  }

  names.resize(nameCount);
  // Codes are masked here and in AddNode, so names from the file and names added later compare
  // alike.
  for (std::uint64_t i = 0; i < nameCount; ++i) names[i] = ReadU64LE(bytes.data() + base + nameTable + 8 * i) & kNameCodeMask;

  // One allowance for all the paths together, so that many table entries naming the same long text
  // cannot add up without limit.
  ReadBudget textBudget = detail::TextBudget(size);
  texturePaths.reserve(pathCount);
  for (std::uint64_t i = 0; i < pathCount; ++i) {
    const std::uint64_t maxLength = ReadU32LE(bytes.data() + pathTable + 8 * i);
    const std::uint64_t at = base + ReadU32LE(bytes.data() + pathTable + 8 * i + 4);
    if (!SpanHas(size, at, maxLength)) return Fail(error, "UIF texture path out of range");
    std::string path;
    if (!detail::ReadText(bytes, at, maxLength, textBudget, path)) return Fail(error, "UIF texture paths too large for the file");
    texturePaths.push_back(std::move(path));
  }

  // One slot more than there are names, with -1 for an id that has no node. A node with an id
  // beyond the table is still kept in the list, but cannot be found by id.
  nodeById.assign(nameCount + 1, -1);
  ReadBudget budget = ReadBudget::ForBytes(size, kElementsPerByte, kElementSlack);
  Reader reader{bytes, size, base, names, budget};
  std::vector<std::uint16_t> parentIds;
  parentIds.reserve(nodeCount);
  nodes.reserve(nodeCount);
  for (std::uint64_t i = 0; i < nodeCount; ++i) {
    UifNode node;
    node.id = ReadU16LE(bytes.data() + nodeTable + 8 * i);
    node.kind = ReadU16LE(bytes.data() + nodeTable + 8 * i + 2);
    const std::uint64_t record = ReadU32LE(bytes.data() + nodeTable + 8 * i + 4);
    if (!SpanHas(size, record, RecordSize(node.kind))) return Fail(error, fmt::format("UIF node {} out of range", node.id));
    // Kept aside until all nodes are read, since a parent may come later in the table than its
    // child. The list runs parallel to nodes.
    parentIds.push_back(ReadU16(bytes, record));
    if (node.kind != kUifKindEmpty) {
      reader.ReadCommon(node, record);
      if (node.kind == kUifKindText) reader.ReadText(node, record);
      if (node.kind == kUifKindMesh && !reader.ReadMesh(node, record)) {
        return Fail(error, fmt::format("UIF mesh {} data out of range", node.id));
      }
    }
    // Must come before the push_back, while the size is still the position the node will get. If
    // an id repeats, the later node is the one found.
    if (node.id < nodeById.size()) nodeById[node.id] = static_cast<std::int32_t>(nodes.size());
    nodes.push_back(std::move(node));
  }

  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // A parent id that matches no node gives -1.
    if (nodes[i].kind != kUifKindEmpty) nodes[i].parent = NodeIndex(parentIds[i]);
  }
  return true;
}

std::int32_t UifModel::NodeIndex(std::uint32_t id) const { return id < nodeById.size() ? nodeById[id] : -1; }

const UifNode* UifModel::FindNode(std::uint32_t id) const {
  const std::int32_t index = NodeIndex(id);
  return index >= 0 && static_cast<std::size_t>(index) < nodes.size() ? &nodes[index] : nullptr;
}

UifNode* UifModel::FindNode(std::uint32_t id) {
  const std::int32_t index = NodeIndex(id);
  return index >= 0 && static_cast<std::size_t>(index) < nodes.size() ? &nodes[index] : nullptr;
}

// The new id is the position of the new name, so id and name index agree: with 10 names the node
// gets id 10 and its code goes into names[10]. Growing the list can move the nodes, so pointers
// from FindNode do not survive this call.
std::uint16_t UifModel::AddNode(UifNode node, std::uint64_t nameCode) {
  if (names.size() > 0xFFFF) {
    LogError("ui: model has no free node id for another node");
    return 0xFFFF;
  }
  const auto id = static_cast<std::uint16_t>(names.size());
  names.push_back(nameCode & kNameCodeMask);
  if (nodeById.size() <= id) nodeById.resize(std::size_t{id} + 1, -1);
  nodeById[id] = static_cast<std::int32_t>(nodes.size());
  node.id = id;
  nodes.push_back(std::move(node));
  return id;
}

// Copies the one node without its children. The offset replaces x and y of the translation, while
// the remaining components come from the template.
std::uint16_t UifModel::CloneNode(std::uint32_t templateId, std::uint32_t parentId, glm::vec2 offset,
                                  std::uint64_t nameCode) {
  const UifNode* source = FindNode(templateId);
  if (source == nullptr) return 0xFFFF;
  // A full copy is needed, because AddNode may reallocate the list that `source` points into.
  UifNode copy = *source;
  copy.parent = NodeIndex(parentId);
  copy.translation.x = offset.x;
  copy.translation.y = offset.y;
  return AddNode(std::move(copy), nameCode);
}

bool UifModel::ShowRightHalf(std::uint32_t id, std::int32_t image) {
  UifNode* node = FindNode(id);
  if (node == nullptr) return false;
  node->textures[0] = image;
  // Spans u from 0.5 to 1 over the full height, with the corners in the order left top, left
  // bottom, right bottom, right top when v runs downwards. A mesh without exactly four vertices
  // keeps its uvs and changes only its image, and the result is still true.
  if (node->positions.size() == 4) node->uvs = {{0.5f, 0.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
  return true;
}

// Reuses the index of an equal path. New paths go to the end, so indices handed out earlier keep
// their meaning.
std::uint32_t UifModel::AddTexturePath(std::string_view path) {
  for (std::size_t i = 0; i < texturePaths.size(); ++i) {
    if (texturePaths[i] == path) return static_cast<std::uint32_t>(i);
  }
  texturePaths.emplace_back(path);
  return static_cast<std::uint32_t>(texturePaths.size() - 1);
}

}  // namespace hv::ui
