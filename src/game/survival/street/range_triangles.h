// The triangles of one range of a decoded mesh whose three corners exist.
// Vertex numbers are formed in 64 bits (index plus base vertex): a damaged or
// replaced model may name vertices far past its list, and a range may run
// past its indices; such triangles are skipped and such ranges cut short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "formats/model/mesh_data.h"

namespace hv::game {

// Calls visit(a, b, c) with the vertex numbers of each whole triangle.
template <class Visit>
void ForEachRangeTriangle(const MeshData& mesh, const SubMesh& range, Visit&& visit) {
  const std::uint64_t indexCount = mesh.indices.size();
  if (range.firstIndex >= indexCount) return;
  const std::uint64_t count = std::min<std::uint64_t>(range.indexCount, indexCount - range.firstIndex);
  const std::uint64_t vertexCount = mesh.vertices.size();
  for (std::uint64_t k = 0; k + 2 < count; k += 3) {
    std::uint64_t v[3];
    bool inside = true;
    for (int j = 0; j < 3; ++j) {
      v[j] = std::uint64_t{mesh.indices[range.firstIndex + k + j]} + range.baseVertex;
      inside = inside && v[j] < vertexCount;
    }
    if (inside) visit(static_cast<std::size_t>(v[0]), static_cast<std::size_t>(v[1]), static_cast<std::size_t>(v[2]));
  }
}

}  // namespace hv::game
