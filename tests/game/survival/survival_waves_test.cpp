// The survival waves: the plans and the endless tiers, the small wave
// functions and switches, the random events, the wave start, the next
// enemy's kind, spawning and the spawn search, car perches, affixes, the
// rise with its pose slots, and the street queries of enemy motion.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "game/stages/street_footprints.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/survival_night.h"
#include "game/survival/survival_waves.h"
#include "render/models/model_cache.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using namespace wave_event;
using Enemy = SurvivalNight::Enemy;

// ---- the plans

TEST(SurvivalWavePlan, PlansOfTheNamedWaves) {
  // One seed serves every block below, so the differences between the plans come from the wave
  // number. The wave 101 block needs this same value again to rebuild the plan it is laid on.
  const std::uint32_t seed = 0x1234567u;
  {
    const WavePlan p = PlanWave(1, seed);
    EXPECT_EQ(p.wave, 1);
    EXPECT_EQ(p.count, 5);
    EXPECT_EQ(p.atOnce, 5);
    EXPECT_FLOAT_EQ(p.interval, 1.745f);
    EXPECT_EQ(p.dollWeight, 1.0f);
    EXPECT_EQ(p.crawlerWeight + p.stretchedWeight + p.motherWeight, 0.0f);
    EXPECT_EQ(p.giantCap, 0);
    EXPECT_EQ(p.events, 0u);
    EXPECT_EQ(p.rollEvents, 1);
  }
  {
    const WavePlan p = PlanWave(11, seed);
    EXPECT_EQ(p.count, 14);  // 22 x 0.65
    ASSERT_NE(p.themeKey, nullptr);
    EXPECT_STREQ(p.themeKey, "pc_survival_theme_breather");
    EXPECT_EQ(p.breather, 1);
    EXPECT_EQ(p.rollEvents, 0);
    EXPECT_EQ(p.task, 0);
  }
  {
    const WavePlan p = PlanWave(50, seed);
    EXPECT_EQ(p.count, 16);
    EXPECT_EQ(p.events, kBlackout);
    EXPECT_EQ(p.boss, 1);
    EXPECT_EQ(p.offerAfter, 1);
    EXPECT_EQ(p.nerithLast, 0);
    EXPECT_EQ(p.nerithChance, 0.0f);
    EXPECT_STREQ(p.themeKey, "pc_survival_theme_boss_dark");
  }
  EXPECT_EQ(PlanWave(51, seed).count, 23);  // 60 x 0.65 x 0.6
  {
    const WavePlan p = PlanWave(100, seed);
    EXPECT_EQ(p.count, 40);
    // 0x87 is hell (0x80), siren (0x04), fog (0x02) and blackout (0x01) together. The values of
    // the bits can be read off the warning rows further down, where one bit is dropped per row.
    EXPECT_EQ(p.events, 0x87u);
    EXPECT_EQ(p.boss, 2);
    EXPECT_EQ(p.checkpoint, 0);
    EXPECT_EQ(p.offerAfter, 0);
  }
  EXPECT_EQ(PlanWave(90, seed).checkpoint, 1);
  {
    const WavePlan p = PlanWave(101, seed);
    // An endless wave is laid on one of the last 25 waves of the first hundred: 101 is wave 1 of
    // tier 2 and takes wave 75 + 1 = 76. The seed is mixed with the tier, so the base must be
    // planned with 2 times the constant xored in. With the plain seed its rolls, and so its
    // scales, need not match.
    const WavePlan base = PlanWave(76, seed ^ (2u * 0x9E3779B9u));
    EXPECT_EQ(p.wave, 101);
    EXPECT_EQ(base.count, 60);
    EXPECT_EQ(p.count, 68);  // 60 x 1.14
    EXPECT_EQ(p.atOnce, 19);
    EXPECT_EQ(p.checkpoint, 0);
    EXPECT_FLOAT_EQ(p.healthScale, base.healthScale * 1.15f);
    EXPECT_FLOAT_EQ(p.affixChance, base.affixChance + 0.05f);
  }
  {
    const WavePlan p = PlanWave(125, seed);
    EXPECT_EQ(p.wave, 125);
    EXPECT_EQ(p.boss, 2);
    EXPECT_STREQ(p.themeKey, "pc_survival_theme_boss_final");
    EXPECT_EQ(p.events & kHell, kHell) << "the final plan keeps its hell";
    // 40 x 1.14 is 45.6, so counts are rounded to the nearest integer and not cut down. The other
    // products in this test (14.3, 23.4 and 68.4) would pass either way; this one tells the two
    // apart.
    EXPECT_EQ(p.count, 46);  // 40 x 1.14
  }
  EXPECT_EQ(PlanWave(113, seed).bossWave, 1);
  EXPECT_EQ(PlanWave(0, seed).wave, 1) << "a wave below 1 is planned as wave 1";
}

TEST(SurvivalWavePlan, SameWaveAndSeedGiveTheSamePlan) {
  for (const std::uint32_t seed : {1u, 7u, 0xDEADBEEFu}) {
    for (std::int32_t w = 1; w <= 160; ++w) {
      const WavePlan a = PlanWave(w, seed), b = PlanWave(w, seed);
      EXPECT_EQ(a.count, b.count);
      EXPECT_EQ(a.events, b.events);
      EXPECT_EQ(a.task, b.task);
      // A plan without a theme has a null key. Whether each has a key is compared first, and the
      // texts only when both do, so the check does not depend on the two keys being the same
      // pointer.
      EXPECT_EQ(a.themeKey == nullptr, b.themeKey == nullptr);
      if (a.themeKey != nullptr && b.themeKey != nullptr) { EXPECT_STREQ(a.themeKey, b.themeKey); }
      EXPECT_EQ(a.healthScale, b.healthScale);
    }
  }
}

TEST(SurvivalWavePlan, PlanRollFollowsItsHash) {
  // This pins one exact output of the hash. The range loop below would still pass with another
  // mix, but every seed would then roll other tasks and events, so a change of the hash has to
  // show up here.
  EXPECT_FLOAT_EQ(PlanRoll(1, 13, 11), 0.17042738f);
  for (std::uint32_t s = 0; s < 200; ++s) {
    const float r = PlanRoll(s, s * 3 + 1, 7);
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
  }
}

TEST(SurvivalWavePlan, HellIsRolledOnlyOnLateWavesEndingInTwoToNine) {
  int rolled = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    for (std::int32_t w = 31; w < 80; ++w) {
      const WavePlan p = PlanWave(w, seed);
      // Wave 48 and the lamps task bring hell without the roll, so they would break both checks
      // below. Skipping them leaves only hell that came from the seed's own roll.
      if (w == 48 || p.task == static_cast<std::uint8_t>(WaveTask::Lamps)) continue;  // hell of their own
      if ((p.events & kHell) == 0) continue;
      EXPECT_TRUE(w >= 51 && w % 10 >= 2) << "wave " << w << " seed " << seed;
      // The roll is repeated here with the seed, the wave and channel 7. Each hell found must come
      // from a value under 0.25, which ties the event to PlanRoll and not to a running random
      // stream that other draws could shift.
      EXPECT_EQ(PlanRoll(seed, static_cast<std::uint32_t>(w), 7) < 0.25f, true);
      ++rolled;
    }
  }
  // Guards against a loop that checks nothing. Waves 51 to 79 ending in 2 to 9 are 24 per seed, so
  // 300 seeds at one in four give at most about 1800; 100 is a loose floor.
  EXPECT_GT(rolled, 100);
}

TEST(SurvivalWavePlan, TasksAreRolledOnlyOnPlainWaves) {
  int rolled = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    for (std::int32_t w = 1; w <= 100; ++w) {
      const WavePlan p = PlanWave(w, seed);
      // The five listed waves are exempt from the limits below. Wave 12, for one, carries a fuse
      // task although rolled tasks start at 13. What remains is counted as rolled.
      if (p.task == 0 || w == 6 || w == 12 || w == 18 || w == 29 || w == 36) continue;
      ++rolled;
      EXPECT_GE(w, 13);
      EXPECT_NE(w % 10, 0) << w;
      EXPECT_EQ(p.themeKey, nullptr) << w;
      EXPECT_EQ(p.breather, 0) << w;
      EXPECT_EQ(p.boss, 0) << w;
      EXPECT_TRUE(w != 25 && w != 75);
      if (w < 19) { EXPECT_LE(p.task, 2) << "only radio and fuse below wave 19"; }
      if (w < 37) { EXPECT_NE(p.task, 5) << "no door below wave 37"; }
      // A task and the event it is played under go together: fuse comes with the blackout bit and
      // lamps with the hell bit. Code that sets a task without its bit breaks this pair of checks.
      if (p.task == static_cast<std::uint8_t>(WaveTask::Fuse)) { EXPECT_NE(p.events & kBlackout, 0u); }
      if (p.task == static_cast<std::uint8_t>(WaveTask::Lamps)) { EXPECT_NE(p.events & kHell, 0u); }
    }
  }
  EXPECT_GT(rolled, 1000);
}

TEST(SurvivalWavePlan, SmallFunctions) {
  struct Case {
    std::int32_t wave, tier, cycle;
    bool finalBoss;
    std::int32_t lampsOut;
  };
  // Tier 1 spans waves 1 to 100 and each later tier 25 waves, so 125 closes tier 2 as its wave 25
  // and 126 opens tier 3. The lamp counts fit one per five waves past 101: 106 gives 1 and 124
  // gives 23 / 5 = 4. Wave 150 would give 9 but stays at 5, the cap.
  const Case cases[] = {
      {1, 1, 1, false, 0},     {100, 1, 100, true, 0}, {101, 2, 1, false, 0}, {106, 2, 6, false, 1},
      {124, 2, 24, false, 4},  {125, 2, 25, true, 4},  {126, 3, 1, false, 5}, {150, 3, 25, true, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DifficultyTier(c.wave), c.tier) << c.wave;
    EXPECT_EQ(CycleWave(c.wave), c.cycle) << c.wave;
    EXPECT_EQ(IsFinalBossWave(c.wave), c.finalBoss) << c.wave;
    EXPECT_EQ(LampsOutForWave(c.wave), c.lampsOut) << c.wave;
  }
  // The bits do not open in numeric order. 0x01, 0x02 and 0x04 are there by wave 22, then 0x10 by
  // 26, while 0x08 is still missing at 32 and comes at 33.
  const std::pair<std::int32_t, std::uint8_t> affixes[] = {{15, 0}, {16, 0x01}, {19, 0x03}, {22, 0x07},
                                                           {26, 0x17}, {32, 0x17}, {33, 0x1F}};
  for (const auto& [w, bits] : affixes) EXPECT_EQ(WaveAffixes(w), bits) << w;

  // Leading digits are enough ("3abc" gives 3) and the number is held within 0 to 5: "7" and a
  // value too long for any integer both end at 5, "-2" at 0. Text without a number, empty text and
  // null all mean 0, no mission.
  const std::pair<const char*, std::int32_t> missions[] = {{"7", 5}, {"x", 0}, {"3abc", 3}, {"-2", 0}, {"", 0},
                                                           {nullptr, 0}, {"99999999999999999999", 5}};
  for (const auto& [text, mission] : missions) EXPECT_EQ(MissionFromText(text), mission) << (text ? text : "unset");

  // The base follows the prefix as in C: 0x10 is hexadecimal, 020 is octal and so 16, and 5 is
  // decimal. Text that is no number gives no value at all, which is different from 0, a valid
  // request for no events.
  EXPECT_EQ(EventsFromText("0x10"), 0x10u);
  EXPECT_EQ(EventsFromText("020"), 16u);
  EXPECT_EQ(EventsFromText("5"), 5u);
  EXPECT_EQ(EventsFromText("fog"), std::nullopt);

  struct SpawnCase {
    const char* text;
    std::optional<glm::vec2> point;
  };
  // Both coordinates must be present and finite. A NaN or an infinity parses as a float but is
  // refused, since it would otherwise go on as a position.
  const SpawnCase spawns[] = {{"3 40", glm::vec2(3.0f, 40.0f)}, {"-1.5 60.25", glm::vec2(-1.5f, 60.25f)},
                              {"3", std::nullopt},                {"nan 40", std::nullopt},
                              {"3 inf", std::nullopt},            {"x y", std::nullopt}};
  for (const SpawnCase& c : spawns) EXPECT_EQ(SpawnPointFromText(c.text), c.point) << c.text;
}

// Each case in a process of its own: the switches are read once per process.
TEST(SurvivalWaveSwitches, MissionIsReadOnce) {
  // In this style the child runs the test binary afresh up to the EXPECT_EXIT. A plain fork would
  // inherit a switch value that this process had already read, and the variable set in the child
  // would then have no effect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<const char*, int> cases[] = {{"7", 5}, {"x", 0}, {"2", 2}};
  for (const auto& [value, mission] : cases) {
    // The child reads once, changes the variable to 4 and reads again. It exits with 0 only if
    // both reads give the first value: for "7" that is 5 and 5. The result travels as the exit
    // code because the child's memory is not visible here.
    EXPECT_EXIT(
        {
          ::setenv("HV_SURVIVAL_MISSION", value, 1);
          const std::int32_t first = MissionFromEnvironment();
          ::setenv("HV_SURVIVAL_MISSION", "4", 1);
          std::_Exit(first == mission && MissionFromEnvironment() == mission ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << value;
  }
}

// ---- the night's waves on the test street

class SurvivalWavesTest : public ::testing::Test {
 protected:
  SurvivalWavesTest() {
    // A fixed night seed: the seed's own rolls give plain waves their tasks,
    // and a fuse task would bring a blackout.
    game.survivalSeed = 7;
    night.Start(0, 1, NightStart::FirstWave);
    // z = 100 is the middle of the test street and the point from which the spawn tests measure
    // their distances. A test that calls Start again and needs this place puts the player back
    // itself.
    PlacePlayer({-1.0f, 0.0f, 100.0f}, 0.0f);
  }
  // Sets the body's position as well as warping, so both agree on where the player stands. The
  // view turns separately: at yaw 0 he looks down the street (-z), at pi up it (+z). The flank and
  // fixed point tests rely on this.
  void PlacePlayer(const glm::vec3& at, float viewYaw) {
    game.player->Warp(at, 0.0f);
    game.player->body.position = at;
    game.player->viewYaw = viewYaw;
  }
  // The doll model, its poser and the ghost's body, as present or missing.
  void Bodies(bool doll, bool ghost) {
    // Only the presence of a body matters to these tests, so the address of an empty entry is
    // enough. The doll needs the model and the ready poser; the two are switched together.
    night.dollModel = doll ? &stand : nullptr;
    night.dollPoserReady = doll;
    night.ghostBody = ghost ? &stand : nullptr;
  }
  // Puts an enemy on the street without RiseEnemy: no pose slot is taken, and enemiesLeft and
  // spawned stay as they were. The reference points into the night's list, so the tests finish
  // with one before they add the next enemy.
  Enemy& Standing(std::uint8_t kind, const glm::vec3& at) {
    Enemy e;
    e.kind = kind;
    e.position = at;
    e.state = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Approaching);
    night.enemies.push_back(e);
    return night.enemies.back();
  }
  // Begins wave `w` (the one after `w` - 1).
  void BeginWave(std::int32_t w) {
    night.wave = w - 1;
    night.StartWave();
  }

  // The street must stay the first member. Members are built in the order they are declared, and
  // the two references below point into it.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  ModelEntry stand;  // a model entry that stands for a loaded body
};

TEST_F(SurvivalWavesTest, RandomEventsStayWithinTheirLimits) {
  struct Candidate {
    std::uint32_t bit;
    std::int32_t from;
  };
  const Candidate firsts[] = {{kBlackout, 4}, {kFog, 9},      {kFlank, 13}, {kHorde, 16},
                              {kSiren, 21},   {kDrought, 26}, {kHunt, 36}};
  std::uint32_t seen = 0;
  for (std::int32_t w : {1, 5, 12, 20, 29, 30, 45, 59, 60, 90}) {
    // The cap on events at once is 2 below wave 30, 3 below 60 and 4 from there on. The waves in
    // the loop include 29, 30, 59 and 60, so both steps are tried from each side.
    const int most = w < 30 ? 2 : w < 60 ? 3 : 4;
    int reached = 0;
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
      night.wave = w;
      // Multiplying by a large odd constant spreads the small consecutive seeds over the whole
      // 32-bit range. The first draws would otherwise start from neighbouring states.
      night.waveRngState = seed * 2654435761u;
      const std::uint32_t bits = night.RollWaveEvents();
      const int n = std::popcount(bits);
      EXPECT_LE(n, most) << "wave " << w;
      if (n == most) ++reached;
      for (const Candidate& c : firsts)
        if (w < c.from) { EXPECT_EQ(bits & c.bit, 0u) << "wave " << w << " bit " << c.bit; }
      seen |= bits;
    }
    // Early waves may have fewer candidates than the cap allows, and wave 1 has none, so reaching
    // the limit is asked for only from wave 45, where the whole table is open.
    if (w >= 45) { EXPECT_GT(reached, 0) << "wave " << w << " reaches its limit sometimes"; }
  }
  // 0x7F is the seven candidates of the table. Hell (0x80) is missing on purpose: it comes from
  // the plan or a mutator and is never drawn by RollWaveEvents.
  EXPECT_EQ(seen, 0x7Fu) << "every candidate is drawn at some wave";
}

TEST_F(SurvivalWavesTest, TheFirstWaveStarts) {
  test::LogCapture log;
  night.StartWave();
  EXPECT_EQ(night.wave, 1);
  EXPECT_EQ(night.waveState, WaveState::Fighting);
  EXPECT_EQ(night.enemiesLeft, 5);
  EXPECT_EQ(night.atOnce, 5);
  EXPECT_FLOAT_EQ(night.spawnInterval, 1.745f);
  EXPECT_FLOAT_EQ(night.spawnTimer, 0.3f);
  EXPECT_EQ(night.spawned, 0);
  EXPECT_EQ(night.events, 0u);
  EXPECT_EQ(night.blackoutAt, -1.0f);
  EXPECT_EQ(night.hud.banner, "pc_survival_wave");
  EXPECT_EQ(night.hud.bannerValue, 1);
  EXPECT_FLOAT_EQ(night.hud.bannerTime, 2.5f);
  EXPECT_TRUE(night.hud.omen.empty()) << "no omen and no theme";
  EXPECT_EQ(night.tollsScheduled, 3);
  EXPECT_EQ(night.sirenPlays, 0);
  EXPECT_EQ(night.TakePendingBestWave(), 1);
  EXPECT_EQ(night.TakePendingBestWave(), 0) << "taken once";
  // The exact state is compared because the stream is shared by everything rolled at a wave's
  // start. One more or one fewer draw moves all later rolls, and a seed would no longer give the
  // same night.
  EXPECT_EQ(night.waveRngState, night.WaveSeed(1, 0) * 1664525u + 1013904223u)
      << "reseeded, then one draw for the event ring and none for a candidate (none reaches wave 1)";
  EXPECT_EQ(log.LinesStartingWith("survival: wave"),
            std::vector<std::string>{"survival: wave 1 (5 enemies, 5 at once, every 1.75 s, events 0x0, health x1.00, "
                                     "affixes 0x0 at 0 %)"});
}

TEST_F(SurvivalWavesTest, WaveStarts) {
  struct Case {
    const char* name;
    std::int32_t wave;
    std::uint8_t difficulty;
    std::int32_t enemies, atOnce;
    float interval;
    float blackoutAt;  // NaN: a timed blackout; -1 none
    const char* notice;
    std::int32_t noticeArg;
    float noticeTime;
    const char* warning;  // null: none
    float warningTime;
  };
  // NaN marks the rows whose start is rolled. It equals nothing, itself included, so the loop has
  // to ask isnan before it compares, and checks a range for those rows.
  const float timed = std::nanf("");
  // The sums in the horde row show what the event adds to the plan: 8 enemies to 29 and 6 at once
  // to 14. In the blackout rows a start of 0 means dark from the first moment, and the length of
  // 900 seconds outlasts the wave's fighting for practical purposes.
  const Case cases[] = {
      {"horde", 15, 1, 29 + 8, 14 + 6, 0.4875f, -1.0f, "pc_survival_wave", 15, 2.5f, "pc_survival_omen_horde", 4.0f},
      {"boss blackout", 50, 1, 16, 16, 0.55f, 0.0f, "pc_survival_wave", 50, 2.5f, "pc_survival_theme_boss_dark", 4.5f},
      {"quiet blackout", 28, 1, 23, 15, 0.55f, 0.0f, "pc_survival_wave", 28, 2.5f, "pc_survival_theme_quiet", 4.5f},
      {"fuse blackout", 12, 1, 24, 14, 1.14f, 0.0f, "pc_survival_wave", 12, 2.5f, nullptr, 0.0f},
      {"timed blackout", 3, 1, 8, 7, 1.635f, timed, "pc_survival_wave", 3, 2.5f, nullptr, 0.0f},
      {"hell first", 29, 1, 53, 15, 0.55f, -1.0f, "pc_survival_wave", 29, 2.5f, "pc_survival_omen_hell", 4.0f},
      {"hunt", 35, 1, 60, 15, 0.55f, -1.0f, "pc_survival_wave", 35, 2.5f, "pc_survival_omen_hunt", 4.0f},
      {"theme over omen", 100, 1, 40, 19, 0.55f, 0.0f, "pc_survival_wave", 100, 2.5f, "pc_survival_theme_boss_final",
       4.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts a fresh night, so a banner, omen or blackout left by the row before cannot
    // satisfy or spoil its checks.
    night.Start(0, c.difficulty, NightStart::FirstWave);
    BeginWave(c.wave);
    EXPECT_EQ(night.enemiesLeft, c.enemies);
    EXPECT_EQ(night.atOnce, c.atOnce);
    EXPECT_FLOAT_EQ(night.spawnInterval, c.interval);
    if (std::isnan(c.blackoutAt)) {
      EXPECT_GE(night.blackoutAt, 6.0f);
      EXPECT_LE(night.blackoutAt, 20.0f);
      EXPECT_GE(night.blackoutLength, 9.4f);
      EXPECT_LE(night.blackoutLength, 15.4f);
    } else {
      EXPECT_EQ(night.blackoutAt, c.blackoutAt);
      if (c.blackoutAt == 0.0f) { EXPECT_EQ(night.blackoutLength, 900.0f); }
    }
    EXPECT_EQ(night.hud.banner, c.notice);
    EXPECT_EQ(night.hud.bannerValue, c.noticeArg);
    EXPECT_FLOAT_EQ(night.hud.bannerTime, c.noticeTime);
    if (c.warning != nullptr) {
      EXPECT_EQ(night.hud.omen, c.warning);
      EXPECT_FLOAT_EQ(night.hud.omenTime, c.warningTime);
    } else {
      EXPECT_TRUE(night.hud.omen.empty()) << night.hud.omen;
    }
    EXPECT_EQ(night.bossPending, night.wavePlan.boss != 0 || night.wavePlan.bossWave != 0);
  }
  // 60 x 1.6 at the hardest difficulty is held at 72 (a rolled horde adds its 8 after).
  night.Start(0, 4, NightStart::FirstWave);
  BeginWave(60);
  // 60 x 1.6 would be 96. The cap cuts that to 72 before the horde adds its 8, so 80 is above the
  // cap and still right; capping after the horde would give 72 in both cases.
  EXPECT_EQ(night.enemiesLeft, (night.events & kHorde) != 0 ? 80 : 72);
}

TEST_F(SurvivalWavesTest, EndlessWavesStartTheirNight) {
  struct Case {
    std::int32_t wave;
    const char* notice;
    std::int32_t arg;
    float seconds;
    std::int32_t lampsOut;
  };
  // The first wave of a tier announces the night with the tier as its number (101 shows 2, 126
  // shows 3). Other waves show their place within the tier: 102 shows 2 and 110 shows 10.
  const Case cases[] = {{101, "pc_survival_night", 2, 3.0f, 0},
                        {102, "pc_survival_wave", 2, 2.5f, 0},
                        {110, "pc_survival_wave", 10, 2.5f, 1},
                        {126, "pc_survival_night", 3, 3.0f, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave);
    BeginWave(c.wave);
    EXPECT_EQ(night.hud.banner, c.notice);
    EXPECT_EQ(night.hud.bannerValue, c.arg);
    EXPECT_FLOAT_EQ(night.hud.bannerTime, c.seconds);
    EXPECT_EQ(night.lampsOut, c.lampsOut);
    // Of these rows only 110 sets a time for a lamp to fail. Wave 126 has five lamps out and yet
    // no time, so lampFailAt does not follow from lampsOut being above zero; -1 means none is due.
    if (c.wave == 110) {
      EXPECT_GE(night.lampFailAt, 8.0f);
      EXPECT_LE(night.lampFailAt, 18.0f);
    } else {
      EXPECT_EQ(night.lampFailAt, -1.0f);
    }
  }
  // Far tiers count up to 240 enemies.
  night.Start(0, 4, NightStart::FirstWave);
  BeginWave(301);
  // 240 is the cap at this distance, and a rolled horde still adds 8 on top, hence the range up to
  // 248.
  EXPECT_GE(night.enemiesLeft, 240);
  EXPECT_LE(night.enemiesLeft, 248);
  // So far out that the tier's growth leaves the integers: still 240.
  BeginWave(100000);
  EXPECT_GE(night.enemiesLeft, 240);
  EXPECT_LE(night.enemiesLeft, 248);
}

TEST_F(SurvivalWavesTest, WaveStartTakesTheOfferAndKeepsTheMission) {
  night.offerCards = 3;
  // Rank 1 of boon 14, the flare pouch, hands out one flare at each wave start while the player
  // has fewer than 3. The first start below goes from 2 to 3 and the second changes nothing.
  night.boonRanks[14] = 1;
  night.flares = 2;
  // The override outlives a wave start: it is set once here and again only to change it to 4. It
  // replaces the planned task and brings the event that belongs to it, a blackout for 1 and hell
  // for 4.
  night.missionOverride = 1;
  night.StartWave();
  EXPECT_EQ(night.offerCards, 0) << "the open offer's first card is taken";
  EXPECT_EQ(night.flares, 3) << "the flare pouch adds one below its cap";
  EXPECT_EQ(night.hud.pickupLineKey, "pc_survival_pickup_flare");
  EXPECT_EQ(night.wavePlan.task, 1);
  EXPECT_EQ(night.taskKind, 1);
  EXPECT_NE(night.events & kBlackout, 0u);
  EXPECT_EQ(night.blackoutAt, 0.0f) << "a fuse wave stays dark";
  EXPECT_EQ(night.blackoutLength, 900.0f);
  night.StartWave();
  EXPECT_EQ(night.flares, 3) << "at the pouch's cap";

  night.missionOverride = 4;
  night.StartWave();
  EXPECT_EQ(night.wavePlan.task, 4);
  EXPECT_NE(night.events & kHell, 0u);
  EXPECT_EQ(night.hud.omen, "pc_survival_omen_hell");

  // A blackout still running from the last wave is ended.
  night.blackoutClock = 3.0f;
  night.blackoutLength = 12.0f;
  night.StartWave();
  // The clock is moved to the old length plus 1.2 (12 + 1.2), past the end of the blackout. Left
  // at 3 it would have kept 9 seconds of the old darkness running into the new wave.
  EXPECT_FLOAT_EQ(night.blackoutClock, 13.2f);
}

TEST_F(SurvivalWavesTest, SirenWavesSoundTheSiren) {
  BeginWave(10);
  EXPECT_NE(night.events & kSiren, 0u);
  EXPECT_EQ(night.sirenPlays, 1);
  // The siren takes the place of the bell: a siren wave plays it once and schedules no toll, where
  // the first wave has three tolls and no siren.
  EXPECT_EQ(night.tollsScheduled, 0);
}

// A day's night with a mutator that turns the lamps red.
TEST_F(SurvivalWavesTest, TheDaysMutatorAddsItsEvents) {
  std::int32_t crimson = -1;
  for (std::int32_t id = 0; id < 8; ++id)
    if (survival_armory::DailyMutatorById(id).crimson_lamps) crimson = id;
  ASSERT_GE(crimson, 0);
  std::int32_t day = 0;
  // The day is used as a plain integer, so counting through values that are no calendar date, such
  // as 20260132, does no harm. The loop ends at the first day whose mutator is the crimson one.
  for (std::int32_t d = 20260101; d < 20300101 && day == 0; ++d)
    if (survival_armory::DailyMutatorForDay(d).id == crimson) day = d;
  ASSERT_NE(day, 0);
  // The clock function is replaced before Start, so that the daily night is set up under the found
  // day and not the machine's date. The lambda holds its own copy of the day.
  night.today = [day] { return day; };
  night.Start(0, 1, NightStart::Daily);
  night.StartWave();
  // Wave 1 plans no events and no candidate is open yet, so the hell bit can only come from the
  // mutator.
  EXPECT_NE(night.events & kHell, 0u);
}

TEST(SurvivalWaveSwitches, EventsReplaceEveryWavesEvents) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The forty waves include 28 and 29, whose plans bring a blackout and hell. With the switch set,
  // the horde bit alone must remain on each of them, so it replaces the planned events and is not
  // merely added.
  EXPECT_EXIT(
      {
        ::setenv("HV_SURVIVAL_EVENTS", "0x10", 1);
        test::NightStreet street;
        SurvivalNight& night = street.Night();
        night.Start(0, 1, NightStart::FirstWave);
        bool allHorde = true;
        for (int w = 1; w <= 40; ++w) {
          night.StartWave();
          allHorde = allHorde && night.events == kHorde;
        }
        std::_Exit(allHorde ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SurvivalWaveSwitches, WarningsFollowTheirPriority) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each row drops the bit that won the row before, so the list is the order of priority: hell,
  // hunt, flank, horde, fog, drought, siren. It is not the order of the bits: flank (0x08) beats
  // horde (0x10), and fog (0x02) beats drought (0x20). A blackout alone gives no warning.
  const std::pair<const char*, const char*> cases[] = {
      {"0xFF", "pc_survival_omen_hell"},    {"0x7F", "pc_survival_omen_hunt"}, {"0x3F", "pc_survival_omen_flank"},
      {"0x37", "pc_survival_omen_horde"},   {"0x27", "pc_survival_omen_fog"},  {"0x25", "pc_survival_omen_drought"},
      {"0x05", "pc_survival_omen_siren"},   {"0x01", ""},
  };
  for (const auto& [events, warning] : cases) {
    EXPECT_EXIT(
        {
          ::setenv("HV_SURVIVAL_EVENTS", events, 1);
          test::NightStreet street;
          SurvivalNight& night = street.Night();
          night.Start(0, 1, NightStart::FirstWave);
          night.StartWave();
          std::_Exit(night.hud.omen == warning ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << events;
  }
}

// ---- the next enemy's kind

TEST_F(SurvivalWavesTest, NerithComesLastOrHunts) {
  Bodies(true, true);
  night.wavePlan = PlanWave(5, 1);
  night.nerithLast = true;
  night.enemiesLeft = 2;
  EXPECT_NE(night.ChooseEnemyKind(), 4) << "not yet: two are left";
  night.enemiesLeft = 1;
  EXPECT_EQ(night.ChooseEnemyKind(), 4);
  // Choosing her uses the flag up, whether or not a spawn follows. A caller whose spawn then fails
  // has to set it again, or she would not come; SpawnLinesOfSeed does so at its end.
  EXPECT_FALSE(night.nerithLast);

  night.wavePlan = PlanWave(1, 1);
  night.events = kHunt;
  night.spawned = 0;
  EXPECT_EQ(night.ChooseEnemyKind(), 4) << "the hunt's first spawn";
  Standing(4, {0.0f, 0.0f, 60.0f});
  EXPECT_EQ(night.ChooseEnemyKind(), 0) << "she stands already: wave 1's dolls";
}

// The first value the wave stream gives from a state.
float FirstDraw(std::uint32_t state) {
  // One step of the stream's generator, wrapping at 32 bits, and then its upper 24 bits over 2^24.
  // A float holds 24 bits exactly, so the result never rounds up to 1. From state 0: 1013904223 >>
  // 8 is 3960563, which gives about 0.236.
  return static_cast<float>((state * 1664525u + 1013904223u) >> 8) / 16777216.0f;
}

TEST_F(SurvivalWavesTest, AHordeIsMostlyCrawlers) {
  Bodies(true, true);
  // Wave 1 has weight for dolls only, so any crawler chosen here comes from the horde's own roll.
  night.wavePlan = PlanWave(1, 1);
  night.events = kHorde;
  int crawlers = 0;
  for (std::uint32_t seed = 1; seed <= 500; ++seed) {
    night.waveRngState = seed * 0x9E3779B9u;
    const std::uint8_t kind = night.ChooseEnemyKind();
    // The crawler roll must be the first draw of the choice. A draw added before it would break
    // the match for single seeds, even if the overall share stayed near 0.6.
    EXPECT_EQ(kind == 1, FirstDraw(seed * 0x9E3779B9u) < 0.6f) << seed;
    crawlers += kind == 1;
  }
  EXPECT_GT(crawlers, 250);
}

TEST_F(SurvivalWavesTest, GiantsComeFirstWithinTheCap) {
  Bodies(true, true);
  struct Case {
    std::int32_t wave, cap, spawned;
    bool giant;
  };
  // The row without a giant must stay last. It leaves a giant standing and the list is not cleared
  // between rows, while the rows before it only choose kinds and add nobody.
  const Case cases[] = {{12, 1, 0, true}, {20, 3, 0, true}, {20, 3, 1, true}, {20, 1, 1, false}};
  for (const Case& c : cases) {
    night.wave = c.wave;
    night.wavePlan = PlanWave(c.wave, 1);
    night.wavePlan.giantCap = c.cap;
    night.spawned = c.spawned;
    night.events = 0;
    // She and the events are decided ahead of the giants' turn or could take it, so both are
    // switched off to leave the giant rule alone in view.
    night.wavePlan.nerithChance = 0.0f;
    if (!c.giant) {
      // Not forced: a giant now comes only from the weights, and with the
      // cap reached by a standing giant there is none.
      Standing(5, {0.0f, 0.0f, 60.0f});
      for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        night.waveRngState = seed;
        EXPECT_NE(night.ChooseEnemyKind(), 5);
      }
      continue;
    }
    EXPECT_EQ(night.ChooseEnemyKind(), 5) << c.wave << " " << c.spawned;
  }
}

TEST_F(SurvivalWavesTest, StretchedAndMothersAreHeldBack) {
  struct Case {
    const char* name;
    float doll, stretched, mother;
    std::uint8_t kind;
    int standing;
    bool ghost;
    bool allowed;
  };
  // Stretched may have 3 standing and mothers 2. Where their weight is above the dolls' the limits
  // are twice that, 6 and 4, because such a wave would otherwise run short of its main kind. Each
  // limit is tried just below or at its edge, and mothers need the ghost's body whatever their
  // weight.
  const Case cases[] = {
      {"stretched below 3", 1.0f, 0.5f, 0.0f, 2, 2, true, true},
      {"stretched at 3", 1.0f, 0.5f, 0.0f, 2, 3, true, false},
      {"stretched outweighing, at 3", 0.2f, 1.0f, 0.0f, 2, 3, true, true},
      {"stretched outweighing, at 6", 0.2f, 1.0f, 0.0f, 2, 6, true, false},
      {"mothers at 1", 1.0f, 0.0f, 0.5f, 3, 1, true, true},
      {"mothers at 2", 1.0f, 0.0f, 0.5f, 3, 2, true, false},
      {"mothers outweighing, at 3", 0.2f, 0.0f, 1.0f, 3, 3, true, true},
      {"mothers outweighing, at 4", 0.2f, 0.0f, 1.0f, 3, 4, true, false},
      {"mothers without the ghost", 0.2f, 0.0f, 1.0f, 3, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    Bodies(true, c.ghost);
    night.wave = 8;
    night.events = 0;
    night.spawned = 3;
    night.wavePlan = WavePlan{};
    night.wavePlan.dollWeight = c.doll;
    night.wavePlan.stretchedWeight = c.stretched;
    night.wavePlan.motherWeight = c.mother;
    for (int i = 0; i < c.standing; ++i) Standing(c.kind, {static_cast<float>(i), 0.0f, 60.0f});
    bool chosen = false;
    // The choice is random, so "allowed" means chosen for at least one of 300 states and "not
    // allowed" means chosen for none.
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
      night.waveRngState = seed * 747796405u;
      chosen = chosen || night.ChooseEnemyKind() == c.kind;
    }
    EXPECT_EQ(chosen, c.allowed);
  }
}

// ---- spawning

TEST_F(SurvivalWavesTest, SpawningFallsBackToTheBodiesThereAre) {
  struct Case {
    const char* name;
    bool doll, ghost;
    std::uint8_t asked;
    int risen;  // -1: nothing rises
  };
  const Case cases[] = {
      {"regular kind as a mother", false, true, 0, 3},  {"giant as a mother", false, true, 5, 3},
      {"special kind as a doll", true, false, 4, 0},    {"mother as a doll", true, false, 3, 0},
      {"both there", true, true, 2, 2},                 {"neither", false, false, 0, -1},
      {"neither, special", false, false, 4, -1},       {"a kind beyond the table", true, true, 9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    // Emptying the list does not release the pose slots of the enemies in it. They are marked free
    // by hand, without the delay that a removed corpse leaves.
    night.poseSlotUsed = {};
    Bodies(c.doll, c.ghost);
    night.enemiesLeft = 5;
    night.spawned = 0;
    night.wavePlan = PlanWave(1, 1);
    const Enemy* e = night.SpawnWaveEnemy(c.asked);
    if (c.risen < 0) {
      EXPECT_EQ(e, nullptr);
      // A spawn that fails must leave the count alone. Taking one off would shorten the wave by an
      // enemy that never appeared.
      EXPECT_EQ(night.enemiesLeft, 5);
      EXPECT_TRUE(night.enemies.empty());
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, c.risen);
    EXPECT_EQ(night.enemiesLeft, 4);
    EXPECT_EQ(night.spawned, 1);
  }
}

TEST_F(SurvivalWavesTest, SpawnPointsKeepToTheStreet) {
  int found = 0;
  for (int i = 0; i < 300; ++i) {
    glm::vec3 p;
    // A search gives up after its tries, so a miss is legal here. The count at the end keeps
    // misses rare: more than 280 of 300 must succeed.
    if (!night.FindSpawnPoint(p, 20.0f, 33.0f)) continue;
    ++found;
    EXPECT_GE(p.x, -7.0f);
    EXPECT_LE(p.x, 4.5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f) << "on the ground, not a car roof";
    const float away = std::abs(p.z - 100.0f);
    EXPECT_GE(away, 20.0f - 1e-3f);
    EXPECT_LE(away, 33.0f + 1e-3f);
    for (const BlockedArea& a : BlockedAreas()) EXPECT_FALSE(a.Contains(p.x, p.z)) << p.x << " " << p.z;
  }
  EXPECT_GT(found, 280);
}

TEST_F(SurvivalWavesTest, SpawnPointsAreMirroredIntoTheStreet) {
  struct Case {
    float playerZ, lo, hi;
  };
  // Near the south end every try lands past the player; near the north
  // limit (189, less 2) every try lands short of it.
  const Case cases[] = {{30.0f, 50.0f, 63.0f}, {180.0f, 147.0f, 160.0f}};
  for (const Case& c : cases) {
    PlacePlayer({-1.0f, 0.0f, c.playerZ}, 0.0f);
    for (int i = 0; i < 100; ++i) {
      glm::vec3 p;
      if (!night.FindSpawnPoint(p, 20.0f, 33.0f)) continue;
      // From z = 30 the range of 20 to 33 m gives 50 to 63 one way and 10 to -3 the other, which
      // is off the street and turned round. From 180 it gives 200 to 213, beyond 187, so the
      // points fall at 147 to 160.
      EXPECT_GE(p.z, c.lo - 1e-3f) << c.playerZ;
      EXPECT_LE(p.z, c.hi + 1e-3f) << c.playerZ;
    }
  }
}

TEST_F(SurvivalWavesTest, AFlankSearchComesFromBehind) {
  night.events = kFlank;
  PlacePlayer({-1.0f, 0.0f, 100.0f}, 3.14159265f);  // looking up the street (+z)
  int behind = 0;
  for (int i = 0; i < 200; ++i) {
    // The search's first draw decides whether it comes from behind. It is worked out from rngState
    // before the call, since the call moves the state on. This is the night's general stream, not
    // the wave stream.
    const bool coin = FirstDraw(night.rngState) < 0.5f;
    glm::vec3 p;
    if (!night.FindSpawnPoint(p, 20.0f, 33.0f)) continue;
    if (coin) {
      EXPECT_LT(p.z, 100.0f);
      ++behind;
    }
  }
  // About half of 200 searches should come from behind; the loose floor only shows that the branch
  // was taken.
  EXPECT_GT(behind, 50);
}

TEST_F(SurvivalWavesTest, NoSpawnPointWhenEveryTryFails) {
  PlacePlayer({-1.0f, 12.0f, 100.0f}, 0.0f);  // high above the street: no floor within reach
  const std::uint32_t before = night.rngState;
  // A value the search would not produce, to show that a failed search leaves the output
  // untouched.
  glm::vec3 p{7.0f};
  EXPECT_FALSE(night.FindSpawnPoint(p, 20.0f, 33.0f));
  EXPECT_EQ(p, glm::vec3(7.0f));
  EXPECT_NE(night.rngState, before) << "it did try";
  Bodies(true, true);
  night.enemiesLeft = 3;
  EXPECT_EQ(night.SpawnWaveEnemy(0), nullptr);
  EXPECT_EQ(night.enemiesLeft, 3);
}

TEST_F(SurvivalWavesTest, FixedSpawnPointsOfTheActs) {
  PlacePlayer({-1.0f, 0.0f, 100.0f}, 0.0f);  // looking down the street (-z)
  night.fixedSpawn = true;
  // The two offsets are relative to the view, not to the world: X counts metres ahead and Z metres
  // to the right. Looking down -z from (-1, 100), 5 ahead and 2 right is z = 95 and x = 1. The
  // asked range of 20 to 33 m does not apply.
  night.fixedSpawnX = 5.0f;
  night.fixedSpawnZ = 2.0f;
  glm::vec3 p;
  ASSERT_TRUE(night.FindSpawnPoint(p, 20.0f, 33.0f));
  EXPECT_NEAR(p.x, 1.0f, 1e-4f);
  EXPECT_NEAR(p.z, 95.0f, 1e-4f);
  EXPECT_NEAR(p.y, 0.0f, 1e-4f);
}

// Whether a search from the street's middle gives (3, ground, 40).
bool SpawnsAtTheFixedPoint() {
  test::NightStreet street;
  SurvivalNight& night = street.Night();
  night.Start(0, 1, NightStart::FirstWave);
  const glm::vec3 at(-1.0f, 0.0f, 100.0f);
  street.game.player->Warp(at, 0.0f);
  street.game.player->body.position = at;
  glm::vec3 p;
  if (!night.FindSpawnPoint(p, 20.0f, 33.0f)) return false;
  // The fixed point lies 60 m from the player, outside the 20 to 33 m asked for, so an ordinary
  // search cannot reach it by chance. The ground there is exactly 0, which allows the plain
  // comparison.
  return p == glm::vec3(3.0f, 0.0f, 40.0f);
}

TEST(SurvivalWaveSwitches, SpawnPointFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<const char*, bool> cases[] = {{"3 40", true}, {"nan 40", false}, {"3", false}};
  for (const auto& [value, fixed] : cases) {
    EXPECT_EXIT(
        {
          ::setenv("HV_SURVIVAL_SPAWN", value, 1);
          std::_Exit(SpawnsAtTheFixedPoint() == fixed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << value;
  }
}

// ---- perches and affixes

TEST_F(SurvivalWavesTest, PerchesOnTheCarTops) {
  test::LogCapture log;
  night.FindCarPerches();
  ASSERT_FALSE(night.perches.empty());
  struct Top {
    float x0, x1, z0, z1, y;
  };
  const Top tops[] = {{-6.5f, -4.7f, 40.0f, 44.4f, 1.45f}, {3.0f, 4.8f, 72.0f, 76.5f, 1.5f},
                      {-6.4f, -4.6f, 120.0f, 124.3f, 1.4f}};
  std::vector<int> perTop(3, 0);
  for (const glm::vec3& p : night.perches) {
    bool onTop = false;
    for (std::size_t i = 0; i < 3; ++i) {
      const Top& t = tops[i];
      if (p.x >= t.x0 && p.x <= t.x1 && p.z >= t.z0 && p.z <= t.z1 && std::abs(p.y - t.y) < 1e-4f) {
        onTop = true;
        ++perTop[i];
      }
    }
    EXPECT_TRUE(onTop) << p.x << " " << p.y << " " << p.z;
    // Two perches are at least 1.6 m apart, so that enemies on one roof do not stand in each
    // other. The addresses are compared to leave out a point's distance to itself.
    for (const glm::vec3& q : night.perches)
      if (&p != &q) { EXPECT_GE(glm::distance(p, q), 1.6f); }
  }
  for (int n : perTop) EXPECT_GE(n, 1);
  EXPECT_TRUE(night.perchesFound);
  EXPECT_TRUE(log.Contains("survival: " + std::to_string(night.perches.size()) + " perches on the cars"));
}

TEST_F(SurvivalWavesTest, APerchedRiseWithoutCarTopsDropsItsAffix) {
  // The street's ground alone.
  game.walkCollision.Clear();
  std::vector<CollisionMesh::Triangle> triangles;
  const std::vector<GeomTriangle> all = test::NightStreetTriangles();
  // The first 12 triangles of the test street are its ground; the cars and walls come after them.
  // A change to the order in that helper would bring roofs back into this test.
  for (std::size_t i = 0; i < 12; ++i) {
    CollisionMesh::Triangle made;
    if (MakeCollisionTriangle(all[i], glm::mat4(1.0f), made)) triangles.push_back(made);
  }
  // The list only points at the triangles, so the vector must live until the append is done.
  // BuildGrid comes last, since it has to cover what was appended.
  const CollisionMesh::TriangleList list{&triangles, game.walkCollision.AddSurface("ground")};
  game.walkCollision.AppendTriangleLists(std::span(&list, 1));
  game.walkCollision.BuildGrid();

  Bodies(true, true);
  night.wavePlan = PlanWave(1, 1);
  night.wavePlan.affixes = enemy_affix::kPerched;
  night.wavePlan.affixChance = 1.0f;
  night.enemiesLeft = 5;
  Enemy* e = night.SpawnWaveEnemy(1);  // crawlers may perch, dolls may not
  ASSERT_NE(e, nullptr);
  // The flag records that the search was made, not that it found something. With it, an empty list
  // can be told from one not yet filled.
  EXPECT_TRUE(night.perchesFound);
  EXPECT_TRUE(night.perches.empty());
  // The enemy still rises, on the ground and without the affix. Keeping the bit would leave an
  // enemy marked as perched with no roof under it.
  EXPECT_EQ(e->affix, 0);
  EXPECT_FALSE(e->perched);
}

TEST_F(SurvivalWavesTest, APerchedRiseTakesACarTop) {
  Bodies(true, true);
  night.wavePlan = PlanWave(1, 1);
  night.wavePlan.affixes = enemy_affix::kPerched;
  night.wavePlan.affixChance = 1.0f;
  PlacePlayer({-1.0f, 0.0f, 60.0f}, 0.0f);  // 8 to 22 m from the first two cars
  Enemy* e = night.SpawnWaveEnemy(1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->affix, enemy_affix::kPerched);
  EXPECT_TRUE(e->perched);
  // The lowest car roof is at 1.4 m and the street at 0, so 1.3 separates the two without naming
  // the car.
  EXPECT_GT(e->position.y, 1.3f);
}

TEST_F(SurvivalWavesTest, AffixesKeepToTheirKinds) {
  night.wavePlan.affixes = 0x1F;
  night.wavePlan.affixChance = 1.0f;
  // The affixes each kind may carry, by kind number: dolls the lower four, crawlers 0x04 and the
  // perch (0x10), stretched the lower three, and mothers, Nerith and giants none even at full
  // chance.
  const std::uint8_t allowed[] = {0x0F, 0x14, 0x07, 0, 0, 0};
  for (std::uint8_t kind = 0; kind < 6; ++kind) {
    std::uint8_t seen = 0;
    for (int i = 0; i < 400; ++i) {
      const std::uint8_t a = night.RollEnemyAffix(kind);
      EXPECT_LE(std::popcount(a), 1);
      EXPECT_EQ(a & ~allowed[kind], 0) << int(kind);
      seen |= a;
    }
    // Equality asks for both directions: nothing outside the mask, and each allowed bit drawn at
    // least once in 400 rolls.
    EXPECT_EQ(seen, allowed[kind]) << int(kind);
  }
  night.wavePlan.affixChance = 0.0f;
  EXPECT_EQ(night.RollEnemyAffix(0), 0);
  night.wavePlan.affixChance = 1.0f;
  night.wavePlan.affixes = 0x10;
  EXPECT_EQ(night.RollEnemyAffix(2), 0) << "stretched never perch";
}

// ---- the rise

TEST_F(SurvivalWavesTest, ARiseMakesTheRecord) {
  Bodies(true, true);
  test::LogCapture log;
  night.nextId = 5;
  night.enemiesLeft = 4;
  Enemy* e = night.RiseEnemy(0, {1.0f, 0.0f, 40.0f}, 1.0f, 0, true);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->id, 5u + 21760u);
  EXPECT_EQ(night.nextId, 6);
  EXPECT_EQ(e->hp, 80.0f);
  EXPECT_EQ(e->maxHp, 80.0f);
  EXPECT_EQ(e->state, 0);
  EXPECT_EQ(e->stateTime, 0.0f);
  EXPECT_EQ(e->poseSlot, 0u);
  EXPECT_EQ(e->headPoint, glm::vec3(1.0f, 1.6f, 40.0f));
  // The speed is the doll's 1.82 with a random spread of 8 % either way, so 1.674 to 1.966.
  EXPECT_GE(e->speed, 1.82f * 0.92f);
  EXPECT_LE(e->speed, 1.82f * 1.08f);
  // The yaw is atan2 of the x and z differences, in that order: the player at (-1, 100) less the
  // enemy at (1, 40) is (-2, 60).
  EXPECT_NEAR(e->yaw, std::atan2(-2.0f, 60.0f), 1e-5f) << "facing the player";
  EXPECT_EQ(night.enemiesLeft, 3);
  EXPECT_EQ(night.spawned, 1);
  EXPECT_TRUE(log.Contains("survival: doll rises at (1.0 0.0 40.0), 80 hp"));

  const Enemy* late = night.RiseEnemy(2, {0.0f, 0.0f, 50.0f}, 0.25f, enemy_affix::kArmored, false);
  ASSERT_NE(late, nullptr);
  // The third argument is the share of the rise still to come. 1 starts at time 0, and 0.25 starts
  // three quarters into the stretched kind's 0.8 s, at 0.6 s.
  EXPECT_FLOAT_EQ(late->stateTime, 0.75f * 0.8f);
  EXPECT_FLOAT_EQ(late->hp, 300.0f * 1.15f);
  EXPECT_EQ(night.enemiesLeft, 3) << "not counted";
  EXPECT_TRUE(log.Contains("survival: stretched rises at (0.0 0.0 50.0), 345 hp, affix 0x2"));

  night.shake = 0.0f;
  const Enemy* giant = night.RiseEnemy(5, {0.0f, 0.0f, 60.0f}, 1.0f, 0, false);
  ASSERT_NE(giant, nullptr);
  EXPECT_FLOAT_EQ(night.shake, 0.45f) << "a giant's rise shakes the view";
  const Enemy* nerith = night.RiseEnemy(4, {0.0f, 0.0f, 70.0f}, 1.0f, 0, false);
  ASSERT_NE(nerith, nullptr);
  EXPECT_EQ(night.hud.banner, "pc_survival_nerith");
  EXPECT_EQ(night.riseSounds, 4);
}

TEST_F(SurvivalWavesTest, HealthAndSpeedFollowTheWaveAndDifficulty) {
  Bodies(true, true);
  night.Start(0, 3, NightStart::FirstWave);
  PlacePlayer({-1.0f, 0.0f, 100.0f}, 0.0f);
  night.wavePlan = PlanWave(1, 1);
  night.wavePlan.healthScale = 2.0f;
  night.wavePlan.speedScale = 2.0f;
  night.wavePlan.damageScale = 1.5f;
  struct Case {
    std::uint32_t events;
    bool frenzy;
    bool capped;
  };
  // The cap of 3.92 holds on ordinary waves. A siren or a frenzy lifts it, each on its own.
  const Case cases[] = {{0, false, true}, {kSiren, false, false}, {0, true, false}};
  for (const Case& c : cases) {
    night.events = c.events;
    night.frenzy = c.frenzy;
    const Enemy* e = night.RiseEnemy(1, {0.0f, 0.0f, 60.0f + static_cast<float>(night.enemies.size())}, 1.0f, 0, false);
    ASSERT_NE(e, nullptr);
    // 45 x 2 from the plan x 1.5 for difficulty 3 is 135. Damage has its own difficulty factor: 9
    // x 1.5 from the plan x 2 is 27.
    EXPECT_FLOAT_EQ(e->hp, 45.0f * 2.0f * 1.5f);
    EXPECT_FLOAT_EQ(e->damage, 9.0f * 1.5f * 2.0f);
    if (c.capped) {
      EXPECT_EQ(e->speed, 3.92f);
    } else {
      // The bound uses the low end of the speed spread (0.92) and comes to about 8.7, far above
      // the cap. The 0.999 leaves room for rounding.
      EXPECT_GT(e->speed, 3.65f * 0.92f * 2.0f * 1.13f * 1.15f * 0.999f);
    }
  }
}

// The far endless tiers raise health and damage by powers of the tier; in
// single precision those leave the floats near wave 12,138 (health) and
// 15,933 (damage). Every plan keeps finite scales and its counts, and an
// enemy risen on such a wave still dies from enough damage.
TEST_F(SurvivalWavesTest, FarTiersKeepFiniteScalesAndKillableEnemies) {
  Bodies(true, true);
  night.Start(0, 4, NightStart::FirstWave);
  PlacePlayer({-1.0f, 0.0f, 100.0f}, 0.0f);
  // The reference is a wave just before the scales reach the limit of a float. Farther waves may
  // level off but must not fall below it.
  const WavePlan near = PlanWave(12000, 3);
  // The waves sit on both sides of the points where the powers overflow. INT32_MAX also tries the
  // wave arithmetic itself: BeginWave sets one less, and StartWave's step reaches the maximum
  // without passing it.
  for (const std::int32_t wave : {12137, 12138, 15933, 20000, INT32_MAX}) {
    SCOPED_TRACE(wave);
    const WavePlan plan = PlanWave(wave, 3);
    EXPECT_TRUE(std::isfinite(plan.healthScale));
    EXPECT_TRUE(std::isfinite(plan.damageScale));
    EXPECT_GE(plan.healthScale, near.healthScale);
    EXPECT_GE(plan.damageScale, near.damageScale);
    EXPECT_GT(plan.count, 0);
    EXPECT_LE(plan.atOnce, 30);
    EXPECT_TRUE(std::isfinite(plan.interval));
    EXPECT_GE(plan.interval, 0.25f);

    BeginWave(wave);
    EXPECT_GE(night.enemiesLeft, 240);
    EXPECT_LE(night.enemiesLeft, 248);
    for (const std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{5}}) {
      Enemy* e = night.RiseEnemy(kind, {0.0f, 0.0f, 60.0f + static_cast<float>(night.enemies.size())}, 1.0f,
                                 enemy_affix::kArmored, false);
      ASSERT_NE(e, nullptr);
      // A finite scale is not enough, as the kind, the difficulty and the armour multiply it
      // further. Infinite health would never reach zero under any damage, and the wave could not
      // end.
      ASSERT_TRUE(std::isfinite(e->hp)) << int(kind);
      ASSERT_TRUE(std::isfinite(e->damage)) << int(kind);
      EXPECT_GT(e->hp, 0.0f);
      e->state = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Approaching);
      night.Damage(*e, e->hp * 2.0f, {0.0f, 1.0f, 50.0f}, e->position + glm::vec3(0.0f, 1.0f, 0.0f),
                   {0.0f, 0.0f, 1.0f}, true, true);
      EXPECT_EQ(e->state, static_cast<std::uint8_t>(SurvivalNight::EnemyState::Dead)) << int(kind);
    }
    // The pose slots are not released here. Five waves with two enemies each need at most 10 of
    // the 36.
    night.enemies.clear();
  }
}

TEST_F(SurvivalWavesTest, PoseSlotsRunOutAndCoolDown) {
  Bodies(true, true);
  for (int i = 0; i < 36; ++i) ASSERT_NE(night.RiseEnemy(0, {0.0f, 0.0f, 60.0f}, 0.0f, 0, false), nullptr);
  EXPECT_EQ(night.RiseEnemy(0, {0.0f, 0.0f, 60.0f}, 0.0f, 0, false), nullptr) << "the 37th gets no slot";
  EXPECT_EQ(night.enemies.size(), 36u);

  // The corpse of slot 4 is removed now: the slot is free again a second later.
  night.clock = 10.0f;
  night.poseSlotUsed[4] = 0;
  night.poseSlotFreeAt[4] = night.clock + 1.0f;
  // 36 is the number of slots, one past the last index, and stands for "none free". It must be
  // checked before it is used as an index.
  EXPECT_EQ(night.TakePoseSlot(), 36u);
  night.clock = 10.99f;
  EXPECT_EQ(night.TakePoseSlot(), 36u);
  night.clock = 11.0f;
  // The slot opens at the exact moment of its free time, not only after it: refused at 10.99,
  // given at 11.
  EXPECT_EQ(night.TakePoseSlot(), 4u);
}

TEST_F(SurvivalWavesTest, ANightSetUpLateInASessionRunsItsClockAfresh) {
  // Days of nights into a session.
  constexpr float kTick = 1.0f / 60.0f;
  // A single-precision clock moves in steps of 1/16 s at 524288, so adding 1/60 s would round away
  // and time would stand still. No slot would then cool down, which is why Start has to set the
  // clock back to 0.
  night.clock = 524288.0;
  night.Start(0, 1, NightStart::FirstWave);
  Bodies(true, true);
  EXPECT_EQ(night.clock, 0.0f);

  // Every slot taken but 4, whose corpse went just now: a second of the
  // countdown's ticks later it is free, and an enemy rises in it.
  night.poseSlotUsed.fill(1);
  night.poseSlotUsed[4] = 0;
  night.poseSlotFreeAt[4] = night.clock + 1.0f;
  const InputState input;
  const Camera camera;
  // 61 ticks are 1.017 s. Sixty would be one second only up to rounding and could stop just short
  // of the free time.
  for (int i = 0; i < 61; ++i) night.Update(kTick, input, camera);
  // The night must still be counting down, so no wave has spawned an enemy that could have taken
  // the slot first.
  ASSERT_EQ(night.waveState, WaveState::Countdown);
  EXPECT_NEAR(night.clock, 61 * kTick, 1e-4f);
  const Enemy* risen = night.RiseEnemy(0, {0.0f, 0.0f, 60.0f}, 0.0f, 0, false);
  ASSERT_NE(risen, nullptr);
  EXPECT_EQ(risen->poseSlot, 4u);
}

// ---- the street queries

TEST_F(SurvivalWavesTest, CrowdedNearStandingEnemies) {
  Standing(0, {0.0f, 0.0f, 60.0f});
  Standing(5, {0.0f, 0.0f, 80.0f});
  Enemy& dead = Standing(0, {0.0f, 0.0f, 100.0f});
  dead.state = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Dead);
  // The distance depends on the kind that stands there: between 1 and 1.2 m for a doll, between
  // 1.9 and 2.1 m for a giant.
  const std::pair<glm::vec3, bool> cases[] = {
      {{1.0f, 5.0f, 60.0f}, true},   // height does not count
      {{1.2f, 0.0f, 60.0f}, false},  {{1.9f, 0.0f, 80.0f}, true}, {{2.1f, 0.0f, 80.0f}, false},
      {{0.0f, 0.0f, 100.0f}, false},  // the dead do not crowd
  };
  for (const auto& [point, crowded] : cases) EXPECT_EQ(night.Crowded(point), crowded) << point.x << " " << point.z;
  EXPECT_EQ(night.LivingEnemies(), 2);
}

TEST_F(SurvivalWavesTest, WallsAhead) {
  struct Case {
    glm::vec3 from, direction;
    float distance;
    bool wall;
  };
  // Two probes go out at different heights, the low one 0.45 m above the start. The car's roof is
  // at 1.45 m: from 0.9 the low probe runs at 1.35 and hits, from 1.1 it runs at 1.55 and clears
  // it. A zero direction must give no wall, since it cannot be normalised.
  const Case cases[] = {
      {{10.0f, 0.0f, 90.0f}, {1.0f, 0.0f, 0.0f}, 3.0f, true},    // the wall line
      {{10.0f, 0.0f, 90.0f}, {1.0f, 0.0f, 0.0f}, 1.5f, false},   // short of it
      {{0.0f, 0.0f, 90.0f}, {0.0f, 0.0f, 1.0f}, 5.0f, false},    // open road
      {{-2.0f, 0.0f, 42.0f}, {-1.0f, 0.0f, 0.0f}, 4.0f, true},   // a car's side, low probe
      {{-2.0f, 0.9f, 42.0f}, {-1.0f, 0.0f, 0.0f}, 4.0f, true},   // the low probe at 1.35 m still hits the car
      {{-2.0f, 1.1f, 42.0f}, {-1.0f, 0.0f, 0.0f}, 4.0f, false},  // both probes pass over its roof
      {{10.0f, 0.0f, 90.0f}, {0.0f, 0.0f, 0.0f}, 3.0f, false},   // no direction
  };
  for (const Case& c : cases) EXPECT_EQ(night.WallAhead(c.from, c.direction, c.distance), c.wall) << c.from.x << " " << c.from.y;
}

TEST_F(SurvivalWavesTest, WhatAnEnemySees) {
  Enemy& doll = Standing(0, {-2.0f, 0.0f, 42.0f});
  EXPECT_TRUE(night.EnemySees(doll, {-2.0f, 0.0f, 50.0f})) << "open road";
  EXPECT_FALSE(night.EnemySees(doll, {-9.0f, 0.0f, 42.0f})) << "a car between";
  EXPECT_FALSE(night.EnemySees(doll, {-2.0f, 1.7f, 44.0f})) << "too far above";
  EXPECT_TRUE(night.EnemySees(doll, {-2.0f, 0.5f, 44.0f}));
  Enemy& crawler = Standing(1, {-4.4f, 0.0f, 42.0f});
  // The 0.6 m is measured flat: the point is 0.1 m away on the ground but 0.8 m lower, which makes
  // more than 0.6 in space.
  EXPECT_TRUE(night.EnemySees(crawler, {-4.4f, -0.8f, 42.1f})) << "within 0.6 m";
}

// Two nights of one seed spawn the same enemies at the same points: the
// tick's loop (the wave stream reseeded before each spawn) run by hand.
std::vector<std::string> SpawnLinesOfSeed(std::uint32_t seed) {
  test::NightStreet street;
  street.game.survivalSeed = seed;
  SurvivalNight& night = street.Night();
  ModelEntry stand;
  night.dollModel = night.ghostBody = &stand;
  night.dollPoserReady = true;
  night.Start(0, 1, NightStart::FirstWave);
  const glm::vec3 at(-1.0f, 0.0f, 100.0f);
  street.game.player->Warp(at, 0.0f);
  street.game.player->body.position = at;
  test::LogCapture log;
  for (int w = 0; w < 30; ++w) {
    night.StartWave();
    // A failed spawn leaves enemiesLeft as it is, so the number of tries is bounded to keep a wave
    // with no free point from looping forever.
    for (int tries = 0; night.enemiesLeft > 0 && tries < 200; ++tries) {
      // The stream depends on the wave and on how many have spawned, not on the draws made before.
      // A failed try therefore repeats the same rolls for the kind, while the spawn search moves
      // on with its own stream and can find another point. The offset of 256 keeps these seeds
      // apart from the wave start's, which uses 0.
      night.waveRngState =
          night.WaveSeed(static_cast<std::uint32_t>(night.wave), 256u + static_cast<std::uint32_t>(night.spawned));
      const bool last = night.nerithLast;
      if (night.SpawnWaveEnemy(night.ChooseEnemyKind()) == nullptr) night.nerithLast = last;
      if (night.LivingEnemies() >= 30) {  // the enemies' update would clear the street; here it is swept
        night.enemies.clear();
        // The street is swept at 30 enemies, before the 36 pose slots can run out and make every
        // further rise fail.
        night.poseSlotUsed = {};
      }
    }
  }
  return log.LinesStartingWith("survival: ");
}

TEST(SurvivalWaveRuns, OneSeedSpawnsAlike) {
  const std::vector<std::string> first = SpawnLinesOfSeed(7);
  // Two empty logs would be equal too, so the run must first have written a good number of lines.
  EXPECT_GT(first.size(), 500u);
  EXPECT_EQ(first, SpawnLinesOfSeed(7));
  EXPECT_NE(first, SpawnLinesOfSeed(8));
}

}  // namespace
}  // namespace hv::game
