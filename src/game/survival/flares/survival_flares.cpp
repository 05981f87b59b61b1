// The flares' throw, flight, sparks, burn and removal, and the two hand poses
// that sit beside the throw: the throwing hand letting go and the pipe hand.
#include "game/survival/flares/survival_flares.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "core/log.h"
#include "core/math/quat_math.h"
#include "game/animation/pose_math.h"
#include "game/session/game.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/enemies/night_damage.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/survival_media.h"
#include "render/scene/camera.h"

namespace hv::game {

namespace {

constexpr float kRelease = 0.26f;   // s into the throw: the flare leaves the hand
constexpr float kThrowEnd = 0.55f;  // s into the throw: the arm is back
constexpr float kOpenBy = 0.07f;    // s after the release the hand is open
constexpr float kThrowSpeed = 9.0f;  // m/s along the view
constexpr float kThrowLift = 4.2f;   // m/s upward on top
constexpr float kSpinRange = 10.0f;  // rad/s across the random tumble
constexpr float kAimAhead = 6.0f;    // m along the view where the ground is measured
constexpr float kGravity = 9.8f;
constexpr float kRestHeight = 0.015f;  // m of the centre above the ground when lying
constexpr float kSettleSpeed = 1.5f;   // m/s of falling at or below which a flare settles
constexpr float kSparkTip = 0.105f;    // m from the centre to the tip, where sparks leave
constexpr float kBurnReach = 1.3f;     // m on the ground plane
constexpr float kBurnEvery = 0.5f;     // s of standing on flares per burn
constexpr float kBurnDamage = 12.0f;
constexpr float kLightReach = 12.0f;  // m (straight line) within which a burning flare counts as light
constexpr std::uint8_t kSparkKind = 4;
constexpr std::uint8_t kDead = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Dead);

// The turn of the angles `a` (rad) applied about x first, then y, then z.
glm::quat TurnXyz(const glm::vec3& a) {
  const float cx = std::cos(0.5f * a.x), sx = std::sin(0.5f * a.x);
  const float cy = std::cos(0.5f * a.y), sy = std::sin(0.5f * a.y);
  const float cz = std::cos(0.5f * a.z), sz = std::sin(0.5f * a.z);
  // glm::quat takes (w, x, y, z).
  return glm::quat(cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
                   cx * cy * sz - sx * sy * cz);
}

// The turn whose local z runs against `direction` with its local y as near
// `up` as it can be: z = -direction, x = normalize(up x z), y = z x x.
glm::quat LookRotation(const glm::vec3& direction, const glm::vec3& up) {
  const glm::vec3 z = -direction;
  const glm::vec3 x = glm::normalize(glm::cross(up, z));
  const glm::vec3 y = glm::cross(z, x);
  return anim::NormalizedOrIdentity(glm::quat_cast(glm::mat3(x, y, z)));
}

}  // namespace

glm::vec3 Flare::Axis() const {
  const glm::vec3 z = orientation * glm::vec3(0.0f, 0.0f, 1.0f);
  const float length = glm::length(z);
  return length > 1e-6f ? z / length : glm::vec3(0.0f, 0.0f, 1.0f);
}

float SurvivalFlares::StartThrow() {
  tickSteps_.push_back("StartFlareThrow");
  const float previous = weapons_.flareTimer;
  if (previous < 0.0f && rules_.flares > 0 && !rules_.dead) {
    weapons_.flareTimer = 0.0f;
    weapons_.flareReleased = false;
  }
  return previous;
}

float SurvivalFlares::UpdateThrow(float dt, const Camera& tick) {
  tickSteps_.push_back("UpdateFlareThrow");
  if (weapons_.flareTimer < 0.0f) return weapons_.flareTimer;
  weapons_.flareTimer += dt;
  if (weapons_.flareTimer >= kRelease && !weapons_.flareReleased) {
    weapons_.flareReleased = true;
    // An act may have taken the carried flares during the throw: the one in
    // the hand still goes, the count stays at 0.
    rules_.flares = std::max(rules_.flares - 1, 0);
    Release(tick);
  }
  if (weapons_.flareTimer >= kThrowEnd) weapons_.flareTimer = -1.0f;
  return weapons_.flareTimer;
}

void SurvivalFlares::Release(const Camera& tick) {
  const Camera c = held_.ArmsCamera(tick);
  const glm::vec3 forward = c.Forward();
  const glm::vec3 up = c.Up();
  const glm::vec3 right = glm::normalize(glm::cross(forward, up));

  Flare flare;
  flare.id = rules_.nextId++;
  // Seen from outside the flare leaves the body's hand, where it was drawn;
  // from the eyes, a little below and left of the view.
  flare.position = held_.BodySeenFromOutside() && arms_.flareTipValid
                       ? arms_.flareTipPoint
                       : c.position + 0.5f * forward - 0.12f * right - 0.12f * up;
  flare.velocity = kThrowSpeed * forward + glm::vec3(0.0f, kThrowLift, 0.0f);
  const float a = rules_.NextRandom();
  const float b = rules_.NextRandom();
  flare.spin = {(b - 0.5f) * kSpinRange, 0.0f, (a - 0.5f) * kSpinRange};
  const float feet = game_.player != nullptr ? game_.player->body.position.y : flare.position.y;
  flare.ground = stage_.GroundHeight(flare.position + kAimAhead * forward, feet);
  flares_.push_back(flare);

  static const std::uint8_t throwSet = SoundSetByName("flareThrowSounds");
  media_.PlayRandomVariant(throwSet, nullptr, -4.0f, 0.7f);
  ++flaresThrown_;
  LogInfo("survival: a flare thrown ({} left)", rules_.flares);
}

void SurvivalFlares::Update(float dt) {
  tickSteps_.push_back("UpdateFlares");
  for (Flare& flare : flares_) {
    flare.age += dt;
    if (!flare.landed) Fly(flare, dt);
    Spray(flare, dt);
    if (flare.age < flare.life && flare.landed) Burn(flare, dt);
  }
  std::erase_if(flares_, [](const Flare& f) { return f.age > f.life; });
}

void SurvivalFlares::Fly(Flare& flare, float dt) {
  flare.velocity.y -= kGravity * dt;
  flare.position += flare.velocity * dt;
  flare.orientation = anim::NormalizedOrIdentity(flare.orientation * TurnXyz(flare.spin * dt));

  const float rest = flare.ground + kRestHeight;
  if (flare.position.y > rest || flare.velocity.y >= 0.0f) return;
  flare.position.y = rest;
  if (-flare.velocity.y > kSettleSpeed) {
    flare.velocity.x *= 0.35f;
    flare.velocity.z *= 0.35f;
    flare.velocity.y *= -0.25f;
    flare.spin *= 0.4f;
    static const std::uint8_t bounceSet = SoundSetByName("flareBounceSounds");
    media_.PlayRandomVariant(bounceSet, &flare.position, -2.0f, 1.15f);
    return;
  }
  // Settled: lying flat, its tip along the heading it had (the small x keeps
  // a flare that came down upright off a zero direction).
  flare.landed = true;
  const glm::vec3 axis = flare.orientation * glm::vec3(0.0f, 0.0f, 1.0f);
  const glm::vec3 heading = glm::normalize(glm::vec3(axis.x + 0.001f, 0.0f, axis.z));
  flare.orientation = LookRotation(-heading, {0.0f, 1.0f, 0.0f});
}

void SurvivalFlares::Spray(Flare& flare, float dt) {
  flare.sparkTimer -= dt;
  if (!flare.Burning() || flare.sparkTimer > 0.0f) return;
  flare.sparkTimer = 0.025f + 0.025f * rules_.NextRandom();
  const int count = rules_.NextRandom() < 0.45f ? 3 : 2;
  const glm::vec3 axis = flare.Axis();
  for (int i = 0; i < count; ++i) {
    const float r1 = rules_.NextRandom(), r2 = rules_.NextRandom(), r3 = rules_.NextRandom(), r4 = rules_.NextRandom(),
                r5 = rules_.NextRandom();
    Bit spark;
    spark.kind = kSparkKind;
    spark.id = rules_.nextId++;
    spark.position = flare.position + kSparkTip * axis + glm::vec3(0.0f, 0.01f, 0.0f);
    spark.velocity =
        (1.2f + 1.8f * r4) * axis + glm::vec3((r3 - 0.5f) * 2.4f, 2.2f * r2 + 1.6f, (r1 - 0.5f) * 2.4f);
    spark.floor = flare.ground;
    spark.lifetime = 0.28f + 0.36f * r5;
    spark.size = 1.0f;
    things_.bits.push_back(spark);
  }
}

void SurvivalFlares::Burn(const Flare& flare, float dt) {
  // By index: Damage leaves the list's size alone, but a reference would
  // not survive a change of it.
  for (std::size_t i = 0; i < enemies_.enemies.size(); ++i) {
    NightEnemiesState::Enemy& e = enemies_.enemies[i];
    if (e.state == kDead) continue;
    const float dx = e.position.x - flare.position.x, dz = e.position.z - flare.position.z;
    if (dx * dx + dz * dz > kBurnReach * kBurnReach) continue;
    e.flareBurn += dt;
    if (e.flareBurn < kBurnEvery) continue;
    e.flareBurn = 0.0f;
    damage_.Damage(e, kBurnDamage, flare.position, e.position + glm::vec3(0.0f, 0.8f, 0.0f), {0.0f, 1.0f, 0.0f}, false,
             false);
  }
}

const Flare* SurvivalFlares::BurningNear(const glm::vec3& position) const {
  for (const Flare& flare : flares_) {
    const glm::vec3 d = flare.position - position;
    if (flare.Burning() && glm::dot(d, d) < kLightReach * kLightReach) return &flare;
  }
  return nullptr;
}

void SurvivalFlares::ThrowFingers(const FingerPose& grip, float throwTime, FingerPose& out) {
  if (!grip.set) return;
  const float open = anim::Smoothstep((throwTime - kRelease) / kOpenBy);
  for (std::size_t f = 0; f < out.fingers.size(); ++f)
    out.fingers[f] = grip.fingers[f] + (kOpenHand.fingers[f] - grip.fingers[f]) * open;
  out.set = true;
}

void SurvivalFlares::PipeFingers(const FingerPose& grip, FingerPose& out) {
  if (grip.set) out = grip;
}

}  // namespace hv::game
