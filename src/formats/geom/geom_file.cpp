/*
 * Turns a geometry file image into a flat list of triangles. ReadGeomFile checks the magic, sets
 * the work budgets and reads up to two records; a record collects its material ids, then walks its
 * node trees, whose leaves append the triangles. One GeomReadContext is passed all the way down:
 * its materials belong to the current record, while its budgets run down across the whole file.
 * Offsets are followed through GeomBytes, where a position outside the image reads as 0. Leaves
 * whose vertices come from the caller's position array give no triangles without it, and may be
 * reported through needsPositions.
 */
#include "formats/geom/geom_file.h"

#include <algorithm>
#include <limits>

#include "formats/pathcode/span_read.h"

namespace hv {
namespace {

// Roots are at depth 0, so eight levels are read; this also bounds the recursion.
constexpr int kMaxDepth = 7;
constexpr std::uint32_t kKindInner = 4;
constexpr std::uint32_t kKindLeaf = 2;
// The largest value of the 7-bit index field, so it means "none" even when the table has that many
// ids.
constexpr std::uint32_t kNoMaterialIndex = 127;

// Signed 64-bit positions: a structure may be placed before the file by a
// negative offset, and reads there give 0 just as reads past the end.
struct GeomBytes {
  const std::uint8_t* data;
  std::int64_t size;

  bool Has(std::int64_t offset, std::int64_t length) const {
    // Compares by subtraction because offset + length could overflow. With size 100, four bytes
    // fit at 96 but not at 97.
    return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
  }
  std::uint8_t U8(std::int64_t o) const { return Has(o, 1) ? data[o] : 0; }
  std::uint16_t U16(std::int64_t o) const { return Has(o, 2) ? ReadU16LE(data + o) : 0; }
  std::uint32_t U32(std::int64_t o) const { return Has(o, 4) ? ReadU32LE(data + o) : 0; }
  std::int32_t I32(std::int64_t o) const { return static_cast<std::int32_t>(U32(o)); }
  std::uint64_t U64(std::int64_t o) const { return Has(o, 8) ? ReadU64LE(data + o) : 0; }
  float F32(std::int64_t o) const { return Has(o, 4) ? ReadF32LE(data + o) : 0.0f; }
};

// Adds an unsigned 64-bit file value to a position; a sum no file could reach
// becomes -1, which reads as 0 like any position outside the file.
std::int64_t Advance(std::int64_t base, std::uint64_t delta) {
  constexpr std::uint64_t kFar = std::uint64_t{1} << 48;
  // With both terms below 2^48 in magnitude the sum cannot overflow. It may still be negative.
  if (delta >= kFar || base <= -static_cast<std::int64_t>(kFar) || base >= static_cast<std::int64_t>(kFar)) return -1;
  return base + static_cast<std::int64_t>(delta);
}

struct GeomReadContext {
  std::uint8_t block = 0;
  const float* positions = nullptr;
  std::size_t positionCount = 0;
  std::vector<std::uint32_t> materials;
  bool needsPositions = false;
  std::int64_t chainLimit = 0;    // nodes one sibling chain may hold
  std::int64_t visitBudget = 0;   // nodes one file's walk may visit
  std::int64_t faceBudget = 0;    // faces one file's walk may read
};

std::uint32_t GeomMaterialOf(const std::vector<std::uint32_t>& materials, std::uint16_t attribute) {
  if ((attribute & 1u) != 0) return 0;
  // Bits 2 to 8 hold the index: attribute 0x0C selects materials[3]. The result 0 can stand for
  // "no material" because ReadGeomRecord never stores an id of 0.
  const std::uint32_t index = (attribute >> 2) & 0x7Fu;
  if (index == kNoMaterialIndex || index >= materials.size()) return 0;
  return materials[index];
}

// Turns a leaf's 16-bit vertex indexes into positions, from the file's own table or the caller's
// array. It keeps references to the file and context, so it must not outlive them.
class GeomVertexSource {
 public:
  GeomVertexSource(const GeomBytes& file, const GeomReadContext& ctx, std::int64_t vertexBlock, bool external)
      : file_(file), ctx_(ctx), vertexBlock_(vertexBlock), external_(external) {
    if (external_) {
      // A byte offset turned into a float index: 48 gives 12, so vertex 2 starts at float 18.
      externalBase_ = file_.U32(vertexBlock_ + 24) / 4;
    } else {
      first_ = file_.U32(vertexBlock_ + 4);
      addOrigin_ = file_.I32(vertexBlock_ + 8) != 0;
      table_ = Advance(vertexBlock_, file_.U64(vertexBlock_ + 16));
      // Must follow the assignment of table_, which TableVertex reads from.
      if (addOrigin_) origin_ = TableVertex(file_.U32(vertexBlock_ + 12));
    }
  }

  glm::vec3 Position(std::uint16_t v) const {
    if (external_) {
      const std::uint64_t f = externalBase_ + 3ull * v;
      // Tests the last of the three floats: with 10 positions (30 floats) f = 27 passes and f = 28
      // does not.
      if (f + 2 < 3ull * ctx_.positionCount) {
        return {ctx_.positions[f], ctx_.positions[f + 1], ctx_.positions[f + 2]};
      }
      return glm::vec3(0.0f);
    }
    glm::vec3 p = TableVertex(static_cast<std::uint64_t>(first_) + v);
    if (addOrigin_) p += origin_;
    return p;
  }

 private:
  glm::vec3 TableVertex(std::uint64_t index) const {
    // Needed because adding to -1 could lead back into the file: index 1 would read at byte 15.
    if (table_ < 0) return glm::vec3(0.0f);
    const std::int64_t at = Advance(table_, 16 * index);
    return {file_.F32(at), file_.F32(at + 4), file_.F32(at + 8)};
  }

  const GeomBytes& file_;
  const GeomReadContext& ctx_;
  std::int64_t vertexBlock_;
  bool external_;
  std::uint64_t externalBase_ = 0;
  std::uint32_t first_ = 0;
  bool addOrigin_ = false;
  std::int64_t table_ = -1;
  glm::vec3 origin_{0.0f};
};

void ReadGeomLeaf(const GeomBytes& file, std::int64_t node, std::uint32_t header, GeomReadContext& ctx,
                  std::vector<GeomTriangle>& out) {
  // The header packs the face count in the top 8 bits, the attribute in the next 20 and the kind
  // in the low 4: 0x03000012 is 3 faces, attribute 1, kind 2.
  const std::uint32_t faceCount = header >> 24;
  if (faceCount == 0) return;
  const std::uint32_t leafAttribute = (header >> 4) & 0xFFFFFu;
  const bool external = (leafAttribute & kGeomExternalPositions) != 0;
  const std::int64_t faces = node + 32;
  if (external && ctx.positionCount == 0) {
    // Without positions the leaf is only scanned for a face with a material. One hit in the record
    // is enough, so later leaves skip the scan.
    if (ctx.materials.empty() || ctx.needsPositions) return;
    for (std::uint32_t i = 0; i < faceCount && file.Has(faces + 10 * i, 10); ++i) {
      if (GeomMaterialOf(ctx.materials, file.U16(faces + 10 * i + 8)) != 0) {
        ctx.needsPositions = true;
        return;
      }
    }
    return;
  }
  const std::uint64_t flags = file.U64(node + 16);
  // Node links are signed counts of 16-byte units from the node itself, so they may point
  // backwards.
  const std::int64_t vertexBlock = node + 16 * static_cast<std::int64_t>(SignExtend28(file.U32(node + 28)));
  const GeomVertexSource source(file, ctx, vertexBlock, external);
  // A leaf's faces end at the end of the file, and every face read counts
  // against the file's face budget: leaves whose sibling links point at each
  // other are visited again and again, and would otherwise give hundreds of
  // triangles per visit.
  for (std::uint32_t i = 0; i < faceCount && ctx.faceBudget > 0; ++i) {
    const std::int64_t face = faces + 10 * i;
    if (!file.Has(face, 10)) return;
    --ctx.faceBudget;
    const std::uint16_t i0 = file.U16(face), i1 = file.U16(face + 2), i2 = file.U16(face + 4);
    const std::uint16_t i3 = file.U16(face + 6), attribute = file.U16(face + 8);
    GeomTriangle t;
    t.flags = flags;
    t.block = ctx.block;
    t.material = GeomMaterialOf(ctx.materials, attribute);
    t.leafAttribute = leafAttribute;
    t.faceAttribute = attribute;
    t.a = source.Position(i0);
    t.b = source.Position(i1);
    t.c = source.Position(i2);
    out.push_back(t);
    // A fourth index that differs from the first and third makes the face a quad: 5,6,7,8 gives
    // triangles (5,6,7) and (5,7,8), while 5,6,7,7 gives just one.
    if (i3 != i0 && i3 != i2) {
      t.b = t.c;
      t.c = source.Position(i3);
      out.push_back(t);
    }
  }
}

void ReadGeomNode(const GeomBytes& file, std::int64_t node, int depth, GeomReadContext& ctx,
                  std::vector<GeomTriangle>& out) {
  if (depth > kMaxDepth) return;
  // The chain limit ends sibling links that loop; the visit budget also covers subtrees reached
  // repeatedly through different parents.
  for (std::int64_t inChain = 0; inChain < ctx.chainLimit && ctx.visitBudget > 0; ++inChain) {
    if (!file.Has(node, 32)) return;
    --ctx.visitBudget;
    const std::uint32_t header = file.U32(node);
    const std::uint32_t kind = header & 0xFu;
    if (kind == kKindInner) {
      const std::int32_t child = SignExtend28(file.U32(node + 12));
      if (child != 0) ReadGeomNode(file, node + 16 * static_cast<std::int64_t>(child), depth + 1, ctx, out);
    } else if (kind == kKindLeaf) {
      ReadGeomLeaf(file, node, header, ctx, out);
    }
    // Roots are listed one by one in the record's entry table, so their sibling links are not
    // followed.
    if (depth == 0) return;
    const std::int32_t sibling = SignExtend28(file.U32(node + 4));
    if (sibling == 0) return;
    node += 16 * static_cast<std::int64_t>(sibling);
  }
}

void ReadGeomRecord(const GeomBytes& file, std::int64_t record, GeomReadContext& ctx,
                    std::vector<GeomTriangle>& out) {
  const std::int32_t blockOffset = file.I32(record + 24);
  if (blockOffset == 0) return;
  // Reset so that the second record does not inherit ids or the flag from the first.
  ctx.materials.clear();
  ctx.needsPositions = false;
  const std::int64_t block = record + blockOffset;
  const std::int64_t start = block + file.I32(block + 12);
  const std::int64_t end = std::min(file.size, start + static_cast<std::int64_t>(file.U32(block + 16)));

  // Node entries up to the ending entry; entries outside the file end the table.
  std::int64_t entry = start;
  std::int64_t ending = -1;
  for (; start >= 0 && entry + 32 <= end; entry += 32) {
    if (file.U8(entry) != 0) {
      ending = entry;
      break;
    }
  }
  if (ending >= 0 && ending + 36 <= end) {
    // Skips 36 bytes plus 12 for each unit of the count byte: a count of 2 puts the first id at
    // ending + 60. Ids are 12 bytes apart.
    for (std::int64_t p = ending + 36 + 12 * static_cast<std::int64_t>(file.U8(ending + 32)); p + 12 <= end; p += 12) {
      const std::uint32_t id = file.U32(p);
      if (id == 0) break;
      ctx.materials.push_back(id);
    }
  }
  // A second pass, because the ids lie behind the entries and the leaves need them. `entry` now
  // marks the ending entry or the table's limit, so the ending entry is not walked.
  for (std::int64_t x = start; start >= 0 && x < entry; x += 32) {
    ReadGeomNode(file, x + static_cast<std::int64_t>(file.U32(x + 16)), 0, ctx, out);
  }
}

}  // namespace

bool ReadGeomFile(const std::uint8_t* data, std::size_t size, const float* positions, std::size_t positionCount,
                  std::vector<GeomTriangle>& out, bool* needsPositions) {
  const GeomBytes file{data, static_cast<std::int64_t>(std::min<std::size_t>(size, std::numeric_limits<std::int64_t>::max()))};
  if (file.size < 4 || file.U32(0) != kGeomFileMagic) return false;
  GeomReadContext ctx;
  ctx.positions = positions;
  ctx.positionCount = positions != nullptr ? positionCount : 0;
  // Links move in steps of 16 bytes, so a chain that never repeats a node fits this limit. A
  // 1600-byte file allows 101 nodes per chain and 808 visits in all.
  ctx.chainLimit = file.size / 16 + 1;
  ctx.visitBudget = 8 * ctx.chainLimit;
  // Each face takes 10 bytes of the file; the same allowance for shared
  // (aliased) structures as the nodes get.
  ctx.faceBudget = 8 * (file.size / 10 + 1);

  const std::int64_t first = file.U32(4);
  if (first == 0 || !file.Has(first, 40)) return true;
  ctx.block = 0;
  ReadGeomRecord(file, first, ctx, out);
  // Saved now because reading the second record clears the flag.
  const bool firstNeeds = ctx.needsPositions;
  const std::int32_t next = file.I32(first + 32);
  bool secondNeeds = false;
  if (next != 0 && file.Has(first + next, 40)) {
    ctx.block = 1;
    ReadGeomRecord(file, first + next, ctx, out);
    secondNeeds = ctx.needsPositions;
  }
  // Only ever set to true, so the caller must initialise it to false.
  if (needsPositions != nullptr && (firstNeeds || secondNeeds)) *needsPositions = true;
  return true;
}

}  // namespace hv
