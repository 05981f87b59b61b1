/*
 * Moves a sphere, held at centreHeight above the position, through a collision mesh by one
 * displacement per call plus gravity. Move first pushes the sphere out of nearby planes, then
 * sweeps it either once up to the first hit or several times with sliding, and finally lifts it
 * onto the ground. The push also sets the radius for the next sweeps, which shrinks near walls in
 * single cast mode. Contact normals carry over from one call to the next, so motion into a touched
 * wall is removed before it is swept. A separate smoothed height follows the position for
 * climbing.
 */
#include "game/stages/character_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>

#include "core/log.h"

namespace hv::game {

namespace {

// About the cosine of 45 degrees: surfaces with a steeper slope are treated as walls.
constexpr float kFloorLike = 0.707f;
constexpr float kGroundMinY = 0.087f;  // about 85 degrees
constexpr float kWallBackOff = 0.008f;

float HorizontalLength(const glm::vec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// Exact comparison is intended: lastPosition is a plain copy, so any difference means the position
// was set from outside.
bool SamePosition(const glm::vec3& a, const glm::vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// The environment is read once, on the first call, and later changes have no effect. Single cast
// is the default, and only a value starting with 1 selects sliding. Tracing needs the variable
// merely to exist, so a value of 0 turns it on as well.
const MovementSettings& ProcessMovementSettings() {
  static const MovementSettings settings = [] {
    MovementSettings s;
    const char* slide = std::getenv("HV_CONTROLLER_SLIDE");
    s.singleCast = !(slide != nullptr && slide[0] == '1');
    const char* everyTick = std::getenv("HV_CONTROLLER_TICK");
    s.controllerEveryTick = everyTick != nullptr && everyTick[0] == '1';
    s.traceCollision = std::getenv("HV_TRACE_COLLISION") != nullptr;
    return s;
  }();
  return settings;
}

bool UseSingleCastMode() { return ProcessMovementSettings().singleCast; }

CharacterController::CharacterController(const MovementSettings& movement)
    : settings(movement), radius(movement.singleCast ? 0.4f : 0.3f) {}

// Takes the current position as the new starting point, so the position must be set first. It
// forgets contacts and fall speed and brings the smoothed height level at once.
void CharacterController::Reset() {
  verticalSpeed = 0.0f;
  grounded = 0;
  castRadius = radius;
  contactNormal = previousContactNormal = glm::vec3(0.0f);
  touching = touchedThisMove = 0;
  smoothedHeight = position.y;
  riseSpeed = 0.0f;
  lastPosition = position;
  synced = 1;
}

void CharacterController::Move(CollisionMesh& mesh, const glm::vec3& displacement, float dt, float gravityDt) {
  const glm::vec3 from = position;
  // A position changed between calls makes old contacts and smoothing meaningless. The fall speed
  // is kept, so being moved does not halt a fall.
  if (synced == 0 || !SamePosition(position, lastPosition)) {
    const float keep = verticalSpeed;
    Reset();
    verticalSpeed = keep;
  }
  // Gravity has its own time step: with gravityDt at zero the speed stays the same, yet the fall
  // still continues by dt.
  verticalSpeed -= gravityDt * gravity;
  glm::vec3 centre = position + glm::vec3(0.0f, centreHeight, 0.0f);
  glm::vec3 move = displacement + glm::vec3(0.0f, verticalSpeed * dt, 0.0f);
  // Single cast aims from the centre before the push, so the push changes where the sweep starts
  // but not where it wants to end. Sliding aims from the pushed centre.
  const glm::vec3 unpushed = centre;
  castRadius = Depenetrate(mesh, centre);
  if (touching != 0) {
    const float into = glm::dot(move, contactNormal);
    // Takes out the part that points into the wall, with a hair more so rounding cannot leave any.
    // A move of 0.1 straight into a wall becomes 0.00001 away from it.
    if (into < 0.0f) move -= contactNormal * (into * 1.0001f);
  }
  touching = 0;
  glm::vec3 target = (settings.singleCast ? unpushed : centre) + move;
  if (settings.singleCast)
    MoveSingle(mesh, centre, target, displacement);
  else
    MoveSlide(mesh, centre, target, displacement);
  position = target - glm::vec3(0.0f, centreHeight, 0.0f);
  previousContactNormal = contactNormal;

  const float y = position.y;
  // Going down, the smoothed height follows at once; going up, it eases with a growing speed and
  // never passes the real height. At 1/60 s the factor k is 1, and long steps are capped at 4.
  if (y <= smoothedHeight) {
    smoothedHeight = y;
    riseSpeed = 0.0f;
  } else {
    const float k = std::min(dt * 300.0f, 20.0f) * 0.2f;
    const float g = std::min(y, smoothedHeight + riseSpeed + k * (y - smoothedHeight) * riseGain);
    riseSpeed = g >= y ? std::abs(y - smoothedHeight) : riseSpeed + k * riseAccel;
    smoothedHeight = g;
  }
  lastPosition = position;

  if (settings.traceCollision) {
    const float requested = HorizontalLength(displacement);
    const float moved = HorizontalLength(position - from);
    if (moved - requested > 0.035f) {
      LogInfo("collision correction: requested {:.4f}, moved {:.4f}, from ({:.3f} {:.3f} {:.3f}) to ({:.3f} {:.3f} "
              "{:.3f}), radius {:.3f}",
              requested, moved, from.x, from.y, from.z, position.x, position.y, position.z, castRadius);
    }
  }
}

// Moves the centre out of the planes around it and returns the radius for the next sweep. The
// planes are also measured when no push results.
float CharacterController::Depenetrate(CollisionMesh& mesh, glm::vec3& centre) {
  PlaneSet planes;
  GatherPlanes(mesh, centre, planes);
  if (planes.count == 0) return radius;
  const glm::vec3 before = centre;
  glm::vec3 direction(0.0f);
  float length = 0.0f, backOff = 0.0f;
  bool hasBackOff = false;
  if (SolvePush(centre, planes, direction, length, backOff, hasBackOff)) {
    // If the push runs into another plane, it goes only half of what remains after backing off: a
    // length of 0.1 with a back-off of 0.04 moves 0.03.
    const float push = hasBackOff ? (length - std::min(length, backOff)) * 0.5f : length;
    centre += direction * push;
  }
  float nearest = 3.4e38f;
  for (int i = 0; i < planes.count; ++i)
    nearest = std::min(nearest, std::abs(glm::dot(planes.planes[i].normal, centre) - planes.planes[i].d));
  if (settings.traceCollision) {
    const float shift = glm::length(centre - before);
    if (shift > 0.035f) {
      LogInfo("depenetration: shift {:.4f}, nearest {:.4f}, cast radius {:.4f}, contacts {}", shift, nearest,
              castRadius, planes.count);
      for (int i = 0; i < planes.count; ++i) {
        const Plane& p = planes.planes[i];
        LogInfo("contact: normal ({:.4f} {:.4f} {:.4f}), plane {:.4f}, before distance {:.4f}", p.normal.x, p.normal.y,
                p.normal.z, p.d, glm::dot(p.normal, before) - p.d);
      }
    }
  }
  if (!settings.singleCast) return radius;
  // The sweep sphere stays 0.1 clear of the nearest plane, within 0.05 and the full radius. A
  // nearest distance of 0.3 gives 0.2, so the sweep does not begin in contact.
  return std::max(std::min(nearest - 0.1f, radius), 0.05f);
}

// Reduces the contacts within radius + 0.1 to a few planes for SolvePush. The planes count as
// touching within radius + 0.01; the rest still matter, since a push may run into them.
void CharacterController::GatherPlanes(CollisionMesh& mesh, const glm::vec3& centre, PlaneSet& out) {
  out.count = 0;
  out.touchingCount = 0;
  mesh.SphereContacts(centre, radius + 0.1f, contacts);
  bool havePrevious = false;
  float previousM = 0.0f;
  bool previousFloor = false;
  bool previousTouching = false;
  for (const Contact& c : contacts) {
    const float dy = std::abs(c.point.y - centre.y);
    if (dy > radius) continue;
    if (centreHeight >= 1.4f && dy > 1.0f && centreHeight - castRadius < 0.3f) continue;
    const float m = std::max(c.key, 0.0f);
    const bool floorLike = c.normal.y > kFloorLike;
    // The key is a squared distance here, and the comparison is with the contact kept last, the
    // only one that can be replaced.
    if (out.count > 0 && havePrevious && std::abs(m - previousM) < 0.001f) {
      // At equal distance a wall wins over a floor.
      if (previousFloor && !floorLike) {
        --out.count;
        if (previousTouching) --out.touchingCount;
      } else if (floorLike && !previousFloor) {
        continue;
      }
    }
    bool covered = out.count >= PlaneSet::kMax;
    for (int i = 0; i < out.count && !covered; ++i) {
      const Plane& p = out.planes[i];
      // A contact on or beyond a plane already kept, seen from the centre, adds nothing. With a
      // floor at 0 and the centre at 0.35, a point at -0.1 is dropped.
      covered = (glm::dot(p.normal, c.point) - p.d) * (glm::dot(p.normal, centre) - p.d) <= 0.0f;
    }
    if (covered) continue;
    glm::vec3 n = c.normal;
    glm::vec3 reference = c.point;
    float separation = 0.0f;
    // An edge below the centre that is not floor-like acts as an upright wall at the centre's
    // height, so it pushes sideways instead of up. The test on n.y keeps an almost vertical normal
    // from being divided by a length near zero.
    if (c.edge == 1 && n.y <= kFloorLike && centre.y > c.point.y) {
      reference.y = centre.y;
      if (std::abs(n.y) < 0.95f) {
        n.y = 0.0f;
        n /= std::sqrt(n.x * n.x + n.z * n.z);
      }
      separation = glm::dot(n, centre) - glm::dot(n, reference);
    } else {
      separation = std::sqrt(m);
    }
    const bool isTouching = radius + 0.01f >= separation;
    out.planes[out.count++] = Plane{n, glm::dot(n, reference)};
    if (isTouching) ++out.touchingCount;
    havePrevious = true;
    previousM = m;
    previousFloor = floorLike;
    previousTouching = isTouching;
  }
}

// Finds one direction and length that clear all planes. Contact state is set before the later
// checks, so a false result can still leave the controller touching.
bool CharacterController::SolvePush(const glm::vec3& centre, const PlaneSet& planes, glm::vec3& direction,
                                    float& length, float& backOff, bool& hasBackOff) {
  direction = glm::vec3(0.0f);
  length = backOff = 0.0f;
  hasBackOff = false;
  if (planes.touchingCount < 1) return false;
  contactNormal = planes.planes[0].normal;
  touching = touchedThisMove = 1;
  const float a = radius + 0.01f;
  glm::vec3 acc(0.0f);
  for (int i = 0; i < planes.count; ++i) {
    const Plane& p = planes.planes[i];
    // Each plane sees the pushes already added, so planes facing the same way do not add up. A
    // wall at distance 0.3 with a radius of 0.4 asks for 0.11.
    const float o = p.d + a - glm::dot(p.normal, centre + acc);
    if (o >= 0.0f) {
      acc += p.normal * o;
      const glm::vec3 diff = p.normal - previousContactNormal;
      // Nearly the same normal as in the last move is replaced by the old one, which keeps the
      // contact from flickering.
      if (glm::dot(diff, diff) <= 1e-5f) contactNormal = previousContactNormal;
    }
  }
  if (glm::dot(acc, acc) > 1e-4f) direction = glm::normalize(acc);
  float g = 0.0f;
  for (int i = 0; i < planes.count; ++i) {
    const Plane& p = planes.planes[i];
    const float w = glm::dot(p.normal, centre) - p.d;
    if (w < 0.0f) return false;  // the centre is behind a plane
    const float t = glm::dot(p.normal, direction);
    // The length along the direction must clear the worst plane. In a right-angled corner with
    // 0.11 missing on both walls, the direction is diagonal and the length 0.11 / 0.707, about
    // 0.156.
    if (t >= 1e-4f && a - w >= 0.0f) g = std::max(g, (a - w) / t);
  }
  length = std::min(g, castRadius);
  for (int i = 0; i < planes.count; ++i) {
    const Plane& p = planes.planes[i];
    const float f = glm::dot(direction, p.normal);
    if (f >= -0.1f) continue;
    const float c = a - std::abs(glm::dot(p.normal, centre + direction * length) - p.d);
    if (c >= 1e-4f) {
      // Overlap with a plane the push moves toward, turned into a distance back along the push
      // direction.
      backOff = std::max(backOff, c / -f);
      hasBackOff = true;
    }
  }
  return true;
}

void CharacterController::SnapToGround(CollisionMesh& mesh, glm::vec3& centre) {
  const float probe = probeFactor * castRadius;
  const glm::vec3 down = centre - glm::vec3(0.0f, castRadius + centreHeight, 0.0f);
  mesh.SphereSweep(centre, down, probe, contacts);
  // With nothing in normal reach, a thin probe goes 100 further down, so ground is also found, and
  // grounded set, far below a falling sphere.
  if (contacts.empty()) mesh.SphereSweep(centre, down - glm::vec3(0.0f, 100.0f, 0.0f), 0.0f, contacts);
  grounded = 0;
  groundHeight = -100.0f;
  for (const Contact& c : contacts) {
    if (c.normal.y < kGroundMinY) continue;
    grounded = 1;
    groundHeight = c.point.y;
    break;
  }
  float want = groundHeight + centreHeight;
  // Ground only lifts the centre and never pulls it down; descending is left to gravity. The fall
  // speed is cleared only when a lift takes place.
  if (!(centre.y < want)) return;
  mesh.SphereSweep(centre, glm::vec3(centre.x, want, centre.z), probe, contacts);
  // A ceiling limits the lift to 0.01 below the point hit, but not below the present height.
  if (!contacts.empty()) want = std::max(contacts[0].point.y - 0.01f, centre.y);
  centre.y = want;
  verticalSpeed = 0.0f;
}

void CharacterController::BackOff(const glm::vec3& from, glm::vec3& stop, const glm::vec3& normal) const {
  const float a = glm::dot(normal, stop - from);
  // Retreats along the path until 0.008 is gained along the normal, at most back to the start.
  // With a of -0.2 the factor is -0.04, and 4 percent of 0.2 is 0.008.
  if (a != 0.0f) stop += (stop - from) * std::clamp(kWallBackOff / a, -1.0f, 0.0f);
}

void CharacterController::FinishMove(CollisionMesh& mesh, glm::vec3& target) {
  SnapToGround(mesh, target);
  const glm::vec3 before = target;
  castRadius = Depenetrate(mesh, target);
  const glm::vec3 shift = target - before;
  // A push of 0.01 or more may have moved the sphere over other ground, so the height is found
  // again.
  if (glm::dot(shift, shift) >= 1e-4f) SnapToGround(mesh, target);
}

void CharacterController::MoveSingle(CollisionMesh& mesh, const glm::vec3& start, glm::vec3& target,
                                     const glm::vec3& requested) {
  const glm::vec3 move = target - start;
  mesh.SphereSweep(start, target, castRadius, contacts);
  const Contact* hit = nullptr;
  for (const Contact& c : contacts) {
    // A contact with a negative key stops the move only if the move goes into it, so the sphere
    // can leave a surface it already overlaps.
    if (c.key >= 0.0f || glm::dot(c.normal, move) < 0.0f) {
      hit = &c;
      break;
    }
  }
  if (hit == nullptr) {
    // Free: keep leaning on the wall last touched while the request still points into it.
    if (touchedThisMove != 0 && castRadius > 0.1f && glm::dot(requested, previousContactNormal) < 0.0f)
      target -= previousContactNormal * 0.05f;
    touchedThisMove = 0;
  } else {
    const float moveLength2 = glm::dot(move, move);
    // The key is the squared distance to the hit: for a move of 0.5 and a key of 0.04 the fraction
    // is 0.4 and the sphere stops after 0.2. A tiny move stays at the start.
    target = moveLength2 > 1e-6f ? start + move * std::sqrt(std::max(hit->key, 0.0f) / moveLength2) : start;
    contactNormal = hit->normal;
    touching = touchedThisMove = 1;
    BackOff(start, target, contactNormal);
  }
  FinishMove(mesh, target);
}

void CharacterController::MoveSlide(CollisionMesh& mesh, const glm::vec3& start, glm::vec3& target,
                                    const glm::vec3& requested) {
  if (settings.singleCast) {
    MoveSingle(mesh, start, target, requested);
    return;
  }
  glm::vec3 s = start;
  glm::vec3 e = target;
  // Four sweeps bound the work in corners; whatever motion is left after them is dropped, since
  // the target becomes the last point reached.
  for (int sweep = 0; sweep < 4; ++sweep) {
    const glm::vec3 move = e - s;
    const float moveLength2 = glm::dot(move, move);
    if (moveLength2 < 1e-12f) break;
    mesh.SphereSweep(s, e, castRadius, contacts);
    const Contact* hit = nullptr;
    for (const Contact& c : contacts) {
      if (c.key >= 0.0f || glm::dot(c.normal, move) < -1e-6f) {
        hit = &c;
        break;
      }
    }
    if (hit == nullptr) {
      s = e;
      break;
    }
    glm::vec3 stop = s + move * std::clamp(std::sqrt(std::max(hit->key, 0.0f) / moveLength2), 0.0f, 1.0f);
    contactNormal = hit->normal;
    touching = touchedThisMove = 1;
    BackOff(s, stop, contactNormal);
    // The rest of the way slides along the wall.
    const float rest = std::min(glm::dot(e - stop, contactNormal), 0.0f);
    // Only the part into the wall is removed. A rest of (0.3, 0, 0.4) against the normal (-1, 0,
    // 0) leaves (0, 0, 0.4).
    e -= contactNormal * rest;
    s = stop;
  }
  target = s;
  FinishMove(mesh, target);
}

}  // namespace hv::game
