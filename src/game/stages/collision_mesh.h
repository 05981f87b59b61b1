// Stage collision triangles with material groups, and a ray test over them.
// Least form until the stages subsystem lands: no grid, the ray test tries every triangle.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

namespace hv::game {

struct CollisionGroup {
  std::string name;
  bool enabled = true;
  std::uint32_t id = 0;
};

struct CollisionTriangle {
  glm::vec3 a{0.0f}, b{0.0f}, c{0.0f};
  std::uint32_t group = 0;
  std::uint64_t tagBits = 0;
  std::uint32_t shapeId = 0;
  std::uint32_t primitive = 0;
};

struct RayHit {
  float distance = 0.0f;
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f};
  std::uint64_t tagBits = 0;
  std::uint32_t shapeId = 0;
  std::uint32_t primitive = 0;
  std::string material;
};

class CollisionMesh {
 public:
  // No triangles; group 0 is reserved (empty name, enabled, id 0), which every
  // collision build relies on.
  CollisionMesh();
  ~CollisionMesh();

  void Clear();
  // The index of the named group, added (enabled) when new.
  std::uint32_t Group(const std::string& name, std::uint32_t id);
  void Add(const CollisionTriangle& triangle) { triangles_.push_back(triangle); }

  std::size_t TriangleCount() const { return triangles_.size(); }
  const std::vector<CollisionGroup>& Groups() const { return groups_; }
  std::vector<CollisionGroup>& Groups() { return groups_; }
  const std::unordered_map<std::string, std::uint32_t>& NameIndex() const { return nameIndex_; }

  // The nearest hit of the ray within `maxDistance` on a triangle of an
  // enabled group; `cullBack` skips triangles facing away from the ray.
  bool Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, RayHit& hit,
               bool cullBack) const;

 private:
  std::vector<CollisionTriangle> triangles_;
  std::vector<CollisionGroup> groups_;
  std::unordered_map<std::string, std::uint32_t> nameIndex_;
};

}  // namespace hv::game
