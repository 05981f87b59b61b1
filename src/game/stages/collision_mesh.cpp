#include "game/stages/collision_mesh.h"

#include <glm/geometric.hpp>

namespace hv::game {

CollisionMesh::CollisionMesh() {
  nameIndex_.max_load_factor(1.0f);
  nameIndex_.rehash(8);
  groups_.push_back(CollisionGroup{});
}

CollisionMesh::~CollisionMesh() = default;

void CollisionMesh::Clear() {
  triangles_.clear();
  groups_.resize(1);
  nameIndex_.clear();
}

std::uint32_t CollisionMesh::Group(const std::string& name, std::uint32_t id) {
  const auto it = nameIndex_.find(name);
  if (it != nameIndex_.end()) return it->second;
  const auto index = static_cast<std::uint32_t>(groups_.size());
  groups_.push_back(CollisionGroup{name, true, id});
  nameIndex_.emplace(name, index);
  return index;
}

bool CollisionMesh::Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, RayHit& hit,
                            bool cullBack) const {
  bool found = false;
  float best = maxDistance;
  for (const CollisionTriangle& t : triangles_) {
    if (t.group >= groups_.size() || !groups_[t.group].enabled) continue;
    // Moeller-Trumbore.
    const glm::vec3 e1 = t.b - t.a;
    const glm::vec3 e2 = t.c - t.a;
    const glm::vec3 p = glm::cross(direction, e2);
    const float det = glm::dot(e1, p);
    if (cullBack ? det < 1e-9f : std::abs(det) < 1e-9f) continue;
    const float inv = 1.0f / det;
    const glm::vec3 s = origin - t.a;
    const float u = glm::dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) continue;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f) continue;
    const float d = glm::dot(e2, q) * inv;
    if (d < 0.0f || d > best) continue;
    best = d;
    found = true;
    hit.distance = d;
    hit.position = origin + direction * d;
    hit.normal = glm::normalize(glm::cross(e1, e2));
    hit.tagBits = t.tagBits;
    hit.shapeId = t.shapeId;
    hit.primitive = t.primitive;
    hit.material = groups_[t.group].name;
  }
  return found;
}

}  // namespace hv::game
