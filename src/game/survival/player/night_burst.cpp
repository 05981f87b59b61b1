// The flashlight's burst and the chest light. The burst is slot 0's
// trigger: a flash in a narrow cone that hurts, staggers or slows what it
// catches and then cools down for the slot's interval. The chest light puts
// the game's flashlight on the lamp that hangs on the player body's chest
// and aims it where the player looks; seen from outside, the beam's start is
// pushed forward past the body, short of walls and of enemies standing
// close in front of the lamp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/enemies/night_damage.h"
#include "game/survival/player/night_combat.h"
#include "game/survival/rules/night_progression.h"

namespace hv::game {

namespace {

using Enemy = NightEnemiesState::Enemy;
using EnemyState = NightEnemiesState::EnemyState;

constexpr std::uint8_t kCrawler = 1;
constexpr std::uint8_t kBurstSet = 31;
constexpr float kBurstCone = 0.87f;       // cosine of the cone's half angle
constexpr float kViewRayReach = 20.0f;    // metres
constexpr float kViewRayShortest = 3.0f;  // metres
constexpr float kWallMargin = 0.35f;      // metres kept between the beam's start and a wall
constexpr std::uint64_t kPoseLogFrames = 60;  // the chest light's log line every 60th frame

bool PoseLogOn() {
  static const bool on = std::getenv("HV_SURVIVAL_POSE_LOG") != nullptr;
  return on;
}

bool IsState(const Enemy& e, EnemyState s) {
  return e.state == static_cast<std::uint8_t>(s);
}

// Eases `value` toward `target` by `share` of the way; a value not yet set
// (`jump`) takes the target at once.
void Ease(float& value, float target, float share, bool jump) {
  value = jump ? target : value + share * (target - value);
}

}  // namespace

void NightCombat::FlashlightBurst(const Camera& camera) {
  Camera eye = camera;
  if (game_.third.on && game_.third.shown && !game_.freeCamera) game_.CurrentCamera(eye);

  if (burstCooldown > 0.0f) {
    media_.PlayHandlingSound("dry_fire");
    return;
  }

  const WeaponRow stats = progression_.WeaponStats(0);
  burstCooldown = stats.interval;
  burstFlash = 0.35f;
  const glm::vec3 forward = eye.Forward();
  burstFlashDirection = forward;
  burstFlashPosition = eye.position + 0.3f * forward;
  media_.PlayRandomVariant(kBurstSet, nullptr, 0.0f, 1.0f);

  std::int32_t caught = 0;
  // By index: a hit may add pickups and bits, never enemies, but the record
  // is found again after each hit all the same.
  for (std::size_t i = 0; i < enemies_.enemies.size(); ++i) {
    if (IsState(enemies_.enemies[i], EnemyState::Dead)) continue;
    const Enemy& seen = enemies_.enemies[i];
    const float lift = seen.kind == kCrawler ? 0.45f : 1.2f * NightEnemiesState::ScaleOf(seen.kind);
    const glm::vec3 aimPoint = seen.position + glm::vec3(0.0f, lift, 0.0f);
    const glm::vec3 to = aimPoint - eye.position;
    const float distance = glm::length(to);
    if (distance > stats.range) continue;
    const glm::vec3 direction = distance > 1e-6f ? to / distance : forward;
    if (glm::dot(forward, direction) < kBurstCone) continue;
    RayHit hit;
    if (distance > 1e-6f && game_.walkCollision.Raycast(eye.position, direction, distance, hit, false)) continue;

    damage_.Damage(enemies_.enemies[i], stats.damage, eye.position, aimPoint, direction, false, true);
    Enemy& e = enemies_.enemies[i];
    if (IsState(e, EnemyState::Dead)) continue;
    const float stagger = NightEnemiesState::KindRow(e.kind).stagger;
    if (IsState(e, EnemyState::Rising) || stagger <= 0.0f) {
      e.slowTime = 0.8f;
    } else {
      e.state = static_cast<std::uint8_t>(EnemyState::Staggered);
      e.stateTime = stagger;
      e.pitch = 0.0f;
      e.grabbed = false;
    }
    ++caught;
  }
  LogInfo("survival: flashlight burst, {} caught", caught);
}

void NightCombat::ChestLight(float dt) {
  glm::mat4 chest(1.0f);
  if (!body_.DemoChestMatrix(chest)) return;
  PlaceChestLight(chest, dt);
}

void NightCombat::PlaceChestLight(const glm::mat4& chest, float dt) {
  // Where the player looks: the eye's ray into the stage, kept between 3 m
  // and 20 m so that a wall at the face does not swing the beam inward.
  const Camera eye = game_.player->MakeCamera();
  const glm::vec3 forward = eye.Forward();
  RayHit hit;
  const float rayLength = game_.walkCollision.Raycast(eye.position, forward, kViewRayReach, hit, false)
                              ? std::max(kViewRayShortest, hit.distance)
                              : kViewRayReach;
  Ease(viewRayLength, rayLength, 1.0f - std::exp(-4.0f * std::max(dt, 0.0f)), !(viewRayLength > 0.0f));

  const glm::vec3 lamp(chest * glm::vec4(chestLightMount, 1.0f));
  const glm::vec3 toLook = eye.position + forward * viewRayLength - lamp;
  const float lookLength = glm::length(toLook);
  const glm::vec3 beam = lookLength > 1e-6f ? toLook / lookLength : forward;

  // Seen from outside the lamp sits inside the body's silhouette: the beam
  // starts further out, but never past a wall or an enemy's near side.
  const float reach = 0.8f * game_.OutsideViewLevel();
  float wanted = 0.0f;
  if (reach > 0.0f) {
    wanted = reach;
    if (game_.walkCollision.Raycast(lamp, beam, kWallMargin + reach, hit, false)) wanted = hit.distance - kWallMargin;
    const float flat = std::hypot(beam.x, beam.z);
    const glm::vec2 along = flat < 0.001f ? glm::vec2(0.0f, 1.0f) : glm::vec2(beam.x, beam.z) / flat;
    for (const Enemy& e : enemies_.enemies) {
      if (IsState(e, EnemyState::Dead)) continue;
      const glm::vec2 feet(e.position.x - lamp.x, e.position.z - lamp.z);
      const float y = glm::dot(feet, along);
      const float across = std::abs(feet.x * along.y - feet.y * along.x);
      const float scale = NightEnemiesState::ScaleOf(e.kind);
      const float start = y - 0.3f * scale - kWallMargin;
      if (y > 0.0f && across < 0.3f * scale + 0.5f && start < wanted) wanted = start;
    }
    wanted = std::max(wanted, 0.0f);
  }
  Ease(beamStart, wanted, 1.0f - std::exp(-14.0f * dt), !(dt > 0.0f));

  HandyAim& aim = game_.handyAim;
  aim.explicitOrigin = lamp + beam * beamStart;
  aim.explicitDirection = beam;
  aim.explicitOn = true;

  if (PoseLogOn() && game_.tickCount % kPoseLogFrames == 0) {
    LogInfo(
        "survival: chest light at ({:.2f} {:.2f} {:.2f}) beam ({:.3f} {:.3f} {:.3f}) reach {:.2f} (view ray {:.2f}), "
        "eye ({:.2f} {:.2f} {:.2f}) forward ({:.3f} {:.3f} {:.3f}), beam starts {:.2f} m ahead (wanted {:.2f})",
        lamp.x, lamp.y, lamp.z, beam.x, beam.y, beam.z, reach, viewRayLength, eye.position.x, eye.position.y,
        eye.position.z, forward.x, forward.y, forward.z, beamStart, wanted);
  }
}

}  // namespace hv::game
