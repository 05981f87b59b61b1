// The survival night's services: the streams and the wave hash, the
// countdown, notices and warnings, pickups, the ground height, the north
// limit, the outside views, the weapon switch, the wake-up on the street and
// the free place to stand, on the test street.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"
#include "support/game/running_demos.h"
#include "support/survival/night_street.h"
#include "support/vfs/synthetic_street.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265f;

class SurvivalServicesTest : public ::testing::Test {
 protected:
  SurvivalNight& Night() { return street.Night(); }

  // Adds boxes and triangles to the street's collision.
  void AddToStreet(const std::vector<test::StreetBox>& boxes, const std::vector<GeomTriangle>& triangles = {}) {
    street.AddToCollision(boxes, triangles);
  }
  // Thin walls across the street (x −6..3, 3 m high) every 0.5 m from z0 to z1.
  void AddFins(float z0, float z1) {
    std::vector<test::StreetBox> fins;
    for (float z = z0; z <= z1 + 1e-3f; z += 0.5f) fins.push_back({{-6.0f, 0.0f, z - 0.02f}, {3.0f, 3.0f, z + 0.02f}});
    AddToStreet(fins);
  }
  // A plane rising along +x at `degrees`, 1 m wide from x0, z 100..102.
  static std::vector<GeomTriangle> Slope(float x0, float degrees) {
    const float top = std::tan(degrees * kPi / 180.0f);
    const glm::vec3 a{x0, 0.0f, 100.0f}, b{x0 + 1.0f, top, 100.0f}, c{x0 + 1.0f, top, 102.0f}, d{x0, 0.0f, 102.0f};
    GeomTriangle first, second;
    first.a = a, first.b = b, first.c = c;
    second.a = a, second.b = c, second.c = d;
    return {first, second};
  }

  test::NightStreet street;
  Game& game = street.game;
};

// ---- streams and the wave hash

TEST_F(SurvivalServicesTest, TheNightStreamStartsFromItsSeedAndTheWaveStreamRunsApart) {
  SurvivalNight& night = Night();
  EXPECT_FLOAT_EQ(night.NextRandom(), 0.66878581f);
  EXPECT_EQ(night.rngState, 0xAB358C63u);
  const float second = night.NextRandom();
  EXPECT_EQ(night.rngState, 0xF9C18666u);
  EXPECT_EQ(second, static_cast<float>(0xF9C18666u >> 8) / 16777216.0f);
  EXPECT_EQ(night.waveRngState, 0x6E164Bu);  // untouched by the night stream

  night.waveRngState = 0x5EED2014u;
  EXPECT_FLOAT_EQ(night.NextWaveRandom(), 0.66878581f);
  EXPECT_EQ(night.rngState, 0xF9C18666u);
  for (int i = 0; i < 1000; ++i) {
    const float v = night.NextWaveRandom();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
  }
}

// The hash with another first multiplier: the seed's 0x9E3779B1 in its place.
std::uint32_t HashWithFirstFactor(std::uint32_t factor, std::uint32_t a, std::uint32_t b, std::uint32_t seed) {
  std::uint32_t h = (a * factor) ^ (b * 0x85EBCA6Bu) ^ seed ^ 0x6E164Bu;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

TEST_F(SurvivalServicesTest, WaveSeedFollowsItsStepsAndSaltsDiffer) {
  SurvivalNight& night = Night();
  night.nightSeed = 1;
  EXPECT_EQ(night.WaveSeed(1, 0), 0x63AE12EDu);
  EXPECT_NE(HashWithFirstFactor(0x9E3779B1u, 1, 0, 1), 0x63AE12EDu);  // the constant tells the two apart
  EXPECT_EQ(HashWithFirstFactor(0x9E3779B9u, 7, 300, 1), night.WaveSeed(7, 300));

  night.nightSeed = 0x1234567u;
  std::vector<std::uint32_t> salted;
  for (std::uint32_t n = 0; n < 64; ++n) salted.push_back(night.WaveSeed(12, 256 + n));
  for (std::size_t i = 0; i < salted.size(); ++i)
    for (std::size_t j = i + 1; j < salted.size(); ++j) EXPECT_NE(salted[i], salted[j]) << i << " " << j;
  EXPECT_NE(night.WaveSeed(12, 256), night.WaveSeed(13, 256));

  // A second process gives the same state for the same night seed, wave and salt.
  const std::uint32_t here = night.WaveSeed(12, 259);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Vfs vfs;
        Game owner(vfs, nullptr);
        SurvivalNight other(owner);
        other.nightSeed = 0x1234567u;
        other.waveRngState = other.WaveSeed(12, 259);
        std::_Exit(other.waveRngState == here ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- countdown, notices and warnings

TEST_F(SurvivalServicesTest, TheCountdownShowsWholeSecondsAndKeepsABreak) {
  SurvivalNight& night = Night();
  night.waveState = WaveState::Break;
  night.StartCountdown(2.2f);
  EXPECT_EQ(night.countdown, 2.2f);
  EXPECT_EQ(night.countdownShown, 3);
  EXPECT_EQ(night.waveState, WaveState::Break);
  night.waveState = WaveState::Fighting;
  night.StartCountdown(4.0f);
  EXPECT_EQ(night.countdownShown, 4);
  EXPECT_EQ(night.waveState, WaveState::Countdown);
}

TEST_F(SurvivalServicesTest, ANoticeFillsTheHud) {
  SurvivalNight& night = Night();
  night.ShowNotice("pc_survival_wave", 7, 2.5f);
  EXPECT_EQ(night.hud.banner, "pc_survival_wave");
  EXPECT_EQ(night.hud.bannerValue, 7);
  EXPECT_EQ(night.hud.bannerTime, 2.5f);
}

TEST_F(SurvivalServicesTest, AWarningIsQueuedWithItsKindAndLogged) {
  struct Case {
    const char* key;
    std::uint8_t taskKind;  // of the wave being fought
    std::uint8_t kind;
    float seconds;
  };
  const Case cases[] = {
      {"pc_survival_task_fuse", 0, 0, 5.0f},      // no fuse on this wave
      {"pc_survival_task_fuse", 2, 0, 5.0f},
      {"pc_survival_task_fuse", 1, 1, 6.0f},      // the fuse wave keeps it
      {"pc_survival_omen_blackout", 1, 1, 6.0f},
      {"pc_survival_omen_hell", 1, 0, 5.0f},      // lamps only on a lamps wave
      {"pc_survival_task_lamps", 4, 4, 6.0f},
      {"pc_survival_task_radio", 0, 2, 6.0f},     // other kinds stay whatever the wave
      {"pc_survival_theme_boss_final", 0, 3, 6.0f},
      {"pc_survival_task_door", 1, 5, 6.0f},
      {"pc_survival_toll_fog", 1, 0, 5.0f},
      {"PC_SURVIVAL_TASK_RADIO", 0, 0, 5.0f},     // keys match exactly
  };
  for (const Case& c : cases) {
    SurvivalNight& night = Night();
    night.notices.queue.clear();
    night.taskKind = c.taskKind;
    test::LogCapture log;
    night.Warn(c.key, 4.0f);
    EXPECT_EQ(night.hud.omen, c.key);
    EXPECT_EQ(night.hud.omenTime, 4.0f);
    ASSERT_EQ(night.notices.queue.size(), 1u) << c.key;
    EXPECT_EQ(night.notices.queue[0].key, c.key);
    EXPECT_EQ(night.notices.queue[0].text, "") << c.key;
    EXPECT_EQ(night.notices.queue[0].code, c.kind) << c.key << " on task " << int(c.taskKind);
    EXPECT_EQ(night.notices.queue[0].seconds, c.seconds) << c.key;
    EXPECT_TRUE(night.notices.queue[0].warning) << c.key;
    EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string("survival: warning ") + c.key});
  }
}

// ---- pickups

TEST_F(SurvivalServicesTest, PickupsHopFromTheDropPointWithTheirLifetimes) {
  struct Case {
    std::uint8_t kind, weapon;
    int difficulty;
    float lifetime;
  };
  const Case cases[] = {
      {0, 2, 0, 75.0f}, {0, 1, 1, 60.0f}, {1, 1, 2, 45.0f}, {4, 1, 3, 35.0f},
      {1, 1, 4, 30.0f}, {2, 3, 4, 1e9f},  {3, 1, 0, 90.0f},
  };
  SurvivalNight& night = Night();
  night.nextId = 40;
  const glm::vec3 drop{0.5f, 0.0f, 50.0f};
  for (const Case& c : cases) {
    night.difficulty = static_cast<std::uint8_t>(c.difficulty);
    std::uint32_t state = night.rngState * 1664525u + 1013904223u;
    const float a = static_cast<float>(state >> 8) / 16777216.0f * 6.28f;
    const std::int32_t id = night.nextId;
    night.AddPickup(drop, c.kind, c.weapon);
    ASSERT_FALSE(night.pickups.empty());
    const Pickup& p = night.pickups.back();
    EXPECT_EQ(p.id, static_cast<std::uint32_t>(id));
    EXPECT_EQ(night.nextId, id + 1);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.weapon, c.weapon);
    EXPECT_EQ(p.lifetime, c.lifetime) << int(c.kind) << " at difficulty " << c.difficulty;
    EXPECT_NEAR(p.position.x, drop.x + 0.35f * std::cos(a), 1e-5f);
    EXPECT_NEAR(p.position.y, 0.6f, 1e-6f);
    EXPECT_NEAR(p.position.z, drop.z + 0.35f * std::sin(a), 1e-5f);
    EXPECT_NEAR(p.velocity.x, 1.1f * std::cos(a), 1e-5f);
    EXPECT_EQ(p.velocity.y, 1.8f);
    EXPECT_NEAR(p.velocity.z, 1.1f * std::sin(a), 1e-5f);
    EXPECT_NEAR(p.groundY, 0.0f, 1e-5f);
    EXPECT_EQ(p.age, 0.0f);
    EXPECT_FALSE(p.landed);
  }
  // The ground under the drop: a car's roof, or the street beside it.
  night.AddPickup({-5.6f, 1.45f, 42.0f}, 1, 1);
  EXPECT_NEAR(night.pickups.back().groundY, 1.45f, 1e-5f);
  night.AddPickup({-3.0f, 1.45f, 42.0f}, 1, 1);
  EXPECT_NEAR(night.pickups.back().groundY, 0.0f, 1e-5f);
}

TEST_F(SurvivalServicesTest, ANinthAmmunitionPickupIsRefusedButOthersAreStillAdded) {
  SurvivalNight& night = Night();
  for (int i = 0; i < 8; ++i) night.AddPickup({0.0f, 0.0f, 60.0f + i}, 0, 1);
  night.AddPickup({0.0f, 0.0f, 70.0f}, 1, 1);
  ASSERT_EQ(night.pickups.size(), 9u);
  const std::int32_t nextId = night.nextId;
  const std::uint32_t rng = night.rngState;
  night.AddPickup({0.0f, 0.0f, 71.0f}, 0, 2);
  EXPECT_EQ(night.pickups.size(), 9u);
  EXPECT_EQ(night.nextId, nextId);  // silently: no id, no draw
  EXPECT_EQ(night.rngState, rng);
  for (std::uint8_t kind : {2, 3, 4}) night.AddPickup({0.0f, 0.0f, 72.0f}, kind, 1);
  EXPECT_EQ(night.pickups.size(), 12u);
  EXPECT_EQ(night.pickups.back().kind, 4);
  night.pickups.erase(night.pickups.begin());  // one ammunition pickup taken: room again
  night.AddPickup({0.0f, 0.0f, 71.0f}, 0, 2);
  EXPECT_EQ(night.pickups.size(), 12u);
  EXPECT_EQ(night.pickups.back().kind, 0);
}

// ---- ground height

TEST_F(SurvivalServicesTest, GroundHeightFindsFloorsAndFallsBackOnWallsAndSlopes) {
  AddToStreet({}, Slope(-12.0f, 61.0f));
  {
    std::vector<GeomTriangle> gentler = Slope(-12.0f, 59.0f);
    for (GeomTriangle& t : gentler)
      for (glm::vec3* v : {&t.a, &t.b, &t.c}) v->z += 4.0f;  // z 104..106
    AddToStreet({}, gentler);
  }
  SurvivalNight& night = Night();
  const float slope61 = 0.5f * std::tan(61.0f * kPi / 180.0f);
  const float slope59 = 0.5f * std::tan(59.0f * kPi / 180.0f);
  struct Case {
    glm::vec3 point;
    float expected;
  };
  const Case cases[] = {
      {{0.0f, 0.0f, 50.0f}, 0.0f},                // flat ground
      {{0.0f, 2.7f, 50.0f}, 0.0f},                // 2.7 m above it
      {{0.0f, 3.0f, 50.0f}, -7.0f},               // 3 m above it: beyond the ray
      {{-5.6f, 0.35f, 42.0f}, 1.45f},             // a car's roof 1.1 m above the point
      {{-5.6f, 0.2f, 42.0f}, 0.0f},               // 1.25 m above: under it is the ground
      {{-11.5f, slope61, 101.0f}, -7.0f},         // a 61-degree slope
      {{-11.5f, slope59, 105.0f}, slope59},       // a 59-degree one stands
      {{0.0f, 0.0f, 10.0f}, -7.0f},               // before the street: nothing
  };
  for (const Case& c : cases)
    EXPECT_NEAR(night.GroundHeight(c.point, -7.0f), c.expected, 1e-4f) << c.point.x << " " << c.point.y << " " << c.point.z;
}

// ---- north limit and kinds

TEST_F(SurvivalServicesTest, TheNorthLimitShrinksPerTierDownTo70) {
  const std::array<std::pair<std::int32_t, float>, 8> cases{
      {{-3, 189.0f}, {0, 189.0f}, {2, 189.0f}, {3, 154.0f}, {4, 119.0f}, {5, 84.0f}, {6, 70.0f}, {40, 70.0f}}};
  for (const auto& [tier, limit] : cases) EXPECT_EQ(SurvivalNight::NorthLimitForTier(tier), limit) << tier;
  for (std::uint8_t kind = 0; kind < 8; ++kind) EXPECT_EQ(SurvivalNight::IsSpecialKind(kind), kind == 3 || kind == 4);
}

// ---- outside views and the weapon switch

TEST_F(SurvivalServicesTest, TheBodyIsSeenFromOutsideThroughTheFreeCameraOrTheDrawPoseView) {
  struct Case {
    bool freeCamera, thirdOn, thirdShown, drawPose, showBody;
    bool seen, freeShows;
  };
  const Case cases[] = {
      {false, false, false, false, false, false, false},
      {true, false, false, false, false, true, true},
      {true, false, false, true, false, true, false},  // the draw-pose view's body switch decides
      {true, false, false, true, true, true, true},
      {false, true, true, true, false, true, false},
      {false, true, true, false, true, false, false},  // third person without the draw-pose view
      {false, true, false, true, false, false, false},  // not yet shown away from the eyes
      {false, false, true, true, false, false, false},
  };
  SurvivalNight& night = Night();
  for (const Case& c : cases) {
    game.freeCamera = c.freeCamera;
    game.third.on = c.thirdOn;
    game.third.shown = c.thirdShown;
    game.third.drawPose = c.drawPose;
    game.showBody = c.showBody;
    EXPECT_EQ(night.BodySeenFromOutside(), c.seen) << c.freeCamera << c.thirdOn << c.thirdShown << c.drawPose;
    EXPECT_EQ(night.FreeCameraShowsBody(), c.freeShows) << c.freeCamera << c.drawPose << c.showBody;
  }
}

TEST_F(SurvivalServicesTest, SwitchingToTheHeldSlotDoesNothing) {
  SurvivalNight& night = Night();
  night.weapon = 2;
  night.sightsUp = true;
  for (bool outside : {false, true}) {
    game.freeCamera = outside;
    night.SwitchWeapon(2, false);
    EXPECT_EQ(night.weapon, 2);
    EXPECT_FALSE(night.swapPending);
    EXPECT_TRUE(night.sightsUp);
    EXPECT_EQ(night.swapSoundsPlayed, 0);
  }
}

TEST_F(SurvivalServicesTest, SwitchWeaponAnimatesOnlyForAGunSeenFromOutside) {
  struct Case {
    const char* what;
    bool freeCamera;
    std::uint8_t held;
    bool dead, catchDemo;
    bool animated;
  };
  const Case cases[] = {
      {"a gun seen from outside", true, 1, false, false, true},
      {"from the eyes", false, 1, false, false, false},
      {"the flashlight held", true, 0, false, false, false},
      {"fallen", true, 1, true, false, false},
      {"during the catch", true, 1, false, true, false},
  };
  for (const Case& c : cases) {
    test::NightStreet fresh;
    SurvivalNight& night = fresh.Night();
    fresh.game.freeCamera = c.freeCamera;
    if (c.catchDemo) test::AddRunningDemo(*fresh.game.demos, test::StartedDemo(kCatchDemo));
    night.weapon = c.held;
    night.dead = c.dead;
    night.sightsUp = true;
    night.reloadTimer = 0.7f;
    night.SwitchWeapon(4, true);
    EXPECT_EQ(night.swapSoundsPlayed, 1) << c.what;
    EXPECT_EQ(night.swapSlow, 1) << c.what;
    if (c.animated) {
      EXPECT_TRUE(night.swapPending) << c.what;
      EXPECT_EQ(night.swapTarget, 4) << c.what;
      EXPECT_EQ(night.weapon, c.held) << c.what;  // until the gun is down
      EXPECT_EQ(night.reloadTimer, 0.0f) << c.what;
      EXPECT_FALSE(night.sightsUp) << c.what;
    } else {
      EXPECT_FALSE(night.swapPending) << c.what;
      EXPECT_EQ(night.weapon, 4) << c.what;
      EXPECT_EQ(night.reloadTimer, 0.0f) << c.what;  // the swap at once stops the reload
      EXPECT_EQ(night.swapTimer, 1.0f) << c.what;
    }
  }
}

TEST_F(SurvivalServicesTest, AskingTwiceForThePendingSlotPlaysOneSwapSound) {
  SurvivalNight& night = Night();
  game.freeCamera = true;
  night.weapon = 1;
  night.SwitchWeapon(3, true);
  night.SwitchWeapon(3, false);
  EXPECT_EQ(night.swapSoundsPlayed, 1);
  EXPECT_EQ(night.swapSlow, 1);  // the repeat changed nothing
  night.SwitchWeapon(5, false);  // another target while one is pending: no second sound
  EXPECT_EQ(night.swapSoundsPlayed, 1);
  EXPECT_EQ(night.swapTarget, 5);
  EXPECT_EQ(night.swapSlow, 0);
  EXPECT_EQ(night.weapon, 1);
  // Back to the held slot while a swap is pending: the swap now aims at it.
  night.SwitchWeapon(1, false);
  EXPECT_TRUE(night.swapPending);
  EXPECT_EQ(night.swapTarget, 1);
}

// ---- waking on the street

TEST_F(SurvivalServicesTest, WithoutTheDemoTheWakeUpIsAPlainFadeInWithItsNotice) {
  SurvivalNight& night = Night();
  PlayerController& player = *game.player;
  player.Warp({0.4f, 0.0f, 60.0f}, 1.0f);
  player.handyLightEnabled = 0;
  test::LogCapture log;
  night.WakeOnStreet("pc_survival_wake", 4);
  EXPECT_FALSE(night.waking);
  EXPECT_FALSE(night.inDemo);
  EXPECT_EQ(player.handyLightEnabled, 1);
  EXPECT_EQ(game.fade.mode, 1);
  EXPECT_FLOAT_EQ(game.fade.remaining, 0.6f);
  EXPECT_EQ(night.hud.banner, "pc_survival_wake");
  EXPECT_EQ(night.hud.bannerValue, 4);
  EXPECT_EQ(night.hud.bannerTime, 3.0f);
  EXPECT_FALSE(player.padLocks.Has('B', "SurvivalWake"));
  EXPECT_TRUE(log.LinesStartingWith("survival:").empty());
  EXPECT_NEAR(night.wakePos.y, 0.015f, 1e-6f);  // stood on a free spot all the same
  EXPECT_NEAR(player.body.position.z, 60.0f, 1e-5f);
}

TEST_F(SurvivalServicesTest, TheWakeUpDemoPlaysWhereThePlayerIsPutAndLocksThePadOnce) {
  test::IndexBareDemo(*game.demos, kWakeDemo);
  SurvivalNight& night = Night();
  PlayerController& player = *game.player;
  player.Warp({1.8f, 0.0f, 74.0f}, 1.0f);  // against the second car: moved off it
  player.handyLightEnabled = 1;
  night.ShowNotice("pc_survival_title", 0, 5.0f);
  night.swapTimer = 0.0f;
  test::LogCapture log;
  night.WakeOnStreet("pc_survival_wake", 2);
  EXPECT_TRUE(night.waking);
  EXPECT_FALSE(night.wakeThirdPerson);
  EXPECT_TRUE(night.inDemo);
  EXPECT_EQ(night.hud.bannerTime, 0.0f);
  EXPECT_EQ(night.wakeNotice, "pc_survival_wake");
  EXPECT_EQ(night.wakeNoticeArg, 2);
  EXPECT_EQ(night.swapTimer, 1.0f);
  EXPECT_EQ(player.handyLightEnabled, 0);
  EXPECT_FALSE(night.wakeLightOn);
  EXPECT_EQ(night.wakeYaw, 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(player.body.position[i], night.wakePos[i], 1e-5f);
  EXPECT_EQ(game.fade.colour, (ScreenFade::Colour{0.0f, 0.0f, 0.0f, 1.0f}));
  ASSERT_TRUE(night.wakeLock);
  EXPECT_EQ(player.padLocks.Mask('B'), 3);
  EXPECT_TRUE(player.padLocks.Has('B', "SurvivalWake"));

  const RunningDemo* demo = nullptr;
  for (const auto& d : game.demos->demos)
    if (d->name == kWakeDemo) demo = d.get();
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(demo->placement.position, night.wakePos);
  EXPECT_EQ(demo->placement.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_FALSE(demo->keepPlayerMeshes);
  EXPECT_EQ(log.LinesStartingWith("survival:"),
            std::vector<std::string>{"survival: waking on the street via gc_p00_020 at (1.20 0.01 74.60), third person false"});

  // Waking again while held: the lock is not set a second time.
  player.padLocks.Set('B', "SurvivalWake", 1);  // a mark that a second Set would overwrite
  night.WakeOnStreet("pc_survival_wake", 3);
  EXPECT_EQ(player.padLocks.Mask('B'), 1);
  // The night's stop releases it.
  night.active = true;
  night.Stop();
  EXPECT_FALSE(player.padLocks.Has('B', "SurvivalWake"));
}

// ---- free places to stand

TEST_F(SurvivalServicesTest, AFreePlaceIsFoundInPlaceOnTheRingsOrOnTheCentreLine) {
  SurvivalNight& night = Night();
  AddFins(52.0f, 58.0f);  // walled in on every ring around z 55
  struct Case {
    const char* what;
    glm::vec3 point;
    float north;
    glm::vec3 expected;
  };
  const float ring = 0.85f * 0.70710678f;
  const Case cases[] = {
      {"open ground, in place", {0.0f, 0.0f, 50.0f}, 189.0f, {0.0f, 0.015f, 50.0f}},
      {"a little above the ground", {0.0f, 0.5f, 90.0f}, 189.0f, {0.0f, 0.015f, 90.0f}},
      {"beside the first car: the first ring point", {-4.0f, 0.0f, 42.0f}, 189.0f, {-3.15f, 0.015f, 42.0f}},
      // Against the second car the ring points toward it clamp back to x 1.8
      // and fail; the first free one is the fourth, at 135 degrees.
      {"against the second car", {1.8f, 0.0f, 74.0f}, 189.0f, {1.8f - ring, 0.015f, 74.0f + ring}},
      {"clamped to the street's start", {-10.0f, 0.0f, 10.0f}, 189.0f, {-4.0f, 0.015f, 30.0f}},
      {"clamped below the north limit", {0.0f, 0.0f, 185.0f}, 189.0f, {0.0f, 0.015f, 181.0f}},
      {"a short street", {0.0f, 0.0f, 70.0f}, 50.0f, {0.0f, 0.015f, 42.0f}},
      {"walled in: the centre line 5 m back", {0.0f, 0.0f, 55.0f}, 189.0f, {-1.15f, 0.015f, 50.0f}},
  };
  for (const Case& c : cases) {
    night.north = c.north;
    const glm::vec3 found = night.FindStandingPlace(c.point, 0.95f, 0.055f);
    EXPECT_NEAR(found.x, c.expected.x, 1e-4f) << c.what;
    EXPECT_NEAR(found.y, c.expected.y, 1e-5f) << c.what;
    EXPECT_NEAR(found.z, c.expected.z, 1e-4f) << c.what;
  }
}

TEST_F(SurvivalServicesTest, WithNothingFittingTheFixedStreetPointIsGiven) {
  SurvivalNight& night = Night();
  AddFins(28.25f, 40.25f);
  night.north = 40.0f;  // every candidate held within z 30..32
  const glm::vec3 found = night.FindStandingPlace({0.0f, 0.0f, 31.0f}, 0.95f, 0.055f);
  EXPECT_NEAR(found.x, -1.15f, 1e-6f);
  EXPECT_NEAR(found.y, 0.015f, 1e-6f);
  EXPECT_NEAR(found.z, 36.0f, 1e-6f);
}

TEST_F(SurvivalServicesTest, AStepOrASteepFaceNearbyRefusesACandidate) {
  SurvivalNight& night = Night();
  AddToStreet({
      {{0.5f, 0.0f, 150.0f}, {3.0f, 0.1f, 160.0f}},  // a kerb 0.1 m high
      {{1.2f, 0.0f, 165.0f}, {1.5f, 2.0f, 167.0f}},  // a post 1.2 m off
  });
  struct Case {
    const char* what;
    glm::vec3 point;
    float radius, tolerance;
    bool fits;
    float y;
  };
  const Case cases[] = {
      {"a kerb under the body's edge", {0.0f, 0.0f, 155.0f}, 0.95f, 0.055f, false, 0.0f},
      {"the same within a larger tolerance", {0.0f, 0.0f, 155.0f}, 0.95f, 0.12f, true, 0.115f},
      {"a smaller body beside the kerb", {0.0f, 0.0f, 155.0f}, 0.45f, 0.055f, true, 0.015f},
      {"a post within the clearance rays", {0.0f, 0.0f, 166.0f}, 0.95f, 0.055f, false, 0.0f},
      {"a smaller body misses the post", {0.0f, 0.0f, 166.0f}, 0.5f, 0.055f, true, 0.015f},
  };
  for (const Case& c : cases) {
    glm::vec3 candidate = c.point;
    EXPECT_EQ(night.StandingPlaceFits(candidate, c.radius, c.tolerance), c.fits) << c.what;
    if (c.fits) {
      EXPECT_NEAR(candidate.y, c.y, 1e-5f) << c.what;
    }
  }
  // The candidate comes back clamped whether it fits or not.
  glm::vec3 far{9.0f, 0.0f, 500.0f};
  night.north = 100.0f;
  night.StandingPlaceFits(far, 0.95f, 0.055f);
  EXPECT_EQ(far.x, 1.8f);
  EXPECT_EQ(far.z, 92.0f);
}

}  // namespace
}  // namespace hv::game
