// Damage, kills and the boss on the test street: the shot test against heads,
// posed capsules (never a reused slot's old pose) and body boxes (the
// capsule test also against a march along the ray), the hit's armour,
// knockback, recoil, sway, stun and freeze, the kill's count, score and
// streak, the boss's bonus, the drops and the ammunition they carry, splits
// and the blood a hit spills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "game/survival/night_stream.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using State = SurvivalNight::EnemyState;
using Enemy = SurvivalNight::Enemy;
constexpr std::uint8_t Code(State s) { return static_cast<std::uint8_t>(s); }
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

class DamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    night.Start(0, 1, NightStart::FirstWave);
    game.player->Warp(kFeet, 0.0f);
    night.waveState = WaveState::Fighting;
    night.wave = 1;
    night.enemiesLeft = 0;
    night.enemies.clear();
    night.pickups.clear();
    night.bits.clear();
    night.marks.clear();
    night.tickSoundSets.clear();
  }
  // A standing enemy of yaw 0 with health to spare and its head out of the
  // way unless given.
  Enemy& Add(std::uint32_t id, std::uint8_t kind, glm::vec3 feet, glm::vec3 headAt = {50.0f, 50.0f, 0.0f}) {
    Enemy e;
    e.id = id;
    e.kind = kind;
    e.position = feet;
    e.hp = e.maxHp = 10000.0f;
    e.state = Code(State::Approaching);
    e.sink = 0.0f;
    e.headPoint = headAt;
    e.headRadius = SurvivalNight::KindRow(kind).headRadius;
    night.enemies.push_back(e);
    return night.enemies.back();
  }
  std::size_t Bits(std::uint8_t kind) const {
    return static_cast<std::size_t>(
        std::count_if(night.bits.begin(), night.bits.end(), [kind](const Bit& b) { return b.kind == kind; }));
  }
  std::size_t Pickups(std::uint8_t kind) const {
    return static_cast<std::size_t>(
        std::count_if(night.pickups.begin(), night.pickups.end(), [kind](const Pickup& p) { return p.kind == kind; }));
  }
  std::size_t Sounds(std::uint8_t set) const {
    return static_cast<std::size_t>(std::count(night.tickSoundSets.begin(), night.tickSoundSets.end(), set));
  }
  // The next `n` draws of the night stream, leaving it as it was.
  std::vector<float> Peek(int n) {
    const std::uint32_t kept = night.rngState;
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(night.NextRandom());
    night.rngState = kept;
    return out;
  }
  // A stream state whose draws `at` (counted from 0) fall in [low, high).
  std::uint32_t StateWhere(int at, float low, float high) {
    for (std::uint32_t seed = 1; seed < 200000; ++seed) {
      night.rngState = seed * 2654435761u;
      const float x = Peek(at + 1)[static_cast<std::size_t>(at)];
      if (x >= low && x < high) return night.rngState;
    }
    ADD_FAILURE() << "no stream state found";
    return 1;
  }

  static constexpr glm::vec3 kFeet{0.0f, 0.0f, 60.0f};
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
};

// ---- the shot test

TEST(RayCapsule, SideCapInsideAndMiss) {
  const glm::vec3 a(0.0f, 0.0f, 0.0f), b(0.0f, 1.0f, 0.0f);
  struct Case {
    const char* name;
    glm::vec3 origin, direction;
    float expected;
  };
  const Case cases[] = {
      {"the side", {-1.0f, 0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.8f},
      {"the top cap from above", {0.0f, 2.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 0.8f},
      {"a cap where the cylinder's foot is past the end", {-1.0f, 1.1f, 0.0f}, {1.0f, 0.0f, 0.0f},
       1.0f - std::sqrt(0.2f * 0.2f - 0.1f * 0.1f)},
      {"from inside", {0.1f, 0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.0f},
      {"inside an end sphere", {0.0f, 1.15f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f},
      {"along the axis from below", {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.8f},
      {"passing beside", {-1.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, -1.0f},
      {"pointing away", {1.0f, 0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(SurvivalNight::RayCapsule(c.origin, c.direction, a, b, 0.2f), c.expected, 1e-5f);
  }
  // A segment of no length is a sphere.
  EXPECT_NEAR(SurvivalNight::RayCapsule({-1, 0, 0}, {1, 0, 0}, a, a, 0.2f), 0.8f, 1e-5f);
}

// The capsule's answer against a march along the ray in steps of 0.1 mm: the
// first step within the radius of the segment.
TEST(RayCapsule, AgreesWithAMarchAlongTheRay) {
  std::mt19937 random(270);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), size(0.05f, 0.4f);
  const auto segmentDistance = [](const glm::dvec3& p, const glm::dvec3& a, const glm::dvec3& b) {
    const glm::dvec3 ab = b - a;
    const double len2 = glm::dot(ab, ab);
    const double t = len2 > 0.0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    return glm::length(p - (a + t * ab));
  };
  constexpr double kStep = 1e-4, kReach = 4.0;
  int hits = 0, misses = 0;
  for (int i = 0; i < 300; ++i) {
    const glm::vec3 a(unit(random), unit(random), unit(random));
    const glm::vec3 b = a + 0.8f * glm::vec3(unit(random), unit(random), unit(random));
    const float radius = size(random);
    const glm::vec3 origin = 1.8f * glm::vec3(unit(random), unit(random), unit(random));
    // Aim near the capsule so that about as many rays hit as miss.
    const glm::vec3 aim = 0.5f * (a + b) + 0.6f * glm::vec3(unit(random), unit(random), unit(random));
    if (glm::length(aim - origin) < 1e-3f) continue;
    const glm::vec3 d = glm::normalize(aim - origin);
    const float t = SurvivalNight::RayCapsule(origin, d, a, b, radius);

    double marched = -1.0, closest = 1e9;
    for (double s = 0.0; s <= kReach; s += kStep) {
      const double gap = segmentDistance(glm::dvec3(origin) + s * glm::dvec3(d), glm::dvec3(a), glm::dvec3(b));
      closest = std::min(closest, gap);
      if (gap <= radius && marched < 0.0) marched = s;
    }
    SCOPED_TRACE(i);
    // A ray that only grazes the surface may fall between the steps.
    if (std::abs(closest - radius) < 1e-3) continue;
    if (marched < 0.0) {
      EXPECT_EQ(t, -1.0f);
      ++misses;
    } else {
      EXPECT_NEAR(t, marched, 2e-4);
      ++hits;
    }
  }
  EXPECT_GT(hits, 50);
  EXPECT_GT(misses, 50);
}

// A doll at z 70 facing +z; rays mostly along -z or +x.
class RayHitTest : public DamageTest {
 protected:
  void SetUp() override {
    DamageTest::SetUp();
    // A posed body of two bones on one capsule from 0.5 m to 1.3 m up.
    doll.skeleton.names = {"SKL_000_WAIST", "SKL_001_NECK"};
    doll.skeleton.parents = {-1, 0};
    doll.skeleton.bindPositions = {{0.0f, 0.5f, 0.0f}, {0.0f, 1.3f, 0.0f}};
    doll.skeleton.bindOffsets = doll.skeleton.bindPositions;
    night.dollModel = &doll;
    night.dollCapsules.clear();
  }
  void Pose(Enemy& e) {
    night.dollCapsules = {{0, 1, 0.2f}};
    e.poseSlot = 2;
    night.poseSlots[2].assign(2, glm::mat4(1.0f));
  }
  ModelEntry doll;
};

TEST_F(RayHitTest, HeadCapsulesBoxAndTheSkippedInOneTable) {
  struct Case {
    const char* name;
    glm::vec3 origin, direction;
    bool posed;        // the capsule instead of the box
    bool headOnLine;   // the head at (0, 1.6, 70), else far away
    std::uint8_t state = Code(State::Approaching);
    float sink = 0.0f;
    bool ignored = false;
    float distance;  // kNone: no hit
    bool head = false;
  };
  const Case cases[] = {
      {"the head from outside", {0, 1.6f, 72}, {0, 0, -1}, false, true, Code(State::Approaching), 0, false, 1.88f,
       true},
      {"inside the head", {0, 1.6f, 70.05f}, {0, 0, -1}, false, true, Code(State::Approaching), 0, false, 0.01f,
       true},
      {"a capsule's side", {-2, 1, 70}, {1, 0, 0}, true, false, Code(State::Approaching), 0, false, 1.8f},
      {"a capsule's end cap", {0, 3, 70}, {0, -1, 0}, true, false, Code(State::Approaching), 0, false, 1.5f},
      {"inside a capsule", {0, 1, 70}, {1, 0, 0}, true, false, Code(State::Approaching), 0, false, 0.01f},
      {"beside the capsule", {-2, 1, 70.5f}, {1, 0, 0}, true, false, Code(State::Approaching), 0, false, kNone},
      {"the box, parallel to a slab it starts outside", {-2, 1, 70.3f}, {1, 0, 0}, false, false,
       Code(State::Approaching), 0, false, kNone},
      {"the box, parallel to a slab it starts inside", {-2, 1, 70.1f}, {1, 0, 0}, false, false,
       Code(State::Approaching), 0, false, 1.75f},
      {"dead", {0, 1.6f, 72}, {0, 0, -1}, false, true, Code(State::Dead), 0, false, kNone},
      {"sunk above 0.6", {0, 1.6f, 72}, {0, 0, -1}, false, true, Code(State::Rising), 0.61f, false, kNone},
      {"sunk 0.6 still counts", {0, 0.3f, 72}, {0, 0, -1}, false, false, Code(State::Rising), 0.6f, false, 1.83f},
      {"ignored", {0, 1.6f, 72}, {0, 0, -1}, false, true, Code(State::Approaching), 0, true, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    night.dollCapsules.clear();
    Enemy& e = Add(1, 0, {0.0f, 0.0f, 70.0f}, c.headOnLine ? glm::vec3(0.0f, 1.6f, 70.0f) : glm::vec3(50.0f));
    e.state = c.state;
    e.sink = c.sink;
    if (c.posed) Pose(e);
    Enemy* hit = nullptr;
    float distance = -1.0f;
    bool head = true;
    const bool any = night.RayHitEnemy(c.origin, c.direction, 100.0f, c.ignored ? &e : nullptr, hit, distance, head);
    if (std::isnan(c.distance)) {
      EXPECT_FALSE(any);
      EXPECT_EQ(hit, nullptr);
      EXPECT_FALSE(head);
      EXPECT_EQ(distance, 100.0f);
      continue;
    }
    ASSERT_TRUE(any);
    EXPECT_EQ(hit, &night.enemies[0]);
    EXPECT_NEAR(distance, c.distance, 1e-4f);
    EXPECT_EQ(head, c.head);
  }
}

// A slot the corpse removal gave back still holds its doll's last pose,
// here lifted 2 m so its capsule lies above where anyone else stands. Nerith
// rising into it, her motion failing, is tested against her own box: the
// slot is empty and a shot through the doll's old capsule misses her.
TEST_F(RayHitTest, AnEnemyRisingIntoAReusedSlotIsNotTestedWithTheLastEnemysPose) {
  const std::uint32_t slot = night.TakePoseSlot();
  ASSERT_EQ(slot, 0u);
  night.poseSlots[slot].assign(2, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 2.0f, 0.0f)));
  night.poseSlotUsed[slot] = 0;  // as the corpse removal leaves it
  night.poseSlotFreeAt[slot] = night.clock;

  night.ghostBody = &doll;  // the ghost on the same two bones
  night.ghostCapsules = {{0, 1, 0.2f}};
  night.poseMotion = [](std::uint32_t, const anim::Skeleton&, std::string_view, double, std::vector<glm::mat4>&) {
    return false;
  };
  Enemy* nerith = night.RiseEnemy(4, {0.0f, 0.0f, 70.0f}, 0.0f, 0, false);
  ASSERT_NE(nerith, nullptr);
  ASSERT_EQ(nerith->kind, 4);
  ASSERT_EQ(nerith->poseSlot, slot);
  night.PoseEnemy(*nerith, 1.0f / 60.0f);
  EXPECT_TRUE(night.poseSlots[slot].empty());

  // 3 m up, through where the doll's capsule was (2.5 m to 3.3 m), over her
  // box and head; then through her box.
  Enemy* hit = nullptr;
  float distance = -1.0f;
  bool head = true;
  EXPECT_FALSE(night.RayHitEnemy({-2.0f, 3.0f, 70.0f}, {1.0f, 0.0f, 0.0f}, 100.0f, nullptr, hit, distance, head));
  EXPECT_EQ(hit, nullptr);
  ASSERT_TRUE(night.RayHitEnemy({-2.0f, 1.0f, 70.0f}, {1.0f, 0.0f, 0.0f}, 100.0f, nullptr, hit, distance, head));
  EXPECT_EQ(hit, &night.enemies.back());
  EXPECT_FALSE(head);
}

TEST_F(RayHitTest, TheNearerEnemyWinsAndAHeadHitSkipsThatBody) {
  // The farther first in the list: the order does not decide.
  Add(1, 0, {0.0f, 0.0f, 64.0f}, {0.0f, 1.6f, 64.0f});
  Add(2, 0, {0.0f, 0.0f, 68.0f}, {0.0f, 1.6f, 68.0f});
  Enemy* hit = nullptr;
  float distance = 0.0f;
  bool head = false;
  ASSERT_TRUE(night.RayHitEnemy({0.0f, 1.6f, 72.0f}, {0.0f, 0.0f, -1.0f}, 100.0f, nullptr, hit, distance, head));
  EXPECT_EQ(hit->id, 2u);
  EXPECT_NEAR(distance, 4.0f - 0.12f, 1e-4f);
  EXPECT_TRUE(head);
  // Past the maximum nothing is hit.
  EXPECT_FALSE(night.RayHitEnemy({0.0f, 1.6f, 72.0f}, {0.0f, 0.0f, -1.0f}, 3.0f, nullptr, hit, distance, head));

  // The head behind the box's front face: the head's hit stands, though the
  // body lies nearer.
  night.enemies.clear();
  Add(3, 0, {0.0f, 0.0f, 70.0f}, {0.0f, 1.3f, 69.5f});
  ASSERT_TRUE(night.RayHitEnemy({0.0f, 1.3f, 72.0f}, {0.0f, 0.0f, -1.0f}, 100.0f, nullptr, hit, distance, head));
  EXPECT_TRUE(head);
  EXPECT_NEAR(distance, 2.5f - 0.12f, 1e-4f);
  // A second body in front of that head still wins with its own box.
  Add(4, 0, {0.0f, 0.0f, 70.5f});
  ASSERT_TRUE(night.RayHitEnemy({0.0f, 1.3f, 72.0f}, {0.0f, 0.0f, -1.0f}, 100.0f, nullptr, hit, distance, head));
  EXPECT_EQ(hit->id, 4u);
  EXPECT_FALSE(head);
  EXPECT_NEAR(distance, 1.5f - 0.17f, 1e-4f);
}

// ---- the hit

TEST_F(DamageTest, TheHitInOneTable) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::uint8_t held;  // the weapon in hand
    bool byPlayer;
    std::uint8_t affix;
    State state;
    float amount;
    bool head;
    std::uint8_t stoppingPower;
    float loss;          // health taken
    float knockback;     // kNone: not checked
    float stun;          // kNone: not checked
    float hitStop;
    std::size_t sparks;  // chunk bits thrown
  };
  const Case cases[] = {
      {"an armored doll off the head", 0, 1, true, enemy_affix::kArmored, State::Approaching, 40, false, 0, 10, kNone,
       kNone, 0.035f, 4},
      {"an armored doll on the head", 0, 1, true, enemy_affix::kArmored, State::Approaching, 40, true, 0, 40, kNone,
       kNone, 0.06f, 0},
      {"the revolver on a doll for 135", 0, 3, true, 0, State::Attacking, 135, false, 0, 135, 3.6f, 0.0f, 0.035f, 0},
      {"the flashlight's burst in hand", 0, 0, true, 0, State::Approaching, 40, false, 0, 40, 0.0f, kNone, 0.035f, 0},
      {"a hit not by the player takes the handgun's impact", 0, 0, false, 0, State::Attacking, 40, false, 0, 40,
       0.18f * 10.0f, 0.0f, 0.035f, 0},
      {"100 on an approaching doll", 0, 1, true, 0, State::Approaching, 100, false, 0, 100, kNone, 0.5f, 0.035f, 0},
      {"100 on an approaching giant", 5, 1, true, 0, State::Approaching, 100, false, 0, 100, kNone,
       0.92f / std::sqrt(7.0f), 0.035f, 0},
      {"100 on an attacking doll", 0, 1, true, 0, State::Attacking, 100, false, 0, 100, kNone, 0.0f, 0.035f, 0},
      {"stopping power 2 on the giant", 5, 1, true, 0, State::Approaching, 100, false, 2, 100, kNone,
       1.6f * 0.92f / std::sqrt(7.0f), 0.035f, 0},
      // 32 on a crawler: (0.256 + 0.12) / sqrt(0.7) < 0.45, but 32 / 0.7 > 45.
      {"a blow that heavy stuns at least 0.45 s", 1, 1, true, 0, State::Approaching, 32, false, 0, 32, kNone, 0.45f,
       0.035f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    night.bits.clear();
    night.tickSoundSets.clear();
    night.hitStop = 0.0f;
    night.boonRanks[10] = c.stoppingPower;
    night.weapon = c.held;
    Enemy& e = Add(1, c.kind, {0.0f, 0.0f, 70.0f});
    e.affix = c.affix;
    e.state = Code(c.state);
    // From the player 10 m toward +z, along the shot.
    const glm::vec3 from(0.0f, 1.6f, 60.0f), point(0.0f, 1.2f, 70.0f), d(0.0f, 0.0f, 1.0f);
    night.Damage(e, c.amount, from, point, d, c.head, c.byPlayer);
    EXPECT_NEAR(e.maxHp - e.hp, c.loss, 1e-3f);
    EXPECT_EQ(e.hitFlash, 1.0f);
    EXPECT_EQ(night.lastShotHead, c.head);
    if (!std::isnan(c.knockback)) {
      EXPECT_NEAR(glm::length(e.knockback), c.knockback, 1e-4f);
      if (c.knockback > 0.0f) {
        EXPECT_GT(e.knockback.z, 0.0f);  // away from the hit's source
      }
    }
    if (!std::isnan(c.stun)) {
      EXPECT_NEAR(e.stunTime, c.stun, 1e-4f);
    }
    EXPECT_EQ(night.hitStop, c.hitStop);
    EXPECT_EQ(Bits(4), c.sparks);
    EXPECT_EQ(Sounds(5), c.sparks > 0 ? 1u : 0u);
    EXPECT_GE(e.lastHitForce, 0.6f);
    EXPECT_LE(e.lastHitForce, 2.2f);
    EXPECT_TRUE(e.lastHitValid);
    EXPECT_EQ(e.lastHitHead, c.head);
    EXPECT_EQ(e.lastHitPoint, point);
  }
}

TEST_F(DamageTest, ADeadEnemyIsUntouched) {
  Enemy& e = Add(1, 0, {0.0f, 0.0f, 70.0f});
  e.state = Code(State::Dead);
  const std::uint32_t stream = night.rngState;
  night.Damage(e, 500.0f, kFeet, {0.0f, 1.2f, 70.0f}, {0.0f, 0.0f, 1.0f}, true, true);
  EXPECT_EQ(e.hp, e.maxHp);
  EXPECT_EQ(e.hitFlash, 0.0f);
  EXPECT_FALSE(e.lastHitValid);
  EXPECT_TRUE(night.bits.empty());
  EXPECT_TRUE(night.marks.empty());
  EXPECT_EQ(night.kills, 0);
  EXPECT_EQ(night.score, 0);
  EXPECT_EQ(night.rngState, stream);
}

TEST_F(DamageTest, RecoilCapsSpecialKindsOnlySwayAndTheForceFollowsTheGun) {
  night.weapon = 1;
  Enemy& doll = Add(1, 0, {0.0f, 0.0f, 70.0f});
  // Hits from the side, beside the body's middle: lean and twist.
  for (int i = 0; i < 3; ++i) night.Damage(doll, 2000.0f, {-5.0f, 1.0f, 70.0f}, {0.1f, 1.2f, 70.0f}, {1, 0, 0}, false, true);
  EXPECT_NEAR(glm::length(glm::vec2(doll.leanVelocity.x, doll.leanVelocity.y)), 24.0f, 1e-3f);
  EXPECT_NE(doll.leanVelocity.z, 0.0f);
  EXPECT_NEAR(glm::length(doll.sway), 3.0f * 0.28f, 1e-4f);  // each hit's sway capped

  Enemy& mother = Add(2, 3, {3.0f, 0.0f, 70.0f});
  night.Damage(mother, 2000.0f, {3.0f, 1.0f, 60.0f}, {3.0f, 1.6f, 70.0f}, {0, 0, 1}, true, true);
  EXPECT_EQ(mother.leanVelocity, glm::vec3(0.0f));
  EXPECT_NEAR(glm::length(mother.sway), 0.65f, 1e-5f);

  // The force: (0.65 + 0.35 min(a / 40, 2)) x the spread guns' 1.55 x impact, within 0.6..2.2.
  struct Case {
    std::uint8_t held;
    float amount, force;
  };
  const Case cases[] = {{3, 135.0f, 1.35f * 0.6f}, {2, 80.0f, 0.6f}, {4, 20.0f, 0.6f}, {4, 80.0f, 1.35f * 0.55f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.held));
    night.weapon = c.held;
    Enemy& e = Add(10 + c.held, 0, {-3.0f, 0.0f, 70.0f});
    night.Damage(e, c.amount, {-3.0f, 1.0f, 60.0f}, {-3.0f, 1.2f, 70.0f}, {0, 0, 1}, false, true);
    EXPECT_NEAR(e.lastHitForce, c.force, 1e-5f);
  }
}

// ---- kills

TEST_F(DamageTest, AHeadshotKillCountsScoresHealsAndCrumples) {
  test::LogCapture log;
  night.boonRanks[7] = 2;  // bloodletting
  night.hp = 50.0f;
  night.fear = 0.5f;
  night.weapon = 1;
  Enemy& e = Add(1, 0, {0.0f, 0.0f, 70.0f});
  e.hp = 10.0f;
  night.Damage(e, 50.0f, kFeet, {0.0f, 1.6f, 70.0f}, {0.0f, 0.0f, 1.0f}, true, true);
  EXPECT_EQ(e.state, Code(State::Dead));
  EXPECT_EQ(night.kills, 1);
  EXPECT_EQ(night.headshots, 1);
  EXPECT_EQ(night.score, 150);
  EXPECT_EQ(night.killStreak, 1);
  EXPECT_EQ(night.killStreakTime, 3.0f);
  EXPECT_EQ(night.hp, 54.0f);
  EXPECT_NEAR(night.fear, 0.48f, 1e-6f);
  EXPECT_TRUE(e.crumple);
  EXPECT_FALSE(e.physical);
  EXPECT_EQ(e.fallDirection, glm::vec2(std::sin(e.yaw), std::cos(e.yaw)));  // folds forward
  EXPECT_EQ(e.fallSpeed, 0.2f);
  EXPECT_EQ(Sounds(15), 1u);
  EXPECT_TRUE(log.Contains("survival: doll down (1 kills)")) << log.Text();
  // Bloodletting never lifts past the most health.
  night.hp = night.maxHp - 1.0f;
  Enemy& next = Add(2, 0, {1.0f, 0.0f, 70.0f});
  next.hp = 1.0f;
  night.Damage(next, 5.0f, kFeet, {1.0f, 1.0f, 70.0f}, {0.0f, 0.0f, 1.0f}, false, true);
  EXPECT_EQ(night.hp, night.maxHp);
  EXPECT_EQ(night.headshots, 1);
}

TEST_F(DamageTest, TheStreakMultipliesToFiveAndEndsAfterThreeSeconds) {
  Enemy doll;
  doll.kind = 0;
  std::vector<std::int32_t> points;
  for (int i = 0; i < 23; ++i) points.push_back(night.ScoreKill(doll, false));
  EXPECT_EQ(points[0], 100);
  EXPECT_EQ(points[1], 120);
  EXPECT_EQ(points[20], 500);  // the 21st
  EXPECT_EQ(points[21], 500);
  EXPECT_EQ(points[22], 500);
  EXPECT_EQ(night.bestKillStreak, 23);
  // Kills 3.01 s apart: the streak starts again; the best stays.
  night.killStreakTime = std::max(night.killStreakTime - 3.01f, 0.0f);
  Enemy giant;
  giant.kind = 5;
  EXPECT_EQ(night.ScoreKill(giant, true), 1200);
  EXPECT_EQ(night.killStreak, 1);
  EXPECT_EQ(night.bestKillStreak, 23);
  // Halves round away from zero: 1.2 x 1.5 x 250 = 450; 1.4 x 1.5 x 120 = 252.
  Enemy mother;
  mother.kind = 3;
  EXPECT_EQ(night.ScoreKill(mother, true), 450);
}

TEST_F(DamageTest, WithABuiltBodyTheDeathIsPhysical) {
  Enemy& e = Add(1, 0, {0.0f, 0.0f, 70.0f});
  e.hp = 1.0f;
  SurvivalPointBody& body = night.bodies[e.id];
  body.nodes.resize(1);
  body.nodes[0].position = {0.0f, 1.0f, 70.0f};
  body.rootNode = 0;
  body.ready = true;
  night.physicsOn = true;
  night.Damage(e, 5.0f, kFeet, {0.0f, 1.0f, 70.0f}, {0.0f, 0.0f, 1.0f}, true, true);
  EXPECT_TRUE(e.physical);
  EXPECT_FALSE(e.crumple);
  EXPECT_EQ(e.fallDirection, glm::vec2(0.0f, 1.0f));
  EXPECT_GT(body.nodes[0].velocity.z, 0.0f);  // pushed along the fall

  // Without physics, or without a built body, it falls as the pose has it.
  night.physicsOn = false;
  Enemy& other = Add(2, 0, {2.0f, 0.0f, 70.0f});
  other.hp = 1.0f;
  night.bodies[other.id].nodes.resize(1);
  night.bodies[other.id].ready = true;
  night.Damage(other, 5.0f, kFeet, {2.0f, 1.0f, 70.0f}, {0.0f, 0.0f, 1.0f}, false, true);
  EXPECT_FALSE(other.physical);
}

TEST_F(DamageTest, TheBossOnWaveTwentyFiveAddsThreeThousandAndAlwaysDrops) {
  test::LogCapture log;
  night.wave = 25;
  night.fear = 0.8f;
  night.weapons[1] = {true, 15, 45};
  for (std::uint32_t id : {1u, 2u, 3u}) {
    SCOPED_TRACE(id);
    night.pickups.clear();
    night.score = 0;
    night.flares = id == 3 ? 2 : 0;  // at the pouch's cap: no flare
    Enemy& e = Add(id, 0, {static_cast<float>(id), 0.0f, 70.0f});
    e.boss = true;
    e.hp = 1.0f;
    night.killStreakTime = 0.0f;
    night.Damage(e, 5.0f, kFeet, e.position + glm::vec3(0, 1, 0), {0.0f, 0.0f, 1.0f}, false, true);
    EXPECT_EQ(night.score, 3000 + 100);
    EXPECT_GE(Pickups(0), 1u);
    EXPECT_GE(Pickups(1), 1u);
    EXPECT_EQ(Pickups(4) >= 1, id != 3);
    EXPECT_EQ(night.hud.banner, "pc_survival_boss_down");
    EXPECT_EQ(night.hud.bannerTime, 3.0f);
  }
  EXPECT_EQ(night.bossesDowned, 3);
  EXPECT_NEAR(night.fear, 0.0f, 1e-6f);
  EXPECT_EQ(log.LinesStartingWith("survival: the boss down (+3000)").size(), 3u) << log.Text();
}

// ---- drops

TEST_F(DamageTest, DropsInOneTable) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::int32_t wave;
    std::uint32_t events;
    std::int32_t handgunRounds;   // clip + reserve of the only gun
    std::int32_t killsBefore;
    float rollLow, rollHigh;      // where the roll x falls
    bool supply;
    std::uint8_t scavenger;
    std::size_t ammo, health;     // pickups; the health SIZE_MAX: 0 or 1
    bool nothingElse;
  };
  constexpr std::size_t kMaybe = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {
      {"a Nerith that is not a boss", 4, 12, 0, 60, 5, 0.0f, 1.0f, false, 0, 2, 1, true},
      {"a giant in a drought", 5, 12, wave_event::kDrought, 60, 5, 0.0f, 0.3f, false, 0, 2, kMaybe, true},
      {"wave 1, 14 rounds, a third kill that rolls nothing", 0, 1, 0, 14, 2, 0.9f, 1.0f, false, 0, 1, 0, true},
      {"wave 1, 15 rounds, a third kill that rolls nothing", 0, 1, 0, 15, 2, 0.9f, 1.0f, false, 0, 0, 0, true},
      {"wave 1, 14 rounds, a fourth kill", 0, 1, 0, 14, 3, 0.9f, 1.0f, false, 0, 0, 0, true},
      {"wave 3, 14 rounds, a third kill", 0, 3, 0, 14, 2, 0.9f, 1.0f, false, 0, 0, kMaybe, false},
      {"a doll's roll under 0.3", 0, 1, 0, 60, 3, 0.285f, 0.3f, false, 0, 1, 0, true},
      {"the same roll while the supply is pending", 0, 1, 0, 60, 3, 0.285f, 0.3f, true, 0, 0, 0, true},
      {"a doll's roll of 0.4", 0, 1, 0, 60, 3, 0.39f, 0.44f, false, 0, 0, 0, true},
      {"the same roll with scavenger 2", 0, 1, 0, 60, 3, 0.39f, 0.44f, false, 2, 1, 0, true},
      {"a mother's roll under 0.75", 3, 1, 0, 60, 3, 0.6f, 0.74f, false, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    night.pickups.clear();
    night.wave = c.wave;
    night.events = c.events;
    night.kills = c.killsBefore;
    night.dark.supplyActive = c.supply;
    night.boonRanks[11] = c.scavenger;
    night.flares = 0;
    night.pipeUses = 5;
    night.weapons = {};
    night.weapons[1] = {true, std::min(c.handgunRounds, 15), std::max(c.handgunRounds - 15, 0)};
    Enemy& e = Add(1, c.kind, {0.0f, 0.0f, 70.0f});
    e.hitFlash = 1.0f;
    night.lastShotHead = false;
    // The draws up to the roll: a humanoid's crumple first.
    const int rollAt = SurvivalNight::IsHumanoidKind(c.kind) ? 1 : 0;
    if (c.kind != 4) night.rngState = StateWhere(rollAt, c.rollLow, c.rollHigh);
    night.EnemyDown(e, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(Pickups(0), c.ammo);
    if (c.health == kMaybe)
      EXPECT_LE(Pickups(1), 1u);
    else
      EXPECT_EQ(Pickups(1), c.health);
    if (c.nothingElse) {
      EXPECT_EQ(night.pickups.size(), Pickups(0) + Pickups(1));
    }
    for (const Pickup& p : night.pickups) EXPECT_EQ(p.weapon, 1);  // the handgun's rounds, or item 1
  }
}

TEST_F(DamageTest, FlaresAndPipesDropOnlyOutsideADroughtAndAfterTheirWaves) {
  // Rolls of 0 drop whatever may drop: on wave 7 a pipe and a flare.
  struct Case {
    std::int32_t wave;
    std::uint32_t events;
    std::int32_t pipeUses;
    std::size_t pipes, flares;
  };
  const Case cases[] = {{7, 0, 0, 1, 1}, {7, wave_event::kDrought, 0, 0, 0}, {6, 0, 0, 0, 1}, {7, 0, 3, 0, 1},
                        {2, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave);
    night.enemies.clear();
    night.pickups.clear();
    night.wave = c.wave;
    night.events = c.events;
    night.pipeUses = c.pipeUses;
    night.flares = 0;
    Enemy& e = Add(1, 1, {0.0f, 0.0f, 70.0f});  // a crawler: no crumple draw
    // A stream whose draws after the roll drop what may drop: the pipe's
    // (or else the flare's) right after the roll, and the flare's after the
    // pipe's hop.
    for (std::uint32_t seed = 1;; ++seed) {
      night.rngState = seed * 2654435761u;
      const std::vector<float> r = Peek(4);
      if (r[1] < 0.025f && r[3] < 0.025f) break;
      ASSERT_LT(seed, 5000000u);
    }
    night.EnemyDown(e, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(Pickups(3), c.pipes);
    EXPECT_EQ(Pickups(4), c.flares);
  }
}

TEST_F(DamageTest, AmmunitionGoesToTheEmptiestGunOrTheLeverRifleLate) {
  struct Case {
    const char* name;
    std::array<std::int32_t, 6> rounds;  // -1: not owned
    std::int32_t wave;
    std::uint8_t slot;
  };
  const Case cases[] = {
      {"nothing owned", {-1, -1, -1, -1, -1, -1}, 1, 1},
      {"the full handgun alone", {-1, 84, -1, -1, -1, -1}, 1, 1},
      {"the revolver alone", {-1, -1, -1, 24, -1, -1}, 1, 3},
      {"an empty shotgun beside a full handgun", {-1, 84, 0, -1, -1, -1}, 1, 2},
      {"an empty handgun beside a shotgun at 0.7", {-1, 0, 18, -1, -1, -1}, 1, 1},
      {"the handgun's 0.3 raised past a shotgun at 0.4", {-1, 25, 10, -1, -1, -1}, 1, 2},
      {"the lever rifle at tier 6", {-1, 0, 0, 0, 30, 0}, 201, 4},
      {"the lever rifle at tier 5", {-1, 0, 0, 10, 30, 10}, 200, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.wave = c.wave;
    for (std::size_t s = 0; s < 6; ++s)
      night.weapons[s] = c.rounds[s] < 0 ? WeaponSlot{} : WeaponSlot{true, 0, c.rounds[s]};
    for (int draw = 0; draw < 20; ++draw) EXPECT_EQ(night.PickAmmoSlot(), c.slot);
  }
  // The giant's and Nerith's drops at tier 6 all carry rifle rounds.
  night.wave = 201;
  night.weapons[4] = {true, 7, 30};
  Add(1, 4, {0.0f, 0.0f, 70.0f});
  Add(2, 5, {2.0f, 0.0f, 70.0f});
  night.EnemyDown(night.enemies[0], {0, 0, 1});
  night.EnemyDown(night.enemies[1], {0, 0, 1});
  ASSERT_GE(Pickups(0), 4u);
  for (const Pickup& p : night.pickups)
    if (p.kind == 0) {
      EXPECT_EQ(p.weapon, 4);
    }
}

// ---- splits

TEST_F(DamageTest, ASplitDollLeavesACrawlerAndASplitCrawlerNothing) {
  ModelEntry stand;
  night.dollModel = night.ghostBody = &stand;
  night.dollPoserReady = true;
  Enemy& doll = Add(1, 0, {0.0f, 0.0f, 75.0f});
  doll.affix = enemy_affix::kSplit;
  doll.hp = 1.0f;
  night.Damage(doll, 5.0f, kFeet, {0.0f, 1.0f, 75.0f}, {0.0f, 0.0f, 1.0f}, false, true);
  ASSERT_EQ(night.splitPoints.size(), 1u);
  EXPECT_EQ(night.splitPoints[0], glm::vec3(0.0f, 0.0f, 75.0f));
  EXPECT_EQ(Sounds(15), 2u);  // the split's and the death's

  Enemy& crawler = Add(2, 1, {3.0f, 0.0f, 75.0f});
  crawler.affix = enemy_affix::kSplit;
  crawler.hp = 1.0f;
  night.Damage(crawler, 5.0f, kFeet, {3.0f, 0.5f, 75.0f}, {0.0f, 0.0f, 1.0f}, false, true);
  EXPECT_EQ(night.splitPoints.size(), 1u);

  night.UpdateEnemies(1.0f / 60.0f);
  EXPECT_TRUE(night.splitPoints.empty());
  const auto risen = std::find_if(night.enemies.begin(), night.enemies.end(),
                                  [](const Enemy& e) { return e.kind == 1 && e.state != Code(State::Dead); });
  ASSERT_NE(risen, night.enemies.end());
  EXPECT_NEAR(risen->position.z, 75.0f, 0.5f);
  const float weak = risen->maxHp;
  EXPECT_EQ(risen->hp, weak);
  const Enemy* plain = night.RiseEnemy(1, {0.0f, 0.0f, 95.0f}, 1.0f, 0, false);
  ASSERT_NE(plain, nullptr);
  EXPECT_FLOAT_EQ(weak, 0.6f * plain->maxHp);
}

// ---- blood

TEST_F(DamageTest, BloodCountsStainsAndDrawOrder) {
  struct Case {
    const char* name;
    bool head;
    float amount;
    bool wall;
    std::size_t entries, exits, sprays;
    std::uint8_t stain;
  };
  const Case cases[] = {
      {"a body hit at J 1 with nothing behind", false, 1.0f, false, 16, 22, 7, 0},
      {"a headshot at J 1.8 before a wall", true, 1.8f, true, 43, 59, 8, 2},
  };
  const glm::vec3 h(0.0f, 1.2f, 70.0f), d(0.0f, 0.0f, -1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.wall) street.AddToCollision({{{-2.0f, 0.0f, 68.0f}, {2.0f, 3.0f, 68.5f}}});
    night.bits.clear();
    night.marks.clear();
    Enemy& e = Add(1, 0, {0.0f, 0.0f, 70.0f});
    const std::vector<float> first = Peek(5);
    night.SpillBlood(e, h, d, c.head, c.amount);
    const glm::vec3 entry = h - 0.015f * d, exit = h + 0.22f * d;
    std::size_t entries = 0, exits = 0;
    for (const Bit& b : night.bits) {
      if (b.kind != 3) continue;
      if (glm::distance(b.position, entry) < 1e-5f) ++entries;
      if (glm::distance(b.position, exit) < 1e-5f) ++exits;
      EXPECT_EQ(b.lifetime, 1.4f);
    }
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(exits, c.exits);
    EXPECT_EQ(Bits(5), c.sprays);
    for (const Bit& b : night.bits)
      if (b.kind == 5) {
        EXPECT_NEAR(glm::length(b.spin), 1.0f, 1e-5f);
      }
    // The first entry drop takes the first five draws in order.
    const Bit& drop = night.bits[0];
    const glm::vec3 way =
        glm::normalize(-d + 1.6f * glm::vec3(first[2] - 0.5f, first[1] - 0.3f, first[0] - 0.5f));
    EXPECT_NEAR(glm::distance(drop.velocity, way * (5.2f * first[3] * first[3] + 1.8f)), 0.0f, 1e-4f);
    EXPECT_NEAR(drop.size, 3.5f * first[4] + 4.0f, 1e-5f);
    ASSERT_EQ(night.marks.size(), 1u);
    const Mark& m = night.marks[0];
    EXPECT_EQ(m.kind, c.stain);
    if (c.wall) {
      EXPECT_NEAR(m.position.z, 68.5f + 0.004f, 1e-3f);
      EXPECT_NEAR(m.normal.z, 1.0f, 1e-5f);
      EXPECT_EQ(m.fade, 0.6f);
    } else {
      EXPECT_EQ(m.normal, glm::vec3(0.0f, 1.0f, 0.0f));
      EXPECT_NEAR(m.position.y, night.GroundHeight(h, h.y - 1.5f) + 0.004f, 1e-5f);
      EXPECT_LT(m.position.z, h.z);  // ahead along the hit
      EXPECT_EQ(m.fade, 0.5f);
    }
    EXPECT_GE(m.variant, 0);
    EXPECT_LE(m.variant, 2);
  }
}

// Every value of every bit and stain a hit's blood makes, and the stream's
// state after it, folded into one number per case; the numbers were taken
// from the blood as it was first written, drawing each value through
// NextRandom and copying each bit into the list.
TEST_F(DamageTest, BloodIsTheSameToTheLastBitAsFirstRecorded) {
  struct Case {
    const char* name;
    glm::vec3 h, d;
    bool head;
    float amount;
    bool wall;
    std::uint64_t fold;
  };
  const Case cases[] = {
      {"a body hit at the least factor, nothing behind", {0.0f, 1.2f, 70.0f}, {0.0f, 0.0f, -1.0f}, false, 0.3f, false,
       15571245261069489384u},
      {"a body hit at J 1 going down the street", {0.4f, 1.1f, 72.0f}, {0.6f, -0.28f, 0.75f}, false, 1.0f, false,
       1393203228074822603u},
      {"a headshot at J 1.8 before a wall", {0.0f, 1.6f, 70.0f}, {0.0f, 0.0f, -1.0f}, true, 1.8f, true,
       14153741641943776036u},
      {"a steep body hit at J 0.7 toward the wall", {-0.5f, 0.9f, 69.3f}, {0.1f, -0.7f, -0.7071068f}, false, 0.7f,
       true, 1123329559356450541u},
      {"straight down at J 1.2", {1.0f, 1.3f, 71.0f}, {0.0f, -1.0f, 0.0f}, true, 1.2f, true,
       10491909463284598778u},
  };
  const auto fold = [](std::uint64_t f, const auto& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof(value); ++i) f = (f ^ bytes[i]) * 1099511628211u;
    return f;
  };
  bool walled = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.wall && !walled) {
      street.AddToCollision({{{-2.0f, 0.0f, 68.0f}, {2.0f, 3.0f, 68.5f}}});
      walled = true;
    }
    night.bits.clear();
    night.marks.clear();
    night.enemies.clear();
    night.rngState = 0x2468aceu;
    night.nextId = 500;
    Enemy& e = Add(1, 0, {c.h.x, 0.0f, c.h.z});
    night.SpillBlood(e, c.h, glm::normalize(c.d), c.head, c.amount);
    std::uint64_t f = 14695981039346656037u;
    for (const Bit& b : night.bits) {
      for (const auto& value : {b.position, b.velocity, b.spin}) f = fold(f, value);
      for (const float value : {b.floor, b.lifetime, b.size, b.age}) f = fold(f, value);
      f = fold(fold(fold(f, b.kind), b.id), b.orientation);
    }
    for (const Mark& m : night.marks) {
      f = fold(fold(fold(f, m.kind), m.id), m.variant);
      for (const auto& value : {m.position, m.normal}) f = fold(f, value);
      for (const float value : {m.angle, m.size, m.fade, m.age}) f = fold(f, value);
    }
    f = fold(fold(f, night.rngState), night.nextId);
    EXPECT_EQ(f, c.fold) << night.bits.size() << " bits";
  }
}

TEST(FlatDistance, IsTheLibrarysHypotToTheLastBit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float cases[][2] = {
      {0.0f, 0.0f},   {-0.0f, 0.0f},   {3.0f, 4.0f},          {-0.8f, 0.25f}, {1.9f, -0.3f},
      {0.1f, 0.2f},   {1e-3f, 7e-4f},  {1e-40f, 3e-41f},      {1e19f, 1e19f}, {3e38f, 3e38f},
      {inf, 1.0f},    {-inf, kNone},   {123456.7f, -1e-3f},   {kNone, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << ", " << c[1]);
    const float fast = FlatDistance(c[0], c[1]), library = std::hypot(c[0], c[1]);
    if (std::isnan(library))
      EXPECT_TRUE(std::isnan(fast));
    else
      EXPECT_EQ(fast, library);
  }
  // And a spread of the distances a landing meets.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> within(-40.0f, 40.0f);
  for (int i = 0; i < 100000; ++i) {
    const float x = within(random), z = within(random);
    ASSERT_EQ(FlatDistance(x, z), std::hypot(x, z)) << x << ", " << z;
  }
}

TEST_F(DamageTest, AGushThrowsItsDropsUpAlongItsWay) {
  night.BloodGush({0.0f, 1.0f, 70.0f}, {0.0f, 1.0f, 0.0f}, 14, 3.0f);
  ASSERT_EQ(Bits(3), 14u);
  for (const Bit& b : night.bits) {
    EXPECT_GT(b.velocity.y, 0.0f);
    EXPECT_EQ(b.lifetime, 1.2f);
    EXPECT_GE(b.size, 0.6f);
    EXPECT_LT(b.size, 1.5f);
  }
}

}  // namespace
}  // namespace hv::game
