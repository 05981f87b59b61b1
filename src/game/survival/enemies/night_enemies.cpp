// The enemies' part: the world matrix, the ghost's motions for the mother
// and Nerith, a body's point, the flashlight test, the pose slots, the
// bodies forgotten, the shot's ray test against the enemies and the world
// the point bodies and ragdolls stand in.
//
// Enemies are found by id: the physics maps are keyed by it and nothing here
// keeps a pointer into `enemies` past a call.
//
// Main thread only (the night's tick); no locks.
#include "game/survival/enemies/night_enemies.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/media/night_media.h"
#include "game/survival/rules/night_rules.h"
#include "render/models/model_cache.h"

namespace hv::game {
namespace {

constexpr std::uint8_t kCrawler = 1, kStretched = 2, kGiant = 5;
constexpr std::uint8_t kDead = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Dead);
constexpr std::uint32_t kPoseSlots = 36;
constexpr double kFramesPerSecond = 59.94;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};

float Smooth(float x) { return survival_pose::SmoothStep(x); }

float SinkDepth(std::uint8_t kind) {
  switch (kind) {
    case kCrawler: return 0.9f;
    case kStretched: return 2.3f;
    case kGiant: return 3.6f;
    default: return 1.9f;
  }
}

// The affine point m * (p, 1), written out: this runs for every capsule end
// a shot tests.
glm::vec3 Apply(const glm::mat4& m, const glm::vec3& p) {
  return {m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
          m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
          m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]};
}

// The nearer root of the ray against the sphere, or -1 when it misses or
// lies wholly behind. The origin lies outside the sphere.
float RaySphere(const glm::vec3& o, const glm::vec3& d, float dd, const glm::vec3& c, float radius) {
  const glm::vec3 oc = o - c;
  const float b = glm::dot(d, oc);
  const float q = glm::dot(oc, oc) - radius * radius;
  const float disc = b * b - dd * q;
  if (disc < 0.0f) return -1.0f;
  const float t = (-b - std::sqrt(disc)) / dd;
  return t >= 0.0f ? t : -1.0f;
}

}  // namespace

// ---- the world matrix

glm::mat4 NightEnemies::EnemyMatrix(const Enemy& e, bool withSink) const {
  const float s = ScaleOf(e.kind);
  const bool dead = e.state == kDead;
  const float drop = dead && e.crumple && !e.physical ? Smooth(e.stateTime / 0.32f) * s * 0.42f : 0.0f;
  const float sunk = withSink ? SinkDepth(e.kind) * e.sink : 0.0f;
  glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(e.position.x, e.position.y - sunk - drop, e.position.z));

  if (dead && e.kind != kCrawler && !e.physical) {
    const float a = e.fallAngle;
    const float k = 0.05f * s * std::sin(a);
    m = glm::translate(m, glm::vec3(e.fallDirection.x * k, 0.16f * s * std::sin(a), e.fallDirection.y * k));
    const glm::vec3 axis = glm::cross(kUp, glm::vec3(e.fallDirection.x, 0.0f, e.fallDirection.y));
    if (glm::length(axis) > 1e-6f) m = glm::rotate(m, a, glm::normalize(axis));
  }
  m = glm::rotate(m, e.yaw, kUp);
  if (e.kind == kCrawler && std::abs(e.pitch) > 0.0001f) {
    m = glm::translate(m, glm::vec3(0.0f, 0.5f, 0.0f));
    m = glm::rotate(m, -e.pitch, glm::vec3(1.0f, 0.0f, 0.0f));
    m = glm::translate(m, glm::vec3(0.0f, -0.5f, 0.0f));
  }
  const float swayLength = glm::length(e.sway);
  if (swayLength > 0.0001f) {
    const glm::vec3 axis = glm::cross(kUp, glm::vec3(e.sway.x, 0.0f, e.sway.y));
    m = glm::rotate(m, swayLength, glm::normalize(axis));
  }
  if (s != 1.0f) {
    m[0] *= s;
    m[1] *= s;
    m[2] *= s;
  }
  return m;
}

glm::vec3 NightEnemies::EnemyBodyPoint(const Enemy& e) const {
  if (const auto ragdoll = ragdolls.find(e.id); ragdoll != ragdolls.end() && ragdoll->second.active != 0)
    return ragdoll->second.Point(1);
  return e.position + glm::vec3(0.0f, ScaleOf(e.kind), 0.0f);
}

// ---- the mother and Nerith

const anim::Skeleton* NightEnemies::GhostSkeleton() const {
  return ghostBody != nullptr && ghostBody->skeleton.BoneCount() > 0 ? &ghostBody->skeleton : nullptr;
}

bool NightEnemies::PlayEnemyMotion(Enemy& e, std::string_view name, float rate, float dt) {
  if (name != e.motionName) {
    e.motionName = std::string(name);
    if (name != "Ocho") e.motionFrame = 0.0;
  }
  const auto known = motionSpeeds.find(name);
  float walk = known != motionSpeeds.end() ? known->second : 0.0f;
  if (name == "Ocho" && walk < 0.5f) walk = 1.0f;
  if (rate < 0.0f) rate = walk > 0.02f ? std::clamp(e.speed / walk, 0.55f, 4.0f) : 1.0f;
  e.motionFrame += static_cast<double>(dt) * kFramesPerSecond * static_cast<double>(rate);

  const anim::Skeleton* skeleton = GhostSkeleton();
  if (skeleton == nullptr || e.poseSlot >= poseSlots.size()) return false;
  std::vector<glm::mat4>& slot = poseSlots[e.poseSlot];
  bool posed = false;
  if (poseMotion) {
    posed = poseMotion(e.id, *skeleton, name, e.motionFrame, slot);
  } else if (game_.gimmickAnim != nullptr) {
    posed = game_.gimmickAnim->Pose(e.id, *skeleton, name, e.motionFrame, 8.0f, slot);
  }
  if (!posed) return false;
  if (known == motionSpeeds.end()) {
    const float measured =
        motionRootSpeed ? motionRootSpeed(e.id) : game_.gimmickAnim != nullptr ? game_.gimmickAnim->RootSpeed(e.id) : 0.0f;
    motionSpeeds.emplace(std::string(name), measured);
    LogInfo("survival: motion {} walks {:.2f} m/s", name, measured);
  }
  return true;
}

// ---- the flashlight

bool NightEnemies::LitByFlashlight(const Enemy& e) const {
  if (!game_.flashlightOn) return false;
  const glm::vec3 origin = game_.reflection.flashPoint;
  const float beamLength = glm::length(game_.reflection.beam);
  if (!(beamLength > 1e-6f)) return false;
  const glm::vec3 point = e.position + glm::vec3(0.0f, e.kind == kCrawler ? 0.45f : 1.1f, 0.0f);
  const glm::vec3 to = point - origin;
  const float distance = glm::length(to);
  if (!(distance >= 0.5f && distance <= 18.0f)) return false;
  const glm::vec3 toward = to / distance;
  if (glm::dot(game_.reflection.beam / beamLength, toward) < 0.95f) return false;
  RayHit hit;
  return !game_.walkCollision.Raycast(origin, toward, distance - 0.3f, hit, false);
}

// ---- the list, the pose slots and the bodies

std::int32_t NightEnemies::LivingEnemies() const {
  return static_cast<std::int32_t>(std::count_if(enemies.begin(), enemies.end(), [](const Enemy& e) {
    return e.state != static_cast<std::uint8_t>(EnemyState::Dead);
  }));
}

std::uint32_t NightEnemies::TakePoseSlot() {
  for (std::uint32_t i = 0; i < kPoseSlots; ++i) {
    if (poseSlotUsed[i] == 0 && poseSlotFreeAt[i] <= rules_.clock) {
      poseSlotUsed[i] = 1;
      // The last enemy's matrices go with it: until the new one is posed its
      // slot is empty, and the shot test and the draws take its kind's box
      // and skip its body rather than use another enemy's pose.
      poseSlots[i].clear();
      return i;
    }
  }
  return kPoseSlots;
}

std::size_t NightEnemies::ForgetBody(const Enemy& enemy) { return bodies.erase(enemy.id); }
std::size_t NightEnemies::ForgetRagdoll(const Enemy& enemy) { return ragdolls.erase(enemy.id); }

void NightEnemies::ReleaseEnemies() {
  for (const Enemy& enemy : enemies) {
    if ((enemy.kind == 3 || enemy.kind == 4) && game_.gimmickAnim != nullptr)
      game_.gimmickAnim->Release(static_cast<std::uint32_t>(enemy.id));
  }
  enemies.clear();
}

void NightEnemies::ResetPoser() {
  bodies.clear();
  ragdolls.clear();
  if (dollModel != nullptr && dollModel->skeleton.BoneCount() > 0 &&
      (!poser || poser->skeleton != &dollModel->skeleton)) {
    poser = std::make_unique<SurvivalPoser>(dollModel->skeleton);
    dollPoserReady = poser->valid;
  }
}

// ---- the angle and the spring the ticks share

float NightEnemies::WrapAngle(float angle) { return std::remainder(angle, 2.0f * kPi); }

void NightEnemies::SpringStep(glm::vec2& x, glm::vec2& v, float k, float c, float dt) {
  const float steps = std::ceil(dt / 0.004f);
  const int n = steps >= 1.0f && steps <= 100000.0f ? static_cast<int>(steps) : 1;
  const float h = dt / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    v += (-k * x - c * v) * h;
    x += v * h;
  }
}

// ---- the shot test

float NightEnemies::RayCapsule(const glm::vec3& o, const glm::vec3& d, const glm::vec3& a, const glm::vec3& b,
                                float radius) {
  const glm::vec3 ba = b - a, oa = o - a;
  const float baba = glm::dot(ba, ba);
  // Inside: the origin within the radius of the segment.
  const float along = baba > 0.0f ? std::clamp(glm::dot(oa, ba) / baba, 0.0f, 1.0f) : 0.0f;
  const glm::vec3 off = oa - along * ba;
  if (glm::dot(off, off) <= radius * radius) return 0.0f;
  const float dd = glm::dot(d, d);
  if (!(dd > 0.0f)) return -1.0f;

  // The side: the ray against the infinite cylinder, its foot between the ends.
  if (baba > 0.0f) {
    const float bd = glm::dot(ba, d), bo = glm::dot(ba, oa);
    const float qa = baba * dd - bd * bd;
    if (qa > 1e-9f * baba * dd) {
      const float qb = baba * glm::dot(oa, d) - bo * bd;
      const float qc = baba * glm::dot(oa, oa) - bo * bo - radius * radius * baba;
      const float disc = qb * qb - qa * qc;
      if (disc >= 0.0f) {
        const float t = (-qb - std::sqrt(disc)) / qa;
        const float foot = bo + t * bd;
        if (t >= 0.0f && foot >= 0.0f && foot <= baba) return t;
      }
    }
  }
  // Else the nearer end sphere ahead.
  const float ta = RaySphere(o, d, dd, a, radius), tb = RaySphere(o, d, dd, b, radius);
  if (ta < 0.0f) return tb;
  if (tb < 0.0f) return ta;
  return std::min(ta, tb);
}

bool NightEnemies::RayHitEnemy(const glm::vec3& o, const glm::vec3& d, float maxDistance, const Enemy* ignore,
                                Enemy*& hit, float& distance, bool& head) {
  hit = nullptr;
  head = false;
  float best = maxDistance;
  const anim::Skeleton* ghost = GhostSkeleton();
  const anim::Skeleton* doll = dollModel != nullptr ? &dollModel->skeleton : nullptr;
  for (Enemy& e : enemies) {
    if (&e == ignore || e.state == kDead || e.sink > 0.6f) continue;
    const float s = ScaleOf(e.kind);
    // The rough test: the ray passes within 2.4 scales of the body's middle.
    const glm::vec3 centre = e.position + glm::vec3(0.0f, s, 0.0f);
    const glm::vec3 nearest = o + d * std::max(glm::dot(centre - o, d), 0.0f);
    if (glm::distance(nearest, centre) > 2.4f * s) continue;

    // The head; a head hit leaves this enemy's body untested.
    const glm::vec3 oc = o - e.headPoint;
    const float b = glm::dot(d, oc), q = glm::dot(oc, oc) - e.headRadius * e.headRadius, disc = b * b - q;
    if (disc >= 0.0f) {
      const float root = std::sqrt(disc);
      const float t = -b - root;
      if (t + 2.0f * root > 0.0f && std::max(t, 0.01f) < best) {
        best = std::max(t, 0.01f);
        hit = &e;
        head = true;
        continue;
      }
    }

    // The posed body's capsules, when its skeleton has them and its slot is posed.
    const bool special = IsSpecialKind(e.kind);
    const anim::Skeleton* skeleton = special ? ghost : doll;
    const std::vector<BodyCapsule>& capsules = special ? media_.ghostCapsules : media_.dollCapsules;
    const std::vector<glm::mat4>* slot = e.poseSlot < poseSlots.size() ? &poseSlots[e.poseSlot] : nullptr;
    if (skeleton != nullptr && !capsules.empty() && slot != nullptr && !slot->empty()) {
      const std::size_t bones = std::min(slot->size(), skeleton->bindPositions.size());
      const glm::mat4 world = EnemyMatrix(e, true);
      for (const BodyCapsule& c : capsules) {
        const auto ia = static_cast<std::size_t>(c.a), ib = static_cast<std::size_t>(c.b);
        if (c.a < 0 || c.b < 0 || ia >= bones || ib >= bones) continue;
        const glm::vec3 pa = Apply(world, Apply((*slot)[ia], skeleton->bindPositions[ia]));
        const glm::vec3 pb = Apply(world, Apply((*slot)[ib], skeleton->bindPositions[ib]));
        const float t = RayCapsule(o, d, pa, pb, c.radius * s);
        if (t < 0.0f) continue;
        if (std::max(t, 0.01f) < best) {
          best = std::max(t, 0.01f);
          hit = &e;
          head = false;
        }
      }
      continue;
    }

    // Else the kind's box in the enemy's frame.
    const EnemyKind& row = KindRow(e.kind);
    const float cy = std::cos(e.yaw), sy = std::sin(e.yaw);
    const glm::vec3 lo(cy * (o.x - e.position.x) - sy * (o.z - e.position.z) - row.boxCentre.x,
                       (o.y - e.position.y) + 1.9f * s * e.sink - row.boxCentre.y,
                       sy * (o.x - e.position.x) + cy * (o.z - e.position.z) - row.boxCentre.z);
    const glm::vec3 ld(cy * d.x - sy * d.z, d.y, sy * d.x + cy * d.z);
    float enter = 0.0f, leave = best;
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k) {
      if (std::abs(ld[k]) < 1e-7f) {
        inside = std::abs(lo[k]) <= row.boxHalf[k];
        continue;
      }
      float t0 = (-row.boxHalf[k] - lo[k]) / ld[k], t1 = (row.boxHalf[k] - lo[k]) / ld[k];
      if (t0 > t1) std::swap(t0, t1);
      enter = std::max(enter, t0);
      leave = std::min(leave, t1);
      inside = enter <= leave;
    }
    if (inside && std::max(enter, 0.01f) < best) {
      best = std::max(enter, 0.01f);
      hit = &e;
      head = false;
    }
  }
  distance = best;
  return hit != nullptr;
}

void NightEnemies::PushBody(Enemy& e, const glm::vec3& point, const glm::vec3& impulse, float strength) {
  const auto body = bodies.find(e.id);
  if (body == bodies.end()) return;
  body->second.Blast(point, impulse, strength * ScaleOf(e.kind));
}

// ---- the world the bodies stand in

SurvivalRagdoll::GroundHeightFn NightEnemies::RagdollGround(float fallback) const {
  // GroundHeight's cast (4 m down from 1.2 m above) places things near the
  // street; a body's centre can be far higher (a giant's chest and head,
  // above 2.8 m), and the ground its feet stood on need not lie under it
  // (a kerb, a step, a slope), so the cast reaches down far enough for any.
  constexpr float kAbove = 1.2f, kReach = 40.0f;
  return [this, fallback](const glm::vec3& p) {
    RayHit hit;
    if (game_.walkCollision.Raycast(p + glm::vec3(0.0f, kAbove, 0.0f), glm::vec3(0.0f, -1.0f, 0.0f), kAbove + kReach,
                                   hit, false) &&
        hit.normal.y > 0.5f)
      return hit.point.y;
    return fallback;
  };
}

SurvivalRagdoll::NearestWallFn NightEnemies::RagdollNearestWall() {
  return [this](const glm::vec3& centre, float reach, glm::vec3& point, glm::vec3& normal) {
    game_.walkCollision.SphereContacts(centre, reach, ragdollWallContacts);
    // Nearest first: the first steep one is the wall the body lies against.
    for (const Contact& c : ragdollWallContacts) {
      if (std::abs(c.normal.y) >= 0.7f) continue;
      point = c.point;
      normal = c.normal;
      return true;
    }
    return false;
  };
}

SurvivalRagdoll::SegmentCastFn NightEnemies::RagdollSegmentCast() const {
  return [this](const glm::vec3& from, const glm::vec3& to, glm::vec3& point, glm::vec3& normal) {
    const glm::vec3 d = to - from;
    const float length = glm::length(d);
    if (!(length >= 0.0001f)) return false;
    RayHit hit;
    if (!game_.walkCollision.Raycast(from, d / length, length, hit, false)) return false;
    point = hit.point;
    normal = hit.normal;
    return true;
  };
}

}  // namespace hv::game
