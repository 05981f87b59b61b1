// The dark's count and the lamp's supply on the test street's night with the
// recording game audio. The street's lamps stand at their known places:
// (4.28, 99.75), (-8.88, 109.71), (4.28, 143.9), (-8.88, 62.69) and
// (4.28, 53.7), failing in the order 4, 2, 3, 1, 0, and the two steady ones
// at (4.28, 26.57) and (-8.88, 164.76), each lighting a 12 m circle. At
// (-1.15, 80) the player stands 6.96 m out of the nearest circle (the lamp
// at (-8.88, 62.69)); at (4.28, 53.7) under a lamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/survival/dark/survival_dark.h"
#include "game/survival/survival_night.h"
#include "input/state/input_state.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

// Eight ticks make a second, so 120 ticks are exactly 15 s and 200 exactly 25 s. That is why the
// tests can compare seconds with EXPECT_EQ and name the very tick on which something changes.
constexpr float kTick = 0.125f;  // exact in binary: the seconds in the dark add up without rounding
constexpr std::uint8_t kPipeHitSet = 6, kPhantomSet = 19;
constexpr glm::vec3 kDark{-1.15f, 0.0f, 80.0f};
constexpr glm::vec3 kUnderALamp{4.28f, 0.0f, 53.7f};
constexpr const char* kTickEvent = "PostEvent Play_sfx_digiclock_tick_solo";

// Distance over the ground: height is left out, so how high a pickup lies has no bearing on the
// checks that use this.
float Flat(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

using test::PartlySilentAudio;

// The tests mostly drive the dark's own steps (UpdateCount, UpdateSupply, PlaceSupply, RanOut)
// rather than the whole night, so that a change in fear, hits or sounds comes from the dark. Each
// test starts from Begin(1); those that go through several cases call Begin again for each one and
// rely on it to set the count back to nothing.
class DarkTest : public ::testing::Test {
 protected:
  DarkTest() { Begin(1); }
  // Members are destroyed in reverse order of declaration, so silentAudio goes before street.
  // Handing the game its first audio back keeps it from holding a pointer to an object that no
  // longer exists while the street is torn down.
  ~DarkTest() override { game.SetAudio(&street.audio); }
  void Begin(int difficulty) {
    night.Start(0, difficulty, NightStart::FirstWave);
    night.enemies.clear();
    night.pickups.clear();
    night.enemySounds.clear();
    night.notices.queue.clear();
    // Wave 8 is the lowest on which the dark counts, and with Fighting and kDark it meets all the
    // conditions of the count. Tests that need something else change it after Begin.
    night.wave = 8;
    night.waveState = WaveState::Fighting;
    night.fear = 0.0f;
    night.enemiesLeft = 5;
    night.playerHits.clear();
    Stand(kDark);
    // Cleared last, so that sounds made by the start or by the move to kDark are not counted as
    // ticks.
    street.audio.calls.clear();
  }
  void Stand(const glm::vec3& feet) {
    game.player->Warp(feet, 0.0f);
    // The feet are written once more after the warp so that the position is exactly the one asked
    // for; later checks compare it with kDark without a tolerance.
    game.player->body.position = feet;
  }
  void Tick(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) night.dark.UpdateCount(kTick);
  }
  // Runs `f` and puts the night's generator back where it was.
  template <class F>
  auto Peek(F f) {
    const std::uint32_t saved = night.rngState;
    auto result = f();
    night.rngState = saved;
    return result;
  }
  std::size_t TickSounds() const { return street.audio.Starting(kTickEvent).size(); }

  // Must stay the first member: the references below are bound to parts of it, and members are
  // initialised in the order they are declared.
  test::NightStreet street;
  SurvivalNight& night = street.Night();
  Game& game = street.game;
  SurvivalDark& dark = night.dark;
  ModelEntry ghost;  // a body for Nerith to rise in
  PartlySilentAudio silentAudio;
};

// ---- the count

TEST_F(DarkTest, OnTheEasiestDifficultyTheCountBeginsAt10After15sAndRunsOutAt25s) {
  Begin(0);
  night.ghostBody = &ghost;
  const float hp = night.hp;
  test::LogCapture log;
  std::vector<std::int32_t> shown;
  // The size and the flag together fix the moment. Running out early would leave fewer than 200
  // entries, and running out late would end the loop with night.dead still false.
  for (int i = 0; i < 200 && !night.dead; ++i) {
    Tick();
    shown.push_back(dark.darkCount);
  }
  ASSERT_EQ(shown.size(), 200u) << "ran out at the 200th tick, 25 s in the dark";
  // 15 s of nothing, then each whole number for a second, 1 until the end.
  for (std::size_t i = 0; i < 119; ++i) ASSERT_EQ(shown[i], 0) << "tick " << i + 1;
  for (std::int32_t n = 10; n >= 1; --n) {
    for (std::size_t i = 0; i < 8; ++i) {
      // Index 119 is the 120th tick, at 15 s. For n = 10 the eight entries are 119 to 126, for n =
      // 1 they are 191 to 198, and index 199 is the tick on which the count runs out. The number
      // shown is thus the time left rounded up: 9.875 s left still shows 10.
      const std::size_t at = 119 + 8 * static_cast<std::size_t>(10 - n) + i;
      ASSERT_EQ(shown[at], n) << "tick " << at + 1;
    }
  }
  EXPECT_EQ(shown[199], 0);
  EXPECT_EQ(dark.darkTime, 0.0f);
  // One sound for each number shown, not one for each of the 80 ticks that show a number.
  EXPECT_EQ(TickSounds(), 10u);
  EXPECT_EQ(test::SoundsOfSet(night, kPhantomSet).size(), 3u) << "from 3 on";
  EXPECT_EQ(log.LinesStartingWith("survival: the dark's count"),
            (std::vector<std::string>{"survival: the dark's count begins at 10 on wave 8, 7.0 m from the light",
                                      "survival: the dark's count ran out on wave 8"}));
  // The dark took the player.
  ASSERT_FALSE(night.playerHits.empty());
  // One more than the health he had before the count, so the hit is fatal whatever was left.
  EXPECT_EQ(night.playerHits.back().amount, hp + 1.0f);
  EXPECT_EQ(night.playerHits.back().cause, 6);
  EXPECT_EQ(night.playerHits.back().from, kDark);
  EXPECT_TRUE(night.dead);
  EXPECT_EQ(night.cause, 6);
  ASSERT_EQ(night.enemies.size(), 1u);
  EXPECT_EQ(night.enemies[0].kind, 4);
  night.ghostBody = nullptr;
}

TEST_F(DarkTest, EachDifficultyCountsItsOwnSecondsAndEachTickFrightens) {
  struct Case {
    int difficulty;
    std::int32_t from;
  };
  for (const Case c : {Case{0, 10}, Case{1, 8}, Case{2, 6}, Case{3, 5}, Case{4, 4}}) {
    SCOPED_TRACE(c.difficulty);
    Begin(c.difficulty);
    night.wave = 40;  // fear rises by the whole of it
    Tick(119);
    EXPECT_EQ(dark.darkCount, 0);
    Tick();
    EXPECT_EQ(dark.darkCount, c.from);
    // The first number already frightens: each one adds 0.03 when it appears. From 10 that makes
    // 0.3 by the end, from 4 it makes 0.12. The later check has a tolerance because 0.03 is not
    // exact in binary and the sum rounds.
    EXPECT_FLOAT_EQ(night.fear, 0.03f);
    // The last tick before it runs out: every number shown once.
    Tick(8 * c.from - 1);
    EXPECT_EQ(dark.darkCount, 1);
    EXPECT_NEAR(night.fear, 0.03f * static_cast<float>(c.from), 1e-5f);
    EXPECT_EQ(TickSounds(), static_cast<std::size_t>(c.from));
    EXPECT_FALSE(night.dead);
    Tick();
    EXPECT_TRUE(night.dead) << "ran out at " << 15 + c.from << " s";
  }
}

TEST_F(DarkTest, NoCountBelowWave8InTheWakeUpFarFromTheLightOrInIt) {
  struct Case {
    const char* name;
    int difficulty;
    std::int32_t wave;
    WaveState state;
    bool dead, waking;
    std::int32_t lampsOut;
    glm::vec3 feet;
    bool counts;
  };
  // With lamps 4 and 2 out, (4.5, 135) lies 16.6 m out of the nearest
  // circle: within 3.5 times 5 s, beyond 3.5 times 4 s.
  const Case cases[] = {
      {"wave 8, fighting", 1, 8, WaveState::Fighting, false, false, 0, kDark, true},
      {"wave 7", 1, 7, WaveState::Fighting, false, false, 0, kDark, false},
      {"between waves", 1, 8, WaveState::Break, false, false, 0, kDark, false},
      {"after a fall", 1, 8, WaveState::Fighting, true, false, 0, kDark, false},
      {"waking on the street", 1, 8, WaveState::Fighting, false, true, 0, kDark, false},
      {"under a lamp", 1, 8, WaveState::Fighting, false, false, 0, kUnderALamp, false},
      {"the street dark: no light anywhere", 1, 8, WaveState::Fighting, false, false, 3, kDark, false},
      {"16.6 m off, reach 17.5 m", 3, 8, WaveState::Fighting, false, false, 2, {4.5f, 0.0f, 135.0f}, true},
      {"16.6 m off, reach 14 m", 4, 8, WaveState::Fighting, false, false, 2, {4.5f, 0.0f, 135.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(c.difficulty);
    night.wave = c.wave;
    night.waveState = c.state;
    night.dead = c.dead;
    night.waking = c.waking;
    night.lampsOut = c.lampsOut;
    Stand(c.feet);
    // The highest number seen is kept because the last one can mislead. On difficulty 3 the count
    // runs out after 20 s, inside these 21 s, and is back at 0 when the loop ends although it did
    // run.
    std::int32_t most = 0;
    for (int i = 0; i < 168; ++i) {  // 21 s
      Tick();
      most = std::max(most, dark.darkCount);
    }
    if (c.counts) {
      EXPECT_GT(most, 0);
    } else {
      EXPECT_EQ(most, 0);
      // The time does not gather either. Once the condition changes, the player still has the full
      // 15 s before the first number.
      EXPECT_EQ(dark.darkTime, 0.0f);
      EXPECT_EQ(TickSounds(), 0u);
    }
    night.waking = night.dead = false;
  }
}

TEST_F(DarkTest, BackInTheLightTheTimeCoolsFromAtMost7point5At3APerSecond) {
  Tick(112);  // 14 s out
  EXPECT_EQ(dark.darkTime, 14.0f);
  Stand(kUnderALamp);
  Tick(16);  // 2 s back
  // The 14 s are first cut to 7.5, then 2 s at 3 a second take off 6, which leaves 1.5.
  EXPECT_EQ(dark.darkTime, 1.5f);
  Stand(kDark);
  // 1.5 s plus 107 ticks (13.375 s) is 14.875 s, one tick short of the 15 at which the count
  // begins.
  Tick(107);
  EXPECT_EQ(dark.darkCount, 0);
  Tick();
  EXPECT_EQ(dark.darkCount, 8) << "13.5 s more";

  // A running count stops with its line; a long stay in the light leaves none.
  Tick(16);
  EXPECT_EQ(dark.darkCount, 6);
  test::LogCapture log;
  Stand(kUnderALamp);
  Tick();
  EXPECT_EQ(dark.darkCount, 0);
  EXPECT_EQ(dark.darkTime, 7.5f - 3.0f * kTick);
  EXPECT_EQ(log.LinesStartingWith("survival: the dark's count"),
            std::vector<std::string>{"survival: the dark's count stopped at 6"});
  // Five seconds would take off 15 from the 7.125 left, so this also checks that the time stops at
  // 0 and does not go negative. The line about stopping is written once, not on each tick in the
  // light.
  Tick(40);
  EXPECT_EQ(dark.darkTime, 0.0f);
  EXPECT_EQ(log.LinesStartingWith("survival: the dark's count").size(), 1u);
}

TEST_F(DarkTest, HoldingUseOrListeningToTheRadioShows0WithoutResettingTheTime) {
  struct Case {
    const char* name;
    float hold;
    bool radio, tuned, done;
    glm::vec3 offset;  // the radio from the player
    bool paused;
  };
  const Case cases[] = {
      {"holding use at the task", 0.5f, false, false, false, {}, true},
      {"listening 4.5 m from the radio", 0.0f, true, true, false, {0.0f, 0.0f, 4.5f}, true},
      {"listening with the radio 2.5 m up", 0.0f, true, true, false, {0.0f, 2.5f, 1.0f}, true},
      {"the radio 4.625 m away", 0.0f, true, true, false, {0.0f, 0.0f, 4.625f}, false},
      {"the radio 2.625 m up", 0.0f, true, true, false, {0.0f, 2.625f, 0.0f}, false},
      {"an untuned radio", 0.0f, true, false, false, {1.0f, 0.0f, 0.0f}, false},
      {"a radio heard out", 0.0f, true, true, true, {1.0f, 0.0f, 0.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(1);
    // 16.5 of the 23 s on difficulty 1 are gone; the 6.5 left are shown as 7.
    Tick(132);  // 16.5 s: showing 7
    ASSERT_EQ(dark.darkCount, 7);
    SurvivalTask& task = night.tasks.task;
    // A blank task leaves no radio or hold from the case before, so only what is set below can
    // pause the count.
    task = SurvivalTask{};
    task.holdTime = c.hold;
    if (c.radio) {
      task.kind = TaskKind::Radio;
      task.things = {kDark + c.offset};
      task.taken = {false};
      task.tunedIn = c.tuned;
      task.done = c.done;
    }
    // Half a second passes. A paused count shows 0 and its time stays at 16.5; a running one goes
    // on to 17.0 and shows 6.
    Tick(4);
    if (c.paused) {
      EXPECT_EQ(dark.darkCount, 0);
      EXPECT_EQ(dark.darkTime, 16.5f);
    } else {
      EXPECT_EQ(dark.darkCount, 6);
      EXPECT_EQ(dark.darkTime, 17.0f);
    }
    // Let go: the count goes on from the time it had.
    task = SurvivalTask{};
    test::LogCapture log;
    Tick();
    // After a pause the time goes from 16.5 to 16.625, so 7 is shown again and the log has the
    // count beginning anew. Without one it goes from 17.0 to 17.125 and 6 simply stays.
    EXPECT_EQ(dark.darkCount, c.paused ? 7 : 6);
    EXPECT_EQ(log.LinesStartingWith("survival: the dark's count begins").size(), c.paused ? 1u : 0u);
  }
}

TEST_F(DarkTest, TheShortBeepTicksWhenTheClocksEventDoesNotStart) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    silentAudio.silent = {"Play_sfx_digiclock_tick_solo"};
    game.SetAudio(silent ? static_cast<GameAudio*>(&silentAudio) : &street.audio);
    Begin(3);
    night.tickSteps.clear();
    // Tick 158 lies within the last second, ticks 152 to 159, when 1 is shown. All five numbers
    // have ticked by then and the count has not yet run out, which it does on tick 160.
    Tick(119 + 8 * 5 - 1);
    EXPECT_EQ(std::count(night.tickSteps.begin(), night.tickSteps.end(), "PlaySound2D"), silent ? 5 : 0);
    // The clock's event is still asked for on each number; the short beep follows only because the
    // event did not start.
    EXPECT_EQ(silentAudio.Starting(kTickEvent).size(), silent ? 5u : 0u);
  }
}

// ---- the count's end

TEST_F(DarkTest, NerithRisesOneMetreAheadOfTheViewOutsideTheWaveAndStandsAtOnce) {
  struct Case {
    float yaw;
    bool waking;
  };
  for (const Case c : {Case{0.0f, false}, Case{1.2f, false}, Case{-2.5f, true}}) {
    SCOPED_TRACE(c.yaw);
    Begin(1);
    night.ghostBody = &ghost;
    game.player->viewYaw = c.yaw;
    night.waking = c.waking;
    night.fixedSpawn = true;  // the acts' own spawn point stays theirs
    night.fixedSpawnX = 3.0f;
    night.fixedSpawnZ = -2.0f;
    // Nerith is no part of the wave's tally: counted in either number, the wave would have one
    // enemy too many or too few.
    const std::int32_t left = night.enemiesLeft, spawned = night.spawned;
    const float hp = night.hp;
    test::LogCapture log;
    night.dark.RanOut();
    EXPECT_EQ(log.LinesStartingWith("survival: the dark's count"),
              std::vector<std::string>{"survival: the dark's count ran out on wave 8"});
    ASSERT_EQ(night.enemies.size(), 1u);
    const SurvivalNight::Enemy& nerith = night.enemies[0];
    EXPECT_EQ(nerith.kind, 4);
    // Yaw 0 looks along negative z, so from kDark the point is (-1.15, 79). With yaw 1.2 it is
    // about (-2.08, 79.64).
    const glm::vec3 ahead = kDark + glm::vec3(-std::sin(c.yaw), 0.0f, -std::cos(c.yaw));
    EXPECT_NEAR(glm::distance(nerith.position, ahead), 0.0f, 1e-5f);
    EXPECT_EQ(nerith.stateTime, SurvivalNight::KindRow(4).rise) << "no rise to wait for";
    EXPECT_EQ(nerith.sink, 0.0f);
    EXPECT_EQ(night.enemiesLeft, left);
    EXPECT_EQ(night.spawned, spawned);
    EXPECT_TRUE(night.fixedSpawn);
    EXPECT_EQ(night.fixedSpawnX, 3.0f);
    EXPECT_EQ(night.fixedSpawnZ, -2.0f);
    // While the player is waking the dark brings Nerith but does not strike him.
    if (c.waking) {
      EXPECT_TRUE(night.playerHits.empty());
      EXPECT_FALSE(night.dead);
    } else {
      ASSERT_EQ(night.playerHits.size(), 1u);
      EXPECT_EQ(night.playerHits[0].amount, hp + 1.0f);
      EXPECT_EQ(night.playerHits[0].cause, 6);
      EXPECT_TRUE(night.dead);
    }
    night.playerHits.clear();
    night.waking = night.fixedSpawn = false;
    night.ghostBody = nullptr;
  }

  // Without a body to rise in, the dark still takes the player.
  Begin(1);
  night.dark.RanOut();
  EXPECT_TRUE(night.enemies.empty());
  EXPECT_TRUE(night.dead);
}

// ---- the lamp's supply

TEST_F(DarkTest, TheRadioNamesALitLamp15To45mAwayAndDropsTheSupplyAtItsFoot) {
  // From (-1.15, 80): four lamps in the band, in the lamps' order.
  const std::vector<glm::vec2> band{{4.28f, 99.75f}, {-8.88f, 109.71f}, {-8.88f, 62.69f}, {4.28f, 53.7f}};
  for (std::size_t want = 0; want < band.size(); ++want) {
    SCOPED_TRACE(want);
    Begin(1);
    night.wave = 12;
    std::uint32_t state = 1;
    // Looks for a generator state whose first draw picks the wanted lamp: a draw of 0.6 times 4 is
    // 2.4, so index 2. Trying a state uses it up, hence it is set once more after the loop. This
    // holds only as long as choosing the lamp is the first draw PlaceSupply makes.
    for (;; ++state) {
      night.rngState = state;
      if (static_cast<std::size_t>(std::floor(night.NextRandom() * 4.0f)) == want) break;
    }
    night.rngState = state;
    test::LogCapture log;
    ASSERT_TRUE(night.dark.PlaceSupply());
    const glm::vec2 lamp = band[want];
    EXPECT_EQ(dark.supplyPoint, glm::vec3(lamp.x, 0.0f, lamp.y));
    EXPECT_TRUE(dark.supplyActive);
    // Six pickups in their order, each 240 s, around the lamp's foot.
    struct Drop {
      std::uint8_t kind, weapon;
      glm::vec3 offset;
    };
    const Drop drops[] = {{0, 1, {0.6f, 0.0f, 0.0f}},  {0, 1, {-0.6f, 0.0f, 0.0f}}, {0, 1, {0.0f, 0.0f, 0.7f}},
                          {1, 0, {0.0f, 0.0f, -0.7f}}, {1, 0, {0.9f, 0.0f, 0.9f}},  {4, 1, {-0.9f, 0.0f, 0.9f}}};
    ASSERT_EQ(night.pickups.size(), 6u);
    ASSERT_EQ(dark.supplyPickups.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
      const Pickup& p = night.pickups[i];
      EXPECT_EQ(p.kind, drops[i].kind) << i;
      EXPECT_EQ(p.weapon, drops[i].weapon) << i;
      // Each pickup lands 0.35 m from its own place in a direction that is not fixed, so the
      // distance is checked and not the position.
      EXPECT_NEAR(Flat(p.position, dark.supplyPoint + drops[i].offset), 0.35f, 1e-3f) << i;
      EXPECT_EQ(p.lifetime, 240.0f) << i;
      EXPECT_EQ(dark.supplyPickups[i], p.id) << i;
    }
    ASSERT_EQ(night.notices.queue.size(), 1u);
    EXPECT_EQ(night.notices.queue[0].key, "pc_survival_supply");
    EXPECT_EQ(night.notices.queue[0].text, "");
    EXPECT_EQ(night.notices.queue[0].seconds, 4.5f);
    EXPECT_EQ(night.notices.queue[0].code, 0);
    const auto hits = test::SoundsOfSet(night, kPipeHitSet);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].at, dark.supplyPoint);
    EXPECT_EQ(hits[0].gain, 0.0f);
    EXPECT_EQ(hits[0].scale, 1.0f);
    EXPECT_EQ(log.LinesStartingWith("survival:"),
              std::vector<std::string>{fmt::format("survival: the radio names the lamp at ({:.1f} {:.1f}), {:.0f} m "
                                                   "off, on wave 12",
                                                   lamp.x, lamp.y, Flat(kDark, {lamp.x, 0.0f, lamp.y}))});
  }
}

TEST_F(DarkTest, NoLitLampInTheBandPlacesNothing) {
  struct Case {
    const char* name;
    float north;
    std::int32_t lampsOut;
    float blackout;  // the outage's clock, -1 none
    glm::vec3 feet;
  };
  const Case cases[] = {
      {"only the street's first lamp, 5.5 m off", 50.0f, 0, -1.0f, {0.0f, 0.0f, 30.0f}},
      {"three lamps out: the street dark", 189.0f, 3, -1.0f, kDark},
      {"in the outage", 189.0f, 0, 5.0f, kDark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(1);
    night.north = c.north;
    night.lampsOut = c.lampsOut;
    night.blackoutClock = c.blackout;
    night.blackoutLength = 30.0f;
    Stand(c.feet);
    const std::uint32_t state = night.rngState;
    test::LogCapture log;
    EXPECT_FALSE(night.dark.PlaceSupply());
    EXPECT_FALSE(dark.supplyActive);
    EXPECT_TRUE(night.pickups.empty());
    EXPECT_TRUE(night.notices.queue.empty());
    // Nothing is drawn when no lamp can be named, so a failed try leaves the night's later random
    // choices as they were.
    EXPECT_EQ(night.rngState, state);
    EXPECT_TRUE(log.LinesStartingWith("survival:").empty());
  }
}

TEST_F(DarkTest, TheSupplysAmmunitionIsForTheMostNeededGunAndItsFlareOnlyWhenShort) {
  struct Case {
    std::int32_t flares, pouch;
    bool flare;
  };
  // The supply has a flare while the player carries fewer than 2 plus the rank of the pouch: with
  // rank 1, two flares still bring one and three do not.
  for (const Case c : {Case{0, 0, true}, Case{1, 0, true}, Case{2, 0, false}, Case{2, 1, true}, Case{3, 1, false}}) {
    SCOPED_TRACE(fmt::format("{} flares, pouch {}", c.flares, c.pouch));
    Begin(1);
    night.flares = c.flares;
    night.boonRanks[SurvivalDark::kFlarePouchBoon] = static_cast<std::uint8_t>(c.pouch);
    night.weapons[2] = {true, 0, 0};  // an empty shotgun: its rounds are needed most
    ASSERT_TRUE(night.dark.PlaceSupply());
    std::vector<std::uint8_t> kinds, guns;
    for (const Pickup& p : night.pickups) {
      kinds.push_back(p.kind);
      if (p.kind == 0) guns.push_back(p.weapon);
    }
    EXPECT_EQ(kinds, c.flare ? (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 4}) : (std::vector<std::uint8_t>{0, 0, 0, 1, 1}));
    EXPECT_EQ(guns, (std::vector<std::uint8_t>{2, 2, 2}));
  }
}

TEST_F(DarkTest, RefusedAmmunitionIsNoPartOfTheSupply) {
  // With eight ammunition pickups already lying, the supply's three are refused. Only its two of
  // kind 1 and its flare are added, and only their ids may be kept.
  for (int i = 0; i < 8; ++i) night.AddPickup({0.0f, 0.0f, 150.0f}, 0, 1);
  ASSERT_TRUE(night.dark.PlaceSupply());
  ASSERT_EQ(night.pickups.size(), 8u + 3u);
  EXPECT_EQ(dark.supplyPickups,
            (std::vector<std::uint32_t>{night.pickups[8].id, night.pickups[9].id, night.pickups[10].id}));
}

TEST_F(DarkTest, TheSupplyEndsWhenReachedOrWhenItsPickupsAreGoneAndItsMarkerFollows) {
  struct Case {
    const char* name;
    float away;       // the player from the supply point
    bool keepOne;     // one of its pickups still lies
    bool otherLies;   // a pickup of something else lies
    bool ends;
  };
  const Case cases[] = {
      {"far, its pickups lying", 30.0f, true, false, false},
      {"3 m off", 3.0f, true, false, false},
      {"2.99 m off", 2.99f, true, false, true},
      {"far, all its pickups taken", 30.0f, false, false, true},
      {"far, only another pickup lying", 30.0f, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(1);
    ASSERT_TRUE(night.dark.PlaceSupply());
    // A point whose distances add up exactly.
    const glm::vec3 point{4.0f, 0.0f, 100.0f};
    // The player is still at kDark, more than 20 m from this point, so the first UpdateSupply
    // shows the marker without ending the supply.
    dark.supplyPoint = point;
    EXPECT_FALSE(dark.markerShown) << "copied by the tick";
    night.dark.UpdateSupply();
    EXPECT_TRUE(dark.markerShown);
    EXPECT_EQ(dark.markerPoint, point + glm::vec3(0.0f, 0.7f, 0.0f));

    Stand(point + glm::vec3(0.0f, 0.0f, c.away));
    std::vector<Pickup> kept;
    if (c.keepOne) kept.push_back(night.pickups[2]);
    if (c.otherLies) {
      // It gets an id of its own. The supply looks for its own ids among the pickups, so this one
      // does not keep it going.
      night.AddPickup({0.0f, 0.0f, 150.0f}, 1, 0);
      kept.push_back(night.pickups.back());
    }
    night.pickups = kept;
    test::LogCapture log;
    night.dark.UpdateSupply();
    EXPECT_EQ(dark.supplyActive, !c.ends);
    EXPECT_EQ(dark.markerShown, !c.ends);
    // Ending the supply only hides the marker; the point keeps its last value, so it means nothing
    // unless markerShown is set.
    EXPECT_EQ(dark.markerPoint, point + glm::vec3(0.0f, 0.7f, 0.0f));
    EXPECT_EQ(dark.supplyPickups.empty(), c.ends);
    EXPECT_EQ(log.LinesStartingWith("survival:"),
              c.ends ? std::vector<std::string>{"survival: the lamp's supply reached"} : std::vector<std::string>{});
    // Once ended, nothing more.
    night.dark.UpdateSupply();
    EXPECT_EQ(log.LinesStartingWith("survival:").size(), c.ends ? 1u : 0u);
  }
}

TEST_F(DarkTest, TheActsPlaceTheSupplyAndTakeThePlayerToIt) {
  test::LogCapture log;
  night.Act("tosupply");  // none out: the player stays
  EXPECT_EQ(game.player->body.position, kDark);
  night.Act("supply");
  ASSERT_TRUE(dark.supplyActive);
  night.Act("tosupply");
  // The player is put 1.5 m beside the supply, inside the 3 m at which it counts as reached, so
  // the next UpdateSupply ends it.
  EXPECT_NEAR(glm::distance(game.player->body.position, dark.supplyPoint + glm::vec3(1.5f, 0.0f, 0.0f)), 0.0f, 0.05f);
  night.dark.UpdateSupply();
  EXPECT_FALSE(dark.supplyActive);
  EXPECT_TRUE(log.Contains("survival: the lamp's supply reached"));
}

TEST_F(DarkTest, AWaveFromTheTwelfthNamesALampAndMovesTheNextSupplyWaveOnlyOnSuccess) {
  // Wave 12 from where four lamps lie in the band: a supply, the next one 3
  // to 5 waves on.
  night.wave = 11;
  // A supply wave already passed counts as due, so 0 lets wave 12 name a lamp at once.
  night.nextLampHint = 0;
  night.StartWave();
  ASSERT_EQ(night.wave, 12);
  EXPECT_TRUE(dark.supplyActive);
  EXPECT_GE(night.nextLampHint, 15);
  EXPECT_LE(night.nextLampHint, 17);
  const std::int32_t next = night.nextLampHint;

  // The next wave forgets it and, before its supply wave, names none.
  night.StartWave();
  EXPECT_FALSE(dark.supplyActive);
  EXPECT_TRUE(dark.supplyPickups.empty());
  EXPECT_EQ(night.nextLampHint, next);

  // On its supply wave with no lamp in the band: none, and the supply wave
  // stays where it was.
  night.wave = next - 1;
  night.north = 50.0f;
  Stand({0.0f, 0.0f, 30.0f});
  night.StartWave();
  EXPECT_FALSE(dark.supplyActive);
  // Moved on only by a supply that was really placed. A failed wave therefore leaves it due, as 0
  // was for wave 12 above.
  EXPECT_EQ(night.nextLampHint, next);

  // Below wave 12 never.
  Begin(1);
  night.wave = 10;
  night.nextLampHint = 0;
  night.StartWave();
  EXPECT_FALSE(dark.supplyActive);
  EXPECT_EQ(night.nextLampHint, 0);
}

// ---- what the displays read

TEST_F(DarkTest, TheTickAndTheAgentShowTheCountAndTheSupply) {
  ASSERT_TRUE(night.dark.PlaceSupply());
  night.quiet = true;
  // One tick short on purpose: the full Update below adds the last one, which makes 16.5 s with
  // 6.5 left, shown as 7.
  Tick(131);  // 16.375 s in the dark: 7 shown
  InputState input;
  Camera camera;
  // A single full Update has to run the count and the supply and then hand both to the display.
  // The player is at least 15 m from the lamp, so the supply does not end on the way.
  night.Update(kTick, input, camera);
  ASSERT_TRUE(dark.supplyActive);
  EXPECT_EQ(dark.darkCount, 7);
  EXPECT_EQ(night.hud.requests.darkCount, 7);
  EXPECT_TRUE(night.hud.hasTarget);
  EXPECT_EQ(night.hud.target, dark.supplyPoint + glm::vec3(0.0f, 0.7f, 0.0f));

  const std::string line = night.AgentStateLine(1);
  EXPECT_NE(line.find("\"dark\":{\"cnt\":7,\"t\":16.50,"), std::string::npos) << line;
  // The doubled braces are fmt's way of writing a single one. The point here is the lamp's foot
  // itself, without the 0.7 m added for the marker.
  EXPECT_NE(line.find(fmt::format("\"sup\":{{\"on\":1,\"at\":[{:.3f},{:.3f},{:.3f}]}}", dark.supplyPoint.x,
                                  dark.supplyPoint.y, dark.supplyPoint.z)),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace hv::game
