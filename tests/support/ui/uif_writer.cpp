/*
 * Writes a UI model as header, node table, node records, absolute tables and data area. WriteUif
 * fills the records, the tables and the data in three separate buffers during one walk over the
 * nodes, then joins them behind the header. The record sizes are added up beforehand, so offsets
 * into the tables can be stored as file positions while those tables still grow. Offsets into the
 * data area count from the data base instead, which is known only after the walk.
 */
#include <cstring>

#include "support/anim/byte_writer.h"
#include "support/ui/ui_writers.h"

namespace hv::test::ui {
namespace {

using anim::ByteWriter;

// Must equal the bytes WriteUif appends for the kind, since the position of the absolute tables is
// computed from it. A change to a record's fields needs the same change here, or the table offsets
// and the data base go wrong.
std::uint32_t RecordSize(std::uint16_t kind) {
  switch (kind) {
    case 0: return 8;
    case 2: return 136;
    case 3: return 140;
    default: return 80;
  }
}

void Vec2(ByteWriter& w, glm::vec2 v) {
  w.F32(v.x);
  w.F32(v.y);
}
void Vec4(ByteWriter& w, glm::vec4 v) {
  for (int i = 0; i < 4; ++i) w.F32(v[i]);
}

}  // namespace

UifWritten WriteUif(const UifContent& fixture) {
  UifWritten out;
  const std::uint64_t n = fixture.nodes.size();
  out.nodeTable = 32;
  std::uint64_t recordsSize = 0;
  for (const UifNodeSpec& node : fixture.nodes) recordsSize += RecordSize(node.kind);
  // Header, 8 bytes per node, then the records: one node of kind 1 gives 32 + 8 + 80 = 120.
  const std::uint64_t absStart = 32 + 8 * n + recordsSize;

  ByteWriter data;  // from the data base
  // The names must go in first, because the header gives the name table's offset as 0 from the
  // data base.
  for (std::uint64_t code : fixture.names) data.U64(code);
  ByteWriter abs;  // absolute tables, starting at absStart
  out.pathTable = absStart;
  const std::size_t pathTablePos = abs.Tell();
  // The path slots are reserved before any node adds its tables, which keeps the path table at the
  // very start of this buffer.
  for (std::size_t i = 0; i < fixture.texturePaths.size(); ++i) abs.Zeros(8);
  for (std::size_t i = 0; i < fixture.texturePaths.size(); ++i) {
    // The length includes the terminating zero, so a path of 5 characters is stored as 6.
    abs.PatchU32(pathTablePos + 8 * i, static_cast<std::uint32_t>(fixture.texturePaths[i].size() + 1));
    abs.PatchU32(pathTablePos + 8 * i + 4, static_cast<std::uint32_t>(data.Tell()));
    data.CString(fixture.texturePaths[i]);
  }

  ByteWriter records;
  for (const UifNodeSpec& node : fixture.nodes) {
    out.records.push_back(32 + 8 * n + records.Tell());
    const std::size_t start = records.Tell();
    records.U16(node.parentId);
    // Kind 0 has just the parent id and padding, 8 bytes in all, and takes no part in the fields
    // below.
    if (node.kind == 0) {
      records.Zeros(6);
      continue;
    }
    records.U16(0);
    records.U16(node.flags);
    records.U16(node.flags2);
    Vec2(records, node.size);
    Vec2(records, node.scale);
    Vec4(records, node.quaternion);
    // The angle shares bytes with the quaternion's z at +32: the quaternion
    // form writes its z there, the angle form its angle.
    if (!(node.flags & 0x100)) std::memcpy(records.bytes.data() + start + 32, &node.angle, 4);
    Vec4(records, node.translation);
    records.F32(node.auxValue);
    Vec4(records, node.colour);
    records.Zeros(4);
    if (node.kind == 2) {
      const std::size_t v = node.positions.size();
      const auto positionsAt = static_cast<std::uint32_t>(data.Tell());
      for (std::size_t i = 0; i < v; ++i) {
        Vec2(data, node.positions[i]);
        // Positions and uvs both have a stride of 16 bytes, two floats and 8 zero bytes.
        data.Zeros(8);
      }
      const auto uvsAt = static_cast<std::uint32_t>(data.Tell());
      for (std::size_t i = 0; i < v; ++i) {
        Vec2(data, i < node.uvs.size() ? node.uvs[i] : glm::vec2(0.0f));
        data.Zeros(8);
      }
      const auto mapAt = static_cast<std::uint32_t>(data.Tell());
      // A vertex map that isn't empty must have an entry for each position, as it is read without
      // a length check.
      for (std::size_t i = 0; i < v; ++i) data.U16(node.vertexMap.empty() ? static_cast<std::uint16_t>(i) : node.vertexMap[i]);
      const auto indicesAt = static_cast<std::uint32_t>(data.Tell());
      for (std::uint16_t index : node.indices) data.U16(index);
      // The index lists go into the data area before the group table is written, because each
      // group entry holds its list's offset.
      std::vector<std::uint32_t> listAt;
      for (const UifGroupSpec& group : node.groups) {
        // A group marked noList still has its list written and counted; just the stored offset
        // changes.
        listAt.push_back(group.noList ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.Tell()));
        for (std::uint16_t k : group.list) data.U16(k);
      }
      // Taken right before the entries are appended, so it is the file position of this node's
      // first group. The bindings and parameters below do the same, and an empty table still gets
      // a position.
      const auto groupsAt = static_cast<std::uint32_t>(absStart + abs.Tell());
      for (std::size_t g = 0; g < node.groups.size(); ++g) {
        abs.U16(node.groups[g].nameIndex);
        abs.U8(node.groups[g].listType);
        // The count is a single byte, so a list may hold up to 255 indices.
        abs.U8(static_cast<std::uint8_t>(node.groups[g].list.size()));
        abs.U32(listAt[g]);
        Vec2(abs, node.groups[g].reference);
        abs.Zeros(8);
      }
      const auto bindingsAt = static_cast<std::uint32_t>(absStart + abs.Tell());
      for (const auto& b : node.bindings) {
        abs.U16(b[0]);
        abs.U16(b[1]);
      }
      const auto paramsAt = static_cast<std::uint32_t>(absStart + abs.Tell());
      for (const auto& p : node.params) {
        abs.U16(0);
        abs.U16(p.first);
        abs.F32(p.second);
      }
      records.U16(static_cast<std::uint16_t>(v));
      // Counts triangles, not indices: 6 indices are stored as 2.
      records.U16(static_cast<std::uint16_t>(node.indices.size() / 3));
      records.U32(positionsAt);
      records.U32(uvsAt);
      records.U32(0);
      records.U32(mapAt);
      records.U32(indicesAt);
      records.U16(0);
      records.U16(static_cast<std::uint16_t>(node.groups.size()));
      records.U32(0);
      records.U32(groupsAt);
      records.U16(node.meshNameIndex);
      records.U16(0);
      records.U16(static_cast<std::uint16_t>(node.bindings.size()));
      records.U16(static_cast<std::uint16_t>(node.params.size()));
      records.U32(bindingsAt);
      records.U32(paramsAt);
      records.Zeros(4);
    } else if (node.kind == 3) {
      Vec4(records, node.textBoxFirst);
      Vec4(records, node.textBoxSecond);
      records.Zeros(16);
      records.U16(node.textNameIndex);
      records.U16(node.textKeyIndex);
      records.Zeros(8);
    }
  }

  // No node adds to the tables after this point, so the end of that buffer is final.
  out.dataBase = absStart + abs.Tell();
  ByteWriter file;
  file.U32(0x20464955);
  file.Zeros(6);
  file.U16(static_cast<std::uint16_t>(n));
  file.U16(static_cast<std::uint16_t>(fixture.names.size()));
  file.U16(static_cast<std::uint16_t>(fixture.texturePaths.size()));
  file.U32(static_cast<std::uint32_t>(out.nodeTable));
  file.U32(0);  // the name table opens the data area
  file.U32(static_cast<std::uint32_t>(out.pathTable));
  file.U32(static_cast<std::uint32_t>(out.dataBase));
  for (std::size_t i = 0; i < n; ++i) {
    file.U16(fixture.nodes[i].id);
    file.U16(fixture.nodes[i].kind);
    file.U32(static_cast<std::uint32_t>(out.records[i]));
  }
  // The order must stay records, tables, data, since the offsets already stored assume it.
  file.Bytes(records.bytes);
  file.Bytes(abs.bytes);
  file.Bytes(data.bytes);
  out.bytes = std::move(file.bytes);
  return out;
}

}  // namespace hv::test::ui
