// The director on the test street: its target and intensity, the breath and
// the surge with its radio noise, the tick's spawn pacing under both; the
// current tier; the street's north limit, late night and fog floor; the
// retry after a fall and after the studio; midnight; the radio in the house
// after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

// One frame of the night in seconds. Time is summed in these steps, so the tests compare moments
// within two ticks instead of exactly.
constexpr float kTick = 1.0f / 60.0f;
using Enemy = SurvivalNight::Enemy;

// Each test gets a fresh street with a night already started on difficulty 1. The tests then write
// the night's fields directly and run either one part of it (UpdateDirector, UpdateStreetLimits,
// Midnight) or, through Tick, the whole update, where those parts act on each other.
class DirectorTest : public ::testing::Test {
 protected:
  DirectorTest() {
    game.survivalSeed = 7;
    game.player->Warp(kFeet, 0.0f);
    night.Start(0, 1, NightStart::FirstWave);
    // Warped again after Start because Around measures from kFeet and not from where the player
    // stands. A player left elsewhere by Start would make the distances in the tests wrong.
    game.player->Warp(kFeet, 0.0f);
  }
  // The night fighting wave `wave` with `left` still to spawn, `atOnce` at a time.
  void Fight(std::int32_t wave, std::int32_t left, std::int32_t atOnce = 5) {
    // Sets these four fields and nothing else. Enemies, timers, kills and the director's state
    // carry over, so tests that loop over cases clear or reset them themselves.
    night.waveState = WaveState::Fighting;
    night.wave = wave;
    night.enemiesLeft = left;
    night.atOnce = atOnce;
  }
  // An enemy `distance` m from the player along the heading `angle`.
  Enemy Around(float distance, float angle, bool down = false) {
    Enemy e;
    // Ids stay unique as long as each enemy is pushed before the next is made and none is taken
    // out in between.
    e.id = static_cast<std::uint32_t>(night.enemies.size() + 1);
    e.position = kFeet + glm::vec3(distance * std::cos(angle), 0.0f, distance * std::sin(angle));
    e.hp = e.maxHp = 100.0f;
    // A down enemy keeps its full 100 hp, so code that counts the standing has to go by the state
    // and not by the health.
    e.state = static_cast<std::uint8_t>(down ? SurvivalNight::EnemyState::Dead : SurvivalNight::EnemyState::Approaching);
    return e;
  }
  // Neighbours stand 0.9 rad apart. Seven fit in one turn (6 x 0.9 = 5.4); an eighth, at 6.3,
  // would land almost on the first.
  void Ring(int count, float distance, bool down = false) {
    for (int i = 0; i < count; ++i) night.enemies.push_back(Around(distance, 0.9f * static_cast<float>(i), down));
  }
  void Tick(int ticks = 1) {
    // The camera is made anew each tick so that it follows a player moved by the tick before.
    for (int i = 0; i < ticks; ++i) night.Update(kTick, input, game.player->MakeCamera());
  }
  std::size_t Calls(const std::string& line) const {
    return static_cast<std::size_t>(std::count(street.audio.calls.begin(), street.audio.calls.end(), line));
  }
  std::size_t CallsStarting(std::string_view prefix) const { return street.audio.Starting(prefix).size(); }

  static constexpr glm::vec3 kFeet{-1.0f, 0.0f, 80.0f};
  // Declared before the references below, which are bound into it: members are initialised in this
  // order.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  InputState input;
};

// ---- the director

TEST_F(DirectorTest, TheTargetCountsTheNearStandingTheHurtAndLowHealth) {
  struct Case {
    const char* what;
    int near, far, down;
    float hp, hurt;
    float target;
  };
  constexpr float dt = 0.25f;
  // Each near enemy adds 0.18, so five give 0.9 and six would give 1.08. Health adds nothing at
  // 100, 0.2 at 25 and 0.4 at 0, hence 0.18 + 0.4 = 0.58. The hurt flash adds its value after this
  // step's decay: 0.18 + 0.5 - 0.03 = 0.65.
  const Case cases[] = {
      {"five near at full health", 5, 0, 0, 100.0f, 0.0f, 0.9f},
      {"six near are held at one", 6, 0, 0, 100.0f, 0.0f, 1.0f},
      {"beyond 7 m", 0, 3, 0, 100.0f, 0.0f, 0.0f},
      {"down ones", 0, 0, 4, 100.0f, 0.0f, 0.0f},
      {"a quarter of the health", 0, 0, 0, 25.0f, 0.0f, 0.2f},
      {"none left and one near", 1, 0, 0, 0.0f, 0.0f, 0.58f},
      {"hurt, decaying first", 1, 0, 0, 100.0f, 0.5f, 0.18f + 0.5f - 0.12f * dt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fight(3, 0);
    night.enemies.clear();
    Ring(c.near, 6.9f);
    Ring(c.far, 7.2f);
    Ring(c.down, 2.0f, true);
    night.hp = c.hp;
    night.hurtFlash = c.hurt;
    // Puts the intensity back to zero. The expected value below is a single step from zero, so
    // what the last case left would spoil it.
    night.ResetDirector();
    night.UpdateDirector(dt);
    // The intensity closes in on its target exponentially with a time constant of one second: a
    // step of 0.25 s covers 1 - e^-0.25, about 22% of the way, so a target of 0.9 gives about 0.2.
    EXPECT_NEAR(night.intensity, (1.0f - std::exp(-dt)) * c.target, 1e-5f);
    EXPECT_NEAR(night.hurtFlash, std::max(c.hurt - 0.12f * dt, 0.0f), 1e-6f);
  }
}

TEST_F(DirectorTest, AHardStretchEarnsOneBreathThatCallsOffASurge) {
  Fight(3, 10);
  // Five at 3 m hold the target at 0.9, high enough for the intensity to pass 0.72 and stay above
  // it.
  Ring(5, 3.0f);
  night.surgeSpawns = 2;
  test::LogCapture log;
  float t = 0.0f, breathAt = -1.0f, breathIntensity = 0.0f;
  // Ends at 10.4 s, just short of the breath's end at about 10.6 s (4.6 + 6), so the log holds one
  // breath when it is checked.
  while (t < 4.6f + 5.8f) {
    night.UpdateDirector(kTick);
    t += kTick;
    if (breathAt < 0.0f && night.breathTime > 0.0f) {
      breathAt = t;
      breathIntensity = night.intensity;
      // Still the full 6 s: the tick that grants the breath does not also run it down.
      EXPECT_FLOAT_EQ(night.breathTime, 6.0f);
      EXPECT_EQ(night.surgeSpawns, 0);
    }
  }
  // 0.9 (1 - e^-t) passes 0.72 at ln 5 s; the breath comes 3 s later.
  EXPECT_NEAR(breathAt, std::log(5.0f) + 3.0f, 2 * kTick);
  EXPECT_EQ(log.LinesStartingWith("survival: director, a breath"),
            std::vector<std::string>{fmt::format("survival: director, a breath (intensity {:.2f})", breathIntensity)});
  // Once it has run out, a hard stretch earns the next.
  night.UpdateDirector(0.5f);
  // The half second takes the clock past the end of the first breath. It is far shorter than the 3
  // s a breath takes to earn, so the time spent above the level must have gone on counting during
  // the breath.
  EXPECT_EQ(log.LinesStartingWith("survival: director, a breath").size(), 2u);
}

TEST_F(DirectorTest, AQuietStretchCallsASurgeWithItsRadioNoise) {
  struct Case {
    const char* what;
    int standing;
    std::int32_t atOnce, left;
    bool surge;
  };
  // The limit on the standing scales with how many may stand at once: two of five (0.40) are too
  // many, three of eight (0.375) are not. At least three must be left to spawn, as many as a surge
  // hurries in.
  const Case cases[] = {
      {"one far away", 1, 5, 3, true},
      {"two standing of five at once", 2, 5, 3, false},
      {"three standing of eight at once", 3, 8, 3, true},
      {"two still to spawn", 0, 5, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.enemies.clear();
    // At 20 m they count as standing but lie beyond the 7 m that raise the target, so the
    // intensity stays at zero.
    Ring(c.standing, 20.0f);
    Fight(3, c.left, c.atOnce);
    night.ResetDirector();
    night.spawnTimer = 4.0f;
    street.audio.calls.clear();
    test::LogCapture log;
    for (int i = 0; i < 350; ++i) night.UpdateDirector(kTick);  // not yet 6 s
    EXPECT_EQ(night.surgeSpawns, 0);
    // 350 ticks are 5.83 s; this step brings the quiet to 6.08 s and so past the 6 s. It also
    // counts against the noise it starts.
    night.UpdateDirector(0.25f);
    EXPECT_EQ(night.surgeSpawns, c.surge ? 3 : 0);
    // The surge cuts the wait already running, so that its first spawn does not have to sit out
    // the old 4 s.
    EXPECT_EQ(night.spawnTimer, c.surge ? 1.2f : 4.0f);
    EXPECT_EQ(Calls("PostEvent Play_radio_noise_lp"), c.surge ? 1u : 0u);
    EXPECT_EQ(log.LinesStartingWith("survival: director, a surge").size(), c.surge ? 1u : 0u);
    if (!c.surge) continue;
    // The noise stops 1.6 s on (0.25 s of it gone already) with a 0.6 s fade.
    const PlayingId noise = night.surgeSound;
    ASSERT_NE(noise, 0u);
    // 1.35 s of the noise are left here. 70 ticks take 1.17 s, so it still plays, and the 0.2 s
    // after them run it out.
    for (int i = 0; i < 70; ++i) night.UpdateDirector(kTick);
    EXPECT_EQ(night.surgeSound, noise);
    night.UpdateDirector(0.2f);
    EXPECT_EQ(night.surgeSound, 0u);
    EXPECT_EQ(Calls(fmt::format("StopPlaying {} 0.60", noise)), 1u);
  }
}

TEST_F(DirectorTest, ASurgeWithoutSoundOrWithItsNoiseStillPlayingStillComes) {
  for (bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "noise still playing" : "no sound");
    game.SetAudio(sound ? &street.audio : nullptr);
    street.audio.calls.clear();
    Fight(3, 6);
    night.ResetDirector();
    if (sound) {
      // An id set by hand, with time enough to outlast the 6.1 s below. The surge must neither
      // post a second noise nor lose hold of this one.
      night.surgeSound = 77;
      night.surgeNoiseTime = 10.0f;
    }
    night.UpdateDirector(5.9f);
    night.UpdateDirector(0.2f);
    EXPECT_EQ(night.surgeSpawns, 3);
    EXPECT_EQ(night.surgeSound, sound ? 77u : 0u);
    EXPECT_EQ(CallsStarting("PostEvent"), 0u);
  }
  game.SetAudio(&street.audio);
}

TEST_F(DirectorTest, TheTickSlowsSpawningInABreathAndHurriesItInASurge) {
  Fight(3, 5);
  night.spawnTimer = 1.0f;
  night.breathTime = 3.0f;
  Tick();
  EXPECT_NEAR(night.spawnTimer, 1.0f - 0.4f * kTick, 1e-6f);
  night.breathTime = 0.0f;
  Tick();
  // The sum of both ticks: 0.4 of a tick in the breath and then a whole one at the usual pace, not
  // a rate of 1.4.
  EXPECT_NEAR(night.spawnTimer, 1.0f - 1.4f * kTick, 1e-6f);

  // A body to rise in: the waits after two surge spawns and then a plain one.
  ModelEntry stand;
  night.ghostBody = &stand;
  night.spawnInterval = 2.0f;
  night.surgeSpawns = 2;
  std::vector<float> waits;
  for (int i = 0; i < 3; ++i) {
    // Makes a spawn due in the coming tick. The wait set after that spawn is what gets recorded.
    night.spawnTimer = 0.0f;
    const std::int32_t before = night.enemiesLeft;
    Tick();
    // A wait means something only if the tick did spawn; otherwise the timer read below would be
    // no new wait.
    ASSERT_EQ(night.enemiesLeft, before - 1);
    waits.push_back(night.spawnTimer);
  }
  EXPECT_FLOAT_EQ(waits[0], 0.6f);
  EXPECT_FLOAT_EQ(waits[1], 0.6f);
  EXPECT_FLOAT_EQ(waits[2], 2.0f);
  EXPECT_EQ(night.surgeSpawns, 0);
  // The body is a local of this test. The enemies and the pointer to it are dropped before it goes
  // out of scope, as the night outlives it.
  night.enemies.clear();
  night.ghostBody = nullptr;
}

// ---- the tier and the street's limits

TEST_F(DirectorTest, TheCurrentTierIsTheWaveFoughtOrTheNext) {
  struct Case {
    WaveState state;
    std::int32_t wave, tier;
  };
  // Tier 1 runs to wave 100, tier 2 to 125 and tier 3 starts at 126. Fighting and fallen go by the
  // wave itself, break and countdown by the one after it: Break at 100 asks for 101 and gives 2.
  // Wave 0 counts as tier 1.
  const Case cases[] = {
      {WaveState::Fighting, 100, 1}, {WaveState::Fallen, 101, 2}, {WaveState::Fallen, 0, 1},
      {WaveState::Break, 100, 2},    {WaveState::Countdown, 125, 3}, {WaveState::Countdown, 0, 1},
      {WaveState::Fighting, 126, 3},
  };
  for (const Case& c : cases) {
    night.waveState = c.state;
    night.wave = c.wave;
    EXPECT_EQ(night.CurrentTier(), c.tier) << static_cast<int>(c.state) << " " << c.wave;
  }
}

TEST_F(DirectorTest, TheNorthLimitClosesInAndPushesThePlayerBack) {
  Fight(126, 0);  // tier 3
  PlayerController& player = *game.player;
  // Stands 19 m inside the open limit. The limit has to come down to 171 before it touches the
  // player, 18 m at 1.2 m/s or 15 s in; until then the position must not change.
  player.body.position = {-1.0f, 0.0f, 170.0f};
  float t = 0.0f, expected = 189.0f;
  // The time bound keeps a limit that never arrives from hanging the test; the 35 m take about 29
  // s.
  while (night.north > 154.0f && t < 40.0f) {
    night.UpdateStreetLimits(kTick);
    t += kTick;
    expected = std::max(expected - 1.2f * kTick, 154.0f);
    EXPECT_FLOAT_EQ(night.north, expected);
    EXPECT_FLOAT_EQ(player.body.position.z, std::min(170.0f, night.north - 1.0f));
  }
  EXPECT_NEAR(t, 35.0f / 1.2f, 2 * kTick);
  EXPECT_FLOAT_EQ(player.body.position.z, 153.0f);

  // A larger limit holds at once; the open street pushes no one.
  night.wave = 100;
  night.UpdateStreetLimits(kTick);
  EXPECT_EQ(night.north, 189.0f);
  // At z 188.5 the player is closer than 1 m to the limit of 189, which on a shortened street
  // would mean a push to 188. Here z stays and just x is held, between -18.2 and 12.2.
  player.body.position = {15.0f, 0.0f, 188.5f};
  night.UpdateStreetLimits(kTick);
  EXPECT_EQ(player.body.position, glm::vec3(12.2f, 0.0f, 188.5f));
  player.body.position.x = -20.0f;
  night.UpdateStreetLimits(kTick);
  EXPECT_EQ(player.body.position.x, -18.2f);
}

TEST_F(DirectorTest, LateNightRisesAboveTierThreeAndDropsAtOnce) {
  Fight(151, 0);  // tier 4
  night.lateNight = 0.0f;
  for (int i = 0; i < 120; ++i) night.UpdateStreetLimits(kTick);
  EXPECT_NEAR(night.lateNight, 0.5f, 1e-4f);
  // Three more seconds at 0.25 a second would make 1.25; the value is held at 1.
  for (int i = 0; i < 180; ++i) night.UpdateStreetLimits(kTick);
  EXPECT_EQ(night.lateNight, 1.0f);
  night.wave = 150;  // tier 3
  night.UpdateStreetLimits(kTick);
  EXPECT_EQ(night.lateNight, 0.0f);
}

TEST_F(DirectorTest, FromTierThreeTheFogHasAFloorThatRisesNearTheEnd) {
  struct Case {
    std::int32_t wave;
    float z;      // the player's
    float north;  // the limit as it stands
    float floor;
  };
  // The base is 0.4 at tier 3 and grows by 0.12 a tier, so tier 5 has 0.64. Nearness to the end
  // adds to it: nothing at 24 m, 0.3 at 10 m. In the last case tier 6 brings 0.76 and the 4 m left
  // lift the sum past 1.
  const Case cases[] = {
      {100, 60.0f, 189.0f, 0.0f},                           // tier 1: none
      {126, 60.0f, 154.0f, 0.4f},                           // tier 3, far from the end
      {176, 60.0f, 84.0f, 0.4f + 0.12f * 2.0f},             // tier 5
      {126, 144.0f, 154.0f, 0.4f + 0.6f * 0.5f},            // 10 m from the end
      {201, 80.0f, 84.0f, 1.0f},                            // tier 6 near the end: held at 1
  };
  for (const Case& c : cases) {
    Fight(c.wave, 0);
    night.north = c.north;
    night.fogLevel = 0.0f;
    game.player->body.position = {-1.0f, 0.0f, c.z};
    // A step of no time leaves the limit where the case put it and lets nothing fade, so what is
    // read is the floor alone.
    night.UpdateStreetLimits(0.0f);
    EXPECT_NEAR(night.fogLevel, c.floor, 1e-5f) << c.wave << " " << c.z;
  }
  // A thicker fog is kept.
  Fight(126, 0);
  night.fogLevel = 0.9f;
  game.player->body.position = {-1.0f, 0.0f, 60.0f};
  night.UpdateStreetLimits(0.0f);
  EXPECT_EQ(night.fogLevel, 0.9f);
}

// ---- the retry

TEST_F(DirectorTest, ARetrySetsTheNightUpAgainFromTheFirstWave) {
  // Stored before Start, which needs a checkpoint for this difficulty to start from; the assertion
  // below makes sure the night did not begin at the first wave anyway.
  game.survivalProfile.checkpoints[2].wave = 20;
  night.Start(0, 2, NightStart::Checkpoint);
  ASSERT_EQ(night.startKind, NightStart::Checkpoint);
  // From here to the fall the night is filled with values that differ from a new night's, so that
  // each check after Retry shows a field really set again.
  Fight(21, 4);
  night.kills = 9;
  night.intensity = 0.8f;
  night.surgeSpawns = 2;
  night.pickups.push_back({});
  night.ApplyLooks(false);
  night.PlayerFell(0, false);
  ASSERT_TRUE(night.dead);
  ASSERT_EQ(night.waveState, WaveState::Fallen);

  test::LogCapture log;
  night.Retry();
  EXPECT_EQ(log.LinesStartingWith("survival: retry"), std::vector<std::string>{"survival: retry (difficulty 2)"});
  // The retry keeps the difficulty but not the checkpoint: it counts down to wave 1 and not to 21.
  EXPECT_EQ(night.startKind, NightStart::FirstWave);
  EXPECT_FALSE(night.dead);
  EXPECT_EQ(night.waveState, WaveState::Countdown);
  EXPECT_EQ(night.countdown, 6.0f);
  EXPECT_EQ(night.wave, 0);
  EXPECT_EQ(night.kills, 0);
  EXPECT_EQ(night.hp, night.maxHp);
  EXPECT_EQ(night.intensity, 0.0f);
  EXPECT_EQ(night.surgeSpawns, 0);
  EXPECT_TRUE(night.pickups.empty());
  EXPECT_TRUE(night.looksApplied);
  EXPECT_EQ(night.hud.banner, "pc_survival_title");
  EXPECT_EQ(night.hud.bannerTime, 3.0f);
  EXPECT_EQ(game.player->viewPitch, 0.0f);
  EXPECT_EQ(game.player->handyLightEnabled, 1);
}

// The studio's still holds the spawns back for the night it stages; the
// retry's night spawns its waves again.
TEST_F(DirectorTest, ARetryAfterTheStudioSpawnsTheWavesAgain) {
  night.taskThings.Stage(1);
  ASSERT_TRUE(night.quiet);

  night.Retry();
  EXPECT_FALSE(night.quiet);
  ModelEntry stand;  // a body to rise in
  night.ghostBody = &stand;
  // Called directly to skip the countdown that Retry has just set.
  night.StartWave();
  ASSERT_EQ(night.waveState, WaveState::Fighting);
  const std::int32_t before = night.enemiesLeft;
  ASSERT_GT(before, 0);
  night.spawnTimer = 0.0f;
  Tick();
  EXPECT_EQ(night.enemiesLeft, before - 1);
  EXPECT_EQ(night.LivingEnemies(), 1);
  night.enemies.clear();
  night.ghostBody = nullptr;
}

// ---- midnight

TEST_F(DirectorTest, MidnightBreaksTollsWarnsAndPaysOut) {
  struct Case {
    std::int32_t wave;
    std::int32_t tier;
    const char* warning;  // empty: none
    std::uint32_t unlocks;
  };
  // The tier and the warning belong to the night that begins, so wave 100 announces tier 2. The
  // unlocks are cleared for each case, which shows that of these midnights the first alone grants
  // any.
  const Case cases[] = {
      {100, 2, "pc_survival_toll_lamps", 0x18},
      {125, 3, "pc_survival_toll_fog", 0},
      {175, 5, "pc_survival_toll_nerith", 0},
      {200, 6, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave);
    Fight(c.wave, 0);
    game.survivalProfile.unlocks = 0;
    night.kills = 40;
    night.fear = 0.2f;
    night.damageTaken = 30.0f;
    night.pickups.clear();
    night.hud.omen.clear();
    night.tickSteps.clear();
    // The count of tolls runs on from case to case, so the twelve are checked as a difference.
    const std::int32_t tolls = night.tollsScheduled;
    const glm::vec3 feet = game.player->body.position;
    test::LogCapture log;
    night.Midnight();
    EXPECT_EQ(night.waveState, WaveState::Break);
    EXPECT_EQ(night.countdown, 26.0f);
    EXPECT_EQ(night.tollsScheduled, tolls + 12);
    EXPECT_EQ(night.midnightClock, 0.0f);
    EXPECT_EQ(night.damageTaken, 0.0f);
    EXPECT_EQ(night.hud.banner, "pc_survival_midnight");
    EXPECT_EQ(night.hud.bannerValue, c.tier);
    EXPECT_EQ(night.hud.bannerTime, 6.0f);
    EXPECT_EQ(night.hud.omen, c.warning);
    // The time is checked only along with a warning, since the loop clears the omen's text between
    // cases but not its time.
    if (*c.warning != '\0') {
      EXPECT_EQ(night.hud.omenTime, 6.0f);
    }
    EXPECT_EQ(log.LinesStartingWith("survival: midnight"),
              std::vector<std::string>{fmt::format("survival: midnight, night {} begins (40 kills)", c.tier)});
    EXPECT_EQ(game.survivalProfile.unlocks, c.unlocks);
    EXPECT_NEAR(night.fear, 0.5f, 1e-6f);
    const auto& steps = night.tickSteps;
    // Gives the place of a step in the tick's list, or the list's size if the step is missing.
    const auto at = [&](std::string_view step) { return std::find(steps.begin(), steps.end(), step) - steps.begin(); };
    EXPECT_LT(at("ClearTask"), at("KeepNight"));
    // Needed beside the check above: a missing KeepNight would give the list's size and still come
    // after ClearTask.
    EXPECT_LT(at("KeepNight"), static_cast<std::ptrdiff_t>(steps.size()));
    EXPECT_EQ(night.keptWave, c.wave + 1);  // the wave the kept night resumes
    ASSERT_EQ(night.pickups.size(), 1u);
    const Pickup& ammo = night.pickups[0];
    EXPECT_EQ(ammo.kind, 0);
    // The ammo lies on a circle of 0.35 m around a point 1.5 m along x and 1 m back along z from
    // the feet. The direction on the circle is left open.
    EXPECT_NEAR(std::hypot(ammo.position.x - feet.x - 1.5f, ammo.position.z - feet.z + 1.0f), 0.35f, 1e-3f);
  }
}

TEST_F(DirectorTest, MidnightPaysTheRunSoFarAndTheRunGoesOnPaying) {
  // Normal from wave 1: a hundred waves and 200 kills pay 64100 + 800.
  ProgressRecord& record = game.survivalProfile;
  record.credits = 0;
  Fight(100, 0);
  night.kills = 200;
  night.score = 9000;
  test::LogCapture log;
  night.Midnight();
  EXPECT_EQ(record.credits, 64900);
  EXPECT_EQ(record.score[1], 9000);
  // Still unpaid as a run: midnight pays a part, and PayOut has to go through once more when the
  // night ends.
  EXPECT_FALSE(night.paid);
  EXPECT_TRUE(log.Contains("survival: run payout to midnight +$64900 -> total $64900")) << log.Text();
  // The keep that follows has nothing more to pay.
  EXPECT_TRUE(log.LinesStartingWith("survival: run payout to the checkpoint").empty()) << log.Text();

  // Played on, the player falls in wave 110 with 260 kills: 109 waves pay
  // 75755 and the fighting 1040, of which midnight paid 64900.
  night.wave = 110;
  night.kills = 260;
  // Falling makes wave 110 count as not finished, so 109 are paid. The whole run is worth 75755 +
  // 4 x 260 = 76795, and the 64900 already paid come off it.
  night.dead = true;
  night.PayOut();
  EXPECT_EQ(record.credits, 76795);
  EXPECT_TRUE(night.paid);
  // The fall's results show the whole run's pay.
  EXPECT_EQ(night.payoutCredits, 76795);
  EXPECT_EQ(night.hud.payShown, 76795);
  EXPECT_EQ(night.hud.payTotal, 76795);
  EXPECT_TRUE(log.Contains("survival: run payout +$11895 ($76795 for the whole night less $64900 paid up to its "
                           "checkpoint) -> total $76795"))
      << log.Text();
  // A second call finds the run paid and adds neither credits nor a log line.
  night.PayOut();
  EXPECT_EQ(record.credits, 76795);
  EXPECT_EQ(log.LinesStartingWith("survival: run payout +").size(), 1u);
}

TEST_F(DirectorTest, EachMidnightPaysOnlyItsPart) {
  ProgressRecord& record = game.survivalProfile;
  record.credits = 0;
  Fight(100, 0);
  night.Midnight();
  ASSERT_EQ(record.credits, 64100);
  // A quarter of a hundred waves on: 125 waves pay 59 x 125 + 6 x 124 x 123 - 12.
  const std::int32_t at125 = 59 * 125 + 6 * 124 * 123 - 12;
  // The kills stay at zero, so the waves alone pay. The second midnight adds the difference
  // between the two totals: 98875 - 64100 = 34775.
  Fight(125, 0);
  night.Midnight();
  EXPECT_EQ(record.credits, at125);
  // Stopped in the break after it: nothing is left to pay.
  night.PayOut();
  EXPECT_EQ(record.credits, at125);
  EXPECT_EQ(night.hud.payShown, at125);
}

TEST_F(DirectorTest, TheDaysNightPaysItsBonusOnceAtItsEndPastMidnight) {
  // Set before Start so that the daily night does not hang on the real calendar. The last win
  // recorded below is from the day before this one, which keeps the streak alive.
  night.today = [] { return 20261217; };
  night.Start(0, 1, NightStart::Daily);
  ProgressRecord& record = game.survivalProfile;
  record.credits = 0;
  record.dwins = {1, 1, 20261216};
  night.dailyCleared = true;
  Fight(100, 0);
  // Read from the night's own mutator, so the test holds whichever one the day brings.
  const float factor = survival_armory::DailyMutatorById(night.dailyMutator).credit_multiplier;
  const auto scaled = [&](std::int32_t credits) {
    return static_cast<std::int32_t>(std::round(static_cast<float>(credits) * factor));
  };
  night.Midnight();
  // Midnight pays the waves; the day's bonus (800 + 200 for a streak of 1)
  // waits for the night's end.
  EXPECT_EQ(record.credits, scaled(64100));
  EXPECT_EQ(record.daily[1], 100);
  night.wave = 101;
  // The player is up and the break still on, so wave 101 counts as finished. The factor applies to
  // the whole run's wave pay, rounded once, while the bonus of 1000 is added unscaled.
  night.PayOut();
  EXPECT_EQ(record.credits, scaled(59 * 101 + 6 * 100 * 99 - 12) + 1000);
  EXPECT_EQ(night.hud.payBonusShown, 1000);
  EXPECT_EQ(night.hud.payShown, record.credits);
}

// ---- the radio in the house

// A game audio whose named events do not start.
class DeafAudio : public test::RecordingAudio {
 public:
  // The base records the call before the id is turned into 0, so a test can still see that the
  // event was posted.
  PlayingId PostEvent(std::string_view eventName, GameObject object) override {
    const PlayingId id = RecordingAudio::PostEvent(eventName, object);
    return deaf.count(std::string(eventName)) > 0 ? 0 : id;
  }
  std::set<std::string> deaf;
};

class HouseRadioTest : public DirectorTest {
 protected:
  // Midnight after wave `wave`, the night ticking on.
  void MidnightAfter(std::int32_t wave) {
    Fight(wave, 0);
    night.Midnight();
    street.audio.calls.clear();
  }
  // The game may still point at this class's own audio, which is destroyed before the street in
  // the base class. It gets the street's audio back first, so that the rest of the teardown does
  // not reach a dead object.
  ~HouseRadioTest() override { game.SetAudio(&street.audio); }
  // Half a second before the radio is due, the countdown as far along;
  // ticks until the radio has spoken (at most a second) and gives the
  // clock then.
  float TickToTheRadio() {
    // The clock and the countdown are moved together: 19 + 7 makes the 26 s of the break. The
    // radio is due at 19.5 s, 30 ticks on, well within the loop's 60.
    night.midnightClock = 19.0f;
    night.countdown = 7.0f;
    for (int i = 0; i < 60 && night.houseRadioNoise == 0; ++i) {
      Tick();
      if (night.houseRadioNoise == 0) {
        EXPECT_EQ(CallsStarting("PostEvent Play_radio"), 0u);
      }
    }
    return night.midnightClock;
  }
  // Ticks until the break has run `seconds` since midnight.
  void TickTo(float seconds) {
    // Ends early if the break ends or the clock is set to -1, which marks a midnight that is over.
    // The small margin takes up the rounding of many summed ticks.
    while (night.midnightClock >= 0.0f && night.midnightClock < seconds - 1e-4f && night.waveState == WaveState::Break)
      Tick();
  }
  // The height comes from the ground at another spot (x -0.6, z 22.1), probed from 2 m above the
  // player's feet; the sound itself sits 1 m over that ground at x 0, z 20.3.
  glm::vec3 RadioPoint() const {
    const float height = game.player->body.position.y;
    return {0.0f, night.GroundHeight({-0.6f, height + 2.0f, 22.1f}, height) + 1.0f, 20.3f};
  }
  std::string Posted(std::string_view event) const {
    const glm::vec3 p = RadioPoint();
    return fmt::format("PostEvent {} at ({:.2f} {:.2f} {:.2f})", event, p.x, p.y, p.z);
  }
  DeafAudio audio;
};

TEST_F(HouseRadioTest, AfterTheFirstMidnightTheRadioSpeaksAndTheWaveWaits) {
  MidnightAfter(100);
  test::LogCapture log;
  const float spoke = TickToTheRadio();
  // With the next line this pins the radio to the first tick at or past 19.5 s.
  EXPECT_GE(spoke, 19.5f);
  EXPECT_LT(spoke - kTick, 19.5f);
  EXPECT_EQ(Calls(Posted("Play_radio_noise_lp")), 1u);
  EXPECT_EQ(Calls(Posted("Play_radio_f010")), 1u);
  EXPECT_EQ(log.LinesStartingWith("survival: the radio in the house"),
            std::vector<std::string>{"survival: the radio in the house at midnight (Play_radio_f010)"});
  const PlayingId line = night.houseRadioLine, noise = night.houseRadioNoise;
  ASSERT_NE(line, 0u);
  ASSERT_NE(noise, 0u);

  // The countdown, due at 26 s, waits for the line.
  TickTo(27.0f);
  EXPECT_EQ(night.waveState, WaveState::Break);
  // Left alone the countdown would have run out at 26 s. While the line speaks it is held at 5.5
  // s, which it reaches at about 20.5 s.
  EXPECT_GE(night.countdown, 5.5f - kTick - 1e-4f);
  // Tells the recording audio that the line has finished, which the night notices in the next
  // tick.
  street.audio.stopped.insert(line);
  Tick();
  EXPECT_EQ(Calls(fmt::format("StopPlaying {} 1.50", line)), 1u);
  EXPECT_EQ(Calls(fmt::format("StopPlaying {} 1.50", noise)), 1u);
  EXPECT_EQ(night.midnightClock, -1.0f);
  EXPECT_EQ(night.houseRadioLine, 0u);
  int ticks = 0;
  while (night.waveState == WaveState::Break && ticks < 10 * 60) {
    Tick();
    ++ticks;
  }
  EXPECT_EQ(night.wave, 101);
  // The one added is the tick in which the line ended: it already took its share of the 5.5 s.
  EXPECT_NEAR(static_cast<float>(ticks + 1) * kTick, 5.5f, 2 * kTick);
}

TEST_F(HouseRadioTest, TheLineOfTheNightToComeStopsWithTheBreak) {
  MidnightAfter(125);
  TickToTheRadio();
  EXPECT_EQ(Calls(Posted("Play_radio_f050")), 1u);
  const PlayingId line = night.houseRadioLine, noise = night.houseRadioNoise;
  // The state is changed by hand and the radio's step called alone, so nothing else of a fighting
  // tick runs.
  night.waveState = WaveState::Fighting;  // the break ends while it speaks
  night.UpdateHouseRadio(kTick);
  EXPECT_EQ(Calls(fmt::format("StopPlaying {} 1.50", line)), 1u);
  EXPECT_EQ(Calls(fmt::format("StopPlaying {} 1.50", noise)), 1u);
  EXPECT_EQ(night.midnightClock, -1.0f);
}

TEST_F(HouseRadioTest, ALineNotHeardHoldsNothingAndItsNoisePlaysOnToTheWave) {
  audio.deaf = {"Play_radio_f010"};
  // Swapped in before midnight so that the radio's events go to the audio that can refuse them.
  game.SetAudio(&audio);
  MidnightAfter(100);
  test::LogCapture log;
  TickToTheRadio();
  EXPECT_EQ(log.LinesStartingWith("survival: the radio in the house"),
            std::vector<std::string>{"survival: the radio in the house at midnight (Play_radio_f010, not heard)"});
  EXPECT_EQ(night.houseRadioLine, 0u);
  const PlayingId noise = night.houseRadioNoise;
  ASSERT_NE(noise, 0u);
  TickTo(25.9f);
  EXPECT_NE(night.houseRadioNoise, 0u);  // past 20 s it plays on
  // The wave starts on time at 26 s and the noise stops with the break.
  int ticks = 0;
  // With no line to wait for the countdown is not held, so from 25.9 s the wave needs about a
  // tenth of a second; 60 ticks leave ample room.
  while (night.waveState == WaveState::Break && ticks < 60) {
    Tick();
    ++ticks;
  }
  EXPECT_EQ(night.wave, 101);
  // One more tick, for the radio's step to see that the break is over and stop the noise.
  Tick();
  // Counted by hand because Calls reads the street's audio, and the game now plays through this
  // one.
  EXPECT_EQ(std::count(audio.calls.begin(), audio.calls.end(), fmt::format("StopPlaying {} 1.50", noise)), 1);
  EXPECT_EQ(night.midnightClock, -1.0f);
}

TEST_F(HouseRadioTest, BeyondTierSevenTheRadioSaysNothing) {
  MidnightAfter(250);  // tier 8 next
  night.midnightClock = 19.0f;
  night.countdown = 7.0f;
  // 21 s is well past the 19.5 s at which a radio would have spoken, and still inside the break.
  TickTo(21.0f);
  EXPECT_EQ(CallsStarting("PostEvent Play_radio"), 0u);
  EXPECT_EQ(night.houseRadioLine, 0u);
  EXPECT_GT(night.midnightClock, 20.0f);
}

}  // namespace
}  // namespace hv::game
