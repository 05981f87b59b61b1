// The pickups on the street: a drop's hop, their fall and bounces, the
// player taking them when they are of use, their lines on the HUD, and the
// heal sparks.
#include "game/survival/rules/night_pickups.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_combat.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_progression.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/survival_hud.h"

namespace hv::game {

namespace {

constexpr float kGravity = 9.8f;
// Compared with the vertical speed at the moment of touching the ground, so it is negative: a fall
// at -3.9 bounces, one at -1.2 comes to rest.
constexpr float kBounceBelow = -2.0f;  // m/s: a faster fall bounces, a slower one rests
constexpr float kTakeAge = 0.5f;       // s before a drop can be taken
constexpr float kTakeReach = 1.15f;    // m across
constexpr float kTakeHeight = 1.5f;    // m up or down
constexpr float kLineSeconds = 2.5f;
constexpr float kPipeLineSeconds = 5.0f;
constexpr float kHealthGain = 40.0f;

constexpr std::uint8_t kLandSet = 17, kTakeSet = 7, kHealSet = 8;
// Indices into the rules' boonRanks: the ranks found there raise the flare limit and the wear of a
// fresh pipe in TakePickup.
constexpr std::uint8_t kFlarePouchBoon = 14, kIronGripBoon = 19;
constexpr std::uint8_t kSparkKind = 8;
constexpr int kHealSparks = 18;
constexpr float kTwoPi = 6.28318531f;

// Other code passes these as plain numbers (NightProgression::TakeUp lays a gun with 2) and
// AddPickup tests 0, 2 and 3 directly, so the values must not be renumbered.
enum : std::uint8_t { kAmmo = 0, kHealth = 1, kWeapon = 2, kPipe = 3, kFlare = 4 };

// By weapon slot 1 to 5.
constexpr std::array<std::string_view, 6> kRoundsKeys{"",
                                                      "pc_survival_pickup_rounds_handgun",
                                                      "pc_survival_pickup_rounds_shotgun",
                                                      "pc_survival_pickup_rounds_magnum",
                                                      "pc_survival_pickup_rounds_lever",
                                                      "pc_survival_pickup_rounds_double"};
// By weapon slot 2 to 5; the handgun is never dropped as a gun.
constexpr std::array<std::string_view, 6> kWeaponKeys{"",
                                                      "",
                                                      "pc_survival_pickup_shotgun",
                                                      "pc_survival_pickup_magnum",
                                                      "pc_survival_pickup_lever",
                                                      "pc_survival_pickup_double"};

}  // namespace

void NightPickups::AddPickup(const glm::vec3& position, std::uint8_t kind, std::uint8_t weaponSlot) {
  std::vector<Pickup>& pickups = things_.pickups;
  // Refused before an id or a random number is drawn, so a refused drop leaves the night stream
  // and the id counter as they were.
  if (kind == 0 && std::count_if(pickups.begin(), pickups.end(), [](const Pickup& p) { return p.kind == 0; }) >= 8)
    return;
  Pickup p;
  p.id = static_cast<std::uint32_t>(rules_.nextId++);
  p.kind = kind;
  p.weapon = weaponSlot;
  // One draw gives both the offset and the heading of the hop, so the drop flies outward from the
  // point it appeared at.
  const float a = rules_.NextRandom() * 6.28f;
  p.position = {position.x + 0.35f * std::cos(a), position.y + 0.6f, position.z + 0.35f * std::sin(a)};
  // Read once, at the spot where the hop starts; UpdatePickups tests the whole flight against this
  // height.
  p.groundY = stage_.GroundHeight(p.position, position.y);
  // On level ground the 1.8 m/s rise from 0.6 m up comes down at about 3.9 m/s, which bounces back
  // at about 1.2 m/s; the second touch is then below the limit and the drop rests.
  p.velocity = {1.1f * std::cos(a), 1.8f, 1.1f * std::sin(a)};
  // A gun's 1e9 seconds outlast a night, so it waits until it is taken.
  p.lifetime = kind == 2 ? 1e9f : kind == 3 ? 90.0f : DifficultyRowOf(rules_.difficulty).pickupLife;
  pickups.push_back(p);
}

void NightPickups::ShowPickupLine(std::string_view key, std::int32_t value, float seconds) {
  hud_.pickupLineKey = std::string(key);
  hud_.pickupLineValue = value;
  hud_.pickupLineTime = seconds;
}

void NightPickups::UpdatePickups(float dt) {
  tickSteps_.push_back("UpdatePickups");
  const glm::vec3 feet = game_.player->body.position;
  std::vector<Pickup>& pickups = things_.pickups;
  // The index moves on only when nothing was erased, because erase shifts the next pickup into
  // place i. While p is in use nothing may add to the vector, as growth could leave the reference
  // dangling.
  for (std::size_t i = 0; i < pickups.size();) {
    Pickup& p = pickups[i];
    p.age += dt;
    if (!p.landed) {
      p.velocity.y -= kGravity * dt;
      p.position += p.velocity * dt;
      if (p.position.y <= p.groundY) {
        p.position.y = p.groundY;
        if (p.velocity.y < kBounceBelow) {
          p.velocity.x *= 0.4f;
          p.velocity.z *= 0.4f;
          p.velocity.y *= -0.3f;
        } else {
          p.landed = true;
          p.velocity = glm::vec3(0.0f);
          media_.PlayRandomVariant(kLandSet, &p.position, 0.0f, 1.0f);
        }
      }
    }

    const float dx = p.position.x - feet.x, dz = p.position.z - feet.z;
    // Being landed is not required: a drop still in the air can be taken once it is old enough.
    // Distance across is compared squared, height on its own.
    const bool inReach = p.age > kTakeAge && dx * dx + dz * dz <= kTakeReach * kTakeReach &&
                         std::abs(p.position.y - feet.y) <= kTakeHeight;
    // TakePickup changes the player's state, so it must come last in its condition. A refused
    // pickup stays and is tried again each tick until its lifetime ends.
    if ((!rules_.dead && inReach && TakePickup(p)) || p.age > p.lifetime) {
      pickups.erase(pickups.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
}

// Each case makes its refusals before it changes anything, so false means that nothing was
// touched.
bool NightPickups::TakePickup(const Pickup& pickup) {
  switch (pickup.kind) {
    case kAmmo: {
      if (pickup.weapon < 1 || pickup.weapon > 5) return false;
      WeaponSlot& slot = weapons_.weapons[pickup.weapon];
      const WeaponRow stats = progression_.WeaponStats(pickup.weapon);
      if (!slot.owned || slot.reserve >= stats.maxRounds) return false;
      // The HUD shows what was really added: with 4 rounds of room, a pickup of 6 adds and shows
      // 4, and the other 2 are lost.
      const std::int32_t added = std::min(stats.pickupRounds, stats.maxRounds - slot.reserve);
      slot.reserve += added;
      ShowPickupLine(kRoundsKeys[pickup.weapon], added, kLineSeconds);
      break;
    }
    case kHealth:
      if (player_.hp >= player_.maxHp) return false;
      player_.hp = std::min(player_.hp + kHealthGain, player_.maxHp);
      hud_.healFlash = 1.0f;
      SpawnHealSparks(game_.player->body.position);
      ShowPickupLine("pc_survival_pickup_health", 0, kLineSeconds);
      break;
    case kWeapon: {
      if (pickup.weapon < 2 || pickup.weapon > 5) return false;
      WeaponSlot& slot = weapons_.weapons[pickup.weapon];
      const WeaponRow stats = progression_.WeaponStats(pickup.weapon);
      // A gun already owned counts as rounds for its reserve, and is left lying while that reserve
      // is full.
      if (slot.owned) {
        if (slot.reserve >= stats.maxRounds) return false;
        slot.reserve = std::min(slot.reserve + stats.pickupRounds, stats.maxRounds);
      } else {
        // Filled before the switch, so the gun is already owned and loaded when SwitchWeapon runs.
        slot = {true, stats.capacity, stats.startRounds};
        combat_.SwitchWeapon(pickup.weapon, false);
      }
      ShowPickupLine(kWeaponKeys[pickup.weapon], 0, kLineSeconds);
      break;
    }
    // With 14 uses at most, a pipe with 7 left is kept and one with 6 is replaced.
    case kPipe: {
      // Not during a shove, and only for a pipe that is gone or worn past half.
      if (weapons_.meleeTime >= 0.0f || (weapons_.pipeUses > 0 && weapons_.pipeUses * 2 >= weapons_.pipeMaxUses))
        return false;
      const float grip = 1.0f + 0.6f * static_cast<float>(rules_.boonRanks[kIronGripBoon]);
      // The new pipe replaces what was left of the old one. At rank 2 the grip is 2.2, giving 31
      // uses (30.8 rounded) and a condition of 220.
      weapons_.pipeUses = weapons_.pipeMaxUses = static_cast<std::int32_t>(std::lround(14.0f * grip));
      weapons_.pipeCondition = weapons_.pipeMaxCondition = 100.0f * grip;
      ShowPickupLine("pc_survival_pickup_pipe", 0, kPipeLineSeconds);
      break;
    }
    case kFlare:
      // The same limit that TakeCard and TakeUp apply, 3 flares at rank 1; change them together.
      if (rules_.flares >= 2 + rules_.boonRanks[kFlarePouchBoon]) return false;
      ++rules_.flares;
      ShowPickupLine("pc_survival_pickup_flare", 0, kLineSeconds);
      break;
    default:
      return false;
  }
  media_.PlayRandomVariant(pickup.kind == kHealth ? kHealSet : kTakeSet, nullptr, 0.0f, 1.0f);
  ++pickupsTaken;
  // Logs the key ShowPickupLine has just set, so a new kind must call it before leaving the
  // switch.
  LogInfo("survival: picked up {}", hud_.pickupLineKey);
  return true;
}

void NightPickups::SpawnHealSparks(const glm::vec3& position) {
  for (int i = 0; i < kHealSparks; ++i) {
    // Seven draws in this order for each spark.
    const float r1 = rules_.NextRandom(), r2 = rules_.NextRandom(), r3 = rules_.NextRandom(), r4 = rules_.NextRandom();
    const float r5 = rules_.NextRandom(), r6 = rules_.NextRandom(), r7 = rules_.NextRandom();
    // The sparks start 20 degrees apart on a circle, each then shifted by its first draw.
    const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(kHealSparks) + 0.35f * r1;
    const float r = 0.28f + 0.38f * r2;
    const float c = std::cos(a), s = std::sin(a);
    Bit spark;
    spark.kind = kSparkKind;
    spark.id = rules_.nextId++;
    spark.position = position + glm::vec3(r * c, 0.12f + 0.65f * r3, r * s);
    // The sideways part is at right angles to the spark's offset, so it sets off around the circle
    // while rising, not away from it.
    spark.velocity = {-0.22f * s, 0.95f + 0.65f * r4, 0.22f * c};
    spark.spin = {a, r, 1.4f + 0.8f * r5};  // heading, radius, turning speed
    spark.lifetime = 0.95f + 0.55f * r6;
    spark.size = 0.14f + 0.14f * r7;
    things_.bits.push_back(spark);
  }
}

}  // namespace hv::game
