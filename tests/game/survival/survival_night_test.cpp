// The survival night: construction and its switches, Start with the night
// set-up, Stop, the read-outs, and how the game makes, starts, ticks and
// stops it; the armory models the night reads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/local_date.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/skin_bake.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "game/survival/survival_night.h"
#include "mods/modset/override_file.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/game/running_demos.h"
#include "support/gpu/fake_model_gpu.h"
#include "support/survival/night_street.h"
#include "support/survival/survival_folder.h"

namespace hv::game {
namespace {

// Drives a SurvivalNight inside a real Game on a small test street and reads its public state
// back, together with the log lines, sounds, pad locks and materials it touches. The fixture
// builds a new street for each test, but within a test the game hands out the same night object,
// so a case in a loop inherits what the case before it left. Time moves by calling Update with a
// fixed step, and the date, the seed and the survival folder are replaced through the night's and
// the game's own members. The model tests also build a cache on a fake device and must detach the
// night from it before their body ends.
constexpr float kTick = 1.0f / 60.0f;

// The first day from 2026-01-01 whose daily mutator is `id`.
std::int32_t DayOfMutator(int id) {
  // Counts through plain integers, so numbers that are no calendar date, such as 20260132, are
  // tried as well. The mutator is picked from the number itself, which is why such a result still
  // serves as a day here. A result of 0 means no match, and the caller has to check for it.
  for (std::int32_t day = 20260101; day < 20300101; ++day)
    if (survival_armory::DailyMutatorForDay(day).id == id) return day;
  return 0;
}

class SurvivalNightTest : public ::testing::Test {
 protected:
  // The night lives in the street's game, so repeated calls within a test reach one object along
  // with whatever state earlier calls gave it.
  SurvivalNight& Night() { return street.Night(); }
  // A night on a fixed day.
  SurvivalNight& NightOn(std::int32_t day) {
    SurvivalNight& night = Night();
    // The lambda copies the day, so it stays valid after this function returns and for later
    // starts of the same night, until a test assigns another function.
    night.today = [day] { return day; };
    return night;
  }
  // Declared before the reference below because members are initialised in order: game binds to a
  // member of street, which has to exist first.
  test::NightStreet street;
  Game& game = street.game;
};

TEST_F(SurvivalNightTest, TheStreetStandsOnItsBoxes) {
  struct Case {
    glm::vec3 from;
    float height;  // of the floor hit straight down; NaN: none
  };
  // Each ray starts at height 5 and runs 10 down, so it ends at -5 and would meet the ground at 0
  // as well as the car roofs near 1.5. The x and z of a row choose which box lies beneath it.
  const Case cases[] = {
      {{0.0f, 5.0f, 30.0f}, 0.0f},          // the ground
      {{-5.6f, 5.0f, 42.0f}, 1.45f},        // the first car's roof
      {{3.9f, 5.0f, 74.0f}, 1.5f},          // the second's
      {{-5.5f, 5.0f, 122.0f}, 1.4f},        // the third's
      {{0.0f, 5.0f, 10.0f}, std::nanf("")},  // before the street
  };
  for (const Case& c : cases) {
    RayHit hit;
    const bool found = game.walkCollision.Raycast(c.from, {0.0f, -1.0f, 0.0f}, 10.0f, hit, true);
    // NaN compares unequal to everything, itself included, so the row without a floor has to be
    // recognised with isnan before any height is compared.
    if (std::isnan(c.height)) {
      EXPECT_FALSE(found) << c.from.z;
      continue;
    }
    ASSERT_TRUE(found) << c.from.x << " " << c.from.z;
    EXPECT_NEAR(hit.point.y, c.height, 1e-4f);
    EXPECT_GT(hit.normal.y, 0.99f) << "an up-facing top, found with back faces culled";
  }
  // The wall line stops a walk across the street at x 12.
  RayHit wall;
  // Cast from the middle of the street towards positive x at height 1. The wall's normal has to
  // point back at the street, near -1 in x, or a cast that culls back faces would pass through it.
  ASSERT_TRUE(game.walkCollision.Raycast({0.0f, 1.0f, 90.0f}, {1.0f, 0.0f, 0.0f}, 30.0f, wall, true));
  EXPECT_NEAR(wall.point.x, 12.0f, 1e-4f);
  EXPECT_LT(wall.normal.x, -0.99f);
}

// ---- construction (each case in a process of its own: the switches are
// the process's environment)

struct SwitchCase {
  const char* name;
  const char* value;  // null: unset
  // A plain function pointer, which the table's lambdas convert to because they capture nothing.
  // The check runs in the child process and its answer travels back as the exit code.
  bool (*check)(const SurvivalNight&);
};

// The threadsafe style starts the test binary again for each death test, so the child builds its
// night in a new process and no environment change reaches the parent or the next case.
TEST(SurvivalNightSwitches, ConstructionReadsTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Script entries are split at blanks and then at the colon. In the first row "2.5:wave=3" gives
  // time 2.5, "bad" has no colon and is dropped, and "10:" is kept with an empty act. A time that
  // is no number, as in "x:act", reads as 0. Physics stays on when its value is empty or unset,
  // while the auto and passive switches count as set even with an empty value.
  const SwitchCase cases[] = {
      {"HV_SURVIVAL_SCRIPT", "2.5:wave=3 bad 10:",
       [](const SurvivalNight& n) {
         return n.script.size() == 2 && n.script[0].time == 2.5f && n.script[0].act == "wave=3" &&
                !n.script[0].done && n.script[1].time == 10.0f && n.script[1].act.empty() && !n.script[1].done;
       }},
      {"HV_SURVIVAL_SCRIPT", "x:act",
       [](const SurvivalNight& n) { return n.script.size() == 1 && n.script[0].time == 0.0f && n.script[0].act == "act"; }},
      {"HV_SURVIVAL_SCRIPT", "  1:a  ",
       [](const SurvivalNight& n) { return n.script.size() == 1 && n.script[0].time == 1.0f; }},
      {"HV_SURVIVAL_SCRIPT", nullptr, [](const SurvivalNight& n) { return n.script.empty(); }},
      {"HV_SURVIVAL_PHYSICS", "0", [](const SurvivalNight& n) { return !n.physicsOn; }},
      {"HV_SURVIVAL_PHYSICS", "0x", [](const SurvivalNight& n) { return !n.physicsOn; }},
      {"HV_SURVIVAL_PHYSICS", "1", [](const SurvivalNight& n) { return n.physicsOn; }},
      {"HV_SURVIVAL_PHYSICS", "", [](const SurvivalNight& n) { return n.physicsOn; }},
      {"HV_SURVIVAL_AUTO", "", [](const SurvivalNight& n) { return n.autoPlay && !n.passive; }},
      {"HV_SURVIVAL_PASSIVE", "", [](const SurvivalNight& n) { return n.passive && !n.autoPlay; }},
      {"HV_SURVIVAL_AUTO", nullptr, [](const SurvivalNight& n) { return !n.autoPlay && !n.passive && n.physicsOn; }},
  };
  for (const SwitchCase& c : cases) {
    // The child clears all four switches before setting its own, so values from the caller's shell
    // cannot leak into a case. It leaves through _Exit, which runs no destructors or exit
    // handlers, with 0 only if the row's check holds and the night is idle with its default
    // difficulty and first id. The empty pattern accepts any error output.
    EXPECT_EXIT(
        {
          for (const char* name : {"HV_SURVIVAL_SCRIPT", "HV_SURVIVAL_PHYSICS", "HV_SURVIVAL_AUTO", "HV_SURVIVAL_PASSIVE"})
            ::unsetenv(name);
          if (c.value != nullptr) ::setenv(c.name, c.value, 1);
          Vfs vfs;
          Game owner(vfs, nullptr);
          const SurvivalNight night(owner);
          std::_Exit(c.check(night) && !night.active && night.difficulty == 1 && night.nextId == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name << "=" << (c.value ? c.value : "(unset)");
  }
}

TEST_F(SurvivalNightTest, ConstructionLeavesTheNightIdle) {
  const SurvivalNight& night = Night();
  EXPECT_FALSE(night.active);
  EXPECT_EQ(night.waveState, WaveState::Countdown);
  EXPECT_EQ(night.countdownShown, -1);
  // The two generators start from fixed states, so a night's draws repeat from one run to the next
  // until Start seeds the wave generator anew.
  EXPECT_EQ(night.rngState, 0x5EED2014u);
  EXPECT_EQ(night.waveRngState, 0x6E164Bu);
  EXPECT_EQ(night.nightSeed, 1u);
  EXPECT_EQ(night.cause, -1);
  EXPECT_TRUE(night.catchLethal);
  EXPECT_EQ(night.models, game.models);
  EXPECT_EQ(night.today(), TodayYmd());
  EXPECT_EQ(game.EnsureSurvivalNight(), &night);  // made once
}

// ---- Start

TEST_F(SurvivalNightTest, StartTakesTheKindAndDifficulty) {
  struct Case {
    NightStart kind;
    std::int32_t difficulty;
    std::int32_t checkpointWave;
    std::uint8_t wantDifficulty;
    NightStart wantKind;
    const char* line;
  };
  // The rows cover the three rules of Start. The day's night ignores the difficulty asked for, so
  // 4 becomes 1. A checkpoint start with no saved wave turns into a first-wave start. Other
  // difficulties are held between 0 and 4, so 9 becomes 4 and -3 becomes 0.
  const Case cases[] = {
      {NightStart::Daily, 4, 0, 1, NightStart::Daily, "survival: started (best wave 0, difficulty 1, the day's night)"},
      {NightStart::Checkpoint, 2, 0, 2, NightStart::FirstWave,
       "survival: started (best wave 0, difficulty 2, from the first wave)"},
      {NightStart::Checkpoint, 2, 7, 2, NightStart::Checkpoint,
       "survival: started (best wave 0, difficulty 2, from its checkpoint)"},
      {NightStart::FirstWave, 9, 0, 4, NightStart::FirstWave,
       "survival: started (best wave 0, difficulty 4, from the first wave)"},
      {NightStart::FirstWave, -3, 0, 0, NightStart::FirstWave,
       "survival: started (best wave 0, difficulty 0, from the first wave)"},
  };
  for (const Case& c : cases) {
    // Checkpoints are kept per difficulty, and index 2 matches the difficulty of both checkpoint
    // rows. It is written for each case because the profile outlives the night's start and would
    // carry a 7 into later rows.
    game.survivalProfile.checkpoints[2].wave = c.checkpointWave;
    SurvivalNight& night = NightOn(20270102);
    // Ends the night the previous case left running, before the log capture opens, so that each
    // Start here begins from an idle night.
    night.Stop();
    test::LogCapture log;
    night.Start(0, c.difficulty, c.kind);
    EXPECT_TRUE(night.active) << c.line;
    EXPECT_EQ(night.difficulty, c.wantDifficulty) << c.line;
    EXPECT_EQ(night.startKind, c.wantKind) << c.line;
    EXPECT_EQ(night.daily, c.wantKind == NightStart::Daily) << c.line;
    EXPECT_EQ(log.LinesStartingWith("survival: started"), std::vector<std::string>{c.line});
    EXPECT_EQ(night.hud.difficulty, c.wantDifficulty);
    EXPECT_EQ(night.hud.banner, "pc_survival_title");
    EXPECT_EQ(night.hud.bannerTime, 3.5f);
  }
}

TEST_F(SurvivalNightTest, TheDaysNightSeedsFromTheDateKeepingItsParity) {
  for (const std::int32_t day : {20270102, 20270103}) {
    SurvivalNight& night = NightOn(day);
    night.Start(0, 3, NightStart::Daily);
    // The product wraps at 32 bits. The factor is odd, so the lowest bit of the day survives:
    // 20270102 gives an even seed and 20270103 an odd one. The day's seed is therefore not forced
    // odd as other seeds are.
    const std::uint32_t want = static_cast<std::uint32_t>(day) * 0x9E3779B1u;
    EXPECT_EQ(night.nightSeed, want) << day;
    EXPECT_EQ(night.waveRngState, want ^ 0x6E164Bu) << day;
    EXPECT_EQ(night.nightSeed & 1u, static_cast<std::uint32_t>(day) & 1u) << day;
    night.Start(0, 3, NightStart::Daily);
    EXPECT_EQ(night.nightSeed, want) << "the same day, the same seed";
  }
  // The real date under a pinned zone.
  ::setenv("TZ", "UTC", 1);
  SurvivalNight& night = Night();
  // Puts the real date back, since the night still holds the lambda with the loop's last day. The
  // zone is pinned so that the night and the expectation below derive the date in the same way.
  night.today = TodayYmd;
  night.Start(0, 1, NightStart::Daily);
  EXPECT_EQ(night.nightSeed, static_cast<std::uint32_t>(TodayYmd()) * 0x9E3779B1u);
}

TEST_F(SurvivalNightTest, AFixedSeedRepeatsAndNoneDiffers) {
  SurvivalNight& night = Night();
  game.survivalSeed = 7;
  night.Start(0, 1, NightStart::FirstWave);
  // 7 times 0x9E3779B1 is 18581050327, which leaves 1401181143, or 0x538453D7, after wrapping at
  // 32 bits. It is odd already, so forcing the lowest bit changes nothing.
  EXPECT_EQ(night.nightSeed, 0x538453D7u);
  EXPECT_EQ(night.waveRngState, 0x538453D7u ^ 0x6E164Bu);
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_EQ(night.nightSeed, 0x538453D7u);
  game.survivalSeed = 2;  // an even product is made odd
  night.Start(0, 1, NightStart::FirstWave);
  // Twice the factor wraps to 0x3C6EF362, which is even, so the night has to end up with
  // 0x3C6EF363.
  EXPECT_EQ(night.nightSeed, (2u * 0x9E3779B1u) | 1u);

  // Zero stands for no fixed seed. Two starts in a row must then differ from each other, yet the
  // result is still made odd.
  game.survivalSeed = 0;
  night.Start(0, 1, NightStart::FirstWave);
  const std::uint32_t first = night.nightSeed;
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_NE(night.nightSeed, first);
  EXPECT_EQ(night.nightSeed & 1u, 1u);
}

TEST_F(SurvivalNightTest, TheDifficultyRowGivesHealthAndTheHandgunsRounds) {
  struct Case {
    std::int32_t difficulty;
    float hp;
    std::int32_t reserve;
  };
  // Starting rounds 45 times max(ammunition factor, 1), at most 84.
  const Case cases[] = {{0, 120.0f, 61}, {1, 100.0f, 45}, {2, 100.0f, 56}, {3, 100.0f, 63}, {4, 100.0f, 68}};
  // The rows stay between the two limits of the formula: difficulty 1 gives the plain 45 rounds,
  // and the largest, 68 at difficulty 4, is below the cap of 84. The night is started over a
  // running one from the second row on, so the values also prove that a start refills the gun.
  for (const Case& c : cases) {
    SurvivalNight& night = Night();
    night.Start(0, c.difficulty, NightStart::FirstWave);
    EXPECT_EQ(night.hp, c.hp) << c.difficulty;
    EXPECT_EQ(night.maxHp, c.hp) << c.difficulty;
    EXPECT_EQ(night.hud.hpFraction, 1.0f);
    EXPECT_EQ(night.weapon, 1);
    EXPECT_EQ(night.weapons[1].clip, 15) << c.difficulty;
    EXPECT_EQ(night.weapons[1].reserve, c.reserve) << c.difficulty;
    EXPECT_TRUE(night.weapons[0].owned && night.weapons[1].owned);
    for (int slot = 2; slot < 6; ++slot) EXPECT_FALSE(night.weapons[static_cast<std::size_t>(slot)].owned);
    // The HUD needs -1 for no mutator because 0 is a real mutator id. The night's own dailyMutator
    // reads 0 in both cases, so it cannot tell an ordinary night from a day with mutator 0 unless
    // the daily flag is read too.
    EXPECT_EQ(night.hud.mutator, -1);
    EXPECT_EQ(night.dailyMutator, 0);
  }
}

TEST_F(SurvivalNightTest, EveryDailyMutatorShapesItsNight) {
  for (int id = 0; id < 8; ++id) {
    const std::int32_t day = DayOfMutator(id);
    // DayOfMutator gives 0 when it finds no day, and the expectations below would then be checked
    // against the wrong mutator.
    ASSERT_NE(day, 0) << id;
    const survival_armory::DailyMutator& m = survival_armory::DailyMutatorById(id);
    SurvivalNight& night = NightOn(day);
    // Difficulty 0 is asked for on purpose. It would give 120 health, but the day's night runs at
    // difficulty 1, so the health below is worked out from 100.
    night.Start(0, 0, NightStart::Daily);
    EXPECT_EQ(night.dailyMutator, id);
    EXPECT_EQ(night.hud.mutator, id);
    EXPECT_TRUE(night.hud.daily);
    EXPECT_EQ(night.hud.omen, m.name_key);
    EXPECT_EQ(night.hud.omenTime, 4.5f);
    // A mutator that cuts health hard is held at 30. A factor of 0.2, for example, would give 20
    // and be raised to 30.
    EXPECT_EQ(night.hp, std::max(100.0f * m.player_health, 30.0f)) << id;
    EXPECT_GE(night.hp, 30.0f);
    // At most one boon is granted at the start, with rank 1. A start_boon outside 0 to 19 matches
    // no index here, so the expectation is then a rank of 0 throughout.
    for (int b = 0; b < 20; ++b)
      EXPECT_EQ(night.boonRanks[static_cast<std::size_t>(b)], b == m.start_boon ? 1 : 0) << id << " boon " << b;
    // One mutator switch decides both extra guns together, and with them the weapon in hand: slot
    // 3 when they are given, otherwise the handgun in slot 1.
    const bool guns = m.start_with_revolver_and_shotgun;
    EXPECT_EQ(night.weapons[2].owned, guns) << id;
    EXPECT_EQ(night.weapons[3].owned, guns) << id;
    EXPECT_EQ(night.weapon, guns ? 3 : 1) << id;
    if (guns) {
      EXPECT_EQ(night.weapons[2].clip, 6);
      EXPECT_EQ(night.weapons[2].reserve, 10);
      EXPECT_EQ(night.weapons[3].clip, 6);
      EXPECT_EQ(night.weapons[3].reserve, 8);
    }
    EXPECT_EQ(night.lampsOut, m.half_lamps_out ? 3 : 0) << id;
  }
}

TEST_F(SurvivalNightTest, AStartOverARunningNightStopsItAndPlacesThePlayerAnew) {
  SurvivalNight& night = Night();
  night.Start(3, 1, NightStart::FirstWave);
  EXPECT_EQ(night.countdown, 6.0f);
  EXPECT_EQ(night.countdownShown, 6);
  EXPECT_EQ(night.waveState, WaveState::Countdown);
  EXPECT_EQ(night.hud.bestWave, 3);
  EXPECT_TRUE(night.hud.shown);
  // Makes the night look well under way and turns the player's view, flashlight and fade away from
  // their start values, so that each reset checked below has something to undo.
  night.kills = 4;
  night.wave = 2;
  night.waveState = WaveState::Fighting;
  PlayerController& player = *game.player;
  player.viewPitch = player.targetPitch = 0.4f;
  player.bodyYaw = 1.0f;
  player.handyLightEnabled = 0;
  game.fade.FadeIn(1.0f);

  test::LogCapture log;
  night.Start(3, 1, NightStart::FirstWave);
  // The stop line has to carry the old wave and kill count, so the implied Stop must log before
  // the new start sets both to zero.
  EXPECT_EQ(log.LinesStartingWith("survival: stopped"), std::vector<std::string>{"survival: stopped on wave 2 (4 kills)"});
  EXPECT_EQ(log.LinesStartingWith("survival: started").size(), 1u);
  EXPECT_EQ(night.kills, 0);
  EXPECT_EQ(night.wave, 0);
  EXPECT_EQ(night.waveState, WaveState::Countdown);
  EXPECT_EQ(night.countdown, 6.0f);
  EXPECT_EQ(player.viewPitch, 0.0f);
  EXPECT_EQ(player.targetPitch, 0.0f);
  EXPECT_EQ(player.bodyYaw, 0.0f);
  EXPECT_EQ(player.handyLightEnabled, 1);
  // The start puts its own black over the one-second fade-in begun above, so the player does not
  // see the jump back to the start position.
  EXPECT_EQ(game.fade.colour, (ScreenFade::Colour{0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(game.fade.mode, 1);  // the 0.01 s fade-out, then the fade-in
  EXPECT_FLOAT_EQ(game.fade.remaining, 0.45f);
}

TEST_F(SurvivalNightTest, AFirstStartTurnsTheFlashlightOnAndPreparesTheDemos) {
  game.player->handyLightEnabled = 0;
  test::LogCapture log;
  SurvivalNight& night = Night();
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_EQ(game.player->handyLightEnabled, 1);
  EXPECT_TRUE(log.Contains("street: flashlight on"));
  // A start from idle must not report a stop, unlike a start over a running night.
  EXPECT_FALSE(log.Contains("survival: stopped"));
  // No game files here: both packages are unreadable, and the night knows it.
  EXPECT_TRUE(log.Contains("demo: /Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk for gc_p07_030 not readable"));
  EXPECT_FALSE(night.catchDemoReady);
  EXPECT_FALSE(night.wakeDemoReady);
  EXPECT_TRUE(night.looksApplied);
  // A demo already known is ready at once.
  test::IndexBareDemo(*game.demos, "gc_p07_030");
  test::IndexBareDemo(*game.demos, "gc_p00_020");
  // Readiness is worked out again on each start. Both flags were false after the first one and
  // turn true here because the demos have been indexed in the meantime.
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_TRUE(night.catchDemoReady);
  EXPECT_TRUE(night.wakeDemoReady);
}

// ---- Stop

TEST_F(SurvivalNightTest, StoppingAnIdleNightLogsNothing) {
  SurvivalNight& night = Night();
  test::LogCapture log;
  night.Stop();
  EXPECT_TRUE(log.LinesStartingWith("survival:").empty());
  EXPECT_FALSE(night.active);
  EXPECT_FALSE(night.looksApplied);
  // With no sounds held, Stop must not send stop calls for zero handles.
  EXPECT_TRUE(street.audio.Starting("StopPlaying").empty());
}

TEST_F(SurvivalNightTest, StoppingARunningNightReleasesWhatItHolds) {
  SurvivalNight& night = Night();
  night.Start(0, 1, NightStart::FirstWave);
  // Gives the id counter a value the constructor never sets, and the draw below moves the
  // generator off its first state. Without both, the checks that they survive Stop would also pass
  // if they had been reset.
  const std::int32_t id = night.nextId = 40;
  night.NextRandom();
  const std::uint32_t rng = night.rngState;

  // Locks, demos, HUD and sounds a running night holds.
  PadLocks& locks = game.player->padLocks;
  // Each hold exists twice, as a lock on the pad under its own reason and as a flag on the night.
  // Stop has to clear both: a lock left behind would keep the player's input blocked after the
  // night.
  for (const char* reason : {"SurvivalWake", "SurvivalDead", "SurvivalOffer"}) locks.Set('B', reason, 3);
  night.wakeLock = night.deadLock = night.offerLock = true;
  night.waking = night.caught = true;
  night.inDemo = night.hud.inDemo = true;
  test::AddRunningDemo(*game.demos, test::StartedDemo("gc_p00_020"));
  test::AddRunningDemo(*game.demos, test::StartedDemo("gc_p07_030"));
  // The sequences are 10, 11 and 12, so it can be seen below that Stop empties the keys and leaves
  // the numbers.
  for (int i = 0; i < 3; ++i) night.hud.taskNotices[static_cast<std::size_t>(i)] = {"pc_survival_task_fuse", 10 + i, 1};
  night.hud.wave = 9;
  night.enemies.push_back({});
  night.pickups.push_back({});
  night.offerCards = 3;
  night.moveSpeed = 2.0f;
  // Each handle gets its own number, so the list of stop calls further down shows which sound was
  // stopped, in which order and with which fade.
  night.houseRadioLine = 11, night.houseRadioNoise = 12, night.radioNoise = 13;
  night.radioVoice = {14, 15};
  night.fallSound = 16, night.surgeSound = 17, night.heartbeatHandle = 18;
  game.player->bodyAnimator.bodyParameters = {1.0f, 0.5f, 0.25f, 0.5f};
  game.demos->hiddenMeshes = {0x1234};  // a demo showed or hid entities
  // Drops the calls made by Start, so that what is recorded from here on comes from Stop.
  street.audio.calls.clear();

  test::LogCapture log;
  night.Stop();
  EXPECT_EQ(log.LinesStartingWith("survival:"), std::vector<std::string>{"survival: stopped on wave 0 (0 kills)"});
  EXPECT_FALSE(night.active);
  EXPECT_FALSE(night.looksApplied);
  for (const char* reason : {"SurvivalWake", "SurvivalDead", "SurvivalOffer"}) EXPECT_FALSE(locks.Has('B', reason));
  EXPECT_FALSE(night.wakeLock || night.deadLock || night.offerLock || night.waking || night.caught);
  EXPECT_FALSE(night.inDemo || night.hud.inDemo);
  // Stop goes through the running demos and marks them to be skipped, except the one that belongs
  // to the street itself and not to the night.
  for (const auto& demo : game.demos->demos)
    EXPECT_EQ(demo->skipping, demo->name != "gc_p06_010_final") << demo->name;  // the scenery stays
  EXPECT_EQ(game.demos->hiddenMeshes, game.demos->defaultHiddenMeshes);
  for (int i = 0; i < 3; ++i) {
    // The sequence outlives the notice, so the next notice can still get a number that differs
    // from the last one shown.
    EXPECT_EQ(night.hud.taskNotices[static_cast<std::size_t>(i)].sequence, 10 + i);
    EXPECT_TRUE(night.hud.taskNotices[static_cast<std::size_t>(i)].key.empty());
  }
  EXPECT_EQ(night.hud.wave, 0);
  EXPECT_FALSE(night.hud.shown);
  EXPECT_TRUE(night.enemies.empty());
  EXPECT_TRUE(night.pickups.empty());
  EXPECT_EQ(night.offerCards, 0);
  EXPECT_EQ(night.moveSpeed, 1.0f);
  EXPECT_EQ(game.player->bodyAnimator.bodyParameters, (std::array<float, 4>{}));
  // The comparison is on the whole list, so order and fade times count: the house radio fades over
  // 1.5 seconds, the radio's voices before its noise over 0.3, then the fall, the surge and the
  // heartbeat.
  EXPECT_EQ(street.audio.Starting("StopPlaying"),
            (std::vector<std::string>{"StopPlaying 11 1.50", "StopPlaying 12 1.50", "StopPlaying 14 0.30",
                                      "StopPlaying 15 0.30", "StopPlaying 13 0.30", "StopPlaying 16 0.50",
                                      "StopPlaying 17 0.30", "StopPlaying 18 0.50"}));
  // The eight handles held 11 to 18. A sum of 0 stands for each of them being given up, so a
  // second Stop has nothing left to stop.
  EXPECT_EQ(night.houseRadioLine + night.houseRadioNoise + night.radioNoise + night.radioVoice[0] +
                night.radioVoice[1] + night.fallSound + night.surgeSound + night.heartbeatHandle,
            0u);

  // The counters of the night object go on across nights.
  EXPECT_EQ(night.nextId, id);
  EXPECT_EQ(night.rngState, rng);
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_EQ(night.nextId, id);
  EXPECT_EQ(night.rngState, rng);
  const float next = night.NextRandom();
  // One step of a linear congruential generator, wrapping at 32 bits. Start must not draw from it,
  // or the state would already be further along than the one noted before Stop.
  EXPECT_EQ(night.rngState, rng * 1664525u + 1013904223u);
  // The upper 24 bits divided by 2 to the 24th give a value from 0 up to but not including 1. A
  // float holds 24 bits exactly, so the equality needs no tolerance.
  EXPECT_EQ(next, static_cast<float>(night.rngState >> 8) / 16777216.0f);
}

// The UI's requests: the counters it compares against go on across nights,
// the dark's count does not (the UI would flash the last night's count over
// the new night's countdown).
TEST_F(SurvivalNightTest, ANewNightOpensWithNoDarkCountAndTheUisCountersKept) {
  SurvivalNight& night = Night();
  night.Start(0, 1, NightStart::FirstWave);
  // The reference stays good over Stop and Start because the HUD state is part of the night
  // object, which is reset in place and not replaced.
  SurvivalUiRequests& requests = night.hud.requests;
  requests.darkCount = 3;
  requests.bannerCounter = 4;
  requests.bannerKey = "pc_survival_title";
  requests.shakeCounter = 6;
  requests.omenCounter = 7;
  // Captures by reference, so each call reads the counters as they stand at that moment.
  const auto counters = [&] {
    return std::array<std::uint32_t, 3>{requests.bannerCounter, requests.shakeCounter, requests.omenCounter};
  };
  night.Stop();
  EXPECT_EQ(requests.darkCount, 0);
  EXPECT_TRUE(requests.bannerKey.empty());
  EXPECT_EQ(counters(), (std::array<std::uint32_t, 3>{4, 6, 7}));
  requests.darkCount = 3;  // as a stop before the reset might leave it
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_EQ(requests.darkCount, 0);
  EXPECT_EQ(counters(), (std::array<std::uint32_t, 3>{4, 6, 7}));
}

// A night begun afresh while the ghost's catch plays, from the PC page's
// rows (a start over the running night) or by a retry, is out of the catch's
// demo: its notices and, from wave 20, its accusations come.
TEST_F(SurvivalNightTest, ANightBegunDuringTheCatchIsNotLeftInItsDemo) {
  // Both passes use the same night. The second one's first Start therefore also ends the night the
  // first pass left in wave 20.
  for (const bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "a retry" : "a start");
    SurvivalNight& night = Night();
    night.Start(0, 1, NightStart::FirstWave);
    test::AddRunningDemo(*game.demos, test::StartedDemo(kCatchDemo, 10.0));
    night.caught = true;
    // The night and its HUD each keep a flag for being in a demo, so both have to be dropped by
    // either way of beginning again.
    night.inDemo = night.hud.inDemo = true;
    if (retry) {
      night.Retry();
    } else {
      night.Start(0, 1, NightStart::FirstWave);
    }
    EXPECT_FALSE(night.caught);
    EXPECT_FALSE(night.inDemo || night.hud.inDemo);
    night.wave = 20;
    night.waveState = WaveState::Fighting;
    // With the timer run out, one update in wave 20 is enough for an accusation. Were the night
    // still marked as in a demo, the count would stay where it was.
    night.notices.accusationTimer = 0.0f;
    const std::int32_t before = night.notices.accusations;
    night.notices.UpdateAccusations(kTick);
    EXPECT_EQ(night.notices.accusations, before + 1);
  }
}

TEST_F(SurvivalNightTest, AFallenNightStopsWithoutPayAndLevelsTheView) {
  SurvivalNight& night = Night();
  night.Start(0, 1, NightStart::FirstWave);
  night.dead = true;
  game.player->viewPitch = 0.5f;
  // A colour that is neither black nor opaque, so the black checked below can come only from Stop.
  game.fade.SetColor(10, 20, 30, 40);
  night.Stop();
  EXPECT_EQ(game.player->viewPitch, 0.0f);
  EXPECT_EQ(game.fade.colour, (ScreenFade::Colour{0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(SurvivalNightTest, TheResultsShowTheBestWaveAsTheFallLeavesIt) {
  struct Case {
    const char* what;
    std::int32_t best, fellIn;
    std::int32_t shown, saved;  // saved: what the game takes to store, 0 nothing
  };
  const Case cases[] = {
      {"a run past the best", 3, 7, 7, 7},
      {"the first night ever", 0, 1, 1, 1},
      {"a run short of the best", 9, 7, 9, 0},
  };
  SurvivalNight& night = Night();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.Start(c.best, 1, NightStart::FirstWave);
    // StartWave raises the wave by one, so the night is set one short: for a fall in wave 7 it is
    // put at 6.
    night.wave = c.fellIn - 1;
    night.StartWave();
    ASSERT_EQ(night.wave, c.fellIn);
    night.PlayerFell(0, false);
    EXPECT_EQ(night.hud.bestWave, c.shown);
    // Taking the best also empties it. The third case relies on this, since it expects 0 after two
    // cases that each left a wave to store.
    EXPECT_EQ(game.TakeSurvivalBest(), c.saved);
  }
}

// ---- read-outs

TEST_F(SurvivalNightTest, ReadOuts) {
  SurvivalNight& night = Night();
  struct Case {
    bool active, dead;
    float runBlend, moveSpeed;
    float bodyLevel, bodyBlend, runLevel, sprintLevel;
  };
  // The body level is the run blend itself, and 0 for a dead player or an idle night. The blend is
  // a smooth step from 10/33 to 1: a run blend of 0.5 gives x = (0.5 - 0.30303) / 0.69697 = 0.2826
  // and so 0.19446. The run level is (speed - 1) / 1.65, so 1.5 gives 0.303. The sprint level
  // follows the speed alone and stays at 1 in the last two rows, where the other three drop to 0.
  const Case cases[] = {
      {true, false, 10.0f / 33.0f, 1.0f, 10.0f / 33.0f, 0.0f, 0.0f, 0.0f},
      {true, false, 1.0f, 2.65f, 1.0f, 1.0f, 1.0f, 1.0f},
      {true, false, 0.5f, 1.5f, 0.5f, 0.19446f, 0.5f / 1.65f, 0.0f},  // x = 0.2826, x²(3 - 2x)
      {true, true, 1.0f, 2.65f, 0.0f, 0.0f, 0.0f, 1.0f},
      {false, false, 1.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    night.active = c.active;
    night.dead = c.dead;
    night.runBlend = c.runBlend;
    night.moveSpeed = c.moveSpeed;
    EXPECT_FLOAT_EQ(night.PlayerBodyLevel(), c.bodyLevel);
    EXPECT_NEAR(night.PlayerBodyBlend(), c.bodyBlend, 1e-5f);
    EXPECT_NEAR(night.RunLevel(), c.runLevel, 1e-6f);
    EXPECT_NEAR(night.SprintLevel(), c.sprintLevel, 1e-6f);
  }
  // Halfway along the range x is 0.5, and 0.25 times (3 - 1) gives 0.5 again, the middle of the
  // smooth step.
  night.runBlend = 0.5f * (1.0f + 10.0f / 33.0f);  // halfway between 10/33 and 1
  night.active = true;
  night.dead = false;
  EXPECT_NEAR(night.PlayerBodyBlend(), 0.5f, 1e-5f);
  EXPECT_EQ(SurvivalNight::ScaleOf(5), 1.9f);
  for (std::uint8_t kind : {0, 1, 2, 3, 4, 6}) EXPECT_EQ(SurvivalNight::ScaleOf(kind), 1.0f);
  // A tier below zero still gives a limit, and the limit moves closer as the tier rises: 189, then
  // 154 at tier 3, then 70 at tier 9.
  EXPECT_EQ(SurvivalNight::NorthLimitForTier(-1), 189.0f);
  EXPECT_EQ(SurvivalNight::NorthLimitForTier(3), 154.0f);
  EXPECT_EQ(SurvivalNight::NorthLimitForTier(9), 70.0f);
}

// ---- the game

TEST_F(SurvivalNightTest, TheGameMakesOneNightAndStartsItOnTheStreet) {
  game.survivalDifficulty = 2;
  // Mode 2 asks for the day's night. It holds for one start, which is why the second start below
  // comes out as a first-wave night although nothing else was changed.
  game.survivalMode = 2;
  test::LogCapture log;
  game.StartSurvivalNight();
  SurvivalNight* night = game.night.get();
  ASSERT_NE(night, nullptr);
  EXPECT_TRUE(night->active);
  EXPECT_EQ(night->startKind, NightStart::Daily);
  EXPECT_EQ(game.survivalMode, 0);  // taken once
  game.StartSurvivalNight();
  EXPECT_EQ(game.night.get(), night);
  EXPECT_EQ(night->startKind, NightStart::FirstWave);
  // The first night ran as a daily one, yet the difficulty chosen in the game is untouched and
  // applies to the next ordinary night.
  EXPECT_EQ(night->difficulty, 2);
  EXPECT_EQ(log.LinesStartingWith("survival: started").size(), 2u);

  // The best wave travels in steps: from the night to the game's pending value when street mode
  // ends, and into survivalBest when it is taken. 14 beats the stored 9, so it passes through.
  night->pendingBestWave = 14;
  game.survivalBest = 9;
  game.EndStreetMode();
  EXPECT_FALSE(night->active);
  EXPECT_EQ(night->pendingBestWave, 0);
  EXPECT_EQ(game.survivalBestPending, 14);
  EXPECT_EQ(game.TakeSurvivalBest(), 14);
  EXPECT_EQ(game.survivalBest, 14);
  // Off the street no night starts.
  game.StartSurvivalNight();
  EXPECT_FALSE(night->active);
}

// A reset asked for on the street (a loop-browser pick, the timed reset)
// ends the night before the reset's steps unload the street and release its
// models: the night's undo writes into materials that are still the street's.
TEST(SurvivalNightReset, AResetFromTheStreetEndsTheNightBeforeTheStageGoes) {
  struct Case {
    const char* name;
    void (*ask)(Game&);
  };
  const Case cases[] = {
      {"pick", [](Game& g) { ASSERT_TRUE(g.PickLoop(5)); }},
      {"timed reset",
       [](Game& g) {
         g.timedResetArmed = true;
         g.timedResetSeconds = 0.5f;
       }},
  };
  for (const Case& c : cases) {
    test::NightStreet fresh;
    Game& g = fresh.game;
    fresh.Night().Start(0, 1, NightStart::FirstWave);
    ASSERT_TRUE(g.night->active) << c.name;
    // Puts the controller at the street's step by hand, as if the ending had been played, so that
    // the reset leaves from step 31.
    g.steps->currentStep = g.steps->requestedStep = 31;
    g.steps->afterEnding = true;
    test::LogCapture log;
    c.ask(g);
    // Starts as true so that a run which never reaches step 17 cannot pass by accident. The value
    // is sampled once, on the first tick that shows the step.
    bool activeAtReset = true;
    bool reachedReset = false;
    // 200 ticks are about 3.3 seconds. The timed reset needs 0.5 seconds, or 30 ticks, before it
    // begins, so the rest is left for the steps up to 2. The limit keeps a stuck reset from
    // hanging the test.
    for (int i = 0; i < 200 && g.steps->requestedStep != 2; ++i) {
      g.Update(kTick, {});
      // The scripts' unload of the street's stage.
      if (g.steps->currentStep == 19) g.stages->UnloadAll();
      if (!reachedReset && g.steps->currentStep == 17) {
        reachedReset = true;
        activeAtReset = g.night->active;
      }
    }
    ASSERT_TRUE(reachedReset) << c.name;
    EXPECT_FALSE(activeAtReset) << c.name;
    EXPECT_FALSE(g.streetMode) << c.name;
    EXPECT_EQ(g.steps->requestedStep, 2) << c.name;
    const std::vector<std::string> lines = log.Lines();
    // Gives the index of the first line with this start. Without the added failure, the -1 for a
    // line not found would count as earlier than any other and let the order checks pass.
    const auto at = [&](const std::string& start) {
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with(start)) return static_cast<int>(i);
      ADD_FAILURE() << c.name << ": no line " << start;
      return -1;
    };
    EXPECT_LT(at("survival: stopped"), at("controller: step 31 -> 17")) << c.name;
    EXPECT_LT(at("survival: stopped"), at("models: reset after the ending")) << c.name;
    // The night must be stopped once. Ending street mode and the reset's own steps could both
    // reach it, and a second stop has to find it idle.
    EXPECT_EQ(log.LinesStartingWith("survival: stopped").size(), 1u) << c.name;
  }
}

TEST_F(SurvivalNightTest, TheTickRunsTheNightAndCopiesItsBodyLevels) {
  SurvivalNight& night = Night();
  // An idle night is ticked as well, but its clock stands still and it does not take the pad lock.
  game.Update(kTick, {});
  EXPECT_EQ(night.clock, 0.0f);  // idle
  EXPECT_FALSE(game.player->padLocks.Has('A', "Survival"));
  night.Start(0, 1, NightStart::FirstWave);
  night.runBlend = 0.65f;
  game.Update(kTick, {});
  EXPECT_FLOAT_EQ(night.clock, kTick);
  EXPECT_FLOAT_EQ(night.aliveTime, kTick);
  EXPECT_TRUE(game.player->padLocks.Has('A', "Survival"));
  // From the eyes the blend alone; seen from outside the level too.
  for (const anim::PlayerAnimator* a : {&game.player->walkAnimator, &game.player->bodyAnimator}) {
    // Index 1 carries the body level and index 3 the blend. With the view from the eyes the level
    // is held at 0 on both animators, even though the run blend is well above it.
    EXPECT_EQ(a->bodyParameters[1], 0.0f);
    EXPECT_EQ(a->bodyParameters[3], night.PlayerBodyBlend());
  }
  game.third.on = true;
  game.Update(kTick, {});
  game.third.on = false;
  for (const anim::PlayerAnimator* a : {&game.player->walkAnimator, &game.player->bodyAnimator}) {
    EXPECT_EQ(a->bodyParameters[1], night.PlayerBodyLevel());
    EXPECT_EQ(a->bodyParameters[3], night.PlayerBodyBlend());
  }
  night.dead = true;
  game.Update(kTick, {});
  // Three updates have run since the start. The clock counts them all, while the time alive stops
  // at two because the player was marked dead before the third.
  EXPECT_FLOAT_EQ(night.clock, 3 * kTick);
  EXPECT_FLOAT_EQ(night.aliveTime, 2 * kTick);  // a fallen player's time does not count
  EXPECT_EQ(game.player->bodyAnimator.bodyParameters[1], 0.0f);
}

// ---- looks and armory models

TEST_F(SurvivalNightTest, ApplyLooksNotesTheFlagAndLogsTheLooks) {
  test::LogCapture log;
  SurvivalNight& night = Night();
  // The index is the weapon slot. The log line lists slots 1 to 5, here 3, 0, 12, 63 and 1, and
  // leaves out slot 0.
  night.game.survivalProfile.wskins = {0, 3, 0, 12, 63, 1};
  // One bit per owned skin, with bit 0 for the plain one. The shifts need a 64-bit one, since skin
  // 63 uses the highest bit.
  night.game.survivalProfile.skins = 1 | (1ull << 3) | (1ull << 12) | (1ull << 63) | (1ull << 1);
  night.game.survivalProfile.torch = 2;
  // Bits 0 and 2 are set, so the chosen torch 2 is owned and may be worn.
  night.game.survivalProfile.torches = 0b101;
  night.ApplyLooks(true);
  EXPECT_TRUE(night.looksApplied);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"survival: looks applied (skins 3/0/12/63/1, torch 2)"}));
  night.ApplyLooks(false);
  EXPECT_FALSE(night.looksApplied);
}

TEST_F(SurvivalNightTest, TheArmoryReadsAShownSlotFromTheSurvivalFolderOnce) {
  test::ScratchDir dir;
  const std::filesystem::path folder = dir.path() / "survival";
  test::NodeFileWriter nodes;
  nodes.AddNode("Frame", {{nodes.AddMaterial("steel"), 1}});
  test::WriteFileBytes(folder / "guns.glb", nodes.Glb());
  test::WriteFileText(folder / "guns.json",
                      test::GunsJson({{"revolver", {"guns.glb", {{"body", "Frame"}}, {{"muzzle", "[0,0,1]"}}}}}));

  test::FakeModelGpu gpu;
  ASSERT_TRUE(gpu.texturesStarted);
  TextureManager& textures = gpu.textures;
  SceneRenderer& scene = gpu.scene;
  Vfs vfs;
  ModelCache cache(vfs, scene, textures);

  SurvivalNight& night = Night();
  // Counts file reads through the folder's own reader, which shows whether a repeated request
  // builds again or comes back at once.
  int reads = 0;
  night.survivalFolder = [&] {
    return survival_files::SurvivalFolder{folder, [&](const std::filesystem::path& path) {
                                            ++reads;
                                            return mods::ReadOverrideFile(path);
                                          }};
  };
  test::LogCapture log;
  night.PrepareArmoryModels(3);  // without a model cache nothing is read, nor marked ready
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(night.armorySlotsReady, 0u);
  night.models = &cache;
  const auto before = static_cast<std::int32_t>(cache.size());
  night.PrepareArmoryModels(3);
  EXPECT_NE(night.armory.guns[3].body, nullptr);
  EXPECT_EQ(night.armory.guns[3].muzzle, glm::vec3(0, 0, 1));
  // The flag's bit number is the slot, so slot 3 alone gives 8.
  EXPECT_EQ(night.armory.read_flags, 1 << 3);
  // The night's own models: what the build added to the cache.
  EXPECT_EQ(night.ownModelsBegin, before);
  EXPECT_GT(static_cast<std::int32_t>(cache.size()), before);
  EXPECT_EQ(night.ownModelsEnd, static_cast<std::int32_t>(cache.size()));
  const int first = reads;
  night.PrepareArmoryModels(3);  // built already
  EXPECT_EQ(reads, first);
  EXPECT_EQ(night.armoryBuilds, std::vector<int>{3});
  EXPECT_EQ(log.LinesStartingWith("survival: armory slot 3 ready in ").size(), 1u);
  // 0 and numbers beyond the slots both ask for the whole armory. The first call builds it and the
  // other two find it ready, so one entry of 0 joins the list of builds.
  for (int item : {0, 9, 0}) night.PrepareArmoryModels(item);  // beyond the slots: all of them, once
  // 0x7E has bits 1 to 6 set. Bit 0 stays clear, as slot 0 has no model of its own to read.
  EXPECT_EQ(night.armory.read_flags, 0x7E);
  EXPECT_TRUE(night.armoryAllReady);
  EXPECT_EQ(night.armoryBuilds, (std::vector<int>{3, 0}));
  EXPECT_EQ(log.LinesStartingWith("survival: armory models ready in ").size(), 1u);
  EXPECT_EQ(night.ownModelsBegin, before);  // the range starts at the first build
  EXPECT_EQ(night.ownModelsEnd, static_cast<std::int32_t>(cache.size()));
  // Building the whole armory does not mark the single slots as built, so asking for slot 5
  // afterwards adds one more build of its own.
  night.PrepareArmoryModels(5);  // a slot after all: built by itself once
  EXPECT_EQ(night.armoryBuilds, (std::vector<int>{3, 0, 5}));
  // The cache is a local of this test, while the night belongs to the fixture and is destroyed
  // later. The pointer and the models taken from the cache have to be let go here.
  night.models = nullptr;  // the cache and its device go first
  night.armory = ArmoryModels{};
}

TEST_F(SurvivalNightTest, TheLooksGoOnTheNightsModelsAndComeOffAtItsEnd) {
  test::ScratchDir dir;
  const std::filesystem::path folder = dir.path() / "survival";
  test::NodeFileWriter nodes;
  nodes.AddNode("Frame", {{nodes.AddMaterial("steel"), 1}});
  nodes.AddNode("Torch", {{nodes.AddMaterial("torch_body"), 1}});
  test::WriteFileBytes(folder / "guns.glb", nodes.Glb());
  test::WriteFileText(folder / "guns.json", test::GunsJson({{"revolver", {"guns.glb", {{"body", "Frame"}}, {}}},
                                                            {"flashlight", {"guns.glb", {{"body", "Torch"}}, {}}}}));
  test::FakeModelGpu gpu;
  ASSERT_TRUE(gpu.texturesStarted);
  TextureManager& textures = gpu.textures;
  SceneRenderer& scene = gpu.scene;
  Vfs vfs;
  ModelCache cache(vfs, scene, textures);
  // Baked skins are kept outside the night and the cache, so they are dropped before and after
  // this test. Otherwise texture ids from one texture manager could be used with another.
  survival_armory::ResetBakeCacheForTesting();

  SurvivalNight& night = Night();
  night.survivalFolder = [&] { return survival_files::SurvivalFolder{folder, [](const std::filesystem::path& path) { return mods::ReadOverrideFile(path); }}; };
  night.models = &cache;
  night.PrepareArmoryModels(0);
  // These references are held across the ApplyLooks calls below, so the armory must not be built
  // again before the last use.
  const std::vector<SkinSlot>& gun = night.armory.guns[3].skin_slots;
  const std::vector<SkinSlot>& torch = night.armory.flashlight.skin_slots;
  ASSERT_EQ(gun.size(), 1u);
  ASSERT_EQ(torch.size(), 1u);
  ASSERT_NE(night.armory.lens_glow_material, 0u);
  // Returns a copy of the record, so a value kept from one call does not change when looks are
  // applied later.
  const auto record = [&](std::uint32_t material) { return textures.Materials()[material]; };
  // Compares the bytes of the whole record with the one noted when the model was built, so any
  // field a look leaves changed is caught.
  const auto asLoaded = [&](const SkinSlot& slot) {
    return std::memcmp(&textures.Materials()[slot.material], &slot.base, sizeof slot.base) == 0;
  };

  night.game.survivalProfile.wskins = {0, 0, 0, 12, 0, 0};
  night.game.survivalProfile.skins = 1 | (1ull << 12);
  night.game.survivalProfile.torch = 1;
  night.game.survivalProfile.torches = 0b11;
  night.ApplyLooks(true);
  // The colour is set to white so that the painted texture shows unchanged, since the material's
  // own tint would otherwise colour it.
  EXPECT_EQ(record(gun[0].material).color, glm::vec4(1.0f));
  EXPECT_NE(record(gun[0].material).baseTexture, gun[0].base.baseTexture);
  EXPECT_NE(record(gun[0].material).baseTexture, 0u);
  EXPECT_EQ(record(torch[0].material).baseTexture, textures.Find("survival_torch_1_alb"));
  EXPECT_NE(textures.Find("survival_torch_1_alb"), 0u);
  const MaterialRecord lens = record(night.armory.lens_glow_material);
  EXPECT_NEAR(lens.color.g, 0.748f, 5e-4f);
  EXPECT_FLOAT_EQ(lens.selfIntensity, 60.0f);

  // Skins and colours the player does not own are not worn.
  night.game.survivalProfile.skins = 1;
  night.game.survivalProfile.torches = 1;
  night.ApplyLooks(true);
  EXPECT_TRUE(asLoaded(gun[0]));
  EXPECT_TRUE(asLoaded(torch[0]));

  // Ownership is given back and the looks are put on once more, as otherwise the call that removes
  // them would have nothing to undo.
  night.game.survivalProfile.skins = 1 | (1ull << 12);
  night.game.survivalProfile.torches = 0b11;
  night.ApplyLooks(true);
  night.ApplyLooks(false);  // the night's end takes them off
  EXPECT_TRUE(asLoaded(gun[0]));
  EXPECT_TRUE(asLoaded(torch[0]));
  // The lens has its own resting colour, a warm white, and not a loaded one. Its strength is 60
  // both with and without a torch colour.
  EXPECT_EQ(record(night.armory.lens_glow_material).color, glm::vec4(1.0f, 0.96f, 0.88f, 1.0f));
  EXPECT_FLOAT_EQ(record(night.armory.lens_glow_material).selfIntensity, 60.0f);

  night.models = nullptr;  // the cache and its device go first
  night.armory = ArmoryModels{};
  survival_armory::ResetBakeCacheForTesting();
}

// Without a survival folder every gun is built in code: the skins chosen
// for the handgun and the shotgun show on their metal and grip, and the
// lever and double, drawn as the shotgun, leave the shotgun's skin on it
// whatever they choose themselves.
TEST_F(SurvivalNightTest, TheLooksShowOnTheGunsBuiltInCode) {
  test::ScratchDir dir;
  test::FakeDevice device;
  // The limits are raised before Init is given the device, so that texture set-up sees room for
  // many samplers and images.
  device.info.maxStageSamplers = 1u << 20;
  device.info.maxStageSampledImages = 1u << 20;
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  scene.SetDevice(&device);
  Vfs vfs;
  ModelCache cache(vfs, scene, textures);

  SurvivalNight& night = Night();
  night.survivalFolder = [&] {
    return survival_files::SurvivalFolder{dir.path() / "survival",
                                          [](const std::filesystem::path& path) { return mods::ReadOverrideFile(path); }};
  };
  night.models = &cache;
  night.PrepareArmoryModels(0);
  const ArmoryModels& armory = night.armory;
  // An empty slot list would make the check below succeed without looking at a single material, so
  // each gun must have at least one.
  for (int slot = 1; slot <= 5; ++slot) ASSERT_FALSE(armory.guns[slot].skin_slots.empty()) << slot;
  // Tells whether a gun wears a skin on each of its materials. Skin 0 means the bytes are as
  // loaded. Otherwise the material must use the painted texture of its channel with a white tint:
  // skin 3 on channel 0 is looked up as survival_skin_3_ma, and on another channel as
  // survival_skin_3_ga.
  const auto wears = [&](int slot, int skin) {
    for (const SkinSlot& s : armory.guns[slot].skin_slots) {
      const MaterialRecord& now = textures.Materials()[s.material];
      if (skin == 0) {
        if (std::memcmp(&now, &s.base, sizeof now) != 0) return false;
        continue;
      }
      const char* kind = s.channel == 0 ? "m" : "g";
      const std::uint32_t painted = textures.Find(fmt::format("survival_skin_{}_{}a", skin, kind));
      if (painted == 0 || now.baseTexture != painted || now.color != glm::vec4(1.0f)) {
        ADD_FAILURE() << "slot " << slot << " material " << s.material << " channel " << int{s.channel} << ": texture "
                      << now.baseTexture << " for " << painted;
        return false;
      }
    }
    return true;
  };

  ProgressRecord& record = night.game.survivalProfile;
  // Skins 0, 3, 5 and 12 are owned, so a skin that does not show below was kept off by the slot
  // rules and not for lack of ownership.
  record.skins = 1 | (1ull << 3) | (1ull << 5) | (1ull << 12);
  // The first row leaves slots 4 and 5 plain and the second gives both skin 5. Slot 3 chooses 0
  // each time and must stay as loaded, although the second row's guns are drawn with its model.
  for (const std::array<std::int32_t, 6>& chosen :
       {std::array<std::int32_t, 6>{0, 3, 12, 0, 0, 0}, std::array<std::int32_t, 6>{0, 3, 12, 0, 5, 5}}) {
    record.wskins = chosen;
    night.ApplyLooks(true);
    EXPECT_TRUE(wears(1, 3));
    EXPECT_TRUE(wears(2, 12));
    EXPECT_TRUE(wears(3, 0));
    EXPECT_NE(textures.Find("survival_skin_3_ma"), 0u);
  }
  night.ApplyLooks(false);
  // Taking the looks off has to restore all five guns, including the two painted by both rows.
  for (int slot = 1; slot <= 5; ++slot) EXPECT_TRUE(wears(slot, 0)) << slot;

  night.models = nullptr;  // the cache and its device go first
  night.armory = ArmoryModels{};
}

}  // namespace
}  // namespace hv::game
