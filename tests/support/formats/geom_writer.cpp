/*
 * Serialises a tree of geometry specs into one growing zero-filled buffer. WriteGeomFile chains
 * the records and sets up each block's entry region, then calls WriteNode, which recurses through
 * the children and appends them behind their parent. Links are patched in once the target's place
 * is known, so code holds offsets rather than pointers, which growth would invalidate. A link that
 * is never patched stays 0.
 */
#include "support/formats/geom_writer.h"

#include <cstring>
#include <utility>

namespace hv::test {
namespace {

class Buffer {
 public:
  std::vector<std::uint8_t> bytes;

  // Pads to a 16-byte boundary first, then appends `size` zero bytes and returns their start. Only
  // the start is aligned; the end may not be until the next call.
  std::size_t Reserve(std::size_t size) {
    Align();
    const std::size_t at = bytes.size();
    bytes.resize(at + size, 0);
    return at;
  }
  void Align() { bytes.resize((bytes.size() + 15) & ~std::size_t{15}, 0); }
  void U8(std::size_t at, std::uint8_t v) { bytes[at] = v; }
  void U16(std::size_t at, std::uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
  void U32(std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
  void U64(std::size_t at, std::uint64_t v) { std::memcpy(&bytes[at], &v, 8); }
  void F32(std::size_t at, float v) { std::memcpy(&bytes[at], &v, 4); }
};

// Distance in 16-byte steps, cut to 28 bits. Both offsets should be multiples of 16, as Reserve
// returns them: 64 to 160 gives 6. A backward distance would wrap, -32 becoming 0x0FFFFFFE.
std::uint32_t Units16(std::size_t from, std::size_t to) {
  const auto delta = static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from);
  return static_cast<std::uint32_t>(delta / 16) & 0x0FFFFFFFu;
}

std::size_t WriteNode(Buffer& b, const GeomNodeSpec& n, GeomFileImage& image) {
  const std::size_t node = b.Reserve(32 + 10 * n.faces.size());
  // Recorded before the recursion below, which is what makes the list pre-order.
  image.nodeOffsets.push_back(node);
  // An explicit kind changes only the header bits; `inner` still decides which body is written.
  std::uint32_t kind = n.kind != 0 ? n.kind : (n.inner ? 4u : 2u);
  std::uint32_t header = kind & 0xFu;
  if (!n.inner) {
    std::uint32_t attribute = n.attribute & 0xFFFFFu;
    if (n.external) attribute |= 1u << 15;
    header |= attribute << 4;
    // Kind takes bits 0-3, the attribute bits 4-23 and the face count bits 24-31, so the count can
    // express at most 255 faces. An external leaf of kind 2 with attribute 3 and one face gives
    // 0x01080032.
    header |= static_cast<std::uint32_t>(n.faces.size() & 0xFFu) << 24;
    b.U64(node + 16, n.flags);
    for (std::size_t i = 0; i < n.faces.size(); ++i) {
      const std::size_t f = node + 32 + 10 * i;
      b.U16(f, n.faces[i].i0);
      b.U16(f + 2, n.faces[i].i1);
      b.U16(f + 4, n.faces[i].i2);
      b.U16(f + 6, n.faces[i].i3);
      b.U16(f + 8, n.faces[i].attribute);
    }
    const std::size_t vb = b.Reserve(32);
    b.U32(node + 28, Units16(node, vb));
    b.U32(vb + 4, 0);
    b.U32(vb + 8, n.addOrigin ? 1u : 0u);
    b.U32(vb + 12, static_cast<std::uint32_t>(n.vertices.size()));
    // Equals the distance from vb to the table: vb is aligned and 32 bytes long, so the next
    // Reserve adds no padding.
    b.U64(vb + 16, 32);
    b.U32(vb + 24, n.externalByteOffset);
    // One row more than the vertex count stored above. The extra row holds the origin and is
    // written even when addOrigin is false. Each row is 16 bytes, and its last four stay zero.
    const std::size_t table = b.Reserve(16 * (n.vertices.size() + 1));
    for (std::size_t i = 0; i <= n.vertices.size(); ++i) {
      const glm::vec3 v = i < n.vertices.size() ? n.vertices[i] : n.origin;
      b.F32(table + 16 * i, v.x);
      b.F32(table + 16 * i + 4, v.y);
      b.F32(table + 16 * i + 8, v.z);
    }
  }
  b.U32(node, header);
  std::size_t previous = 0;
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    const std::size_t child = WriteNode(b, n.children[i], image);
    // The parent links to its first child only; each later child is linked from the sibling before
    // it. That link spans the sibling's whole subtree, which was written in between.
    if (i == 0) b.U32(node + 12, Units16(node, child));
    else b.U32(previous + 4, Units16(previous, child));
    previous = child;
  }
  return node;
}

}  // namespace

GeomFileImage WriteGeomFile(const GeomFileLayout& layout) {
  GeomFileImage image;
  Buffer b;
  b.Reserve(8);
  b.U32(0, 0x0BFE3516u);
  std::size_t previousRecord = 0;
  for (std::size_t r = 0; r < layout.records.size(); ++r) {
    const GeomBlockLayout& block = layout.records[r];
    const std::size_t record = b.Reserve(40);
    image.recordOffsets.push_back(record);
    if (r == 0) b.U32(4, static_cast<std::uint32_t>(record));
    else b.U32(previousRecord + 32, static_cast<std::uint32_t>(record - previousRecord));
    previousRecord = record;
    // The record is already chained by now, so one without a block keeps its place and has 0 as
    // its block offset.
    if (!block.hasBlock) continue;
    const std::size_t blockAt = b.Reserve(32);
    b.U32(record + 24, static_cast<std::uint32_t>(blockAt - record));
    // Entries, the ending entry, the skipped items, the ids and a closing id 0.
    const std::size_t regionSize =
        32 * block.nodes.size() + 36 + 12 * (block.skipItems + block.materials.size() + 1);
    const std::size_t start = b.Reserve(regionSize);
    b.U32(blockAt + 12, static_cast<std::uint32_t>(start - blockAt));
    b.U32(blockAt + 16, static_cast<std::uint32_t>(regionSize));
    const std::size_t ending = start + 32 * block.nodes.size();
    b.U8(ending, 1);
    b.U8(ending + 32, block.skipItems);
    for (std::size_t m = 0; m < block.materials.size(); ++m) {
      b.U32(ending + 36 + 12 * (block.skipItems + m), block.materials[m]);
    }
    for (std::size_t i = 0; i < block.nodes.size(); ++i) {
      const std::size_t entry = start + 32 * i;
      const std::size_t node = WriteNode(b, block.nodes[i], image);
      // Relative to this entry, not to the region start.
      b.U32(entry + 16, static_cast<std::uint32_t>(node - entry));
    }
  }
  image.bytes = std::move(b.bytes);
  return image;
}

std::vector<std::uint8_t> WriteGeomLeafFile(const std::vector<glm::vec3>& vertices,
                                            const std::vector<GeomFaceSpec>& faces,
                                            const std::vector<std::uint32_t>& materials) {
  GeomNodeSpec leaf;
  leaf.vertices = vertices;
  leaf.faces = faces;
  GeomFileLayout layout;
  // skipItems and hasBlock keep their defaults, so the block is written and its ids start right
  // after the skip count.
  layout.records.push_back(GeomBlockLayout{{leaf}, materials});
  return WriteGeomFile(layout).bytes;
}

}  // namespace hv::test
