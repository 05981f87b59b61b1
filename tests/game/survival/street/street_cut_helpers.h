// Hand-made meshes for the tower cut's tests, in model coordinates, and the
// measures the tests compare.
#pragma once

#include <cmath>
#include <cstddef>
#include <set>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "formats/model/mesh_data.h"

namespace hv::game::test {

struct Tri {
  glm::vec3 p0, p1, p2;
  glm::vec3 normal{-1.0f, 0.0f, 0.0f};  // faces the street's +Z
};

// One range (material 0) holding the triangles, three vertices each; the
// texture coordinates are (z, y) / 4 in model space.
inline MeshData MeshOf(const std::vector<Tri>& tris) {
  MeshData mesh;
  for (const Tri& t : tris) {
    for (const glm::vec3& p : {t.p0, t.p1, t.p2}) {
      Vertex v;
      v.position = p;
      v.normal = t.normal;
      v.tangent = {0.0f, 0.0f, 1.0f, 1.0f};
      v.uv0 = {p.z / 4.0f, p.y / 4.0f};
      mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
      mesh.vertices.push_back(v);
    }
  }
  SubMesh range;
  range.indexCount = static_cast<std::uint32_t>(mesh.indices.size());
  mesh.submeshes.push_back(range);
  return mesh;
}

inline double TriangleArea(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
  const glm::dvec3 e1 = glm::dvec3(b) - glm::dvec3(a), e2 = glm::dvec3(c) - glm::dvec3(a);
  return 0.5 * glm::length(glm::cross(e1, e2));
}

// Area of the triangles of indices[first, first + count) whose first vertex
// faces +Z when `frontOnly`.
inline double Area(const MeshData& mesh, std::size_t first, std::size_t count, bool frontOnly = true) {
  double area = 0.0;
  for (std::size_t i = first; i + 2 < first + count; i += 3) {
    const Vertex& a = mesh.vertices[mesh.indices[i]];
    if (frontOnly && a.normal.z < 0.98f) continue;
    area += TriangleArea(a.position, mesh.vertices[mesh.indices[i + 1]].position,
                         mesh.vertices[mesh.indices[i + 2]].position);
  }
  return area;
}
inline double Area(const MeshData& mesh) { return Area(mesh, 0, mesh.indices.size()); }

// Emitted pieces: each piece's triangles begin at its first vertex.
inline std::size_t Pieces(const MeshData& mesh) {
  std::set<std::uint32_t> firsts;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) firsts.insert(mesh.indices[i]);
  return firsts.size();
}

// The front triangle (z0, y0), (z1, y0), (z1, y1) at depth x.
inline Tri Front(float x, float z0, float z1, float y0, float y1) {
  return {{x, y0, z0}, {x, y0, z1}, {x, y1, z1}};
}
// Its area between the heights lo and hi.
inline double FrontAreaBetween(float z0, float z1, float y0, float y1, double lo, double hi) {
  lo = std::max<double>(lo, y0);
  hi = std::min<double>(hi, y1);
  if (hi <= lo) return 0.0;
  const double w = (double{z1} - z0) / (double{y1} - y0);
  return w * ((y1 - lo) * (y1 - lo) - (y1 - hi) * (y1 - hi)) / 2.0;
}

}  // namespace hv::game::test
