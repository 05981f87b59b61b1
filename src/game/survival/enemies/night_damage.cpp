// What happens when something hits an enemy: the hit itself (armour,
// health, knockback, recoil and sway, the body push, stun, the short hit
// freeze and the record of the last hit), and the death: the fall, a split,
// the kill's count, the boss's bonus and the drops with their ammunition.
// The shot test against the enemies is the enemies' part
// (enemies/night_enemies.h); the blood a hit spills, its wound and the
// kill's score with its streak are the street things'
// (draws/night_street_things.h).
//
// Random draws come from the night stream in the order the code makes them,
// sound choices from the sound stream; nothing here reads the clock. A hit
// appends to the night's bits, marks, pickups and split points, never to
// `enemies`, so the caller's enemy references hold.
//
// Main thread only (the night's tick); no locks.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/survival/dark/survival_dark.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/enemies/night_damage.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_combat.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_director.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_progression.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/rules/night_services.h"
#include "game/survival/survival_waves.h"

namespace hv::game {

namespace {

using namespace enemy_affix;
using Enemy = NightEnemiesState::Enemy;
using EnemyKind = NightEnemiesState::EnemyKind;

constexpr std::uint8_t kCrawler = 1, kStretched = 2, kMother = 3, kNerith = 4, kGiant = 5;
constexpr std::uint8_t kDead = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Dead);
constexpr std::uint8_t kApproaching = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Approaching);
constexpr std::uint8_t kShotgun = 2, kLever = 4, kDouble = 5;
constexpr std::uint8_t kBloodlettingBoon = 7, kStoppingPowerBoon = 10, kScavengerBoon = 11, kFlarePouchBoon = 14;
constexpr std::uint8_t kAmmo = 0, kHealth = 1, kPipe = 3, kFlare = 4;
constexpr std::uint8_t kChunkBit = 4;
constexpr std::uint8_t kSparkSet = 5, kDownSet = 15;
// Starting value for the lowest-fill search in PickAmmoSlot, far above an ordinary fill (about 1
// for a full gun plus at most a small random share), so the first owned gun takes the lead.
constexpr float kFarFill = 1e9f;

// A zero vector comes back unchanged instead of being divided by its length, which would put NaN
// into velocities and impulses.
inline glm::vec3 Normalized(const glm::vec3& v) {
  const float length = glm::length(v);
  return length > 0.0f ? v / length : v;
}

}  // namespace

// ---- the hit

void NightDamage::Damage(Enemy& e, float amount, const glm::vec3& from, const glm::vec3& point, const glm::vec3& d,
                         bool head, bool byPlayer) {
  // EnemyDown sets kDead, so further hits on a body already killed stop here and cannot count the
  // kill or roll the drops again.
  if (e.state == kDead) return;
  float a = amount;

  // Armour turns a body hit into sparks and a quarter of its harm.
  if ((e.affix & kArmored) != 0 && !head) {
    for (int i = 0; i < 4; ++i) {
      // Separate declarators are evaluated left to right, which fixes the order of the draws; as
      // arguments of one call their order would be unspecified. Each spark takes five draws, four
      // here and one for its lifetime.
      const float r1 = rules_.NextRandom(), r2 = rules_.NextRandom(), r3 = rules_.NextRandom(),
                  r4 = rules_.NextRandom();
      Bit spark;
      spark.kind = kChunkBit;
      spark.id = rules_.nextId++;
      spark.position = point - 0.02f * d;
      spark.velocity =
          Normalized(-d + glm::vec3((r3 - 0.5f) * 1.8f, (r2 - 0.5f) * 1.8f, (r1 - 0.5f) * 1.8f)) * (3.5f * r4 + 2.5f);
      spark.floor = e.position.y;
      spark.lifetime = 0.12f * rules_.NextRandom() + 0.1f;
      spark.size = 1.0f;
      things_.bits.push_back(spark);
    }
    // The reduced amount feeds everything below, not just health: a 40 hit becomes 10 for
    // knockback, sway, push, stun and blood too.
    a /= 4.0f;
    media_.PlayRandomVariant(kSparkSet, &point, 0.0f, 0.16f * media_.NextSoundRandom() + 0.92f);
  }

  e.hp -= a;
  e.hitFlash = 1.0f;
  // Must be set before EnemyDown, which reads it together with hitFlash to choose the crumple and
  // passes it on to the score.
  rules_.lastShotHead = head;

  const std::uint8_t slot = byPlayer ? weapons_.weapon : std::uint8_t{1};
  const WeaponRow& w = NightCombat::WeaponInfo(slot);
  const EnemyKind& row = NightEnemies::KindRow(e.kind);
  const float mass = row.mass;
  const bool special = NightEnemies::IsSpecialKind(e.kind);

  // Knockback, recoil and sway along the hit's way on the ground.
  glm::vec2 n(e.position.x - from.x, e.position.z - from.z);
  const float flat = glm::length(n);
  // A hit from straight above or from the enemy's own spot has no direction on the ground, so
  // knockback, recoil and sway are skipped, along with the random draw among them.
  if (flat > 0.001f) {
    n /= flat;
    const float cy = std::cos(e.yaw), sy = std::sin(e.yaw);
    // Turns the world direction into the enemy's frame: y is along its facing, x across it. With
    // yaw at 90 degrees a hit travelling along +x gives (0, 1), a push from behind.
    const glm::vec2 local(n.x * cy - n.y * sy, n.x * sy + n.y * cy);
    // With impact and mass 1, 10 damage gives 2.5, and from 14.4 damage on the cap of 3.6 holds.
    // The cap is per hit; knockback itself adds up.
    const float g = std::min(w.impact * 10.0f * a / 40.0f / mass, 3.6f);
    e.knockback += g * glm::vec3(n.x, 0.0f, n.y);
    float sway = 0.0f, cap = 0.0f;
    if (!special) {
      const float give = e.kind == kCrawler ? 0.85f : 1.0f;
      const float q = std::min((head ? 0.88f : 0.54f) * a / mass, 22.0f);
      glm::vec2 lean = glm::vec2(e.leanVelocity.x, e.leanVelocity.y) + q * give * local;
      const float length = glm::length(lean);
      // Limits the sum of the old and new lean, so rapid hits cannot wind the recoil up without
      // end. The twist in z is outside this limit.
      if (length > 24.0f) lean *= 24.0f / length;
      e.leanVelocity.x = lean.x;
      e.leanVelocity.y = lean.y;
      const float side = cy * (point.x - e.position.x) - sy * (point.z - e.position.z);
      // The twist grows with how far off the middle line the hit lands, in full from 15 cm. At 7.5
      // cm tau is 0.5, so 20 damage on a mass of 1 adds 0.5 * 9.6 = 4.8, before the random part
      // and the crawler's factor.
      const float tau = std::clamp(side / 0.15f, -1.0f, 1.0f);
      const float k = std::min(0.48f * a / mass, 14.0f);
      e.leanVelocity.z += (rules_.NextRandom() - 0.5f) * 3.0f + give * tau * k;
      sway = 0.007f * a;
      cap = 0.28f;
    } else {
      // Special kinds get no lean velocity, so this larger sway, with its higher cap, carries
      // their whole reaction here.
      sway = (head ? 0.032f : 0.02f) * a;
      cap = 0.65f;
    }
    e.sway += std::min(sway / mass, cap) * local;
  }

  // The body gives way at the hit.
  const bool spreads = slot == kShotgun || slot == kDouble;
  const float most = head ? 11.0f : 10.0f;
  // Kept between 1 and `most`, so even a weak hit on a heavy body moves it. For 40 damage to the
  // body at mass 1, a single shot gives 14.4, cut to 10, and a spreading gun 5.6.
  const float push = std::max(std::min((spreads ? 0.14f : 0.36f) * a / mass, most), 1.0f);
  enemies_.PushBody(e, point, push * Normalized(glm::vec3(d.x, std::max(d.y, -0.2f) + 0.15f, d.z)), head ? 0.4f : 0.7f);

  if (e.state == kApproaching) {
    // The boon multiplies after the 0.5 s cap, so it can exceed it: 40 damage at mass 1 gives 0.44
    // s, and rank 2 makes that 0.704 s.
    float stun = (1.0f + 0.3f * static_cast<float>(rules_.boonRanks[kStoppingPowerBoon])) *
                 std::min((0.008f * a + 0.12f) / std::sqrt(mass), 0.5f);
    // This floor matters for light enemies: at mass 0.5, 23 damage gives 0.43 s without the boon,
    // raised here to 0.45 s.
    if (a / mass > 45.0f) stun = std::max(stun, 0.45f);
    // Stuns do not add up; the longer one stands, so a weak hit never shortens a strong one.
    e.stunTime = std::max(e.stunTime, stun);
  }
  weapons_.hitStop = std::max(weapons_.hitStop, head ? 0.06f : 0.035f);

  // Written before the death below, and dead enemies take no more hits, so a body keeps the record
  // of the hit that killed it.
  e.lastHitPoint = point;
  e.lastHitDirection = d;
  e.lastHitHead = head;
  e.lastHitValid = true;
  e.lastHitForce =
      std::clamp((0.65f + 0.35f * std::min(a / 40.0f, 2.0f)) * (spreads ? 1.55f : 1.0f) * w.impact, 0.6f, 2.2f);

  things_.SpillBlood(e, point, d, head, a / 35.0f > 1.8f ? 1.8f : std::max(a / 35.0f, 0.3f));

  if (e.hp <= 0.0f) {
    if (head) ++rules_.headshots;
    EnemyDown(e, d);
  }
}

// ---- the death

void NightDamage::EnemyDown(Enemy& e, const glm::vec3& d) {
  const float s = NightEnemies::ScaleOf(e.kind);
  const glm::vec3 at = e.position;
  // The crawler is excluded so that one risen from a split cannot split again.
  if ((e.affix & kSplit) != 0 && e.kind != kCrawler) {
    // A crawler rises here after the enemy update.
    enemies_.splitPoints.push_back(at);
    things_.BloodGush(at + glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f), 14, 3.0f);
    media_.PlayRandomVariant(kDownSet, &at, 4.0f, 0.8f);
  }
  e.state = kDead;
  e.stateTime = 0.0f;
  e.fallAngle = 0.0f;
  e.fallSpeed = 0.8f;
  const glm::vec2 flat(d.x, d.z);
  const float flatLength = glm::length(flat);
  // A near-vertical hit gives no way to fall, so the enemy goes over backwards, against its
  // facing.
  e.fallDirection = flatLength >= 0.001f ? flat / flatLength : glm::vec2(-std::sin(e.yaw), -std::cos(e.yaw));
  // A head kill through Damage always crumples a humanoid, and the short circuit then skips the
  // random draw; other humanoid kills draw for a 45% chance.
  if (NightEnemies::IsHumanoidKind(e.kind))
    e.crumple = (e.hitFlash >= 1.0f && rules_.lastShotHead) || rules_.NextRandom() < 0.45f;
  else
    e.crumple = false;

  // With a built body the fall is physical, pushed along its way.
  if (rules_.physicsOn) {
    if (const auto body = enemies_.bodies.find(e.id); body != enemies_.bodies.end() && !body->second.nodes.empty()) {
      e.physical = true;
      // Cleared before the crumple step below, which would otherwise turn the fall direction away
      // from the push given to the body.
      e.crumple = false;
      body->second.Blast(body->second.RootPosition() + glm::vec3(0.0f, 0.45f * s, 0.0f),
                         1.6f * glm::vec3(e.fallDirection.x, 0.0f, e.fallDirection.y), 0.6f * s);
    }
  }
  if (e.crumple) {
    // It folds forward.
    e.fallDirection = {std::sin(e.yaw), std::cos(e.yaw)};
    // The tilt starts slower than the usual 0.8 because EnemyMatrix also lowers a crumpling body,
    // by 0.42 of its scale over 0.32 s.
    e.fallSpeed = 0.2f;
  }

  // Counted before the drops, whose every-third-kill test below includes this kill.
  ++rules_.kills;
  things_.ScoreKill(e, rules_.lastShotHead);
  calls_.addFear(-0.02f);
  if (const std::uint8_t level = rules_.boonRanks[kBloodlettingBoon]; level > 0)
    player_.hp = std::min(player_.hp + 2.0f * static_cast<float>(level), player_.maxHp);
  media_.PlayRandomVariant(kDownSet, &at, 0.0f, 1.0f);

  const std::int32_t flareCap = rules_.boonRanks[kFlarePouchBoon] + 2;
  // The boss's drops come on top of those of its kind, which still follow below.
  if (e.boss) {
    pickups_.AddPickup(at + glm::vec3(0.0f, 0.0f, -0.5f), kAmmo, PickAmmoSlot());
    pickups_.AddPickup(at + glm::vec3(0.5f, 0.0f, -0.5f), kHealth, 1);
    if (rules_.flares < flareCap) pickups_.AddPickup(at + glm::vec3(-0.5f, 0.0f, -0.5f), kFlare, 1);
    const std::int64_t bonus = 40 * std::int64_t{rules_.wave} + 2000;
    rules_.AddScore(bonus);
    calls_.addFear(-0.5f);
    ++rules_.bossesDowned;
    services_.ShowNotice("pc_survival_boss_down", 0, 3.0f);
    LogInfo("survival: the boss down (+{})", bonus);
  }

  if (e.kind == kNerith) {
    pickups_.AddPickup(at + glm::vec3(0.4f, 0.0f, 0.0f), kHealth, 1);
    pickups_.AddPickup(at + glm::vec3(-0.4f, 0.0f, 0.0f), kAmmo, PickAmmoSlot());
    pickups_.AddPickup(at + glm::vec3(0.0f, 0.0f, 0.4f), kAmmo, PickAmmoSlot());
  } else {
    const DifficultyRow& level = DifficultyRowOf(rules_.difficulty);
    // One draw decides both ammunition and health below, so the two rolls exclude each other. It
    // is taken before the giant's own draw, and moving it would shift the night stream.
    const float x = rules_.NextRandom();
    if (e.kind == kGiant) {
      pickups_.AddPickup(at + glm::vec3(0.5f, 0.0f, 0.0f), kAmmo, PickAmmoSlot());
      pickups_.AddPickup(at + glm::vec3(-0.5f, 0.0f, 0.0f), kAmmo, PickAmmoSlot());
      if (rules_.NextRandom() < 0.6f * level.dropChance)
        pickups_.AddPickup(at + glm::vec3(0.0f, 0.0f, 0.5f), kHealth, 1);
    }
    const float supply = dark_.supplyActive ? 0.75f : 1.0f;
    const float scavenger = 1.0f + 0.25f * static_cast<float>(rules_.boonRanks[kScavengerBoon]);
    const bool drought = (rules_.events & wave_event::kDrought) != 0;
    const bool pipeLies =
        std::any_of(things_.pickups.begin(), things_.pickups.end(), [](const Pickup& p) { return p.kind == kPipe; });
    // The draw stands last, so it is taken just when a pipe could drop; reordering the tests would
    // change later random results.
    if (weapons_.pipeUses == 0 && !pipeLies && !drought && rules_.wave > 6 && rules_.NextRandom() < 0.025f * scavenger)
      pickups_.AddPickup(at, kPipe, 1);
    if (!drought && rules_.wave > 2 && rules_.flares < flareCap && rules_.NextRandom() < 0.03f * scavenger)
      pickups_.AddPickup(at, kFlare, 1);
    if (!drought) {
      // Factors can push this past 1: a stretched enemy at ammunition 1 with scavenger rank 2
      // gives 0.75 * 1.5 = 1.125, a certain drop that leaves no room for health. The giant gets 0,
      // having dropped its ammunition above.
      const float ammoChance = (e.kind == kGiant ? 0.0f : 1.0f) * level.ammunition *
                               (e.kind == kStretched || e.kind == kMother ? 0.75f : 0.3f) * scavenger * supply;
      if (x < ammoChance) {
        pickups_.AddPickup(at, kAmmo, PickAmmoSlot());
      } else {
        // Health takes the band just above ammunition's: with chances of 0.3 and 0.08, x below 0.3
        // is ammunition and 0.3 to 0.38 is health.
        if (x < ammoChance + supply * scavenger * level.dropChance * (e.kind == kStretched ? 0.25f : 0.08f))
          pickups_.AddPickup(at, kHealth, 1);
        // Help for the first two waves: when the ammunition roll fails on every third kill, a
        // player with 14 rounds or fewer over all owned guns gets some anyway.
        if (rules_.wave <= 2 && rules_.kills % 3 == 0) {
          std::int32_t rounds = 0;
          for (std::size_t slot = 1; slot < weapons_.weapons.size(); ++slot)
            if (weapons_.weapons[slot].owned) rounds += weapons_.weapons[slot].clip + weapons_.weapons[slot].reserve;
          if (rounds <= 14) pickups_.AddPickup(at, kAmmo, PickAmmoSlot());
        }
      }
    }
  }
  LogInfo("survival: {} down ({} kills)", NightEnemies::KindRow(e.kind).name, rules_.kills);
}

// ---- the drops' ammunition

std::uint8_t NightDamage::PickAmmoSlot() {
  // From tier 6 an owned lever gun takes every drop, without a random draw.
  if (director_.CurrentTier() >= 6 && weapons_.weapons[kLever].owned) return kLever;
  const bool longGun =
      std::any_of(weapons_.weapons.begin() + 2, weapons_.weapons.end(), [](const WeaponSlot& w) { return w.owned; });
  std::uint8_t choice = 1;
  float lowest = kFarFill;
  for (std::uint8_t slot = 1; slot <= 5; ++slot) {
    const WeaponSlot& w = weapons_.weapons[slot];
    if (!w.owned) continue;
    // A gun that carries no rounds reads as full.
    const std::int32_t most = progression_.WeaponStats(slot).maxRounds;
    const float carried = most > 0 ? static_cast<float>(w.clip + w.reserve) / static_cast<float>(most) : 1.0f;
    // The random share lets a slightly fuller gun win at times: 0.3 can beat 0.2, but 0.5 cannot.
    float fill = 0.25f * rules_.NextRandom() + carried;
    // With a longer gun owned the handgun counts as 0.4 fuller: at 0.2 it reads at least 0.6 and
    // loses to a long gun at 0.3, which reads 0.55 at most.
    if (slot == 1 && longGun) fill = std::min(fill + 0.4f, std::nextafter(kFarFill, 0.0f));
    if (fill < lowest) {
      lowest = fill;
      choice = slot;
    }
  }
  return choice;
}

}  // namespace hv::game
