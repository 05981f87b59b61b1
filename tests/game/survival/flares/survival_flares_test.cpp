// The player's flares on the test street: when a throw starts, the throw at
// 60 Hz ticks with its release (the flare's id, launch point, velocity,
// tumble, ground, sound and line), the flight against sums made here, the
// tumble against its angle formula, the bounce and the settling flat, the
// sparks against the night's random stream replayed here, the burn of
// enemies standing on a lying flare (its own timer, carried across flares,
// apart from the stride), the last second and the removal, the light a
// flare counts as, the hand poses beside the throw, the night's tick with
// the player down, and a night stopped and started again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/survival/flares/survival_flares.h"
#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using Enemy = SurvivalNight::Enemy;
using State = SurvivalNight::EnemyState;
constexpr float kTick = 1.0f / 60.0f;
constexpr std::uint8_t kThrowSet = 22, kBounceSet = 17;
constexpr std::uint8_t Code(State s) { return static_cast<std::uint8_t>(s); }

// The night's random stream replayed: x = 1664525 x + 1013904223 (mod 2^32),
// the value (x >> 8) / 2^24.
struct Stream {
  std::uint32_t x;
  float Next() {
    x = x * 1664525u + 1013904223u;
    return static_cast<float>(x >> 8) / 16777216.0f;
  }
};

// The view direction and up of a camera without roll, written out.
glm::vec3 ForwardOf(float yaw, float pitch) {
  return glm::normalize(glm::vec3(-std::cos(pitch) * std::sin(yaw), std::sin(pitch), -std::cos(pitch) * std::cos(yaw)));
}
glm::vec3 UpOf(float yaw, float pitch) {
  return glm::normalize(glm::vec3(std::sin(pitch) * std::sin(yaw), std::cos(pitch), std::sin(pitch) * std::cos(yaw)));
}

// The tumble of one tick: the angles `a` about x, then y, then z.
glm::quat Tumble(const glm::vec3& a) {
  const float cx = std::cos(a.x / 2), sx = std::sin(a.x / 2), cy = std::cos(a.y / 2), sy = std::sin(a.y / 2);
  const float cz = std::cos(a.z / 2), sz = std::sin(a.z / 2);
  glm::quat e;
  e.w = cx * cy * cz + sx * sy * sz;
  e.x = sx * cy * cz - cx * sy * sz;
  e.y = cx * sy * cz + sx * cy * sz;
  e.z = cx * cy * sz - sx * sy * cz;
  return e;
}

void ExpectNear(const glm::vec3& got, const glm::vec3& want, float tolerance, const std::string& what) {
  EXPECT_LE(glm::length(got - want), tolerance)
      << what << ": (" << got.x << " " << got.y << " " << got.z << ") for (" << want.x << " " << want.y << " "
      << want.z << ")";
}

class FlaresTest : public ::testing::Test {
 protected:
  FlaresTest() {
    night.Start(0, 1, NightStart::FirstWave);
    night.enemies.clear();
    night.bits.clear();
    night.enemySounds.clear();
    Stand(kOpen);
  }
  // The player's feet at `feet`; the tick camera at the eye looking along
  // `yaw` and `pitch`.
  void Stand(const glm::vec3& feet, float yaw = 0.0f, float pitch = 0.0f) {
    game.player->Warp(feet, yaw);
    game.player->body.position = feet;
    game.player->eye = feet + glm::vec3(0.0f, 1.6f, 0.0f);
    game.player->viewYaw = yaw;
    game.player->viewPitch = pitch;
    camera = Camera{};
    camera.position = game.player->eye;
    camera.yaw = yaw;
    camera.pitch = pitch;
  }
  // A landed flare lying at `position`, `age` s old.
  static Flare Lying(const glm::vec3& position, float age = 1.0f, std::int32_t id = 500) {
    Flare f;
    f.id = id;
    f.position = position;
    f.ground = position.y - 0.015f;
    f.age = age;
    f.sparkTimer = 100.0f;  // no sparks unless a test wants them
    f.landed = true;
    return f;
  }
  Enemy& Add(std::uint32_t id, const glm::vec3& feet, State state = State::Approaching) {
    Enemy e;
    e.id = id;
    e.position = feet;
    e.hp = e.maxHp = 100.0f;
    e.state = Code(state);
    e.sink = 0.0f;
    night.enemies.push_back(e);
    return night.enemies.back();
  }
  std::vector<SurvivalNight::EnemySound> Played(std::uint8_t set) const { return test::SoundsOfSet(night, set); }
  // Ticks of the throw until the clock is back at -1; the tick of the
  // release (counted from 1) and the tick of the end.
  struct ThrowTicks {
    int release = 0, end = 0;
  };
  ThrowTicks Throw() {
    ThrowTicks ticks;
    for (int t = 1; t <= 60 && night.flareTimer >= 0.0f; ++t) {
      const bool held = !night.flareReleased;
      night.litFlares.UpdateThrow(kTick, camera);
      if (held && night.flareReleased) ticks.release = t;
      if (night.flareTimer < 0.0f) ticks.end = t;
    }
    return ticks;
  }

  static constexpr glm::vec3 kOpen{0.0f, 0.0f, 90.0f};
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  Camera camera;
};

// ---- the throw

TEST_F(FlaresTest, AThrowStartsOnlyWithAFlareInHandAndTheThrowArmFree) {
  struct Case {
    const char* name;
    std::int32_t flares;
    bool dead;
    float timer;
    // Expected.
    float result, timerAfter;
  };
  const Case cases[] = {
      {"a flare carried", 1, false, -1.0f, -1.0f, 0.0f},
      {"none left", 0, false, -1.0f, -1.0f, -1.0f},
      {"after the fall", 2, true, -1.0f, -1.0f, -1.0f},
      {"a throw runs", 2, false, 0.3f, 0.3f, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.flares = c.flares;
    night.dead = c.dead;
    night.flareTimer = c.timer;
    night.flareReleased = true;
    EXPECT_EQ(night.litFlares.StartThrow(), c.result);
    EXPECT_EQ(night.flareTimer, c.timerAfter);
    EXPECT_EQ(night.flareReleased, c.timerAfter != 0.0f);
    EXPECT_EQ(night.flares, c.flares);  // the count falls at the release, not here
    EXPECT_TRUE(night.litFlares.empty());
  }
}

TEST_F(FlaresTest, TheFlareLeavesTheHandAt026sAndTheThrowEndsAt055s) {
  const float yaw = 0.4f, pitch = 0.2f;
  Stand(kOpen, yaw, pitch);
  night.flares = 1;
  night.nextId = 700;
  night.rngState = 0x1234567u;
  test::LogCapture log;
  ASSERT_EQ(night.litFlares.StartThrow(), -1.0f);
  const ThrowTicks ticks = Throw();

  // The clock is a sum of ticks in floats: the release at the first tick
  // whose sum reaches 0.26 s, the end at the first that reaches 0.55 s.
  ThrowTicks want;
  float sum = 0.0f;
  for (int t = 1; want.end == 0; ++t) {
    sum += kTick;
    if (want.release == 0 && sum >= 0.26f) want.release = t;
    if (sum >= 0.55f) want.end = t;
  }
  EXPECT_EQ(ticks.release, want.release);
  EXPECT_EQ(ticks.end, want.end);
  EXPECT_EQ(night.flareTimer, -1.0f);
  EXPECT_EQ(night.flares, 0);
  EXPECT_TRUE(night.flareReleased);

  ASSERT_EQ(night.litFlares.size(), 1u);
  const Flare& f = night.litFlares[0];
  EXPECT_EQ(f.id, 700);
  EXPECT_EQ(night.nextId, 701);
  const glm::vec3 forward = ForwardOf(yaw, pitch), up = UpOf(yaw, pitch);
  const glm::vec3 right = glm::normalize(glm::cross(forward, up));
  ExpectNear(f.position, camera.position + 0.5f * forward - 0.12f * right - 0.12f * up, 1e-5f, "launch");
  ExpectNear(f.velocity, 9.0f * forward + glm::vec3(0.0f, 4.2f, 0.0f), 1e-5f, "velocity");
  Stream stream{0x1234567u};
  const float a = stream.Next(), b = stream.Next();
  ExpectNear(f.spin, {(b - 0.5f) * 10.0f, 0.0f, (a - 0.5f) * 10.0f}, 1e-6f, "spin");
  EXPECT_EQ(f.ground, 0.0f);  // the street's height
  EXPECT_EQ(f.orientation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(f.age, 0.0f);
  EXPECT_EQ(f.life, 24.0f);
  EXPECT_EQ(f.sparkTimer, 0.0f);
  EXPECT_FALSE(f.landed);

  const std::vector<SurvivalNight::EnemySound> thrown = Played(kThrowSet);
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(thrown[0].gain, -4.0f);
  EXPECT_EQ(thrown[0].scale, 0.7f);
  EXPECT_EQ(thrown[0].at, glm::vec3(0.0f));  // played without a position
  EXPECT_EQ(log.LinesStartingWith("survival: a flare thrown"),
            std::vector<std::string>{"survival: a flare thrown (0 left)"});

  // The button again: no flare left, nothing starts.
  EXPECT_EQ(night.litFlares.StartThrow(), -1.0f);
  EXPECT_EQ(night.flareTimer, -1.0f);
}

TEST_F(FlaresTest, TheLaunchPointAndTheGroundTheFlareFallsTo) {
  // A step 0.3 m high 6 m ahead of a player at z 90 looking along -z.
  street.AddToCollision({{{-2.0f, 0.0f, 82.0f}, {2.0f, 0.3f, 86.0f}}});
  const glm::vec3 tip{0.4f, 1.1f, 89.5f};
  struct Case {
    const char* name;
    glm::vec3 feet;
    bool outside, tipValid;
    bool fromTip;
    float ground;
  };
  const Case cases[] = {
      {"from the eyes", kOpen, false, true, false, 0.3f},
      {"seen from outside", kOpen, true, true, true, 0.3f},
      {"seen from outside, no tip drawn", kOpen, true, false, false, 0.3f},
      // Off the street nothing is found below: the player's height.
      {"no ground ahead", {60.0f, 0.25f, 90.0f}, false, false, false, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.litFlares.Clear();
    Stand(c.feet);
    game.freeCamera = c.outside;
    night.flareTipPoint = tip;
    night.flareTipValid = c.tipValid;
    night.flares = 1;
    night.litFlares.StartThrow();
    Throw();
    ASSERT_EQ(night.litFlares.size(), 1u);
    const Flare& f = night.litFlares[0];
    // The arms' camera is the player's own eye seen from outside.
    const Camera arms = night.ArmsCamera(camera);
    const glm::vec3 forward = arms.Forward(), up = arms.Up();
    const glm::vec3 right = glm::normalize(glm::cross(forward, up));
    const glm::vec3 want = c.fromTip ? tip : arms.position + 0.5f * forward - 0.12f * right - 0.12f * up;
    ExpectNear(f.position, want, 1e-5f, "launch");
    EXPECT_NEAR(f.ground, c.ground, 1e-5f);
  }
  game.freeCamera = false;
}

// ---- the flight

TEST_F(FlaresTest, AFlightFollowsGravityAndItsTumbleTickByTick) {
  Flare f;
  f.id = 3;
  f.position = {0.0f, 2.0f, 90.0f};
  f.velocity = {1.5f, 3.0f, -6.0f};
  f.spin = {4.0f, 0.0f, -2.5f};
  f.ground = 0.0f;
  f.sparkTimer = 100.0f;
  night.litFlares.Place(f);

  glm::vec3 p = f.position, v = f.velocity;
  glm::quat q(1.0f, 0.0f, 0.0f, 0.0f);
  for (int t = 1; t <= 20; ++t) {
    night.litFlares.Update(kTick);
    v.y -= 9.8f * kTick;
    p += v * kTick;
    q = glm::normalize(q * Tumble(f.spin * kTick));
    const Flare& now = night.litFlares[0];
    SCOPED_TRACE(t);
    EXPECT_FLOAT_EQ(now.position.x, p.x);
    EXPECT_FLOAT_EQ(now.position.y, p.y);
    EXPECT_FLOAT_EQ(now.position.z, p.z);
    EXPECT_FLOAT_EQ(now.velocity.y, v.y);
    EXPECT_NEAR(std::abs(glm::dot(now.orientation, q)), 1.0f, 1e-5f);
    EXPECT_NEAR(now.age, t * kTick, 1e-5f);
    EXPECT_FALSE(now.landed);
  }
}

TEST_F(FlaresTest, ALandingBouncesAbove15msAndSettlesFlatAtOrBelow) {
  // Tipped 30 degrees nose-down and turned 50 degrees about the vertical.
  const glm::quat tilted =
      glm::angleAxis(0.87266f, glm::vec3(0.0f, 1.0f, 0.0f)) * glm::angleAxis(0.5236f, glm::vec3(1.0f, 0.0f, 0.0f));
  struct Case {
    const char* name;
    float fall;  // m/s downward after the tick's gravity
    bool bounces;
  };
  const Case cases[] = {{"falling at 3 m/s", 3.0f, true}, {"at 1.51 m/s", 1.51f, true}, {"at 1.49 m/s", 1.49f, false},
                        {"at 0.2 m/s", 0.2f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.litFlares.Clear();
    night.enemySounds.clear();
    Flare f;
    f.position = {1.0f, 0.016f, 80.0f};  // 1 mm above where it lies
    f.velocity = {2.0f, -c.fall + 9.8f * kTick, -1.0f};
    f.orientation = tilted;
    f.spin = c.bounces ? glm::vec3(2.0f, 0.0f, -3.0f) : glm::vec3(0.0f);
    f.ground = 0.0f;
    f.sparkTimer = 100.0f;
    night.litFlares.Place(f);
    night.litFlares.Update(kTick);
    const Flare& now = night.litFlares[0];
    EXPECT_FLOAT_EQ(now.position.y, 0.015f);
    EXPECT_EQ(now.landed, !c.bounces);
    const std::vector<SurvivalNight::EnemySound> bounce = Played(kBounceSet);
    if (c.bounces) {
      const float vy = f.velocity.y - 9.8f * kTick;
      EXPECT_FLOAT_EQ(now.velocity.x, 2.0f * 0.35f);
      EXPECT_FLOAT_EQ(now.velocity.z, -1.0f * 0.35f);
      EXPECT_FLOAT_EQ(now.velocity.y, vy * -0.25f);
      ExpectNear(now.spin, f.spin * 0.4f, 1e-6f, "spin");
      ASSERT_EQ(bounce.size(), 1u);
      ExpectNear(bounce[0].at, now.position, 1e-6f, "the bounce's sound");
      EXPECT_EQ(bounce[0].gain, -2.0f);
      EXPECT_EQ(bounce[0].scale, 1.15f);
    } else {
      EXPECT_TRUE(bounce.empty());
      // Lying flat: its y up, its z along the heading it had on the ground.
      const glm::vec3 was = tilted * glm::vec3(0.0f, 0.0f, 1.0f);
      const glm::vec3 heading = glm::normalize(glm::vec3(was.x + 0.001f, 0.0f, was.z));
      ExpectNear(now.orientation * glm::vec3(0.0f, 0.0f, 1.0f), heading, 1e-5f, "z");
      ExpectNear(now.orientation * glm::vec3(0.0f, 1.0f, 0.0f), {0.0f, 1.0f, 0.0f}, 1e-5f, "y");
      ExpectNear(now.orientation * glm::vec3(1.0f, 0.0f, 0.0f), glm::cross(glm::vec3(0, 1, 0), heading), 1e-5f,
                 "x");
      // Lying, it stays put.
      const glm::vec3 at = now.position;
      night.litFlares.Update(kTick);
      EXPECT_EQ(night.litFlares[0].position, at);
    }
  }
}

// ---- sparks

// The sparks one spray of a flare at `rng` makes, worked out here.
std::vector<Bit> SprayOf(const Flare& f, std::uint32_t rng, std::int32_t firstId, float& timer) {
  Stream s{rng};
  timer = 0.025f + 0.025f * s.Next();
  const int count = s.Next() < 0.45f ? 3 : 2;
  const glm::vec3 axis = f.orientation * glm::vec3(0.0f, 0.0f, 1.0f);
  std::vector<Bit> out;
  for (int i = 0; i < count; ++i) {
    const float r1 = s.Next(), r2 = s.Next(), r3 = s.Next(), r4 = s.Next(), r5 = s.Next();
    Bit b;
    b.kind = 4;
    b.id = firstId + i;
    b.position = f.position + 0.105f * axis + glm::vec3(0.0f, 0.01f, 0.0f);
    b.velocity = (1.2f + 1.8f * r4) * axis + glm::vec3((r3 - 0.5f) * 2.4f, 2.2f * r2 + 1.6f, (r1 - 0.5f) * 2.4f);
    b.floor = f.ground;
    b.lifetime = 0.28f + 0.36f * r5;
    out.push_back(b);
  }
  return out;
}

TEST_F(FlaresTest, ASprayOfTwoOrThreeSparksLeavesTheTipWithFiveDrawsEach) {
  Flare f = Lying({2.0f, 0.015f, 85.0f}, 3.0f);
  f.orientation = glm::angleAxis(1.1f, glm::vec3(0.0f, 1.0f, 0.0f));
  f.sparkTimer = kTick;  // due this tick
  bool two = false, three = false;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    night.litFlares.Clear();
    night.bits.clear();
    night.litFlares.Place(f);
    night.rngState = seed * 0x9E3779B9u;
    night.nextId = 40;
    float timer = 0.0f;
    Flare aged = f;
    aged.age += kTick;
    const std::vector<Bit> want = SprayOf(aged, night.rngState, 40, timer);
    night.litFlares.Update(kTick);
    ASSERT_EQ(night.bits.size(), want.size());
    two = two || want.size() == 2;
    three = three || want.size() == 3;
    EXPECT_FLOAT_EQ(night.litFlares[0].sparkTimer, timer);
    for (std::size_t i = 0; i < want.size(); ++i) {
      const Bit& got = night.bits[i];
      EXPECT_EQ(got.kind, 4);
      EXPECT_EQ(got.id, want[i].id);
      ExpectNear(got.position, want[i].position, 1e-5f, "position");
      ExpectNear(got.velocity, want[i].velocity, 1e-5f, "velocity");
      EXPECT_EQ(got.floor, want[i].floor);
      EXPECT_FLOAT_EQ(got.lifetime, want[i].lifetime);
      EXPECT_EQ(got.age, 0.0f);
      EXPECT_EQ(got.size, 1.0f);
      EXPECT_EQ(got.spin, glm::vec3(0.0f));
      EXPECT_EQ(got.orientation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
    EXPECT_EQ(night.nextId, 40 + static_cast<std::int32_t>(want.size()));
  }
  EXPECT_TRUE(two && three);
}

TEST_F(FlaresTest, SparksComeEveryFewHundredthsOfASecondUntil23s) {
  // A fresh flare sprays on its first tick and again each time its timer runs out.
  Flare f = Lying({0.0f, 0.015f, 85.0f}, 0.0f);
  f.sparkTimer = 0.0f;
  night.litFlares.Place(f);
  int sprays = 0;
  std::size_t bits = 0;
  for (int t = 0; t < 60; ++t) {
    const float before = night.litFlares[0].sparkTimer;
    night.litFlares.Update(kTick);
    if (night.bits.size() != bits) {
      ++sprays;
      EXPECT_LE(before - kTick, 0.0f) << t;
      EXPECT_GE(night.litFlares[0].sparkTimer, 0.025f);
      EXPECT_LT(night.litFlares[0].sparkTimer, 0.05f);
    } else {
      EXPECT_GT(before - kTick, 0.0f) << t;
    }
    bits = night.bits.size();
  }
  // A spray at most every 0.05 s and at least every 0.025 s: a tick of
  // 1/60 s sees one on every second or third tick.
  EXPECT_GE(sprays, 20);
  EXPECT_LE(sprays, 30);

  // From 23 s on: no spray and no draw of the random stream.
  for (const float age : {22.99f, 23.5f}) {
    SCOPED_TRACE(age);
    night.litFlares.Clear();
    night.bits.clear();
    Flare old = Lying({0.0f, 0.015f, 85.0f}, age);
    old.sparkTimer = 0.0f;
    night.litFlares.Place(old);
    const std::uint32_t rng = night.rngState;
    night.litFlares.Update(kTick);
    EXPECT_TRUE(night.bits.empty());
    EXPECT_EQ(night.rngState, rng);
  }
}

// ---- the burn

TEST_F(FlaresTest, EnemiesStandingOnALyingFlareTake12Every05s) {
  const glm::vec3 at{0.0f, 0.015f, 85.0f};
  struct Case {
    const char* name;
    glm::vec3 feet;
    State state = State::Approaching;
    bool landed = true;
    float age = 1.0f;
    bool burns = true;
  };
  const Case cases[] = {
      {"on it", at},
      {"1.29 m off", at + glm::vec3(1.29f, 0.0f, 0.0f)},
      {"1.31 m off", at + glm::vec3(0.0f, 0.0f, -1.31f), State::Approaching, true, 1.0f, false},
      {"3 m above it (the ground plane only)", at + glm::vec3(0.5f, 3.0f, 0.5f)},
      {"staggered", at, State::Staggered},
      {"dead", at, State::Dead, true, 1.0f, false},
      {"a flare still flying", at, State::Approaching, false, 1.0f, false},
      {"in the flare's last second", at, State::Approaching, true, 23.2f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    night.litFlares.Clear();
    Flare f = Lying(at, c.age);
    if (!c.landed) {
      // Rising straight up over the enemy for the whole half second.
      f.landed = false;
      f.velocity = {0.0f, 5.0f, 0.0f};
      f.ground = at.y - 5.0f;
    }
    night.litFlares.Place(f);
    Add(21761, c.feet, c.state);
    // The timer is a sum of ticks: the burn comes on the first tick at which
    // it reaches 0.5 s.
    int want = 0;
    float sum = 0.0f;
    while (sum < 0.5f) {
      sum += kTick;
      ++want;
    }
    int burnt = 0;
    for (int t = 1; t <= want; ++t) {
      night.litFlares.Update(kTick);
      if (night.enemies[0].hp < 100.0f && burnt == 0) burnt = t;
    }
    const Enemy& e = night.enemies[0];
    if (c.burns) {
      EXPECT_EQ(burnt, want);
      EXPECT_FLOAT_EQ(e.hp, 88.0f);
      EXPECT_EQ(e.flareBurn, 0.0f);
      ExpectNear(e.lastHitPoint, c.feet + glm::vec3(0.0f, 0.8f, 0.0f), 1e-6f, "hit point");
      ExpectNear(e.lastHitDirection, {0.0f, 1.0f, 0.0f}, 1e-6f, "hit direction");
      EXPECT_FALSE(e.lastHitHead);
    } else {
      EXPECT_EQ(burnt, 0);
      EXPECT_EQ(e.hp, 100.0f);
      EXPECT_EQ(e.flareBurn, 0.0f);
    }
  }
}

TEST_F(FlaresTest, TheBurnTimerIsCarriedAcrossFlaresAndKeptApartFromTheStride) {
  // 0.3 s on a flare at its end, then onto a fresh one: the burn comes 0.5 s
  // of standing after the first step on, not 0.5 s after the second flare.
  const glm::vec3 feet{0.0f, 0.0f, 85.0f};
  Enemy& e = Add(21761, feet);
  e.stridePhase = 0.7f;
  night.litFlares.Place(Lying(feet + glm::vec3(0.0f, 0.015f, 0.0f), 24.0f - 0.3f, 1));
  int ticks = 0;
  while (!night.litFlares.empty()) {
    night.litFlares.Update(kTick);
    ++ticks;
  }
  const float stood = night.enemies[0].flareBurn;
  EXPECT_GT(stood, 0.28f);
  EXPECT_EQ(night.enemies[0].hp, 100.0f);
  EXPECT_EQ(night.enemies[0].stridePhase, 0.7f);  // the stride is not the burn's timer
  night.litFlares.Place(Lying(feet + glm::vec3(0.3f, 0.015f, 0.0f), 0.0f, 2));
  int more = 0;
  while (night.enemies[0].hp == 100.0f && more < 60) {
    night.litFlares.Update(kTick);
    ++more;
  }
  EXPECT_FLOAT_EQ(night.enemies[0].hp, 88.0f);
  EXPECT_NEAR(stood + more * kTick, 0.5f, kTick);
  EXPECT_LT(more * kTick, 0.25f);
}

TEST_F(FlaresTest, AWalkersStrideIsTheSameWithAndWithoutABurningFlareBesideIt) {
  // A doll walking toward the player, with and without a flare at its feet,
  // through the enemies' own tick; each tick then the flares'.
  Stand(kOpen);
  struct Run {
    std::vector<float> strides;
    float hp = 0.0f;
  };
  const auto walk = [&](bool flare) {
    night.enemies.clear();
    night.litFlares.Clear();
    Enemy& e = Add(21761, kOpen + glm::vec3(0.0f, 0.0f, -10.0f));
    e.speed = SurvivalNight::KindRow(0).speed;
    e.hesitateCheck = 1000.0f;
    if (flare) night.litFlares.Place(Lying(e.position + glm::vec3(0.0f, 0.015f, 0.0f)));
    Run run;
    for (int t = 0; t < 29; ++t) {  // up to the tick before the first burn
      night.UpdateEnemies(kTick);
      night.litFlares.Update(kTick);
      run.strides.push_back(night.enemies[0].stridePhase);
    }
    run.hp = night.enemies[0].hp;
    return run;
  };
  const Run plain = walk(false), burning = walk(true);
  EXPECT_GT(plain.strides.back(), plain.strides.front());  // it walks
  EXPECT_EQ(burning.strides, plain.strides);
  EXPECT_NEAR(night.enemies[0].flareBurn, 29 * kTick, 1e-5f);
  EXPECT_EQ(burning.hp, plain.hp);
}

// ---- the last second, the removal and the light

TEST_F(FlaresTest, InItsLastSecondAFlareStillBurnsEnemiesAndGoesAfter24s) {
  const glm::vec3 a{0.0f, 0.015f, 85.0f};
  night.litFlares.Place(Lying(a, 23.5f - kTick, 1));
  night.litFlares.Place(Lying(a + glm::vec3(3.0f, 0.0f, 0.0f), 2.0f, 2));
  night.litFlares.Place(Lying(a + glm::vec3(-3.0f, 0.0f, 0.0f), 23.9f, 3));
  night.litFlares.Place(Lying(a + glm::vec3(0.0f, 0.0f, 3.0f), 1.0f, 4));
  Enemy& e = Add(21761, {0.0f, 0.0f, 85.0f});
  e.flareBurn = 0.49f;
  night.litFlares.Update(kTick);
  // At 23.5 s: it lies there, counts as no light, but still burns.
  ASSERT_EQ(night.litFlares.size(), 4u);
  EXPECT_NEAR(night.litFlares[0].age, 23.5f, 1e-5f);
  EXPECT_FALSE(night.litFlares[0].Burning());
  EXPECT_EQ(night.litFlares.BurningNear(a) != nullptr, true);  // flare 2, 3 m off, burns
  EXPECT_EQ(night.litFlares.BurningNear(a)->id, 2);
  EXPECT_FLOAT_EQ(night.enemies[0].hp, 88.0f);

  // The third goes first (after 24 s), the others keep their order.
  int ticks = 0;
  while (night.litFlares.size() == 4u && ticks < 60) {
    night.litFlares.Update(kTick);
    ++ticks;
  }
  std::vector<std::int32_t> ids;
  for (const Flare& f : night.litFlares) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 4}));
  EXPECT_NEAR(23.9f + (ticks + 1) * kTick, 24.0f, 1.5f * kTick);
  while (night.litFlares.size() == 3u && ticks < 120) {
    night.litFlares.Update(kTick);
    ++ticks;
  }
  ids.clear();
  for (const Flare& f : night.litFlares) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 4}));
}

TEST_F(FlaresTest, ABurningFlareCountsAsLightWithin12m) {
  const glm::vec3 p{0.0f, 1.0f, 90.0f};
  struct Case {
    const char* name;
    glm::vec3 offset;
    float age;
    bool near;
  };
  const Case cases[] = {
      {"11.99 m ahead", {0.0f, 0.0f, -11.99f}, 5.0f, true},
      {"12.01 m ahead", {0.0f, 0.0f, -12.01f}, 5.0f, false},
      {"5 m off and 11 m below: 12.08 m", {5.0f, -11.0f, 0.0f}, 5.0f, false},
      {"5 m off and 10.8 m below: 11.90 m", {5.0f, -10.8f, 0.0f}, 5.0f, true},
      {"aged 22.99 s", {1.0f, 0.0f, 0.0f}, 22.99f, true},
      {"in its last second", {1.0f, 0.0f, 0.0f}, 23.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.litFlares.Clear();
    night.litFlares.Place(Lying(p + c.offset, c.age));
    EXPECT_EQ(night.litFlares.BurningNear(p) != nullptr, c.near);
  }
  // The first in throw order that burns and is near, not the nearest.
  night.litFlares.Clear();
  night.litFlares.Place(Lying(p + glm::vec3(0.0f, 0.0f, -2.0f), 23.5f, 1));
  night.litFlares.Place(Lying(p + glm::vec3(0.0f, 0.0f, -9.0f), 3.0f, 2));
  night.litFlares.Place(Lying(p + glm::vec3(0.0f, 0.0f, -1.0f), 3.0f, 3));
  ASSERT_NE(night.litFlares.BurningNear(p), nullptr);
  EXPECT_EQ(night.litFlares.BurningNear(p)->id, 2);
}

TEST_F(FlaresTest, AShyEnemyBesideABurningFlareNearlyStops) {
  // The enemies' own tick reads the flares: 0.08 of the speed by a burning
  // one, the street's 1.25 once it is in its last second.
  const glm::vec3 feet{0.0f, 0.0f, 100.0f};  // behind the player, out of the flashlight's beam
  for (const auto& [age, scale] : {std::pair{5.0f, 0.08f}, std::pair{23.2f, 1.25f}}) {
    SCOPED_TRACE(age);
    night.enemies.clear();
    night.litFlares.Clear();
    Enemy& e = Add(21761, feet);
    e.affix = enemy_affix::kShy;
    e.speed = 1.0f;
    e.hesitateCheck = 1000.0f;
    night.litFlares.Place(Lying(feet + glm::vec3(4.0f, 0.015f, 0.0f), age));
    night.UpdateEnemies(kTick);
    EXPECT_FLOAT_EQ(night.enemies[0].speedScale, scale);
  }
}

// ---- the hands beside the throw

TEST_F(FlaresTest, TheThrowingHandOpensFromTheGripAfterTheRelease) {
  FingerPose grip;
  grip.fingers = {glm::vec4(0.1f, 0.5f, 0.6f, 0.4f), glm::vec4(-0.05f, 0.9f, 1.1f, 0.7f),
                  glm::vec4(0.0f, 1.0f, 1.2f, 0.8f), glm::vec4(0.05f, 1.1f, 1.2f, 0.8f),
                  glm::vec4(0.1f, 1.2f, 1.1f, 0.7f)};
  grip.set = true;
  // The open hand: the fingers straight, the thumb spread out.
  const glm::vec4 thumb(0.35f, 0.0f, 0.0f, 0.0f), straight(0.0f);
  struct Case {
    float t, open;
  };
  // smoothstep((t - 0.26) / 0.07): 0.295 s is half way.
  const Case cases[] = {{-1.0f, 0.0f}, {0.1f, 0.0f}, {0.26f, 0.0f}, {0.295f, 0.5f}, {0.33f, 1.0f}, {0.5f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    FingerPose out;
    SurvivalFlares::ThrowFingers(grip, c.t, out);
    EXPECT_TRUE(out.set);
    for (std::size_t f = 0; f < 5; ++f) {
      const glm::vec4 open = f == 0 ? thumb : straight;
      const glm::vec4 want = grip.fingers[f] + (open - grip.fingers[f]) * c.open;
      EXPECT_LE(glm::length(out.fingers[f] - want), 1e-5f) << "finger " << f;
    }
  }
  FingerPose pipe;
  SurvivalFlares::PipeFingers(grip, pipe);
  EXPECT_TRUE(pipe.set);
  EXPECT_EQ(pipe.fingers, grip.fingers);

  // A rig without fingers leaves what the caller had.
  FingerPose marked;
  marked.fingers[2] = glm::vec4(9.0f);
  FingerPose a = marked, b = marked;
  SurvivalFlares::ThrowFingers(FingerPose{}, 0.4f, a);
  SurvivalFlares::PipeFingers(FingerPose{}, b);
  EXPECT_EQ(a.fingers, marked.fingers);
  EXPECT_FALSE(a.set);
  EXPECT_EQ(b.fingers, marked.fingers);

  // The night's pair read the handgun's grip and the throw's clock.
  night.armory.guns[1].fingers = grip;
  night.flareTimer = 0.295f;
  FingerPose viaNight, direct;
  night.FlareThrowFingers(viaNight);
  SurvivalFlares::ThrowFingers(grip, 0.295f, direct);
  EXPECT_EQ(viaNight.fingers, direct.fingers);
  night.PipeStrikeFingers(viaNight);
  EXPECT_EQ(viaNight.fingers, grip.fingers);
}

// ---- through the night's tick and its start

TEST_F(FlaresTest, WhileThePlayerIsDownTheThrowWaitsAndThrownFlaresBurnOn) {
  InputState input;
  night.flares = 2;
  night.litFlares.StartThrow();
  night.Update(kTick, input, camera);
  EXPECT_NEAR(night.flareTimer, kTick, 1e-6f);
  night.litFlares.Place(Lying({0.0f, 0.015f, 80.0f}, 1.0f));
  Flare flying;
  flying.position = {0.0f, 3.0f, 80.0f};
  flying.velocity = {0.0f, 1.0f, -2.0f};
  flying.sparkTimer = 100.0f;
  night.litFlares.Place(flying);
  Enemy& e = Add(21761, {0.0f, 0.0f, 80.0f});
  e.flareBurn = 0.45f;

  night.dead = true;
  night.waveState = WaveState::Fallen;
  const float timer = night.flareTimer;
  for (int t = 0; t < 6; ++t) night.Update(kTick, input, camera);
  EXPECT_EQ(night.flareTimer, timer);
  EXPECT_FALSE(night.flareReleased);
  ASSERT_EQ(night.litFlares.size(), 2u);
  EXPECT_NEAR(night.litFlares[0].age, 1.0f + 6 * kTick, 1e-5f);
  EXPECT_LT(night.litFlares[1].position.z, 80.0f - 0.15f);  // flying on
  EXPECT_LT(night.enemies[0].hp, 100.0f);                  // burnt while the player lay there
}

TEST_F(FlaresTest, ANightStoppedAndStartedAgainLeavesNoFlareInTheWorld) {
  night.flares = 2;
  night.litFlares.StartThrow();
  Throw();
  ASSERT_EQ(night.litFlares.size(), 1u);
  ASSERT_EQ(night.flares, 1);
  night.Stop();
  EXPECT_TRUE(night.litFlares.empty());
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_TRUE(night.litFlares.empty());
  EXPECT_EQ(night.flares, 0);  // a new night's count
  EXPECT_EQ(night.flareTimer, -1.0f);
  EXPECT_FALSE(night.flareReleased);
}

}  // namespace
}  // namespace hv::game
