// Writes stage geometry files for tests, benchmarks and fuzz seeds.
//
// A file is a chain of records (each with one block); a block holds top-level
// nodes, its material list and how many 12-byte items sit before that list.
// Nodes are leaves (faces over their own vertex table, or over external
// positions) or inner nodes with a chain of children. Everything is laid out
// in order and 16-byte aligned; the result reports where each node and record
// landed so a test can patch a damaged file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace hv::test {

struct GeomFaceSpec {
  std::uint16_t i0 = 0, i1 = 0, i2 = 0, i3 = 0;
  std::uint16_t attribute = 1;  // bit 0: no material
};

// Face attribute word for material list index `index` (127: none).
constexpr std::uint16_t GeomMaterialAttribute(std::uint16_t index) {
  return static_cast<std::uint16_t>((index & 0x7Fu) << 2);
}

struct GeomNodeSpec {
  bool inner = false;
  std::uint32_t kind = 0;           // header kind when not 0; else 4 inner, 2 leaf
  std::uint32_t attribute = 0;      // leaf attribute (20 bits); external sets bit 15
  std::uint64_t flags = 0;
  std::vector<GeomFaceSpec> faces;
  std::vector<glm::vec3> vertices;  // internal vertex table
  bool addOrigin = false;
  glm::vec3 origin{0.0f};           // stored after the vertices
  bool external = false;
  std::uint32_t externalByteOffset = 0;
  std::vector<GeomNodeSpec> children;  // inner node: the child chain
};

struct GeomBlockLayout {
  std::vector<GeomNodeSpec> nodes;  // top-level nodes, one entry each
  std::vector<std::uint32_t> materials;
  std::uint8_t skipItems = 0;
  bool hasBlock = true;
};

struct GeomFileLayout {
  std::vector<GeomBlockLayout> records;  // chained in this order
};

struct GeomFileImage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> recordOffsets;
  std::vector<std::size_t> nodeOffsets;  // every node in pre-order, all records
};

GeomFileImage WriteGeomFile(const GeomFileLayout& layout);

// A single-record file with one leaf of the given faces over `vertices`.
std::vector<std::uint8_t> WriteGeomLeafFile(const std::vector<glm::vec3>& vertices,
                                            const std::vector<GeomFaceSpec>& faces,
                                            const std::vector<std::uint32_t>& materials = {});

}  // namespace hv::test
