/*
 * Finds spots for task things by drawing random or listed positions and testing them against the
 * walk collision. The ground and wall searches are bounded rejection loops: a candidate that fails
 * a test is dropped and a new one drawn, until one passes or the tries run out. The doorway search
 * instead picks from a fixed table. All three measure from the player's position and advance the
 * shared random stream, so changing the number of draws shifts whatever is drawn later in the
 * night.
 */
#include "game/survival/places/task_places.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "game/session/game.h"
#include "game/stages/collision_mesh.h"
#include "game/stages/street_footprints.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/street_ground.h"

namespace hv::game {

namespace {

bool Blocked(float x, float z) {
  for (const BlockedArea& area : BlockedAreas())
    if (area.Contains(x, z)) return true;
  return false;
}

float Flat(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

glm::vec3 TaskPlaces::PlayerPosition() const {
  // Without a player the searches measure from the world origin.
  return game_.player != nullptr ? game_.player->body.position : glm::vec3(0.0f);
}

bool TaskPlaces::FindTaskPlace(glm::vec3& out, float minDistance, float maxDistance,
                               std::span<const glm::vec3> placed) {
  const glm::vec3 p = PlayerPosition();
  const float limit = std::min(rules_.north - 2.0f, 187.0f);
  CollisionMesh& mesh = game_.walkCollision;
  std::vector<Contact> contacts;
  for (int attempt = 0; attempt < kGroundTries; ++attempt) {
    const float side = rules_.NextRandom() < 0.5f ? 1.0f : -1.0f;
    float z = p.z + side * (minDistance + rules_.NextRandom() * (maxDistance - minDistance));
    if (z > limit) z = limit;
    if (z < kNearEnd) z = kNearEnd;
    // Gives x from -6.5 to 4. All three draws come before the first test, so each attempt uses the
    // same number of them.
    const float x = 10.5f * rules_.NextRandom() - 6.5f;
    if (Blocked(x, z)) continue;

    RayHit hit;
    // The ray covers 3 m above to 3 m below the player's height; the next test narrows that to 1 m
    // and rejects slopes steeper than about 37 degrees.
    if (!mesh.Raycast({x, p.y + 3.0f, z}, {0.0f, -1.0f, 0.0f}, 6.0f, hit, false)) continue;
    if (hit.normal.y < 0.8f || std::abs(hit.point.y - p.y) > 1.0f) continue;
    contacts.clear();
    // The sphere's lowest point is 0.2 m above the hit, so level ground does not count as a
    // contact but nearby obstacles do.
    mesh.SphereContacts(hit.point + glm::vec3(0.0f, 0.7f, 0.0f), 0.5f, contacts);
    if (!contacts.empty()) continue;
    const float d = Flat(p, hit.point);
    // Measured again because the sideways offset and the clamped z change the distance: a range of
    // 10 to 20 m accepts 8 to 24 m.
    if (d < 0.8f * minDistance || d > 1.2f * maxDistance) continue;
    const bool crowded = std::any_of(placed.begin(), placed.end(),
                                     [&](const glm::vec3& thing) { return glm::distance(thing, hit.point) < 4.0f; });
    if (crowded) continue;
    out = hit.point;
    return true;
  }
  return false;
}

bool TaskPlaces::FindDoorwayPlace(glm::vec3& out, glm::vec3& facing) {
  const glm::vec3 p = PlayerPosition();
  std::vector<const glm::vec3*> candidates;
  const glm::vec3* nearest = nullptr;
  float nearestDistance = 0.0f;
  for (const glm::vec3& door : kDoorways) {
    if (door.z > rules_.north - 2.0f) continue;
    const float d = Flat(door, p);
    if (d >= 14.0f && d <= 30.0f) candidates.push_back(&door);
    // Kept as the fallback for when no doorway lies in the preferred band.
    if (d > 10.0f && (nearest == nullptr || d < nearestDistance)) {
      nearest = &door;
      nearestDistance = d;
    }
  }
  const glm::vec3* door = nearest;
  if (!candidates.empty()) {
    const auto count = static_cast<int>(candidates.size());
    // With three candidates a draw of 0.5 picks index 1; the minimum keeps the index in range
    // should the product round up to the count.
    door = candidates[static_cast<std::size_t>(
        std::min(count - 1, static_cast<int>(std::floor(rules_.NextRandom() * static_cast<float>(count)))))];
  }
  if (door == nullptr) return false;

  // Doorways at positive x face towards negative x and the others the opposite way, so both sides
  // look into the street.
  const glm::vec3 face(door->x > 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f);
  glm::vec3 place(door->x + 0.107f * face.x, door->y, door->z);
  // The ground is sampled 0.6 m out from the wall, in front of the doorway, rather than at the
  // wall itself.
  place.y = StreetGroundHeight(game_.walkCollision, place + 0.6f * face + glm::vec3(0.0f, 1.0f, 0.0f), p.y) + 1.35f;
  out = place;
  facing = face;
  return true;
}

bool TaskPlaces::FindWallPlace(glm::vec3& out, glm::vec3& facing) {
  const glm::vec3 p = PlayerPosition();
  const float limit = std::min(rules_.north - 2.0f, 186.0f);
  CollisionMesh& mesh = game_.walkCollision;
  for (int attempt = 0; attempt < kWallTries; ++attempt) {
    const float side = rules_.NextRandom() < 0.5f ? 1.0f : -1.0f;
    float z = p.z + side * (14.0f + 16.0f * rules_.NextRandom());
    if (z > limit) z = limit;
    if (z < kNearEnd) z = kNearEnd;
    const glm::vec3 direction(rules_.NextRandom() < 0.5f ? 1.0f : -1.0f, 0.0f, 0.0f);
    const glm::vec3 origin(-1.25f, p.y + 1.35f, z);

    RayHit hit;
    // A hit nearer than 5 m is turned down, as is a ray that meets nothing within 16 m.
    if (!mesh.Raycast(origin, direction, 16.0f, hit, false) || hit.distance < 5.0f) continue;
    if (std::abs(hit.normal.y) > 0.2f || -glm::dot(hit.normal, direction) < 0.75f) continue;
    // A flat face: the rays 0.3 m either side along the street meet it at
    // nearly the same distance.
    bool flat = true;
    for (const float dz : {0.3f, -0.3f}) {
      RayHit beside;
      // A difference of 0.08 m over 0.3 m allows a turn of about 15 degrees, stricter than the
      // facing test above; a side ray that misses also fails the wall.
      if (!mesh.Raycast(origin + glm::vec3(0.0f, 0.0f, dz), direction, 16.0f, beside, false) ||
          std::abs(beside.distance - hit.distance) > 0.08f) {
        flat = false;
        break;
      }
    }
    if (!flat) continue;
    const float horizontal = std::hypot(hit.normal.x, hit.normal.z);
    facing = hit.normal / horizontal;
    out = hit.point + 0.004f * facing;
    return true;
  }
  return false;
}

}  // namespace hv::game
