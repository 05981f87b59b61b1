// The street's floor under a point: what the night's things stand and land
// on. Reads the stage's walk collision only.
//
// Threads: main thread only (the mesh's ray cast keeps its scratch).
#pragma once

#include <cmath>

#include <glm/vec3.hpp>

#include "game/stages/collision_mesh.h"

namespace hv::game {

// The floor within 1.2 m above to 2.8 m below `position` (a surface whose
// normal is more up than 60 degrees), else `fallback`.
inline float StreetGroundHeight(CollisionMesh& walk, const glm::vec3& position, float fallback) {
  RayHit hit;
  if (walk.Raycast(position + glm::vec3(0.0f, 1.2f, 0.0f), glm::vec3(0.0f, -1.0f, 0.0f), 4.0f, hit, false) &&
      hit.normal.y > 0.5f)
    return hit.point.y;
  return fallback;
}

// How far apart two points are across the ground (x and z only).
inline float GroundDistance(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace hv::game
