// Fear on the test street's night: the wave and boon rules of a rise, the
// per-second rises and reliefs, the fall, the phantoms standing ahead,
// walking in and vanishing (with their sound only when looked at), the ghost
// heard behind, the flicker, and the phantoms' grey bodies in the draw list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "game/survival/fear/survival_fear.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using Enemy = SurvivalNight::Enemy;
// Enemies keep their state as a plain byte, so the enum values are cast once here and given
// straight to `Add`.
constexpr std::uint8_t kWalking = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Approaching);
constexpr std::uint8_t kDead = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Dead);
constexpr std::uint8_t kRising = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Rising);

// Starts a real night and strips it to a still scene, so that a change in fear comes from what a
// test adds. Tests write the night's fields directly, run `fearState.Update` once or more, and
// compare with sums made from the same random numbers, read ahead by `Upcoming`.
class FearTest : public ::testing::Test {
 protected:
  FearTest() {
    night.Start(0, 1, NightStart::FirstWave);
    night.enemies.clear();
    // `Add` hands out references into this vector. Room for 16 keeps them valid while a test adds
    // further enemies; beyond that a push could move the storage and leave them dangling.
    night.enemies.reserve(16);
    night.enemySounds.clear();
    // At wave 40 a rise counts in full, so the rates tests expect need no scaling by wave.
    night.wave = 40;
    night.waveState = WaveState::Fighting;
    night.lampsOut = 0;
    night.lampFailClock = night.lampFailAt = night.blackoutClock = -1.0f;
    night.enemiesLeft = 0;
    Stand(kOpen);
  }
  // The player's feet at `feet`, the camera at the eye looking along `yaw`
  // and `pitch`.
  void Stand(const glm::vec3& feet, float yaw = 0.0f, float pitch = 0.0f) {
    game.player->Warp(feet, yaw);
    game.player->body.position = feet;
    camera = Camera{};
    // With the feet at `kOpen` the eye is at (0, 1.6, 90), the point the phantom tests measure
    // angles and distances from.
    camera.position = feet + glm::vec3(0.0f, 1.6f, 0.0f);
    camera.yaw = yaw;
    camera.pitch = pitch;
  }
  // The id and pose slot follow from the number of enemies present: the first gets id 21761 and
  // slot 0, the second 21762 and slot 1. Clearing the list starts the numbering again. The default
  // speed of 0 also holds still a phantom that copies this enemy.
  Enemy& Add(std::uint8_t kind, const glm::vec3& at, std::uint8_t state = kWalking, float speed = 0.0f) {
    Enemy e;
    e.id = 21760u + static_cast<std::uint32_t>(night.enemies.size()) + 1u;
    e.kind = kind;
    e.state = state;
    e.position = at;
    e.speed = speed;
    e.sink = 0.0f;
    e.hp = e.maxHp = 10.0f;
    e.poseSlot = night.enemies.size();
    night.enemies.push_back(e);
    return night.enemies.back();
  }
  // Ids count up from 900 by the number standing. Nothing is reserved in this list, so the
  // returned reference may dangle after the next call; set its fields before adding another.
  SurvivalPhantom& Phantom(const Enemy& e, const glm::vec3& at, float lifetime = 5.0f) {
    SurvivalPhantom p;
    p.id = 900u + static_cast<std::uint32_t>(fear().Phantoms().size());
    p.enemyId = static_cast<std::int32_t>(e.id);
    p.position = at;
    p.lifetime = lifetime;
    fear().Phantoms().push_back(p);
    return fear().Phantoms().back();
  }
  // The next `count` numbers the night's generator will give, leaving it
  // where it was.
  std::vector<float> Upcoming(int count) {
    // The generator is run ahead and put back, so the next `Update` draws these same numbers. They
    // match only if nothing else draws first, which is why tests push the other timers far away.
    const std::uint32_t saved = night.rngState;
    std::vector<float> r;
    for (int i = 0; i < count; ++i) r.push_back(night.NextRandom());
    night.rngState = saved;
    return r;
  }
  // The fear level itself is `night.fear`; this object holds the timers and phantoms that depend
  // on it.
  SurvivalFear& fear() { return night.fearState; }
  std::vector<SurvivalNight::EnemySound> Played(std::uint8_t set) const { return test::SoundsOfSet(night, set); }

  static constexpr glm::vec3 kOpen{0.0f, 0.0f, 90.0f};  // 10.5 m from the nearest lamp
  // Declared before `game` and `night`, which are references into it and are bound in declaration
  // order.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  Camera camera;
};

// Rises are scaled by the wave and by the boon's rank, falls by neither, and the result stays
// within 0 and 1.
TEST_F(FearTest, ARiseCountsFromWave21AndLessWithColdBloodAFallAlwaysCounts) {
  struct Case {
    const char* name;
    std::int32_t wave;
    std::uint8_t coldBlood;
    float start, amount, want;
  };
  // Worked through: on wave 30 a rise of 0.1 counts half, 0.2 + 0.05 = 0.25. On wave 40 with rank
  // 1 it keeps 0.6 of itself, giving 0.26; rank 2 keeps 0.2 of it, giving 0.22, and rank 3 takes
  // no more away. The fall of 0.3 at rank 2 goes through whole, 0.5 to 0.2.
  const Case cases[] = {
      {"wave 20", 20, 0, 0.2f, 0.1f, 0.2f},
      {"wave 30 half", 30, 0, 0.2f, 0.1f, 0.25f},
      {"wave 40 all", 40, 0, 0.2f, 0.1f, 0.3f},
      {"wave 60 all", 60, 0, 0.2f, 0.1f, 0.3f},
      {"cold blood 1", 40, 1, 0.2f, 0.1f, 0.26f},
      {"cold blood 2", 40, 2, 0.2f, 0.1f, 0.22f},
      {"cold blood 3 keeps a fifth", 40, 3, 0.2f, 0.1f, 0.22f},
      {"capped at 1", 40, 0, 0.95f, 0.3f, 1.0f},
      {"a fall on wave 1", 1, 0, 0.2f, -0.1f, 0.1f},
      {"a fall below 0", 1, 0, 0.2f, -0.5f, 0.0f},
      {"a fall with cold blood", 40, 2, 0.5f, -0.3f, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.wave = c.wave;
    night.boonRanks[SurvivalFear::kColdBloodBoon] = c.coldBlood;
    night.fear = c.start;
    night.AddFear(c.amount);
    EXPECT_NEAR(night.fear, c.want, 1e-6f);
  }
}

// One update of a whole second makes the change in fear equal to the sum of the per-second rates
// in force.
TEST_F(FearTest, OneSecondsRisesAndReliefs) {
  struct Case {
    const char* name;
    int lampsOut;
    int close;  // dolls 3 m away
    bool ghost;  // Nerith 10 m away
    float health;
    WaveState state;
    glm::vec3 feet;
    bool flare;
    float change;
  };
  const glm::vec3 byLamp{4.28f + 3.0f, 0.0f, 53.7f};  // 3 m from a lamp's ground point
  // The calm's -0.012 is missing from the rows with a dark street, close dolls or Nerith, but low
  // health does not end it. Close dolls add 0.02 each up to three, so five give the same 0.06 as
  // three. With five lamps out, standing by a lamp brings no relief: the change is the dark's
  // 0.018 alone.
  const Case cases[] = {
      {"calm", 0, 0, false, 100.0f, WaveState::Fighting, kOpen, false, -0.012f},
      {"a dark street", 5, 0, false, 100.0f, WaveState::Fighting, kOpen, false, 0.018f},
      {"three close", 0, 3, false, 100.0f, WaveState::Fighting, kOpen, false, 0.06f},
      {"five close", 0, 5, false, 100.0f, WaveState::Fighting, kOpen, false, 0.06f},
      {"Nerith near", 0, 0, true, 100.0f, WaveState::Fighting, kOpen, false, 0.04f},
      {"low health, calm", 0, 0, false, 29.0f, WaveState::Fighting, kOpen, false, 0.015f - 0.012f},
      {"between waves", 0, 0, false, 100.0f, WaveState::Break, kOpen, false, -0.06f - 0.012f},
      {"by a lamp", 0, 0, false, 100.0f, WaveState::Fighting, byLamp, false, -0.05f - 0.012f},
      {"by a lamp, dark street", 5, 0, false, 100.0f, WaveState::Fighting, byLamp, false, 0.018f},
      {"by a flare", 0, 0, false, 100.0f, WaveState::Fighting, kOpen, true, -0.07f - 0.012f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one night, so enemies and flares of the row before must go first or their
    // rates would be added to this one.
    night.enemies.clear();
    night.litFlares.Clear();
    Stand(c.feet);
    night.lampsOut = c.lampsOut;
    night.waveState = c.state;
    night.hp = c.health;
    night.maxHp = 100.0f;
    // Stepping the angle by one radian spreads the dolls on a circle, in different places but all
    // exactly 3 m away.
    for (int i = 0; i < c.close; ++i) Add(0, c.feet + glm::vec3(3.0f * std::cos(float(i)), 0.0f, 3.0f * std::sin(float(i))));
    if (c.ghost) Add(4, c.feet + glm::vec3(0.0f, 0.0f, 10.0f));
    if (c.flare) {
      Flare flare;
      flare.position = c.feet + glm::vec3(1.0f, 0.0f, 0.0f);
      flare.landed = true;
      night.litFlares.Place(flare);
    }
    // Half way leaves room on both sides, so no row is cut off at 0 or 1, and it lies below the
    // 0.66 a phantom needs.
    night.fear = 0.5f;
    night.fearState.Update(1.0f, camera);
    EXPECT_NEAR(night.fear, 0.5f + c.change, 1e-5f);
    EXPECT_EQ(fear().ShownFear(), night.fear);
  }
}

// The `dead` flag is enough, as the wave state still says fighting. Fear drains at 0.3 a second:
// 0.5 to 0.2, then to exactly 0 instead of -0.1. The phantoms go on the first tick, without fading
// out.
TEST_F(FearTest, AfterTheFallFearDrainsAndThePhantomsGo) {
  const Enemy& e = Add(0, {0.0f, 0.0f, 60.0f});
  Phantom(e, {0.0f, 0.0f, 70.0f});
  night.dead = true;
  night.fear = 0.5f;
  night.fearState.Update(1.0f, camera);
  EXPECT_NEAR(night.fear, 0.2f, 1e-6f);
  EXPECT_TRUE(fear().Phantoms().empty());
  night.fearState.Update(1.0f, camera);
  EXPECT_EQ(night.fear, 0.0f);
  EXPECT_EQ(fear().ShownFear(), 0.0f);
}

TEST_F(FearTest, APhantomStandsAheadToASideOnTheGroundFacingThePlayer) {
  // Placed first in the list, so picking by plain list index would take it and fail the id check
  // below.
  Add(1, {-3.0f, 0.0f, 40.0f});  // a crawler is never copied
  const Enemy& doll = Add(0, {-3.0f, 0.0f, 50.0f});
  night.fear = 0.9f;
  // Shorter than the 0.02 s tick, so the timer runs out in this one update.
  fear().phantomTimer = 0.01f;
  fear().heardTimer = 100.0f;
  fear().flickerTimer = 1.0f;  // no flicker draws
  night.nextId = 4321;
  night.lampsOut = 5;  // the dark keeps the fear where it is in the log
  // The five draws in order: the next timer, the enemy to copy, the side, the distance and the
  // lifetime.
  const std::vector<float> r = Upcoming(5);
  test::LogCapture log;
  night.fearState.Update(0.02f, camera);

  ASSERT_EQ(fear().Phantoms().size(), 1u);
  const SurvivalPhantom& p = fear().Phantoms()[0];
  // The timer formula uses the fear after this tick's change, so it is read once the update is
  // done. With fear 0.9 and a draw of 0.5 the next wait is 6 + 4 - 0.96 = 9.04 s.
  const float fearAtSpawn = night.fear;
  EXPECT_NEAR(fear().phantomTimer, 6.0f + 8.0f * r[0] - 4.0f * (fearAtSpawn - 0.66f), 1e-5f);
  EXPECT_EQ(p.enemyId, static_cast<std::int32_t>(doll.id)) << "one candidate: index 0 whatever r[1]";
  EXPECT_EQ(p.id, 4321u);
  EXPECT_EQ(night.nextId, 4322);
  const float side = r[2] < 0.5f ? 0.55f : -0.55f;
  // For v = 20 the phantom is 17 m ahead, at z 73, and 11 m aside, which the clamp cuts to 4.5 or
  // -7. On the positive side the clamp acts at any distance, since even v = 12 gives 6.6.
  const float v = 12.0f + 14.0f * r[3];
  // Looking along -z: ahead is -z, the side runs along x and is clamped.
  EXPECT_NEAR(p.position.x, std::clamp(side * v, -7.0f, 4.5f), 1e-4f);
  EXPECT_NEAR(p.position.z, 90.0f - 0.85f * v, 1e-4f);
  EXPECT_NEAR(p.position.y, 0.0f, 1e-5f) << "on the street's ground";
  // Yaw 0 faces +z here, so the angle is taken from the phantom toward the player, x before z.
  EXPECT_NEAR(p.yaw, std::atan2(-p.position.x, 90.0f - p.position.z), 1e-5f);
  EXPECT_NEAR(p.lifetime, 3.0f + 3.0f * r[4], 1e-5f);
  EXPECT_EQ(p.fade, -1.0f);
  // Even at the far end, v = 26, the clamped place is 4.5 m aside at 22.1 m ahead, about 11.5
  // degrees off the view and outside the angle that counts as looked at.
  EXPECT_TRUE(Played(SurvivalFear::kPhantomSet).empty()) << "it stood off the view";
  char line[96];
  std::snprintf(line, sizeof line, "survival: a phantom at %.1f m (fear %.2f)", v, fearAtSpawn);
  EXPECT_TRUE(log.Contains(line)) << log.Text();
}

// The timer has already run out in every row, so something else must hold the phantom back. When
// there is merely no enemy to copy, a new wait is drawn; in the other rows the timer is left
// expired.
TEST_F(FearTest, NoPhantomWhenNothingIsActiveNoneToCopyOrTwoStand) {
  struct Case {
    const char* name;
    float fear;
    WaveState state;
    bool dead;
    bool copyable;
    int standing;
    bool timerReset;
  };
  const Case cases[] = {
      {"fear exactly 0.66", 0.66f, WaveState::Fighting, false, true, 0, false},
      {"between waves", 0.9f, WaveState::Break, false, true, 0, false},
      {"after the fall", 0.9f, WaveState::Fallen, true, true, 0, false},
      {"only crawlers and a rising doll", 0.9f, WaveState::Fighting, false, false, 0, true},
      {"two stand", 0.9f, WaveState::Fighting, false, true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    fear().Phantoms().clear();
    // The 0.66 row tests a strict limit, so fear must not move at all: a small rise would let a
    // phantom in, and a small relief would hide a limit that includes 0.66.
    night.wave = 20;     // nothing rises
    night.lampsOut = 5;  // and in the dark, nothing calms: fear stays as set
    night.fear = c.fear;
    night.waveState = c.state;
    night.dead = c.dead;
    fear().phantomTimer = -0.5f;
    fear().heardTimer = 100.0f;
    fear().flickerTimer = 1.0f;
    Add(1, {0.0f, 0.0f, 60.0f});
    const Enemy& target = Add(0, {0.0f, 0.0f, 50.0f}, c.copyable ? kWalking : kRising);
    // At 14 degrees or more off the view and over 20 m away, these do not start vanishing during
    // the update.
    for (int i = 0; i < c.standing; ++i) Phantom(target, {-5.0f, 0.0f, 70.0f - 3.0f * float(i)});
    const std::vector<float> r = Upcoming(1);
    night.fearState.Update(0.01f, camera);
    EXPECT_EQ(fear().Phantoms().size(), static_cast<std::size_t>(c.standing));
    if (c.timerReset) {
      EXPECT_NEAR(fear().phantomTimer, 6.0f + 8.0f * r[0] - 4.0f * (night.fear - 0.66f), 1e-4f);
    } else {
      EXPECT_LE(fear().phantomTimer, -0.5f) << "not drawn again";
    }
  }
}

TEST_F(FearTest, APhantomVanishesWhenSeenCloseAloneOrOldAndOtherwiseWalksIn) {
  struct Case {
    const char* name;
    glm::vec3 at;
    int enemy;  // 0 walking, 1 dead, 2 gone
    float age;
    bool vanishes, sound;
  };
  // The eye at (0, 1.6, 90) looking along -z; a phantom's head is 1.2 m up.
  const Case cases[] = {
      {"straight ahead", {0.0f, 0.4f, 75.0f}, 0, 0.0f, true, true},
      {"6 degrees off", {15.0f * std::tan(0.1047f), 0.4f, 75.0f}, 0, 0.0f, true, true},
      {"8 degrees off", {15.0f * std::tan(0.1396f), 0.4f, 75.0f}, 0, 0.0f, false, false},
      {"closer than 8 m", {5.0f, 0.0f, 86.0f}, 0, 0.0f, true, false},
      {"its enemy dead", {-5.0f, 0.0f, 70.0f}, 1, 0.0f, true, false},
      {"its enemy gone", {-5.0f, 0.0f, 70.0f}, 2, 0.0f, true, false},
      {"past its lifetime", {-5.0f, 0.0f, 70.0f}, 0, 5.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    fear().Phantoms().clear();
    night.enemySounds.clear();
    night.fear = 0.3f;
    Enemy& e = Add(0, {-3.0f, 0.0f, 40.0f}, c.enemy == 1 ? kDead : kWalking, 2.0f);
    SurvivalPhantom& p = Phantom(e, c.at);
    p.age = c.age;
    // The phantom knows its enemy by id, so emptying the list leaves it with nothing to find. `e`
    // dangles from here on and must not be used.
    if (c.enemy == 2) night.enemies.clear();
    night.fearState.Update(0.1f, camera);
    ASSERT_EQ(fear().Phantoms().size(), 1u);
    const SurvivalPhantom& after = fear().Phantoms()[0];
    const std::vector<SurvivalNight::EnemySound> sounds = Played(SurvivalFear::kPhantomSet);
    if (c.vanishes) {
      // Fade leaves -1 and already includes this tick's 0.1 s.
      EXPECT_NEAR(after.fade, 0.1f, 1e-6f) << "the vanishing tick counts";
      EXPECT_EQ(after.position, c.at) << "a vanishing phantom stands still";
    } else {
      EXPECT_EQ(after.fade, -1.0f);
      const glm::vec3 to = glm::normalize(glm::vec3(-c.at.x, 0.0f, 90.0f - c.at.z));
      // The step is 0.6 * 2 m/s * 0.1 s = 0.12 m, level along the ground toward the player's feet.
      const glm::vec3 want = c.at + to * (0.6f * 2.0f * 0.1f);
      EXPECT_NEAR(glm::distance(after.position, want), 0.0f, 1e-4f) << "walks at 0.6 of its enemy's speed";
    }
    ASSERT_EQ(sounds.size(), c.sound ? 1u : 0u);
    if (c.sound) {
      EXPECT_EQ(sounds[0].at, c.at);
      EXPECT_EQ(sounds[0].gain, -10.0f);
      EXPECT_EQ(sounds[0].scale, 0.8f);
    }
  }
}

TEST_F(FearTest, AVanishingPhantomIsRemovedAQuarterSecondOn) {
  const Enemy& e = Add(0, {-3.0f, 0.0f, 40.0f});
  // The fade is set before the next `Phantom` call, which may move the list. The first update
  // brings it to 0.24, the second to 0.26, past the limit.
  Phantom(e, {-5.0f, 0.0f, 70.0f}).fade = 0.2f;
  Phantom(e, {-6.0f, 0.0f, 70.0f});
  night.fear = 0.3f;
  night.fearState.Update(0.04f, camera);
  ASSERT_EQ(fear().Phantoms().size(), 2u) << "0.24 is not past 0.25";
  night.fearState.Update(0.02f, camera);
  ASSERT_EQ(fear().Phantoms().size(), 1u);
  EXPECT_EQ(fear().Phantoms()[0].id, 901u) << "the rest keep their order";
}

TEST_F(FearTest, NerithIsHeardBehindOnlyAboveFear08) {
  for (const float level : {0.8f, 0.84f}) {
    SCOPED_TRACE(level);
    night.enemySounds.clear();
    // The relief of 0.012 a second takes 0.8 to 0.79988 in this tick, so the sound stays away and
    // the expired timer is not drawn again; 0.84 stays above.
    night.fear = level;  // the calm's relief takes it just below
    fear().phantomTimer = 100.0f;
    fear().heardTimer = 0.005f;
    // The first draw sets the next wait, 16 to 30 s, and the second picks which of two sound sets
    // is played.
    const std::vector<float> r = Upcoming(2);
    test::LogCapture log;
    night.fearState.Update(0.01f, camera);
    if (level == 0.8f) {
      EXPECT_LT(fear().heardTimer, 0.0f);
      EXPECT_TRUE(night.enemySounds.empty());
      continue;
    }
    EXPECT_NEAR(fear().heardTimer, 16.0f + 14.0f * r[0], 1e-5f);
    const auto sounds = Played(r[1] < 0.5f ? SurvivalFear::kNerithSet : SurvivalFear::kPhantomSet);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(night.enemySounds.size(), 1u);
    // At yaw 0 the view runs along -z, so behind is +z.
    EXPECT_NEAR(glm::distance(sounds[0].at, camera.position + glm::vec3(0.0f, 0.0f, 2.5f)), 0.0f, 1e-5f)
        << "2.5 m behind the eye";
    EXPECT_EQ(sounds[0].gain, -6.0f);
    EXPECT_EQ(sounds[0].scale, 1.0f);
    char line[64];
    std::snprintf(line, sizeof line, "survival: Nerith heard behind (fear %.2f)", night.fear);
    EXPECT_TRUE(log.Contains(line)) << log.Text();
  }
}

TEST_F(FearTest, TheFlickerIsMinusOneUntilItsTimerRunsThenASmallNumber) {
  night.fear = 0.3f;
  night.fearState.Update(0.01f, camera);
  EXPECT_EQ(night.fearState.Flicker(), -1);

  night.enemiesLeft = 7;
  fear().flickerTimer = 0.2f;
  const std::vector<float> r = Upcoming(1);
  night.fearState.Update(0.01f, camera);
  EXPECT_NEAR(fear().flickerTimer, 0.19f, 1e-6f);
  // With 7 enemies left, a draw of 0.5 gives 7 + 15 - 10 = 12. A draw of 0.05 gives 8, raised to
  // 11, so the number shown is 1 and cannot be mistaken for the -1 of no flicker.
  EXPECT_EQ(night.fearState.Flicker(), std::max(7 + static_cast<int>(std::floor(30.0f * r[0])), 11) - 10);

  // High fear starts it by chance: over a long enough wave it comes.
  night.fear = 0.95f;
  fear().flickerTimer = 0.0f;
  // Parked far beyond the 100 s the loop can run, so neither a phantom nor a heard sound comes in
  // between.
  fear().phantomTimer = fear().heardTimer = 1e6f;
  bool started = false;
  for (int t = 0; t < 6000 && !started; ++t) {
    // Set again each tick, because the calm would otherwise drain the fear over the loop and with
    // it the chance of a start.
    night.fear = 0.95f;
    night.fearState.Update(1.0f / 60.0f, camera);
    // An exact comparison works because the starting tick leaves the full 0.35 in the timer; a
    // tick later it would be lower.
    started = fear().flickerTimer == 0.35f;
  }
  EXPECT_TRUE(started);
  EXPECT_GE(night.fearState.Flicker(), 1);
}

// Three phantoms but two draws: the middle one copies an enemy with an empty pose and is skipped,
// which leaves a gap in the ids, 900 and 902.
TEST_F(FearTest, APhantomDrawsItsEnemysPoseGreyAtItsPlaceSinkingAsItFades) {
  ModelEntry doll;
  doll.mesh = std::make_unique<GpuMesh>();
  night.dollModel = &doll;
  Enemy& e = Add(0, {-3.0f, 0.0f, 40.0f});
  e.yaw = 1.0f;
  night.poseSlots[e.poseSlot].clear();
  for (int b = 0; b < 3; ++b)
    night.poseSlots[e.poseSlot].push_back(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.1f * float(b), 0.0f)));
  Enemy& bare = Add(0, {3.0f, 0.0f, 40.0f});
  night.poseSlots[bare.poseSlot].clear();  // no pose: not drawn
  Phantom(e, {-5.0f, 0.0f, 70.0f}).yaw = 0.3f;
  Phantom(bare, {-6.0f, 0.0f, 72.0f});
  SurvivalPhantom& fading = Phantom(e, {-4.0f, 0.0f, 74.0f});
  fading.fade = 0.1f;

  std::vector<DrawItem> out;
  night.fearState.AddDraws(out);
  ASSERT_EQ(out.size(), 2u);
  // A fade of 0.1 s out of 0.25 is 0.4 of the way, eased and multiplied by a depth of 1.9 m.
  const float sinks[] = {0.0f, 1.9f * SurvivalNight::Smoothstep(0.4f)};
  const glm::vec3 places[] = {{-5.0f, 0.0f, 70.0f}, {-4.0f, 0.0f, 74.0f}};
  const float yaws[] = {0.3f, 0.0f};
  const std::uint32_t ids[] = {900u, 902u};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // The expected matrix comes from the night's own enemy matrix, given a copy moved to the
    // phantom's place and yaw and lowered by the sink.
    Enemy copy = e;
    copy.position = places[i] - glm::vec3(0.0f, sinks[i], 0.0f);
    copy.yaw = yaws[i];
    const glm::mat4 world = night.EnemyMatrix(copy, true);
    const DrawItem& d = out[static_cast<std::size_t>(i)];
    EXPECT_EQ(d.mesh, doll.mesh.get());
    EXPECT_EQ(d.world, world);
    ASSERT_EQ(d.boneCount, 3u);
    // The palette already includes the world matrix, so the bones are in world space.
    for (int b = 0; b < 3; ++b) EXPECT_EQ(d.bones[b], world * night.poseSlots[e.poseSlot][static_cast<std::size_t>(b)]);
    EXPECT_EQ(d.tint, glm::vec4(0.35f, 0.32f, 0.34f, 1.0f));
    EXPECT_EQ(d.materialOverride, -1);
    EXPECT_EQ(d.tag, 0x5355525670000000ull + ids[i]) << "the phantoms' group";
  }
  // Both copy the same enemy's pose but stand in different places; a shared palette would draw one
  // of them where the other is.
  EXPECT_NE(out[0].bones, out[1].bones) << "each phantom skins with its own palette";

  // This also drops the night's pointer to `doll`, a local that is destroyed before the fixture's
  // night.
  night.dollModel = nullptr;
  out.clear();
  night.fearState.AddDraws(out);
  EXPECT_TRUE(out.empty()) << "no enemy model, no phantoms drawn";
}

TEST_F(FearTest, TheNightsStartResetsFear) {
  const Enemy& e = Add(0, {0.0f, 0.0f, 60.0f});
  Phantom(e, {0.0f, 0.0f, 70.0f});
  night.fear = 0.7f;
  // None of the timers' starting values is 3, so a timer the restart left alone would show up
  // below.
  fear().phantomTimer = fear().heardTimer = fear().flickerTimer = 3.0f;
  night.Stop();
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_EQ(night.fear, 0.0f);
  EXPECT_EQ(fear().phantomTimer, 7.5f);
  EXPECT_EQ(fear().heardTimer, 20.0f);
  EXPECT_EQ(fear().flickerTimer, 0.0f);
  EXPECT_TRUE(fear().Phantoms().empty());
  EXPECT_EQ(night.fearState.Flicker(), -1);
}

}  // namespace
}  // namespace hv::game
