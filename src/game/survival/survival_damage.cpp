// What happens when something hits an enemy: the hit itself (armour,
// health, knockback, recoil and sway, the body push, stun, the short hit
// freeze and the record of the last hit), the blood it spills, and the
// death: the fall, a split, the kill's count and score with its streak, the
// boss's bonus and the drops. The shot test against the enemies is the
// enemies' part (enemies/night_enemies.h).
//
// Random draws come from the night stream in the order the code makes them,
// sound choices from the sound stream; nothing here reads the clock. A hit
// appends to the night's bits, marks, pickups and split points, never to
// `enemies`, so the caller's enemy references hold.
//
// Main thread only (the night's tick); no locks.
#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/night_stream.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"

namespace hv::game {

namespace {

using namespace enemy_affix;

constexpr std::uint8_t kCrawler = 1, kStretched = 2, kMother = 3, kNerith = 4, kGiant = 5;
constexpr std::uint8_t kDead = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Dead);
constexpr std::uint8_t kApproaching = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Approaching);
constexpr std::uint8_t kShotgun = 2, kLever = 4, kDouble = 5;
constexpr std::uint8_t kBloodlettingBoon = 7, kStoppingPowerBoon = 10, kScavengerBoon = 11, kFlarePouchBoon = 14;
constexpr std::uint8_t kAmmo = 0, kHealth = 1, kPipe = 3, kFlare = 4;
constexpr std::uint8_t kDropBit = 3, kChunkBit = 4, kSprayBit = 5;
constexpr std::uint8_t kGroundStain = 0, kWallStain = 2;
constexpr std::uint8_t kSparkSet = 5, kDownSet = 15;
// Indexed by the enemy's kind, so the order must follow the kind numbers above; ScoreKill holds a
// larger kind to the last entry.
constexpr std::array<std::int32_t, 6> kKillPoints = {100, 120, 300, 250, 2500, 800};
constexpr float kFarFill = 1e9f;

// A zero vector comes back unchanged, which avoids a division by zero and the NaNs it would spread
// into velocities.
inline glm::vec3 Normalized(const glm::vec3& v) {
  const float length = glm::length(v);
  return length > 0.0f ? v / length : v;
}

}  // namespace

// ---- the hit

void SurvivalNight::Damage(Enemy& e, float amount, const glm::vec3& from, const glm::vec3& point,
                           const glm::vec3& d, bool head, bool byPlayer) {
  // A body that is already down takes no more hits, so several hits in one tick cannot count,
  // score or drop for the same kill twice.
  if (e.state == kDead) return;
  float a = amount;

  // Armour turns a body hit into sparks and a quarter of its harm.
  if ((e.affix & kArmored) != 0 && !head) {
    for (int i = 0; i < 4; ++i) {
      // Each draw gets its own statement because C++ does not fix the order in which call
      // arguments are evaluated; drawing inside the vector could change which number lands on
      // which axis.
      const float r1 = NextRandom(), r2 = NextRandom(), r3 = NextRandom(), r4 = NextRandom();
      Bit spark;
      spark.kind = kChunkBit;
      spark.id = nextId++;
      spark.position = point - 0.02f * d;
      spark.velocity =
          Normalized(-d + glm::vec3((r3 - 0.5f) * 1.8f, (r2 - 0.5f) * 1.8f, (r1 - 0.5f) * 1.8f)) * (3.5f * r4 + 2.5f);
      spark.floor = e.position.y;
      spark.lifetime = 0.12f * NextRandom() + 0.1f;
      spark.size = 1.0f;
      bits.push_back(spark);
    }
    // Everything below works from the reduced harm, so armour also weakens knockback, stun, push
    // and blood: a body hit of 40 goes on as 10.
    a /= 4.0f;
    PlayRandomVariant(kSparkSet, &point, 0.0f, 0.16f * NextSoundRandom() + 0.92f);
  }

  e.hp -= a;
  // EnemyDown reads this full flash together with lastShotHead to recognise a death by a head hit,
  // so both are set before it is called.
  e.hitFlash = 1.0f;
  lastShotHead = head;

  // A hit that is not the player's takes its impact from weapon slot 1, whatever the player is
  // holding.
  const std::uint8_t slot = byPlayer ? weapon : std::uint8_t{1};
  const WeaponRow& w = WeaponInfo(slot);
  const EnemyKind& row = KindRow(e.kind);
  const float mass = row.mass;
  const bool special = IsSpecialKind(e.kind);

  // Knockback, recoil and sway along the hit's way on the ground.
  glm::vec2 n(e.position.x - from.x, e.position.z - from.z);
  const float flat = glm::length(n);
  // A hit from straight above or below has no direction on the ground, so it gives no knockback,
  // lean or sway.
  if (flat > 0.001f) {
    n /= flat;
    const float cy = std::cos(e.yaw), sy = std::sin(e.yaw);
    // The hit's ground direction turned by the yaw into the enemy's own frame, where lean and sway
    // are kept; knockback stays in world space.
    const glm::vec2 local(n.x * cy - n.y * sy, n.x * sy + n.y * cy);
    // With impact 1 and 40 harm, a mass of 4 gives 2.5, while a mass of 1 would give 10 and is
    // held at 3.6.
    const float g = std::min(w.impact * 10.0f * a / 40.0f / mass, 3.6f);
    e.knockback += g * glm::vec3(n.x, 0.0f, n.y);
    float sway = 0.0f, cap = 0.0f;
    if (!special) {
      const float give = e.kind == kCrawler ? 0.85f : 1.0f;
      const float q = std::min((head ? 0.88f : 0.54f) * a / mass, 22.0f);
      glm::vec2 lean = glm::vec2(e.leanVelocity.x, e.leanVelocity.y) + q * give * local;
      // The limit applies to the lean already present plus the new kick, so quick successive hits
      // cannot build it up without end.
      const float length = glm::length(lean);
      if (length > 24.0f) lean *= 24.0f / length;
      e.leanVelocity.x = lean.x;
      e.leanVelocity.y = lean.y;
      const float side = cy * (point.x - e.position.x) - sy * (point.z - e.position.z);
      // How far off the middle the hit landed: 7.5 cm to one side gives half the twist, 15 cm or
      // more the full twist, and the side sets its sign.
      const float tau = std::clamp(side / 0.15f, -1.0f, 1.0f);
      const float k = std::min(0.48f * a / mass, 14.0f);
      e.leanVelocity.z += (NextRandom() - 0.5f) * 3.0f + give * tau * k;
      sway = 0.007f * a;
      cap = 0.28f;
    } else {
      sway = (head ? 0.032f : 0.02f) * a;
      cap = 0.65f;
    }
    e.sway += std::min(sway / mass, cap) * local;
  }

  // The body gives way at the hit.
  const bool spreads = slot == kShotgun || slot == kDouble;
  const float most = head ? 11.0f : 10.0f;
  // For 40 harm on mass 1, a spreading gun pushes with 5.6, while another gun's 14.4 is held at 10
  // for the body or 11 for the head; a weak hit still pushes with 1.
  const float push = std::max(std::min((spreads ? 0.14f : 0.36f) * a / mass, most), 1.0f);
  PushBody(e, point, push * Normalized(glm::vec3(d.x, std::max(d.y, -0.2f) + 0.15f, d.z)), head ? 0.4f : 0.7f);

  if (e.state == kApproaching) {
    // The 0.5 cap comes before the boon's factor, so levels can lengthen the stun past it: 40 harm
    // on mass 1 gives 0.44 s, and 0.572 s at level 1.
    float stun = (1.0f + 0.3f * static_cast<float>(boonRanks[kStoppingPowerBoon])) *
                 std::min((0.008f * a + 0.12f) / std::sqrt(mass), 0.5f);
    if (a / mass > 45.0f) stun = std::max(stun, 0.45f);
    // A later, weaker hit never shortens a stun that is still running, and stuns do not add up.
    e.stunTime = std::max(e.stunTime, stun);
  }
  hitStop = std::max(hitStop, head ? 0.06f : 0.035f);

  e.lastHitPoint = point;
  e.lastHitDirection = d;
  e.lastHitHead = head;
  e.lastHitValid = true;
  // The harm's share stops growing at 80: 40 harm gives a factor of 1.0 and 80 or more gives 1.35,
  // before the spread and impact factors.
  e.lastHitForce = std::clamp((0.65f + 0.35f * std::min(a / 40.0f, 2.0f)) * (spreads ? 1.55f : 1.0f) * w.impact, 0.6f,
                              2.2f);

  // 35 harm spills an amount of 1; 10.5 or less spills 0.3 and 63 or more spills 1.8, which bounds
  // how many bits one hit can make.
  SpillBlood(e, point, d, head, a / 35.0f > 1.8f ? 1.8f : std::max(a / 35.0f, 0.3f));

  // The death comes last, because EnemyDown uses the flash and head flag set above.
  if (e.hp <= 0.0f) {
    if (head) ++headshots;
    EnemyDown(e, d);
  }
}

// ---- blood

void SurvivalNight::SpillBlood(Enemy& e, const glm::vec3& h, const glm::vec3& d, bool head, float amount) {
  const float k = amount * (head ? 1.5f : 1.0f);
  const float floor = GroundHeight(h, h.y - 1.5f);
  const glm::vec3 exit = h + 0.22f * d;
  // A hit throws some forty to a hundred bits of five or six draws each:
  // they are drawn from a copy of the night stream, written back before the
  // wound draws from it again, and each bit is made in place.
  std::uint32_t stream = rngState;
  const auto draw = [&stream] { return StreamDraw(stream); };
  const auto add = [this](std::uint8_t kind, const glm::vec3& at, const glm::vec3& velocity, float ground,
                          float lifetime, float size) -> Bit& {
    Bit& bit = bits.emplace_back();
    bit.kind = kind;
    bit.id = nextId++;
    bit.position = at;
    bit.velocity = velocity;
    bit.floor = ground;
    bit.lifetime = lifetime;
    bit.size = size;
    return bit;
  };

  // Entry drops thrown back along the shot.
  const int entries = static_cast<int>(16.0f * k);
  const glm::vec3 entry = h - 0.015f * d;
  for (int i = 0; i < entries; ++i) {
    const float r1 = draw(), r2 = draw(), r3 = draw(), r4 = draw(), r5 = draw();
    // Squaring r4 skews the speeds towards the slow end of 1.8 to 7.0, so a few drops fly well
    // ahead of the rest.
    const glm::vec3 v =
        Normalized(-d + glm::vec3((r3 - 0.5f) * 1.6f, (r2 - 0.3f) * 1.6f, (r1 - 0.5f) * 1.6f)) * (5.2f * r4 * r4 + 1.8f);
    // Each fourth drop is a large one, sized 4 to 7.5 against 2 to 3.5 for the others.
    add(kDropBit, entry, v, floor, 1.4f, i % 4 == 0 ? 3.5f * r5 + 4.0f : 1.5f * r5 + 2.0f);
  }
  // Exit drops carried on along it.
  const int exits = static_cast<int>(22.0f * k);
  for (int i = 0; i < exits; ++i) {
    const float r1 = draw(), r2 = draw(), r3 = draw(), r4 = draw(), r5 = draw();
    const glm::vec3 v =
        Normalized(d + glm::vec3((r3 - 0.5f) * 0.55f, (r2 - 0.4f) * 0.55f, (r1 - 0.5f) * 0.55f)) * (8.0f * r5 + 4.5f);
    add(kDropBit, exit, v, floor, 1.4f, i % 4 == 0 ? 3.5f * r4 + 4.0f : 1.5f * r4 + 2.0f);
  }
  // Sprays in a ring around the entry.
  const float root = std::sqrt(amount);
  const int ring = head ? 5 : 4;
  // A level direction square to the shot. The 0.001 keeps it from being zero when the shot is
  // vertical, where the ring would otherwise collapse onto one line.
  const glm::vec3 across = Normalized(glm::vec3(0.001f - d.z, 0.0f, d.x));
  const glm::vec3 other = glm::cross(across, d);
  for (int i = 0; i < ring; ++i) {
    const float angle = draw(), size = draw(), life = draw(), speed = draw();
    // Each spray has its own equal sector and strays over at most 70 % of it: with five sprays, up
    // to about 50 of 72 degrees, so they never bunch up.
    const float theta = (0.7f * angle + static_cast<float>(i)) * 6.283f / static_cast<float>(ring);
    const glm::vec3 unit = Normalized(-0.5f * d + std::cos(theta) * across + std::sin(theta) * other);
    add(kSprayBit, h - 0.02f * d, unit * (2.2f * speed + 2.0f), h.y - 3.0f, 0.14f * life + 0.2f,
        (0.5f * size + 0.8f) * (head ? 0.36f : 0.28f) * root)
        .spin = unit;
  }
  // Three out of the exit.
  for (int i = 0; i < 3; ++i) {
    const float r1 = draw(), r2 = draw(), r3 = draw(), r4 = draw(), r5 = draw(), r6 = draw();
    const glm::vec3 unit = Normalized(d + glm::vec3((r3 - 0.5f) * 0.6f, (r2 - 0.35f) * 0.6f, (r1 - 0.5f) * 0.6f));
    add(kSprayBit, exit, unit * (3.0f * r6 + 4.0f), h.y - 3.0f, 0.16f * r5 + 0.2f,
        (0.5f * r4 + 0.8f) * (head ? 0.5f : 0.4f) * root)
        .spin = unit;
  }

  // The splat: on what lies behind the hit, else on the floor ahead.
  Mark stain;
  stain.id = nextId++;
  RayHit behind;
  // The ray starts 0.3 m past the hit and reaches 3 m further along the shot.
  if (game.walkCollision.Raycast(h + 0.3f * d, d, 3.0f, behind, false)) {
    // A normal whose vertical part exceeds 0.6, within about 53 degrees of vertical, counts as
    // ground; the absolute value puts ceilings in the same group.
    stain.kind = std::abs(behind.normal.y) <= 0.6f ? kWallStain : kGroundStain;
    // The 4 mm lift along the normal keeps the stain from lying in the same plane as the surface.
    stain.position = behind.point + 0.004f * behind.normal;
    stain.normal = behind.normal;
    stain.angle = 6.28f * draw();
    // The stain shrinks with distance, down to 55 % of its size at the full 3 m.
    stain.size = (1.0f - 0.15f * behind.distance) * (0.4f * draw() + 0.8f) * (head ? 0.75f : 0.5f);
    stain.fade = 0.6f;
  } else {
    const float r1 = draw(), r2 = draw();
    stain.kind = kGroundStain;
    stain.position = {h.x + (r2 + 0.8f) * d.x, floor + 0.004f, h.z + (r1 + 0.8f) * d.z};
    stain.normal = {0.0f, 1.0f, 0.0f};
    stain.angle = 6.28f * draw();
    stain.size = (0.25f * draw() + 0.3f) * k;
    stain.fade = 0.5f;
  }
  stain.age = 0.0f;
  // The remainder keeps the variant within 0 to 2 even if a draw were exactly 1.
  stain.variant = static_cast<std::int32_t>(3.0f * draw()) % 3;
  // Between the copy and this line random numbers must come from draw(); a NextRandom() call there
  // would have its advance of the stream overwritten here.
  rngState = stream;
  marks.push_back(stain);
  CapMarks();

  AddWound(e, h, d, head);
}

void SurvivalNight::BloodGush(const glm::vec3& p, const glm::vec3& u, std::int32_t count, float speed) {
  const float floor = GroundHeight(p, p.y - 1.5f);
  for (std::int32_t i = 0; i < count; ++i) {
    const float b = NextRandom(), c = NextRandom(), d = NextRandom(), e = NextRandom();
    Bit drop;
    drop.kind = kDropBit;
    drop.id = nextId++;
    drop.position = p;
    // The part along u is 0.6 to 1.2 times its length, and the scatter leans upwards because its
    // vertical range is -0.28 to 1.12.
    drop.velocity = ((0.6f * e + 0.6f) * u + glm::vec3((d - 0.5f) * 1.4f, (c - 0.2f) * 1.4f, (b - 0.5f) * 1.4f)) * speed;
    drop.floor = floor;
    drop.lifetime = 1.2f;
    drop.size = 0.9f * NextRandom() + 0.6f;
    bits.push_back(drop);
  }
}

// ---- the death

void SurvivalNight::EnemyDown(Enemy& e, const glm::vec3& d) {
  const float s = ScaleOf(e.kind);
  const glm::vec3 at = e.position;
  // Crawlers are left out, so the crawler that rises from a split cannot split again.
  if ((e.affix & kSplit) != 0 && e.kind != kCrawler) {
    // A crawler rises here after the enemy update.
    splitPoints.push_back(at);
    BloodGush(at + glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f), 14, 3.0f);
    PlayRandomVariant(kDownSet, &at, 4.0f, 0.8f);
  }
  e.state = kDead;
  e.stateTime = 0.0f;
  e.fallAngle = 0.0f;
  e.fallSpeed = 0.8f;
  const glm::vec2 flat(d.x, d.z);
  const float flatLength = glm::length(flat);
  // Without a ground direction the enemy falls backwards, opposite to where its yaw faces.
  e.fallDirection = flatLength >= 0.001f ? flat / flatLength : glm::vec2(-std::sin(e.yaw), -std::cos(e.yaw));
  // lastShotHead belongs to the whole night, so the full flash confirms that this enemy was the
  // one just hit. A head kill skips the random draw; any other humanoid folds with a chance of 45
  // %.
  if (IsHumanoidKind(e.kind))
    e.crumple = (e.hitFlash >= 1.0f && lastShotHead) || NextRandom() < 0.45f;
  else
    e.crumple = false;

  // With a built body the fall is physical, pushed along its way.
  if (physicsOn) {
    // An enemy without a built body keeps the animated fall. Clearing crumple only here, after its
    // draw, keeps the random stream the same with physics on or off.
    if (const auto body = bodies.find(e.id); body != bodies.end() && !body->second.nodes.empty()) {
      e.physical = true;
      e.crumple = false;
      body->second.Blast(body->second.RootPosition() + glm::vec3(0.0f, 0.45f * s, 0.0f),
                         1.6f * glm::vec3(e.fallDirection.x, 0.0f, e.fallDirection.y), 0.6f * s);
    }
  }
  if (e.crumple) {
    // It folds forward.
    e.fallDirection = {std::sin(e.yaw), std::cos(e.yaw)};
    e.fallSpeed = 0.2f;
  }

  // Counted before the drops, because the early-wave ammunition help below tests the new total.
  ++kills;
  ScoreKill(e, lastShotHead);
  AddFear(-0.02f);
  if (const std::uint8_t level = boonRanks[kBloodlettingBoon]; level > 0)
    hp = std::min(hp + 2.0f * static_cast<float>(level), maxHp);
  PlayRandomVariant(kDownSet, &at, 0.0f, 1.0f);

  const std::int32_t flareCap = boonRanks[kFlarePouchBoon] + 2;
  if (e.boss) {
    AddPickup(at + glm::vec3(0.0f, 0.0f, -0.5f), kAmmo, PickAmmoSlot());
    AddPickup(at + glm::vec3(0.5f, 0.0f, -0.5f), kHealth, 1);
    if (flares < flareCap) AddPickup(at + glm::vec3(-0.5f, 0.0f, -0.5f), kFlare, 1);
    const std::int32_t bonus = 40 * wave + 2000;
    score += bonus;
    AddFear(-0.5f);
    ++bossesDowned;
    ShowNotice("pc_survival_boss_down", 0, 3.0f);
    LogInfo("survival: the boss down (+{})", bonus);
  }

  // This kind's drops are fixed and skip the chance rolls below; only the choice of ammunition
  // slot can still draw.
  if (e.kind == kNerith) {
    AddPickup(at + glm::vec3(0.4f, 0.0f, 0.0f), kHealth, 1);
    AddPickup(at + glm::vec3(-0.4f, 0.0f, 0.0f), kAmmo, PickAmmoSlot());
    AddPickup(at + glm::vec3(0.0f, 0.0f, 0.4f), kAmmo, PickAmmoSlot());
  } else {
    const DifficultyRow& level = DifficultyRowOf(difficulty);
    // One number decides between ammunition and health further down. It is drawn before the
    // giant's own roll, so moving it would shift the stream.
    const float x = NextRandom();
    if (e.kind == kGiant) {
      AddPickup(at + glm::vec3(0.5f, 0.0f, 0.0f), kAmmo, PickAmmoSlot());
      AddPickup(at + glm::vec3(-0.5f, 0.0f, 0.0f), kAmmo, PickAmmoSlot());
      if (NextRandom() < 0.6f * level.dropChance) AddPickup(at + glm::vec3(0.0f, 0.0f, 0.5f), kHealth, 1);
    }
    const float supply = dark.supplyActive ? 0.75f : 1.0f;
    const float scavenger = 1.0f + 0.25f * static_cast<float>(boonRanks[kScavengerBoon]);
    const bool drought = (events & wave_event::kDrought) != 0;
    const bool pipeLies =
        std::any_of(pickups.begin(), pickups.end(), [](const Pickup& p) { return p.kind == kPipe; });
    // The draw stands last, so the stream advances only when every other condition holds;
    // reordering them would change later random results.
    if (pipeUses == 0 && !pipeLies && !drought && wave > 6 && NextRandom() < 0.025f * scavenger)
      AddPickup(at, kPipe, 1);
    if (!drought && wave > 2 && flares < flareCap && NextRandom() < 0.03f * scavenger) AddPickup(at, kFlare, 1);
    if (!drought) {
      // A giant's chance is zero because it has already left two ammunition pickups; its roll can
      // then only reach the health band.
      const float ammoChance = (e.kind == kGiant ? 0.0f : 1.0f) * level.ammunition *
                               (e.kind == kStretched || e.kind == kMother ? 0.75f : 0.3f) * scavenger * supply;
      if (x < ammoChance) {
        AddPickup(at, kAmmo, PickAmmoSlot());
      } else {
        // Health takes the band just above ammunition's. With all factors at 1, a kind 0 enemy
        // drops ammunition below 0.3, health from 0.3 to 0.38 and nothing above.
        if (x < ammoChance + supply * scavenger * level.dropChance * (e.kind == kStretched ? 0.25f : 0.08f))
          AddPickup(at, kHealth, 1);
        // In the first two waves, each third kill whose roll missed ammunition still leaves some
        // if all owned guns together hold 14 rounds or fewer.
        if (wave <= 2 && kills % 3 == 0) {
          std::int32_t rounds = 0;
          for (std::size_t slot = 1; slot < weapons.size(); ++slot)
            if (weapons[slot].owned) rounds += weapons[slot].clip + weapons[slot].reserve;
          if (rounds <= 14) AddPickup(at, kAmmo, PickAmmoSlot());
        }
      }
    }
  }
  LogInfo("survival: {} down ({} kills)", KindRow(e.kind).name, kills);
}

// ---- the score and the drops' ammunition

std::int32_t SurvivalNight::ScoreKill(const Enemy& e, bool head) {
  // A kill while the 3 seconds of the last one still run extends the streak; otherwise it starts
  // again at 1.
  killStreak = killStreakTime > 0.0f ? killStreak + 1 : 1;
  killStreakTime = 3.0f;
  bestKillStreak = std::max(bestKillStreak, killStreak);
  // The factor grows by 0.2 a kill from 1.0 and stops at 5.0 with the 21st. A third kill in a row
  // by a head hit, worth 100, scores 1.4 * 1.5 * 100 = 210.
  const float streak = 1.0f + 0.2f * static_cast<float>(std::min(killStreak, 21) - 1);
  const auto points = static_cast<std::int32_t>(
      std::round(streak * (head ? 1.5f : 1.0f) * static_cast<float>(kKillPoints[std::min<std::size_t>(e.kind, 5)])));
  score += points;
  return points;
}

std::uint8_t SurvivalNight::PickAmmoSlot() {
  // This early return makes no random draw, unlike the search below, which draws once for each
  // owned gun.
  if (CurrentTier() >= 6 && weapons[kLever].owned) return kLever;
  const bool longGun = std::any_of(weapons.begin() + 2, weapons.end(), [](const WeaponSlot& w) { return w.owned; });
  // Stays the answer when none of the slots searched is owned.
  std::uint8_t choice = 1;
  float lowest = kFarFill;
  for (std::uint8_t slot = 1; slot <= 5; ++slot) {
    const WeaponSlot& w = weapons[slot];
    if (!w.owned) continue;
    // A gun that carries no rounds reads as full.
    const std::int32_t most = WeaponStats(slot).maxRounds;
    const float carried = most > 0 ? static_cast<float>(w.clip + w.reserve) / static_cast<float>(most) : 1.0f;
    // The random quarter lets a slightly fuller gun win at times: one at 0.25 reads as up to 0.5
    // and can lose to one at 0.4.
    float fill = 0.25f * NextRandom() + carried;
    // With a gun owned from slot 2 on, slot 1 reads as 0.4 fuller and is picked less often; the
    // cap keeps its value below the starting lowest, so it can still be chosen.
    if (slot == 1 && longGun) fill = std::min(fill + 0.4f, std::nextafter(kFarFill, 0.0f));
    if (fill < lowest) {
      lowest = fill;
      choice = slot;
    }
  }
  return choice;
}

}  // namespace hv::game
