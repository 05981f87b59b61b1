// The night's scripted acts: the fixed and keyed words, numbers that are not
// finite, and the timed script of HV_SURVIVAL_SCRIPT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using Enemy = SurvivalNight::Enemy;

// The members are built in order: `street` first, then the references `game` and `night` into it.
// The constructor body can therefore use both, and moving `street` below them would break that.
// Each test gets its own fixture, so no act carries over from one test to the next.
class SurvivalActsTest : public ::testing::Test {
 protected:
  SurvivalActsTest() {
    // The seed is set before Start, so every test's night begins with the same one.
    game.survivalSeed = 7;
    night.Start(0, 1, NightStart::FirstWave);
    PlacePlayer({-1.0f, 0.0f, 100.0f}, 0.0f);
  }
  // The feet at `at`, the body heading `heading` (the view looks the same way).
  void PlacePlayer(const glm::vec3& at, float heading) {
    game.player->Warp(at, heading);
    // The position is written outright after the warp, so the feet are exactly at `at` whatever
    // spot Warp settled on.
    game.player->body.position = at;
  }
  // `stand` lends its address as a sign that a body is loaded. Passing false puts null back, so
  // one call sets the whole state and nothing is left from an earlier call.
  void Bodies(bool doll, bool ghost) {
    night.dollModel = doll ? &stand : nullptr;
    night.dollPoserReady = doll;
    night.ghostBody = ghost ? &stand : nullptr;
  }
  // Ids follow the list's size: on an empty street the first enemy is 1000 and the second 1001.
  // The returned reference points into the vector, so the next enemy added may invalidate it.
  Enemy& Standing(std::uint8_t kind, const glm::vec3& at) {
    Enemy e;
    e.kind = kind;
    e.id = 1000u + static_cast<std::uint32_t>(night.enemies.size());
    e.position = at;
    e.state = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Approaching);
    night.enemies.push_back(e);
    return night.enemies.back();
  }

  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  ModelEntry stand;  // a model entry that stands for a loaded body
};

TEST_F(SurvivalActsTest, EveryActIsLoggedAndAnUnknownOneDoesNothingMore) {
  const float hp = night.hp;
  const glm::vec3 feet = game.player->body.position;
  test::LogCapture log;
  // None of these is a complete known word: "fire!" and "wavey" have a letter or sign too many,
  // "hurt" and "weapon" lack their number, "=3" lacks its word. Each must still be logged as it
  // was given, even the empty one.
  for (const char* text : {"dance", "fire!", "wave=", "wavey", "hurt", "weapon", "=3", ""}) night.Act(text);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"survival: act dance", "survival: act fire!",
                                                   "survival: act wave=", "survival: act wavey", "survival: act hurt",
                                                   "survival: act weapon", "survival: act =3", "survival: act "}));
  // "wave=" reads no digits as 0, which makes wave 1 next: the only one that acts.
  EXPECT_EQ(night.wave, 0);
  EXPECT_FLOAT_EQ(night.countdown, 0.01f);
  EXPECT_EQ(night.hp, hp);
  EXPECT_EQ(game.player->body.position, feet);
  EXPECT_EQ(night.pendingPresses, 0u);
  EXPECT_EQ(night.actHeld, 0u);
  EXPECT_TRUE(night.pickups.empty());
}

TEST_F(SurvivalActsTest, PressedAndHeldWords) {
  struct Case {
    const char* act;
    std::uint32_t pressed, held;
  };
  // Each word owns one bit. A bare word sets it among the presses, and a word with "+" sets it
  // among the held bits, so "fire" and "fire+" share 0x1 but land in different fields.
  const Case cases[] = {
      {"fire", 0x1, 0},  {"reload", 0x4, 0}, {"swap", 0x10, 0}, {"melee", 0x20, 0}, {"flare", 0x40, 0},
      {"fire+", 0, 0x1}, {"aim+", 0, 0x2},   {"sprint+", 0, 0x8}, {"use+", 0, 0x80}, {"info+", 0, 0x800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.act);
    night.pendingPresses = 0;
    night.actHeld = 0;
    night.Act(c.act);
    EXPECT_EQ(night.pendingPresses, c.pressed);
    EXPECT_EQ(night.actHeld, c.held);
  }
  night.actHeld = 0;
  for (const char* held : {"fire+", "aim+", "sprint+", "use+", "info+"}) night.Act(held);
  // The held bits add up: 0x1 + 0x2 + 0x8 + 0x80 + 0x800 = 0x88B. Releasing aim (0x2) and fire
  // (0x1) then leaves 0x888, so a release must clear its own bit alone.
  EXPECT_EQ(night.actHeld, 0x88Bu);
  night.Act("aim-");
  night.Act("fire-");
  EXPECT_EQ(night.actHeld, 0x888u);
  // A press is kept for one player tick only.
  night.pendingPresses = 0;
  night.Act("fire");
  std::uint32_t tick = 0;
  // RunScript hands the pending presses to the tick's bits and empties the store, so the second
  // call, on a fresh `tick`, finds nothing.
  night.RunScript(tick);
  EXPECT_EQ(tick, 0x1u);
  EXPECT_EQ(night.pendingPresses, 0u);
  tick = 0;
  night.RunScript(tick);
  EXPECT_EQ(tick, 0u);
}

TEST_F(SurvivalActsTest, SightsToggleAndSay) {
  // The start state is fixed because the act toggles: from down, the first call raises the sights
  // and the second lowers them.
  night.sightsUp = false;
  test::LogCapture log;
  night.Act("sights");
  EXPECT_TRUE(night.sightsUp);
  night.Act("sights");
  EXPECT_FALSE(night.sightsUp);
  EXPECT_EQ(log.LinesStartingWith("survival: sights"),
            (std::vector<std::string>{"survival: sights in", "survival: sights out"}));
}

TEST_F(SurvivalActsTest, SwitchesCountdownsBlackoutAndPipe) {
  night.Act("wave");
  EXPECT_FLOAT_EQ(night.countdown, 0.01f);
  // "hold" overwrites the 0.01 that "wave" has just set, so of these two acts the later one
  // decides when the next wave comes.
  night.Act("hold");
  EXPECT_FLOAT_EQ(night.countdown, 1000000.0f);
  night.Act("unhurt");
  night.Act("freeze");
  night.Act("aimat");
  EXPECT_TRUE(night.unhurt && night.frozen && night.aimAt);
  night.Act("aimat-");
  EXPECT_FALSE(night.aimAt);
  test::LogCapture log;
  night.Act("blackout");
  // The act sets the length and puts the clock at zero, so the blackout has its full 10 ahead of
  // it.
  EXPECT_FLOAT_EQ(night.blackoutLength, 10.0f);
  EXPECT_FLOAT_EQ(night.blackoutClock, 0.0f);
  EXPECT_TRUE(log.Contains("pc_survival_omen_blackout")) << log.Text();
  night.Act("pipe");
  // Both the current values and their maxima are set, so the pipe is full by its own measure: 14
  // of 14 uses and a condition of 100 out of 100.
  EXPECT_EQ(night.pipeUses, 14);
  EXPECT_EQ(night.pipeMaxUses, 14);
  EXPECT_FLOAT_EQ(night.pipeCondition, 100.0f);
  EXPECT_FLOAT_EQ(night.pipeMaxCondition, 100.0f);
}

TEST_F(SurvivalActsTest, ClearAndQuietEmptyTheStreet) {
  for (const char* act : {"clear", "quiet"}) {
    SCOPED_TRACE(act);
    Standing(0, {0.0f, 0.0f, 90.0f});
    Standing(3, {1.0f, 0.0f, 90.0f});
    night.poseSlotUsed.fill(1);
    // Naming a key is enough to create its entry. 1000 and 1001 are the ids Standing has just
    // given, and they come out the same in the second round because the first act emptied the
    // list.
    night.bodies[1000];
    night.ragdolls[1001];
    night.enemiesLeft = 6;
    night.quiet = false;
    night.Act(act);
    EXPECT_TRUE(night.enemies.empty());
    EXPECT_TRUE(night.bodies.empty());
    EXPECT_TRUE(night.ragdolls.empty());
    for (std::uint8_t used : night.poseSlotUsed) EXPECT_EQ(used, 0);
    EXPECT_EQ(night.enemiesLeft, 0);
    // Both words empty the street, but "quiet" alone raises the flag. The std::string is needed
    // because comparing two `const char*` would compare addresses, not text.
    EXPECT_EQ(night.quiet, std::string(act) == "quiet");
  }
}

// A split enemy killed this tick leaves a crawler to rise after the enemies'
// update; a clear in between takes it too.
TEST_F(SurvivalActsTest, AClearLeavesNoSplitCrawlerToRise) {
  // The round without the clear is the control: it proves that the split point does raise a
  // crawler, so the empty street of the other round is the clear's doing.
  for (const bool cleared : {false, true}) {
    SCOPED_TRACE(cleared ? "cleared" : "not cleared");
    Bodies(true, true);
    night.enemies.clear();
    // The first round's crawler may have taken a pose slot, so the slots and their waiting times
    // are reset to give both rounds the same start.
    night.poseSlotUsed.fill(0);
    night.poseSlotFreeAt.fill(0.0f);
    // The point is put in by hand instead of killing a split enemy. UpdateEnemies uses up the list
    // and raises a crawler, kind 1, for the point in it.
    night.splitPoints = {{0.0f, 0.0f, 90.0f}};
    if (cleared) night.Act("clear");
    night.UpdateEnemies(1.0f / 60.0f);
    EXPECT_TRUE(night.splitPoints.empty());
    ASSERT_EQ(night.enemies.size(), cleared ? 0u : 1u);
    if (!cleared) {
      EXPECT_EQ(night.enemies[0].kind, 1);
    }
  }
}

TEST_F(SurvivalActsTest, LayPutsARowOfRestingPickupsAndTwoBits) {
  const glm::vec3 feet = game.player->body.position;
  night.Act("lay");
  ASSERT_EQ(night.pickups.size(), 7u);
  // Each pair is kind and weapon. The first four are ammunition (kind 0) for weapons 1, 3, 2 and
  // 4, then come health, flare and pipe. The order matters because the index also gives the place
  // in the row.
  const std::uint8_t kinds[7][2] = {{0, 1}, {0, 3}, {0, 2}, {0, 4}, {1, 1}, {4, 1}, {3, 1}};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const Pickup& p = night.pickups[i];
    EXPECT_EQ(p.kind, kinds[i][0]);
    EXPECT_EQ(p.weapon, kinds[i][1]);
    // With the feet at x -1 the row starts at -2.2 and its seventh pickup lies at -2.2 + 6 * 0.42
    // = 0.32, all of them at z 101.7.
    EXPECT_NEAR(p.position.x, feet.x - 1.2f + 0.42f * static_cast<float>(i), 1e-4f);
    EXPECT_NEAR(p.position.z, feet.z + 1.7f, 1e-4f);
    EXPECT_NEAR(p.position.y, 0.0f, 1e-3f);  // the street's ground
    EXPECT_EQ(p.velocity, glm::vec3(0.0f));
    EXPECT_TRUE(p.landed);
    EXPECT_GE(p.lifetime, 1e9f);
  }
  ASSERT_EQ(night.bits.size(), 2u);
  EXPECT_EQ(night.bits[0].kind, 0);
  EXPECT_EQ(night.bits[1].kind, 1);
  EXPECT_NEAR(night.bits[0].position.x, feet.x - 0.6f, 1e-4f);
  EXPECT_NEAR(night.bits[1].position.x, feet.x - 0.48f, 1e-4f);
  EXPECT_NEAR(night.bits[0].position.y, feet.y + 0.02f, 1e-4f);
  EXPECT_NEAR(night.bits[0].position.z, feet.z + 1.2f, 1e-4f);
  EXPECT_NE(night.bits[0].id, night.bits[1].id);
  EXPECT_GE(night.bits[0].lifetime, 1e9f);

  // With eight ammunition pickups lying about, only health, flare and pipe.
  night.pickups.clear();
  night.bits.clear();
  for (int i = 0; i < 8; ++i) night.AddPickup(feet + glm::vec3(0.0f, 0.0f, -5.0f), 0, 1);
  ASSERT_EQ(night.pickups.size(), 8u);
  // A copy, not a reference: the act adds to the same vector, and the old positions are needed
  // afterwards to show that the eight pickups were not moved.
  const std::vector<Pickup> before = night.pickups;
  night.Act("lay");
  ASSERT_EQ(night.pickups.size(), 11u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(night.pickups[i].position, before[i].position);
  EXPECT_EQ(night.pickups[8].kind, 1);
  EXPECT_EQ(night.pickups[9].kind, 4);
  EXPECT_EQ(night.pickups[10].kind, 3);
}

TEST_F(SurvivalActsTest, WaveWordsSetTheNextWave) {
  struct Case {
    const char* act;
    std::int32_t wave, lampsOut;
    float north, lateNight;
  };
  // "wave=N" stores N - 1, because the night then counts up to N: 151 gives 150. Numbers below 1
  // count as 1, hence 0 for the first three. The later the wave, the smaller `north` gets, from
  // 189 through 119 to 70.
  const Case cases[] = {
      {"wave=0", 0, 0, 189.0f, 0.0f},
      {"wave=1", 0, 0, 189.0f, 0.0f},
      {"wave=-4", 0, 0, 189.0f, 0.0f},
      {"wave=151", 150, 5, 119.0f, 1.0f},
      // Held to a million, so the wave's sums cannot overflow.
      {"wave=99999999999", 999'999, 5, 70.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.act);
    // Put back to 5 for each case, so the 0.01 found below comes from this act and not from the
    // one before.
    night.countdown = 5.0f;
    night.Act(c.act);
    EXPECT_EQ(night.wave, c.wave);
    EXPECT_FLOAT_EQ(night.countdown, 0.01f);
    EXPECT_EQ(night.lampsOut, c.lampsOut);
    EXPECT_FLOAT_EQ(night.north, c.north);
    EXPECT_FLOAT_EQ(night.lateNight, c.lateNight);
  }
}

TEST_F(SurvivalActsTest, WeaponWordsGiveAFullGunInHand) {
  struct Case {
    const char* act;
    std::uint8_t slot;
  };
  // The slot is held to the table, 0 to 5: 9 becomes 5 and -1 becomes 0.
  for (const Case& c : {Case{"weapon=9", 5}, Case{"weapon=-1", 0}, Case{"weapon=3", 3}}) {
    SCOPED_TRACE(c.act);
    // The slot is emptied first, so ownership, clip and reserve can all be credited to the act.
    night.weapons[c.slot] = {};
    night.Act(c.act);
    EXPECT_TRUE(night.weapons[c.slot].owned);
    EXPECT_EQ(night.weapons[c.slot].clip, night.WeaponStats(c.slot).capacity);
    EXPECT_EQ(night.weapons[c.slot].reserve, SurvivalNight::WeaponInfo(c.slot).startRounds);
    EXPECT_EQ(night.weapon, c.slot);
  }
}

TEST_F(SurvivalActsTest, HurtHitsFromAheadOfTheView) {
  night.playerHits.clear();
  night.hp = 100.0f;
  // The view before the blow (which kicks and shakes it).
  Camera view;
  game.ViewCamera(view, false);
  const glm::vec3 ahead = view.position + 2.0f * view.Forward();
  night.Act("hurt=30");
  ASSERT_EQ(night.playerHits.size(), 1u);
  EXPECT_FLOAT_EQ(night.playerHits[0].amount, 30.0f);
  EXPECT_NEAR(glm::distance(night.playerHits[0].from, ahead), 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(night.hp, 70.0f);
  night.Act("unhurt");
  // With "unhurt" on, the same blow leaves the 70 from before.
  night.Act("hurt=30");
  EXPECT_FLOAT_EQ(night.hp, 70.0f);
}

TEST_F(SurvivalActsTest, DropPutsAGunPickupAndThePlayerOnIt) {
  PlacePlayer({-1.0f, 0.0f, 100.0f}, 0.0f);  // heading 0: facing +z
  // The form is slot, then metres ahead and metres to the side. From (-1, 100) the gun lands at x
  // -1 + 1 = 0 and z 100 + 2 = 102.
  night.Act("drop=3@2,1");
  ASSERT_EQ(night.pickups.size(), 1u);
  // This reference must not be used after the second drop, which adds to the vector and may move
  // its elements.
  const Pickup& p = night.pickups[0];
  EXPECT_EQ(p.kind, 2);
  EXPECT_EQ(p.weapon, 3);
  // 2 m along (sin 0, cos 0) and 1 m along (cos 0, -sin 0).
  EXPECT_NEAR(p.position.x, 0.0f, 1e-4f);
  EXPECT_NEAR(p.position.z, 102.0f, 1e-4f);
  EXPECT_EQ(p.velocity, glm::vec3(0.0f));
  EXPECT_TRUE(p.landed);
  const glm::vec3 feet = game.player->body.position;
  EXPECT_NEAR(feet.x, 0.0f, 1e-4f);
  EXPECT_NEAR(feet.z, 102.0f, 1e-4f);
  EXPECT_NEAR(feet.y, p.position.y + 0.05f, 1e-4f);
  EXPECT_NEAR(game.player->Heading(), game.StreetHeading(), 1e-5f);
  // Without "@", 1 m straight ahead; a slot beyond the table is the last.
  night.Act("drop=9");
  ASSERT_EQ(night.pickups.size(), 2u);
  EXPECT_EQ(night.pickups[1].weapon, 5);
  // The first drop moved the player to z 102, so 1 m further on is 103.
  EXPECT_NEAR(night.pickups[1].position.z, 103.0f, 1e-4f);
}

TEST_F(SurvivalActsTest, NumbersAndCards) {
  night.offerCards = 3;
  // Cards count from 0, so with three on offer the last is "pick=2".
  night.Act("pick=3");
  EXPECT_EQ(night.offerCards, 3);  // no fourth card
  // The boon number is held to 19, written to the first card and taken in the same call, which
  // closes the offer.
  night.Act("boon=25");
  EXPECT_EQ(night.hud.offerBoons[0], 19);
  EXPECT_EQ(night.offerCards, 0);  // taken at once
  // The start values differ from the results expected first, so an act that did nothing would be
  // noticed.
  night.flares = 4;
  night.fear = 0.5f;
  night.missionOverride = 2;
  night.Act("flares=-2");
  EXPECT_EQ(night.flares, 0);
  night.Act("flares=6");
  EXPECT_EQ(night.flares, 6);
  night.Act("fear=2");
  EXPECT_FLOAT_EQ(night.fear, 1.0f);
  night.Act("fear=-1");
  EXPECT_FLOAT_EQ(night.fear, 0.0f);
  night.Act("fear=0.25");
  EXPECT_FLOAT_EQ(night.fear, 0.25f);
  night.Act("mission=7");
  EXPECT_EQ(night.missionOverride, 5);
  night.Act("mission=0");
  EXPECT_EQ(night.missionOverride, 0);
}

TEST_F(SurvivalActsTest, ClipEmptiesTheGunAndLocksTheHandgunsSlide) {
  night.weapon = 1;
  // The fields are owned, clip and reserve. A negative clip is held to 0, which also empties the
  // chamber and locks the slide of the gun in slot 1. Rounds put into an empty gun, as for slot 2
  // below, chamber one.
  night.weapons[1] = {true, 15, 30};
  night.slideLocked = false;
  night.Act("clip=-5");
  EXPECT_EQ(night.weapons[1].clip, 0);
  EXPECT_FALSE(night.chambered);
  EXPECT_TRUE(night.slideLocked);
  night.weapon = 2;
  night.weapons[2] = {true, 0, 10};
  night.Act("clip=4");
  EXPECT_EQ(night.weapons[2].clip, 4);
  EXPECT_TRUE(night.chambered);
}

TEST_F(SurvivalActsTest, LookStagesThePlayerBeforeTheTasksThing) {
  test::LogCapture log;
  night.tasks.task = SurvivalTask{};
  const glm::vec3 feet = game.player->body.position;
  night.Act("look=2,90");  // no task spot: nothing
  EXPECT_EQ(game.player->body.position, feet);
  EXPECT_FALSE(log.Contains("looking at"));

  night.tasks.task.kind = TaskKind::Fuse;
  night.tasks.task.things = {{0.0f, 0.0f, 110.0f}};
  night.tasks.task.facing = {0.0f, 0.0f, 1.0f};
  night.Act("look=2,90");
  // The facing (0, 1) turned by 90 degrees is (1, 0): 2 m along +x.
  const glm::vec3 at = game.player->body.position;
  EXPECT_NEAR(at.x, 2.0f, 1e-4f);
  EXPECT_NEAR(at.z, 110.0f, 1e-4f);
  EXPECT_TRUE(log.Contains("survival: looking at the task's thing at 0.0 0.0 110.0 from 2.0 0.0 110.0")) << log.Text();
  // The view looks back at the thing (toward -x) and down to it from 1.6 m.
  Camera view;
  game.ViewCamera(view, false);
  const glm::vec3 f = view.Forward();
  EXPECT_LT(f.x, -0.7f);
  EXPECT_NEAR(f.z, 0.0f, 1e-3f);
  // The pitch follows from 1.6 m of eye height over 2 m of distance, about -0.67 rad. Its cosine
  // is about 0.78, which is why the forward x is tested against -0.7 and not -1.
  EXPECT_NEAR(game.player->viewPitch, std::atan2(-1.6f, 2.0f), 1e-4f);

  // Kind 3 looks from the player's side of the thing.
  night.tasks.task.kind = TaskKind::Fragments;
  PlacePlayer({0.0f, 0.0f, 100.0f}, 0.0f);
  night.Act("look=3");
  // The player at z 100 stands short of the thing at 110, so 3 m on that side is 107. Going by the
  // facing, still (0, 0, 1), would have given 113.
  EXPECT_NEAR(game.player->body.position.z, 107.0f, 1e-4f);
}

TEST_F(SurvivalActsTest, SpawnRaisesAnEnemyWhereTheActSays) {
  Bodies(true, false);
  PlacePlayer({-1.0f, 0.0f, 100.0f}, 0.0f);
  // A view yaw of 0 looks toward -z, while a body heading of 0 faces +z. The spawn follows the
  // view, so 8 m ahead is z 92 and not 108.
  game.player->viewYaw = 0.0f;  // looking down the street (-z)
  night.enemiesLeft = 3;
  night.Act("spawn=0@8,0");
  ASSERT_EQ(night.enemies.size(), 1u);
  EXPECT_EQ(night.enemies[0].kind, 0);
  EXPECT_NEAR(night.enemies[0].position.x, -1.0f, 1e-3f);
  EXPECT_NEAR(night.enemies[0].position.z, 92.0f, 1e-3f);
  EXPECT_FALSE(night.fixedSpawn);
  EXPECT_EQ(night.enemiesLeft, 2);  // a wave enemy

  // "~": uncounted, its affix bits kept, 20 to 33 m away.
  Bodies(true, true);
  // Here the number after "~" is the affix, not a distance. `enemiesLeft` stays at 2, whereas the
  // spawn with "@" took one from it.
  night.Act("spawn=5~3");
  ASSERT_EQ(night.enemies.size(), 2u);
  const Enemy& giant = night.enemies[1];
  EXPECT_EQ(giant.kind, 5);
  EXPECT_EQ(giant.affix, 3);
  // Height is left out: the distance is measured on the ground from where the player was placed.
  const float away = glm::distance(glm::vec2(giant.position.x, giant.position.z), glm::vec2(-1.0f, 100.0f));
  EXPECT_GE(away, 20.0f - 1e-3f);
  EXPECT_LE(away, 33.0f + 1e-3f);
  EXPECT_EQ(night.enemiesLeft, 2);
}

// A number that is not finite makes its act do nothing.
TEST_F(SurvivalActsTest, NumbersThatAreNotFiniteDoNothing) {
  Bodies(true, true);
  const char* acts[] = {"hurt=nan", "hurt=inf", "hurt=-inf", "look=nan,0", "look=2,inf", "spawn=0@inf,0",
                        "spawn=0@8,nan", "drop=1@nan", "drop=1@1,inf", "fear=nan"};
  // The task gives "look" a thing to stage, and the bodies above give "spawn" something to raise.
  // Without them these acts could do nothing for another reason, and the bad number would not be
  // what is tested.
  night.tasks.task.kind = TaskKind::Fuse;
  night.tasks.task.things = {{0.0f, 0.0f, 110.0f}};
  for (const char* act : acts) {
    SCOPED_TRACE(act);
    night.hp = 100.0f;
    night.fear = 0.5f;
    night.playerHits.clear();
    const glm::vec3 feet = game.player->body.position;
    const float yaw = game.player->viewYaw;
    night.Act(act);
    EXPECT_EQ(night.hp, 100.0f);
    EXPECT_TRUE(night.playerHits.empty());
    EXPECT_EQ(night.fear, 0.5f);
    EXPECT_EQ(game.player->body.position, feet);
    EXPECT_EQ(game.player->viewYaw, yaw);
    EXPECT_TRUE(night.enemies.empty());
    EXPECT_TRUE(night.pickups.empty());
    EXPECT_FALSE(night.fixedSpawn);
  }
}

TEST_F(SurvivalActsTest, TimedEntriesRunOnceEachWhenTheirTimeComes) {
  // The entries are deliberately out of time order: the one for 10 stands first and must not keep
  // the two for 1 from running. The last field marks an entry as done.
  night.script = {{10.0f, "wave", false}, {1.0f, "hold", false}, {1.0f, "fire", false}};
  test::LogCapture log;
  std::uint32_t pressed = 0;
  night.aliveTime = 0.5f;
  night.RunScript(pressed);
  EXPECT_TRUE(log.LinesStartingWith("survival: script").empty());
  night.aliveTime = 1.25f;
  night.RunScript(pressed);
  EXPECT_EQ(pressed, 0x1u);  // the scripted press counts on this tick
  EXPECT_FLOAT_EQ(night.countdown, 1000000.0f);
  night.aliveTime = 12.0f;
  pressed = 0;
  // The second call at the same time must add nothing: "wave" is logged once, and "fire", done at
  // 1.25, does not press again. The log carries the time at which an entry ran, so 12.00 and not
  // 10.00.
  night.RunScript(pressed);
  night.RunScript(pressed);
  EXPECT_EQ(pressed, 0u);
  EXPECT_FLOAT_EQ(night.countdown, 0.01f);
  EXPECT_EQ(log.LinesStartingWith("survival: script"),
            (std::vector<std::string>{"survival: script 1.25 hold", "survival: script 1.25 fire",
                                      "survival: script 12.00 wave"}));
}

// The variable is read when the night object is made: its entries in time
// order, whatever their order in the variable.
TEST(SurvivalActsScript, TheVariableIsReadInTimeOrder) {
  // In this style the child process starts the test program afresh and runs this test in it,
  // rather than going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The variable is set in the child, so other tests never see it. The child reports through its
  // exit code, because a failed expectation there would not reach the parent. Of the four entries
  // "x" has no time and is dropped, the double space does no harm, and 10 sorts last.
  EXPECT_EXIT(
      {
        ::setenv("HV_SURVIVAL_SCRIPT", "10:wave 1:hold  x 1.5:fire+", 1);
        test::NightStreet street;
        const SurvivalNight& night = street.Night();
        const bool ok = night.script.size() == 3 && night.script[0].act == "hold" && night.script[0].time == 1.0f &&
                        night.script[1].act == "fire+" && night.script[1].time == 1.5f &&
                        night.script[2].act == "wave" && night.script[2].time == 10.0f;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv::game
