// The survival night's tick on the test street: its order, the catch and
// wake-up outcomes, the countdown ticks, the blackout, the event levels, a
// cleared wave's rewards, the daily goal, the HUD snapshot and the enemy
// profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/local_date.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/survival_boons.h"
#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"
#include "support/game/running_demos.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

// Drives a night through Update one sixtieth of a second at a time and checks what each tick
// leaves behind: public fields, the names in tickSteps, the recorded audio calls and the log
// lines. Most tests start a night through the fixture, overwrite the fields that set up one
// situation, tick once or more and compare. A value set during a tick is often worn down by that
// same tick's timers, so many expected numbers are a start value less one tick's share. Table
// tests run their cases on one street, so a case must write again whatever the case before it
// could have left in the game or the profile.
constexpr float kTick = 1.0f / 60.0f;

using Steps = std::vector<std::string_view>;

// GoogleTest builds a new fixture for each TEST_F, so nothing carries over between tests. Within
// one test the street, the player and the survival profile live on from case to case.
class SurvivalTickTest : public ::testing::Test {
 protected:
  // A night started on the street at difficulty 1, the player at z 60.
  SurvivalNight& Started() {
    SurvivalNight& night = street.Night();
    game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
    night.Start(0, 1, NightStart::FirstWave);
    return night;
  }
  // A started night fighting wave `wave` with nothing left to spawn.
  SurvivalNight& Fighting(std::int32_t wave) {
    // Sets the wave by hand after Start. With enemiesLeft at 0 and nobody standing, the very next
    // tick clears the wave, so a test that wants the fight to go on has to leave something,
    // usually enemiesLeft = 1 or more.
    SurvivalNight& night = Started();
    night.waveState = WaveState::Fighting;
    night.wave = wave;
    // The plan carries its own wave number, kept equal to the night's here so that the two never
    // disagree in a test.
    night.wavePlan.wave = wave;
    night.enemiesLeft = 0;
    return night;
  }
  // Passes the fixture's input and camera on each tick, so a button set in input stays down until
  // the test resets it. The night's tickSteps and tickSoundSets describe a single tick: after
  // several ticks just the last one can be read from them.
  void Tick(SurvivalNight& night, int ticks = 1) {
    for (int i = 0; i < ticks; ++i) night.Update(kTick, input, camera);
  }
  std::size_t Events(std::string_view name) const {
    // Compares whole lines, so an event whose name merely begins with this one is not counted. The
    // count runs from the last time audio.calls was cleared.
    const std::string line = "PostEvent " + std::string(name);
    return static_cast<std::size_t>(std::count(street.audio.calls.begin(), street.audio.calls.end(), line));
  }
  // Builds an enemy that counts as living, at full health of 100. The id is the caller's choice
  // and matters where a test names the catcher by it.
  static SurvivalNight::Enemy Standing(std::uint32_t id, glm::vec3 position, std::uint8_t kind = 0) {
    SurvivalNight::Enemy e;
    e.id = id;
    e.kind = kind;
    e.position = position;
    e.hp = e.maxHp = 100.0f;
    e.state = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Approaching);
    return e;
  }
  // Changes the state alone: the enemy stays in the list with its health and position, which is
  // how the tests tell a fallen enemy from a removed one.
  static void PutDown(SurvivalNight::Enemy& e) { e.state = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Dead); }

  test::NightStreet street;
  // A reference into street, so it must stay declared after it: members are initialised in the
  // order they are declared.
  Game& game = street.game;
  InputState input;
  Camera camera;
};

// ---- the order

const Steps kPlayerSteps{"UpdatePlayer"};
// Expected for a player on his feet; the fallen player's tick below goes without them.
const Steps kStandingSteps{"UpdateMelee", "UpdateFlareThrow", "UpdateFlashlightReach"};
// Expected whether the player stands or has fallen, and in this order, after the player's own
// steps and before those of the wave.
const Steps kStreetSteps{"UpdateFlares",      "UpdateTask",       "UpdateLampSupply", "UpdateDarkCount",
                         "UpdateNotices",     "UpdateFear",        "UpdateLampOutage", "UpdateHouseRadio",
                         "UpdateRadioVoice",  "UpdateStreetLimits"};
// Comes after the wave's own steps, so it closes the tick in each of the three lists checked
// below.
const Steps kLastSteps{"UpdatePickups"};

// Takes pointers because an initializer_list would copy each vector. The string_views it gathers
// point at literals and so outlive the lists.
Steps Join(std::initializer_list<const Steps*> parts) {
  Steps out;
  for (const Steps* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

TEST_F(SurvivalTickTest, ATickRunsItsStepsInOrder) {
  SurvivalNight& night = Started();
  // The steps between the street and the pickups depend on the wave's state: the countdown runs
  // the tolls alone, a fight adds the director and the boss after them.
  const Steps tolls{"UpdateTolls"}, fighting{"UpdateTolls", "UpdateDirector", "UpdateBoss"};
  Tick(night);
  EXPECT_EQ(night.tickSteps, Join({&kPlayerSteps, &kStandingSteps, &kStreetSteps, &tolls, &kLastSteps}));

  night.waveState = WaveState::Fighting;
  // Something left to spawn keeps the wave from being cleared in this tick, which would add the
  // clear's own steps to the list.
  night.enemiesLeft = 3;
  Tick(night);
  EXPECT_EQ(night.tickSteps, Join({&kPlayerSteps, &kStandingSteps, &kStreetSteps, &fighting, &kLastSteps}));

  // A fallen player neither fights nor counts alive time.
  night.dead = true;
  // Besides the standing steps, the tolls drop out too: the expected list has nothing between the
  // street's steps and the pickups.
  night.waveState = WaveState::Fallen;
  const float alive = night.aliveTime;
  Tick(night);
  EXPECT_EQ(night.tickSteps, Join({&kPlayerSteps, &kStreetSteps, &kLastSteps}));
  EXPECT_EQ(night.aliveTime, alive);
}

TEST_F(SurvivalTickTest, DuringTheCatchDemoOnlyTheClockRuns) {
  SurvivalNight& night = Started();
  // A running catch demo is what holds the catch open. In the tests further down caught is set
  // without one, and the first tick settles the catch.
  test::AddRunningDemo(*game.demos, test::StartedDemo(kCatchDemo, 10.0));
  night.caught = true;
  // A banner time well above 0 would show a timer running; it has to come out at exactly 2 after
  // three ticks.
  night.hud.bannerTime = 2.0f;
  const float clock = night.clock, alive = night.aliveTime;
  Tick(night, 3);
  // The clock still gains 3/60 = 0.05 s, while the alive time compared on the next line stands
  // still.
  EXPECT_FLOAT_EQ(night.clock, clock + 3 * kTick);
  EXPECT_EQ(night.aliveTime, alive);
  EXPECT_TRUE(night.tickSteps.empty());
  EXPECT_EQ(night.hud.bannerTime, 2.0f);
  EXPECT_TRUE(night.caught);
}

TEST_F(SurvivalTickTest, TheIdleNightIsNotTicked) {
  // Start is deliberately not called, so the night is idle: Update must return before it moves the
  // clock or records a step.
  SurvivalNight& night = street.Night();
  Tick(night);
  EXPECT_EQ(night.clock, 0.0f);
  EXPECT_TRUE(night.tickSteps.empty());
}

// ---- the ghost's catch

TEST_F(SurvivalTickTest, ASurvivedCatchLeavesAFifthOrAtLeast18) {
  struct Case {
    float maxHp, hp, damage, left;
  };
  // A catchDamage of 0 sets health to a fifth of the maximum, while one above 0 is taken off the
  // current health; either result is held at 18 or more. So 100 / 5 = 20, 60 / 5 = 12 becomes 18,
  // 30 - 50 = -20 becomes 18, and 80 - 30 = 50 stays.
  const Case cases[] = {
      {100.0f, 100.0f, 0.0f, 20.0f},  // a fifth of the maximum
      {60.0f, 60.0f, 0.0f, 18.0f},    // a fifth is 12: 18 at least
      {100.0f, 30.0f, 50.0f, 18.0f},  // more damage than health
      {100.0f, 80.0f, 30.0f, 50.0f},  // the damage taken off
  };
  for (const Case& c : cases) {
    SurvivalNight& night = Fighting(7);
    night.enemiesLeft = 2;  // not cleared meanwhile
    night.maxHp = c.maxHp;
    night.hp = c.hp;
    // No catch demo is running, so the tick below takes the scene as over and settles the catch at
    // once.
    night.caught = true;
    night.catchLethal = false;
    night.catchDamage = c.damage;
    night.catchPos = {0.0f, 0.0f, 60.0f};
    night.catchYaw = 0.5f;
    // Looking up or down beforehand, so that the pitch of 0 checked after the tick must come from
    // the catch's end.
    game.player->viewPitch = 0.4f;
    test::LogCapture log;
    Tick(night);
    EXPECT_EQ(night.hp, c.left) << c.maxHp << " " << c.hp << " " << c.damage;
    EXPECT_EQ(night.catchDamage, 0.0f);
    EXPECT_FALSE(night.caught);
    EXPECT_FALSE(night.dead);
    // Set to 1 and then faded at 1.5 per second within the same tick: 1 - 1.5 / 60 = 0.975.
    EXPECT_NEAR(night.hud.hurtPulse, 1.0f - 1.5f * kTick, 1e-6f);  // faded by the tick's timers
    // 0.7 less 2.8 / 60, about 0.653.
    EXPECT_FLOAT_EQ(night.shake, 0.7f - 2.8f * kTick);  // the player's step already eased it
    EXPECT_EQ(game.player->viewPitch, 0.0f);
    EXPECT_EQ(game.fade.mode, 1);
    // The full 0.85 is still there: the night's own tick starts this fade but does not run it
    // down.
    EXPECT_FLOAT_EQ(game.fade.remaining, 0.85f);
    // Comparing the whole vector also proves that no other sound set was asked for in this tick.
    EXPECT_EQ(night.tickSoundSets, std::vector<std::uint8_t>{23});
    EXPECT_NEAR(game.player->body.position.z, 60.0f, 1e-4f);
    EXPECT_EQ(log.LinesStartingWith("survival: survived"),
              std::vector<std::string>{fmt::format("survival: survived Nerith's catch on wave 7 ({:.0f} hp left)", c.left)});
  }
}

TEST_F(SurvivalTickTest, ASurvivedCatchPushesTheEnemiesAroundOutOfItsRing) {
  SurvivalNight& night = Fighting(4);
  night.catchLethal = false;
  night.caught = true;
  night.catchPos = {-1.0f, 0.0f, 60.0f};
  // A heading is needed for an enemy standing exactly on the catch point, where the offset between
  // the two gives no direction. A quarter turn makes the heading +x and so tells it apart from the
  // default of +z.
  night.catchYaw = 1.5707963f;  // along +x
  // A wall 0.3 m west of the third enemy (clear of its body), 3 m high.
  street.AddToCollision({{{-6.5f, 0.0f, 55.0f}, {-6.3f, 3.0f, 65.0f}}});
  // The distances are measured from the catch point at (-1, 60), and a pushed enemy ends 5.5 m
  // from it along its own direction.
  night.enemies = {Standing(1, {-1.0f, 0.0f, 60.0f}),   // on the catch: along its heading
                   Standing(2, {-1.0f, 0.0f, 62.0f}),   // 2 m north: to 5.5 m north
                   Standing(3, {-6.0f, 0.0f, 60.0f}),   // 5 m west behind the wall: kept
                   Standing(4, {-1.0f, 0.0f, 67.0f}),   // 7 m off: untouched
                   Standing(5, {-1.0f, 0.0f, 58.0f})};  // 2 m south
  // A running stun on the enemy outside the ring shows that its timer just goes on, rather than
  // being raised to the 2 s the near ones get.
  night.enemies[3].stunTime = 0.5f;
  PutDown(night.enemies[4]);  // a falling one is left lying
  night.enemiesLeft = 1;
  Tick(night);
  ASSERT_EQ(night.enemies.size(), 5u);
  // Pushed along the heading from the catch point: -1 + 5.5 = 4.5, with z unchanged.
  EXPECT_NEAR(night.enemies[0].position.x, 4.5f, 1e-4f);
  EXPECT_NEAR(night.enemies[0].position.z, 60.0f, 1e-4f);
  // The offset points along +z, so 60 + 5.5 = 65.5.
  EXPECT_NEAR(night.enemies[1].position.z, 65.5f, 1e-4f);
  // 5.5 m west of the catch point would be x -6.5, on the wall's far face. The push is dropped as
  // a whole, not shortened, but the loop below shows that this enemy is stunned like the others.
  EXPECT_EQ(night.enemies[2].position, glm::vec3(-6.0f, 0.0f, 60.0f));
  EXPECT_EQ(night.enemies[3].position, glm::vec3(-1.0f, 0.0f, 67.0f));
  EXPECT_EQ(night.enemies[4].position, glm::vec3(-1.0f, 0.0f, 58.0f));
  // The enemies' own tick follows the catch's in the same tick.
  for (int i : {0, 1, 2}) {
    // The catch gives 2 s and the same tick may already take 1/60 off, hence a lower bound of
    // about 1.983 with a little room for rounding.
    EXPECT_GE(night.enemies[i].stunTime, 2.0f - kTick - 1e-5f) << i;
    EXPECT_GE(night.enemies[i].attackCooldown, 2.0f - kTick - 1e-5f) << i;
  }
  // Only its ordinary countdown: 0.5 - 1/60, with nothing added by the catch.
  EXPECT_FLOAT_EQ(night.enemies[3].stunTime, 0.5f - kTick);
}

TEST_F(SurvivalTickTest, CatchPushesStayOnTheStreet) {
  struct Case {
    glm::vec3 catchPos, enemy;
    glm::vec3 pushed;
  };
  // Without the limits the three would land 5.5 m out, at x -20.5, z 18.5 and z 193.5. They are
  // held at x -18.5, z 23 and z 189 instead.
  const Case cases[] = {
      {{-15.0f, 0.0f, 60.0f}, {-16.0f, 0.0f, 60.0f}, {-18.5f, 0.0f, 60.0f}},  // west edge
      {{0.0f, 0.0f, 24.0f}, {0.0f, 0.0f, 23.5f}, {0.0f, 0.0f, 23.0f}},         // south edge
      {{0.0f, 0.0f, 188.0f}, {0.0f, 0.0f, 188.5f}, {0.0f, 0.0f, 189.0f}},      // the north limit
  };
  for (const Case& c : cases) {
    SurvivalNight& night = Fighting(4);
    night.enemiesLeft = 1;
    night.catchLethal = false;
    night.caught = true;
    // The ring is centred on this point, away from where the player was warped to, so each case
    // can be played at its own edge.
    night.catchPos = c.catchPos;
    night.enemies = {Standing(1, c.enemy)};
    Tick(night);
    EXPECT_NEAR(night.enemies[0].position.x, c.pushed.x, 1e-4f) << c.enemy.x << " " << c.enemy.z;
    EXPECT_NEAR(night.enemies[0].position.z, c.pushed.z, 1e-4f) << c.enemy.x << " " << c.enemy.z;
  }
}

TEST_F(SurvivalTickTest, TheCatcherLeavesOrABossComesBack) {
  struct Case {
    bool lethal, boss;
    bool kept;
  };
  // The catcher stays in one case alone, a boss after a survived catch. A lethal catch takes it
  // off the street, boss or not, and an ordinary catcher leaves either way.
  const Case cases[] = {{false, false, false}, {false, true, true}, {true, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    SurvivalNight& night = Fighting(9);
    night.enemiesLeft = 1;
    night.caught = true;
    night.catchLethal = c.lethal;
    night.catchCause = 4;
    // The catcher is found by id, not by index: it is the second of the three enemies below.
    night.catcherId = 7;
    night.catchPos = {0.0f, 0.0f, 60.0f};
    // The other two stand 30 m and 35 m off, outside the ring, one on each side of the catcher in
    // the list. The ids left afterwards show that the right one was removed and the order kept.
    night.enemies = {Standing(3, {0.0f, 0.0f, 90.0f}), Standing(7, {0.0f, 0.0f, 61.0f}, 4),
                     Standing(9, {0.0f, 0.0f, 95.0f})};
    night.enemies[1].boss = c.boss;
    night.enemies[1].poseSlot = 5;
    // The slot is marked as taken by hand because the enemy was put into the list directly; the
    // removal then has something to give back.
    night.poseSlotUsed[5] = 1;
    const float clock = night.clock;
    Tick(night);
    // The boss's return is seen through the step it records, since where it comes back is not what
    // this test is about.
    const bool vanished = std::find(night.tickSteps.begin(), night.tickSteps.end(), "VanishAndReturn") !=
                          night.tickSteps.end();
    EXPECT_EQ(vanished, c.kept);
    if (c.kept) {
      ASSERT_EQ(night.enemies.size(), 3u);
      // The catch sets 2.5 s and the enemies' part of the same tick takes 1/60 off.
      EXPECT_FLOAT_EQ(night.enemies[1].attackCooldown, 2.5f - kTick);
    } else {
      ASSERT_EQ(night.enemies.size(), 2u);
      EXPECT_EQ(night.enemies[0].id, 3);
      EXPECT_EQ(night.enemies[1].id, 9);
      EXPECT_EQ(night.poseSlotUsed[5], 0);
      // A freed pose slot may not be used again for one second. The second counts from the clock
      // after this tick's advance, hence clock + kTick + 1.
      EXPECT_FLOAT_EQ(night.poseSlotFreeAt[5], clock + kTick + 1.0f);
    }
    if (c.lethal) {
      EXPECT_TRUE(night.dead);
      // The cause is carried over from catchCause. It is checked for a lethal catch alone.
      EXPECT_EQ(night.cause, 4);
      EXPECT_EQ(night.waveState, WaveState::Fallen);
      EXPECT_EQ(night.deathFall, 1.0f);
      EXPECT_EQ(game.fade.mode, 3);  // faded out at once
      EXPECT_EQ(night.hp, 0.0f);
    }
  }
}

TEST_F(SurvivalTickTest, ACatcherGoneMeanwhileTouchesNoEnemy) {
  SurvivalNight& night = Fighting(9);
  night.enemiesLeft = 1;
  night.caught = true;
  night.catchLethal = false;
  // No enemy in the list has this id, as when the catcher was removed before its scene ended. The
  // lookup must then leave the list alone, while the player still pays with health: 100 / 5 = 20.
  night.catcherId = 40;
  night.catchPos = {0.0f, 0.0f, 60.0f};
  night.enemies = {Standing(3, {0.0f, 0.0f, 90.0f})};
  Tick(night);
  EXPECT_EQ(night.enemies.size(), 1u);
  EXPECT_EQ(night.hp, 20.0f);
}

TEST_F(SurvivalTickTest, AGunLoadingShellsFiresWhatItHoldsAfterASurvivedCatchCutsTheLoadShort) {
  // Makes the catch demo known to the demo player, so that CatchPlayer below has a scene to start.
  test::IndexBareDemo(*game.demos, kCatchDemo);
  for (const std::uint8_t slot : {std::uint8_t{2}, std::uint8_t{4}}) {
    SCOPED_TRACE(slot == 2 ? "shotgun" : "rifle");
    SurvivalNight& night = Fighting(4);
    night.difficulty = 0;
    night.maxHp = night.hp = 100.0f;  // a survivable catch
    night.catchDemoReady = true;
    night.enemiesLeft = 1;
    night.enemies = {Standing(3, {0.0f, 0.0f, 90.0f})};
    // Owned, empty clip, five in reserve. One shell loaded and fired must therefore end at clip 0
    // and reserve 4.
    night.weapons[slot] = {true, 0, 5};
    night.SetWeapon(slot);
    // The selection just made would otherwise still be bringing the gun up while the reload is
    // asked for.
    night.swapTimer = 0.0f;
    // Loading from empty: the first shell in, the second on its way.
    night.StartReload();
    // Runs until the first shell is in. The limit of 600 ticks, ten seconds, turns a reload that
    // never loads into a failed assertion instead of an endless loop.
    for (int i = 0; i < 600 && night.weapons[slot].clip == 0; ++i) Tick(night);
    ASSERT_EQ(night.weapons[slot].clip, 1);
    // The timer must still be running here, or the catch would have no load to cut short and the
    // test would prove nothing.
    ASSERT_GT(night.reloadTimer, 0.0f);

    // The catcher is a temporary 0.9 m ahead of the player and is not in night.enemies, so this
    // also goes through the case of a catcher that is no longer on the street.
    night.CatchPlayer(Standing(40, game.player->body.position + glm::vec3(0.0f, 0.0f, 0.9f), 4));
    ASSERT_TRUE(night.caught);
    ASSERT_FALSE(night.catchLethal);
    // The load is cut when the catch begins, not when the player gets up again.
    EXPECT_EQ(night.reloadTimer, 0.0f);
    game.demos->demos.clear();  // the scene is over
    Tick(night);
    ASSERT_FALSE(night.caught);
    ASSERT_FALSE(night.dead);

    // The round in the gun leaves at the next press.
    night.handlingSoundsPlayed.clear();
    const std::int32_t fired = night.shotsFired;
    // Both the held buttons and the buttons newly pressed in this tick are set; input is cleared
    // after one tick so that the press does not repeat.
    input.survival = input.survival_pressed = survival_button::kFire;
    Tick(night);
    input = {};
    // Half a second with nothing pressed: enough to show that one press stays one shot and that
    // the reserve is not touched again.
    Tick(night, 30);
    EXPECT_EQ(night.weapons[slot].clip, 0);
    EXPECT_EQ(night.weapons[slot].reserve, 4);
    EXPECT_EQ(night.shotsFired, fired + 1);
    // A dry fire would mean that the cut-off load left the gun thinking it was empty although one
    // round was in it.
    EXPECT_EQ(std::count(night.handlingSoundsPlayed.begin(), night.handlingSoundsPlayed.end(), "dry_fire"), 0);
  }
}

// ---- the wake-up

TEST_F(SurvivalTickTest, TheWakeUpTurnsTheLightOnOnceAndStartsTheCountdown) {
  SurvivalNight& night = Started();
  // Drops the calls made while the night started, so that the light's events are counted from
  // here.
  street.audio.calls.clear();
  game.player->handyLightEnabled = 0;
  // One frame short of 740, the frame at which the light comes on; the first tick must therefore
  // do nothing.
  RunningDemo& demo = test::AddRunningDemo(*game.demos, test::StartedDemo(kWakeDemo, 739.0));
  night.waking = night.inDemo = true;
  night.wakeNotice = "pc_survival_wake";
  night.wakeNoticeArg = 3;
  night.wakeLock = true;
  // The lock is put in place beside its wakeLock flag, so that the end of the wake-up can be seen
  // to release both.
  game.player->padLocks.Set('B', "SurvivalWake", 3);
  // Differs from the 4 s that the end of the wake-up sets, so a countdown that ran on or was not
  // set again would show.
  night.countdown = 1.0f;

  Tick(night);
  EXPECT_TRUE(night.tickSteps.empty());  // the tick waits for the demo
  // The demo stands at frame 739 here; moving it to 740 by hand on the next line takes the place
  // of playing it.
  EXPECT_FALSE(night.wakeLightOn);
  demo.frame = 740.0;
  Tick(night);
  EXPECT_TRUE(night.wakeLightOn);
  EXPECT_EQ(game.player->handyLightEnabled, 1);
  EXPECT_EQ(Events("Play_sfx_light_on_01"), 1u);
  game.player->handyLightEnabled = 0;  // switched off again: the demo does not turn it on twice
  Tick(night);
  // Still one event although the lamp is off again: wakeLightOn remembers that the demo has
  // already switched it.
  EXPECT_EQ(Events("Play_sfx_light_on_01"), 1u);
  EXPECT_EQ(night.countdown, 1.0f);  // the tick waits

  // A finished demo ends the wake-up, and the same Update then runs the normal tick. That is why
  // the values below are already one tick old.
  demo.finished = true;
  test::LogCapture log;
  Tick(night);
  EXPECT_FALSE(night.waking);
  EXPECT_FALSE(night.inDemo);
  EXPECT_FALSE(night.wakeLock);
  EXPECT_FALSE(game.player->padLocks.Has('B', "SurvivalWake"));
  EXPECT_EQ(game.player->handyLightEnabled, 1);
  EXPECT_EQ(Events("Play_sfx_light_on_01"), 2u);  // the light was off at the end
  // The gun's rise is set to 0.85 and eased at 2.2 per second by this tick, giving about 0.813.
  EXPECT_FLOAT_EQ(night.swapTimer, 0.85f - 2.2f * kTick);  // and the gun starts coming up
  // Set to 4 s by the end of the wake-up, whatever stood there before, and run down by one tick.
  EXPECT_NEAR(night.countdown, 4.0f - kTick, 1e-5f);
  EXPECT_EQ(night.hud.banner, "pc_survival_wake");
  EXPECT_EQ(night.hud.bannerValue, 3);
  EXPECT_NEAR(night.hud.bannerTime, 3.0f - kTick, 1e-5f);
  EXPECT_EQ(log.LinesStartingWith("survival: wake"),
            std::vector<std::string>{"survival: wake-up complete, countdown started"});
  // Proof that the normal steps ran in the very Update that ended the demo, with no idle tick
  // between them.
  EXPECT_EQ(night.tickSteps.front(), "UpdatePlayer");
}

// ---- the countdown

TEST_F(SurvivalTickTest, TheCountdownTicksForFiveToOneOnly) {
  SurvivalNight& night = Started();  // 6 s to the first wave
  int ticks = 0;
  // The limit of 1000 ticks, about 16.7 s, keeps a countdown that never ends from hanging the
  // test.
  while (night.wave == 0 && ticks < 1000) {
    Tick(night);
    ++ticks;
  }
  EXPECT_EQ(night.wave, 1);
  // One sound each for 5, 4, 3, 2 and 1. The countdown starts at 6, so a sound on the first second
  // or at zero would make it six.
  EXPECT_EQ(Events("Play_sfx_digiclock_tick_solo"), 5u);
  // 6 s are 360 ticks. Two ticks are allowed because subtracting 1/60 over and over does not land
  // exactly on zero.
  EXPECT_NEAR(static_cast<float>(ticks) * kTick, 6.0f, 2 * kTick);
}

TEST_F(SurvivalTickTest, WithoutAudioTheNightsOwnTickSounds) {
  SurvivalNight& night = Started();
  // With no audio to post to, the countdown's sound is expected as a PlaySound2D step instead of
  // an event.
  game.SetAudio(nullptr);
  int own = 0;
  for (int i = 0; i < 6 * 60 + 2 && night.wave == 0; ++i) {
    Tick(night);
    // Summed tick by tick, since tickSteps holds the steps of the latest tick.
    own += static_cast<int>(std::count(night.tickSteps.begin(), night.tickSteps.end(), "PlaySound2D"));
  }
  EXPECT_EQ(own, 5);
  game.SetAudio(&street.audio);
}

TEST_F(SurvivalTickTest, CardsOnOfferHoldTheCountdown) {
  SurvivalNight& night = Started();
  night.offerCards = 3;
  // Two seconds would bring an unheld countdown from 6 to 4 and sound at least once. With cards on
  // offer it has to stay at exactly 6.
  Tick(night, 120);
  EXPECT_EQ(night.countdown, 6.0f);
  EXPECT_EQ(night.hud.countdown, 6.0f);
  EXPECT_EQ(Events("Play_sfx_digiclock_tick_solo"), 0u);
}

// ---- the blackout

TEST_F(SurvivalTickTest, TheBlackoutFallsAtItsTimeWithAFlareAndItsCues) {
  SurvivalNight& night = Fighting(5);
  night.enemiesLeft = 4;
  night.events = 0x01;
  // Measured in the wave's own time: the lights go out two seconds into the fight.
  night.blackoutAt = 2.0f;
  night.blackoutLength = 10.0f;
  test::LogCapture log;
  std::vector<std::pair<float, std::uint8_t>> cues;  // blackout clock, set
  bool fell = false;
  std::vector<Pickup> dropped;  // as the lights went out
  glm::vec3 feet{0.0f};
  // 16 s are enough for the whole course, which ends near 2 + 10 + 2.7 = 14.7 s; the break below
  // normally leaves the loop earlier.
  for (int i = 0; i < 16 * 60; ++i) {
    Tick(night);
    // Copied on the first dark tick, because the flare flies on and the pickups may change in
    // later ticks.
    if (!fell && night.blackoutClock >= 0.0f) {
      dropped = night.pickups;
      feet = game.player->body.position;
    }
    if (night.blackoutClock >= 0.0f) fell = true;
    // The sets are gathered on each tick together with the blackout's clock, as the list belongs
    // to one tick.
    for (std::uint8_t set : night.tickSoundSets)
      if (set >= 28 && set <= 30) cues.push_back({night.blackoutClock, set});  // not the flare's landing
    // A negative clock means no blackout. It is negative before the lights go out as well, so the
    // loop ends on it only once they have gone.
    if (fell && night.blackoutClock < 0.0f) break;
  }
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[0].second, 28);
  EXPECT_LE(cues[0].first, kTick + 1e-5f);
  EXPECT_EQ(cues[1].second, 29);
  EXPECT_NEAR(cues[1].first, 0.9f, kTick + 1e-4f);
  EXPECT_EQ(cues[2].second, 30);
  // The third cue comes 1.2 s after the blackout's length: 10 + 1.2 = 11.2.
  EXPECT_NEAR(cues[2].first, 11.2f, kTick + 1e-4f);
  EXPECT_NEAR(night.waveTime, 2.0f + 12.7f, 3 * kTick);  // ended just above length + 2.7
  // Reset to -1, so that the same blackout cannot fall a second time in this wave.
  EXPECT_EQ(night.blackoutAt, -1.0f);
  EXPECT_EQ(log.LinesStartingWith("survival: the street's lights"),
            std::vector<std::string>{"survival: the street's lights go out on wave 5 for 10 s"});
  EXPECT_EQ(log.LinesStartingWith("survival: warning"),
            std::vector<std::string>{"survival: warning pc_survival_omen_blackout"});
  // A flare came down 1.6 m ahead of the player (heading 0: +z); that
  // tick's flight carried it on from there.
  ASSERT_EQ(dropped.size(), 1u);
  const Pickup& flare = dropped[0];
  EXPECT_EQ(flare.kind, 4);
  EXPECT_EQ(flare.weapon, 1);
  const glm::vec3 drop = feet + glm::vec3(0.0f, 0.0f, 1.6f);
  // Taking one tick's flight off the position gives the point where the flare was dropped, which
  // lies 0.35 m from the spot ahead. The direction of that offset is left open, so the test
  // measures the distance alone.
  EXPECT_NEAR(std::hypot(flare.position.x - flare.velocity.x * kTick - drop.x,
                         flare.position.z - flare.velocity.z * kTick - drop.z),
              0.35f, 1e-3f);
}

TEST_F(SurvivalTickTest, AFlareComesOnlyWhileThePouchIsShort) {
  struct Case {
    std::int32_t flares;
    std::uint8_t pouch;
    bool dead;
    bool flare;
  };
  // The pouch holds 2 flares, and 3 with one rank of the pouch boon. One short of that brings a
  // flare, a full pouch does not, and a fallen player gets none even with no flares left.
  const Case cases[] = {{1, 0, false, true}, {2, 0, false, false}, {2, 1, false, true},
                        {3, 1, false, false}, {0, 0, true, false}};
  for (const Case& c : cases) {
    SurvivalNight& night = Fighting(5);
    night.enemiesLeft = 4;
    night.flares = c.flares;
    // Rank 14 in the boon table is the pouch; it is written directly, without taking a card.
    night.boonRanks[14] = c.pouch;
    night.dead = c.dead;
    // Due at once, so that a single tick shows both the blackout and the flare.
    night.blackoutAt = 0.0f;
    night.blackoutLength = 8.0f;
    night.events = 0x03;  // with fog: the fog's warning stands
    test::LogCapture log;
    Tick(night);
    // The lights go out in each case, also for the fallen player: the flare alone depends on the
    // pouch.
    EXPECT_EQ(night.blackoutClock >= 0.0f, true);
    EXPECT_EQ(night.pickups.size(), c.flare ? 1u : 0u) << c.flares << " " << int(c.pouch);
    EXPECT_TRUE(log.LinesStartingWith("survival: warning").empty());
  }
}

TEST_F(SurvivalTickTest, AClearedWaveBringsTheLightsBack) {
  SurvivalNight& night = Fighting(5);
  // In a break the blackout is cut short. Its clock is moved on to where the lights return, length
  // + 1.2, and runs on from there.
  night.waveState = WaveState::Break;
  night.blackoutClock = 3.0f;
  night.blackoutLength = 20.0f;
  Tick(night);
  // 20 + 1.2 = 21.2, plus this tick; the sound set on the next line is the one that also marks the
  // ordinary return of the lights.
  EXPECT_NEAR(night.blackoutClock, 21.2f + kTick, 1e-4f);
  EXPECT_EQ(night.tickSoundSets, std::vector<std::uint8_t>{30});
  // At midnight they stay out.
  night.blackoutClock = 3.0f;
  // With the midnight clock running the jump is left out, and the blackout's clock simply gains
  // one tick.
  night.midnightClock = 1.0f;
  Tick(night);
  EXPECT_NEAR(night.blackoutClock, 3.0f + kTick, 1e-5f);
}

// ---- the event levels

TEST_F(SurvivalTickTest, EventLevelsRiseAndFallAtTheirRates) {
  SurvivalNight& night = Fighting(5);
  night.enemiesLeft = 4;
  // Three events at once, to check that each level keeps to its own start time and rate.
  night.events = 0x02 | 0x04 | 0x80;
  Tick(night, 89);  // 1.48 s
  // Fog rises from the first tick and needs 6 s, or 360 ticks, to reach 1; after 89 ticks it
  // stands at about 0.247.
  EXPECT_NEAR(night.fogLevel, 89.0f / 360.0f, 1e-4f);
  EXPECT_EQ(night.sirenLevel, 0.0f);
  EXPECT_EQ(night.hellLevel, 0.0f);
  Tick(night, 90);  // 2.98 s
  // At 179 ticks, 2.98 s, the siren is still silent; it starts to rise at 3 s.
  EXPECT_EQ(night.sirenLevel, 0.0f);
  Tick(night);
  // 180 ticks are 3 s, so (3 - 1.5) * 0.125 = 0.1875.
  EXPECT_NEAR(night.hellLevel, 0.1875f, 3e-3f);  // 0.125 a second from 1.5 s
  Tick(night, 180);  // 6 s
  EXPECT_NEAR(night.fogLevel, 1.0f, 1e-4f);
  // Three seconds into its rise at a sixth per second: 3 / 6 = 0.5.
  EXPECT_NEAR(night.sirenLevel, 0.5f, 2e-3f);
  // (6 - 1.5) * 0.125 = 0.5625.
  EXPECT_NEAR(night.hellLevel, 0.5625f, 3e-3f);
  Tick(night, 600);
  // Ten seconds later both would have passed 1, so exact equality shows that they are held there.
  EXPECT_EQ(night.hellLevel, 1.0f);
  EXPECT_EQ(night.sirenLevel, 1.0f);

  // Out of the fight everything falls.
  night.waveState = WaveState::Break;
  // Long enough that no new wave begins while the levels fall.
  night.countdown = 100.0f;
  Tick(night, 60);
  // One second out of the fight takes 0.2 off the fog and off hellLevel, but 0.25 off the siren.
  EXPECT_NEAR(night.fogLevel, 0.8f, 1e-3f);
  EXPECT_NEAR(night.sirenLevel, 0.75f, 1e-3f);
  EXPECT_NEAR(night.hellLevel, 0.8f, 1e-3f);
  Tick(night, 240);
  // Five seconds in the break in all, at 0.2 per second: just down to zero.
  EXPECT_NEAR(night.fogLevel, 0.0f, 1e-5f);
  EXPECT_NEAR(night.hellLevel, 0.0f, 1e-5f);
}

TEST_F(SurvivalTickTest, TheStreetIsDimmedToTheDarkerOfTheLampsAndTheOutage) {
  SurvivalNight& night = Fighting(5);
  night.enemiesLeft = 4;
  // With this the lamps' share is 0.8 and no blackout is on, so the lamps are the darker of the
  // two.
  night.lampsOut = 1;
  Tick(night);
  EXPECT_EQ(night.streetLamps.LastGlowLevel(),
            std::min(night.streetLamps.LampsOnFraction(), night.streetLamps.OutageLevel()));
  EXPECT_FLOAT_EQ(night.streetLamps.LastGlowLevel(), 0.8f);
  // In the blackout's dark stretch the outage is the darker.
  night.blackoutClock = 3.0f;
  night.blackoutLength = 5.0f;
  // Gives the lamps a colour other than white. Without it the comparison of the tints below could
  // pass with nothing but default values; the last check guards against that.
  night.hellLevel = 0.5f;
  Tick(night);
  // Three seconds into a blackout of five the street is down to 0.02, well below the 0.8 the lamps
  // would allow.
  EXPECT_EQ(night.streetLamps.LastGlowLevel(), 0.02f);
  EXPECT_EQ(night.streetLamps.LastGlowTint(), night.streetLamps.StreetLampTint());
  EXPECT_NE(night.streetLamps.StreetLampTint(), glm::vec3(1.0f));
}

// The lamp's grace: standing within 4.5 m of a lit lamp heals by the tick's
// time, farther off or in an outage not.
TEST_F(SurvivalTickTest, TheLampsGraceHealsOnlyInALitLampsLight) {
  struct Case {
    const char* what;
    float distance;  // from lamp 3 at (-8.88, 62.69), along x
    float blackout;
    bool heals;
  };
  const Case cases[] = {
      {"4 m from the lamp", 4.0f, -1.0f, true},
      {"4.6 m from the lamp", 4.6f, -1.0f, false},
      {"4 m from it in an outage", 4.0f, 5.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurvivalNight& night = Fighting(5);
    night.enemiesLeft = 4;
    night.quiet = true;
    // One rank of the boon under test; the table's expected healing is for this rank.
    night.boonRanks[13] = 1;
    night.blackoutLength = 10.0f;
    // -1 stands for no blackout, while 5 of 10 seconds lies within the dark stretch.
    night.blackoutClock = c.blackout;
    game.player->Warp({-8.88f + c.distance, 0.0f, 62.69f}, 0.0f);
    // Below the maximum, so that there is room to heal.
    night.hp = 50.0f;
    Tick(night);
    // One health per second, so 1/60 for this tick. Exact equality in the other cases shows that
    // nothing else healed or hurt the player either.
    EXPECT_EQ(night.hp, c.heals ? 50.0f + kTick : 50.0f);
  }
}

// ---- a cleared wave

TEST_F(SurvivalTickTest, AClearedWavePaysItsBonus) {
  struct Case {
    float damage;
    std::int32_t bonus;
    const char* line;
  };
  // The bonus is 100 for each wave number, doubled when no damage was taken: 3 * 100 = 300, and
  // 600 untouched.
  const Case cases[] = {{0.0f, 600, "survival: wave 3 cleared untouched (+600, score 600)"},
                        {12.0f, 300, "survival: wave 3 cleared (+300, score 300)"}};
  for (const Case& c : cases) {
    SurvivalNight& night = Fighting(3);
    night.damageTaken = c.damage;
    // Appears in the second log line and nowhere in the score: the kills were not scored here, so
    // the score is the bonus alone.
    night.kills = 11;
    test::LogCapture log;
    Tick(night);
    EXPECT_EQ(night.waveState, WaveState::Break);
    EXPECT_EQ(night.score, c.bonus);
    // Cleared along with the wave, so that damage from this wave cannot spoil the untouched bonus
    // of the next.
    EXPECT_EQ(night.damageTaken, 0.0f);
    // The full 12 s: the break's countdown does not start to run in the tick that sets it.
    EXPECT_NEAR(night.countdown, 12.0f, 1e-5f);
    EXPECT_EQ(night.hud.banner, "pc_survival_cleared");
    EXPECT_EQ(night.hud.bannerValue, 3);
    // The bonus line must come before the summary, as the vectors are compared in order.
    EXPECT_EQ(log.LinesStartingWith("survival: wave 3"),
              (std::vector<std::string>{c.line, "survival: wave 3 cleared (11 kills)"}));
  }
}

TEST_F(SurvivalTickTest, AClearedWavesBonusStopsAtTheLargestScore) {
  // A wave held at a million (the act "wave=", a kept night) and a score
  // from an edited profile line.
  constexpr std::int32_t kWave = 999'999;
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // A final boss wave leads to midnight and pays no bonus, so the test's large wave number must
  // not be one.
  ASSERT_FALSE(IsFinalBossWave(kWave));
  struct Case {
    std::int32_t score;
    float damage;
    std::int32_t after;
  };
  // The bonus for this wave is 99,999,900, or 199,999,800 untouched. The sum has to be formed
  // without overflowing 32 bits and then held at 2,147,483,647. The last case shows that a
  // negative score is simply added to.
  const Case cases[] = {
      {2'000'000'000, 0.0f, kMax},                   // +199,999,800 passes the limit
      {kMax, 0.0f, kMax},                            // already at it
      {2'000'000'000, 12.0f, 2'099'999'900},         // +99,999,900 still fits
      {kMax - 99'999'900, 12.0f, kMax},              // reaches it exactly
      {-2'000'000'000, 0.0f, -2'000'000'000 + 199'999'800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    SurvivalNight& night = Fighting(kWave);
    night.score = c.score;
    night.damageTaken = c.damage;
    Tick(night);
    ASSERT_EQ(night.waveState, WaveState::Break);
    EXPECT_EQ(night.score, c.after);
  }
  // A kill's points stop there too.
  SurvivalNight& night = Fighting(kWave);
  // One point below the limit, so any real award would overflow a plain addition.
  night.score = kMax - 1;
  SurvivalNight::Enemy giant = Standing(1, {0.0f, 0.0f, 70.0f}, 5);
  // The points returned are the full award, although the score has room for just one of them.
  EXPECT_GT(night.ScoreKill(giant, true), 1);
  EXPECT_EQ(night.score, kMax);
}

TEST_F(SurvivalTickTest, AWaveWithSomethingLeftIsNotCleared) {
  struct Case {
    const char* what;
    std::int32_t left;
    bool living, boss, split;
  };
  // Each case leaves exactly one of the four things that keep a wave open, so a check that went
  // missing would fail under its own name.
  const Case cases[] = {{"to spawn", 1, false, false, false},
                        {"standing", 0, true, false, false},
                        {"a boss", 0, false, true, false},
                        {"a split", 0, false, false, true}};
  for (const Case& c : cases) {
    SurvivalNight& night = Fighting(3);
    night.enemiesLeft = c.left;
    if (c.living) night.enemies = {Standing(1, {0.0f, 0.0f, 90.0f})};
    night.bossPending = c.boss;
    // A pending split has no enemy in the list yet, so the wave must also look at the points where
    // one is to appear.
    if (c.split) night.splitPoints = {{0.0f, 0.0f, 80.0f}};
    Tick(night);
    EXPECT_EQ(night.waveState, WaveState::Fighting) << c.what;
  }
  // The last one put down clears it (a fallen enemy is no longer living).
  SurvivalNight& night = Fighting(3);
  night.enemies = {Standing(1, {0.0f, 0.0f, 90.0f})};
  // Still in the list when the tick runs: clearing depends on the living, not on an empty list.
  PutDown(night.enemies[0]);
  Tick(night);
  EXPECT_EQ(night.waveState, WaveState::Break);
}

TEST_F(SurvivalTickTest, TheFinalBossWaveLeadsToMidnight) {
  // Each of these waves, once cleared, runs the Midnight step once in place of the usual clear: no
  // bonus, no cleared line in the log.
  for (std::int32_t wave : {100, 125, 150}) {
    SurvivalNight& night = Fighting(wave);
    test::LogCapture log;
    Tick(night);
    EXPECT_EQ(std::count(night.tickSteps.begin(), night.tickSteps.end(), "Midnight"), 1) << wave;
    EXPECT_EQ(night.score, 0) << wave;
    EXPECT_TRUE(log.LinesStartingWith("survival: wave").empty()) << wave;
  }
}

TEST_F(SurvivalTickTest, WavesUnlockAndDropTheirRewards) {
  struct Case {
    std::int32_t wave;
    std::uint32_t unlocks;
    std::uint8_t gun;  // the slot dropped, 0: none
    bool owned;        // the gun is owned already
    bool pipe;
  };
  // Waves 25, 50 and 75 set the unlock bits 1, 2 and 4. Guns come for slot 2 after wave 2, 3 after
  // 4, 4 after 30 and 5 after 57, and the pipe after 6. Wave 7 brings ammunition alone.
  const Case cases[] = {
      {2, 0, 2, false, false},  {2, 0, 0, true, false},   {4, 0, 3, false, false}, {6, 0, 0, false, true},
      {25, 1, 0, false, false}, {30, 0, 4, false, false}, {50, 2, 0, false, false}, {57, 0, 5, false, false},
      {75, 4, 0, false, false}, {7, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SurvivalNight& night = Fighting(c.wave);
    if (c.owned) night.weapons[2].owned = true;
    // The profile outlives the case, so the bit from an earlier wave would still be set without
    // this.
    game.survivalProfile.unlocks = 0;
    const glm::vec3 at = game.player->body.position;
    Tick(night);
    EXPECT_EQ(game.survivalProfile.unlocks, c.unlocks) << c.wave;
    std::vector<const Pickup*> guns, pipes, ammo;
    // Sorted by kind: 2 is a gun, 3 a pipe. Anything else lands in ammo, so an unexpected pickup
    // makes that count fail.
    for (const Pickup& p : night.pickups) (p.kind == 2 ? guns : p.kind == 3 ? pipes : ammo).push_back(&p);
    ASSERT_EQ(guns.size(), c.gun != 0 ? 1u : 0u) << c.wave;
    ASSERT_EQ(pipes.size(), c.pipe ? 1u : 0u) << c.wave;
    // Ammunition is dropped after each of these waves, whatever else comes with it.
    ASSERT_EQ(ammo.size(), 1u) << c.wave;
    const glm::vec3 ahead = at + glm::vec3(0.0f, 0.0f, 2.5f);
    // Where a drop left AddPickup, before the tick's flight carried it on.
    const auto from = [](const Pickup* p, const glm::vec3& point) {
      // Works back from the position after the tick: velocity times one tick is taken off, leaving
      // the drop's starting point on the ground plane.
      return std::hypot(p->position.x - p->velocity.x * kTick - point.x,
                        p->position.z - p->velocity.z * kTick - point.z);
    };
    if (c.gun != 0) {
      EXPECT_EQ(guns[0]->weapon, c.gun);
      EXPECT_NEAR(from(guns[0], ahead), 0.35f, 1e-3f);
      // The banner about the gun replaces the one about the cleared wave; the pipe's does the same
      // below.
      EXPECT_EQ(night.hud.banner, "pc_survival_weapon_near");
    }
    if (c.pipe) {
      // The pipe lies 0.6 m to the side of the place where a gun would.
      EXPECT_NEAR(from(pipes[0], ahead + glm::vec3(0.6f, 0.0f, 0.0f)), 0.35f, 1e-3f);
      EXPECT_EQ(night.hud.banner, "pc_survival_pipe_near");
    }
    if (c.gun == 0 && !c.pipe) {
      EXPECT_EQ(night.hud.banner, "pc_survival_cleared");
    }
    EXPECT_EQ(ammo[0]->kind, 0);
    EXPECT_EQ(ammo[0]->weapon, c.owned ? 2 : 1);  // the emptiest gun's: the bare shotgun's when owned
    // 1.5 m to the side and 1 m behind the player, apart from the guns and pipes ahead.
    EXPECT_NEAR(from(ammo[0], at + glm::vec3(1.5f, 0.0f, -1.0f)), 0.35f, 1e-3f);
  }
}

TEST_F(SurvivalTickTest, APipeComesAfterWave6OnlyWithoutOne) {
  SurvivalNight& night = Fighting(6);
  night.pipeUses = 3;  // a carried pipe with time left
  night.pipeCondition = 50.0f;
  Tick(night);
  // Wave 6 would drop a pipe, as the table above shows, but a usable one is already carried.
  EXPECT_TRUE(std::none_of(night.pickups.begin(), night.pickups.end(), [](const Pickup& p) { return p.kind == 3; }));
}

TEST_F(SurvivalTickTest, OffersCheckpointsAndTollsFollowTheWave) {
  struct Case {
    bool taskOffer, offerAfter, checkpoint;
    bool offered;
  };
  const Case cases[] = {{false, false, false, false}, {true, false, false, true}, {false, true, false, true},
                        {false, false, true, false}};
  for (const Case& c : cases) {
    SurvivalNight& night = Fighting(8);
    // An offer can be earned by the task or come with the wave plan; either is enough. A
    // checkpoint by itself offers nothing.
    night.tasks.task.offerEarned = c.taskOffer;
    night.wavePlan.offerAfter = c.offerAfter;
    night.wavePlan.checkpoint = c.checkpoint;
    // Taken before the tick, so that tolls scheduled earlier do not count.
    const std::int32_t tolls = night.tollsScheduled;
    Tick(night);
    const auto count = [&](std::string_view step) {
      return std::count(night.tickSteps.begin(), night.tickSteps.end(), step);
    };
    EXPECT_EQ(night.offerCards > 0, c.offered);
    // A checkpoint keeps the wave after the cleared one, here 9. Without it keptWave must not be
    // 9.
    EXPECT_EQ(night.keptWave == night.wave + 1, c.checkpoint);
    EXPECT_EQ(night.tollsScheduled - tolls, 1);
    EXPECT_EQ(count("ClearTask"), 1);
    // Spent or not, the earned offer is wiped with its task and cannot pay again after the next
    // wave.
    EXPECT_FALSE(night.tasks.task.offerEarned);
  }
}

// A day's night whose mutator sends the ghost every wave (4 and 7) offers
// after every even wave; any other night offers only for its task or its
// wave plan. A normal night keeps no mutator even when one is left behind.
TEST_F(SurvivalTickTest, ADaysNightWithTheGhostEveryWaveOffersAfterEvenWaves) {
  struct Case {
    bool daily;
    std::int32_t mutator, wave;
    bool taskOffer, offerAfter;
    bool offered;
  };
  // With mutators 4 and 7 the even waves offer by themselves and the odd ones do not. Mutator 2
  // needs the task or the plan. In a normal night a mutator of 4 has no effect, even on wave 2.
  const Case cases[] = {
      {true, 4, 2, false, false, true},  {true, 4, 3, false, false, false}, {true, 4, 4, false, false, true},
      {true, 7, 2, false, false, true},  {true, 7, 5, false, false, false}, {true, 2, 2, false, false, false},
      {true, 2, 4, false, false, false}, {true, 2, 3, true, false, true},   {true, 2, 3, false, true, true},
      {false, 4, 2, false, false, false}, {false, 0, 4, false, false, false}, {false, 0, 3, true, false, true},
      {false, 0, 4, false, true, true},
  };
  for (const Case& c : cases) {
    SurvivalNight& night = street.Night();
    game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
    // A fixed date keeps the start of a day's night independent of the machine's clock.
    night.today = [] { return 20270314; };
    night.Start(0, 1, c.daily ? NightStart::Daily : NightStart::FirstWave);
    // Written after Start, which picks the mutator from the date and would overwrite it.
    night.dailyMutator = c.mutator;
    night.waveState = WaveState::Fighting;
    night.wave = c.wave;
    night.wavePlan.wave = c.wave;
    night.wavePlan.offerAfter = c.offerAfter;
    night.tasks.task.offerEarned = c.taskOffer;
    night.enemiesLeft = 0;
    Tick(night);
    EXPECT_EQ(night.waveState, WaveState::Break) << c.daily << " " << c.mutator << " " << c.wave;
    EXPECT_EQ(night.offerCards > 0, c.offered) << c.daily << " " << c.mutator << " " << c.wave;
    // The step is counted as well, so that an offer is made once even where two reasons could
    // meet.
    EXPECT_EQ(std::count(night.tickSteps.begin(), night.tickSteps.end(), "OfferCards"), c.offered ? 1 : 0);
  }
}

TEST_F(SurvivalTickTest, ATunedRadioTaskIsDoneWithItsWave) {
  struct Case {
    std::uint8_t task;
    bool tuned, marked;
    bool done;
  };
  // Kind 2 is the radio task. It is completed when tuned in and not yet marked done. One already
  // marked is not counted twice, and the tuned flag means nothing to another kind.
  const Case cases[] = {{2, true, false, true}, {2, false, false, false}, {2, true, true, false}, {1, true, false, false}};
  for (const Case& c : cases) {
    SurvivalNight& night = Fighting(8);
    night.wavePlan.task = c.task;
    SurvivalTask& task = night.tasks.task;
    task.kind = static_cast<TaskKind>(c.task);
    task.things = {{0.0f, 0.0f, 60.0f}};
    // Left untaken, so that completion cannot come from gathering the task's things.
    task.taken = {false};
    task.tunedIn = c.tuned;
    task.done = c.marked;
    // The difference is checked, not the total, so earlier cases do not matter.
    const std::int32_t before = night.tasksDone;
    Tick(night);
    EXPECT_EQ(std::count(night.tickSteps.begin(), night.tickSteps.end(), "CompleteTask"), c.done ? 1 : 0);
    EXPECT_EQ(night.tasksDone - before, c.done ? 1 : 0);
    EXPECT_EQ(task.kind, TaskKind::None);  // cleared with its wave
  }
}

// ---- the daily goal

TEST_F(SurvivalTickTest, TheDailyGoalCountsOncePerDayWithItsStreak) {
  const std::int32_t day = 20270314;
  struct Case {
    std::array<std::int32_t, 3> before;  // wins, streak, last day
    std::array<std::int32_t, 3> after;
    bool cleared;
  };
  // The streak grows when the last win was the day before and begins again at 1 after a gap: 3
  // becomes 4 from yesterday, but 1 from two days ago. A second win on one day changes nothing.
  const Case cases[] = {
      {{0, 0, 0}, {1, 1, day}, true},
      {{4, 3, PreviousDayYmd(day)}, {5, 4, day}, true},
      {{4, 3, PreviousDayYmd(PreviousDayYmd(day))}, {5, 1, day}, true},
      {{2, 2, day}, {2, 2, day}, false},  // already won today
  };
  for (const Case& c : cases) {
    SurvivalNight& night = street.Night();
    night.today = [day] { return day; };
    night.Start(0, 1, NightStart::Daily);
    // Replaces the wins after Start, so each case begins from its own history on the same street.
    game.survivalProfile.dwins = c.before;
    // Put back to false so that a true after the tick can come from the goal alone; the day
    // already won must leave it false.
    game.survivalProfileChanged = false;
    night.waveState = WaveState::Fighting;
    // The goal is met by clearing wave 10. No enemies are set up, so the first tick clears it.
    night.wave = 10;
    test::LogCapture log;
    Tick(night);
    EXPECT_EQ(game.survivalProfile.dwins, c.after) << c.before[0];
    EXPECT_EQ(night.dailyCleared, c.cleared);
    EXPECT_EQ(game.survivalProfileChanged, c.cleared);
    EXPECT_EQ(night.hud.pickupLineKey, c.cleared ? "pc_survival_daily_cleared" : "");
    EXPECT_EQ(log.LinesStartingWith("survival: daily").size(), c.cleared ? 1u : 0u);
    if (c.cleared) {
      EXPECT_EQ(log.LinesStartingWith("survival: daily")[0],
                fmt::format("survival: daily goal cleared (wins {}, streak {})", c.after[0], c.after[1]));
    }
  }
}

// A day's night begun before midnight is that day's to the end: its clear
// after midnight extends the streak and is stamped with the day it began,
// and the next day's own night still meets its own goal.
TEST_F(SurvivalTickTest, ADaysNightPastMidnightCountsForTheDayItBegan) {
  const std::int32_t day = 20270314, nextDay = 20270315;
  std::int32_t clockDay = day;
  SurvivalNight& night = street.Night();
  // Captured by reference: changing clockDay later moves the date that the night would read.
  night.today = [&clockDay] { return clockDay; };
  game.survivalProfile.dwins = {4, 3, PreviousDayYmd(day)};
  night.Start(0, 1, NightStart::Daily);
  EXPECT_EQ(night.dailyMutator, survival_armory::DailyMutatorForDay(day).id);
  clockDay = nextDay;  // midnight passes during the night
  night.waveState = WaveState::Fighting;
  night.wave = 10;
  Tick(night);
  EXPECT_TRUE(night.dailyCleared);
  // The fifth win and a streak of four, dated with the day of the start although the clock already
  // shows the next.
  EXPECT_EQ(game.survivalProfile.dwins, (std::array<std::int32_t, 3>{5, 4, day}));
  night.Stop();
  // Stop writes the day's record: the day first, then the best wave, here 10.
  EXPECT_EQ(game.survivalProfile.daily[0], day);
  EXPECT_EQ(game.survivalProfile.daily[1], 10);

  // That evening's night is the next day's.
  night.Start(0, 1, NightStart::Daily);
  EXPECT_EQ(night.dailyMutator, survival_armory::DailyMutatorForDay(nextDay).id);
  night.waveState = WaveState::Fighting;
  night.wave = 10;
  Tick(night);
  EXPECT_TRUE(night.dailyCleared);
  // The last win is dated the day before nextDay, so the streak goes on from 4 to 5. Had the first
  // clear been stamped nextDay, this one would not have counted.
  EXPECT_EQ(game.survivalProfile.dwins, (std::array<std::int32_t, 3>{6, 5, nextDay}));
  night.Stop();
  EXPECT_EQ(game.survivalProfile.daily[0], nextDay);
}

// A fall after midnight is summed up against the best of the night's own
// day and leaves that day's record where it was.
TEST_F(SurvivalTickTest, ADaysNightFallenAfterMidnightKeepsItsDaysRecord) {
  const std::int32_t day = 20270314;
  std::int32_t clockDay = day;
  SurvivalNight& night = street.Night();
  night.today = [&clockDay] { return clockDay; };
  // The record holds the day, the best wave and the score.
  game.survivalProfile.daily = {day, 5, 800};  // an earlier try of the day
  night.Start(0, 1, NightStart::Daily);
  clockDay = day + 1;
  night.wave = 3;
  night.score = 100;
  // Wave 3 with 100 points is worse than the record's wave 5 with 800. It would pass for a new
  // best only if the night were held against the new date.
  night.PlayerFell(0, false);
  EXPECT_FALSE(night.hud.newBest);
  EXPECT_EQ(game.survivalProfile.daily, (std::array<std::int32_t, 3>{day, 5, 800}));
  night.Stop();
  // Stopping after the fall goes over the record once more and has to leave it as it is too.
  EXPECT_EQ(game.survivalProfile.daily, (std::array<std::int32_t, 3>{day, 5, 800}));
}

// A record dated after the night (left by a clock set ahead and put right
// again) gives way to the night's own day: its best is kept, and the next
// fall of that day is summed up against it.
TEST_F(SurvivalTickTest, ARecordDatedAfterTheNightGivesWayToTheNightsDay) {
  const std::int32_t day = 20270314;
  SurvivalNight& night = street.Night();
  night.today = [day] { return day; };
  // Dates are written as year, month and day in one number, so adding 10000 moves the year on by
  // one.
  game.survivalProfile.daily = {day + 10000, 12, 5000};  // a year ahead
  night.Start(0, 1, NightStart::Daily);
  night.wave = 3;
  night.score = 100;
  night.PlayerFell(0, false);
  // The later date loses although its wave 12 and 5000 points are better; otherwise no result of
  // the present day could be kept until that date came.
  EXPECT_EQ(game.survivalProfile.daily, (std::array<std::int32_t, 3>{day, 3, 100}));
  EXPECT_TRUE(game.survivalProfileChanged);
  night.Retry();
  night.wave = 2;
  night.score = 50;
  night.PlayerFell(0, false);
  // Wave 2 with 50 points is compared with the 3 and 100 just stored, which shows that the
  // replaced record is in use.
  EXPECT_FALSE(night.hud.newBest);
  EXPECT_EQ(game.survivalProfile.daily, (std::array<std::int32_t, 3>{day, 3, 100}));
}

// A retry is a new night: a day's night retried after midnight is the new
// day's, with its mutator and goal, while the running night kept its own.
TEST_F(SurvivalTickTest, ADaysNightRetriedAfterMidnightIsTheNewDays) {
  const std::int32_t day = 20270314, nextDay = 20270315;
  std::int32_t clockDay = day;
  SurvivalNight& night = street.Night();
  night.today = [&clockDay] { return clockDay; };
  game.survivalProfile.dwins = {4, 3, PreviousDayYmd(day)};
  night.Start(0, 1, NightStart::Daily);
  clockDay = nextDay;
  night.PlayerFell(0, false);
  night.Retry();
  // Retry reads the date again, unlike the ticks of a running night.
  EXPECT_EQ(night.nightDay, nextDay);
  EXPECT_EQ(night.dailyMutator, survival_armory::DailyMutatorForDay(nextDay).id);
  night.waveState = WaveState::Fighting;
  night.wave = 10;
  Tick(night);
  EXPECT_TRUE(night.dailyCleared);
  // The day before was not won, so the streak begins again on the new day.
  EXPECT_EQ(game.survivalProfile.dwins, (std::array<std::int32_t, 3>{5, 1, nextDay}));
}

// A profile line edited to counts at the 32-bit limit is read held below it,
// so the next day's clear adds to them without overflowing.
TEST_F(SurvivalTickTest, ADailyClearAfterAnEditedProfileLineStaysInRange) {
  const std::int32_t day = 20270314;
  SurvivalNight& night = street.Night();
  night.today = [day] { return day; };
  night.Start(0, 1, NightStart::Daily);
  // Read after Start, so the night plays against these counts. Both are held at 1,000,000,000 on
  // reading, so the clear brings them to 1,000,000,001 instead of past the 32-bit limit.
  game.survivalProfile.Parse(fmt::format("dwins=2147483647:2147483647:{}", PreviousDayYmd(day)));
  night.waveState = WaveState::Fighting;
  night.wave = 10;
  Tick(night);
  EXPECT_TRUE(night.dailyCleared);
  EXPECT_EQ(game.survivalProfile.dwins, (std::array<std::int32_t, 3>{1'000'000'001, 1'000'000'001, day}));
}

// The looks owned after each daily win: skin 40 (tactical reloads) from the
// first, torch colour 3 from the second, skin 41 (gunslinger) from the
// third, torch colour 4 from the fifth and skin 54 (telekinetic) from the
// seventh; each skin with the reload style it carries.
TEST_F(SurvivalTickTest, DailyWinsGiveTheirLooks) {
  const std::int32_t day = 20270314;
  struct Case {
    std::int32_t winsAfter;
    std::uint64_t skins;
    std::uint32_t torches;
    std::uint32_t reloads;
  };
  constexpr std::uint64_t k40 = std::uint64_t{1} << 40, k41 = std::uint64_t{1} << 41, k54 = std::uint64_t{1} << 54;
  // Each set is a bit mask with bit 0 owned from the start. Torch colours 3 and 4 are the values 8
  // and 16, and the reload styles that come with skins 40, 41 and 54 are 2, 4 and 8.
  const Case cases[] = {
      {1, 1 | k40, 1, 1 | 2},
      {2, 1 | k40, 1 | 8, 1 | 2},
      {3, 1 | k40 | k41, 1 | 8, 1 | 2 | 4},
      {4, 1 | k40 | k41, 1 | 8, 1 | 2 | 4},
      {5, 1 | k40 | k41, 1 | 8 | 16, 1 | 2 | 4},
      {6, 1 | k40 | k41, 1 | 8 | 16, 1 | 2 | 4},
      {7, 1 | k40 | k41 | k54, 1 | 8 | 16, 1 | 2 | 4 | 8},
  };
  for (const Case& c : cases) {
    SurvivalNight& night = street.Night();
    night.today = [day] { return day; };
    night.Start(0, 1, NightStart::Daily);
    game.survivalProfile.dwins = {c.winsAfter - 1, 0, 0};
    // The sets are cut back to the first look in each case, yet the later ones still expect the
    // earlier rewards. Looks are given by the number of wins reached, not just at the win that
    // first earns them.
    game.survivalProfile.skins = 1;
    game.survivalProfile.torches = 1;
    game.survivalProfile.reloads = 1;
    night.waveState = WaveState::Fighting;
    night.wave = 10;
    Tick(night);
    EXPECT_EQ(game.survivalProfile.dwins[0], c.winsAfter);
    EXPECT_EQ(game.survivalProfile.skins, c.skins) << c.winsAfter;
    EXPECT_EQ(game.survivalProfile.torches, c.torches) << c.winsAfter;
    EXPECT_EQ(game.survivalProfile.reloads, c.reloads) << c.winsAfter;
  }
}

TEST_F(SurvivalTickTest, OnlyADaysNightAtWave10MeetsTheGoal) {
  // Fighting starts an ordinary night, so wave 10 is cleared here without the daily goal or its
  // win being counted.
  SurvivalNight& night = Fighting(10);  // not a day's night
  Tick(night);
  EXPECT_FALSE(night.dailyCleared);
  EXPECT_EQ(game.survivalProfile.dwins, (std::array<std::int32_t, 3>{}));
}

// ---- the snapshot

TEST_F(SurvivalTickTest, TheHeartFollowsHealthAndRunning) {
  struct Case {
    float hp, moveSpeed;
    bool dead;
    float rate, danger;
  };
  // The resting rate goes from 150 at no health to 68 at full along 3f² - 2f³ of the health
  // fraction: 0.4 gives 0.352 and 0.2 gives 0.104. Danger starts below 0.4 and grows evenly, so
  // 0.2 gives 0.5. A fallen player has rate 0 and danger 1.
  const Case cases[] = {
      {100.0f, 1.0f, false, 68.0f, 0.0f}, {0.0f, 1.0f, false, 150.0f, 1.0f},  {100.0f, 2.65f, false, 68.0f, 0.0f},
      {50.0f, 1.0f, false, 109.0f, 0.0f}, {40.0f, 1.0f, false, 150.0f - 82.0f * 0.352f, 0.0f},
      {20.0f, 1.0f, false, 150.0f - 82.0f * 0.104f, 0.5f}, {100.0f, 1.0f, true, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SurvivalNight& night = Started();
    night.hp = c.hp;
    night.moveSpeed = c.moveSpeed;
    night.dead = c.dead;
    Tick(night);
    // Running adds up to 25 a minute, at the speed the player's step left.
    const float running = 25.0f * night.RunLevel();
    // Makes sure that the running case really runs; otherwise the sum below would hold without
    // testing the extra beats.
    if (c.moveSpeed > 2.0f) {
      EXPECT_GT(running, 23.0f);
    }
    EXPECT_NEAR(night.hud.heartRate, c.rate + running, 1e-3f) << c.hp;
    EXPECT_NEAR(night.hud.danger, c.danger, 1e-6f) << c.hp;
    EXPECT_FLOAT_EQ(night.hud.hpFraction, c.hp / 100.0f);
  }
}

TEST_F(SurvivalTickTest, BeatsAreKeptOldestFirst) {
  SurvivalNight& night = Started();
  night.hp = 0.0f;  // 150 a minute, and the walk's run level on top
  night.moveSpeed = 1.5f;
  // Four seconds at 0.4 s or less between beats give ten or so.
  Tick(night, 240);
  // Uses the run level at the end, so the walk must have settled by the time of the beats that are
  // kept.
  const float interval = 60.0f / (150.0f + 25.0f * night.RunLevel());
  // The oldest entry is above 0, so the array has been filled and the gaps below lie between real
  // beats.
  EXPECT_GT(night.hud.beats[0], 0.0f);
  for (std::size_t i = 1; i < night.hud.beats.size(); ++i) {
    // A beat can only fall on a tick, so a gap may differ from the interval by up to one.
    EXPECT_NEAR(night.hud.beats[i] - night.hud.beats[i - 1], interval, kTick + 1e-4f) << i;
  }
  EXPECT_EQ(night.hud.lastBeat, night.hud.beats.back());
}

TEST_F(SurvivalTickTest, TheHeartbeatLoopPlaysInDangerAndFadesOut) {
  SurvivalNight& night = Started();
  night.hp = 10.0f;
  Tick(night, 3);
  // Three ticks in danger and one event: the loop is started once and then held by its handle.
  EXPECT_EQ(Events("Play_sfx_heartbeat"), 1u);
  EXPECT_NE(night.heartbeatHandle, 0u);
  night.hp = 30.0f;  // danger 0.25: stops
  // Kept before the tick that stops the loop, since the night sets its own copy to 0.
  const PlayingId handle = night.heartbeatHandle;
  Tick(night);
  EXPECT_EQ(night.heartbeatHandle, 0u);
  // The loop is stopped with a fade of 1.5 s, and by the very handle it was started with.
  EXPECT_EQ(street.audio.Starting("StopPlaying"), std::vector<std::string>{fmt::format("StopPlaying {} 1.50", handle)});
  // After a fall it goes on.
  night.hp = 5.0f;
  Tick(night);
  night.dead = true;
  Tick(night, 5);
  // The second start belongs to the drop to 5 health; the five ticks after the fall neither stop
  // the loop nor start it anew.
  EXPECT_EQ(Events("Play_sfx_heartbeat"), 2u);
  EXPECT_NE(night.heartbeatHandle, 0u);
}

TEST_F(SurvivalTickTest, TheAmmoCounterStaysUpWhenLowAndFadesWhenIdle) {
  struct Case {
    std::uint8_t weapon;
    std::int32_t clip;
    float idleSeconds;
    float opacity;
  };
  // Weapon 1 counts as low at 3 but not at 4, weapon 2 at 1 but not at 2, and weapon 5 at 1.
  // Weapon 0 is not low even with an empty clip. After 2.9 s idle the counter is still full; after
  // 10 s it has sunk to 0.28.
  const Case cases[] = {
      {1, 3, 10.0f, 1.0f},  {1, 4, 10.0f, 0.28f}, {1, 4, 2.9f, 1.0f},  {2, 1, 10.0f, 1.0f},
      {2, 2, 10.0f, 0.28f}, {5, 1, 10.0f, 1.0f},  {0, 0, 10.0f, 0.28f},
  };
  for (const Case& c : cases) {
    SurvivalNight& night = Started();
    night.weapon = c.weapon;
    night.weapons[c.weapon].clip = c.clip;
    night.idleTime = c.idleSeconds;
    Tick(night);
    EXPECT_NEAR(night.hud.ammoOpacity, c.opacity, 1e-4f) << int(c.weapon) << " " << c.clip;
  }
  // Reloading keeps it up.
  SurvivalNight& night = Started();
  night.idleTime = 10.0f;
  night.reloadTimer = 0.5f;
  night.reloadTotal = 1.1f;
  Tick(night);
  EXPECT_EQ(night.hud.ammoOpacity, 1.0f);
  // The reload counts as activity and sets the idle time back to 0, which is what brings the
  // counter up again.
  EXPECT_EQ(night.idleTime, 0.0f);
  EXPECT_TRUE(night.hud.reloading);
  // The HUD reads the reload after this tick's trigger step ran it on.
  EXPECT_LT(night.reloadTimer, 0.5f);
  EXPECT_GT(night.reloadTimer, 0.5f - kTick - 1e-6f);
  EXPECT_NEAR(night.hud.reloadProgress, 1.0f - night.reloadTimer / 1.1f, 1e-5f);
}

TEST_F(SurvivalTickTest, TheWeaponLabelFadesAfterASelection) {
  SurvivalNight& night = Started();
  night.labelTime = 0.0f;
  Tick(night);
  EXPECT_EQ(night.hud.labelOpacity, 1.0f);
  // One tick is taken off because the tick adds it before the opacity is worked out: the label is
  // read at 2.2 s, half faded, and below at 2.6 s, gone.
  night.labelTime = 2.2f - kTick;
  Tick(night);
  EXPECT_NEAR(night.hud.labelOpacity, 0.5f, 1e-4f);
  night.labelTime = 2.6f - kTick;
  Tick(night);
  EXPECT_NEAR(night.hud.labelOpacity, 0.0f, 1e-5f);
}

TEST_F(SurvivalTickTest, TheSnapshotCopiesTheNight) {
  SurvivalNight& night = Started();
  night.waveState = WaveState::Fighting;
  night.wave = 12;
  night.enemiesLeft = 4;
  night.enemies = {Standing(1, {0.0f, 0.0f, 90.0f}, 4), Standing(2, {0.0f, 0.0f, 92.0f}, 5),
                   Standing(3, {0.0f, 0.0f, 94.0f}, 5), Standing(4, {0.0f, 0.0f, 96.0f}, 5)};
  night.enemies[0].hp = 25.0f;
  night.enemies[1].hp = 50.0f;
  night.enemies[2].hp = -10.0f;  // counts as 0
  PutDown(night.enemies[3]);
  night.weapons[3] = {true, 2, 9};
  night.weapon = 3;
  night.stamina = 0.2f;  // winded below a quarter, and no refill yet
  night.staminaDelay = 1.0f;
  night.winded = true;
  night.flares = 2;
  night.aim = 0.3f;
  night.sightsBlend = 0.6f;
  night.burstCooldown = 3.5f;
  camera.position = {1.0f, 2.0f, 3.0f};
  camera.yaw = 0.4f;
  camera.fieldOfView = 0.9f;
  Tick(night);
  const SurvivalHud& hud = night.hud;
  EXPECT_EQ(hud.waveState, 1);
  EXPECT_EQ(hud.wave, 12);
  // Four still to spawn plus the three standing; the fallen one is left out.
  EXPECT_EQ(hud.enemiesLeft, 7);
  EXPECT_EQ(hud.weapon, 3);
  // Slots 0 and 1 are owned from the start, slot 3 was given above.
  EXPECT_EQ(hud.owned, (std::array<bool, 6>{true, true, false, true, false, false}));
  EXPECT_EQ(hud.clip, 2);
  EXPECT_EQ(hud.magazine, 6);
  EXPECT_EQ(hud.reserve, 9);
  EXPECT_EQ(hud.stamina, 0.2f);
  EXPECT_TRUE(hud.winded);
  EXPECT_EQ(hud.flares, 2);
  EXPECT_EQ(hud.pipeLeft, -1.0f);
  // The player's step eased the aim and the sights and ran the burst's cool-down.
  EXPECT_FLOAT_EQ(hud.aim, 0.3f * (1.0f - 8.0f * kTick));
  EXPECT_FLOAT_EQ(hud.sightsBlend, 0.6f * (1.0f - 10.0f * kTick));
  // The charge is the elapsed part of a 7 s interval, about 0.502 here.
  EXPECT_FLOAT_EQ(hud.burstReady, 1.0f - (3.5f - kTick) / 7.0f);
  EXPECT_FLOAT_EQ(hud.nerithHealth, 0.25f);
  // The giants share one bar: (50 + 0) / 200 = 0.25. Counting -10 as it is would give 0.2, and
  // counting the fallen one would change it again.
  EXPECT_FLOAT_EQ(hud.giantsHealth, 0.25f);
  EXPECT_EQ(hud.aliveTime, night.aliveTime);
  EXPECT_TRUE(hud.crosshairShown);
  EXPECT_EQ(hud.view, camera.ViewMatrix());
  EXPECT_EQ(hud.fov, 0.9f);
  EXPECT_EQ(hud.eye, camera.position);

  night.enemies.clear();
  night.pipeUses = 2;
  night.pipeMaxUses = 4;
  night.pipeCondition = 30.0f;
  night.pipeMaxCondition = 40.0f;
  Tick(night);
  // -1 tells the HUD that there is no such enemy, which differs from a bar at 0.
  EXPECT_EQ(night.hud.nerithHealth, -1.0f);
  EXPECT_EQ(night.hud.giantsHealth, -1.0f);
  // The smaller of the two shares: 2 of 4 uses is 0.5, 30 of 40 condition would be 0.75.
  EXPECT_FLOAT_EQ(night.hud.pipeLeft, 0.5f);
}

// The burst's charge stays 0..1 when the searing light shortens the burst
// below the cool-down still running.
TEST_F(SurvivalTickTest, TheBurstsChargeStaysWithinItsTrack) {
  struct Case {
    std::uint8_t ranks;
    float cooldown, ready;
  };
  // One rank shortens the 7 s to 5.25, two to 3.5. With about 7 s still running, 1 - 7 / 5.25
  // would be -0.33, so it is held at 0. With 2.625 the charge comes to about 0.503.
  const Case cases[] = {
      {1, 7.0f, 0.0f},                                // the interval now 5.25
      {2, 7.0f, 0.0f},                                // and 3.5
      {1, 2.625f, 1.0f - (2.625f - kTick) / 5.25f},  // within the shorter interval
      {0, 0.0f, 1.0f},                                // charged
  };
  for (const Case& c : cases) {
    SurvivalNight& night = Fighting(3);
    night.enemiesLeft = 1;
    night.enemies = {Standing(1, {0.0f, 0.0f, 90.0f})};
    night.weapon = 0;
    night.boonRanks[survival_boons::BoonId::SearingLight] = c.ranks;
    night.burstCooldown = c.cooldown;
    Tick(night);
    EXPECT_FLOAT_EQ(night.hud.burstReady, c.ready) << int{c.ranks} << " " << c.cooldown;
  }
}

// What the HUD reads beside the night's own copies: the enemies standing
// now, the fear and a fall in the ghost's catch; and the warnings' count
// for the omen flashes, which a new night's HUD reset keeps.
TEST_F(SurvivalTickTest, TheSnapshotCarriesTheStandingEnemiesTheFearAndTheCatch) {
  SurvivalNight& night = Started();
  night.waveState = WaveState::Fighting;
  night.wave = 3;
  night.enemiesLeft = 4;
  night.enemies = {Standing(1, {0.0f, 0.0f, 90.0f}), Standing(2, {0.0f, 0.0f, 92.0f}),
                   Standing(3, {0.0f, 0.0f, 94.0f})};
  PutDown(night.enemies[2]);
  night.fear = 0.4f;
  Tick(night);
  EXPECT_EQ(night.hud.enemiesAlive, 2);
  // Four still to spawn and the two standing, while enemiesAlive counts the standing alone.
  EXPECT_EQ(night.hud.enemiesLeft, 6);
  EXPECT_EQ(night.hud.fear, night.fear);
  EXPECT_NEAR(night.hud.fear, 0.4f, 0.01f) << "one tick's rise or relief at most";
  EXPECT_FALSE(night.hud.caught);

  // Two warnings in a row raise the count by two, though the second takes the first one's place on
  // the display.
  night.Warn("pc_survival_omen_fog", 2.0f);
  night.Warn("pc_survival_omen_hunt", 2.0f);
  EXPECT_EQ(night.hud.requests.omenCounter, 2u);
  night.PlayerFell(4, true);
  Tick(night);
  EXPECT_TRUE(night.hud.dead);
  EXPECT_TRUE(night.hud.caught);
  // The new night resets what the HUD shows, the omen's text and the catch included. The count
  // goes on, so whoever compares it with the last value seen does not take the reset for a new
  // warning.
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_FALSE(night.hud.caught);
  EXPECT_EQ(night.hud.requests.omenCounter, 2u);
  EXPECT_TRUE(night.hud.omen.empty());
}

TEST_F(SurvivalTickTest, ATakenCardLeavesTheDisplayAfter1Point2Seconds) {
  SurvivalNight& night = Started();
  night.offerCards = 3;
  night.hud.offerShown = 3;
  Tick(night);
  EXPECT_EQ(night.hud.offerShown, 3);  // on offer
  // No cards are on offer any more, and offerTaken names the chosen one; from here takenTime runs.
  night.offerCards = 0;
  night.hud.offerTaken = 1;
  night.hud.takenTime = 0.0f;
  // 60 ticks are 1 s, still within the 1.2 s; the 13 that follow make 73 ticks, about 1.217 s.
  Tick(night, 60);
  EXPECT_EQ(night.hud.offerShown, 3);
  EXPECT_EQ(night.hud.offerTaken, 1);
  Tick(night, 13);
  EXPECT_EQ(night.hud.offerShown, 0);
  // -1 stands for no card taken, as 0 is an index of its own.
  EXPECT_EQ(night.hud.offerTaken, -1);
}

TEST_F(SurvivalTickTest, TheTimersFadeAtTheirRates) {
  SurvivalNight& night = Started();
  night.hud.hurtPulse = night.hud.healFlash = night.hud.hitIndicator = 1.0f;
  night.hud.omenTime = night.hud.pickupLineTime = 0.5f;
  night.hud.keptBanner = 0.25f;
  night.burstFlash = 0.1f;
  night.muzzleFlashTime = 0.3f;
  // Half a second. At 1.5, 0.85 and 0.8 per second the three levels lose 0.75, 0.425 and 0.4, and
  // the omen's 0.5 s just run out.
  Tick(night, 30);
  EXPECT_EQ(night.muzzleFlashTime, 0.0f);
  EXPECT_NEAR(night.hud.hurtPulse, 0.25f, 1e-4f);
  EXPECT_NEAR(night.hud.healFlash, 0.575f, 1e-4f);
  EXPECT_NEAR(night.hud.hitIndicator, 0.6f, 1e-4f);
  EXPECT_NEAR(night.hud.omenTime, 0.0f, 1e-5f);
  // Its 0.25 s ran out halfway through; equality with 0 shows that it does not go negative.
  EXPECT_EQ(night.hud.keptBanner, 0.0f);
  EXPECT_EQ(night.burstFlash, 0.0f);
}

// The frame's hit flash: 1 from a blow, falling 4 per second to 0.
TEST_F(SurvivalTickTest, TheHitFlashFallsFourPerSecondAfterABlow) {
  SurvivalNight& night = Started();
  night.HitPlayer(10.0f, night.game.player->body.position + glm::vec3(0.0f, 1.5f, 2.0f), -1);
  EXPECT_EQ(night.hitFlash, 1.0f);
  // Six ticks are 0.1 s and take off 0.4. Ten more pass the 0.25 s that the whole flash lasts, and
  // it has to stop at 0.
  Tick(night, 6);
  EXPECT_NEAR(night.hitFlash, 0.6f, 1e-4f);
  Tick(night, 10);
  EXPECT_EQ(night.hitFlash, 0.0f);
}

// ---- the process's switches (each in a process of its own: a switch is read once)

TEST(SurvivalTickSwitches, OneLineEvery300Ticks) {
  // In this style the child process starts the test program anew instead of forking from the
  // running one, so a switch read by an earlier test cannot already be fixed there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 899 ticks must give two lines, after 300 and 600, and stop one tick short of the third. The
  // child reports the outcome through its exit code, and _Exit leaves without running destructors
  // or exit handlers.
  EXPECT_EXIT(
      {
        ::setenv("HV_SURVIVAL_PROF", "1", 1);
        test::NightStreet street;
        SurvivalNight& night = street.Night();
        night.Start(0, 1, NightStart::FirstWave);
        test::LogCapture log;
        for (int i = 0; i < 899; ++i) night.Update(kTick, {}, {});
        const std::vector<std::string> lines = log.LinesStartingWith("survival prof: enemies ");
        bool formed = lines.size() == 2;
        for (const std::string& line : lines)
          formed = formed && line.find(" ms a tick (") != std::string::npos &&
                   line.find(" worst) with up to 0 of them") != std::string::npos;
        std::_Exit(formed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SurvivalTickSwitches, TheFlashHoldKeepsAMuzzleFlashLit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // After half a second the muzzle flash must still be at exactly its 0.05, while the burst's
  // flash has run out as usual, which shows that the switch holds the one and not the other.
  EXPECT_EXIT(
      {
        ::setenv("HV_SURVIVAL_FLASH_HOLD", "", 1);
        test::NightStreet street;
        SurvivalNight& night = street.Night();
        night.Start(0, 1, NightStart::FirstWave);
        night.muzzleFlashTime = 0.05f;
        night.burstFlash = 0.05f;
        for (int i = 0; i < 30; ++i) night.Update(kTick, {}, {});
        std::_Exit(night.muzzleFlashTime == 0.05f && night.burstFlash == 0.0f ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv::game
