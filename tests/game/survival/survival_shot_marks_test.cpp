// What shots leave on the test street: wall impacts, the caps and lives of
// the marks, thrown casings and magazines, the bits' motion by kind,
// tracers, delayed sounds, the hit marker and wounds on a posed enemy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using Enemy = SurvivalNight::Enemy;
// One simulated step, a 60th of a second, in which Run feeds UpdateBits; tests that need an exact
// moment call UpdateBits with their own step.
constexpr float kTick = 1.0f / 60.0f;
constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};

class ShotMarksTest : public ::testing::Test {
 protected:
  ShotMarksTest() {
    night.Start(0, 1, NightStart::FirstWave);
    game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
    // SetsPlayed counts whatever stands in this list, so sounds queued by the setup above must not
    // be carried into a test.
    night.enemySounds.clear();
  }
  // The list is only read here, so the count covers the time since the last clear; a loop that
  // judges its rounds singly has to clear enemySounds itself.
  std::size_t SetsPlayed(std::uint8_t set) const {
    std::size_t n = 0;
    for (const SurvivalNight::EnemySound& s : night.enemySounds) n += s.soundSet == set ? 1 : 0;
    return n;
  }
  std::size_t Count(std::uint8_t bitKind) const {
    return static_cast<std::size_t>(
        std::count_if(night.bits.begin(), night.bits.end(), [bitKind](const Bit& b) { return b.kind == bitKind; }));
  }
  // Rounding to the nearest step keeps a quotient just below a whole number from losing a step:
  // 0.2 s gives 12 steps and 7.9 s gives 474.
  void Run(float seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds / kTick)); ++i) night.UpdateBits(kTick);
  }
  // Velocity, spin and floor stay at the defaults of Bit. The default life of 10 s outlasts the
  // runs made with it, so a bit that vanishes there did so by landing, not by age.
  static Bit Falling(std::uint8_t kind, std::int32_t id, float height, float lifetime = 10.0f) {
    Bit b;
    b.kind = kind;
    b.id = id;
    b.position = {0.0f, height, 60.0f};
    b.lifetime = lifetime;
    return b;
  }

  // The order of these members matters: game and night refer into street, so street has to be
  // built before them and destroyed after them.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
};

// ---- wall impacts

TEST_F(ShotMarksTest, AWallImpactThrowsChunksAndLeavesAHoleOffTheSurface) {
  struct Case {
    const char* name;
    glm::vec3 normal;
    std::size_t chunks;
    bool wall;
  };
  const Case cases[] = {{"a wall", {1.0f, 0.0f, 0.0f}, 9, true}, {"the ground", {0.0f, 1.0f, 0.0f}, 6, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int sounds = 0;
    // The sound is a matter of chance, so it takes many rounds: with 400 at a chance of 0.55 the
    // standard deviation of the share is about 0.025, and the tolerance of 0.08 is some three
    // times that.
    const int impacts = 400;
    for (int i = 0; i < impacts; ++i) {
      night.bits.clear();
      night.marks.clear();
      night.enemySounds.clear();
      const glm::vec3 point{1.0f, 1.0f, 70.0f};
      night.WallImpact(point, c.normal);
      ASSERT_EQ(night.bits.size(), c.chunks);
      for (const Bit& b : night.bits) {
        EXPECT_EQ(b.kind, 4);
        EXPECT_NEAR(glm::distance(b.position, point), 0.012f, 1e-5f);
        const float speed = glm::length(b.velocity);
        EXPECT_GE(speed, 3.2f - 1e-4f);
        EXPECT_LE(speed, 8.4f + 1e-4f);
        // The floor is taken from the impact's own height, not from the street: a point at y 1
        // gives -1. Both values are exact in floating point, so plain equality holds.
        EXPECT_EQ(b.floor, point.y - 2.0f);
        EXPECT_GE(b.lifetime, 0.14f);
        EXPECT_LE(b.lifetime, 0.3f);
      }
      ASSERT_EQ(night.marks.size(), 1u);
      const Mark& hole = night.marks[0];
      EXPECT_EQ(hole.kind, 1);
      EXPECT_NEAR(glm::distance(hole.position, point + 0.003f * c.normal), 0.0f, 1e-6f);
      EXPECT_EQ(hole.normal, c.normal);
      EXPECT_EQ(hole.fade, 1.0f);
      EXPECT_GE(hole.size, 0.8f);
      EXPECT_LE(hole.size, 1.3f);
      // The list was emptied at the start of this round, so this adds the sounds of one impact.
      sounds += static_cast<int>(SetsPlayed(4));
    }
    if (c.wall) {
      EXPECT_NEAR(static_cast<float>(sounds) / impacts, 0.55f, 0.08f);
    } else {
      EXPECT_EQ(sounds, 0);
    }
  }
}

TEST_F(ShotMarksTest, HolesAndStainsAreCappedApartAndLiveTheirOwnTimes) {
  // 48 holes and 24 stains fill the caps; the next of each retires its oldest.
  for (int i = 0; i < 24; ++i) night.marks.push_back({0, 1000 + i, {}, kUp, 0, 1, 1, 0, 0});
  // These holes enter the list after the 24 stains, so the oldest stain stands at the front, where
  // the check on id 1001 looks.
  for (int i = 0; i < 48; ++i) night.WallImpact({0.0f, 1.0f, 70.0f + 0.01f * i}, {0.0f, 0.0f, -1.0f});
  night.UpdateBits(kTick);
  EXPECT_EQ(night.marks.size(), 72u);

  night.WallImpact({0.0f, 1.0f, 75.0f}, {0.0f, 0.0f, -1.0f});
  // Kind 2 counts against the same cap as the kind 0 stains: 24 of those and this one make 25, and
  // the oldest goes although its kind differs. It is pushed straight into the list, so the
  // trimming has to happen in UpdateBits.
  night.marks.push_back({2, 2000, {}, {1, 0, 0}, 0, 1, 1, 0, 0});  // a 25th stain, on a wall
  night.UpdateBits(kTick);
  ASSERT_EQ(night.marks.size(), 72u);
  EXPECT_EQ(night.marks.front().id, 1001);  // stain 1000 went
  const auto holes = std::count_if(night.marks.begin(), night.marks.end(), [](const Mark& m) { return m.kind == 1; });
  EXPECT_EQ(holes, 48);
  EXPECT_EQ(night.marks.back().id, 2000);

  // Lives: holes 40 s, stains 70 s; a faint mark's fade reaches 1 over 2.2 s.
  night.marks.clear();
  // The seventh value is the fade, started at 0 here so that its rise can be watched: 1.1 s of 2.2
  // s gives 0.5.
  night.marks.push_back({1, 1, {}, kUp, 0, 1, 0.0f, 0, 0});
  night.marks.push_back({0, 2, {}, kUp, 0, 1, 0.0f, 0, 0});
  night.UpdateBits(1.1f);
  EXPECT_NEAR(night.marks[0].fade, 0.5f, 1e-5f);
  night.UpdateBits(1.1f);
  EXPECT_NEAR(night.marks[1].fade, 1.0f, 1e-5f);
  // The marks are now 3.4 s old, well past the 2.2 s, and the fade must stop at exactly 1.
  night.UpdateBits(1.2f);
  EXPECT_EQ(night.marks[1].fade, 1.0f);
  // This brings both marks to 39.99 s, and the next step to 40.01 s, so the hole's end is caught
  // between the two. The margin of 0.01 s absorbs the rounding of the summed steps.
  night.UpdateBits(40.0f - 3.4f - 0.01f);
  EXPECT_EQ(night.marks.size(), 2u);
  night.UpdateBits(0.02f);
  ASSERT_EQ(night.marks.size(), 1u);
  EXPECT_EQ(night.marks[0].id, 2);
  // The stain reaches 69.98 s here and 70.03 s after the next step, on either side of its 70 s.
  night.UpdateBits(29.97f);
  EXPECT_EQ(night.marks.size(), 1u);
  night.UpdateBits(0.05f);
  EXPECT_TRUE(night.marks.empty());
}

// ---- casings and magazines

TEST_F(ShotMarksTest, ACasingLeavesTheEjectionPointBouncesTwiceAndIsGoneAfterSevenSeconds) {
  // The hand turned a quarter about y, 1.2 m above the street.
  glm::mat4 hand = glm::rotate(glm::translate(glm::mat4(1.0f), {0.5f, 1.2f, 60.0f}), 1.5707964f, kUp);
  const glm::vec3 ejection{0.02f, 0.05f, -0.1f};
  // Fixing the counter makes the id of the casing predictable.
  night.nextId = 40;
  night.EjectCasing(0, hand, ejection);
  ASSERT_EQ(night.bits.size(), 1u);
  const Bit thrown = night.bits[0];
  EXPECT_EQ(thrown.kind, 0);
  EXPECT_EQ(thrown.id, 40);
  // The ejection point is given in the hand's frame. The quarter turn takes (0.02, 0.05, -0.1) to
  // (-0.1, 0.05, -0.02), which puts the casing at about (0.4, 1.25, 59.98).
  EXPECT_NEAR(glm::distance(thrown.position, glm::vec3(hand * glm::vec4(ejection, 1.0f))), 0.0f, 1e-6f);
  // A quaternion and its negative are the same rotation, so the sign of the dot product is
  // dropped.
  EXPECT_NEAR(std::abs(glm::dot(thrown.orientation, glm::quat_cast(glm::mat3(hand)))), 1.0f, 1e-5f);
  EXPECT_NEAR(thrown.floor, 0.0f, 1e-5f);  // the street under it
  EXPECT_EQ(thrown.lifetime, 7.0f);
  EXPECT_EQ(thrown.landings, 0);
  // Out along the hand's -x, up along its y, a little along its -z.
  const glm::vec3 v = glm::vec3(glm::inverse(hand) * glm::vec4(thrown.velocity, 0.0f));
  // These ranges hold in the hand's frame. In the world the hand's -x points along +z after the
  // quarter turn, so the casing flies off towards +z at 2 to 3 m/s.
  EXPECT_LE(v.x, -2.0f);
  EXPECT_GE(v.x, -3.0f);
  EXPECT_GE(v.y, 1.6f);
  EXPECT_LE(v.y, 2.4f);
  EXPECT_GE(v.z, -0.4f);
  EXPECT_LE(v.z, -0.1f);
  EXPECT_GE(thrown.spin.x, 8.0f);
  EXPECT_LE(thrown.spin.x, 18.0f);

  int most = 0;
  float restedAt = -1.0f;
  // 6.9 s is 414 steps and stays inside the 7 s life, so the casing must still be in the list at
  // every step.
  for (int i = 0; i < std::lround(6.9f / kTick); ++i) {
    night.UpdateBits(kTick);
    ASSERT_EQ(night.bits.size(), 1u);
    const Bit& b = night.bits[0];
    most = std::max(most, b.landings);
    EXPECT_GE(b.position.y, b.floor);
    // The third landing is the one that ends the motion, after two bounces; the age is noted the
    // first time it is seen.
    if (b.landings == 3 && restedAt < 0.0f) restedAt = b.age;
  }
  const Bit& rested = night.bits[0];
  EXPECT_EQ(most, 3);
  EXPECT_GT(restedAt, 0.0f);
  // Exact zeros are expected: at rest the motion is set to nothing, not merely damped to a small
  // remainder.
  EXPECT_EQ(rested.velocity, glm::vec3(0.0f));
  EXPECT_EQ(rested.spin, glm::vec3(0.0f));
  EXPECT_EQ(rested.position.y, rested.floor);
  EXPECT_EQ(SetsPlayed(3) + SetsPlayed(5), 0u);  // a casing lands without a set of its own
  Run(0.2f);
  EXPECT_TRUE(night.bits.empty());
}

TEST_F(ShotMarksTest, AMagazineDropsWithASoundOnItsFirstLandingAndLastsEightSeconds) {
  const glm::mat4 hand = glm::translate(glm::mat4(1.0f), {0.0f, 1.0f, 60.0f});
  night.EjectCasing(2, hand, {0.0f, -0.1f, 0.0f});
  ASSERT_EQ(night.bits.size(), 1u);
  // The hand is not turned, so its frame and the world's agree in direction. The throw has no
  // random part, which allows an exact comparison.
  EXPECT_EQ(night.bits[0].velocity, glm::vec3(0.0f, -1.2f, -0.2f));
  EXPECT_EQ(night.bits[0].spin.y, 0.0f);
  EXPECT_EQ(night.bits[0].lifetime, 8.0f);
  Run(7.9f);
  ASSERT_EQ(night.bits.size(), 1u);
  EXPECT_EQ(night.bits[0].landings, 3);
  // Three landings but one sound: the second and third must stay silent.
  EXPECT_EQ(SetsPlayed(3), 1u);
  Run(0.2f);
  EXPECT_TRUE(night.bits.empty());
}

// ---- the bits by kind

TEST_F(ShotMarksTest, EachKindOfBitMovesLandsAndEndsInItsOwnWay) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    float seconds;
    bool remains;
  };
  // Each falls from 1 m onto a floor at 0 and is watched for `seconds`.
  const Case cases[] = {
      {"a chunk ends on landing", 4, 1.0f, false},
      {"a drop ends on landing", 3, 1.0f, false},
      {"a spray never lands", 5, 3.0f, true},
      {"a spark never lands", 8, 1.0f, true},
      {"a pipe half lies flat", 6, 3.0f, true},
      {"the other half too", 7, 3.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.bits.clear();
    night.marks.clear();
    night.enemySounds.clear();
    Bit b = Falling(c.kind, 1, 1.0f);
    // The spin and the tilted orientation give the pipe halves something to lose; an upright start
    // would pass the checks for lying flat without any levelling.
    b.spin = {0.5f, 2.0f, 1.0f};
    b.orientation = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f)));
    night.bits.push_back(b);
    Run(c.seconds);
    ASSERT_EQ(night.bits.size(), c.remains ? 1u : 0u);
    // A drop leaves a stain by chance, so none and one are both right for kind 3; the other kinds
    // must leave no mark.
    EXPECT_TRUE(night.marks.size() <= (c.kind == 3 ? 1u : 0u));
    if (!c.remains) continue;
    const Bit& after = night.bits[0];
    if (c.kind == 5) {
      EXPECT_LT(after.position.y, -0.5f);  // falls on past the floor
    }
    if (c.kind == 6 || c.kind == 7) {
      EXPECT_EQ(after.landings, 3);
      EXPECT_EQ(after.position.y, 0.02f);
      EXPECT_EQ(SetsPlayed(5), 1u);
      // The half's own z axis must be level and its up axis upright, so that a turn about y is all
      // that remains of the orientation.
      const glm::vec3 axis = after.orientation * glm::vec3(0.0f, 0.0f, 1.0f);
      EXPECT_NEAR(axis.y, 0.0f, 1e-5f);
      EXPECT_NEAR(glm::length(after.orientation * kUp - kUp), 0.0f, 1e-5f);
    }
  }
}

TEST_F(ShotMarksTest, ASparkSpiralsUpAndSlowsAlongItsHeading) {
  Bit spark = Falling(8, 1, 1.0f);
  spark.velocity = {0.0f, 1.0f, 0.0f};
  spark.spin = {0.0f, 0.3f, 2.0f};  // heading 0, turning 2 rad/s
  night.bits.push_back(spark);
  // One long step shows the order inside the update. The heading turns first, to 0 + 2 * 0.5 = 1
  // rad, and the sideways move uses it; the rise uses the undamped 1 m/s, giving 1.5 m; the
  // slowing to exp(-0.275), about 0.76, comes last.
  night.UpdateBits(0.5f);
  const Bit& b = night.bits[0];
  EXPECT_FLOAT_EQ(b.spin.x, 1.0f);
  EXPECT_FLOAT_EQ(b.position.y, 1.5f);
  EXPECT_NEAR(b.position.x, std::cos(1.0f) * 0.09f, 1e-6f);
  EXPECT_NEAR(b.position.z, 60.0f + std::sin(1.0f) * 0.09f, 1e-5f);
  EXPECT_FLOAT_EQ(b.velocity.y, std::exp(-0.275f));
}

TEST_F(ShotMarksTest, ALandingDropStainsAboutAThirdOfTheTimeAndTheSurvivorsKeepTheirOrder) {
  int stains = 0;
  const int drops = 400;
  for (int i = 0; i < drops; ++i) {
    night.bits.clear();
    night.marks.clear();
    // From 1 mm up, a single tick is enough to land the drop.
    night.bits.push_back(Falling(3, i, 0.001f));
    night.UpdateBits(kTick);
    EXPECT_TRUE(night.bits.empty());
    if (night.marks.empty()) continue;
    ++stains;
    const Mark& m = night.marks[0];
    EXPECT_EQ(m.kind, 0);
    EXPECT_NEAR(m.position.y, 0.004f, 1e-6f);
    EXPECT_EQ(m.normal, kUp);
    EXPECT_GE(m.variant, 0);
    EXPECT_LE(m.variant, 2);
  }
  // 0.35 of 400 drops is 140 stains; the tolerance admits about 108 to 172.
  EXPECT_NEAR(static_cast<float>(stains) / drops, 0.35f, 0.08f);

  // Chunks that land go; the rest keep their order.
  night.bits.clear();
  // Even ids are chunks, which end on landing, and odd ids are sprays, which fall on through, so
  // 1, 3, 5 and 7 must be left in that order.
  for (std::int32_t id = 0; id < 8; ++id) night.bits.push_back(Falling(id % 2 == 0 ? 4 : 5, id, 0.001f));
  night.UpdateBits(kTick);
  ASSERT_EQ(night.bits.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(night.bits[i].id, static_cast<std::int32_t>(2 * i + 1));
}

// ---- tracers, delayed sounds and the hit marker

TEST_F(ShotMarksTest, TracersGoByTheirLengthAndDelayedSoundsPlayOnce) {
  night.tracers.push_back({{0, 1, 60}, {0, 1, 3}, 0.0f});     // 57 m: 0.15 s
  // The long tracer covers 57 m in 0.15 s, or 380 m/s. At that speed 1 m would take under 0.003 s,
  // so the 0.05 s here is a least time for short tracers.
  night.tracers.push_back({{0, 1, 60}, {0, 1, 59}, 0.0f});    // 1 m: 0.05 s
  night.delayedSounds.push_back({0.1f, 24, -1.0f, 1.1f});
  night.delayedSounds.push_back({0.3f, 26, 0.0f, 1.0f});
  // The steps add up to 0.049, 0.051, 0.149, 0.151 and 0.351 s, which brackets both tracer lives
  // closely and passes the two sound delays of 0.1 s and 0.3 s.
  night.UpdateBits(0.049f);
  EXPECT_EQ(night.tracers.size(), 2u);
  night.UpdateBits(0.002f);
  ASSERT_EQ(night.tracers.size(), 1u);
  EXPECT_EQ(night.tracers[0].to.z, 3.0f);
  EXPECT_EQ(SetsPlayed(24), 0u);
  night.UpdateBits(0.098f);
  EXPECT_EQ(night.tracers.size(), 1u);
  EXPECT_EQ(SetsPlayed(24), 1u);
  night.UpdateBits(0.002f);
  EXPECT_TRUE(night.tracers.empty());
  ASSERT_EQ(night.delayedSounds.size(), 1u);
  night.UpdateBits(0.2f);
  EXPECT_TRUE(night.delayedSounds.empty());
  // Still one: a delayed sound leaves its list when it plays, so later updates do not repeat it.
  EXPECT_EQ(SetsPlayed(24), 1u);
  ASSERT_EQ(SetsPlayed(26), 1u);
  EXPECT_EQ(night.enemySounds.front().gain, -1.0f);
  EXPECT_EQ(night.enemySounds.front().scale, 1.1f);
}

TEST_F(ShotMarksTest, TheHitMarkerFallsFasterWithoutAKill) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "a kill" : "a hit");
    night.hitMarker = 1.0f;
    night.hitKilled = killed;
    const float span = killed ? 0.45f : 0.26f;
    // The fall is linear, so half the span leaves 0.5. The full span that follows would lead to
    // -0.5, and the marker must stop at 0.
    night.UpdateBits(span / 2.0f);
    EXPECT_NEAR(night.hitMarker, 0.5f, 1e-5f);
    night.UpdateBits(span);
    EXPECT_EQ(night.hitMarker, 0.0f);
  }
}

// ---- wounds

class WoundTest : public ShotMarksTest {
 protected:
  WoundTest() {
    // Four bones along the body's height; the last is not a body bone.
    doll.skeleton.names = {"SKL_000_WAIST", "SKL_010_HEAD", "SKL_020_L_THIGH", "SKL_030_HAND", "EXTRA_000_X"};
    doll.skeleton.parents = {-1, 0, 0, 0, 0};
    doll.skeleton.bindPositions = {{0, 1.0f, 0}, {0, 1.6f, 0}, {0.1f, 0.6f, 0}, {0.4f, 1.0f, 0}, {0, 1.2f, 0}};
    doll.skeleton.bindOffsets = doll.skeleton.bindPositions;
    night.dollModel = &doll;
    enemy.id = 21761;
    enemy.kind = 0;
    enemy.position = {0.0f, 0.0f, 70.0f};
    enemy.sink = 0.0f;
    // Picks the entry of night.poseSlots that holds this body's skinning matrices, one for each of
    // the five bones.
    enemy.poseSlot = 3;
    // Posed: the whole body lifted 0.1 m (each skinning matrix a translation).
    night.poseSlots[3].assign(5, glm::translate(glm::mat4(1.0f), {0.0f, 0.1f, 0.0f}));
  }
  // A shot along -z at height `y` and side `x` of the body.
  void Shoot(float x, float y, bool head = false) {
    night.AddWound(enemy, {x, y, 70.0f}, {0.0f, 0.0f, -1.0f}, head);
  }
  ModelEntry doll;
  Enemy enemy;
};

TEST_F(WoundTest, AWoundSitsOnTheNearestBodyBoneSizedByItsName) {
  struct Case {
    const char* name;
    float x, y;
    bool head;
    std::int32_t bone;  // -1: none
    float size;
  };
  // Shots are measured against the posed joints, 0.1 m above the bind positions: waist 1.1, head
  // 1.7, thigh 0.7. The shot at x 0.9 is 0.5 m from the hand, its nearest joint, so it leaves
  // nothing. The head flag changes the size, 0.1 for 0.13, but not the bone.
  const Case cases[] = {
      {"the waist", 0.0f, 1.12f, false, 0, 0.13f},   {"the head", 0.0f, 1.72f, false, 1, 0.1f},
      {"a thigh", 0.1f, 0.7f, false, 2, 0.08f},      {"a hand", 0.4f, 1.1f, false, 3, 0.055f},
      {"a head hit on the waist", 0.0f, 1.1f, true, 0, 0.1f}, {"beyond 0.35 m", 0.9f, 1.1f, false, -1, 0.0f},
      {"not a body bone", 0.0f, 1.3f, false, 0, 0.13f},  // the extra bone at 1.3 m is no "SKL_0" bone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enemy.wounds.clear();
    Shoot(c.x, c.y, c.head);
    if (c.bone < 0) {
      EXPECT_TRUE(enemy.wounds.empty());
      continue;
    }
    ASSERT_EQ(enemy.wounds.size(), 1u);
    const SurvivalNight::Wound& w = enemy.wounds[0];
    EXPECT_EQ(w.bone, c.bone);
    EXPECT_EQ(w.age, 0.0f);
    EXPECT_EQ(w.dripTime, 0.1f);
    // Placed back on the posed body the point lies 0.92 sizes out from the
    // posed joint, on the side the shot came from.
    const glm::mat4 world = night.EnemyMatrix(enemy, true);
    const glm::vec3 joint(world * night.poseSlots[3][static_cast<std::size_t>(c.bone)] *
                          glm::vec4(doll.skeleton.bindPositions[static_cast<std::size_t>(c.bone)], 1.0f));
    const glm::vec3 placed(world * night.poseSlots[3][static_cast<std::size_t>(c.bone)] * glm::vec4(w.offset, 1.0f));
    // For the waist that is 0.92 * 0.13, about 0.12 m.
    EXPECT_NEAR(glm::distance(placed, joint), 0.92f * c.size, 1e-4f);
    const glm::vec3 out(w.spread[0], w.spread[1], w.spread[2]);
    EXPECT_NEAR(glm::length(out), 1.0f, 1e-5f);
    // The first three values of spread are a direction in the body's own frame. The pose here only
    // shifts, so turning them by the world matrix is enough, and the division takes out any scale
    // in it.
    EXPECT_NEAR(glm::distance(placed, joint + 0.92f * c.size * glm::vec3(glm::mat3(world) * out) /
                                              glm::length(glm::mat3(world) * out)),
                0.0f, 1e-4f);
    // The fourth value is a random scale, from 0.8 to 1.2, or from 1.04 to 1.56 for a head hit.
    EXPECT_GE(w.spread[3], 0.8f * (c.head ? 1.3f : 1.0f));
    EXPECT_LE(w.spread[3], 1.2f * (c.head ? 1.3f : 1.0f));
  }
}

TEST_F(WoundTest, NoWoundWithoutAPosedBodyOrOnTheSpecialKindsAndTheEleventhDropsTheOldest) {
  for (const std::uint8_t kind : {std::uint8_t{3}, std::uint8_t{4}}) {
    enemy.kind = kind;
    Shoot(0.0f, 1.1f);
    EXPECT_TRUE(enemy.wounds.empty()) << int(kind);
  }
  // Each condition is restored before the next is broken, so that one cause at a time can account
  // for the missing wound.
  enemy.kind = 0;
  night.poseSlots[3].clear();
  Shoot(0.0f, 1.1f);
  EXPECT_TRUE(enemy.wounds.empty());
  // With identity matrices the joints return to their bind heights, which is why the shots below
  // aim at 1.0 for the waist and 1.6 for the head.
  night.poseSlots[3].assign(5, glm::mat4(1.0f));
  night.dollModel = nullptr;
  Shoot(0.0f, 1.1f);
  EXPECT_TRUE(enemy.wounds.empty());
  night.dollModel = &doll;

  for (int i = 0; i < 10; ++i) Shoot(0.0f, 1.0f);
  ASSERT_EQ(enemy.wounds.size(), 10u);
  // The age marks the front wound. Finding 0 there after the next shot shows that this one was
  // dropped, and bone 1 at the back shows that the new wound was appended.
  enemy.wounds[0].age = 3.0f;  // the oldest
  Shoot(0.0f, 1.6f);
  ASSERT_EQ(enemy.wounds.size(), 10u);
  EXPECT_EQ(enemy.wounds[0].age, 0.0f);
  EXPECT_EQ(enemy.wounds.back().bone, 1);
}

}  // namespace
}  // namespace hv::game
