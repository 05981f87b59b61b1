// The night's questions to the stage's walk collision: the floor under a
// point and the search for a free place to stand, the walls and sight lines
// enemy motion asks about, an enemy's body kept out of the walls and stopped
// where its leap meets one, and the view's eye kept out of walls and above
// floors.
#include "game/survival/street/night_stage_queries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "game/session/game.h"
#include "game/survival/street/street_ground.h"

namespace hv::game {

namespace {

using Enemy = NightEnemiesState::Enemy;
using EnemyKind = NightEnemiesState::EnemyKind;

constexpr glm::vec3 kDown{0.0f, -1.0f, 0.0f};
constexpr std::uint8_t kGiant = 5;

// ---- the free place to stand
constexpr float kSteepNormal = 0.72f;  // a standing surface's normal is at least this much up
constexpr float kCentreLine = -1.15f;

// The eight directions at 45-degree steps from +x turning toward +z.
constexpr std::array<glm::vec2, 8> kRing{{{1.0f, 0.0f},
                                          {0.70710678f, 0.70710678f},
                                          {0.0f, 1.0f},
                                          {-0.70710678f, 0.70710678f},
                                          {-1.0f, 0.0f},
                                          {-0.70710678f, -0.70710678f},
                                          {0.0f, -1.0f},
                                          {0.70710678f, -0.70710678f}}};

// ---- the enemies' bodies against the stage
// The body sphere of a kind: its half width, at its box centre's height.
float BodyRadius(const EnemyKind& row) { return row.boxHalf.x; }
glm::vec3 BodyPoint(const Enemy& e, const EnemyKind& row) {
  return e.position + glm::vec3(0.0f, row.boxCentre.y, 0.0f);
}
// Contacts this far above the feet or lower are steps, not walls.
constexpr float kStepHeight = 0.3f;
// A wall's normal: steeper than this in y.
constexpr float kWallNormalY = 0.6f;

// ---- the view's eye
// The clearance the eye keeps from walls, and the most one pass moves it.
constexpr float kWallClearance = 0.22f;
constexpr float kMostPush = 0.35f;

}  // namespace

float NightStageQueries::GroundHeight(const glm::vec3& position, float fallback) const {
  return StreetGroundHeight(game_.walkCollision, position, fallback);
}

bool NightStageQueries::StandingPlaceFits(glm::vec3& candidate, float radius, float tolerance) const {
  const float zMax = std::max(rules_.north - 8.0f, 32.0f);
  candidate.x = std::clamp(candidate.x, -4.0f, 1.8f);
  candidate.z = std::clamp(candidate.z, 30.0f, zMax);
  const float y0 = GroundHeight(candidate, candidate.y);

  // Even ground under the whole body.
  float top = -1e30f, low = 1e30f;
  for (const float dx : {-radius, 0.0f, radius}) {
    for (const float dz : {-1.15f * radius, 0.0f, 0.9f * radius}) {
      RayHit hit;
      const glm::vec3 from(candidate.x + dx, y0 + 1.35f, candidate.z + dz);
      if (!game_.walkCollision.Raycast(from, kDown, 3.2f, hit, false) || hit.normal.y < kSteepNormal) return false;
      top = std::max(top, hit.point.y);
      low = std::min(low, hit.point.y);
    }
  }
  if (top - low > tolerance) return false;

  // Nothing steep or higher than a small step around it, at three heights.
  for (const float lift : {0.16f, 0.65f, 1.35f}) {
    const glm::vec3 from(candidate.x, top + lift, candidate.z);
    for (const glm::vec2& d : kRing) {
      RayHit hit;
      if (game_.walkCollision.Raycast(from, {d.x, 0.0f, d.y}, radius + 0.45f, hit, false) &&
          (std::abs(hit.normal.y) < kSteepNormal || hit.point.y > top + 0.08f))
        return false;
    }
  }
  candidate.y = top + 0.015f;
  return true;
}

glm::vec3 NightStageQueries::FindStandingPlace(const glm::vec3& point, float radius, float tolerance) const {
  glm::vec3 candidate = point;
  if (StandingPlaceFits(candidate, radius, tolerance)) return candidate;
  for (const float ring : {0.85f, 1.65f, 2.5f}) {
    for (const glm::vec2& d : kRing) {
      candidate = point + glm::vec3(ring * d.x, 0.0f, ring * d.y);
      if (StandingPlaceFits(candidate, radius, tolerance)) return candidate;
    }
  }
  const float zMax = std::max(rules_.north - 8.0f, 32.0f);
  const float z0 = std::max(std::min(std::max(point.z, 36.0f), std::min(zMax, 140.0f)), 32.0f);
  for (const float dz : {0.0f, -2.5f, 2.5f, -5.0f, 5.0f}) {
    candidate = {kCentreLine, point.y, std::clamp(z0 + dz, 32.0f, zMax)};
    if (StandingPlaceFits(candidate, radius, tolerance)) return candidate;
  }
  const glm::vec3 last(kCentreLine, point.y, 36.0f);
  return {last.x, GroundHeight(last, point.y) + 0.015f, last.z};
}

bool NightStageQueries::Crowded(const glm::vec3& point) const {
  return std::any_of(enemies_.enemies.begin(), enemies_.enemies.end(), [&](const Enemy& e) {
    return e.state != static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Dead) &&
           GroundDistance(e.position, point) < (e.kind == kGiant ? 2.0f : 1.1f);
  });
}

bool NightStageQueries::WallAhead(const glm::vec3& position, const glm::vec3& direction, float distance) const {
  const float length = glm::length(direction);
  if (!(length > 1e-6f) || !(distance > 0.0f)) return false;
  const glm::vec3 unit = direction / length;
  for (const float lift : {0.45f, 1.2f}) {
    RayHit hit;
    if (game_.walkCollision.Raycast(position + glm::vec3(0.0f, lift, 0.0f), unit, distance, hit, false) &&
        std::abs(hit.normal.y) < 0.6f)
      return true;
  }
  return false;
}

bool NightStageQueries::EnemySees(const Enemy& enemy, const glm::vec3& point) const {
  if (std::abs(enemy.position.y - point.y) > 1.6f) return false;
  const float eyeHeight = enemy.kind == 1 ? 0.4f : 1.1f * NightEnemiesState::ScaleOf(enemy.kind);
  const glm::vec3 eye = enemy.position + glm::vec3(0.0f, eyeHeight, 0.0f);
  const glm::vec3 target = point + glm::vec3(0.0f, 1.2f, 0.0f);
  const float apart = glm::distance(eye, target);
  if (apart < 0.6f) return true;
  RayHit hit;
  return !game_.walkCollision.Raycast(eye, (target - eye) / apart, apart - 0.3f, hit, false);
}

void NightStageQueries::KeepOutOfStage(Enemy& e) {
  const EnemyKind& row = NightEnemiesState::KindRow(e.kind);
  const float r = BodyRadius(row);
  CollisionMesh& mesh = game_.walkCollision;
  // Two passes: out of one wall may be into the next in a corner.
  for (int pass = 0; pass < 2; ++pass) {
    const glm::vec3 centre = BodyPoint(e, row);
    mesh.SphereContacts(centre, r, stageContacts);
    glm::vec3 push(0.0f);
    for (const Contact& c : stageContacts) {
      if (c.point.y < e.position.y + kStepHeight) continue;
      glm::vec3 away(centre.x - c.point.x, 0.0f, centre.z - c.point.z);
      if (std::abs(c.normal.y) >= kWallNormalY) continue;
      const float flat = glm::length(away);
      // The overlap across the ground; a centre on the face goes out along
      // the face's normal.
      const glm::vec3 n = flat > 1e-5f ? away / flat : glm::normalize(glm::vec3(c.normal.x, 0.0f, c.normal.z));
      const float depth = r - flat;
      if (!(depth > 0.0f)) continue;
      // The deepest overlap along each direction: two triangles of one face
      // push once.
      const float along = glm::dot(push, n);
      if (depth > along) push += n * (depth - along);
    }
    if (push == glm::vec3(0.0f)) return;
    e.position += push;
  }
}

void NightStageQueries::WalkKeptOutOfStage(Enemy& e, const glm::vec3& move) {
  // From a body at rest against a wall, a piece within its radius cannot
  // take the centre past the wall's near face, so the push out of the
  // stage never finds it nearer the far side.
  const float most = 0.75f * BodyRadius(NightEnemiesState::KindRow(e.kind));
  const float length = glm::length(move);
  if (!(length > most)) {
    e.position += move;
    return;
  }
  // A cap far above any walk's pieces at the slowest tick rate, so that a
  // huge step costs a bounded number of contact tests.
  constexpr float kMostPieces = 64.0f;
  const float pieces = std::min(std::ceil(length / most), kMostPieces);
  const glm::vec3 piece = move / pieces;
  const int n = static_cast<int>(pieces);
  for (int i = 0; i < n; ++i) {
    e.position += piece;
    if (i + 1 < n) KeepOutOfStage(e);
  }
}

bool NightStageQueries::StopLeapAtStage(Enemy& e, const glm::vec3& from) {
  const EnemyKind& row = NightEnemiesState::KindRow(e.kind);
  const float r = BodyRadius(row);
  const glm::vec3 start = BodyPoint(e, row) - e.position + from;
  glm::vec3 move = e.position - from;
  move.y = 0.0f;
  const float length = glm::length(move);
  if (!(length > 1e-5f)) return false;
  const glm::vec3 dir = move / length;
  RayHit hit;
  if (!game_.walkCollision.Raycast(start, dir, length + r, hit, false) || std::abs(hit.normal.y) >= kWallNormalY)
    return false;
  const float travel = std::max(hit.distance - r, 0.0f);
  e.position.x = from.x + dir.x * travel;
  e.position.z = from.z + dir.z * travel;
  return true;
}

void NightStageQueries::ClearFloor(glm::vec3& eye, CollisionMesh& mesh, const glm::vec3& forward) const {
  glm::vec3 ahead(forward.x, 0.0f, forward.z);
  const float flat = glm::length(ahead);
  ahead = flat > 1e-6f ? ahead * (0.22f / flat) : glm::vec3(0.22f, 0.0f, 0.0f);
  const glm::vec3 offsets[6] = {glm::vec3(0.0f),
                                glm::vec3(0.18f, 0.0f, 0.0f),
                                glm::vec3(-0.18f, 0.0f, 0.0f),
                                glm::vec3(0.0f, 0.0f, 0.18f),
                                glm::vec3(0.0f, 0.0f, -0.18f),
                                ahead};
  const glm::vec3 top = eye + glm::vec3(0.0f, 0.48f, 0.0f);
  bool found = false;
  float floor = 0.0f;
  for (const glm::vec3& offset : offsets) {
    RayHit hit;
    if (!mesh.Raycast(top + offset, kDown, 2.0f, hit, false) || !(hit.normal.y > 0.35f)) continue;
    floor = found ? std::max(floor, hit.point.y) : hit.point.y;
    found = true;
  }
  if (found) eye.y = std::max(eye.y, floor + 0.165f);
}

void NightStageQueries::ClearWalls(Camera& camera) const {
  if (!rules_.active) return;
  CollisionMesh& mesh = game_.walkCollision;
  const glm::vec3 forward = camera.Forward();
  glm::vec3 directions[9];
  for (int i = 0; i < 8; ++i) {
    const float angle = static_cast<float>(i) * (std::numbers::pi_v<float> / 4.0f);
    directions[i] = glm::vec3(std::cos(angle), 0.0f, std::sin(angle));
  }
  directions[8] = forward;

  glm::vec3& eye = camera.position;
  ClearFloor(eye, mesh, forward);
  for (int pass = 0; pass < 2; ++pass) {
    glm::vec3 push(0.0f);
    for (const glm::vec3& direction : directions) {
      RayHit hit;
      if (mesh.Raycast(eye, direction, kWallClearance, hit, false) && hit.distance < kWallClearance)
        push += (kWallClearance - hit.distance) * hit.normal;
    }
    const float length = glm::length(push);
    if (!(length >= 1e-4f)) break;
    if (length > kMostPush) push *= kMostPush / length;
    eye += push;
    ClearFloor(eye, mesh, forward);
  }
}

}  // namespace hv::game
