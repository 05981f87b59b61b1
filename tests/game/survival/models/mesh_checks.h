// Geometry checks of the mesh kit's tests: triangles of a finished mesh,
// closedness by end positions, enclosed volume, and an upload that keeps the
// mesh data it was handed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "formats/model/mesh_data.h"
#include "game/survival/models/mesh_builder.h"
#include "render/scene/gpu_mesh.h"

namespace hv::game::test {

struct Triangle {
  const Vertex* v[3];
  glm::vec3 Face() const { return glm::cross(v[1]->position - v[0]->position, v[2]->position - v[0]->position); }
  glm::vec3 NormalSum() const { return v[0]->normal + v[1]->normal + v[2]->normal; }
};

// The triangles of a builder's subsets in subset order (before or after
// Finish: the subset lists stay).
inline std::vector<Triangle> Triangles(const MeshBuilder& builder) {
  std::vector<Triangle> out;
  for (const std::vector<std::uint32_t>& list : builder.subsetIndices) {
    for (std::size_t i = 0; i + 2 < list.size(); i += 3) {
      out.push_back({{&builder.mesh.vertices.at(list[i]), &builder.mesh.vertices.at(list[i + 1]),
                      &builder.mesh.vertices.at(list[i + 2])}});
    }
  }
  return out;
}

// Directed edges, each end given as the first position within `tolerance`
// of it, that do not occur exactly once in each direction; empty for a
// closed, consistently wound surface. Flat triangles (no area beyond float
// rounding) add no surface and are left out.
inline std::vector<std::pair<glm::vec3, glm::vec3>> OpenEdges(const std::vector<Triangle>& triangles,
                                                               float tolerance) {
  std::vector<glm::vec3> points;
  const auto id = [&](glm::vec3 p) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (glm::length(points[i] - p) <= tolerance) return i;
    }
    points.push_back(p);
    return points.size() - 1;
  };
  std::map<std::pair<std::size_t, std::size_t>, int> edges;
  for (const Triangle& t : triangles) {
    const float longest = std::max({glm::length(t.v[1]->position - t.v[0]->position),
                                    glm::length(t.v[2]->position - t.v[1]->position),
                                    glm::length(t.v[0]->position - t.v[2]->position)});
    if (glm::length(t.Face()) <= 1e-5f * longest * longest) continue;
    for (int k = 0; k < 3; ++k) ++edges[{id(t.v[k]->position), id(t.v[(k + 1) % 3]->position)}];
  }
  std::vector<std::pair<glm::vec3, glm::vec3>> open;
  for (const auto& [edge, count] : edges) {
    const auto back = edges.find({edge.second, edge.first});
    if (count != 1 || back == edges.end() || back->second != 1) open.emplace_back(points[edge.first], points[edge.second]);
  }
  return open;
}

// The volume a closed, outward-wound surface encloses (divergence theorem).
inline double Volume(const std::vector<Triangle>& triangles) {
  double sixfold = 0.0;
  for (const Triangle& t : triangles) {
    const glm::dvec3 a(t.v[0]->position), b(t.v[1]->position), c(t.v[2]->position);
    sixfold += glm::dot(a, glm::cross(b, c));
  }
  return sixfold / 6.0;
}

// An upload that keeps a copy of every mesh it is handed and answers with a
// GPU mesh record of its name, ranges and bounds (no buffers).
struct KeepingUpload {
  std::vector<MeshData> kept;
  MeshUpload Function() {
    return [this](const MeshData& data) {
      kept.push_back(data);
      auto mesh = std::make_unique<GpuMesh>();
      mesh->name = data.name;
      mesh->submeshes = data.submeshes;
      mesh->boundsMin = data.boundsMin;
      mesh->boundsMax = data.boundsMax;
      return mesh;
    };
  }
};

}  // namespace hv::game::test
