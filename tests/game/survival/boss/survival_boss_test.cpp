// The bosses of the boss waves on the test street: when a pending boss
// comes and how strong, its retries and giving up, the phases with their
// warnings, the mothers, crawlers and perched crawlers it calls, Nerith's
// watch in the torch's beam, her vanishing and return, the puffs, a whole
// boss wave through the night's tick, and the same wave twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>

#include "game/survival/boss/survival_boss.h"
#include "game/survival/survival_night.h"
#include "game/survival/survival_waves.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using Enemy = SurvivalNight::Enemy;
using State = SurvivalNight::EnemyState;
// Enemies hold their state as a number, so a test converts the enum here both when it sets a state
// and when it compares one.
constexpr std::uint8_t Code(State s) { return static_cast<std::uint8_t>(s); }

constexpr std::uint8_t kCrawler = 1, kMother = 3, kNerith = 4, kGiant = 5;
constexpr std::uint8_t kEnemySet = 16, kNerithSet = 18;
// Many expected numbers rest on this z of 60: a spawn 20 m ahead lands at z 80, and Nerith at z 70
// is the "10.0 m off" of one log line.
constexpr glm::vec3 kFeet{0.0f, 0.0f, 60.0f};

// Height is left out, so a spot on raised ground or a body in mid-hop is measured by its distance
// along the street.
float Flat(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Game, night and boss here are all views into one street, so whatever a helper writes is what the
// boss code reads on its next update. A test usually clears, picks a wave with Fight, places its
// enemies and then drives the boss directly. Clear comes before the enemies are placed, since it
// empties the list they go into.
class BossTest : public ::testing::Test {
 protected:
  // Start has to come before Fight, because Fight plans its wave from the night's seed and then
  // overwrites the wave state. Bodies are present by default, and tests about a missing body take
  // them away.
  void SetUp() override {
    game.survivalSeed = 7;
    night.Start(0, 1, NightStart::FirstWave);
    Place(kFeet, 0.0f);
    Fight(25);
    Bodies(true);
    Clear();
  }
  // The player's feet at `at`, facing `heading` (0: +z).
  void Place(const glm::vec3& at, float heading) {
    // The position is written once more after the warp, so that it equals `at` exactly; distances
    // and the fallback spawn point are compared against it.
    game.player->Warp(at, heading);
    game.player->body.position = at;
  }
  // Fighting wave `wave` past its fourth second with its boss pending and
  // nothing left to spawn.
  void Fight(std::int32_t wave) {
    night.waveState = WaveState::Fighting;
    night.wave = wave;
    night.wavePlan = PlanWave(wave, night.nightSeed);
    // With nothing left to spawn, an enemy that turns up during a test can be put down to the boss
    // code.
    night.enemiesLeft = 0;
    night.waveTime = 5.0f;
    // Either field of the plan is enough to make a boss pending. Tests that put their own boss on
    // the street set this back to false, because at 5 s the next update would bring another one.
    night.bossPending = night.wavePlan.boss != 0 || night.wavePlan.bossWave != 0;
  }
  void Bodies(bool present) {
    // An empty model entry is enough to count as a loaded body, as the tests check ids, places and
    // health and draw nothing. With null pointers and the poser not ready, rises fail, which is
    // how the retry tests get their missing body.
    night.dollModel = night.ghostBody = present ? &stand : nullptr;
    night.dollPoserReady = present;
  }
  // Pose slots, the random stream, the HUD's texts and boxes added to the street are not touched
  // here. A test that fills the slots or reads the omen puts those right by itself, and a case
  // that adds a roof has to come after the cases that need open street.
  void Clear() {
    night.enemies.clear();
    night.bits.clear();
    night.tickSteps.clear();
    night.enemySounds.clear();
    night.fear = 0.0f;
    night.shake = 0.0f;
    boss.Reset();
  }
  // A boss standing at `at` with `hp` of `maxHp` in phase `level`.
  Enemy& Boss(std::uint8_t kind, float hp, float maxHp, const glm::vec3& at, std::int32_t level = 0) {
    // The boss goes straight into the list without RiseEnemy, so no sound is played and no random
    // number drawn for it. The returned reference points into a vector: once an update may have
    // added enemies, tests read night.enemies again.
    Enemy e;
    e.id = 500u + static_cast<std::uint32_t>(night.enemies.size());
    e.kind = kind;
    e.position = at;
    e.hp = hp;
    e.maxHp = maxHp;
    e.state = Code(State::Approaching);
    e.sink = 0.0f;
    e.boss = true;
    e.bossLevel = level;
    night.enemies.push_back(e);
    return night.enemies.back();
  }
  Enemy& Standing(std::uint8_t kind, const glm::vec3& at) {
    Enemy e;
    // Ids start at 900 here and at 500 for bosses, so the two helpers do not hand out the same id
    // in the short lists of these tests.
    e.id = 900u + static_cast<std::uint32_t>(night.enemies.size());
    e.kind = kind;
    e.position = at;
    e.hp = e.maxHp = 50.0f;
    e.state = Code(State::Approaching);
    night.enemies.push_back(e);
    return night.enemies.back();
  }
  std::vector<const Enemy*> OfKind(std::uint8_t kind, bool boss = false) const {
    std::vector<const Enemy*> out;
    // Dead enemies are counted too, as the state is not looked at. The pointers hold until the
    // enemy list next changes.
    for (const Enemy& e : night.enemies)
      if (e.kind == kind && e.boss == boss) out.push_back(&e);
    return out;
  }
  // One fighting tick of the boss as the night's tick runs it: the update,
  // then the flash's countdown.
  void FightTick(float dt) {
    boss.Update(dt);
    boss.FadeFlash(dt);
  }
  std::size_t Steps(std::string_view name) const {
    // The journal is emptied by Clear, so this counts the steps noted since the last Clear, not
    // those of a single update.
    return static_cast<std::size_t>(std::count(night.tickSteps.begin(), night.tickSteps.end(), name));
  }
  // The health and damage a plain enemy of `kind` rises with on this wave.
  std::pair<float, float> Plain(std::uint8_t kind) {
    // A rise draws from the stream, plays sounds, joins the list and takes a pose slot. These four
    // are put back afterwards, so the measurement does not shift what the test checks next. The
    // shake is not put back, so a test that checks it sets it after this call.
    const std::uint32_t kept = night.rngState;
    const std::vector<Enemy> enemies = night.enemies;
    const std::vector<SurvivalNight::EnemySound> sounds = night.enemySounds;
    const Enemy* e = night.RiseEnemy(kind, {0.0f, 0.0f, 150.0f}, 1.0f, 0, false);
    EXPECT_NE(e, nullptr);
    const std::pair<float, float> out{e != nullptr ? e->hp : 0.0f, e != nullptr ? e->damage : 0.0f};
    // The slot is freed before the list is restored, because assigning the old list destroys the
    // enemy that `e` points to.
    night.poseSlotUsed[e != nullptr ? e->poseSlot : 0] = 0;
    night.enemies = enemies;
    night.enemySounds = sounds;
    night.rngState = kept;
    return out;
  }
  // The next `n` draws of the night stream, leaving it as it was.
  std::vector<float> Peek(int n) {
    // Looking ahead lets a test work out what the boss code will draw and then watch it use the
    // same numbers.
    const std::uint32_t kept = night.rngState;
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(night.NextRandom());
    night.rngState = kept;
    return out;
  }
  // A stream state whose first `n` draws satisfy `wanted`; the stream is set to it.
  void StreamWhere(int n, const std::function<bool(const std::vector<float>&)>& wanted) {
    for (std::uint32_t seed = 1; seed < 400000; ++seed) {
      // Multiplying by an odd constant in 32 bits is one-to-one, so the seeds give distinct states
      // and none of them is zero. Peek puts the state back, so on success the stream stands just
      // before the first accepted draw.
      night.rngState = seed * 2654435761u;
      if (wanted(Peek(n))) return;
    }
    FAIL() << "no stream state found";
  }
  // The state after `n` more draws.
  std::uint32_t After(int n) {
    // Comparing this state with the stream after a call checks how many numbers the call drew,
    // even where their values leave no trace.
    const std::uint32_t kept = night.rngState;
    for (int i = 0; i < n; ++i) night.NextRandom();
    const std::uint32_t out = night.rngState;
    night.rngState = kept;
    return out;
  }
  // The torch on, from the player's eye at the point 1.1 m above `at`.
  void Light(const glm::vec3& at) {
    game.flashlightOn = true;
    // The eye is 1.5 m above kFeet, not above the player's present feet, so tests that use the
    // torch leave the player at the start place. For a target at z 70 the beam runs 10 m forward
    // and 0.4 m down.
    game.reflection.flashPoint = kFeet + glm::vec3(0.0f, 1.5f, 0.0f);
    game.reflection.beam = glm::normalize(at + glm::vec3(0.0f, 1.1f, 0.0f) - game.reflection.flashPoint);
  }

  // The references below are bound from this member, and members are initialised in the order they
  // are declared: the street has to stay first and the night before its boss.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  SurvivalBoss& boss = night.boss;
  ModelEntry stand;  // stands for a loaded body
};

// ---- the arrival

TEST_F(BossTest, APendingBossWaitsForTheFourthSecondOfTheFight) {
  struct Case {
    float waveTime;
    WaveState state;
    bool comes;
  };
  const Case cases[] = {{3.9f, WaveState::Fighting, false},
                        {4.0f, WaveState::Fighting, false},  // at exactly 4 s it still waits
                        {4.01f, WaveState::Fighting, true},
                        {30.0f, WaveState::Break, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waveTime);
    Clear();
    Fight(25);
    night.waveTime = c.waveTime;
    night.waveState = c.state;
    // The case at exactly 4.0 s still waits although this step is 0.01 s, so the update compares
    // the wave's clock as it finds it and does not add its own step first.
    boss.Update(0.01f);
    EXPECT_EQ(night.bossPending, !c.comes);
    EXPECT_EQ(OfKind(kGiant, true).size(), c.comes ? 1u : 0u);
    // The step is noted even when no boss comes, so it tells that the update ran, not that it did
    // anything.
    EXPECT_EQ(Steps("UpdateBoss"), 1u);
  }
}

TEST_F(BossTest, EachBossKindComesWithItsStrengthBannerAndSounds) {
  struct Case {
    std::int32_t wave;
    std::uint8_t kind;
    const char *name, *banner;
    float health, damage;
    float shake;  // from 0.1: the boss's 0.4, after a giant's rise its 0.45
  };
  const Case cases[] = {{25, kGiant, "a giant", "pc_survival_boss_giant", 2.0f, 1.3f, 0.95f},
                        {50, kNerith, "Nerith", "pc_survival_boss_dark", 3.5f, 1.0f, 0.5f},
                        {100, kNerith, "Nerith", "pc_survival_boss_final", 5.0f, 1.0f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave);
    Clear();
    Fight(c.wave);
    ASSERT_TRUE(night.bossPending);
    // Taken before the shake is set below, since a giant's rise shakes the view as well and Plain
    // leaves that behind. It comes after Fight because the plain health belongs to the wave.
    const auto [hp, damage] = Plain(c.kind);
    // The spawn point 20 m ahead.
    night.fixedSpawn = true;
    // The fixed spawn is an offset from the player, with X counted along the heading. At heading 0
    // that is +z, so 20 m from z 60 gives the z 80 checked below.
    night.fixedSpawnX = 20.0f;
    night.fixedSpawnZ = 0.0f;
    night.shake = 0.1f;
    test::LogCapture log;
    boss.Spawn();
    night.fixedSpawn = false;

    ASSERT_EQ(night.enemies.size(), 1u);
    const Enemy& e = night.enemies[0];
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_TRUE(e.boss);
    EXPECT_NEAR(e.position.z, 80.0f, 1e-4f);
    EXPECT_FLOAT_EQ(e.hp, hp * c.health);
    // The maximum is raised together with the health. A boss therefore starts at ratio 1, and the
    // phases, which go by health over maximum, begin at the first one.
    EXPECT_EQ(e.maxHp, e.hp);
    EXPECT_FLOAT_EQ(e.damage, damage * c.damage);
    EXPECT_FALSE(night.bossPending);
    EXPECT_EQ(boss.bossTries, 0);
    EXPECT_EQ(night.hud.banner, c.banner);
    EXPECT_EQ(night.hud.bannerTime, 3.5f);
    EXPECT_FLOAT_EQ(night.shake, c.shake);
    EXPECT_EQ(log.LinesStartingWith("survival: the boss comes"),
              std::vector<std::string>{fmt::format("survival: the boss comes ({}, {:.0f} health)", c.name, e.maxHp)});
    // After the kind's rise sounds: the enemies' set, and Nerith's for her.
    const auto played = [&](std::uint8_t set, float gain, float scale) {
      return std::count_if(night.enemySounds.begin(), night.enemySounds.end(), [&](const SurvivalNight::EnemySound& s) {
        return s.soundSet == set && s.gain == gain && s.scale == scale && s.at == e.position;
      });
    };
    // Gain, scale and place are compared exactly, so a sound of the same set from the kind's own
    // rise does not count unless it matches in all of them.
    EXPECT_EQ(played(kEnemySet, 6.0f, 0.7f), 1);
    EXPECT_EQ(played(kNerithSet, 4.0f, 0.9f), c.kind == kNerith ? 1 : 0);
  }
}

TEST_F(BossTest, WithoutASpawnPointTheBossComes18MetresUpTheStreet) {
  // A roof over the whole street at 1.5 m: no floor near the player's level.
  street.AddToCollision({{{-20.0f, 1.3f, 20.0f}, {14.0f, 1.5f, 200.0f}}});
  boss.Spawn();
  ASSERT_EQ(night.enemies.size(), 1u);
  // The fallback is the player's place plus 18 m along the heading, z 78 here, with no search or
  // random draw in it, so an exact comparison holds.
  EXPECT_EQ(night.enemies[0].position, kFeet + glm::vec3(0.0f, 0.0f, 18.0f));
  EXPECT_TRUE(night.enemies[0].boss);
}

TEST_F(BossTest, FromWave70ASecondGiantComesWhereItFindsASpot) {
  struct Case {
    std::int32_t wave;
    bool roof;  // no spawn point anywhere
    std::size_t giants;
  };
  // The roof case stands last because Clear does not take the added box away. Under the roof the
  // first giant still comes by the 18 m fallback, while the second needs a real spot and is left
  // out.
  const Case cases[] = {{25, false, 1}, {75, false, 2}, {75, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave);
    Clear();
    Fight(c.wave);
    if (c.roof) street.AddToCollision({{{-20.0f, 1.3f, 20.0f}, {14.0f, 1.5f, 200.0f}}}, {}, "roof");
    test::LogCapture log;
    boss.Spawn();
    const std::vector<const Enemy*> giants = OfKind(kGiant, true);
    ASSERT_EQ(giants.size(), c.giants);
    const std::vector<std::string> lines = log.LinesStartingWith("survival: the boss comes");
    ASSERT_EQ(lines.size(), c.giants);
    for (const Enemy* g : giants) EXPECT_FLOAT_EQ(g->maxHp, giants[0]->maxHp);
    // Both giants have the same health, and the line names just the kind and the health, so the
    // two lines are identical.
    EXPECT_EQ(lines.back(), lines.front());
    if (c.giants == 2) {
      EXPECT_GT(Flat(giants[0]->position, giants[1]->position), 1e-3f);
    }
  }
}

// ---- the retries

TEST_F(BossTest, ABossWithoutABodyOrSlotIsTriedEveryHalfSecondAndGivenUpAfterForty) {
  for (const bool slotsFull : {false, true}) {
    SCOPED_TRACE(slotsFull ? "no free slot" : "no body");
    Clear();
    Fight(25);
    boss.Reset();
    if (slotsFull)
      night.poseSlotUsed.fill(1);
    else
      Bodies(false);
    test::LogCapture log;
    // An eighth of a second is exact in binary, so four steps use up the half-second wait without
    // rounding and the count of updates can be checked exactly.
    constexpr float kStep = 0.125f;
    int updates = 0;
    // The limit of 400 stops the loop if the boss is never given up; the expected count is 157.
    while (night.bossPending && updates < 400) {
      boss.Update(kStep);
      ++updates;
      if (updates == 1) {
        EXPECT_EQ(boss.bossTries, 1);
        // The first failed try starts a full half second, and nothing of the step that made the
        // try is taken off it.
        EXPECT_EQ(boss.bossRetry, 0.5f);
      }
    }
    // The first try at once, the fortieth 39 x 0.5 s later.
    EXPECT_EQ(updates, 1 + 39 * 4);
    EXPECT_TRUE(night.enemies.empty());
    // The count still stands at 40 after the boss is given up. The next update, with no boss
    // pending, sets it back to 0, so a later boss wave gets its full number of tries.
    EXPECT_EQ(boss.bossTries, 40);
    EXPECT_EQ(log.LevelLines(), std::vector<std::string>{
                                    "warn survival: the boss of wave 25 found no body in 20 s, the wave goes on without it"});
    boss.Update(kStep);
    EXPECT_EQ(boss.bossTries, 0);
    // Clear touches neither slots nor bodies, so both are put back here before the next case.
    night.poseSlotUsed.fill(0);
    Bodies(true);
  }
}

// ---- the phases

TEST_F(BossTest, PhasesRiseByHealthAndNeverFall) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    float hp, maxHp;
    std::int32_t level, risesTo;  // -1: no change
    const char* warning;
  };
  // Both borders belong to the later phase: 200 of 300 already enters phase 1 and 201 does not,
  // and 100 of 300 enters phase 2. A boss that skips a phase shows the warning of the one it
  // reaches. The levels count from 0, while the log counts from 1.
  const Case cases[] = {
      {"full", kGiant, 300.0f, 300.0f, 0, -1, ""},
      {"above two thirds", kGiant, 201.0f, 300.0f, 0, -1, ""},
      {"exactly two thirds", kGiant, 200.0f, 300.0f, 0, 1, "pc_survival_boss_rage"},
      {"above a third", kGiant, 101.0f, 300.0f, 0, 1, "pc_survival_boss_rage"},
      {"exactly a third", kGiant, 100.0f, 300.0f, 0, 2, "pc_survival_boss_last"},
      {"from phase 1 to 2", kGiant, 50.0f, 300.0f, 1, 2, "pc_survival_boss_last"},
      {"a maximum below 1 divides by 1", kGiant, 0.5f, 0.5f, 0, 1, "pc_survival_boss_rage"},
      {"healed in phase 2", kGiant, 300.0f, 300.0f, 2, -1, ""},
      {"Nerith at two thirds", kNerith, 200.0f, 300.0f, 0, 1, "pc_survival_boss_rage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Fight(c.kind == kNerith ? 50 : 25);
    // The wave's clock is past 4 s, so a boss still pending would rise in the same update and mix
    // its sounds and shake with those of the phase.
    night.bossPending = false;
    night.shake = 0.8f;
    night.hud.omen.clear();
    Enemy& e = Boss(c.kind, c.hp, c.maxHp, {0.0f, 0.0f, 80.0f}, c.level);
    // This is shorter than the 1.1 s stun of a phase, so a rise lifts it to 1.1. Where the phase
    // stays, it must come out unchanged, which also shows that the boss's update does not run the
    // stun down.
    e.stunTime = 0.4f;
    test::LogCapture log;
    boss.Update(0.01f);
    const Enemy& after = night.enemies[0];
    const bool rose = c.risesTo >= 0;
    EXPECT_TRUE(boss.bossAlive);
    EXPECT_EQ(after.bossLevel, rose ? c.risesTo : c.level);
    EXPECT_EQ(night.hud.omen, c.warning);
    const std::vector<std::string> phases = log.LinesStartingWith("survival: the boss in phase");
    const bool nerith = c.kind == kNerith;
    if (!rose) {
      EXPECT_TRUE(phases.empty());
      EXPECT_EQ(after.stunTime, 0.4f);
      EXPECT_EQ(night.shake, 0.8f);
      EXPECT_EQ(Steps("AddFear"), 0u);
      EXPECT_TRUE(night.enemySounds.empty());
      continue;
    }
    // The divisor is at least 1, which shows in the case with 0.5 of 0.5: the ratio is 0.5 rather
    // than 1, and such a boss goes to phase 1 at once.
    const float ratio = c.hp / std::max(c.maxHp, 1.0f);
    EXPECT_EQ(phases, std::vector<std::string>{
                          fmt::format("survival: the boss in phase {} ({:.0f} %)", c.risesTo + 1, ratio * 100.0f)});
    EXPECT_EQ(after.stunTime, 1.1f);
    EXPECT_EQ(night.shake, 1.0f);  // 0.8 + 0.35, at most 1
    ASSERT_FALSE(night.enemySounds.empty());
    // The first sound is the phase's own; Nerith's vanishing in the same update adds its sound
    // after it.
    EXPECT_EQ(night.enemySounds[0].soundSet, nerith ? kNerithSet : kEnemySet);
    EXPECT_EQ(night.enemySounds[0].gain, 6.0f);
    EXPECT_EQ(night.enemySounds[0].scale, nerith ? 0.75f : 0.6f);
    // The phase's fear, and Nerith's vanishing below two thirds with its own.
    EXPECT_EQ(Steps("AddFear"), nerith ? 2u : 1u);
    // Fear counts a quarter on wave 25 and in full on wave 50.
    EXPECT_FLOAT_EQ(night.fear, nerith ? 0.15f + 0.08f : 0.25f * 0.15f);
    EXPECT_EQ(Steps("VanishAndReturn"), nerith ? 1u : 0u);
    EXPECT_EQ(log.LinesStartingWith("survival: warning"), std::vector<std::string>{std::string("survival: warning ") + c.warning});
  }
}

TEST_F(BossTest, AStunLongerThanThePhasesIsKept) {
  Enemy& e = Boss(kGiant, 150.0f, 300.0f, {0.0f, 0.0f, 80.0f});
  e.stunTime = 2.0f;
  night.bossPending = false;
  boss.Update(0.01f);
  EXPECT_EQ(night.enemies[0].bossLevel, 1);
  // A phase gives at least its 1.1 s of stun and does not add to what is there, so the longer 2 s
  // stand as they were.
  EXPECT_EQ(night.enemies[0].stunTime, 2.0f);
}

TEST_F(BossTest, TheFinalBossLosingTwoThirdsAtOnceGoesStraightToTheLastPhaseAndTheFrenzy) {
  Fight(100);
  night.bossPending = false;
  Boss(kNerith, 100.0f, 500.0f, {0.0f, 0.0f, 80.0f});
  test::LogCapture log;
  boss.Update(0.01f);
  // 100 of 500 is a ratio of 0.2, below a third, so she goes from level 0 to 2 in one update. The
  // mothers belong to entering level 1, which is passed over here.
  EXPECT_EQ(night.enemies.size(), 1u);  // no mothers
  EXPECT_EQ(night.enemies[0].bossLevel, 2);
  EXPECT_EQ(log.LinesStartingWith("survival: the boss in phase"),
            std::vector<std::string>{"survival: the boss in phase 3 (20 %)"});
  EXPECT_EQ(night.hud.omen, "pc_survival_boss_last");
  EXPECT_TRUE(night.frenzy);
  EXPECT_EQ(Steps("PlaySound2D"), 1u);  // the frenzy's media
  EXPECT_EQ(log.LinesStartingWith("survival: Nerith vanishes").size(), 1u);
}

TEST_F(BossTest, TheFinalBossInHerFirstRiseCallsTwoWeakMothers) {
  struct Case {
    std::int32_t wave;
    std::uint8_t kind;
    std::size_t mothers;
  };
  const Case cases[] = {{100, kNerith, 2}, {50, kNerith, 0}, {25, kGiant, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave);
    Clear();
    Fight(c.wave);
    night.bossPending = false;
    // Measured on the same wave and before the boss is placed, so it is the full health of a
    // mother there. The called ones get a fifth of it.
    const float motherHp = Plain(kMother).first;
    const glm::vec3 at{0.0f, 0.0f, 80.0f};
    // 300 of 500 is 0.6, between a third and two thirds, so the single update below raises the
    // boss to level 1 in each case. Just Nerith on wave 100 calls mothers for it.
    Boss(c.kind, 300.0f, 500.0f, at);
    boss.Update(0.01f);
    const std::vector<const Enemy*> mothers = OfKind(kMother);
    ASSERT_EQ(mothers.size(), c.mothers);
    EXPECT_FALSE(night.frenzy);
    for (std::size_t i = 0; i < mothers.size(); ++i) {
      // The points are fixed offsets from the boss: with her at z 80 the mothers rise at x 2.2 and
      // x -2.2, both at z 81. They are taken from where she stood before the phase's vanishing
      // moved her.
      const float side = i == 0 ? 2.2f : -2.2f;
      EXPECT_NEAR(Flat(mothers[i]->position, at + glm::vec3(side, 0.0f, 1.0f)), 0.0f, 1e-4f) << i;
      EXPECT_FLOAT_EQ(mothers[i]->hp, 0.2f * motherHp);
      EXPECT_EQ(mothers[i]->maxHp, mothers[i]->hp);
      EXPECT_FLOAT_EQ(mothers[i]->sink, 0.8f);  // risen with 0.8 readiness
      EXPECT_FALSE(mothers[i]->boss);
    }
  }
}

TEST_F(BossTest, ACalledEnemyOnATakenSpotMovesOutAroundIt) {
  struct Case {
    const char* name;
    std::uint8_t blocker;  // stands on the first mother's point
    bool all;              // every move within 2 m is taken too
  };
  const Case cases[] = {{"a doll on the spot", 0, false}, {"a giant over every move", kGiant, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Fight(100);
    night.bossPending = false;
    const glm::vec3 at{0.0f, 0.0f, 80.0f};
    Boss(kNerith, 300.0f, 500.0f, at);
    const glm::vec3 point = at + glm::vec3(2.2f, 0.0f, 1.0f);
    Standing(c.blocker, point);
    // The blocker stands exactly on the first mother's point, 4.4 m from the second's. One call
    // therefore checks both the way round a taken spot and a rise that needs no move.
    boss.Update(0.01f);
    const std::vector<const Enemy*> mothers = OfKind(kMother);
    ASSERT_EQ(mothers.size(), 2u);
    const float off = Flat(mothers[0]->position, point);
    if (c.all) {
      EXPECT_NEAR(off, 1.9f, 1e-4f);  // the eighth move, used as it is
    } else {
      bool onRing = false;
      // The moves go outward in steps of 0.1 m, from 1.2 m at the first to 1.2 + 7 x 0.1 = 1.9 m
      // at the eighth. Which of them is free is left open, so any of these radii passes.
      for (int r = 0; r < 8; ++r) onRing = onRing || std::abs(off - (1.2f + 0.1f * static_cast<float>(r))) < 1e-4f;
      EXPECT_TRUE(onRing) << off;
      EXPECT_GE(Flat(mothers[0]->position, point), 1.1f);
    }
    EXPECT_NEAR(Flat(mothers[1]->position, at + glm::vec3(-2.2f, 0.0f, 1.0f)), 0.0f, 1e-4f);
  }
}

// ---- the calls

TEST_F(BossTest, FromTheSecondPhaseABossCallsThreeCrawlersOnItsClock) {
  struct Case {
    std::int32_t wave;
    std::uint8_t kind;
    int updates;  // of 0.25 s to the call
  };
  // 36 updates of 0.25 s make a 9 s clock, and the final boss's 32 make 8 s.
  const Case cases[] = {{25, kGiant, 36}, {50, kNerith, 36}, {100, kNerith, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave);
    Clear();
    Fight(c.wave);
    night.bossPending = false;
    const glm::vec3 at{0.0f, 0.0f, 80.0f};
    // The ratio of 0.5 agrees with level 1, so no phase rises during the wait. That keeps Nerith
    // from vanishing and leaves the boss at `at`, where the call's sound is expected.
    Boss(c.kind, 250.0f, 500.0f, at, 1);
    for (int i = 1; i < c.updates; ++i) FightTick(0.25f);
    EXPECT_TRUE(OfKind(kCrawler).empty());
    EXPECT_EQ(boss.bossFlash, 0.0f);
    FightTick(0.25f);
    const std::vector<const Enemy*> crawlers = OfKind(kCrawler);
    ASSERT_EQ(crawlers.size(), 3u);
    for (const Enemy* e : crawlers) {
      // The crawlers start 2.5 m from the boss and a taken spot moves them by up to 1.9 m, so 4.4
      // m is the farthest one can rise.
      EXPECT_LE(Flat(e->position, at), 2.5f + 1.9f + 1e-4f);
      EXPECT_FLOAT_EQ(e->sink, 0.8f);
      EXPECT_FALSE(e->perched);
    }
    // The flash is set to 0.35 s inside the update and loses this tick's 0.25 s right after it, so
    // 0.1 s is left at the end of the calling tick.
    EXPECT_FLOAT_EQ(boss.bossFlash, 0.35f - 0.25f);
    const auto call = std::find_if(night.enemySounds.begin(), night.enemySounds.end(),
                                   [](const SurvivalNight::EnemySound& s) { return s.soundSet == kNerithSet && s.gain == 4.0f; });
    ASSERT_NE(call, night.enemySounds.end());
    EXPECT_EQ(call->scale, 0.7f);
    EXPECT_EQ(call->at, at);
    // The clock starts again.
    for (int i = 1; i < c.updates; ++i) FightTick(0.25f);
    EXPECT_EQ(OfKind(kCrawler).size(), 3u);
    EXPECT_EQ(boss.bossFlash, 0.0f);
  }
}

TEST_F(BossTest, TheFinalBossInHerLastPhaseCallsPerchedCrawlersNearThePlayer) {
  struct Case {
    float playerZ;
    std::size_t perched;
  };
  // At z 110 the car at z 120..124.3 is 5 to 16 m off; at z 180 no car is.
  const Case cases[] = {{110.0f, 2}, {180.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playerZ);
    Clear();
    Fight(100);
    night.bossPending = false;
    Place({0.0f, 0.0f, c.playerZ}, 0.0f);
    // Level 2 agrees with the ratio of 0.1, so the clock alone brings the call and no phase change
    // moves her first.
    Boss(kNerith, 50.0f, 500.0f, {0.0f, 0.0f, c.playerZ + 20.0f}, 2);
    for (int i = 0; i < 32; ++i) FightTick(0.25f);
    EXPECT_TRUE(night.perchesFound);
    const std::vector<const Enemy*> crawlers = OfKind(kCrawler);
    ASSERT_EQ(crawlers.size(), c.perched);
    for (const Enemy* e : crawlers) {
      EXPECT_TRUE(e->perched);
      EXPECT_EQ(e->affix, enemy_affix::kPerched);
      const float away = Flat(e->position, game.player->body.position);
      EXPECT_GT(away, 5.0f);
      EXPECT_LT(away, 16.0f);
      // The place is compared exactly, because a perched crawler sits on the found perch itself
      // and is not moved aside like those on the ground.
      EXPECT_TRUE(std::find(night.perches.begin(), night.perches.end(), e->position) != night.perches.end());
    }
    // A flash begun on this last tick would still have 0.1 s left, as in the test of the three
    // crawlers. Zero here means the perched call starts none.
    EXPECT_EQ(boss.bossFlash, 0.0f);
  }
}

TEST_F(BossTest, CallsThatCannotRiseAreDroppedSilently) {
  Fight(100);
  night.bossPending = false;
  Boss(kNerith, 300.0f, 500.0f, {0.0f, 0.0f, 80.0f});
  Bodies(false);
  test::LogCapture log;
  for (int i = 0; i < 40; ++i) boss.Update(0.25f);  // the mothers, then crawlers twice
  EXPECT_EQ(night.enemies.size(), 1u);
  EXPECT_TRUE(log.Lines("warn").empty());
  EXPECT_TRUE(log.Lines("error").empty());
  EXPECT_TRUE(boss.bossAlive);
}

// ---- Nerith in the beam

TEST_F(BossTest, NerithVanishesAfterTheBeamHeldHerLongEnoughForHerPhase) {
  struct Case {
    std::int32_t level;
    float hp;
    float bears;  // s
  };
  // The health of each row fits its level, so no phase rises on the first update and moves her
  // before the beam has done its work.
  const Case cases[] = {{0, 500.0f, 1.1f}, {1, 250.0f, 0.85f}, {2, 50.0f, 0.6f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Clear();
    Fight(50);
    night.bossPending = false;
    const glm::vec3 at{0.0f, 0.0f, 70.0f};
    Boss(kNerith, c.hp, 500.0f, at, c.level);
    Light(at);
    // The waits below mean nothing if the beam misses her, so the aim is checked first.
    ASSERT_TRUE(night.LitByFlashlight(night.enemies[0]));
    test::LogCapture log;
    // One step short of the limit: 1.1 s is 22 steps of 0.05 s, so 21 run before she may vanish.
    const int before = static_cast<int>(std::lround(c.bears / 0.05f)) - 1;
    for (int i = 0; i < before; ++i) boss.Update(0.05f);
    EXPECT_TRUE(log.LinesStartingWith("survival: Nerith vanishes").empty());
    EXPECT_EQ(night.enemies[0].position, at);
    boss.Update(0.05f);
    // Sums of 0.05 are not exact, so the limit may be passed on this step or on the one before.
    // Two steps cover both, and the line count below makes sure she vanished once.
    boss.Update(0.05f);
    EXPECT_EQ(log.LinesStartingWith("survival: Nerith vanishes").size(), 1u);
    EXPECT_NE(night.enemies[0].position, at);
    EXPECT_LT(night.enemies[0].watchTime, 0.11f);  // counted again from 0
  }
}

TEST_F(BossTest, NerithAttackingStaysAndOutOfTheBeamHerWatchDrainsAtHalfSpeed) {
  Fight(50);
  night.bossPending = false;
  const glm::vec3 at{0.0f, 0.0f, 70.0f};
  Enemy& e = Boss(kNerith, 500.0f, 500.0f, at);
  e.state = Code(State::Attacking);
  Light(at);
  for (int i = 0; i < 30; ++i) boss.Update(0.05f);
  EXPECT_EQ(night.enemies[0].position, at);
  // 30 steps of 0.05 s take the watch to 1.5 s, beyond the 1.1 s of her first phase. The beam goes
  // on counting during an attack; just the vanishing is held back.
  EXPECT_NEAR(night.enemies[0].watchTime, 1.5f, 1e-4f);

  game.flashlightOn = false;
  // 8 steps are 0.4 s of darkness, and at half speed they take 0.2 s off the watch.
  for (int i = 0; i < 8; ++i) boss.Update(0.05f);
  EXPECT_NEAR(night.enemies[0].watchTime, 1.5f - 0.2f, 1e-4f);
  // Ten more seconds would drain 5 s, far more than is left, so this checks that the watch stops
  // at 0 and does not go below it.
  for (int i = 0; i < 200; ++i) boss.Update(0.05f);
  EXPECT_EQ(night.enemies[0].watchTime, 0.0f);
}

TEST_F(BossTest, ADeadBossIsNoLongerFollowed) {
  Fight(50);
  night.bossPending = false;
  Boss(kNerith, 500.0f, 500.0f, {0.0f, 0.0f, 70.0f});
  boss.Update(0.05f);
  EXPECT_TRUE(boss.bossAlive);
  // Dead at a tenth of her health: no phase, no watch, no vanishing.
  Enemy& e = night.enemies[0];
  e.state = Code(State::Dead);
  // A living boss with 50 of 500 would go straight to the last phase, and the 2 s of beam below
  // are longer than her 1.1 s limit. Both stay without effect because she is dead.
  e.hp = 50.0f;
  Light(e.position);
  test::LogCapture log;
  for (int i = 0; i < 40; ++i) boss.Update(0.05f);
  EXPECT_FALSE(boss.bossAlive);
  EXPECT_EQ(night.enemies[0].bossLevel, 0);
  EXPECT_EQ(night.enemies[0].watchTime, 0.0f);
  EXPECT_TRUE(log.Lines().empty());
}

// ---- the vanishing

// Where one try of four draws puts her, for a player at `p` facing `heading`.
struct Try {
  bool behind;
  float x, z;
};
// With draws 0.3, 0.2, 0.4 and 0.5 for a player at z 60 and heading 0, the first puts her behind,
// the side is 0.4 x 5 + 2 = 4 m and the way back 0.5 x 4 + 9 = 11 m. She would stand at x -4, z
// 49, about 11.7 m off.
Try TryOf(const std::vector<float>& r, std::size_t first, const glm::vec3& p, float heading) {
  const float r1 = r[first], r2 = r[first + 1], r3 = r[first + 2], r4 = r[first + 3];
  const bool behind = r1 < 0.65f;
  const float side = (r2 < 0.5f ? 1.0f : -1.0f) * (r3 * 5.0f + 2.0f);
  // Behind the player the distance is 9 to 13 m. Ahead it shrinks to a fifth, 1.8 to 2.6 m, so
  // many tries ahead fall under the 7 m limit unless the side step is long.
  const float along = (r4 * 4.0f + 9.0f) * (behind ? -1.0f : 0.2f);
  const float c = std::cos(heading), s = std::sin(heading);
  // Just x is held to the street, after the turn by the heading. A try near the edge can therefore
  // end closer to the player than its draws say, and the distance has to be measured on the
  // clamped place.
  return {behind, std::clamp(p.x + s * along - c * side, -6.5f, 4.0f), p.z + c * along + s * side};
}

TEST_F(BossTest, NerithComesBackOnTheFirstFreeSpotFacingThePlayer) {
  // A puff is six bits with four draws each. The puff at the old place is drawn before the search,
  // so the first try's numbers start at index 24.
  constexpr int kPuffDraws = 24;
  struct Case {
    const char* name;
    glm::vec3 player;
    float heading;
    int tries;        // the accepted try, from 1
    const char* why;  // what refuses the tries before it
    bool clamped;     // the accepted x lies past the street's x 4
  };
  const Case cases[] = {
      {"behind, at once", kFeet, 0.0f, 1, "", false},
      {"behind the player facing -z", kFeet, 3.14159265f, 1, "", false},
      {"x kept on the street", {3.0f, 0.0f, 60.0f}, 0.0f, 1, "", true},
      {"a spot nearer than 7 m refused", kFeet, 0.0f, 2, "near", false},
      {"a spot too high refused", kFeet, 0.0f, 2, "high", false},
      {"a spot against a wall refused", kFeet, 0.0f, 2, "wall", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Fight(50);
    night.bossPending = false;
    Place(c.player, c.heading);
    // Read back from the player rather than taken from the case, so that the forecast uses the
    // same angle as the boss code.
    const float heading = game.player->Heading();
    const std::size_t accepted = kPuffDraws + 4 * static_cast<std::size_t>(c.tries - 1);
    // The search finds a stream in which the wanted try is good and the tries before it fail for
    // the case's own reason. The boss code then has one possible outcome, which can be checked
    // exactly.
    StreamWhere(kPuffDraws + 4 * c.tries, [&](const std::vector<float>& r) {
      const Try last = TryOf(r, accepted, c.player, heading);
      if (!last.behind || Flat(c.player, {last.x, 0.0f, last.z}) < 7.0f) return false;
      // This is the x before clamping. The part with the sine is left out, which holds because
      // both headings used here, 0 and pi, have a sine of practically 0.
      if (c.clamped != (c.player.x - std::cos(heading) * (r[accepted + 1] < 0.5f ? 1.0f : -1.0f) *
                                             (r[accepted + 2] * 5.0f + 2.0f) > 4.0f))
        return false;
      if (c.tries == 1) return true;
      const Try first = TryOf(r, kPuffDraws, c.player, heading);
      const float away = Flat(c.player, {first.x, 0.0f, first.z});
      if (std::string_view(c.why) == "near") return away < 7.0f;
      // A refused spot far from the accepted one, on the open street.
      return away >= 7.0f && Flat({first.x, 0.0f, first.z}, {last.x, 0.0f, last.z}) > 3.0f && first.x > -4.0f &&
             first.x < 2.5f;
    });
    const std::vector<float> draws = Peek(kPuffDraws + 4 * c.tries);
    const Try first = TryOf(draws, kPuffDraws, c.player, heading);
    // The box is centred on the first try's spot and 1.2 m high, so the ground found there is its
    // top. The second spot lies more than 3 m away and stays clear of it.
    if (std::string_view(c.why) == "high")
      street.AddToCollision({{{first.x - 0.5f, 0.0f, first.z - 0.5f}, {first.x + 0.5f, 1.2f, first.z + 0.5f}}}, {},
                            c.name);
    // The wall starts 0.1 m beside the spot, so the ground under it stays at street level and the
    // lack of room for her body is what refuses the try.
    if (std::string_view(c.why) == "wall")
      street.AddToCollision({{{first.x + 0.1f, 0.0f, first.z - 0.5f}, {first.x + 0.2f, 3.0f, first.z + 0.5f}}}, {},
                            c.name);
    const Try spot = TryOf(draws, accepted, c.player, heading);
    // The whole count for a second try is 24 + 2 x 4 + 24 = 56 draws. It has to be taken before
    // the call, while the stream still stands at the chosen state.
    const std::uint32_t end = After(kPuffDraws + 4 * c.tries + kPuffDraws);

    Enemy& e = Boss(kNerith, 500.0f, 500.0f, c.player + glm::vec3(0.0f, 0.0f, 30.0f));
    e.state = Code(State::Attacking);
    e.stateTime = 2.0f;
    e.knockback = {1.0f, 0.0f, 2.0f};
    // A copy, because the call moves the enemy and the first puff is checked against the place she
    // left.
    const glm::vec3 from = e.position;
    test::LogCapture log;
    boss.VanishAndReturn(e.id);

    const Enemy& after = night.enemies[0];
    EXPECT_NEAR(after.position.x, spot.x, 1e-4f);
    EXPECT_NEAR(after.position.z, spot.z, 1e-4f);
    EXPECT_NEAR(after.position.y, 0.0f, 1e-4f);
    if (c.clamped) {
      EXPECT_EQ(after.position.x, 4.0f);
    }
    EXPECT_EQ(after.state, Code(State::Approaching));
    EXPECT_EQ(after.stateTime, 0.0f);
    EXPECT_EQ(after.knockback, glm::vec3(0.0f));
    EXPECT_NEAR(after.yaw, std::atan2(c.player.x - spot.x, c.player.z - spot.z), 1e-5f);
    EXPECT_EQ(night.rngState, end);  // the puffs', four a try, the puffs'
    // Six bits for each of the two puffs: 0 to 5 rise where she was, 6 to 11 where she came back.
    ASSERT_EQ(night.bits.size(), 12u);
    EXPECT_NEAR(night.bits[0].position.x, from.x, 1e-5f);
    EXPECT_NEAR(night.bits[6].position.z, spot.z, 1e-4f);
    EXPECT_EQ(Steps("AddFear"), 1u);
    EXPECT_FLOAT_EQ(night.fear, 0.08f);
    ASSERT_EQ(night.enemySounds.size(), 1u);
    EXPECT_EQ(night.enemySounds[0].soundSet, kNerithSet);
    EXPECT_EQ(night.enemySounds[0].gain, 2.0f);
    EXPECT_EQ(night.enemySounds[0].scale, 1.0f);
    EXPECT_EQ(night.enemySounds[0].at, after.position);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{fmt::format("survival: Nerith vanishes and comes back {:.1f} m off",
                                                                Flat(c.player, after.position))});
  }
}

// Caught by the beam halfway down a hop, Nerith comes back where she
// vanished to and walks on from there, not along the hop she left.
TEST_F(BossTest, NerithVanishingMidHopWalksOnFromWhereSheCameBack) {
  Enemy& e = Boss(kNerith, 500.0f, 500.0f, {0.0f, 1.2f, 90.0f});
  e.speed = SurvivalNight::KindRow(kNerith).speed;
  // Half of the hop is done here, between the two lunge points. The -1 expected after the return
  // stands for no hop running.
  e.detour = 0.5f;
  e.lungeFrom = {-1.0f, 1.4f, 90.0f};
  e.lungeTo = {1.0f, 0.0f, 90.0f};
  // The long cooldown keeps an attack out of the tick below, so any movement there is plain
  // walking.
  e.attackCooldown = 100.0f;
  const std::uint32_t id = e.id;
  boss.VanishAndReturn(id);
  ASSERT_EQ(night.enemies.size(), 1u);
  const glm::vec3 back = night.enemies[0].position;
  ASSERT_GT(Flat(back, {0.0f, 0.0f, 90.0f}), 7.0f);  // she found a spot
  EXPECT_EQ(night.enemies[0].detour, -1.0f);

  night.clock += 1.0f / 60.0f;
  night.UpdateEnemies(1.0f / 60.0f);
  ASSERT_EQ(night.enemies.size(), 1u);
  EXPECT_EQ(night.enemies[0].id, id);
  // A hop left running would pull her back to its path near z 90, more than 7 m away, while one
  // tick of walking stays well within 0.2 m.
  EXPECT_LT(Flat(night.enemies[0].position, back), 0.2f);
  EXPECT_NEAR(night.enemies[0].position.y, back.y, 1e-4f);
}

TEST_F(BossTest, NerithWithNoSpotInTwelveTriesStaysButStillVanishesInPuffs) {
  // A roof at 1.6 m over the whole street: every spot's ground is too high.
  street.AddToCollision({{{-20.0f, 1.2f, 20.0f}, {14.0f, 1.6f, 200.0f}}});
  Fight(50);
  night.bossPending = false;
  const glm::vec3 at{0.0f, 0.0f, 70.0f};
  Enemy& e = Boss(kNerith, 500.0f, 500.0f, at);
  e.state = Code(State::Attacking);
  // All twelve tries draw their four numbers even though each is refused: 24 + 48 + 24 = 96 draws.
  const std::uint32_t end = After(24 + 12 * 4 + 24);
  test::LogCapture log;
  boss.VanishAndReturn(e.id);
  EXPECT_EQ(night.enemies[0].position, at);
  // Her attack goes on as well. The reset to approaching belongs to a spot being found, not to the
  // vanishing itself.
  EXPECT_EQ(night.enemies[0].state, Code(State::Attacking));
  EXPECT_EQ(night.rngState, end);
  EXPECT_EQ(night.bits.size(), 12u);
  EXPECT_EQ(night.enemySounds.size(), 1u);
  EXPECT_EQ(Steps("AddFear"), 1u);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"survival: Nerith vanishes and comes back 10.0 m off"});
}

TEST_F(BossTest, VanishingAnUnknownEnemyDoesNothing) {
  Boss(kNerith, 500.0f, 500.0f, {0.0f, 0.0f, 70.0f});
  const std::uint32_t stream = night.rngState;
  test::LogCapture log;
  boss.VanishAndReturn(12345u);
  // The id is looked up before the first puff is drawn, so an unknown one leaves even the random
  // stream where it was.
  EXPECT_EQ(night.rngState, stream);
  EXPECT_TRUE(night.bits.empty());
  EXPECT_TRUE(log.Lines().empty());
}

// ---- the puffs

TEST_F(BossTest, APuffIsSixRisingSprayBitsWithFreshIds) {
  // Taken before the puff, so these are the very numbers it will draw, four in a row for each bit.
  const std::vector<float> r = Peek(24);
  const std::int32_t firstId = night.nextId;
  const glm::vec3 at{1.0f, 0.5f, 70.0f};
  boss.SpawnPuff(at);
  ASSERT_EQ(night.bits.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const Bit& b = night.bits[i];
    const float* d = &r[4 * i];
    EXPECT_EQ(b.kind, 5);
    EXPECT_EQ(b.id, firstId + static_cast<std::int32_t>(i));
    // The bits form a column starting 0.4 m above the given point: for y 0.5 they stand at 0.9,
    // 1.15 and so on up to 2.15.
    EXPECT_NEAR(b.position.y, 0.5f + 0.4f + 0.25f * static_cast<float>(i), 1e-5f);
    EXPECT_EQ(b.position.x, at.x);
    EXPECT_EQ(b.position.z, at.z);
    // z drawn first, then x; then the lifetime and the size in 0.8..1.3.
    EXPECT_FLOAT_EQ(b.velocity.z, (d[0] - 0.5f) * 1.5f);
    EXPECT_FLOAT_EQ(b.velocity.x, (d[1] - 0.5f) * 1.5f);
    EXPECT_EQ(b.velocity.y, 0.45f);
    EXPECT_EQ(b.spin, b.velocity);
    EXPECT_FLOAT_EQ(b.lifetime, d[2] * 0.5f + 0.8f);
    EXPECT_FLOAT_EQ(b.size, d[3] * 0.5f + 0.8f);
    EXPECT_EQ(b.orientation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(b.floor, 0.0f);
    EXPECT_EQ(b.age, 0.0f);
    EXPECT_EQ(b.landings, 0);
  }
  EXPECT_EQ(night.nextId, firstId + 6);
}

// ---- whole boss waves through the night's tick

class BossWaveTest : public BossTest {
 protected:
  // The night jumped to wave `wave` by the act, ticked into its fight, and
  // every enemy of it killed by the act.
  void StartBossWave(std::int32_t wave) {
    // Keeps the player standing through long fights, as a fall would end the wave. A test that
    // wants the fall turns it off again.
    night.unhurt = true;
    night.waveState = WaveState::Countdown;  // the fixture's fight undone: before a wave
    night.Act(fmt::format("wave={}", wave));
    for (int i = 0; i < 10 && night.waveState != WaveState::Fighting; ++i) Tick();
    ASSERT_EQ(night.waveState, WaveState::Fighting);
    ASSERT_EQ(night.wave, wave);
    // This removes the wave's ordinary enemies but leaves the boss pending, so from here the boss
    // alone decides when the wave ends.
    night.Act("clear");
  }
  void Tick() { night.Update(1.0f / 60.0f, input, camera); }
  // The pointer goes stale as soon as a tick adds or removes enemies, so tests fetch it again
  // after ticking. Null means no living boss is on the street.
  Enemy* TheBoss() {
    const auto it = std::find_if(night.enemies.begin(), night.enemies.end(),
                                 [](const Enemy& e) { return e.boss && e.state != Code(State::Dead); });
    return it != night.enemies.end() ? &*it : nullptr;
  }
  InputState input;
  Camera camera;
};

TEST_F(BossWaveTest, AWaveWithItsEnemiesKilledEndsOnceItsBossCameAndWentOrFoundNoBody) {
  for (const bool bodies : {true, false}) {
    SCOPED_TRACE(bodies ? "with a body" : "without");
    Clear();
    Bodies(bodies);
    test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(StartBossWave(25));
    ASSERT_TRUE(night.bossPending);
    float cameAt = -1.0f;
    for (int i = 0; i < 60 * 26 && cameAt < 0.0f; ++i) {
      Tick();
      // The boss counts as settled when it is no longer pending, whether it rose or was given up,
      // so both cases read the same clock.
      if (!night.bossPending) cameAt = night.waveTime;
    }
    ASSERT_GE(cameAt, 0.0f);
    EXPECT_GT(cameAt, 4.0f);
    // The tries start just after 4 s and the fortieth comes 19.5 s later, at about 23.5 s. The
    // loop's 26 s leave room beyond that.
    EXPECT_LE(cameAt, 24.0f) << cameAt;
    if (bodies) {
      EXPECT_EQ(night.waveState, WaveState::Fighting);
      Enemy* giant = TheBoss();
      ASSERT_NE(giant, nullptr);
      EXPECT_EQ(log.LinesStartingWith("survival: the boss comes").size(), 1u);
      EXPECT_NEAR(cameAt, 4.0f, 0.05f);
      // Still standing: the wave goes on.
      for (int i = 0; i < 60; ++i) Tick();
      EXPECT_EQ(night.waveState, WaveState::Fighting);
      giant = TheBoss();
      ASSERT_NE(giant, nullptr);
      night.Damage(*giant, 1e7f, kFeet, giant->position + glm::vec3(0.0f, 1.0f, 0.0f), {0.0f, 0.0f, 1.0f}, false,
                   true);
      EXPECT_EQ(log.LinesStartingWith("survival: the boss down").size(), 1u);
    } else {
      EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{
                                       "survival: the boss of wave 25 found no body in 20 s, the wave goes on without it"});
      // Cleared in the tick that gave the boss up.
      EXPECT_EQ(night.waveState, WaveState::Break);
    }
    Tick();
    EXPECT_EQ(night.waveState, WaveState::Break);
    EXPECT_EQ(log.LinesStartingWith("survival: wave 25 cleared").size(), 2u);
    EXPECT_FALSE(night.boss.bossAlive);
  }
}

// The flash of a call dies out even on ticks the fight is not reached: the
// player fallen, or the wave cleared into its break.
class BossFlashTest : public BossWaveTest {
 protected:
  // Wave 50 fought in the whole wave's blackout, a call's flash just begun.
  void CallInTheDark() {
    ASSERT_NO_FATAL_FAILURE(StartBossWave(50));
    night.blackoutAt = -1.0f;
    night.blackoutLength = 900.0f;
    night.blackoutClock = 5.0f;
    // Set by hand, so that the countdown can be watched without waiting for a boss to make its
    // call.
    night.boss.bossFlash = 0.35f;
  }
};

TEST_F(BossFlashTest, TheFlashDiesOutAfterThePlayerFalls) {
  ASSERT_NO_FATAL_FAILURE(CallInTheDark());
  // StartBossWave made the player unhurt, which would keep the damage of the next act from felling
  // him.
  night.unhurt = false;
  night.Act("hurt=100000");
  // 60 ticks are one second, well over the 0.35 s of the flash. The countdown has to run in the
  // fallen state for it to reach 0.
  for (int i = 0; i < 60; ++i) Tick();
  EXPECT_EQ(night.waveState, WaveState::Fallen);
  EXPECT_EQ(night.boss.bossFlash, 0.0f);
  EXPECT_NEAR(night.streetLamps.OutageLevel(), 0.02f, 1e-6f) << "the street dark again";
}

TEST_F(BossFlashTest, TheFlashDiesOutInTheBreakAfterTheWave) {
  ASSERT_NO_FATAL_FAILURE(CallInTheDark());
  // No pending boss and an empty list are what lets the wave count as cleared, so the night goes
  // into its break while the flash is still burning.
  night.bossPending = false;
  night.enemies.clear();
  for (int i = 0; i < 60; ++i) Tick();
  EXPECT_EQ(night.waveState, WaveState::Break);
  EXPECT_EQ(night.boss.bossFlash, 0.0f);
}

TEST_F(BossWaveTest, AFinalBossWaveRunTwiceOnTheSameSeedGoesTheSameWay) {
  struct Run {
    std::vector<std::string> lines;
    std::vector<glm::vec3> positions;
  };
  std::vector<Run> runs;
  for (int run = 0; run < 2; ++run) {
    // Each run gets its own street and night, so nothing from the first can carry over into the
    // second. The fixture lends just the idle input and the camera.
    test::NightStreet other;
    SurvivalNight& n = other.Night();
    ModelEntry body;
    other.game.survivalSeed = 7;
    n.Start(0, 1, NightStart::FirstWave);
    other.game.player->Warp(kFeet, 0.0f);
    n.dollModel = n.ghostBody = &body;
    n.dollPoserReady = true;
    // StartWave moves on to the next number, so 99 gives wave 100, the final boss's.
    n.wave = 99;
    n.StartWave();
    n.enemiesLeft = 0;
    n.unhurt = true;
    test::LogCapture log;
    Run out;
    for (int i = 0; i < 60 * 40; ++i) {
      n.Update(1.0f / 60.0f, input, camera);
      // A fifth of her health every 5 s, from the 6th second.
      if (i % 300 == 0 && i >= 360) {
        // Health is taken directly instead of through Damage, so the phases are driven by the
        // ratio alone. Two hits leave 0.6, the log's phase 2, and four leave 0.2, its phase 3, so
        // she does not skip the phase that calls the mothers.
        for (Enemy& e : n.enemies)
          if (e.boss && e.state != Code(State::Dead)) e.hp -= 0.2f * e.maxHp;
      }
    }
    // All but the one line that tells how long the street's ways took to build.
    for (const std::string& line : log.LinesStartingWith("survival: "))
      if (!line.starts_with("survival: the street's ways")) out.lines.push_back(line);
    // The places are compared exactly, so a single extra random draw or a different order of
    // updates in one run is likely to show here even when the log lines agree.
    for (const Enemy& e : n.enemies) out.positions.push_back(e.position);
    runs.push_back(out);
  }
  const std::string all = fmt::format("{}", fmt::join(runs[0].lines, "\n"));
  const auto has = [&](const std::string& prefix) {
    return std::any_of(runs[0].lines.begin(), runs[0].lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
  };
  // These checks make sure that the run really went through the arrival, both phases, a vanishing
  // and the mothers. Two runs in which nothing happened would be equal as well.
  EXPECT_TRUE(has("survival: the boss comes (Nerith, ")) << all;
  EXPECT_TRUE(has("survival: the boss in phase 2 ")) << all;
  EXPECT_TRUE(has("survival: the boss in phase 3 ")) << all;
  EXPECT_TRUE(has("survival: Nerith vanishes and comes back ")) << all;
  EXPECT_TRUE(has("survival: mother rises at ")) << all;
  EXPECT_EQ(runs[0].lines, runs[1].lines);
  EXPECT_EQ(runs[0].positions, runs[1].positions);
}

}  // namespace
}  // namespace hv::game
