// The survival weapons on the test street: the weapon table, the slot in
// hand and the cycle, reloads whole and shell by shell, the trigger, the
// spread, the shot's pellets, falloff, head factors, piercing and push, the
// cues, recoil and the per-tick gun animation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

constexpr float kTick = 1.0f / 120.0f;
constexpr float kPi = 3.14159265f;
// Bits of the pressed and held masks that Tick hands to TriggerStep. They may be combined, and a
// pressed bit is also reported as held.
constexpr std::uint32_t kFire = 0x1, kReload = 0x4;
using State = SurvivalNight::EnemyState;
using Enemy = SurvivalNight::Enemy;

// Enemy::state is stored as a raw byte, so the enumerator has to be cast both when a test sets a
// state and when it compares one.
constexpr std::uint8_t Code(State s) { return static_cast<std::uint8_t>(s); }

// The tests reach into the night's state directly: they set fields, call one step such as
// TriggerStep, Fire or UpdateWeaponAnimation, and read the fields back. Tick does not run the gun
// animation, so a test that needs both calls both.
class WeaponsTest : public ::testing::Test {
 protected:
  // Start comes first and the overrides after it, so the wave's own setup cannot undo them. The
  // result is a fighting wave with no enemies on the street and no timers holding the gun back.
  // The camera sits exactly at the player's eye, which makes the distances in first person plain
  // differences in z.
  void SetUp() override {
    night.Start(0, 1, NightStart::FirstWave);
    game.player->Warp(kFeet, 0.0f);
    game.player->eye = kEye;
    night.waveState = WaveState::Fighting;
    night.enemiesLeft = 0;
    night.enemies.clear();
    night.swapTimer = 0.0f;
    night.shotTimer = 0.0f;
    camera.position = kEye;
  }
  // A gun in hand with `clip` rounds in it and `reserve` left, ready to fire.
  void Hold(std::uint8_t slot, std::int32_t clip, std::int32_t reserve) {
    // The rounds go in before SetWeapon, because SetWeapon works out slideLocked and chambered
    // from the clip it finds. It also leaves the swap timer at 1.0 and the shot timer at 0.35 or
    // more, so both are zeroed afterwards; otherwise the first press of a test would be blocked.
    night.weapons[slot] = {true, clip, reserve};
    night.SetWeapon(slot);
    night.swapTimer = 0.0f;
    night.shotTimer = 0.0f;
    night.bloom = 0.0f;
  }
  // A standing enemy of `kind` with health to spare, its head `headAt` (far
  // off the line of fire unless given).
  Enemy& Add(std::uint32_t id, std::uint8_t kind, glm::vec3 feet, glm::vec3 headAt = {50.0f, 50.0f, 0.0f}) {
    // The head's radius comes from the kind's own row, so a test chooses just where the head is.
    // With the default point far off to the side, shots along the street count as body hits and
    // the damage needs no head factor.
    const SurvivalNight::EnemyKind& row = SurvivalNight::KindRow(kind);
    Enemy e;
    e.id = id;
    e.kind = kind;
    e.position = feet;
    e.hp = e.maxHp = 10000.0f;
    e.state = Code(State::Approaching);
    e.sink = 0.0f;
    e.headPoint = headAt;
    e.headRadius = row.headRadius;
    night.enemies.push_back(e);
    return night.enemies.back();
  }
  // Damage is read as health lost from maxHp, so a test that lowers hp by itself after Add cannot
  // use this for the shot's damage.
  float Taken(std::size_t i) const { return night.enemies[i].maxHp - night.enemies[i].hp; }
  // One tick of the player's update as far as the weapons see it: the shot
  // timer falls, then the trigger step; a press lasts one tick.
  void Tick(std::uint32_t pressed = 0, std::uint32_t held = 0) {
    // The shot timer is the one timer this helper lowers itself. Its fall comes before the trigger
    // step, so a shot timer of exactly one tick no longer blocks the shot on that tick. The
    // pressed mask is cleared at the end, so that a press is seen once.
    night.shotTimer = std::max(night.shotTimer - kTick, 0.0f);
    night.pressedMask = pressed;
    night.heldMask = held | pressed;
    night.TriggerStep(kTick, camera);
    night.pressedMask = 0;
  }
  // Ticks until the reload ends; the seconds it took.
  float RunReload() {
    int ticks = 0;
    // The cap of 2000 ticks, about 16.7 s, turns a reload that never ends into a failed length
    // check instead of a hung test.
    while (night.reloadTimer > 0.0f && ticks < 2000) {
      Tick();
      ++ticks;
    }
    return static_cast<float>(ticks) * kTick;
  }
  // Counts since the list was last cleared, so tests clear handlingSoundsPlayed just before the
  // part they measure.
  std::size_t Played(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count(night.handlingSoundsPlayed.begin(), night.handlingSoundsPlayed.end(), name));
  }
  std::size_t Bits(std::uint8_t kind) const {
    return static_cast<std::size_t>(
        std::count_if(night.bits.begin(), night.bits.end(), [kind](const Bit& b) { return b.kind == kind; }));
  }

  // The camera looks along -z from z = 60, so an enemy at z = 57 stands 3 m in front and smaller z
  // means further away.
  static constexpr glm::vec3 kFeet{0.0f, 0.0f, 60.0f};
  static constexpr glm::vec3 kEye{0.0f, 1.6f, 60.0f};
  test::NightStreet street;
  Game& game = street.game;
  // The references are bound to the street's own objects, so street has to stay declared above
  // them: members are built in the order of their declaration.
  SurvivalNight& night = street.Night();
  Camera camera;  // at the eye, looking along -z
};

// ---- the table, the slot in hand and the cycle

TEST(WeaponTable, HoldsTheHandgunAndTheDoubleAsData) {
  struct Case {
    std::uint8_t slot;
    const char* name;
    std::int32_t capacity, pellets, start, pickup, most;
    float damage, spread, interval, reload, range, recoil, impact;
  };
  // Several later expectations are worked from these rows. The double's 12 pellets of 26, for
  // instance, make 312 for a shot that lands whole, and the handgun's range of 70 is the length of
  // a shot into the open.
  const Case cases[] = {
      {1, "pc_survival_handgun", 15, 1, 45, 12, 84, 22.0f, 0.012f, 0.26f, 1.35f, 70.0f, 0.03f, 0.18f},
      {5, "pc_survival_double", 2, 12, 8, 4, 26, 26.0f, 0.07f, 0.22f, 1.7f, 26.0f, 0.10f, 0.2f},
  };
  for (const Case& c : cases) {
    const WeaponRow& row = SurvivalNight::WeaponInfo(c.slot);
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(row.name, c.name);
    EXPECT_EQ(row.capacity, c.capacity);
    EXPECT_EQ(row.pellets, c.pellets);
    EXPECT_EQ(row.startRounds, c.start);
    EXPECT_EQ(row.pickupRounds, c.pickup);
    EXPECT_EQ(row.maxRounds, c.most);
    EXPECT_FLOAT_EQ(row.damage, c.damage);
    EXPECT_FLOAT_EQ(row.spread, c.spread);
    EXPECT_FLOAT_EQ(row.interval, c.interval);
    EXPECT_FLOAT_EQ(row.reload, c.reload);
    EXPECT_FLOAT_EQ(row.range, c.range);
    EXPECT_FLOAT_EQ(row.recoil, c.recoil);
    EXPECT_FLOAT_EQ(row.impact, c.impact);
  }
  // The other rows' pickups, most carried and impact numbers.
  const std::int32_t pickup[] = {4, 4, 5}, most[] = {26, 24, 30};
  const float impact[] = {0.15f, 0.6f, 0.55f};
  for (std::uint8_t slot = 2; slot <= 4; ++slot) {
    EXPECT_EQ(SurvivalNight::WeaponInfo(slot).pickupRounds, pickup[slot - 2]) << int(slot);
    EXPECT_EQ(SurvivalNight::WeaponInfo(slot).maxRounds, most[slot - 2]) << int(slot);
    EXPECT_FLOAT_EQ(SurvivalNight::WeaponInfo(slot).impact, impact[slot - 2]) << int(slot);
  }
}

TEST_F(WeaponsTest, SetWeaponResetsTheGunAndLocksOnlyAnEmptyHandgunsSlide) {
  // The fields are first filled with values that SetWeapon must not leave behind, so that a field
  // it forgets shows up as 0.6 or true instead of passing by luck.
  night.shotTimer = 0.1f;
  night.reloadTimer = 0.7f;
  night.actionStroke = night.hammer = night.cylinder = night.cylinderTarget = night.leverStroke = 0.6f;
  night.magazineOut = night.reloadPoseWeight = night.breakOpen = night.leverCycle = 0.6f;
  night.pumpPending = night.ejectPending = night.reloadStop = night.magazineDropped = night.emptiesDropped = true;
  night.pumpTime = night.hammerTime = 0.3f;
  night.sinceShot = 0.0f;
  night.labelTime = 5.0f;
  night.weapons[1] = {true, 0, 30};
  night.SetWeapon(1);
  // The shot timer is raised to at least 0.35 and not simply set: 0.1 becomes 0.35 here, while the
  // 0.6 given further down stays 0.6. A swap therefore cannot shorten a longer wait that is
  // already running.
  EXPECT_FLOAT_EQ(night.shotTimer, 0.35f);
  EXPECT_FLOAT_EQ(night.swapTimer, 1.0f);
  EXPECT_FLOAT_EQ(night.reloadTimer, 0.0f);
  EXPECT_FLOAT_EQ(night.labelTime, 0.0f);
  EXPECT_FLOAT_EQ(night.sinceShot, 10.0f);
  for (float v : {night.actionStroke, night.hammer, night.cylinder, night.cylinderTarget, night.leverStroke,
                  night.magazineOut, night.reloadPoseWeight, night.breakOpen, night.leverCycle})
    EXPECT_EQ(v, 0.0f);
  EXPECT_FALSE(night.pumpPending || night.ejectPending || night.reloadStop || night.magazineDropped ||
               night.emptiesDropped);
  EXPECT_EQ(night.pumpTime, -1.0f);
  EXPECT_EQ(night.hammerTime, -1.0f);
  EXPECT_TRUE(night.slideLocked);
  EXPECT_FALSE(night.chambered);

  night.shotTimer = 0.6f;
  night.weapons[2] = {true, 3, 0};
  night.weapons[5] = {true, 0, 4};
  night.SetWeapon(2);
  EXPECT_FLOAT_EQ(night.shotTimer, 0.6f);
  EXPECT_FALSE(night.slideLocked);
  EXPECT_TRUE(night.chambered);
  // The double is empty as well, so it is not chambered, yet its slide flag stays false: the lock
  // belongs to the handgun in slot 1 alone among the guns tried here.
  night.SetWeapon(5);
  EXPECT_FALSE(night.slideLocked);
  EXPECT_FALSE(night.chambered);
  night.sightsUp = true;
  night.SetWeapon(0);
  EXPECT_FALSE(night.sightsUp);
}

TEST_F(WeaponsTest, CycleSkipsUnownedSlotsAndWrapsThroughTheFlashlight) {
  night.weapons = {};
  for (std::uint8_t slot : {0, 1, 3, 5}) night.weapons[slot].owned = true;
  night.SetWeapon(5);
  // Starting from slot 5, the first step forward wraps to 0, the flashlight, and slots 2 and 4 are
  // passed over because they are not owned. The list ends on 0 again, so the first step back has
  // to wrap the other way, to 5.
  const std::uint8_t forward[] = {0, 1, 3, 5, 0};
  for (std::uint8_t want : forward) {
    night.CycleWeapon(1);
    EXPECT_EQ(night.weapon, want);
  }
  const std::uint8_t back[] = {5, 3, 1};
  for (std::uint8_t want : back) {
    night.CycleWeapon(-1);
    EXPECT_EQ(night.weapon, want);
  }
}

// ---- reloads

TEST_F(WeaponsTest, ReloadLengthsByGunAndQuickHands) {
  struct Case {
    const char* name;
    std::uint8_t slot;
    std::int32_t clip;
    float seconds;
    const char* sound;
  };
  // Every length carries the common factor 1.4. The handgun takes 1.54 s with rounds in it and
  // 1.89 s from empty, whatever the boon's rank. The revolver takes 1.4 * 2.2 * 0.64 = 1.97 s and
  // the double 1.4 * 1.7 * 0.64 = 1.52 s.
  const Case cases[] = {
      {"handgun with rounds in it", 1, 3, 1.4f * 1.1f, "reload_handgun"},
      {"handgun from empty", 1, 0, 1.4f * 1.35f, "reload_handgun_empty"},
      {"revolver", 3, 1, 1.4f * 2.2f * 0.64f, "reload_revolver"},
      {"double", 5, 0, 1.4f * 1.7f * 0.64f, "reload_double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Quick hands at 2 (x 0.64) shortens the break-open guns' reloads, which
    // are their rows'; the handgun's change has lengths of its own.
    night.boonRanks.fill(2);
    Hold(c.slot, c.clip, 40);
    night.handlingSoundsPlayed.clear();
    Tick(kReload);
    ASSERT_GT(night.reloadTimer, 0.0f);
    EXPECT_EQ(night.reloadFromEmpty, c.clip == 0);
    EXPECT_NEAR(RunReload(), c.seconds, 1.5f * kTick);
    const std::int32_t capacity = SurvivalNight::WeaponInfo(c.slot).capacity;
    EXPECT_EQ(night.weapons[c.slot].clip, capacity);
    // Just the missing rounds leave the reserve. A handgun with 3 in it takes 15 - 3 = 12, which
    // leaves 28 of the 40.
    EXPECT_EQ(night.weapons[c.slot].reserve, 40 - (capacity - c.clip));
    EXPECT_EQ(Played(c.sound), 1u);
    EXPECT_FALSE(night.slideLocked);
  }
}

TEST_F(WeaponsTest, ReloadLogsTheGunItsRoundsAndWhatIsLeft) {
  test::LogCapture log;
  Hold(1, 3, 40);
  // Starting a reload ends a sprint, so the flag is set beforehand to make the change visible. The
  // log line gives the counts as they are before any round is moved.
  night.sprinting = true;
  Tick(kReload);
  EXPECT_TRUE(log.Contains("survival: reload pc_survival_handgun (3 in the gun, 40 left)"));
  EXPECT_FALSE(night.sprinting);
}

TEST_F(WeaponsTest, NoReloadLoweredInAShoveOrFlareFullOrWithoutRounds) {
  struct Case {
    const char* name;
    float swap, pipe, flare;
    std::int32_t clip, reserve;
  };
  // For the shove and flare timers -1 means that none is running, while 0 already counts as the
  // first moment of one. That is why the shove case uses 0.0 and still expects the reload to be
  // refused.
  const Case cases[] = {
      {"lowered above 0.3", 0.31f, -1.0f, -1.0f, 3, 40}, {"during a shove", 0.0f, 0.0f, -1.0f, 3, 40},
      {"during a flare", 0.0f, -1.0f, 0.1f, 3, 40},      {"full clip", 0.0f, -1.0f, -1.0f, 15, 40},
      {"no rounds left", 0.0f, -1.0f, -1.0f, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hold(1, c.clip, c.reserve);
    night.swapTimer = c.swap;
    night.meleeTime = c.pipe;
    night.flareTimer = c.flare;
    Tick(kReload);
    EXPECT_EQ(night.reloadTimer, 0.0f);
  }
  night.meleeTime = night.flareTimer = -1.0f;
  Hold(1, 3, 40);
  // The other side of the mark: a gun lowered by 0.29 may start its reload, where 0.31 was
  // refused. Tick leaves the swap timer as set, so the value is the one the trigger step sees.
  night.swapTimer = 0.29f;
  Tick(kReload);
  EXPECT_GT(night.reloadTimer, 0.0f);
}

TEST_F(WeaponsTest, AShotgunLoadsSixShellsIn455SecondsThenPumps) {
  Hold(2, 0, 20);
  Tick(kReload);
  float seconds = 0.0f;
  // The gun starts empty and so has nothing chambered. No pump may be pending while shells still
  // go in; it comes in the same tick as the sixth shell.
  while (night.weapons[2].clip < 6 && seconds < 10.0f) {
    EXPECT_EQ(night.pumpPending, false);
    Tick();
    seconds += kTick;
  }
  // The first shell takes 1.4 * 0.75 = 1.05 s and the next five 1.4 * 0.5 = 0.7 s each, 4.55 s in
  // all. Each of the six steps can run over by up to a tick, so the slack is six ticks.
  EXPECT_NEAR(seconds, 1.4f * (0.75f + 5.0f * 0.5f), 6.0f * kTick);
  EXPECT_EQ(night.reloadTimer, 0.0f);
  EXPECT_EQ(night.weapons[2].reserve, 14);
  EXPECT_EQ(Played("shell_in"), 6u);
  EXPECT_EQ(Played("pump"), 1u);
  // The gun counts as chambered as soon as the pump starts, not when its stroke ends. What keeps
  // it from firing in the meantime is the shot timer, checked on the next line.
  EXPECT_TRUE(night.pumpPending && night.chambered);
  EXPECT_GE(night.shotTimer, 0.35f - kTick);

  // A chambered gun that reloads takes no pump at its end.
  Hold(2, 4, 20);
  night.handlingSoundsPlayed.clear();
  Tick(kReload);
  RunReload();
  EXPECT_EQ(night.weapons[2].clip, 6);
  EXPECT_EQ(Played("pump"), 0u);
}

TEST_F(WeaponsTest, FireAfterTheThirdShellStopsTheLoadPumpsAndFires) {
  struct Case {
    const char* name;
    float into;  // the fourth shell's progress when fire is pressed
    std::int32_t loaded;
  };
  // Past a certain point of its load, the shell on its way is kept: at 0.8 it counts and the gun
  // holds 4, at 0.5 it is given up and the gun holds 3. In both cases the reload ends in the very
  // tick of the press.
  const Case cases[] = {{"fourth shell three quarters in", 0.8f, 4}, {"fourth shell half in", 0.5f, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hold(2, 0, 20);
    night.handlingSoundsPlayed.clear();
    Tick(kReload);
    while (night.weapons[2].clip < 3) Tick();
    while (night.LoadFraction() < c.into) Tick();
    test::LogCapture log;
    Tick(kFire);
    EXPECT_EQ(night.reloadTimer, 0.0f);
    EXPECT_EQ(night.weapons[2].clip, c.loaded);
    EXPECT_TRUE(log.Contains("survival: the shotgun's loading stopped to fire (" + std::to_string(c.loaded) +
                             " in it)"));
    EXPECT_TRUE(night.reloadStop);
    EXPECT_EQ(Played("pump"), 1u);
    EXPECT_GE(night.shotTimer, 0.35f);
    // The press stays wanted through the pump's block, then the shot leaves.
    float seconds = 0.0f;
    // No further press is sent in this loop. The wait of 0.35 s is well over the 0.12 s for which
    // an ordinary press is kept, so the shot arrives only if the press that stopped the loading is
    // remembered for longer.
    while (night.weapons[2].clip == c.loaded && seconds < 1.0f) {
      Tick();
      seconds += kTick;
    }
    EXPECT_NEAR(seconds, 0.35f, 2.0f * kTick);
    EXPECT_EQ(night.weapons[2].clip, c.loaded - 1);
  }
}

// ---- the trigger

TEST_F(WeaponsTest, APressIsKept012SecondsAndBlockedBySprintSwapShoveAndFlare) {
  struct Case {
    const char* name;
    float shotTimer, moveSpeed, swap, pipe, flare;
    bool fires;
  };
  // The first two rows stand on either side of the 0.12 s for which a press is kept: a gun that is
  // ready after 0.1 s fires, one ready after 0.14 s does not. The sprint rows count speed above
  // 1.5, where 0.47 over blocks the shot and 0.44 over lets it go.
  const Case cases[] = {
      {"shot timer ends within the press", 0.1f, 1.0f, 0.0f, -1.0f, -1.0f, true},
      {"shot timer outlasts the press", 0.14f, 1.0f, 0.0f, -1.0f, -1.0f, false},
      {"sprint level above 0.4", 0.0f, 1.5f + 0.47f, 0.0f, -1.0f, -1.0f, false},
      {"sprint level below 0.4", 0.0f, 1.5f + 0.44f, 0.0f, -1.0f, -1.0f, true},
      {"gun lowered 0.25", 0.0f, 1.0f, 0.25f, -1.0f, -1.0f, false},
      {"during a shove", 0.0f, 1.0f, 0.0f, 0.0f, -1.0f, false},
      {"during a flare", 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hold(1, 10, 40);
    night.shotTimer = c.shotTimer + kTick;  // the first tick takes one off
    night.moveSpeed = c.moveSpeed;
    night.swapTimer = c.swap;
    night.meleeTime = c.pipe;
    night.flareTimer = c.flare;
    Tick(kFire);
    // Half a second of ticks without a new press is enough for the kept press to be used or to
    // lapse. A single press must spend one round at most, so the clip ends at 9 or stays at 10.
    for (int i = 0; i < 60; ++i) Tick();
    EXPECT_EQ(night.weapons[1].clip, c.fires ? 9 : 10);
  }
}

TEST_F(WeaponsTest, AnEmptyOrUnchamberedGunClicksAndAnEmptyGunWithRoundsReloads) {
  struct Case {
    const char* name;
    std::uint8_t slot;
    std::int32_t clip, reserve;
    bool chambered;
  };
  // The reserve is zero in each row, so an automatic reload cannot take the place of the click.
  // The shotgun and the rifle do have rounds, which shows that a gun with nothing chambered clicks
  // even when it is not empty.
  const Case cases[] = {
      {"empty handgun", 1, 0, 0, false},
      {"unchambered shotgun", 2, 3, 0, false},
      {"unchambered rifle", 4, 3, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hold(c.slot, c.clip, c.reserve);
    // Hold leaves a gun with rounds in it chambered, so the flag has to be overwritten after it.
    night.chambered = c.chambered;
    night.handlingSoundsPlayed.clear();
    test::LogCapture log;
    Tick(kFire);
    EXPECT_EQ(Played("dry_fire"), 1u);
    EXPECT_FLOAT_EQ(night.shotTimer, 0.25f);
    EXPECT_EQ(night.weapons[c.slot].clip, c.clip);
    EXPECT_EQ(night.shotsFired, 0);
    EXPECT_FALSE(log.Contains("round fired"));
  }
  // The same press on an empty gun with rounds in reserve starts a reload and makes no click.
  Hold(1, 0, 30);
  night.handlingSoundsPlayed.clear();
  Tick(kFire);
  EXPECT_GT(night.reloadTimer, 0.0f);
  EXPECT_EQ(Played("dry_fire"), 0u);
}

TEST_F(WeaponsTest, TheRevolverFires007SecondsAfterThePressUnlessASwapComes) {
  Hold(3, 6, 10);
  Tick(kFire);
  float seconds = 0.0f;
  while (night.weapons[3].clip == 6 && seconds < 1.0f) {
    // The trigger is kept held but not pressed again, so the shot that follows belongs to the
    // first press. The hammer's time runs from that press and goes back to -1, its idle value,
    // once the round has left.
    Tick(0, kFire);
    seconds += kTick;
  }
  EXPECT_NEAR(seconds, 0.07f, kTick);
  EXPECT_EQ(night.hammerTime, -1.0f);
  EXPECT_NEAR(night.cylinderTarget, kPi / 3.0f, 1e-5f);

  Hold(3, 6, 10);
  Tick(kFire);
  Tick();
  // A swap during the pull drops the shot instead of delaying it. After the swap timer is cleared,
  // 30 more ticks, 0.25 s and far beyond the 0.07 s pull, must still leave all six rounds in the
  // gun.
  night.swapTimer = 0.25f;  // the gun going down for a swap
  Tick();
  EXPECT_EQ(night.hammerTime, -1.0f);
  night.swapTimer = 0.0f;
  for (int i = 0; i < 30; ++i) Tick();
  EXPECT_EQ(night.weapons[3].clip, 6);
}

TEST_F(WeaponsTest, TheFlashlightsTriggerBursts) {
  Hold(0, 0, 0);
  night.burstFlash = 0.0f;
  Tick(kFire);
  EXPECT_GT(night.burstFlash, 0.0f);
  EXPECT_EQ(night.shotsFired, 0);
}

// ---- spread

TEST_F(WeaponsTest, AimSpreadNarrowsWithAimAndWidensMovingAndSprinting) {
  struct Case {
    const char* name;
    float aim, move;
    bool sprint;
    float bloom, factor;  // the spread is factor * the gun's spread + bloom
  };
  // Full aim multiplies the spread by 0.28, and half aim lies midway at 1 - 0.72 * 0.5 = 0.64.
  // Moving gives 1.35 at both 0.5 and 0.8 of the stick, so it does not grow with speed. Bloom is
  // added last and not scaled: sprinting with 0.02 gives 1.35 * 2 * 0.045 + 0.02 = 0.1415.
  const Case cases[] = {
      {"standing", 0.0f, 0.0f, false, 0.0f, 1.0f},
      {"aimed", 1.0f, 0.0f, false, 0.0f, 0.28f},
      {"half aimed, moving", 0.5f, 0.5f, false, 0.0f, 0.64f * 1.35f},
      {"sprinting with bloom", 0.0f, 0.8f, true, 0.02f, 1.35f * 2.0f},
  };
  Hold(2, 6, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.aim = c.aim;
    game.player->stickMagnitude = c.move;
    night.sprinting = c.sprint;
    night.bloom = c.bloom;
    EXPECT_NEAR(night.AimSpread(), c.factor * 0.045f + c.bloom, 1e-6f);
  }
}

TEST_F(WeaponsTest, EachShotBloomsByPartOfTheSpreadUpTo006) {
  Hold(5, 2, 0);
  night.Fire(camera);
  // One shot adds 0.45 * 0.07 = 0.0315. A second would bring it to 0.063, which the limit cuts to
  // 0.06.
  EXPECT_NEAR(night.bloom, 0.45f * 0.07f, 1e-6f);
  night.Fire(camera);
  EXPECT_FLOAT_EQ(night.bloom, 0.06f);
}

// ---- the shot

TEST_F(WeaponsTest, AStillFirstHandgunShotKeepsWithinAFifthOfTheSpread) {
  camera.pitch = 1.0f;  // into the open sky
  const glm::vec3 forward = camera.Forward();
  float widest = 0.0f;
  // Hold clears the bloom before every shot, so each of the 200 counts as a first one. The
  // direction is random, and so the widest angle over many shots is compared with the limit.
  for (int i = 0; i < 200; ++i) {
    Hold(1, 15, 0);
    night.bloom = 0.0f;
    night.tracers.clear();
    night.Fire(camera);
    ASSERT_EQ(night.tracers.size(), 1u);
    // The pellet starts at the camera and its tracer ends where it lands, so the line between the
    // two is the direction it really flew. The tracer's own start is at the muzzle and would give
    // a slightly different angle.
    const glm::vec3 dir = glm::normalize(night.tracers[0].to - camera.position);
    widest = std::max(widest, std::acos(std::min(glm::dot(dir, forward), 1.0f)));
  }
  // The limit is 0.2 * 0.012 = 0.0024 rad. The small extra covers acos, which is coarse in single
  // precision when the dot product is close to one; the min above keeps that product from passing
  // one and giving NaN.
  EXPECT_LE(widest, 0.2f * 0.012f + 1e-4f);
  EXPECT_GT(widest, 0.1f * 0.012f);  // the spread still acts

  // A moving shot takes the whole spread.
  game.player->stickMagnitude = 0.5f;
  widest = 0.0f;
  for (int i = 0; i < 200; ++i) {
    Hold(1, 15, 0);
    night.bloom = 0.0f;
    night.tracers.clear();
    night.Fire(camera);
    const glm::vec3 dir = glm::normalize(night.tracers[0].to - camera.position);
    widest = std::max(widest, std::acos(std::min(glm::dot(dir, forward), 1.0f)));
  }
  // Moving spreads up to 0.012 * 1.35 = 0.0162 rad. Half of that, 0.0081, is more than three times
  // the limit of the still shot, so the two cases cannot be mistaken for each other.
  EXPECT_GT(widest, 0.5f * 0.012f * 1.35f);
}

TEST_F(WeaponsTest, PelletsAddIntoOneSumPerEnemyForThePush) {
  // Nine pellets into one doll: 216 together push, where each alone would not.
  Hold(2, 6, 0);
  Enemy& doll = Add(7, 0, {0.0f, 0.0f, 57.0f});
  // The doll starts in its attack to show that a push breaks it off: the state falls back to
  // approaching and the next attack has to wait at least as long as the stun. The lower camera
  // keeps the whole cone on the body at 3 m.
  doll.state = Code(State::Attacking);
  camera.position = {0.0f, 1.0f, 60.0f};
  night.Fire(camera);
  ASSERT_NEAR(Taken(0), 9.0f * 24.0f, 1e-3f);
  const Enemy& pushed = night.enemies[0];
  EXPECT_LE(pushed.knockback.z, -4.2f + 1e-4f);  // min(4.2, 216 * 7 / 260) away from the player
  EXPECT_NEAR(pushed.knockback.x, 0.0f, 1e-4f);
  EXPECT_GE(pushed.stunTime, 0.6f);
  EXPECT_EQ(pushed.state, Code(State::Approaching));
  EXPECT_GE(pushed.attackCooldown, 0.6f);

  // Two stretched side by side share the pellets: each is pushed by its own
  // sum only (a push stuns for 0.6 s, longer than a hit alone).
  bool splitBelow = false;  // both below the mark while the shot's total is above it
  // The pellets scatter at random, so the shot is repeated until an even split is likely to have
  // come up at least once.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    night.enemies.clear();
    Hold(2, 6, 0);
    Add(1, 2, {-0.26f, 0.0f, 57.0f});
    Add(2, 2, {0.26f, 0.0f, 57.0f});
    night.Fire(camera);
    ASSERT_GT(Taken(0), 0.0f);
    ASSERT_GT(Taken(1), 0.0f);
    for (std::size_t i = 0; i < 2; ++i) {
      // A push needs 60 damage for each unit of mass, here 132, or six pellets of 24. A split of
      // five and four gives 120 and 96, too little for either, although the whole shot's 216 would
      // be enough. Such a round is what tells a sum for each enemy from a sum for the shot.
      const float sum = Taken(i), mass = 2.2f;
      EXPECT_EQ(night.enemies[i].stunTime >= 0.6f, sum / mass >= 60.0f) << i;
      if (sum / mass >= 60.0f) {
        EXPECT_GE(std::hypot(night.enemies[i].knockback.x, night.enemies[i].knockback.z),
                  std::min(4.2f, sum * 7.0f / 260.0f / mass) - 1e-4f);
      }
    }
    splitBelow = splitBelow || (Taken(0) / 2.2f < 60.0f && Taken(1) / 2.2f < 60.0f);
  }
  EXPECT_TRUE(splitBelow);
}

TEST_F(WeaponsTest, APushLeavesTheGiantAttackingAndSumsOneShotOnly) {
  // Twelve headshots: 12 * 26 * 1.5 = 468, 66.9 a unit of the giant's mass.
  Hold(5, 2, 0);
  night.aim = 1.0f;
  // The giant's mass of 7 divides both the test and the push: 468 / 7 = 66.9 passes the mark of
  // 60, and the speed is 468 * 7 / 260 / 7 = 1.8. Unlike the doll, the giant is stunned and pushed
  // but goes on attacking.
  Add(9, 5, {0.0f, 0.0f, 57.0f}, {0.0f, 1.6f, 58.0f}).state = Code(State::Attacking);
  night.Fire(camera);
  ASSERT_NEAR(Taken(0), 468.0f, 1e-2f);
  EXPECT_LE(night.enemies[0].knockback.z, -1.8f + 1e-4f);  // 468 * 7 / 260 / 7
  EXPECT_GE(night.enemies[0].stunTime, 0.6f);
  EXPECT_EQ(night.enemies[0].state, Code(State::Attacking));

  // Two body shots of 312 each: neither is enough alone.
  night.enemies.clear();
  Hold(5, 2, 0);
  night.aim = 1.0f;
  Add(9, 5, {0.0f, 0.0f, 57.0f});
  camera.position = {0.0f, 1.2f, 60.0f};
  night.Fire(camera);
  // Each shot brings 312 / 7 = 44.6, below 60, while both together would make 89. A sum carried
  // over from one shot to the next would push the giant here. Fire is called directly, so the
  // interval between shots does not matter.
  night.Fire(camera);
  ASSERT_NEAR(Taken(0), 624.0f, 1e-2f);
  EXPECT_LT(night.enemies[0].stunTime, 0.6f);
}

TEST_F(WeaponsTest, SpreadGunsFallOffFrom7To25Metres) {
  struct Case {
    std::uint8_t slot;
    float distance, factor;
  };
  // The falloff follows a smoothstep over the 18 m from 7 to 25. At 20 m the share is (20 - 7) /
  // 18 = 0.7222, the curve gives 0.811, and the damage keeps 1 - 0.85 * 0.811 = 0.31 of itself.
  const float ss = 0.72222222f * 0.72222222f * (3.0f - 2.0f * 0.72222222f);
  // Damage is whole up to 7 m, 0.575 at the midpoint of 16 m and stays at 0.15 from 25 m on. The
  // handgun's row at 30 m shows that a gun with a single pellet loses nothing.
  const Case cases[] = {
      {2, 3.0f, 1.0f}, {2, 7.0f, 1.0f}, {2, 16.0f, 1.0f - 0.85f * 0.5f}, {2, 25.0f, 0.15f}, {2, 30.0f, 0.15f},
      {5, 20.0f, 1.0f - 0.85f * ss}, {1, 30.0f, 1.0f},
  };
  camera.position = {0.0f, 1.56f, 60.0f};  // the giant's middle
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.slot) << " at " << c.distance);
    night.enemies.clear();
    Hold(c.slot, 2, 0);
    // Full aim narrows the cone to 0.28 of its width. Without it some pellets could miss the giant
    // at 30 m, and the sum would no longer show the falloff.
    night.aim = 1.0f;
    Add(3, 5, {0.0f, 0.0f, 60.0f - c.distance - 0.32f});  // the box's near face at the distance
    night.Fire(camera);
    const WeaponRow& row = SurvivalNight::WeaponInfo(c.slot);
    // Off-centre pellets travel a hair further than the distance.
    const float expected = static_cast<float>(row.pellets) * row.damage * c.factor;
    EXPECT_NEAR(Taken(0), expected, 0.002f * expected + 0.02f);
  }
}

TEST_F(WeaponsTest, HeadshotsTakeTheGunsFactorAndTheHeadhunterBoon) {
  struct Case {
    std::uint8_t slot;
    std::uint8_t headhunter;
    float perPellet;
  };
  // The head factor belongs to the gun: 3 for the handgun and the revolver, 1.5 for the shotgun.
  // The boon adds a quarter for each rank on top, so the handgun at rank 2 does 22 * 3 * 1.5 = 99
  // and a shotgun pellet at rank 1 does 24 * 1.5 * 1.25 = 45.
  const Case cases[] = {
      {1, 0, 22.0f * 3.0f}, {1, 2, 22.0f * 3.0f * 1.5f}, {2, 0, 24.0f * 1.5f}, {2, 1, 24.0f * 1.5f * 1.25f},
      {3, 0, 135.0f * 3.0f},
  };
  const glm::vec3 head{0.0f, 1.6f, 58.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.slot) << " with " << int(c.headhunter));
    night.enemies.clear();
    night.delayedSounds.clear();
    night.tickSoundSets.clear();
    Hold(c.slot, 2, 0);
    night.aim = 1.0f;
    night.boonRanks[12] = c.headhunter;
    Add(4, 0, {0.0f, 0.0f, 58.0f}, head);
    night.Fire(camera);
    const float pellets = static_cast<float>(SurvivalNight::WeaponInfo(c.slot).pellets);
    EXPECT_NEAR(Taken(0), pellets * c.perPellet, 0.01f);
    EXPECT_TRUE(night.hitWasHead);
    ASSERT_FALSE(night.delayedSounds.empty());
    // A hit on the head queues set 25 first, where a body hit queues 24, and plays 15 at once. The
    // lists are cleared before each shot so that index 0 is this shot's own sound.
    EXPECT_EQ(night.delayedSounds[0].soundSet, 25);
    EXPECT_NE(std::find(night.tickSoundSets.begin(), night.tickSoundSets.end(), 15), night.tickSoundSets.end());
  }
}

TEST_F(WeaponsTest, RevolverAndRiflePierceOneBodyMorePerHeavyRounds) {
  struct Case {
    const char* name;
    std::uint8_t slot, heavy;
    bool secondHead;
    float first, second, third;
  };
  // The body behind the first takes 0.6 of the damage: 135 becomes 81. With heavy rounds the third
  // takes 93.15 as well, so the cut is made once and not again for each body. A head behind a body
  // doubles the reduced damage, 81 * 2 = 162, and does not get the full factor of 3. The handgun
  // gains nothing from the boon.
  const Case cases[] = {
      {"revolver", 3, 0, false, 135.0f, 81.0f, 0.0f},
      {"revolver, heavy rounds", 3, 1, false, 155.25f, 93.15f, 93.15f},  // x 1.15
      {"revolver, second on the head", 3, 0, true, 135.0f, 162.0f, 0.0f},
      {"rifle", 4, 0, false, 100.0f, 60.0f, 0.0f},
      {"handgun", 1, 1, false, 22.0f, 0.0f, 0.0f},
  };
  camera.position = {0.0f, 1.0f, 60.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    Hold(c.slot, 2, 0);
    night.chambered = true;
    night.aim = 1.0f;
    night.boonRanks[5] = c.heavy;
    // Three dolls stand in one line at 4, 7 and 10 m. With the camera at 1.0 m and the heads moved
    // aside, a straight shot passes through the bodies one after another.
    Add(1, 0, {0.0f, 0.0f, 56.0f});
    Add(2, 0, {0.0f, 0.0f, 53.0f}, c.secondHead ? glm::vec3{0.0f, 1.0f, 53.0f} : glm::vec3{50.0f, 50.0f, 0.0f});
    Add(3, 0, {0.0f, 0.0f, 50.0f});
    night.Fire(camera);
    EXPECT_NEAR(Taken(0), c.first, 1e-3f);
    EXPECT_NEAR(Taken(1), c.second, 1e-3f);
    EXPECT_NEAR(Taken(2), c.third, 1e-3f);
  }
}

TEST_F(WeaponsTest, AWallHitWithoutAnEnemyLeavesAHoleAndTracersStopAtTheirLanding) {
  street.AddToCollision({{{-2.0f, 0.0f, 49.0f}, {2.0f, 3.0f, 50.0f}}});
  Hold(2, 6, 0);
  night.marks.clear();
  night.Fire(camera);
  ASSERT_EQ(night.marks.size(), 9u);
  for (const Mark& m : night.marks) {
    EXPECT_EQ(m.kind, 1);
    // The wall's near face is at z = 50, and the hole sits 3 mm in front of it, towards the
    // player. The nine pellets leave nine holes, but the shot draws three tracers.
    EXPECT_NEAR(m.position.z, 50.003f, 1e-3f);
  }
  ASSERT_EQ(night.tracers.size(), 3u);  // pellets 0 to 2
  for (const Tracer& t : night.tracers) EXPECT_NEAR(t.to.z, 50.0f, 0.01f);

  // Into the open a tracer is at most 60 m long; none for a landing within
  // 1.5 m. The gun is held at the eye, so the muzzle is where the aim starts.
  night.poseArmsSeam = [](const Camera& view, glm::mat4& out) {
    SurvivalNight::LookBasis(out, view.position, view.Forward(), view.Up());
  };
  night.tracers.clear();
  Hold(1, 6, 0);
  camera.pitch = 1.0f;
  night.Fire(camera);
  ASSERT_EQ(night.tracers.size(), 1u);
  // The handgun reaches 70 m, so it is the tracer's own limit that cuts the line at 60.
  EXPECT_NEAR(glm::length(night.tracers[0].to - night.tracers[0].from), 60.0f, 1e-3f);
  night.tracers.clear();
  camera.pitch = 0.0f;
  Add(1, 0, {0.0f, 0.0f, 59.0f});
  camera.position = {0.0f, 1.0f, 60.0f};
  Hold(1, 6, 0);
  night.Fire(camera);
  // The damage proves that the shot landed about a metre away, so the empty list means that the
  // tracer was left out and not that the pellet missed.
  EXPECT_GT(Taken(0), 0.0f);
  EXPECT_TRUE(night.tracers.empty());
}

TEST_F(WeaponsTest, AHitQueuesItsMarkerBySoundsDelayAndAKillItsMarkerAfter) {
  camera.position = {0.0f, 1.0f, 60.0f};
  struct Case {
    const char* name;
    float distance, hp;
    std::vector<std::pair<std::uint8_t, float>> queued;
  };
  // The marker waits for the sound to travel but never less than 0.06 s. At 40 m the body's front
  // is 39.83 m off, and 39.83 / 343 = 0.116 s; at 5 m the time would be 0.014 s, so the minimum
  // applies. A kill adds set 26 another 0.05 s later, at 0.11.
  const Case cases[] = {
      {"near body hit", 5.0f, 1000.0f, {{24, 0.06f}}},
      {"far body hit", 40.0f, 1000.0f, {{24, (40.0f - 0.17f) / 343.0f}}},
      {"near kill", 5.0f, 10.0f, {{24, 0.06f}, {26, 0.11f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    night.delayedSounds.clear();
    night.tickSoundSets.clear();
    night.shotsFired = night.shotsHit = 0;
    Hold(1, 15, 0);
    night.aim = 1.0f;
    Enemy& e = Add(5, 0, {0.0f, 0.0f, 60.0f - c.distance});
    // Just hp is lowered, to 10 for the kill, which one handgun round of 22 covers.
    e.hp = c.hp;
    test::LogCapture log;
    night.Fire(camera);
    EXPECT_TRUE(log.Contains("survival: round fired, 14 in the gun"));
    ASSERT_EQ(night.delayedSounds.size(), c.queued.size());
    for (std::size_t i = 0; i < c.queued.size(); ++i) {
      EXPECT_EQ(night.delayedSounds[i].soundSet, c.queued[i].first);
      EXPECT_NEAR(night.delayedSounds[i].delay, c.queued[i].second, 2e-3f);
    }
    EXPECT_EQ(night.hitKilled, c.hp < 22.0f);
    EXPECT_FLOAT_EQ(night.hitMarker, 1.0f);
    EXPECT_EQ(std::count(night.tickSoundSets.begin(), night.tickSoundSets.end(), 14), 1);
    EXPECT_EQ(night.shotsFired, 1);
    EXPECT_EQ(night.shotsHit, 1);
  }
  // A miss counts the shot only.
  night.enemies.clear();
  night.delayedSounds.clear();
  Hold(1, 15, 0);
  night.Fire(camera);
  // The counters carry on from the last case, which left one shot and one hit; the miss makes it
  // two shots and still one hit.
  EXPECT_EQ(night.shotsFired, 2);
  EXPECT_EQ(night.shotsHit, 1);
  EXPECT_TRUE(night.delayedSounds.empty());
}

TEST_F(WeaponsTest, LaterPelletsSoundTheirHitLessOften) {
  Hold(2, 6, 0);
  night.aim = 1.0f;
  camera.position = {0.0f, 1.0f, 60.0f};
  Enemy& doll = Add(1, 0, {0.0f, 0.0f, 57.0f});
  // A hundred shots of 216 would take 21600 from the doll, more than twice the health that Add
  // gives it, and a death would cut the counting short.
  doll.hp = doll.maxHp = 1e7f;
  std::int64_t sounds = 0;
  for (int shot = 0; shot < 100; ++shot) {
    night.tickSoundSets.clear();
    night.weapons[2].clip = 6;
    night.chambered = true;
    night.Fire(camera);
    sounds += std::count(night.tickSoundSets.begin(), night.tickSoundSets.end(), 14);
  }
  // The first pellet always, the other eight three times in ten.
  EXPECT_NEAR(static_cast<double>(sounds) / 100.0, 1.0 + 8.0 * 0.3, 0.35);
}

// ---- recoil and the kick springs

TEST_F(WeaponsTest, RecoilLiftsTheViewWithinItsLimitsShakesAndEndsTheSprint) {
  struct Case {
    const char* name;
    float pitch, aim;
  };
  const Case cases[] = {{"level", 0.0f, 0.0f}, {"aimed", 0.0f, 1.0f}, {"at the top", 1.2f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hold(3, 6, 0);
    night.aim = c.aim;
    night.shake = 0.0f;
    night.sprinting = true;
    night.viewKickVelocity = night.gunKickVelocity = glm::vec2(0.0f);
    game.player->viewPitch = game.player->targetPitch = c.pitch;
    camera.pitch = 0.0f;
    night.Fire(camera);
    // The kick's size is random, so it is read back from the shake, which is 3.5 times as large.
    // The other effects are then checked against that same k, which shows that one draw feeds them
    // all.
    const float k = night.shake / 3.5f;
    // The revolver's recoil is 0.11, and full aim takes 35% off it, leaving 0.0715. The random
    // part may move that by 15% either way.
    const float base = (1.0f - 0.35f * c.aim) * 0.11f;
    EXPECT_GE(k, 0.85f * base - 1e-6f);
    EXPECT_LE(k, 1.15f * base + 1e-6f);
    // The last case always meets the upper limit: even the weakest kick adds 0.3 * 0.85 * 0.11 =
    // 0.028 to 1.2, which is above 1.2217. The view and its target move together, so the aim does
    // not slide back after the shot.
    const float pitch = std::min(c.pitch + 0.3f * k, 1.2217305f);
    EXPECT_NEAR(game.player->viewPitch, pitch, 1e-5f);
    EXPECT_NEAR(game.player->targetPitch, pitch, 1e-5f);
    EXPECT_NEAR(night.viewKickVelocity.x, 36.0f * k, 1e-4f);
    EXPECT_LE(std::abs(night.viewKickVelocity.y), 0.3f * 36.0f * k + 1e-5f);
    // The backward push of the gun depends on aim alone and not on k, unlike its upward turn on
    // the next line.
    EXPECT_NEAR(night.gunKickVelocity.x, 30.0f * 0.05f * (1.0f - 0.3f * c.aim), 1e-5f);
    EXPECT_NEAR(night.gunKickVelocity.y, 30.0f * 4.0f * k, 1e-4f);
    EXPECT_FALSE(night.sprinting);
  }
}

TEST_F(WeaponsTest, KickSpringsStepInFourMillisecondStepsByHeaviness) {
  struct Case {
    std::uint8_t slot;
    float w;
  };
  const Case cases[] = {{1, 0.0f}, {3, 0.8f}, {4, 0.9f}, {2, 1.0f}};
  // Steps are at most 4 ms, so 11 ms is split into three equal steps of 3.67 ms and not into two
  // of 4 and a rest of 3.
  const float dt = 0.011f;  // three steps
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.slot));
    Hold(c.slot, 2, 0);
    night.viewKick = {0.01f, -0.02f};
    night.viewKickVelocity = {1.0f, 0.5f};
    night.gunKick = {0.02f, 0.03f};
    night.gunKickVelocity = {-0.4f, 2.0f};
    glm::vec2 vx = night.viewKick, vv = night.viewKickVelocity, gx = night.gunKick, gv = night.gunKickVelocity;
    // Stiffness and damping are blended between a light and a heavy gun by w. For the revolver at
    // 0.8 the view's stiffness is 170 * 0.2 + 95 * 0.8 = 110.
    const float vk = 170.0f * (1.0f - c.w) + 95.0f * c.w, vd = 21.0f * (1.0f - c.w) + 15.5f * c.w;
    const float gk = 300.0f * (1.0f - c.w) + 120.0f * c.w, gd = 29.0f * (1.0f - c.w) + 18.0f * c.w;
    const float h = dt / 3.0f;
    for (int i = 0; i < 3; ++i) {
      // The velocity is stepped first and the position then moves with the new velocity. The other
      // order gives different numbers, beyond the slack of the checks below, so the loop has to
      // keep this one.
      vv += (-vk * vx - vd * vv) * h;
      vx += vv * h;
      gv += (-gk * gx - gd * gv) * h;
      gx += gv * h;
    }
    night.UpdateWeaponAnimation(dt);
    EXPECT_NEAR(night.viewKick.x, vx.x, 1e-6f);
    EXPECT_NEAR(night.viewKick.y, vx.y, 1e-6f);
    EXPECT_NEAR(night.viewKickVelocity.x, vv.x, 1e-5f);
    EXPECT_NEAR(night.gunKick.y, gx.y, 1e-6f);
    EXPECT_NEAR(night.gunKickVelocity.x, gv.x, 1e-5f);
  }
}

TEST_F(WeaponsTest, TheHudsReloadProgressRunsOverTheStepsOwnLength) {
  struct Case {
    const char* name;
    std::uint8_t slot;
    std::int32_t clip;
  };
  const Case cases[] = {{"handgun with rounds in it", 1, 3}, {"shotgun's first shell", 2, 0}};
  InputState input;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hold(c.slot, c.clip, 20);
    Tick(kReload);
    // The HUD reads the step after this tick's trigger ran it on by at
    // most a tick.
    night.Update(kTick, input, camera);
    EXPECT_NEAR(night.hud.reloadProgress, 1.0f - night.reloadTimer / night.reloadTotal, 1e-6f);
    EXPECT_LE(night.hud.reloadProgress, kTick / night.reloadTotal + 1e-6f);
    // With a quarter of the step left, the bar must show three quarters. For the shotgun
    // reloadTotal covers the shell being loaded, so its bar fills once for each shell and not once
    // for the whole gun.
    night.reloadTimer = 0.25f * night.reloadTotal;
    night.Update(kTick, input, camera);
    EXPECT_NEAR(night.hud.reloadProgress, 1.0f - night.reloadTimer / night.reloadTotal, 1e-6f);
    EXPECT_GE(night.hud.reloadProgress, 0.75f);
    EXPECT_LE(night.hud.reloadProgress, 0.75f + kTick / night.reloadTotal + 1e-6f);
  }
}

// ---- the gun animation

TEST_F(WeaponsTest, TheNightsTickRunsTheGunAnimation) {
  Hold(1, 15, 0);
  // Both values change only if Update really reaches the gun animation: sinceShot must grow by one
  // tick and the kick's velocity must turn into movement.
  night.sinceShot = 0.0f;
  night.gunKickVelocity = {1.0f, 1.0f};
  InputState input;
  night.Update(kTick, input, camera);
  EXPECT_NEAR(night.sinceShot, kTick, 1e-6f);
  EXPECT_GT(night.gunKick.x, 0.0f);
}

// Seconds of animation ticks until `done` holds (at most `limit`).
template <typename Done>
float Animate(SurvivalNight& night, Done done, float limit = 3.0f) {
  // The limit ends the loop when the condition never comes true, and the returned time then fails
  // the caller's check. A condition that is always false simply runs the animation for the given
  // time. Triggers and the shot timer do not move here.
  float t = 0.0f;
  while (!done() && t < limit) {
    night.UpdateWeaponAnimation(kTick);
    t += kTick;
  }
  return t;
}

TEST_F(WeaponsTest, TheShotgunsPumpSoundsAtItsStartThrowsTheShellAt012AndEndsAfter032) {
  Hold(2, 6, 0);
  night.bits.clear();
  night.Fire(camera);
  night.handlingSoundsPlayed.clear();
  // The three waits follow on from each other: the pump starts 0.18 s after the shot, the shell
  // leaves 0.12 s later with the stroke fully back, and 0.2 s more ends it. The pump itself thus
  // takes 0.32 s, and the gun is done half a second after the shot.
  EXPECT_NEAR(Animate(night, [&] { return Played("pump") > 0; }), 0.18f, 1.5f * kTick);
  EXPECT_EQ(Bits(1), 0u);
  EXPECT_NEAR(Animate(night, [&] { return Bits(1) > 0; }), 0.12f, 1.5f * kTick);
  EXPECT_NEAR(night.actionStroke, 1.0f, 1e-3f);
  EXPECT_NEAR(Animate(night, [&] { return !night.pumpPending; }), 0.2f, 1.5f * kTick);
  EXPECT_EQ(night.actionStroke, 0.0f);
  EXPECT_EQ(Bits(1), 1u);
  EXPECT_EQ(Played("pump"), 1u);
}

TEST_F(WeaponsTest, TheRiflesLeverThrowsAt016ClearsItsCyclePast06AndEndsAfter04) {
  Hold(4, 7, 0);
  night.bits.clear();
  night.Fire(camera);
  // Firing sets the cycle to 1 and leaves the rifle chambered at once. The value drops to 0 when
  // the lever's stroke passes 0.6, before the empty case is thrown.
  EXPECT_EQ(night.leverCycle, 1.0f);
  EXPECT_TRUE(night.chambered);
  night.handlingSoundsPlayed.clear();
  EXPECT_NEAR(Animate(night, [&] { return Played("lever") > 0; }), 0.14f, 1.5f * kTick);
  Animate(night, [&] { return night.leverStroke > 0.6f; });
  EXPECT_EQ(night.leverCycle, 0.0f);
  EXPECT_EQ(Bits(0), 0u);
  Animate(night, [&] { return Bits(0) > 0; });
  // Here the pump's own clock is read in place of the time spent in Animate, so the 0.16 and 0.4 s
  // count from the lever's start, 0.14 s after the shot.
  EXPECT_NEAR(night.pumpTime, 0.16f, 1.5f * kTick);
  Animate(night, [&] { return !night.pumpPending; });
  EXPECT_NEAR(night.pumpTime, 0.4f, 1.5f * kTick);
  EXPECT_EQ(night.leverStroke, 0.0f);
}

TEST_F(WeaponsTest, TheRevolversCylinderTurnsASixthAShotAndItsHammerFollowsThePull) {
  Hold(3, 6, 0);
  night.Fire(camera);
  night.shotTimer = 0.0f;
  night.Fire(camera);
  night.UpdateWeaponAnimation(kTick);
  // Two shots set the target at 2 * 60 degrees, or 2.094 rad. In one tick the cylinder covers 22 /
  // 120 of what is left, about 0.384 rad, and so slows down as it gets near; half a second later
  // it has practically arrived.
  EXPECT_NEAR(night.cylinder, 2.0f * kPi / 3.0f * 22.0f * kTick, 1e-4f);
  Animate(night, [] { return false; }, 0.5f);
  EXPECT_NEAR(night.cylinder, 2.0f * kPi / 3.0f, 1e-3f);

  // The pull lasts 0.07 s, so at 0.035 s the hammer stands halfway back. Once its time is -1 it
  // falls, and 0.01 s is enough to bring it from 0.5 to rest.
  night.hammerTime = 0.035f;
  night.UpdateWeaponAnimation(kTick);
  EXPECT_NEAR(night.hammer, 0.5f, 1e-5f);
  night.hammerTime = -1.0f;
  night.UpdateWeaponAnimation(0.01f);
  EXPECT_NEAR(night.hammer, 0.0f, 1e-6f);
}

TEST_F(WeaponsTest, BreakOpenGunsThrowTheirEmptiesOnceAtTheEjectPoint) {
  struct Case {
    std::uint8_t slot;
    std::int32_t clip;
    std::uint8_t kind;
    std::size_t empties;
  };
  // The empties are the rounds missing from the gun: a revolver with 2 of 6 left throws 4, and a
  // double with 1 of 2 left throws 1. Unfired rounds stay in and are not thrown.
  const Case cases[] = {{3, 2, 0, 4}, {3, 0, 0, 6}, {5, 0, 1, 2}, {5, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.slot) << " with " << c.clip);
    night.armory.guns[c.slot].eject = 0.3f;
    Hold(c.slot, c.clip, 20);
    night.bits.clear();
    Tick(kReload);
    bool early = false, weighted = true;
    while (night.reloadTimer > 0.0f) {
      Tick();
      night.UpdateWeaponAnimation(kTick);
      // The tick that ends the reload is left out of the checks, because the pose may already be
      // put away by then and its weight no longer 1.
      if (night.reloadTimer <= 0.0f) break;
      early = early || (night.reloadPoseTime <= 0.3f && Bits(c.kind) > 0);
      weighted = weighted && night.reloadPoseWeight == 1.0f;
    }
    EXPECT_FALSE(early);
    EXPECT_TRUE(weighted);
    EXPECT_EQ(Bits(c.kind), c.empties);
  }
}

TEST_F(WeaponsTest, TheHandgunsSlideLocksOnItsLastRoundAndOpens11SecondsIntoTheReload) {
  Hold(1, 1, 30);
  night.bits.clear();
  night.Fire(camera);
  EXPECT_TRUE(night.slideLocked);
  EXPECT_EQ(Bits(0), 1u);
  Animate(night, [] { return false; }, 0.5f);
  // After an ordinary shot the slide would come forward again; with the last round gone it stays
  // fully back through half a second of animation.
  EXPECT_EQ(night.actionStroke, 1.0f);

  Tick(kReload);
  float elapsed = 0.0f;
  bool thrownEarly = false;
  // The loop stops when the slide lets go. Elapsed time is taken from the reload's own timer, and
  // the slide must close at 1.1 s of the 1.89 s that a reload from empty takes. The dropped
  // magazine is thrown once and not in the first 0.1 s.
  while (night.slideLocked && night.reloadTimer > 0.0f) {
    Tick();
    night.UpdateWeaponAnimation(kTick);
    elapsed = night.reloadTotal - night.reloadTimer;
    thrownEarly = thrownEarly || (Bits(2) > 0 && elapsed < 0.1f);
  }
  EXPECT_NEAR(elapsed, 1.1f, kTick);
  EXPECT_FALSE(thrownEarly);
  EXPECT_EQ(Bits(2), 1u);  // the magazine, once
  RunReload();
  EXPECT_EQ(night.weapons[1].clip, 15);
  EXPECT_FALSE(night.slideLocked);
}

// ---- third person

class ThirdPersonShotTest : public WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    // The camera stands 4 m behind the eye at the same height, so a pellet that starts at the
    // camera and one that starts level with the eye meet different things.
    camera.position = {0.0f, 1.6f, 64.0f};  // behind the player
  }
  // The three flags are switched together, so the shot and the pose agree on whether the view is
  // outside.
  void Outside(bool on) { game.third.on = game.third.shown = game.third.drawPose = on; }
};

TEST_F(ThirdPersonShotTest, ThePelletStartsLevelWithTheEye) {
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside ? "third person" : "first person");
    night.enemies.clear();
    Outside(outside);
    // The enemy stands 2 m in front of the camera but 2 m behind the player. In first person the
    // pellet leaves from the camera and hits it. In third person it starts level with the eye,
    // past the enemy, and must not touch it.
    Add(1, 0, {0.0f, 0.0f, 62.0f}, {0.0f, 1.6f, 62.0f});  // between the camera and the eye
    Hold(1, 6, 0);
    night.aim = 1.0f;
    night.Fire(camera);
    EXPECT_EQ(Taken(0) > 0.0f, !outside);
  }
}

TEST_F(ThirdPersonShotTest, AWallBetweenTheMuzzleAndTheTargetTakesThePellet) {
  // The muzzle is at x = 1.5, z = 64 and the target at x = 0, z = 50. The line between them
  // crosses z = 55 at about x = 0.54, inside the wall, while the camera's own line at x = 0 passes
  // beside it. So the wall stops the pellet only when the path from the muzzle counts, in third
  // person.
  street.AddToCollision({{{0.4f, 0.0f, 54.5f}, {0.8f, 3.0f, 55.5f}}});
  night.armory.guns[1].muzzle = {-1.5f, 0.0f, 0.0f};  // well right of the camera (the gun's +x is its left)
  // The gun held in the camera's frame in both views, so the muzzle stands
  // where the wall can come between it and the target.
  night.poseArmsSeam = [](const Camera& view, glm::mat4& out) {
    SurvivalNight::LookBasis(out, view.position, view.Forward(), view.Up());
  };
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside ? "third person" : "first person");
    night.enemies.clear();
    night.marks.clear();
    Outside(outside);
    Add(1, 0, {0.0f, 0.0f, 50.0f}, {0.0f, 1.6f, 50.0f});
    Hold(1, 6, 0);
    night.aim = 1.0f;
    night.Fire(camera);
    EXPECT_EQ(Taken(0) > 0.0f, !outside);
    // The hit's blood leaves a stain; only the wall takes a hole.
    std::erase_if(night.marks, [](const Mark& m) { return m.kind != 1; });
    ASSERT_EQ(night.marks.size(), outside ? 1u : 0u);
    if (outside) {
      EXPECT_GE(night.marks[0].position.x, 0.4f);
      EXPECT_LE(night.marks[0].position.x, 0.8f);
    }
  }
}

// HV_SURVIVAL_AIM_LOG is read once a process: a child sets it. 0 when pellet
// 0's landing line is logged.
int AimLogChild() {
  ::setenv("HV_SURVIVAL_AIM_LOG", "1", 1);
  test::NightStreet street;
  SurvivalNight& night = street.Night();
  street.game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
  night.Start(0, 1, NightStart::FirstWave);
  night.enemies.clear();
  night.weapons[1] = {true, 6, 0};
  night.SetWeapon(1);
  Camera camera;
  camera.position = {0.0f, 1.6f, 60.0f};
  // The shot goes into the open sky, so it meets nothing and the log gives the handgun's whole
  // range of 70 m.
  camera.pitch = 1.0f;
  test::LogCapture log;
  night.Fire(camera);
  return log.Contains("survival: first person shot lands ") && log.Contains("(nothing, 70.0 m)") ? 0 : 1;
}

TEST(WeaponAimLog, LogsWherePelletZeroLands) {
  // The threadsafe style runs the test binary anew for the child, so the variable cannot have been
  // read already by an earlier test. _Exit then hands the result over as the exit code without
  // running exit handlers or static destructors.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(AimLogChild()), ::testing::ExitedWithCode(0), "");
}

// The aim lock logs the landing too, without the variable.
TEST_F(WeaponsTest, TheAimLockLogsWherePelletZeroLands) {
  Hold(1, 6, 0);
  test::LogCapture log;
  // This first half needs a process in which the logging variable is not set; setting it in a
  // child, as the test above does, keeps it from leaking into this one.
  night.aimAt = false;
  night.Fire(camera);
  EXPECT_FALSE(log.Contains(" shot lands "));
  night.shotTimer = 0.0f;
  night.aimAt = true;
  night.Fire(camera);
  EXPECT_TRUE(log.Contains("survival: first person shot lands ")) << log.Text();
}

}  // namespace
}  // namespace hv::game
