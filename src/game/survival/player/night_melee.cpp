// The player's melee: a shove with the free arm or, while an iron pipe is
// carried, a swing of the pipe. StartMelee begins an action from the
// player's press (a shove costs stamina), UpdateMelee runs its clock each
// tick at MeleeRate and lands it once, LandMelee pushes, staggers and hurts
// the nearest enemies in the action's cone and throws a latched crawler
// off, and BreakPipe ends a pipe that is worn out or out of time. The shove
// hint is shown once a night when an enemy first comes close.
//
// The clock is meleeTime (-1 idle); the pipe's uses and its seconds left are
// pipeUses and pipeCondition, which the pickup sets.
#include "game/survival/player/night_combat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/enemies/night_damage.h"
#include "game/survival/media/night_media.h"
#include "game/survival/night_stream.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/survival_hud.h"

namespace hv::game {

namespace {

using Enemy = NightEnemiesState::Enemy;
using EnemyKind = NightEnemiesState::EnemyKind;
using EnemyState = NightEnemiesState::EnemyState;

constexpr std::uint8_t kCrawler = 1, kGiant = 5;
constexpr std::uint8_t kSwingSet = 22, kShoveHitSet = 5, kPipeHitSet = 6, kClangSet = 12;
constexpr std::size_t kStoppingPower = 10;  // the boon that strengthens both blows

constexpr float kShoveCost = 0.3f;       // stamina
constexpr float kWindedBelow = 0.15f;    // stamina
constexpr float kShoveWindup = 0.15f;    // s
constexpr float kBraceTime = 4.0f;       // s a shoved body stays braced against the next shove
constexpr float kBracedStrength = 0.35f;
constexpr float kFollowingStrength = 0.6f;  // the shove on every body after the nearest
constexpr float kHintReach = 3.5f;       // m
constexpr float kPipeHalvesLife = 20.0f;   // s a broken pipe's halves lie about

// What one kind of blow does.
struct Blow {
  const char* name;
  float reach;          // m, on the flat
  float cosHalfAngle;   // of the cone beyond the close ring
  std::size_t most;     // bodies hit at most
  float push, stagger, leanKick, damage;
  std::uint8_t hitSet;
  float hitGain;        // dB
  float kick, hitStop;  // added impact level, s of hit stop
  float landAt, endAt;  // meleeTime of the landing and the end
};
constexpr Blow kShove{"the shove", 1.9f, 0.81915204f /* cos 35 deg */, 2, 4.0f, 0.6f, -8.0f, 12.0f,
                      kShoveHitSet, 0.0f, 0.3f, 0.09f, 0.11f, 0.4f};
constexpr Blow kPipe{"the pipe", 2.4f, 0.70710678f /* cos 45 deg */, 3, 5.5f, 0.7f, -12.0f, 230.0f,
                     kPipeHitSet, 2.0f, 0.5f, 0.12f, 0.22f, 0.56f};

constexpr float kCloseRing = 0.3f;      // m within which every direction is reached
constexpr float kReachPerSize = 0.3f;   // m of extra reach per unit of the kind's size
constexpr float kHeightLimit = 1.6f;    // m between the feet
constexpr float kEyeLift = 1.3f;        // m above the feet, the line of sight's start
constexpr float kSightShortest = 0.6f;  // m; closer aim points are not tested
constexpr float kSightShort = 0.3f;     // m the sight ray stops short of the aim point

bool IsLatchedCrawler(const Enemy& e) {
  return e.kind == kCrawler && e.state == static_cast<std::uint8_t>(EnemyState::Attacking) &&
         e.grabbed;
}
bool OutOfReach(const Enemy& e) {
  return e.state == static_cast<std::uint8_t>(EnemyState::Rising) ||
         e.state == static_cast<std::uint8_t>(EnemyState::Dead);
}

// The camera's forward on the ground plane (-z at yaw 0); +z when the camera
// looks straight up or down.
glm::vec3 FlatForward(const Camera& camera) {
  const float level = std::cos(camera.pitch);
  const glm::vec3 f(-level * std::sin(camera.yaw), 0.0f, -level * std::cos(camera.yaw));
  const float length = glm::length(f);
  return length > 0.001f ? f / length : glm::vec3(0.0f, 0.0f, 1.0f);
}

}  // namespace

float NightCombat::MeleeRate(bool pipe, float t) {
  if (pipe) return t < 0.15f ? 0.5f : t < 0.24f ? 1.0f : 0.6f;
  return t < 0.11f ? 0.8f : 0.6f;
}

void NightCombat::StartMelee() {
  tickSteps_.push_back("StartMelee");
  if (meleeTime >= 0.0f || rules_.dead || swapTimer > 0.3f || reloadTimer > 0.0f) return;
  player_.sightsUp = false;

  if (pipeUses > 0) {  // the pipe swings for free
    meleePipe = true;
    meleeHitDone = meleeSoundPlayed = false;
    meleeTime = meleeWindup = 0.0f;
    return;
  }
  if (weapon == 0) return;  // the free arm holds the flashlight
  // A crawler on the player is always shoved off, however tired.
  const bool held = std::any_of(enemies_.enemies.begin(), enemies_.enemies.end(), IsLatchedCrawler);
  if (!held && player_.stamina < kShoveCost) return;

  player_.stamina = std::max(player_.stamina - kShoveCost, 0.0f);
  player_.staminaDelay = 1.2f;
  LogInfo("survival: shove ({:.0f} % stamina left)", player_.stamina * 100.0f);
  if (player_.stamina < kWindedBelow && !windedWarned) {
    windedWarned = true;
    LogInfo("survival: winded by a shove");
  }
  meleeTime = 0.0f;
  meleeWindup = kShoveWindup;
  meleeHitDone = meleeSoundPlayed = meleePipe = false;
}

void NightCombat::UpdateMelee(float dt, const Camera& camera) {
  tickSteps_.push_back("UpdateMelee");
  if (game_.player == nullptr) return;
  const glm::vec3 player = game_.player->body.position;

  // 1. The shove hint, once a night, for the first enemy that comes close.
  if (!shoveHintShown && pipeUses < 1 && weapon != 0 && !rules_.dead && hud_.pickupLineTime <= 0.0f) {
    for (const Enemy& e : enemies_.enemies) {
      if (OutOfReach(e) || glm::length(e.position - player) > kHintReach) continue;
      shoveHintShown = true;
      pickups_.ShowPickupLine("pc_survival_hint_shove", 0, 5.0f);
      break;
    }
  }

  // 2. The pipe's life; a pipe whose time runs out mid-swing lasts the swing.
  if (pipeUses > 0) {
    pipeCondition -= dt;
    if (pipeCondition <= 0.0f && meleeTime < 0.0f) BreakPipe(camera);
  }

  // 3, 4. Nothing runs, or the shove still winds up.
  if (meleeTime < 0.0f) return;
  if (meleeWindup > 0.0f) {
    const float left = meleeWindup - dt;
    meleeWindup = std::max(left, 0.0f);
    if (left > 0.0f) return;
  }

  // 5. The swing sound: the shove's as its wind-up ends, the pipe's 0.13 s in.
  if (!meleeSoundPlayed && (!meleePipe || meleeTime >= 0.13f)) {
    meleeSoundPlayed = true;
    if (meleePipe)
      media_.PlayRandomVariant(kSwingSet, nullptr, 0.0f, 0.9f + 0.2f * media_.NextSoundRandom());
    else
      media_.PlayRandomVariant(kSwingSet, nullptr, -4.0f, 1.25f);
  }

  // 6. The clock; after the landing it crawls while the hit stop holds.
  const Blow& blow = meleePipe ? kPipe : kShove;
  const float rate = MeleeRate(meleePipe, meleeTime);
  if (meleeHitDone) {
    meleeTime += rate * dt * (hitStop > 0.0f ? 0.1f : 1.0f);
  } else {
    meleeTime += rate * dt;
    if (meleeTime >= blow.landAt) {
      meleeHitDone = true;
      LandMelee(camera);
    }
  }

  // 7. The end.
  if (meleeTime >= blow.endAt) meleeTime = -1.0f;
}

void NightCombat::LandMelee(const Camera& camera) {
  const Blow& blow = meleePipe ? kPipe : kShove;
  const glm::vec3 forward = FlatForward(camera);
  const glm::vec3 player = game_.player != nullptr ? game_.player->body.position : camera.position;
  const float boost = 1.0f + 0.4f * static_cast<float>(rules_.boonRanks[kStoppingPower]);
  const glm::vec3 eye = player + glm::vec3(0.0f, kEyeLift, 0.0f);

  // The candidates, in enemy order: a crawler on the player always; the
  // others near enough in height, in sight, within reach and, beyond the
  // close ring, inside the cone.
  meleeCandidates.clear();
  for (std::size_t i = 0; i < enemies_.enemies.size(); ++i) {
    const Enemy& e = enemies_.enemies[i];
    if (OutOfReach(e)) continue;
    const float d = FlatDistance(e.position.x - player.x, e.position.z - player.z);
    if (!IsLatchedCrawler(e)) {
      if (std::abs(e.position.y - player.y) > kHeightLimit) continue;
      if (d > blow.reach + kReachPerSize * NightEnemiesState::ScaleOf(e.kind)) continue;
      if (d > kCloseRing &&
          (e.position.x - player.x) * forward.x + (e.position.z - player.z) * forward.z < blow.cosHalfAngle * d)
        continue;
      // The sight test last: it is the one ray cast.
      const glm::vec3 aim = e.position + glm::vec3(0.0f, e.kind == kCrawler ? 0.45f : 1.1f, 0.0f);
      const glm::vec3 to = aim - eye;
      const float apart = glm::length(to);
      RayHit wall;
      if (apart > kSightShortest && game_.walkCollision.Raycast(eye, to / apart, apart - kSightShort, wall, false))
        continue;
    }
    meleeCandidates.emplace_back(d, i);
  }
  const std::size_t count = std::min(meleeCandidates.size(), blow.most);
  std::partial_sort(meleeCandidates.begin(), meleeCandidates.begin() + static_cast<std::ptrdiff_t>(count),
                    meleeCandidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // The hits, nearest first. A hit may add bits and pickups, never enemies,
  // but each record is found again by its index after the hit before it.
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t index = meleeCandidates[n].second;
    Enemy& e = enemies_.enemies[index];
    const bool crawler = e.kind == kCrawler;
    const glm::vec3 point = e.position + glm::vec3(0.0f, crawler ? 0.45f : 1.2f, 0.0f);
    const glm::vec3 toPoint = point - camera.position;
    const float pointDistance = glm::length(toPoint);
    const glm::vec3 direction = pointDistance > 0.001f ? toPoint / pointDistance : forward;

    const EnemyKind& row = NightEnemiesState::KindRow(e.kind);
    if (crawler && e.state == static_cast<std::uint8_t>(EnemyState::Attacking) && e.stateTime >= row.windUp) {
      e.grabbed = false;
      e.thrownOff = true;
      e.stateTime = row.windUp + e.lungeTime + 0.001f;
      LogInfo("survival: a crawler thrown off");
    }

    const glm::vec3 away(e.position.x - player.x, 0.0f, e.position.z - player.z);
    const float awayLength = glm::length(away);
    const glm::vec3 push = awayLength > 0.001f ? away / awayLength : forward;
    const float root = std::sqrt(row.mass);
    const bool braced = !meleePipe && e.shoveTime > 0.0f;
    const float strength =
        meleePipe ? 1.0f : (braced ? kBracedStrength : 1.0f) * (n == 0 ? 1.0f : kFollowingStrength);
    e.knockback += push * std::min(blow.push * strength * boost / root, 6.0f);
    e.stunTime = std::max(e.stunTime, blow.stagger * strength * boost / root);
    e.leanVelocity.y += strength * blow.leanKick / row.mass;
    if (!meleePipe) {
      if (braced) LogInfo("survival: a shove on a braced body");
      e.shoveTime = kBraceTime;
    }
    if (!braced && e.state == static_cast<std::uint8_t>(EnemyState::Attacking) && !crawler && e.kind != kGiant) {
      e.state = static_cast<std::uint8_t>(EnemyState::Approaching);
      e.stateTime = 0.0f;
      e.attackCooldown = std::max(e.attackCooldown, 0.8f);
    }
    const bool head = meleePipe && !crawler && rules_.NextRandom() < 0.35f;

    if (meleeHit)
      meleeHit(e, blow.damage, camera.position, point, direction, head);
    else
      damage_.Damage(e, blow.damage, camera.position, point, direction, head, false);
    if (meleePipe)
      media_.PlayRandomVariant(blow.hitSet, &point, blow.hitGain, 0.95f + 0.15f * media_.NextSoundRandom());
    else
      media_.PlayRandomVariant(blow.hitSet, &point, blow.hitGain, 1.2f);
  }

  if (count > 0) {
    meleeKick = std::min(meleeKick + blow.kick, 1.0f);
    hitStop = std::max(hitStop, blow.hitStop);
    if (meleePipe && pipeUses-- <= 1) BreakPipe(camera);
  }
  LogInfo("survival: {} lands on {}", blow.name, count);
}

void NightCombat::BreakPipe(const Camera& camera) {
  pipeUses = 0;
  pipeCondition = 0.0f;
  const glm::vec3 f = camera.Forward();
  const glm::vec3 u = camera.Up();
  const glm::vec3 side = glm::normalize(glm::cross(f, u));
  const float height = game_.player != nullptr ? game_.player->body.position.y : camera.position.y;
  struct Half {
    std::uint8_t kind;
    float aside, swing;  // m along the side, m/s along it
  };
  for (const Half half : {Half{6, 0.1f, 0.8f}, Half{7, -0.1f, -0.6f}}) {
    Bit bit;
    bit.kind = half.kind;
    bit.position = camera.position + 0.5f * f - 0.25f * u + half.aside * side;
    bit.velocity = 1.2f * f + half.swing * side + glm::vec3(0.0f, 1.2f, 0.0f);
    const float a = rules_.NextRandom(), b = rules_.NextRandom(), c = rules_.NextRandom();
    bit.spin = glm::vec3((c - 0.5f) * 14.0f, (b - 0.5f) * 14.0f, (a - 0.5f) * 14.0f);
    bit.floor = stage_.GroundHeight(bit.position, height);
    bit.lifetime = kPipeHalvesLife;
    bit.size = 1.0f;
    bit.id = rules_.nextId++;
    things_.bits.push_back(bit);
  }
  media_.PlayRandomVariant(kClangSet, nullptr, 1.0f, 1.15f);
  pickups_.ShowPickupLine("pc_survival_pipe_broke", 0, 2.5f);
  LogInfo("survival: the pipe gives");
}

}  // namespace hv::game
