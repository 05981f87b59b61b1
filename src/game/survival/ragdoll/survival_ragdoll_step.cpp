// The ragdoll's time step: fixed sub-steps of at most 1/180 s over at most
// 0.05 s of each tick (a long tick is slowed down rather than made unstable),
// then a sweep of every capsule that moved against the world, so that a limb
// flung through a thin wall within one tick is put back in front of it (a
// body whose centre started under its ground is not swept: it is on its way
// back up through the street), and
// the sleep test that stops a ragdoll that has come to rest.
//
// The ground under each body is sampled once per tick, before the
// sub-steps; a sample more than 0.45 m above the body's centre (the top of
// a car or a ledge the body lies beside) is replaced by the ground under the
// pelvis. With a wall query, each body also takes the nearest steep surface
// within its reach (its half length and radius, what it can travel this
// tick and 5 cm more) as its wall plane for the tick: the sub-steps keep
// its capsule 1 cm in front of that plane with contacts and position
// corrections, as they keep it on the ground. The sweep alone cannot: it
// casts the centre's path, which finds a wall only once the centre itself
// heads into it, so a head sliding down a shop front or a shin dragged
// sideways by its knee sank into it by up to 8 cm.
//
// A ragdoll sleeps once it has been still long enough: by its velocities,
// or by what its bodies did over the last ticks (a pose held in place, or
// every body barely moving); a ragdoll that has moved slowly for a while is
// damped harder and harder toward rest.
#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

#include "game/survival/ragdoll/survival_ragdoll.h"

namespace hv::game {

namespace {

constexpr float kLongestTick = 0.05f;
constexpr float kSubStep = 0.0055555557f;  // 1/180 s
constexpr float kGravity = 9.81f;
constexpr float kLinearDamping = 0.45f;
constexpr float kAngularDamping = 2.6f;
constexpr float kFastest = 18.0f;        // m/s
constexpr float kFastestSpin = 22.0f;    // rad/s
constexpr float kSweepShortest = 0.004f;  // m moved before a body is swept
constexpr float kStillSpeed = 0.35f;
constexpr float kStillSpin = 0.12f;
constexpr float kYoungest = 0.65f;   // s of age before a ragdoll may sleep
constexpr float kStillFor = 0.45f;   // s slow in a row before it sleeps
constexpr float kHeldMove = 0.015f;  // m a body may drift in a still spell
constexpr float kHeldTurn = 0.05f;   // rad it may turn
constexpr float kCalmSpeed = 0.5f;    // m/s moved, at most, in a calm tick
constexpr float kCalmSpin = 2.0f;     // rad/s turned
constexpr float kCalmRamp = 0.5f;     // s of calm before the rest damping is full
constexpr float kRestDamping = 20.0f;  // 1/s
constexpr float kQuietSpeed = 0.15f;  // m/s moved, at most, in a quiet tick
constexpr float kQuietSpin = 0.75f;   // rad/s turned
constexpr float kQuietFor = 1.0f;     // s quiet in a row before it sleeps
constexpr float kFallFade = 0.28f;   // s at the end of the push that fade out
constexpr float kHighGround = 0.45f;
constexpr float kWallReach = 0.05f;  // m of reach beyond the capsule and its travel

// v no longer than `limit`.
glm::vec3 Capped(const glm::vec3& v, float limit) {
  const float length = glm::length(v);
  return length > limit ? v * (limit / length) : v;
}

}  // namespace

void SurvivalRagdoll::ApplyFallPush(float h) {
  if (!(fallPushTime > 0.0f)) return;
  const float s = std::min(1.0f, fallPushTime / kFallFade);
  const float k = (strongFall ? 9.5f : 6.5f) * s * h;
  // The knees buckle: each shin turns about its thigh's local x, the thigh a
  // little the other way.
  for (const auto& [thigh, shin] : {std::pair<std::size_t, std::size_t>{7, 8}, {9, 10}}) {
    const glm::vec3 x = bodies[thigh].orientation * glm::vec3(1.0f, 0.0f, 0.0f);
    bodies[shin].angularVelocity += k * x;
    bodies[thigh].angularVelocity -= 0.55f * k * x;
  }
  // The chest pitches over toward the fall, the pelvis is nudged along it.
  const glm::vec3 across(fallDirection.z, 0.0f, -fallDirection.x);
  const float acrossLength = glm::length(across);
  if (acrossLength > 0.0f) {
    bodies[1].angularVelocity += (strongFall ? 4.5f : 3.2f) * s * h * (across / acrossLength);
  }
  bodies[0].velocity += 0.45f * s * h * fallDirection;
  fallPushTime = std::max(0.0f, fallPushTime - h);
}

void SurvivalRagdoll::Step(float dt, const GroundHeightFn& groundHeight, const SegmentCastFn& segmentCast,
                           const NearestWallFn& nearestWall) {
  if (!(dt > 0.0f) || active == 0) return;
  age += dt;
  if (asleep != 0) return;

  const float simulated = std::min(dt, kLongestTick);
  const int n = std::max(1, static_cast<int>(std::ceil(simulated / kSubStep)));
  const float h = simulated / static_cast<float>(n);

  Heights heights{};
  const auto ground = [&](const glm::vec3& p) { return groundHeight ? groundHeight(p) : 0.0f; };
  for (std::size_t i = 0; i < kBodyCount; ++i) {
    Body& body = bodies[i];
    body.previousPosition = body.position;
    body.previousOrientation = body.orientation;
    heights[i] = ground(body.position);
    if (heights[i] > body.position.y + kHighGround) heights[i] = ground(bodies[0].position);
    body.walled = 0;
    if (nearestWall) {
      const float reach = std::max(glm::length(body.capsuleA), glm::length(body.capsuleB)) + body.radius +
                          glm::length(body.velocity) * simulated + kWallReach;
      glm::vec3 point(0.0f), normal(0.0f);
      if (nearestWall(body.position, reach, point, normal) && glm::dot(normal, normal) > 1e-12f) {
        body.walled = 1;
        body.wallPoint = point;
        body.wallNormal = glm::normalize(normal);
      }
    }
  }

  const float rest = kRestDamping * std::min(1.0f, calmTime / kCalmRamp);
  for (int sub = 0; sub < n; ++sub) {
    const float linear = std::exp(-(kLinearDamping + rest) * h), angular = std::exp(-(kAngularDamping + rest) * h);
    for (Body& body : bodies) {
      body.velocity.y += -kGravity * h;
      body.velocity *= linear;
      body.angularVelocity *= angular;
    }
    ApplyFallPush(h);
    CollectContacts(heights);
    SolveVelocities(h);
    for (Body& body : bodies) {
      body.velocity = Capped(body.velocity, kFastest);
      body.angularVelocity = Capped(body.angularVelocity, kFastestSpin);
      body.position += body.velocity * h;
      body.orientation = RotateByVector(body.orientation, body.angularVelocity * h);
    }
    SolvePositions(heights);
  }

  if (segmentCast) {
    for (std::size_t i = 0; i < kBodyCount; ++i) {
      Body& body = bodies[i];
      // A body whose centre started the tick under its ground is being
      // lifted out by the ground correction; swept, its path up meets the
      // street's underside and puts it back below, so a shin once pushed
      // through the street stayed there, kicking, for as long as it lay.
      if (body.previousPosition.y < heights[i]) continue;
      const glm::vec3 moved = body.position - body.previousPosition;
      const float distance = glm::length(moved);
      if (distance < kSweepShortest) continue;
      const glm::vec3 dir = moved / distance;
      glm::vec3 point(0.0f), normal(0.0f);
      if (!segmentCast(body.previousPosition, body.position + dir * body.radius, point, normal)) continue;
      if (glm::dot(normal, dir) > 0.0f) normal = -normal;
      body.position = point + normal * (body.radius + 0.01f);
      const float vn = glm::dot(body.velocity, normal);
      if (vn < 0.0f) {
        body.velocity = (body.velocity - normal * (1.05f * vn)) * 0.65f;
        body.angularVelocity *= 0.7f;
      }
    }
  }

  // The sleep test judges what the bodies did in the tick, not only their
  // velocities: a forearm pressed against the street or a twist limit keeps
  // a velocity the contacts and corrections cancel in every sub-step, so
  // the speeds alone never read still and a corpse twitched for as long as
  // it lay. Calm: no body moved faster than 0.5 m/s or turned faster than
  // 2 rad/s in this tick; a ragdoll calm for a while is settling, and the
  // rising rest damping takes out the small pushes the contacts, the joints
  // and the ground give it in every sub-step. Quiet: the same below
  // 0.15 m/s and 0.75 rad/s, which for a second in a row puts it to sleep.
  float moved = 0.0f, turned = 0.0f;
  for (const Body& body : bodies) {
    moved = std::max(moved, glm::length(body.position - body.previousPosition));
    const float turn = std::abs(glm::dot(body.orientation, body.previousOrientation));
    turned = std::max(turned, 2.0f * std::acos(std::min(1.0f, turn)));
  }
  const bool calm = age > kYoungest && moved <= kCalmSpeed * dt && turned <= kCalmSpin * dt;
  calmTime = calm ? calmTime + dt : 0.0f;
  const bool quiet = age > kYoungest && moved <= kQuietSpeed * dt && turned <= kQuietSpin * dt;
  quietTime = quiet ? quietTime + dt : 0.0f;

  // Held: every body has stayed within 1.5 cm and 0.05 rad of where it
  // stood when the spell began.
  bool held = resting != 0;
  for (const Body& body : bodies) {
    if (!held) break;
    const float turn = std::abs(glm::dot(body.orientation, body.restOrientation));
    held = glm::length(body.position - body.restPosition) <= kHeldMove &&
           2.0f * std::acos(std::min(1.0f, turn)) <= kHeldTurn;
  }
  if (held) {
    heldTime += dt;
  } else {
    heldTime = 0.0f;
    resting = age > kYoungest ? 1 : 0;
    for (Body& body : bodies) {
      body.restPosition = body.position;
      body.restOrientation = body.orientation;
    }
  }

  float fastest = 0.0f, fastestSpin = 0.0f;
  for (const Body& body : bodies) {
    fastest = std::max(fastest, glm::length(body.velocity));
    fastestSpin = std::max(fastestSpin, glm::length(body.angularVelocity));
  }
  if (fastest < kStillSpeed && fastestSpin < kStillSpin && age > kYoungest) {
    stillTime += dt;
  } else {
    stillTime = 0.0f;
  }
  if (stillTime > kStillFor || heldTime > kStillFor || quietTime > kQuietFor) {
    asleep = 1;
    for (Body& body : bodies) {
      body.velocity = glm::vec3(0.0f);
      body.angularVelocity = glm::vec3(0.0f);
    }
  }
}

}  // namespace hv::game
