// The survival enemies' tick on the test street: gathering round a fallen
// player, the perched crawler's pounce, the scream, the doll's pauses,
// Nerith's pace and sounds, the crawler's leap and grab, the blows' timing,
// the stagger, a hop down broken off or stopped, the corpse from its fall
// to its removal, the frozen street, spacing and bounds, the speed scale,
// side-steps, thin walls at low tick rates, the recoil spring, wound drips,
// split crawlers and the ghost's catch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "support/common/log_capture.h"
#include "support/game/running_demos.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

constexpr float kTick = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;
using State = SurvivalNight::EnemyState;
using Enemy = SurvivalNight::Enemy;

constexpr std::uint8_t Code(State s) { return static_cast<std::uint8_t>(s); }
float Flat(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

class EnemyUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WarpPlayer(kPlayer);
    night.Start(0, 1, NightStart::FirstWave);
    night.waveState = WaveState::Fighting;
    night.enemiesLeft = 0;
    night.enemies.clear();
    night.tickSoundSets.clear();
  }
  // A risen enemy of `kind` at `position` facing the player.
  static Enemy Make(std::uint32_t id, std::uint8_t kind, glm::vec3 position, State state = State::Approaching) {
    const SurvivalNight::EnemyKind& row = SurvivalNight::KindRow(kind);
    Enemy e;
    e.id = id;
    e.kind = kind;
    e.position = position;
    e.yaw = std::atan2(kPlayer.x - position.x, kPlayer.z - position.z);
    e.hp = e.maxHp = row.hp;
    e.speed = row.speed;
    e.damage = row.damage;
    e.state = Code(state);
    e.sink = 0.0f;
    e.hesitateCheck = 1000.0f;  // no pauses unless a test wants them
    e.headPoint = position + glm::vec3(0.0f, 1.6f, 0.0f);
    return e;
  }
  // The player stands at `feet` with the eye 1.6 m above them.
  void WarpPlayer(const glm::vec3& feet) {
    game.player->Warp(feet, 0.0f);
    game.player->eye = feet + glm::vec3(0.0f, 1.6f, 0.0f);
  }
  Enemy& Add(Enemy e) {
    night.enemies.push_back(std::move(e));
    return night.enemies.back();
  }
  void Step(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) {
      night.clock += kTick;
      night.UpdateEnemies(kTick);
    }
  }
  static int Ticks(float seconds) { return static_cast<int>(std::lround(seconds / kTick)); }
  // The night of a street of its own, fought with no enemy left to come, and
  // its player at `feet` with the eye 1.6 m above them.
  static SurvivalNight& FightingNightOn(test::NightStreet& own, const glm::vec3& feet) {
    own.game.player->Warp(feet, 0.0f);
    own.game.player->eye = feet + glm::vec3(0.0f, 1.6f, 0.0f);
    SurvivalNight& n = own.Night();
    n.Start(0, 1, NightStart::FirstWave);
    n.waveState = WaveState::Fighting;
    n.enemiesLeft = 0;
    return n;
  }
  // A street of its own with a 1.4 m ledge across z 79..81 and the player at
  // `feet` looking along -z; one doll (id 4) hopping down off the ledge
  // towards x 2 is watched 0.35 s, which leaves it halfway down, 0.5 of the
  // hop along and 1.2 m up its arc. Returns that street's night.
  static SurvivalNight& HalfwayDownTheLedge(test::NightStreet& own, const glm::vec3& feet) {
    own.AddToCollision({{{-1.0f, 0.0f, 79.0f}, {0.5f, 1.4f, 81.0f}}});
    own.game.player->Warp(feet, 0.0f);
    own.game.player->eye = feet + glm::vec3(0.0f, 1.6f, 0.0f);
    own.game.player->viewYaw = own.game.player->viewPitch = 0.0f;
    SurvivalNight& n = own.Night();
    n.Start(0, 1, NightStart::FirstWave);
    n.waveState = WaveState::Fighting;
    n.enemiesLeft = 0;
    Enemy hopper = Make(4, 0, {0.0f, 1.4f, 80.0f});
    hopper.detour = 0.0f;
    hopper.lungeFrom = hopper.position;
    hopper.lungeTo = {2.0f, 0.0f, 80.0f};
    hopper.attackCooldown = 100.0f;
    n.enemies = {hopper};
    for (int i = 0; i < Ticks(0.35f); ++i) {
      n.clock += kTick;
      n.UpdateEnemies(kTick);
    }
    return n;
  }
  std::size_t Sounds(std::uint8_t set) const {
    return static_cast<std::size_t>(std::count(night.tickSoundSets.begin(), night.tickSoundSets.end(), set));
  }

  static constexpr glm::vec3 kPlayer{0.0f, 0.0f, 60.0f};
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
};

// ---- approaching

TEST_F(EnemyUpdateTest, AroundAFallenPlayerEachGathersAtItsOwnDistanceAndNoneAttacks) {
  night.dead = true;
  Add(Make(3, 0, {0.0f, 0.0f, 70.0f}));   // 3 mod 3 = 0: 1.6 m
  Add(Make(4, 0, {-10.0f, 0.0f, 60.0f}));  // 1: 2.0 m
  Add(Make(5, 0, {0.0f, 0.0f, 50.0f}));   // 2: 2.4 m
  for (int i = 0; i < Ticks(30.0f); ++i) {
    Step();
    for (const Enemy& e : night.enemies) ASSERT_NE(e.state, Code(State::Attacking)) << e.id;
  }
  ASSERT_EQ(night.enemies.size(), 3u);
  EXPECT_NEAR(Flat(night.enemies[0].position, kPlayer), 1.6f, 0.03f);
  EXPECT_NEAR(Flat(night.enemies[1].position, kPlayer), 2.0f, 0.03f);
  EXPECT_NEAR(Flat(night.enemies[2].position, kPlayer), 2.4f, 0.03f);
  EXPECT_TRUE(night.playerHits.empty());
}

TEST_F(EnemyUpdateTest, APerchedCrawlerPouncesNearOrLateButNeverBeforeItsCooldown) {
  struct Case {
    const char* name;
    float distance, perchTime, cooldown;
    std::int32_t left;  // enemies of the wave still to spawn
    float pouncesAfter;  // seconds, negative: not within 2 s
  };
  const Case cases[] = {
      {"within 9 m", 8.5f, 0.0f, 0.0f, 5, 0.0f},
      {"beyond 9 m", 10.0f, 0.0f, 0.0f, 0, -1.0f},
      {"late, wave spawned", 15.0f, 20.5f, 0.0f, 0, 0.0f},
      {"late, wave still spawning", 15.0f, 20.5f, 0.0f, 1, -1.0f},
      {"cooling down", 8.5f, 0.0f, 0.5f, 5, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    night.enemiesLeft = c.left;
    Enemy e = Make(7, 1, {0.0f, 0.0f, 60.0f + c.distance});
    e.perched = true;
    e.perchTime = c.perchTime;
    e.attackCooldown = c.cooldown;
    Add(e);
    int ticks = 0;
    while (night.enemies[0].state != Code(State::Attacking) && ticks < Ticks(2.0f)) {
      Step();
      ++ticks;
    }
    if (c.pouncesAfter < 0.0f) {
      EXPECT_EQ(night.enemies[0].state, Code(State::Approaching));
      EXPECT_TRUE(night.enemies[0].perched);
      continue;
    }
    EXPECT_NEAR(ticks * kTick, c.pouncesAfter, 2.5f * kTick);
    const Enemy& pounced = night.enemies[0];
    EXPECT_FALSE(pounced.perched);
    EXPECT_FLOAT_EQ(pounced.lungeTime, 0.5f);
    EXPECT_FLOAT_EQ(pounced.lungeReach, 9.5f);
    EXPECT_NEAR(pounced.stateTime, 0.4f * SurvivalNight::KindRow(1).windUp, 1e-5f);
  }
}

TEST_F(EnemyUpdateTest, APounceFromAfarLeapsHalfASecondAndReachesNineAndAHalfMetres) {
  Enemy e = Make(7, 1, {0.0f, 0.0f, 75.0f});
  e.perched = true;
  e.perchTime = 21.0f;
  Add(e);
  Step();
  ASSERT_EQ(night.enemies[0].state, Code(State::Attacking));
  const glm::vec3 from = night.enemies[0].lungeFrom;
  const float windUp = SurvivalNight::KindRow(1).windUp;
  float farthest = 0.0f, flightStart = -1.0f, flightEnd = -1.0f;
  for (int i = 0; i < Ticks(1.5f); ++i) {
    const glm::vec3 before = night.enemies[0].position;
    Step();
    const Enemy& c = night.enemies[0];
    if (c.stateTime < windUp) { EXPECT_EQ(c.position, before); }
    if (c.stateTime >= windUp && c.stateTime < windUp + 0.5f) {
      if (flightStart < 0.0f) flightStart = c.stateTime;
      flightEnd = c.stateTime;
      farthest = std::max(farthest, Flat(c.position, from));
    }
  }
  EXPECT_NEAR(flightEnd - flightStart, 0.5f, 2.0f * kTick);
  EXPECT_LE(farthest, 9.5f + 1e-3f);
  EXPECT_GT(farthest, 9.0f);
  EXPECT_TRUE(night.playerHits.empty());  // landed 5 m short of the player
  EXPECT_FALSE(night.enemies[0].grabbed);
}

TEST_F(EnemyUpdateTest, AScreamerStandsScreamsOnceAndRousesTheOthers) {
  Enemy s = Make(1, 0, {0.0f, 0.0f, 70.9f});
  s.affix = enemy_affix::kScreamer;
  Add(s);
  Enemy other = Make(2, 0, {0.0f, 0.0f, 80.0f});
  other.stunTime = 100.0f;  // stands where it is
  Add(other);
  const glm::vec3 at = night.enemies[0].position;
  float rousedAt = -1.0f;
  for (int i = 1; i <= Ticks(1.5f) + 1; ++i) {
    Step();
    EXPECT_EQ(night.enemies[0].position, at) << i;
    if (rousedAt < 0.0f && night.enemies[1].rousedTime > 0.0f) rousedAt = i * kTick;
  }
  EXPECT_NEAR(rousedAt, 0.45f, 1.5f * kTick);
  EXPECT_TRUE(night.enemies[0].screamed);
  EXPECT_EQ(night.enemies[0].screamTime, -1.0f);
  // It walks on and never screams again, though still within 11 m.
  night.enemies[1].rousedTime = 0.0f;
  Step(Ticks(2.0f));
  EXPECT_EQ(night.enemies[1].rousedTime, 0.0f);
  EXPECT_LT(Flat(night.enemies[0].position, kPlayer), 10.9f - 1.0f);
}

TEST_F(EnemyUpdateTest, ADollPausesOnlyBeyondSevenMetresForUpToASecondAndSeventenths) {
  night.frozen = true;  // the distances hold
  Enemy near = Make(1, 0, {0.0f, 0.0f, 66.0f});
  near.hesitateCheck = 0.0f;
  Add(near);
  Enemy far = Make(2, 0, {0.0f, 0.0f, 100.0f});
  far.hesitateCheck = 0.0f;
  Add(far);
  int pauses = 0;
  for (int i = 0; i < Ticks(300.0f); ++i) {
    const float before = night.enemies[1].hesitateTime;
    Step();
    EXPECT_EQ(night.enemies[0].hesitateTime, 0.0f);
    const float now = night.enemies[1].hesitateTime;
    if (now > before) {
      ++pauses;
      EXPECT_GE(now, 0.7f);
      EXPECT_LE(now, 1.7f);
    }
  }
  EXPECT_GT(pauses, 5);
}

TEST_F(EnemyUpdateTest, NerithSlowsWhileLookedAtAndHuntsWhileUnseen) {
  Camera view;
  game.ViewCamera(view, true);
  glm::vec3 ahead = view.Forward();
  ahead.y = 0.0f;
  ahead = glm::normalize(ahead);
  struct Case {
    const char* name;
    float distance;  // along the view, negative behind
    std::int32_t bossLevel;
    float factor;
  };
  const Case cases[] = {
      {"seen from 5 m", 5.0f, 0, 0.65f}, {"seen from 7 m", 7.0f, 0, 0.48f},   {"unseen", -7.0f, 0, 1.75f},
      {"boss seen", 7.0f, 2, 0.72f},     {"boss unseen", -7.0f, 2, 2.0f},     {"level 1 boss seen", 7.0f, 1, 0.48f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    Enemy e = Make(9, 4, kPlayer + ahead * c.distance);
    e.speed = 1.0f;
    e.boss = c.bossLevel > 0;
    e.bossLevel = c.bossLevel;
    Add(e);
    const glm::vec3 before = night.enemies[0].position;
    Step();
    const float scale = night.enemies[0].speedScale;
    EXPECT_NEAR(Flat(night.enemies[0].position, before), c.factor * scale * kTick, 1e-5f);
  }
}

TEST_F(EnemyUpdateTest, NerithsSoundsComeNearEveryFourAndAHalfSecondsAndStalkOnlyUnseen) {
  Camera view;
  game.ViewCamera(view, true);
  glm::vec3 ahead = view.Forward();
  ahead.y = 0.0f;
  ahead = glm::normalize(ahead);
  night.frozen = true;
  struct Case {
    const char* name;
    float distance;
    std::size_t near, stalking;  // in 10 s
  };
  const Case cases[] = {
      {"seen at 5 m", 5.0f, 3, 0},
      {"unseen at 30 m", -30.0f, 0, 1},
      {"unseen at 33 m", -33.0f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    night.tickSoundSets.clear();
    Enemy e = Make(9, 4, kPlayer + ahead * c.distance);
    e.attackCooldown = 100.0f;
    Add(e);
    Step(Ticks(10.0f));
    EXPECT_EQ(Sounds(19), c.near);
    if (c.stalking == 0) {
      EXPECT_EQ(Sounds(20), 0u);
    } else {
      EXPECT_GE(Sounds(20), 6u);  // every 1.15 to 1.35 s
      EXPECT_LE(Sounds(20), 9u);
    }
  }
}

// ---- the crawler's leap

TEST_F(EnemyUpdateTest, ACrawlersLeapIsClampedAndALandingAwayFromThePlayerNeverGrabs) {
  Add(Make(5, 1, {0.0f, 0.0f, 62.5f}));
  Step();
  ASSERT_EQ(night.enemies[0].state, Code(State::Attacking));
  const glm::vec3 from = night.enemies[0].lungeFrom;
  WarpPlayer({0.0f, 0.0f, 52.0f});  // steps back 8 m during the wind-up
  float farthest = 0.0f;
  while (night.enemies[0].state == Code(State::Attacking)) {
    Step();
    farthest = std::max(farthest, Flat(night.enemies[0].position, from));
  }
  EXPECT_LE(farthest, 3.4f + 0.1f);  // plus the back-off after landing
  EXPECT_GT(farthest, 3.2f);
  EXPECT_TRUE(night.playerHits.empty());
  EXPECT_EQ(night.enemies[0].attackCooldown, 0.8f);
}

TEST_F(EnemyUpdateTest, AGrabbingCrawlerHitsRidesInFrontOfTheEyeThenDropsAndBacksOff) {
  Add(Make(5, 1, {0.0f, 0.0f, 62.5f}));
  Step();
  ASSERT_EQ(night.enemies[0].state, Code(State::Attacking));
  const SurvivalNight::EnemyKind& row = SurvivalNight::KindRow(1);
  const float hold = row.windUp + 0.26f + 0.42f;
  while (night.playerHits.empty() && night.enemies[0].stateTime < hold) Step();
  ASSERT_EQ(night.playerHits.size(), 1u);
  EXPECT_TRUE(night.enemies[0].grabbed);
  EXPECT_FLOAT_EQ(night.playerHits[0].amount, row.damage);
  EXPECT_EQ(night.playerHits[0].cause, 1);
  EXPECT_FLOAT_EQ(night.shake, 1.0f);  // the grab's 0.6 and the blow's own shake, at most 1
  EXPECT_NEAR(night.enemies[0].stateTime, row.windUp + 0.26f, 1.5f * kTick);

  // The player moves; the crawler comes along in front of the eye.
  WarpPlayer({1.0f, 0.0f, 60.0f});
  Step();
  const glm::vec3 eye = game.player->MakeCamera().position;
  EXPECT_NEAR(Flat(night.enemies[0].position, eye), 0.62f, 0.03f);
  EXPECT_NEAR(night.enemies[0].position.y, eye.y - 0.9f, 0.02f);
  EXPECT_FLOAT_EQ(night.enemies[0].pitch, 1.05f);

  while (night.enemies[0].stateTime < hold) Step();
  const float heldAt = Flat(night.enemies[0].position, {1.0f, 0.0f, 60.0f});
  Step(Ticks(0.5f));
  EXPECT_GT(Flat(night.enemies[0].position, {1.0f, 0.0f, 60.0f}), heldAt + 0.5f);  // backs off
  EXPECT_NEAR(night.enemies[0].position.y, 0.0f, 0.01f);                          // dropped to the ground
  while (night.enemies[0].state == Code(State::Attacking)) Step();
  EXPECT_FALSE(night.enemies[0].grabbed);
  EXPECT_EQ(night.enemies[0].pitch, 0.0f);
  EXPECT_NEAR(night.enemies[0].stateTime, 0.0f, 1e-6f);
  EXPECT_EQ(night.playerHits.size(), 1u);
}

// ---- blows

TEST_F(EnemyUpdateTest, EachKindsBlowLandsAndItsAttackEndsOnTime) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    float distance, blowAt, endAt;
    bool hits;
    float shake;
  };
  const Case cases[] = {
      {"doll", 0, 0.9f, 0.5f, 1.0f, true, 0.0f},
      {"stretched", 2, 1.5f, 0.76f, 1.36f, true, 0.0f},
      {"giant", 5, 1.8f, 1.15f, 1.9f, true, (1.0f - 1.6f / 12.0f) * 0.7f},
      {"stretched out of reach", 2, 2.9f, 0.76f, 1.36f, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    night.playerHits.clear();
    night.shake = 0.0f;
    Enemy e = Make(3, c.kind, {0.0f, 0.0f, 60.0f + c.distance}, State::Attacking);
    Add(e);
    float hitAt = -1.0f, endAt = -1.0f, shakeAtBlow = -1.0f;
    for (int i = 1; i <= Ticks(2.5f) && endAt < 0.0f; ++i) {
      Step();
      if (hitAt < 0.0f && !night.playerHits.empty()) hitAt = i * kTick;
      if (shakeAtBlow < 0.0f && night.enemies[0].blowDone) shakeAtBlow = night.shake;
      if (night.enemies[0].state == Code(State::Approaching)) endAt = i * kTick;
    }
    EXPECT_NEAR(endAt, c.endAt, 1.5f * kTick);
    if (c.hits) {
      EXPECT_NEAR(hitAt, c.blowAt, 1.5f * kTick);
      ASSERT_EQ(night.playerHits.size(), 1u);
      EXPECT_EQ(night.playerHits[0].cause, c.kind);
      EXPECT_FLOAT_EQ(night.playerHits[0].amount, SurvivalNight::KindRow(c.kind).damage);
    } else {
      EXPECT_TRUE(night.playerHits.empty());
    }
    // A blow that lands shakes the view on top of the kind's own shake.
    const float blowShake = c.hits ? 0.5f + SurvivalNight::KindRow(c.kind).damage / 80.0f : 0.0f;
    EXPECT_NEAR(shakeAtBlow, std::min(c.shake + blowShake, 1.0f), 0.05f);
    EXPECT_FLOAT_EQ(night.enemies[0].attackCooldown, SurvivalNight::KindRow(c.kind).recover);
  }
}

TEST_F(EnemyUpdateTest, ADollStaggeredByTheBurstWalksAgainAfterItsStaggerTime) {
  Enemy e = Make(3, 0, {0.0f, 0.0f, 70.0f}, State::Staggered);
  e.stateTime = SurvivalNight::KindRow(0).stagger;  // 1.9 s
  Add(e);
  const glm::vec3 at = night.enemies[0].position;
  int ticks = 0;
  while (night.enemies[0].state == Code(State::Staggered) && ticks < Ticks(5.0f)) {
    Step();
    ++ticks;
  }
  EXPECT_NEAR(ticks * kTick, 1.9f, 3.0f * kTick);
  EXPECT_EQ(Flat(night.enemies[0].position, at), 0.0f);
  Step(Ticks(0.5f));
  EXPECT_GT(Flat(night.enemies[0].position, at), 0.5f);
}

// A hop down off a ledge broken off halfway, 0.7 m past the ledge's edge
// and 1.2 m up its arc: the burst's stagger, or a death without physics
// (the corpse has no body to fall with), lands the enemy where it is, and
// the hop never resumes.
TEST_F(EnemyUpdateTest, AHopBrokenOffByTheBurstOrADeathLandsWhereTheEnemyIs) {
  enum class Break { Burst, Death };
  struct Case {
    const char* name;
    Break by;
    float after;  // seconds watched after the break
  };
  const Case cases[] = {
      {"staggered by the burst", Break::Burst, 2.5f},  // the stagger's 1.9 s and a walk
      {"killed, physics off", Break::Death, 1.0f},
  };
  const glm::vec3 feet{1.0f, 0.0f, 88.0f};  // 8 m from the break, looking along -z at it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::NightStreet own;
    SurvivalNight& n = HalfwayDownTheLedge(own, feet);
    n.physicsOn = false;  // before the break: a corpse without a body to fall with
    ASSERT_EQ(n.enemies.size(), 1u);
    ASSERT_NEAR(n.enemies[0].detour, 0.5f, 1e-3f);
    ASSERT_NEAR(n.enemies[0].position.y, 1.2f, 1e-3f);

    if (c.by == Break::Burst) {
      Camera eye;
      eye.position = own.game.player->eye;
      n.burstCooldown = 0.0f;
      n.FlashlightBurst(eye);
      ASSERT_EQ(n.enemies[0].state, Code(State::Staggered));
    } else {
      Enemy& e = n.enemies[0];
      n.Damage(e, 1000.0f, own.game.player->eye, e.position, {0.0f, 0.0f, -1.0f}, false, true);
      ASSERT_EQ(n.enemies[0].state, Code(State::Dead));
      ASSERT_FALSE(n.enemies[0].physical);
    }
    float x = n.enemies[0].position.x;
    for (int i = 0; i < Ticks(c.after); ++i) {
      n.clock += kTick;
      n.UpdateEnemies(kTick);
      ASSERT_EQ(n.enemies.size(), 1u);
      const Enemy& e = n.enemies[0];
      ASSERT_EQ(e.position.y, 0.0f) << "tick " << i;
      ASSERT_EQ(e.detour, -1.0f) << "tick " << i;
      // Walking on afterwards, not thrown back onto the hop's line.
      ASSERT_LT(std::abs(e.position.x - x), 0.1f) << "tick " << i;
      x = e.position.x;
    }
    if (c.by == Break::Burst) {
      EXPECT_EQ(n.enemies[0].state, Code(State::Approaching));
    }
  }
}

// Stopped halfway down the same hop, still approaching: stunned by a shove
// (a push away from the player), a shot (the hit's own push) or a boss's
// rise to a new phase (no push), or gathering round the player fallen
// 1.5 m away. The enemy lands where it is at once, stands out the stun on
// the ground, keeps the ground it was pushed over, and walks on from there
// instead of going back onto the hop's line.
TEST_F(EnemyUpdateTest, AHopStoppedByAStunOrAFallenPlayerLandsWhereTheEnemyIsAndKeepsItsKnockback) {
  enum class Stop { Shove, Shot, PhaseRise, Fallen };
  struct Case {
    const char* name;
    Stop by;
    glm::vec3 feet;  // the player's, looking along -z at the stop
  };
  const Case cases[] = {
      {"shoved", Stop::Shove, {1.0f, 0.0f, 88.0f}},
      {"shot", Stop::Shot, {1.0f, 0.0f, 88.0f}},
      {"a boss phase rise", Stop::PhaseRise, {1.0f, 0.0f, 88.0f}},
      {"the player fallen", Stop::Fallen, {1.0f, 0.0f, 81.5f}},  // within the doll's 2 m
  };
  for (const Case& c : cases) {
    const glm::vec3 feet = c.feet;
    SCOPED_TRACE(c.name);
    test::NightStreet own;
    SurvivalNight& n = HalfwayDownTheLedge(own, feet);
    ASSERT_EQ(n.enemies.size(), 1u);
    ASSERT_NEAR(n.enemies[0].detour, 0.5f, 1e-3f);
    ASSERT_NEAR(n.enemies[0].position.y, 1.2f, 1e-3f);

    Enemy& e = n.enemies[0];
    switch (c.by) {
      case Stop::Shove:  // as the melee shove leaves a doll
        e.knockback += glm::vec3(0.0f, 0.0f, -3.0f);
        e.stunTime = std::max(e.stunTime, 0.6f);
        break;
      case Stop::Shot:
        n.Damage(e, 30.0f, own.game.player->eye, e.position + glm::vec3(0.0f, 1.2f, 0.0f), {0.0f, 0.0f, -1.0f},
                 false, true);
        break;
      case Stop::PhaseRise:
        e.stunTime = std::max(e.stunTime, 1.1f);
        break;
      case Stop::Fallen:
        n.dead = true;
        break;
    }
    ASSERT_EQ(e.state, Code(State::Approaching));
    ASSERT_EQ(e.stunTime > 0.0f, c.by != Stop::Fallen);
    if (c.by == Stop::Shove || c.by == Stop::Shot) {
      ASSERT_GT(glm::length(e.knockback), 0.5f);
    }
    const glm::vec3 at = e.position;
    const glm::vec3 push = e.knockback;
    const float stun = e.stunTime;

    // The stun, if any, and a second after it.
    bool stood = false;
    glm::vec3 last = at;
    for (int i = 0; i < Ticks(stun + 1.0f); ++i) {
      n.clock += kTick;
      n.UpdateEnemies(kTick);
      ASSERT_EQ(n.enemies.size(), 1u);
      const Enemy& now = n.enemies[0];
      ASSERT_EQ(now.position.y, 0.0f) << "tick " << i;
      ASSERT_EQ(now.detour, -1.0f) << "tick " << i;
      ASSERT_LT(Flat(now.position, last), 0.1f) << "tick " << i;
      if (!stood && now.stunTime == 0.0f) {
        // Where the stun left it, the tick before this one's walk: pushed,
        // carried along the push most of the way the push fades over (by
        // e^-7 a second); unpushed, where it landed.
        stood = true;
        const float strength = glm::length(push);
        if (strength > 0.0f) {
          const float carried = strength / 7.0f * (1.0f - std::exp(-7.0f * stun));
          EXPECT_GT(glm::dot(last - at, push / strength), 0.8f * carried) << "tick " << i;
        } else {
          EXPECT_LT(Flat(last, at), 0.01f) << "tick " << i;
        }
      }
      last = now.position;
    }
    EXPECT_TRUE(stood);
    EXPECT_EQ(n.enemies[0].state, Code(State::Approaching));
    if (c.by == Stop::Fallen) {
      EXPECT_LT(Flat(n.enemies[0].position, at), 0.01f);  // it stands gathered
    }
  }
}

// ---- corpses

TEST_F(EnemyUpdateTest, ACorpseTopplesBouncesPoolsOnceSinksAndIsRemovedWithItsSlot) {
  const std::uint32_t slot = night.TakePoseSlot();
  ASSERT_EQ(slot, 0u);
  Enemy e = Make(11, 0, {0.0f, 0.0f, 70.0f}, State::Dead);
  e.poseSlot = slot;
  Add(e);
  night.ragdolls[11];
  night.ragdolls[12];  // another enemy's, kept
  const std::size_t marks = night.marks.size();
  bool bounced = false, upright = true;
  float fallenAt = -1.0f, pooledAt = -1.0f, removedAt = -1.0f;
  for (int i = 1; i <= Ticks(11.0f); ++i) {
    Step();
    if (night.enemies.empty()) {
      removedAt = i * kTick;
      break;
    }
    const Enemy& c = night.enemies[0];
    EXPECT_LE(c.fallAngle, 0.5f * kPi);
    if (c.fallSpeed < 0.0f) bounced = true;
    if (c.fallAngle >= 0.5f * kPi - 1e-5f) upright = false;
    if (fallenAt < 0.0f && c.fallen) fallenAt = i * kTick;
    if (pooledAt < 0.0f && night.marks.size() > marks) pooledAt = i * kTick;
    if (c.stateTime <= 9.0f) { EXPECT_EQ(c.sink, 0.0f); }
    if (c.stateTime > 10.0f) { EXPECT_GT(c.sink, 0.5f); }
  }
  EXPECT_FALSE(upright);
  EXPECT_TRUE(bounced);
  ASSERT_GT(fallenAt, 0.0f);
  EXPECT_GE(pooledAt, std::max(fallenAt, 0.4f));
  EXPECT_EQ(night.marks.size(), marks + 1);
  EXPECT_EQ(night.marks.back().kind, 0);
  EXPECT_NEAR(night.marks.back().position.y, 0.006f, 1e-4f);
  EXPECT_EQ(Sounds(13), 1u);
  EXPECT_EQ(Sounds(9), 1u);
  EXPECT_NEAR(removedAt, 10.6f, 1.5f * kTick);
  EXPECT_EQ(night.ragdolls.count(11), 0u);
  EXPECT_EQ(night.ragdolls.count(12), 1u);

  // The slot is free again a second later, not before.
  EXPECT_EQ(night.poseSlotUsed[slot], 0);
  EXPECT_NE(night.TakePoseSlot(), slot);
  night.clock += 1.0f;
  EXPECT_EQ(night.TakePoseSlot(), slot);
}

// ---- the frozen street, spacing and bounds

TEST_F(EnemyUpdateTest, FrozenEnemiesNeitherWalkNorGetKnockedBackButTurnAndAttack) {
  night.frozen = true;
  Enemy far = Make(1, 0, {0.0f, 0.0f, 70.0f});
  far.yaw = 0.0f;  // facing away
  far.knockback = {0.0f, 0.0f, 4.0f};
  Add(far);
  Add(Make(2, 0, {0.0f, 0.0f, 59.1f}));
  Step(Ticks(1.5f));
  EXPECT_EQ(night.enemies[0].position, glm::vec3(0.0f, 0.0f, 70.0f));
  EXPECT_NEAR(std::abs(night.enemies[0].yaw), kPi, 1e-3f);
  EXPECT_EQ(night.playerHits.size(), 1u);
}

TEST_F(EnemyUpdateTest, EnemiesKeepApartAndClearOfThePlayerAndStayOnTheStreet) {
  // Two dolls 0.5 m apart, far from the player.
  Enemy a = Make(1, 0, {-2.0f, 0.0f, 90.0f});
  Enemy b = Make(2, 0, {-2.5f, 0.0f, 90.0f});
  a.stunTime = b.stunTime = 100.0f;
  Add(a);
  Add(b);
  Step();
  EXPECT_NEAR(night.enemies[0].position.x, -2.0f + 2.0f * kTick, 1e-5f);
  EXPECT_GE(night.enemies[1].position.x, -2.5f - 2.0f * kTick - 1e-5f);
  Step(Ticks(2.0f));
  EXPECT_NEAR(Flat(night.enemies[0].position, night.enemies[1].position), 0.75f, 1e-3f);

  // A giant and a doll keep 1.11 m.
  night.enemies[1].kind = 5;
  Step(Ticks(2.0f));
  EXPECT_NEAR(Flat(night.enemies[0].position, night.enemies[1].position), 1.11f, 1e-3f);

  // The player's own space by kind.
  struct Room {
    std::uint8_t kind;
    float room;
  };
  for (const Room& r : {Room{0, 0.7f}, Room{1, 1.0f}, Room{5, 1.5f}}) {
    SCOPED_TRACE(static_cast<int>(r.kind));
    night.enemies.clear();
    Enemy e = Make(3, r.kind, {0.0f, 0.0f, 60.3f});
    e.stunTime = 100.0f;
    e.headPoint.y = 5.0f;  // unposed here: its head is kept out of the eye's push
    Add(e);
    Step(Ticks(1.0f));
    EXPECT_NEAR(Flat(night.enemies[0].position, kPlayer), r.room, 1e-3f);
  }

  // The street's bounds.
  night.enemies.clear();
  Enemy east = Make(4, 0, {13.0f, 0.0f, 80.0f});
  Enemy north = Make(5, 0, {0.0f, 0.0f, night.north + 3.0f});
  east.stunTime = north.stunTime = 100.0f;
  Add(east);
  Add(north);
  Step();
  EXPECT_EQ(night.enemies[0].position.x, 12.5f);
  EXPECT_EQ(night.enemies[1].position.z, night.north);
}

// A crowd pressing on the player: five dolls stood at the edge of the
// player's room, each with others close behind it, are pushed inward by
// their spacing; none ends a tick inside the room.
TEST_F(EnemyUpdateTest, ACrowdNeverPushesAnEnemyIntoThePlayersRoom) {
  std::uint32_t id = 1;
  for (int k = 0; k < 5; ++k) {
    const float a = 0.4f * static_cast<float>(k);
    const glm::vec3 out(std::sin(a), 0.0f, std::cos(a));
    for (const float r : {0.71f, 1.1f, 1.5f}) {
      Enemy e = Make(id++, 0, kPlayer + out * r);
      e.attackCooldown = 100.0f;
      e.headPoint.y = 5.0f;  // unposed here: its head is kept out of the eye's push
      Add(e);
    }
  }
  for (int tick = 0; tick < Ticks(2.0f); ++tick) {
    Step();
    for (const Enemy& e : night.enemies) ASSERT_GE(Flat(e.position, kPlayer), 0.7f - 1e-4f) << e.id << " at tick " << tick;
  }
}

TEST_F(EnemyUpdateTest, KnockbackIntoAWallIsDropped) {
  Enemy e = Make(1, 0, {11.7f, 0.0f, 80.0f});  // 0.3 m from the wall line at x 12, its body clear of it
  e.stunTime = 100.0f;
  e.knockback = {6.0f, 0.0f, 0.0f};
  Add(e);
  Enemy free = Make(2, 0, {0.0f, 0.0f, 80.0f});
  free.stunTime = 100.0f;
  free.knockback = {6.0f, 0.0f, 0.0f};
  Add(free);
  Step();
  EXPECT_EQ(night.enemies[0].knockback, glm::vec3(0.0f));
  EXPECT_EQ(night.enemies[0].position.x, 11.7f);
  EXPECT_NEAR(night.enemies[1].position.x, 0.1f, 1e-5f);
  EXPECT_NEAR(night.enemies[1].knockback.x, 6.0f * std::exp(-7.0f * kTick), 1e-5f);
}

TEST_F(EnemyUpdateTest, TheSpeedScaleFollowsRousingBossLevelTheShysLightAndTheLanterns) {
  struct Case {
    const char* name;
    float roused;
    std::int32_t bossLevel;
    bool shy, blackout;
    int lanterns, broken;  // of a lamps task
    float scale;
  };
  const Case cases[] = {
      {"plain", 0.0f, 0, false, false, 0, 0, 1.0f},
      {"roused", 3.0f, 0, false, false, 0, 0, 1.45f},
      {"boss level 2", 0.0f, 2, false, false, 0, 0, 1.3f},
      {"shy under the lamps", 0.0f, 0, true, false, 0, 0, 1.25f},
      {"shy in the dark", 0.0f, 0, true, true, 0, 0, 1.8f},
      {"roused shy in the dark", 3.0f, 0, true, true, 0, 0, 1.45f * 1.8f},
      {"three lanterns burning", 0.0f, 0, false, false, 3, 0, 1.25f},
      {"one of three broken", 0.0f, 0, false, false, 3, 1, 1.0f + 0.25f * 2.0f / 3.0f},
      {"all broken", 0.0f, 0, false, false, 3, 3, 1.0f},
      {"roused by burning lanterns", 3.0f, 0, false, false, 3, 0, 1.25f * 1.45f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    night.tasks.task = SurvivalTask{};
    if (c.lanterns > 0) {
      night.tasks.task.kind = TaskKind::Lamps;
      for (int i = 0; i < c.lanterns; ++i) {
        night.tasks.task.things.push_back({2.0f * static_cast<float>(i), 0.0f, 90.0f});
        night.tasks.task.taken.push_back(i < c.broken);
      }
    }
    // The blackout's dark stretch, past its stutter.
    night.blackoutLength = 10.0f;
    night.blackoutClock = c.blackout ? 3.0f : -1.0f;
    Enemy e = Make(1, 0, {0.0f, 0.0f, 80.0f});
    e.rousedTime = c.roused;
    e.boss = c.bossLevel > 0;
    e.bossLevel = c.bossLevel;
    if (c.shy) e.affix = enemy_affix::kShy;
    Add(e);
    Step();
    EXPECT_FLOAT_EQ(night.enemies[0].speedScale, c.scale);
  }
}

TEST_F(EnemyUpdateTest, ABlockedEnemyProbesItsSideStepsInOrderAndRestsWhenBoxedIn) {
  // A doll 1 m north of the player facing it, a wall 0.4 m ahead.
  struct Case {
    const char* name;
    std::vector<test::StreetBox> walls;
    float side;  // the sign of x it steps to, 0 for none
  };
  const Case cases[] = {
      {"its left blocked", {{{-3.0f, 0.0f, 60.5f}, {0.05f, 3.0f, 60.6f}}}, 1.0f},
      {"its right blocked", {{{-0.05f, 0.0f, 60.5f}, {3.0f, 3.0f, 60.6f}}}, -1.0f},
      {"boxed in",
       {{{-3.0f, 0.0f, 60.5f}, {3.0f, 3.0f, 60.6f}},
        {{-0.5f, 0.0f, 60.5f}, {-0.4f, 3.0f, 62.0f}},
        {{0.4f, 0.0f, 60.5f}, {0.5f, 3.0f, 62.0f}},
        {{-0.5f, 0.0f, 61.4f}, {0.5f, 3.0f, 61.5f}}},
       0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::NightStreet own;
    own.AddToCollision(c.walls);
    own.game.player->Warp(kPlayer, 0.0f);
    own.game.player->eye = kPlayer + glm::vec3(0.0f, 1.6f, 0.0f);
    SurvivalNight& n = own.Night();
    n.Start(0, 1, NightStart::FirstWave);
    n.enemies = {Make(1, 0, {0.0f, 0.0f, 61.0f})};
    n.enemies[0].attackCooldown = 100.0f;
    n.UpdateEnemies(kTick);
    const float dx = n.enemies[0].position.x;
    if (c.side == 0.0f) {
      EXPECT_EQ(dx, 0.0f);
      int ticks = 1;
      while (n.enemies[0].sidestepCheck == 0.0f && ticks < Ticks(3.0f)) {
        n.UpdateEnemies(kTick);
        ++ticks;
      }
      EXPECT_NEAR(ticks * kTick, 1.5f, 2.0f * kTick);
      EXPECT_FLOAT_EQ(n.enemies[0].sidestepCheck, 1.2f);
      EXPECT_EQ(n.enemies[0].blockedTime, 0.0f);
      EXPECT_EQ(n.enemies[0].position, glm::vec3(0.0f, 0.0f, 61.0f));
    } else {
      EXPECT_GT(dx * c.side, 0.0f);
    }
  }
}

// The stage holds every enemy's body: a doll walking on into a wall while
// its side-step probes rest, a crawler leaping across a parked car, a
// stretched pushed back by the player's body and its room toward a wall,
// a hop down beside a wall. At the end of every tick no body point lies
// within its radius of the wall's face or beyond it.
TEST_F(EnemyUpdateTest, TheStageHoldsEveryEnemysBody) {
  struct Case {
    const char* name;
    std::vector<test::StreetBox> stage;
    Enemy enemy;
    glm::vec3 player;
    float seconds;
    glm::vec3 face;    // a point on the face it must keep clear of
    glm::vec3 normal;  // the face's outward normal, toward the enemy
  };
  Enemy walker = Make(1, 0, {0.0f, 0.0f, 61.0f});
  Enemy leaper = Make(2, 1, {0.0f, 0.0f, 75.0f});
  leaper.perched = true;
  leaper.perchTime = 21.0f;
  Enemy pushed = Make(3, 2, {0.0f, 0.0f, 60.35f});
  Enemy hopper = Make(4, 0, {0.0f, 1.4f, 80.0f});
  hopper.detour = 0.0f;
  hopper.lungeFrom = hopper.position;
  hopper.lungeTo = {1.0f, 0.0f, 80.0f};
  const Case cases[] = {
      {"a doll into a wall across its way",
       {{{-3.0f, 0.0f, 60.5f}, {3.0f, 3.0f, 60.6f}}, {{-0.5f, 0.0f, 60.5f}, {-0.4f, 3.0f, 62.0f}},
        {{0.4f, 0.0f, 60.5f}, {0.5f, 3.0f, 62.0f}}},
       walker, kPlayer, 4.0f, {0.0f, 0.0f, 60.6f}, {0.0f, 0.0f, 1.0f}},
      {"a crawler leaping across a car", {{{-1.0f, 0.0f, 68.0f}, {1.0f, 1.4f, 70.0f}}}, leaper, kPlayer, 1.5f,
       {0.0f, 0.0f, 70.0f}, {0.0f, 0.0f, 1.0f}},
      {"a stretched pushed toward a wall", {{{-3.0f, 0.0f, 60.7f}, {3.0f, 3.0f, 61.0f}}}, pushed, kPlayer, 1.0f,
       {0.0f, 0.0f, 60.7f}, {0.0f, 0.0f, -1.0f}},
      {"a hop down beside a wall",
       {{{-1.0f, 0.0f, 79.0f}, {0.5f, 1.4f, 81.0f}}, {{1.1f, 0.0f, 75.0f}, {1.3f, 3.0f, 85.0f}}}, hopper,
       {0.0f, 0.0f, 70.0f}, 1.0f, {1.1f, 0.0f, 80.0f}, {-1.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::NightStreet own;
    own.AddToCollision(c.stage);
    SurvivalNight& n = FightingNightOn(own, c.player);
    n.enemies = {c.enemy};
    if (!c.enemy.perched) n.enemies[0].attackCooldown = 100.0f;
    const float r = SurvivalNight::KindRow(c.enemy.kind).boxHalf.x;
    float nearest = 1e9f;
    for (int i = 0; i < Ticks(c.seconds); ++i) {
      n.clock += kTick;
      n.UpdateEnemies(kTick);
      ASSERT_EQ(n.enemies.size(), 1u);
      const float clear = glm::dot(n.enemies[0].position - c.face, c.normal);
      nearest = std::min(nearest, clear);
      ASSERT_GE(clear, r - 1e-4f) << "tick " << i << " at " << fmt::format("{}", n.enemies[0].position.z);
    }
    // Each went up to the wall.
    EXPECT_LT(nearest, r + 0.05f);
  }
}

// A doll pausing on a 2 m block, 10 m from the player, is stranded above
// after 1.5 s and hops down. A tall wall along the block's west face stands
// between it and the first reached cell of its nearest ring (the way goes
// round the wall's south end): it hops down on its own side instead, and
// no tick finds it in or beyond the wall.
TEST_F(EnemyUpdateTest, AStrandedEnemyHopsDownOnItsOwnSideOfAWall) {
  test::NightStreet own;
  constexpr float kWallEast = -1.5f;
  own.AddToCollision({{{-1.5f, 0.0f, 79.0f}, {1.5f, 2.0f, 82.0f}}, {{-1.6f, 0.0f, 77.0f}, {kWallEast, 4.0f, 83.0f}}});
  const glm::vec3 feet{0.0f, 0.0f, 70.0f};
  SurvivalNight& n = FightingNightOn(own, feet);
  Enemy doll = Make(1, 0, {0.0f, 2.0f, 80.0f});
  doll.hesitateTime = 3.0f;
  n.enemies = {doll};
  const float r = SurvivalNight::KindRow(0).boxHalf.x;
  bool hopped = false;
  for (int i = 0; i < Ticks(2.5f); ++i) {
    n.clock += kTick;
    n.UpdateEnemies(kTick);
    ASSERT_EQ(n.enemies.size(), 1u);
    const Enemy& e = n.enemies[0];
    if (e.detour >= 0.0f) {
      hopped = true;
      ASSERT_GT(e.lungeTo.x, kWallEast) << "landing behind the wall";
    }
    ASSERT_GE(e.position.x, kWallEast + r - 1e-3f) << "tick " << i;
  }
  ASSERT_TRUE(hopped);
  EXPECT_EQ(n.enemies[0].detour, -1.0f);
  EXPECT_EQ(n.enemies[0].position.y, 0.0f);
  EXPECT_LT(n.enemies[0].position.z, 79.0f);
}

// A thin wall (0.1 m) across the whole street between the player and a fast
// enemy: with no way round, the enemy is blocked, rests its side-step probes
// after 1.5 s and walks on into the wall. At 30 Hz and below one tick's walk
// is longer than the wall is thick; the enemy still never ends a tick with
// its body in the wall or on the player's side of it.
TEST_F(EnemyUpdateTest, AFastEnemyNeverWalksThroughAThinWallAtLowTickRates) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    float hz, speed;
    float roused;
  };
  const Case cases[] = {
      // A roused, shy crawler in the dark under burning lanterns walks
      // 3.92 x 1.45 x 1.8 x 1.25, about 12.8 m/s.
      {"the fastest crawler at 20 Hz", 1, 20.0f, 12.0f, 0.0f},
      {"a roused crawler at 10 Hz", 1, 10.0f, 3.65f, 100.0f},
      // Unseen behind the wall Nerith hunts at 1.75 of her pace.
      {"a roused Nerith at 30 Hz", 4, 30.0f, 3.4f, 100.0f},
      {"Nerith at 20 Hz", 4, 20.0f, 3.4f, 0.0f},
      {"a doll at 20 Hz", 0, 20.0f, 5.3f, 0.0f},  // about the capped pace, roused
  };
  constexpr float kFace = 70.05f;  // the wall's north face, toward the enemy
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::NightStreet own;
    own.AddToCollision({{{-19.0f, 0.0f, 69.95f}, {13.0f, 3.0f, kFace}}});
    SurvivalNight& n = FightingNightOn(own, kPlayer);
    Enemy e = Make(1, c.kind, {0.3f, 0.0f, 71.0f});
    e.speed = c.speed;
    e.rousedTime = c.roused;
    n.enemies = {e};
    const float dt = 1.0f / c.hz;
    const float r = SurvivalNight::KindRow(c.kind).boxHalf.x;
    float nearest = 1e9f;
    for (int i = 0; i < static_cast<int>(4.0f * c.hz); ++i) {
      n.clock += dt;
      n.UpdateEnemies(dt);
      ASSERT_EQ(n.enemies.size(), 1u);
      const float clear = n.enemies[0].position.z - kFace;
      nearest = std::min(nearest, clear);
      if (clear < r - 1e-3f) {
        ADD_FAILURE() << "through the wall at tick " << i << ": " << n.enemies[0].position.x << ", "
                      << n.enemies[0].position.z;
        break;
      }
    }
    // It went up to the wall and pressed on.
    EXPECT_LT(nearest, r + 0.05f);
    EXPECT_GT(n.enemies[0].sidestepCheck + n.enemies[0].blockedTime, 0.0f);
  }
}

// In the open the stage test leaves an enemy exactly where its steps put it.
TEST_F(EnemyUpdateTest, TheStageTestLeavesAnEnemyInTheOpenWhereItIs) {
  for (const std::uint8_t kind : {0, 1, 2, 3, 4, 5}) {
    Enemy e = Make(1, kind, {0.37f, 0.0f, 90.13f});
    const glm::vec3 before = e.position;
    night.KeepOutOfStage(e);
    EXPECT_EQ(e.position, before) << int(kind);
  }
}

// ---- the body's recoil, wounds and split crawlers

TEST_F(EnemyUpdateTest, TheRecoilSpringTakesFourMillisecondStepsAndIsKeptWithinItsLimits) {
  glm::vec2 x(0.3f, -0.2f), v(1.0f, 2.0f);
  glm::vec2 y = x, w = v;
  SurvivalNight::SpringStep(x, v, 95.0f, 11.0f, 0.01f);  // three steps of 1/300 s
  for (int i = 0; i < 3; ++i) {
    w += (-95.0f * y - 11.0f * w) * (0.01f / 3.0f);
    y += w * (0.01f / 3.0f);
  }
  EXPECT_EQ(x, y);
  EXPECT_EQ(v, w);

  Enemy e = Make(1, 0, {0.0f, 0.0f, 80.0f});
  e.stunTime = 100.0f;
  e.lean = {3.0f, 0.0f, 2.0f};
  e.leanVelocity = {40.0f, 0.0f, 30.0f};
  Add(e);
  Step();
  EXPECT_NEAR(glm::length(glm::vec2(night.enemies[0].lean.x, night.enemies[0].lean.y)), 0.95f, 1e-5f);
  EXPECT_EQ(night.enemies[0].lean.z, 0.8f);
}

TEST_F(EnemyUpdateTest, WoundsDripUntilFourSecondsOldFromTheirBone) {
  Enemy e = Make(1, 0, {0.0f, 0.0f, 80.0f});
  e.stunTime = 100.0f;
  e.poseSlot = 3;
  e.wounds = {{0, {0.0f, 1.0f, 0.0f}, {}, 0.0f, 0.1f}, {5, {0.0f, 1.0f, 0.0f}, {}, 0.0f, 0.1f}};  // bone 5: none
  Add(e);
  night.poseSlots[3] = {glm::mat4(1.0f)};
  night.bits.clear();
  std::vector<float> dripAges;
  for (int i = 0; i < Ticks(6.0f); ++i) {
    const std::size_t before = night.bits.size();
    Step();
    if (night.bits.size() > before) {
      ASSERT_EQ(night.bits.size(), before + 1);
      const SurvivalNight::Wound& w = night.enemies[0].wounds[0];
      dripAges.push_back(w.age);
      EXPECT_GE(w.dripTime, 0.2f * w.age + 0.25f - 1e-5f);
      EXPECT_LE(w.dripTime, 0.2f * w.age + 0.7f + 1e-5f);
      const Bit& drop = night.bits.back();
      EXPECT_EQ(drop.kind, 3);
      EXPECT_NEAR(drop.position.y, 1.0f, 1e-4f);
      EXPECT_NEAR(drop.position.z, 80.0f, 1e-4f);
      EXPECT_FLOAT_EQ(drop.lifetime, 1.5f);
    }
  }
  ASSERT_FALSE(dripAges.empty());
  EXPECT_NEAR(dripAges.front(), 0.1f, 1.5f * kTick);
  EXPECT_LE(dripAges.back(), 4.0f);
  EXPECT_GT(dripAges.back(), 2.5f);
}

TEST_F(EnemyUpdateTest, SplitPointsRiseAsWeakerCrawlersAfterTheLoop) {
  ModelEntry stand;
  night.dollModel = night.ghostBody = &stand;
  night.dollPoserReady = true;
  // The enemy that split falls dead this tick; a split point waits.
  Add(Make(1, 0, {0.0f, 0.0f, 80.0f}, State::Dead));
  night.splitPoints = {{2.0f, 0.0f, 85.0f}, {-2.0f, 0.0f, 85.0f}};
  Step();
  EXPECT_TRUE(night.splitPoints.empty());
  ASSERT_EQ(night.enemies.size(), 3u);
  EXPECT_EQ(Sounds(10), 4u);  // each crawler's rise, then the split's own at +4 dB
  EXPECT_EQ(night.enemiesLeft, 0);
  const SurvivalNight::Enemy* plain = night.RiseEnemy(1, {0.0f, 0.0f, 95.0f}, 1.0f, 0, false);
  ASSERT_NE(plain, nullptr);
  const float full = plain->maxHp;
  for (std::size_t i : {1u, 2u}) {
    const Enemy& c = night.enemies[i];
    EXPECT_EQ(c.kind, 1);
    EXPECT_EQ(c.state, Code(State::Rising));
    EXPECT_EQ(c.affix, 0);
    EXPECT_FLOAT_EQ(c.hp, 0.6f * full);
    EXPECT_FLOAT_EQ(c.maxHp, 0.6f * full);
  }
}

// ---- a crowd

// Twelve enemies of four kinds closing in on a player who never moves: none
// comes inside the player's space by more than a step, they reach and
// attack, and a second street run from the same start ends the same.
TEST_F(EnemyUpdateTest, ACrowdClosesInKeepsItsRoomAndRunsTheSameTwice) {
  const auto run = [](test::NightStreet& s, bool check) {
    s.game.player->Warp(kPlayer, 0.0f);
    s.game.player->eye = kPlayer + glm::vec3(0.0f, 1.6f, 0.0f);
    SurvivalNight& n = s.Night();
    n.Start(0, 1, NightStart::FirstWave);
    n.unhurt = true;
    const std::uint8_t kinds[] = {0, 2, 3, 5};
    for (std::uint32_t i = 0; i < 12; ++i) {
      const float angle = 0.52f * static_cast<float>(i);
      Enemy e = Make(100 + i, kinds[i % 4], kPlayer + glm::vec3(9.0f * std::sin(angle), 0.0f, 9.0f * std::cos(angle)),
                     State::Rising);
      e.sink = 1.0f;
      n.enemies.push_back(e);
    }
    int attacks = 0;
    for (int t = 0; t < Ticks(20.0f); ++t) {
      n.clock += kTick;
      n.UpdateEnemies(kTick);
      if (!check) continue;
      for (const Enemy& e : n.enemies) {
        const float room = e.kind == 5 ? 1.5f : 0.7f;
        if (e.state != Code(State::Rising)) {
          EXPECT_GT(Flat(e.position, kPlayer), room - 0.1f) << e.id << " at " << t;
        }
        if (e.state == Code(State::Attacking) && e.stateTime == kTick) ++attacks;
      }
    }
    if (check) {
      EXPECT_GT(attacks, 4);
    }
    std::vector<float> end;
    for (const Enemy& e : n.enemies) end.insert(end.end(), {e.position.x, e.position.z, e.yaw, e.stateTime});
    return end;
  };
  test::NightStreet again;
  const std::vector<float> first = run(street, true);
  EXPECT_EQ(run(again, false), first);
  EXPECT_FALSE(night.playerHits.empty());
}

// ---- the ghost's catch

TEST_F(EnemyUpdateTest, NerithsCatchIsSurvivableLethalOrABlowThatTakesAllHealth) {
  struct Case {
    const char* name;
    std::uint8_t difficulty;
    float hp;
    std::int32_t cause;
    bool demo;
    bool demoReady;
    bool onTheSpot;  // the ghost stands where the player is put
    bool unhurt, fallen, caught;
    enum Outcome { Survivable, Lethal, Blow, Nothing } outcome;
  };
  const Case cases[] = {
      {"easy, healthy", 0, 41.0f, 4, true, true, false, false, false, false, Case::Survivable},
      {"easy, at 40 %", 0, 40.0f, 4, true, true, false, false, false, false, Case::Lethal},
      {"normal", 1, 90.0f, 4, true, true, false, false, false, false, Case::Lethal},
      {"the dark's count", 0, 90.0f, 6, true, true, false, false, false, false, Case::Lethal},
      {"no demo loaded", 0, 90.0f, 4, true, false, false, false, false, false, Case::Blow},
      {"the demo does not start", 0, 90.0f, 4, false, true, false, false, false, false, Case::Blow},
      {"on the spot", 0, 90.0f, 6, true, true, true, false, false, false, Case::Blow},
      {"unhurt", 0, 90.0f, 4, true, true, false, true, false, false, Case::Nothing},
      {"fallen", 0, 90.0f, 4, true, true, false, false, true, false, Case::Nothing},
      {"already caught", 0, 90.0f, 4, true, true, false, false, false, true, Case::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::NightStreet own;
    if (c.demo) test::IndexBareDemo(*own.game.demos, kCatchDemo);
    own.game.player->Warp(kPlayer, 0.0f);
    own.game.player->eye = kPlayer + glm::vec3(0.0f, 1.6f, 0.0f);
    SurvivalNight& n = own.Night();
    n.Start(0, c.difficulty, NightStart::FirstWave);
    n.wave = 12;
    n.difficulty = c.difficulty;
    n.maxHp = 100.0f;
    n.hp = c.hp;
    n.nextCatchCause = c.cause;
    n.catchDemoReady = c.demoReady;
    n.unhurt = c.unhurt;
    n.dead = c.fallen;
    n.caught = c.caught;
    n.sprinting = n.sightsUp = true;
    n.reloadTimer = 1.0f;
    n.heartbeatHandle = 77;
    const glm::vec3 stand = n.FindStandingPlace(kPlayer, 0.85f, 0.07f);
    Enemy ghost = Make(40, 4, c.onTheSpot ? stand : kPlayer + glm::vec3(0.0f, 0.0f, 0.9f));
    test::LogCapture log;
    n.CatchPlayer(ghost);

    const bool started = c.outcome == Case::Survivable || c.outcome == Case::Lethal;
    EXPECT_EQ(n.caught, started || c.caught);
    EXPECT_EQ(own.game.demos->IsPlaying(kCatchDemo), started);
    if (started) {
      const bool lethal = c.outcome == Case::Lethal;
      EXPECT_EQ(n.catchLethal, lethal);
      EXPECT_FLOAT_EQ(n.catchDamage, lethal ? 0.0f : 65.0f);
      EXPECT_EQ(n.catchCause, c.cause);
      EXPECT_EQ(n.catcherId, 40);
      EXPECT_EQ(n.catchPos, stand);
      const float heading = std::atan2(ghost.position.x - stand.x, ghost.position.z - stand.z);
      EXPECT_FLOAT_EQ(n.catchYaw, heading);
      EXPECT_TRUE(n.inDemo);
      EXPECT_FALSE(n.sprinting);
      EXPECT_FALSE(n.sightsUp);
      EXPECT_EQ(n.reloadTimer, 0.0f);
      EXPECT_EQ(n.heartbeatHandle, 0u);
      EXPECT_EQ(Flat(own.game.player->body.position, stand), 0.0f);
      EXPECT_EQ(log.LinesStartingWith("survival: Nerith caught"),
                std::vector<std::string>{fmt::format("survival: Nerith caught the player on wave 12 (nerith, {:.2f} m off, {})",
                                                     Flat(ghost.position, stand), lethal ? "lethal" : "survivable")});
    } else {
      EXPECT_TRUE(log.LinesStartingWith("survival: Nerith caught").empty());
    }
    if (c.outcome == Case::Blow) {
      ASSERT_EQ(n.playerHits.size(), 1u);
      EXPECT_FLOAT_EQ(n.playerHits[0].amount, c.hp + 1.0f);
      EXPECT_EQ(n.playerHits[0].from, ghost.position);
      EXPECT_EQ(n.playerHits[0].cause, c.cause);
    } else {
      EXPECT_TRUE(n.playerHits.empty());
    }
  }
}

TEST_F(EnemyUpdateTest, NerithsLandedBlowIsHerCatch) {
  Add(Make(40, 4, {0.0f, 0.0f, 60.9f}, State::Attacking));
  Step(Ticks(0.5f));
  // No catch demo in this night: the catch is a blow of all the health.
  ASSERT_EQ(night.playerHits.size(), 1u);
  EXPECT_FLOAT_EQ(night.playerHits[0].amount, night.maxHp + 1.0f);
  EXPECT_EQ(night.playerHits[0].cause, 4);
}

}  // namespace
}  // namespace hv::game
