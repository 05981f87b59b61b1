// The survival player on the test street, driven by scripted input records:
// the masks and the card's click, sprint and stamina, sights and aim,
// walking speed and cadence, the field of view, the head bob, the weapon
// swap and keys, the radio cards, the blows with the last breath, the fall
// with its summary and dropped gun, the dead state, the automatic player and
// the aim lock; last whole nights of the tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>

#include "game/animation/player_animator.h"
#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"
#include "support/game/player_motion_set.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

namespace sb = survival_button;
// Times below are counted in these ticks: 60 of them make a second, and a tolerance such as 1.5f *
// kTick allows for a change being noticed only at the end of a tick.
constexpr float kTick = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;
using Enemy = SurvivalNight::Enemy;
using State = SurvivalNight::EnemyState;

// Matches the whole step name. A check that a step is absent means something only if the list was
// cleared beforehand, which SetUp does and some tests do again midway.
bool Has(const std::vector<std::string_view>& steps, std::string_view step) {
  return std::find(steps.begin(), steps.end(), step) != steps.end();
}

// Drives the player's part of the night one fixed tick at a time and reads the night's fields
// directly. Only UpdatePlayer is called, so the enemies a test places stay where it put them
// unless the test moves them.
class PlayerTest : public ::testing::Test {
 protected:
  // Tests also call this between cases to begin again. The street itself is not rebuilt, so
  // whatever Warp, Start and the two assignments leave alone carries over from the case before.
  void SetUp() override {
    player.Warp({-1.0f, 0.0f, 60.0f}, 0.0f);
    night.Start(0, 1, NightStart::FirstWave);
    night.swapTimer = 0.0f;  // the gun is up
    night.tickSteps.clear();
  }
  // The stick: its amount and its direction off the heading.
  void Walk(float amount, float offHeading = 0.0f) {
    // The stick stays as set over the following ticks. The direction is worked out from the
    // heading at this moment, so it does not follow a later turn of the view.
    player.stickMagnitude = amount;
    player.moveDirection = player.Heading() + offHeading;
  }
  // The pressed bits are given on each of the ticks, not only the first: Tick(b, b, 6) is six
  // ticks that each report a new press. For a single press followed by a hold, use two calls.
  void Tick(std::uint32_t held = 0, std::uint32_t pressed = 0, int ticks = 1) {
    for (int i = 0; i < ticks; ++i) {
      InputState input;
      input.survival = held;
      input.survival_pressed = pressed;
      // The camera is made afresh each tick, so a turn or move made by one tick is seen by the
      // next.
      night.UpdatePlayer(kTick, input, player.MakeCamera());
    }
  }
  // Ticks with `held` until `done` holds (at most `limit` s); the seconds taken.
  template <typename Done>
  float TickUntil(std::uint32_t held, Done done, float limit = 20.0f) {
    int ticks = 0;
    // The condition is tested before the first tick, so one that already holds gives 0. Running
    // out of time is not a failure here: about `limit` comes back, and the caller's comparison
    // with the expected time has to catch it.
    while (!done() && ticks * kTick < limit) {
      Tick(held);
      ++ticks;
    }
    return static_cast<float>(ticks) * kTick;
  }
  // The returned reference points into night.enemies, so the next call may leave it dangling;
  // finish with it first or go through the index. Ids count up from 1 while nothing is removed.
  Enemy& Standing(std::uint8_t kind, const glm::vec3& at, State state = State::Approaching) {
    Enemy e;
    e.id = static_cast<std::uint32_t>(night.enemies.size() + 1);
    e.kind = kind;
    e.position = at;
    // The head is a separate point, 1.6 m above the feet whatever the kind. Moving an enemy's
    // position later does not bring it along.
    e.headPoint = at + glm::vec3(0.0f, 1.6f, 0.0f);
    e.hp = e.maxHp = 100.0f;
    e.state = static_cast<std::uint8_t>(state);
    night.enemies.push_back(e);
    return night.enemies.back();
  }
  glm::vec3 Eye() const { return player.MakeCamera().position; }
  glm::vec3 Forward() const { return player.MakeCamera().Forward(); }
  std::size_t SoundsOfSet(std::uint8_t soundSet) const {
    return static_cast<std::size_t>(std::count_if(night.enemySounds.begin(), night.enemySounds.end(),
                                                  [&](const auto& s) { return s.soundSet == soundSet; }));
  }

  // The members below are references into the street and are set in the order of declaration, so
  // the street has to stay first.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  PlayerController& player = *game.player;
};

// ---- masks

TEST_F(PlayerTest, ActPressesAndHeldBitsJoinTheMasks) {
  night.pendingPresses = sb::kMelee;
  night.actHeld = sb::kSprint;
  Tick(sb::kUse);
  EXPECT_TRUE(Has(night.tickSteps, "StartMelee"));  // the pending press reached this tick
  EXPECT_EQ(night.pendingPresses, 0u);
  // The held mask is the union of the two sources, sprint from actHeld and use from the input. The
  // melee press is not part of it.
  EXPECT_EQ(night.heldMask, sb::kSprint | sb::kUse);

  night.tickSteps.clear();
  Tick();
  EXPECT_FALSE(Has(night.tickSteps, "StartMelee"));  // nothing pending
}

TEST_F(PlayerTest, TheCardsClickIsSwallowedUntilLetGo) {
  // While the latch is set, fire is taken out of the held mask, so the click that chose a card
  // does not also shoot. The first tick without fire clears it, and only a press after that
  // reaches the gun.
  night.clickLatch = true;
  test::LogCapture log;
  Tick(sb::kFire, sb::kFire);
  EXPECT_FALSE(night.fireHeld);
  EXPECT_EQ(night.heldMask & sb::kFire, 0u);
  EXPECT_TRUE(night.clickLatch);
  Tick(sb::kFire);
  EXPECT_TRUE(night.clickLatch);
  Tick();
  EXPECT_FALSE(night.clickLatch);
  EXPECT_EQ(log.LinesStartingWith("survival: the card's click let go").size(), 1u);
  Tick(sb::kFire, sb::kFire);
  EXPECT_TRUE(night.fireHeld);
}

// ---- sprint and stamina

TEST_F(PlayerTest, SprintLastsByLongLegsThenWindsAndRecovers) {
  // Each rank of the boon adds 0.3 to what the stamina is worth: at a drain of 0.155 a second rank
  // 0 lasts 1 / 0.155 = 6.45 s, rank 1 8.39 s and rank 3 12.26 s, all below the 20 s limit of
  // TickUntil.
  for (const std::uint8_t legs : {0, 1, 3}) {
    SCOPED_TRACE(legs);
    SetUp();
    night.boonRanks[8] = legs;
    Walk(1.0f);
    // Declared inside the loop so that the counts of log lines start from nothing for each rank.
    test::LogCapture log;
    const float lasted = TickUntil(sb::kSprint, [&] { return night.winded; });
    EXPECT_NEAR(lasted, (1.0f + 0.3f * legs) / 0.155f, 1.5f * kTick);
    EXPECT_EQ(night.stamina, 0.0f);
    EXPECT_FALSE(night.sprinting && night.stamina > 0.0f);
    EXPECT_EQ(log.LinesStartingWith("survival: sprint (100 % stamina)").size(), 1u);
    EXPECT_EQ(log.LinesStartingWith("survival: winded").size(), 1u);

    // Still holding sprint: 1.1 s of wait, then the refill to a quarter.
    Tick(sb::kSprint);
    EXPECT_FALSE(night.sprinting);
    const float back = TickUntil(sb::kSprint, [&] { return night.sprinting; });
    // 1.1 + 0.25 / 0.28 is about 1.99 s. The margin is wider than elsewhere because one tick of
    // the wait has already gone by in the Tick above.
    EXPECT_NEAR(back, 1.1f + 0.25f / 0.28f, 2.5f * kTick);
    EXPECT_EQ(log.LinesStartingWith("survival: sprint (25 % stamina)").size(), 1u);
  }
}

TEST_F(PlayerTest, StaminaWaitsThenRefillsInAboutThreeAndAHalfSeconds) {
  night.stamina = 0.0f;
  // Stamina and delay are set by hand to the state just after being winded, so the wait and the
  // refill can be timed apart: 1.1 s, then 1 / 0.28 = 3.57 s.
  night.staminaDelay = 1.1f;
  const float waited = TickUntil(0, [&] { return night.stamina > 0.0f; });
  EXPECT_NEAR(waited, 1.1f, 2.5f * kTick);
  const float refilled = TickUntil(0, [&] { return night.stamina >= 1.0f; });
  EXPECT_NEAR(refilled, 1.0f / 0.28f, 1.5f * kTick);
}

TEST_F(PlayerTest, LettingGoKeepsTheSprintBrieflyAndActionsEndItAtOnce) {
  struct Case {
    const char* name;
    std::uint32_t held, pressed;
    bool stillSprinting;
  };
  // No case holds sprint any more, so what is tested is the short grace after letting go. An
  // action ends it within the same tick; a swap does not count as such an action.
  const Case cases[] = {
      {"let go", 0, 0, true},
      {"fire", sb::kFire, sb::kFire, false},
      {"reload", 0, sb::kReload, false},
      {"shove", 0, sb::kMelee, false},
      {"flare", 0, sb::kFlare, false},
      {"aim held", sb::kAim, 0, false},
      {"swap pressed", 0, sb::kSwap, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Walk(1.0f);
    // Ten ticks bring the sprint under way; without that the cases that end it would prove
    // nothing.
    Tick(sb::kSprint, 0, 10);
    ASSERT_TRUE(night.sprinting);
    Tick(c.held, c.pressed);
    EXPECT_EQ(night.sprinting, c.stillSprinting);
  }
  // Let go: it runs out 0.45 s later.
  SetUp();
  Walk(1.0f);
  Tick(sb::kSprint, 0, 10);
  const float kept = TickUntil(0, [&] { return !night.sprinting; });
  EXPECT_NEAR(kept, 0.45f, 1.5f * kTick);
}

TEST_F(PlayerTest, SprintingBackwardsSidewaysOrSlowlyIsWalking) {
  struct Case {
    const char* name;
    float amount, off;
    bool sprints;
  };
  // The pairs sit on either side of the limits: 0.9 rad (about 52 degrees) off the heading still
  // sprints and 1.05 rad (about 60) does not; a stick at 0.45 is too slow and 0.46 is enough.
  const Case cases[] = {
      {"forward", 1.0f, 0.0f, true},      {"a little off", 1.0f, 0.9f, true}, {"backwards", 1.0f, kPi, false},
      {"sideways", 1.0f, -1.05f, false}, {"slow", 0.45f, 0.0f, false},       {"just fast", 0.46f, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Walk(c.amount, c.off);
    Tick(sb::kSprint, 0, 30);
    EXPECT_EQ(night.sprinting, c.sprints);
    // Half a second of sprint costs 0.5 * 0.155, about 0.08 of the stamina, so a sprint shows here
    // and a walk leaves it full.
    EXPECT_EQ(night.stamina < 1.0f, c.sprints);
  }
}

// ---- sights and aim

TEST_F(PlayerTest, ATapTogglesTheSightsAndAHoldAimsWhileHeld) {
  test::LogCapture log;
  // The sights toggle when aim is let go, not when it goes down, because only then is it known
  // whether it was a tap. That is why a tick without the button follows each tap.
  Tick(sb::kAim, sb::kAim, 6);  // 0.1 s
  Tick();
  EXPECT_TRUE(night.sightsUp);
  Tick(0, 0, 60);
  EXPECT_NEAR(night.aim, 1.0f, 1e-3f);  // the sights keep the aim
  // The limit between tap and hold lies between this 0.2 s, which still toggles, and the 0.3 s
  // further down, which does not.
  Tick(sb::kAim, sb::kAim, 12);         // 0.2 s
  Tick();
  EXPECT_FALSE(night.sightsUp);
  EXPECT_EQ(log.LinesStartingWith("survival: sights in").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("survival: sights out").size(), 1u);

  // A hold of 0.3 s aims while held and toggles nothing.
  Tick(sb::kAim, sb::kAim, 18);
  EXPECT_GT(night.aim, 0.85f);
  Tick(0, 0, 60);
  EXPECT_FALSE(night.sightsUp);
  EXPECT_LT(night.aim, 0.01f);
  // -1 means no hold is being timed.
  EXPECT_EQ(night.aimHoldTime, -1.0f);

  // With the flashlight in hand a tap toggles nothing.
  night.weapon = 0;
  Tick(sb::kAim, sb::kAim, 3);
  Tick();
  EXPECT_FALSE(night.sightsUp);
  // The capture covers the whole test, so the two lines are the "in" and the "out" from above; the
  // hold and the tap with the flashlight added none.
  EXPECT_EQ(log.LinesStartingWith("survival: sights").size(), 2u);
}

TEST_F(PlayerTest, AFastForwardSprintEndsTheSights) {
  night.sightsUp = true;
  // 0.3 is below the stick amount a sprint needs. The two presses that must fail come first
  // because the last one takes the sights down.
  Walk(0.3f);
  Tick(sb::kSprint, sb::kSprint);
  EXPECT_TRUE(night.sightsUp);  // too slow to count
  Walk(1.0f, kPi);
  Tick(sb::kSprint, sb::kSprint);
  EXPECT_TRUE(night.sightsUp);  // backwards
  Walk(1.0f);
  Tick(sb::kSprint, sb::kSprint);
  EXPECT_FALSE(night.sightsUp);
}

// Only the press of sprint ends the sights: a tap of aim while sprint stays
// held puts them up, and they stay up until sprint is pressed again.
TEST_F(PlayerTest, AnAimTapWhileSprintIsHeldPutsTheSightsUp) {
  test::LogCapture log;
  Walk(1.0f);
  Tick(sb::kSprint, sb::kSprint);
  Tick(sb::kSprint, 0, 3);
  // Aim goes down for 3 ticks (0.05 s) on top of the held sprint, which is short enough to be a
  // tap. The next tick lets go of aim alone, and that is where the sights come up.
  Tick(sb::kSprint | sb::kAim, 0, 3);
  Tick(sb::kSprint);
  EXPECT_TRUE(night.sightsUp);
  EXPECT_EQ(log.LinesStartingWith("survival: sights in").size(), 1u);
  Tick(sb::kSprint, 0, 5);
  EXPECT_TRUE(night.sightsUp);
  Tick(sb::kSprint, sb::kSprint);
  EXPECT_FALSE(night.sightsUp);
}

TEST_F(PlayerTest, NoAimWhileReloadingOrWithTheGunDown) {
  night.reloadTimer = 1.0f;
  // Half a second of holding aim, with the one-second reload still running at the end of it.
  Tick(sb::kAim, 0, 30);
  EXPECT_EQ(night.aim, 0.0f);
  night.reloadTimer = 0.0f;
  // A swap still lowering the gun. One tick is too short for it to finish, so the aim is tested
  // while the gun is on its way down.
  night.swapTimer = 0.6f;
  night.swapPending = true;
  night.swapTarget = 1;
  Tick(sb::kAim);
  EXPECT_EQ(night.aim, 0.0f);
}

// ---- walking

TEST_F(PlayerTest, WalkingSpeedFollowsTheStateAtItsRates) {
  struct Case {
    const char* name;
    std::uint32_t held;
    std::uint8_t legs;
    float speed;
  };
  const Case cases[] = {
      {"walking", 0, 0, 1.5f},
      {"aiming", sb::kAim, 0, 0.85f},
      {"sprinting", sb::kSprint, 0, 2.65f},
      {"sprinting, long legs 2", sb::kSprint, 2, 2.65f * 1.08f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    night.boonRanks[8] = c.legs;
    Walk(1.0f);
    // Four seconds let the speed settle. The sprint costs about 4 * 0.155 = 0.62 of the stamina
    // meanwhile, so the player is not winded before the check.
    Tick(c.held, 0, 240);
    EXPECT_NEAR(night.moveSpeed, c.speed, 2e-3f);
    // Speed is shared between quicker steps and longer ones. At 1.5 the cadence is 1.5^0.58, about
    // 1.27, and the stride scale the remaining 1.19; their product has to give the speed again, or
    // the feet would not match the ground covered.
    const float cadence = std::pow(night.moveSpeed, night.moveSpeed > 1.0f ? 0.58f : 0.75f);
    EXPECT_FLOAT_EQ(player.speedScale, cadence);
    EXPECT_FLOAT_EQ(player.speedScale * player.moveScale, night.moveSpeed);  // the stride
  }
  // Up at rate 3, down at rate 5.
  SetUp();
  night.moveSpeed = 1.0f;
  Tick();
  // One tick covers rate * kTick of the gap to the walking speed of 1.5: from 1.0 it rises by 0.5
  // * 3 / 60 to 1.025. From 2.65 it falls by 1.15 * 5 / 60 to about 2.554.
  EXPECT_FLOAT_EQ(night.moveSpeed, 1.0f + 0.5f * 3.0f * kTick);
  night.moveSpeed = 2.65f;
  Tick();
  EXPECT_FLOAT_EQ(night.moveSpeed, 2.65f - 1.15f * 5.0f * kTick);
}

// ---- field of view

TEST_F(PlayerTest, TheFieldOfViewNarrowsByTheGunAndWidensAtASprint) {
  // Indexed by weapon slot; slot 0, the flashlight, narrows the view as much as slot 1.
  const float offsets[] = {-0.23f, -0.23f, -0.18f, -0.3f, -0.34f, -0.18f};
  for (std::uint8_t slot = 0; slot < 6; ++slot) {
    SCOPED_TRACE(slot);
    SetUp();
    night.weapon = slot;
    night.sightsUp = true;
    // The blends start at their end values and the speed at the aiming speed, so one tick gives
    // the settled offset with no part of a sprint in it.
    night.aim = night.sightsBlend = 1.0f;
    night.moveSpeed = 0.85f;
    Tick(sb::kAim);
    EXPECT_NEAR(night.fovOffset, offsets[slot], 1e-5f);
  }
  SetUp();
  night.moveSpeed = 2.65f;
  night.boonRanks[8] = 0;
  Walk(1.0f);
  Tick(sb::kSprint);
  // The widening follows the sprint level, up to 0.1. The second check makes sure the level is
  // above 0.9, since the first would also hold with both sides at zero.
  EXPECT_NEAR(night.fovOffset, 0.1f * night.SprintLevel(), 1e-6f);
  EXPECT_GT(night.fovOffset, 0.09f);
}

TEST_F(PlayerTest, ACloseBodyInFrontTucksTheGunAndUndoesTheZoom) {
  night.sightsUp = true;
  night.aim = night.sightsBlend = 1.0f;
  night.moveSpeed = 0.85f;
  // 1.2 m along the view and 1 m below the eye. The tuck distance expected below is that 1.2 m
  // along the view, not the slanting distance to the feet.
  Standing(0, Eye() + 1.2f * Forward() - glm::vec3(0.0f, 1.0f, 0.0f));
  Tick(sb::kAim, 0, 120);
  EXPECT_NEAR(night.tuck, 1.0f, 1e-3f);
  EXPECT_NEAR(night.tuckDistance, 1.2f, 0.02f);
  EXPECT_NEAR(night.fovOffset, 0.0f, 1e-3f);

  // The same body off to the side tucks nothing.
  night.enemies[0].position += glm::vec3(1.5f, 0.0f, 0.0f);
  Tick(sb::kAim, 0, 120);
  EXPECT_LT(night.tuck, 1e-3f);
  EXPECT_NEAR(night.fovOffset, -0.23f, 1e-3f);
}

// ---- head bob

TEST_F(PlayerTest, ANewFootstepPullsTheBobAThirdOfTheWayToTheStep) {
  struct Case {
    float phase, after;
  };
  // A step belongs at a quarter turn of the bob, and the same point comes round every half turn.
  const float half = kPi / 2.0f;
  // The nearest step point is the target, even when it lies behind. From 1.0 the phase goes
  // forward to 1.19; from 3.0 the point at 1.57 is nearer than the one at 4.71, so it goes back by
  // 1.43 / 3 to 2.52.
  const Case cases[] = {
      {1.0f, 1.0f + (half - 1.0f) / 3.0f},
      {3.0f, 3.0f + (kPi + half - 3.0f - kPi) / 3.0f},
      {0.1f, 0.1f + (half - 0.1f) / 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    night.bobPhase = c.phase;
    player.footsteps = night.stepCount + 1;
    Tick();  // the stick rests: only the step moves the phase
    EXPECT_NEAR(night.bobPhase, c.after, 1e-5f);
    EXPECT_EQ(night.stepCount, player.footsteps);
  }
  // A count going backwards is only taken over.
  night.bobPhase = 1.0f;
  // With a count that went down there is no new step to pull towards, so the phase must not move,
  // but the count is stored so that the next real step is noticed.
  player.footsteps = night.stepCount - 3;
  Tick();
  EXPECT_EQ(night.bobPhase, 1.0f);
  EXPECT_EQ(night.stepCount, player.footsteps);
}

// ---- weapon choice

TEST_F(PlayerTest, TheSwapLowersThenRaisesTheGun) {
  night.weapons[2].owned = true;
  night.swapPending = true;
  night.swapTarget = 2;
  // While the swap is pending the old gun is still in hand. When it is down the slot changes, the
  // pending flag clears and the timer is set to 1 for the way up.
  const float down = TickUntil(0, [&] { return !night.swapPending; });
  EXPECT_NEAR(down, 0.16f, 1.5f * kTick);
  EXPECT_EQ(night.weapon, 2);
  EXPECT_EQ(night.swapTimer, 1.0f);

  struct Case {
    bool outside;
    std::uint8_t slot, slow;
    float seconds;
  };
  // The timer runs from 1 to 0, so the seconds are one over its rate. Slot 2 takes 1 / 2.2 = 0.45
  // s with the free camera off and 0.75 s with it on, where the time differs from slot to slot.
  const Case cases[] = {
      {false, 2, 1, 1.0f / 2.2f}, {true, 2, 0, 0.75f}, {true, 4, 1, 0.9f},
      {true, 5, 0, 0.75f},        {true, 1, 0, 0.5f},  {true, 3, 1, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outside << " " << int(c.slot) << " " << int(c.slow));
    game.freeCamera = c.outside;
    night.weapon = c.slot;
    night.swapSlow = c.slow;
    night.swapTimer = 1.0f;
    EXPECT_NEAR(TickUntil(0, [&] { return night.swapTimer <= 0.0f; }), c.seconds, 1.5f * kTick);
  }
}

TEST_F(PlayerTest, WeaponKeysSkipUnownedSlotsAndWaitForCardsAndShoves) {
  night.weapons[2].owned = true;
  // Both keys arrive in one tick, and the unowned slot must not use up the choice. The slot
  // changes within this tick, unlike the pending swap, which first takes 0.16 s to lower the gun.
  Tick(0, sb::kKey3 | sb::kKey2);  // the magnum is not owned
  EXPECT_EQ(night.weapon, 2);
  Tick(0, sb::kKey6);
  EXPECT_EQ(night.weapon, 0);
  // Back one owned slot from the flashlight, then forward to it again.
  Tick(0, sb::kSwapBack);
  // Stepping back from slot 0 wraps round to another owned slot, and stepping forward wraps back
  // to 0.
  EXPECT_NE(night.weapon, 0);
  Tick(0, sb::kSwap);
  EXPECT_EQ(night.weapon, 0);
  Tick(0, sb::kMelee | sb::kFlare);
  EXPECT_TRUE(Has(night.tickSteps, "StartMelee"));
  EXPECT_TRUE(Has(night.tickSteps, "StartFlareThrow"));

  night.meleeTime = 0.1f;  // a shove runs
  Tick(0, sb::kKey1);
  EXPECT_EQ(night.weapon, 0);
  // -1 means no shove is running. It is put back so that the offer of cards is the only thing left
  // to block the key.
  night.meleeTime = -1.0f;
  night.offerCards = 3;
  night.tickSteps.clear();
  Tick(0, sb::kKey1 | sb::kMelee);
  EXPECT_EQ(night.weapon, 0);
  EXPECT_FALSE(Has(night.tickSteps, "StartMelee"));
}

// ---- radio cards

TEST_F(PlayerTest, CardKeysActAfterTheOfferSettlesAndTheOfferHoldsThePad) {
  night.offerCards = 3;
  // A pick is refused at 0.2 s and taken at 0.35 s, so the settling time lies between them; it
  // keeps a key pressed as the cards appear from choosing one.
  night.hud.offerTime = 0.2f;
  const std::int32_t triggers = night.triggerSteps;
  Tick(0, sb::kPick2);
  EXPECT_EQ(night.offerCards, 3);  // too early
  EXPECT_TRUE(night.offerLock);
  EXPECT_TRUE(player.padLocks.Has('B', "SurvivalOffer"));
  EXPECT_EQ(player.padLocks.Mask('B') & 3u, 3u);
  // The count is compared with its value before the offer, so this shows that the trigger step was
  // skipped altogether rather than run without firing.
  EXPECT_EQ(night.triggerSteps, triggers);  // no trigger while the cards show

  night.hud.offerTime = 0.35f;
  Tick(0, sb::kPick2);
  EXPECT_EQ(night.offerCards, 0);  // taken
  EXPECT_FALSE(night.offerLock);
  EXPECT_FALSE(player.padLocks.Has('B', "SurvivalOffer"));
  // The trigger step runs again in the very tick that took the card.
  EXPECT_EQ(night.triggerSteps, triggers + 1);
}

// ---- blows

TEST_F(PlayerTest, ABlowHurtsShakesAndSlows) {
  // Taken once, before the loop. The points stay right for each case because SetUp puts the player
  // back at the same place and heading.
  const glm::vec3 eye = Eye(), ahead = Forward();
  const glm::vec3 right = glm::normalize(glm::cross(ahead, glm::vec3(0.0f, 1.0f, 0.0f)));
  struct Case {
    const char* name;
    glm::vec3 from;
    float direction;
  };
  const Case cases[] = {
      {"ahead", eye + 2.0f * ahead, 0.0f},
      {"right", eye + 2.0f * right, kPi / 2.0f},
      {"left", eye - 2.0f * right, -kPi / 2.0f},
      {"behind", eye - 2.0f * ahead, kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    night.moveSpeed = 1.5f;
    night.wave = 40;  // a blow's fear counts in full from wave 40
    test::LogCapture log;
    // A blow of 30 from 100 hp leaves 70, shakes by 0.5 + 30 / 80 = 0.875 and adds 0.3 * 30 / 100
    // = 0.09 of fear.
    night.HitPlayer(30.0f, c.from, 2);
    EXPECT_EQ(night.hp, 70.0f);
    EXPECT_EQ(night.damageTaken, 30.0f);
    EXPECT_FLOAT_EQ(night.hurtFlash, 0.65f);
    EXPECT_EQ(night.hitFlash, 1.0f);
    EXPECT_EQ(night.hud.hurtPulse, 1.0f);
    EXPECT_EQ(night.hud.hitIndicator, 1.0f);
    // Straight behind may come out as plus or minus pi, which are the same direction, so only the
    // size is compared there. The sign is checked for the other three.
    EXPECT_NEAR(std::abs(night.hud.hitDirection), std::abs(c.direction), 1e-4f);
    if (std::abs(c.direction) < 3.0f) {
      EXPECT_NEAR(night.hud.hitDirection, c.direction, 1e-4f);
    }
    EXPECT_FLOAT_EQ(night.shake, 0.5f + 30.0f / 80.0f);
    EXPECT_LT(night.viewKickVelocity.x, 0.0f);
    EXPECT_EQ(night.moveSpeed, 0.55f);
    EXPECT_FLOAT_EQ(night.fear, 0.3f * 30.0f / 100.0f);
    EXPECT_EQ(night.enemySounds.back().soundSet, 23);
    EXPECT_EQ(night.lastHitFrom, c.from);
    EXPECT_EQ(log.LinesStartingWith("survival: player hit for 30, 70 left").size(), 1u);
  }
  // The flash and the shake stop at 1.
  night.HitPlayer(60.0f, eye, 0);
  EXPECT_EQ(night.hurtFlash, 1.0f);
  EXPECT_EQ(night.shake, 1.0f);
}

TEST_F(PlayerTest, BlowsAreIgnoredWhileDeadUnhurtOrCaught) {
  struct Case {
    const char* name;
    bool dead, unhurt, caught;
  };
  // One flag at a time, so that each is shown to be enough by itself. The blow of 500 would kill
  // if it got through.
  const Case cases[] = {{"dead", true, false, false}, {"unhurt", false, true, false}, {"caught", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    night.dead = c.dead;
    night.unhurt = c.unhurt;
    night.caught = c.caught;
    test::LogCapture log;
    night.HitPlayer(500.0f, Eye(), 0);
    EXPECT_EQ(night.hp, 100.0f);
    EXPECT_EQ(night.shake, 0.0f);
    EXPECT_EQ(night.damageTaken, 0.0f);
    EXPECT_TRUE(log.LinesStartingWith("survival: ").empty());
  }
}

TEST_F(PlayerTest, TheLastBreathSavesOnceAWave) {
  night.boonRanks[16] = 1;
  night.waveState = WaveState::Fighting;
  night.wave = 3;
  test::LogCapture log;
  // 150 against 100 hp is fatal, and the boon turns it into 1 hp left instead of a fall.
  night.HitPlayer(150.0f, Eye(), 0);
  EXPECT_EQ(night.hp, 1.0f);
  EXPECT_FALSE(night.dead);
  EXPECT_TRUE(night.lastBreathUsed);
  EXPECT_EQ(night.shake, 1.0f);
  EXPECT_EQ(night.hud.pickupLineKey, "pc_survival_last_breath");
  EXPECT_EQ(night.hud.pickupLineTime, 2.5f);
  EXPECT_EQ(log.LinesStartingWith("survival: the last breath").size(), 1u);

  // The next wave saves once more; a second fatal blow in a wave kills.
  night.StartWave();
  EXPECT_FALSE(night.lastBreathUsed);
  night.HitPlayer(5.0f, Eye(), 0);
  EXPECT_EQ(night.hp, 1.0f);
  night.HitPlayer(5.0f, Eye(), 1);
  EXPECT_TRUE(night.dead);
  EXPECT_EQ(night.cause, 1);
  EXPECT_EQ(log.LinesStartingWith("survival: the last breath").size(), 2u);

  // Without the boon a fatal blow kills at once.
  SetUp();
  // A blow that takes exactly the hp that is left counts as fatal.
  night.HitPlayer(100.0f, Eye(), 2);
  EXPECT_TRUE(night.dead);
  EXPECT_EQ(night.hp, 0.0f);
}

// ---- the fall

TEST_F(PlayerTest, TheFallSumsUpTheNight) {
  struct Case {
    const char* name;
    std::int32_t fired, hit, score, best;
    bool daily, dailyToday;
    std::int32_t dailyBest;
    std::int32_t accuracy;
    bool newBest;
  };
  // Accuracy is a rounded percentage: 2 of 3 gives 67 and 1 of 8, 12.5, gives 13. No shots give 0
  // without a division. The billion hits would overflow 32 bits when multiplied by 100, so that
  // case needs wider arithmetic or an earlier limit.
  const Case cases[] = {
      {"no shots", 0, 0, 0, 0, false, false, 0, 0, false},
      {"two of three, a new best", 3, 2, 500, 400, false, false, 0, 67, true},
      {"below the best", 8, 1, 300, 400, false, false, 0, 13, false},
      {"the day's night against today's best", 4, 4, 300, 0, true, true, 350, 100, false},
      {"the day's night, an older day's best", 4, 4, 300, 0, true, false, 350, 100, true},
      {"more hits than shots reads no more than all", 3, 1000000000, 300, 400, false, false, 0, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The score to beat is the record as the night found it.
    game.survivalProfile.score[night.difficulty] = c.best;
    game.survivalProfile.daily = {c.dailyToday ? 20260301 : 20260228, 9, c.dailyBest};
    // A fixed day in place of the calendar, so the daily cases do not depend on when the test is
    // run.
    night.today = [] { return 20260301; };
    // The night is started again because the one from SetUp began before the records above were
    // written.
    night.Start(0, 1, c.daily ? NightStart::Daily : NightStart::FirstWave);
    ASSERT_EQ(night.daily, c.daily);
    night.shotsFired = c.fired;
    night.shotsHit = c.hit;
    night.score = c.score;
    night.kills = 4;
    night.headshots = 2;
    night.bestKillStreak = 3;
    night.aliveTime = 42.0f;
    night.PlayerFell(0, false);
    EXPECT_EQ(night.hud.accuracy, c.accuracy);
    EXPECT_EQ(night.hud.newBest, c.newBest);
    EXPECT_EQ(night.hud.kills, 4);
    EXPECT_EQ(night.hud.headshots, 2);
    EXPECT_EQ(night.hud.bestChain, 3);
    EXPECT_EQ(night.hud.streetTime, 42.0f);
    EXPECT_EQ(night.hud.score, c.score);
  }
}

TEST_F(PlayerTest, TheFallEndsTheWaveLocksThePadAndSoundsTheHeart) {
  night.waveState = WaveState::Fighting;
  night.wave = 4;
  night.kills = 7;
  night.bestWave = 9;
  // Everything the fall has to end is running beforehand, so the checks below see real changes and
  // not starting values.
  night.sprinting = night.sightsUp = true;
  night.reloadTimer = 0.5f;
  night.shake = 0.8f;
  test::LogCapture log;
  night.PlayerFell(2, false);
  EXPECT_TRUE(night.dead);
  EXPECT_EQ(night.hp, 0.0f);
  EXPECT_EQ(night.waveState, WaveState::Fallen);
  EXPECT_FALSE(night.sprinting || night.sightsUp);
  EXPECT_EQ(night.reloadTimer, 0.0f);
  EXPECT_FLOAT_EQ(night.shake, 0.3f);
  EXPECT_TRUE(night.deadLock);
  EXPECT_EQ(player.padLocks.Mask('B') & 3u, 3u);
  EXPECT_EQ(SoundsOfSet(27), 1u);
  EXPECT_NE(night.heartbeatHandle, 0u);
  EXPECT_EQ(std::count(street.audio.calls.begin(), street.audio.calls.end(), "PostEvent Play_sfx_heartbeat"), 1);
  EXPECT_EQ(log.LinesStartingWith("survival: the player fell on wave 4 (7 kills, best 9, cause 2)").size(), 1u);

  // Out of the catch, with a heartbeat already playing: it is kept.
  SetUp();
  // The heartbeat is already playing, as when fear has started it. A second post would put a new
  // id in the handle and lose the one needed to stop the first.
  night.heartbeatHandle = street.audio.PostEvent("Play_sfx_heartbeat", nullptr);
  const PlayingId beating = night.heartbeatHandle;
  night.PlayerFell(4, true);
  EXPECT_EQ(night.heartbeatHandle, beating);
  EXPECT_FALSE(night.droppedGun.active);
  EXPECT_FALSE(Has(night.tickSteps, "PoseArms"));
  EXPECT_EQ(log.LinesStartingWith("survival: the player fell on wave 0 (0 kills, best 0, cause 4, out of the catch)")
                .size(),
            1u);
}

// The fallen player's body with the player's skeleton loaded (the synthetic
// humanoid): a ragdoll that the player's animators pose from.
class PlayerRagdollTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    ASSERT_TRUE(test::LoadHumanoidMotionSet());
  }
  // The motion set is shared by the whole process. Left loaded, it would give the skeleton to
  // later tests, and the one that expects no body would fail.
  void TearDown() override { anim::PlayerMotionSet::Shared().Clear(); }
  // Both animators have to point at the night's own poser and the poser has to be switched on; a
  // pointer alone would not show that the ragdoll drives the pose.
  bool PosedFromTheRagdoll() const {
    return player.walkAnimator.externalPoser == &night.playerRagdollPoser &&
           player.bodyAnimator.externalPoser == &night.playerRagdollPoser && night.playerRagdollPoser.active;
  }
};

TEST_F(PlayerTest, WithoutThePlayersSkeletonTheFallBuildsNoBody) {
  night.PlayerFell(0, false);
  EXPECT_EQ(night.playerRagdoll.active, 0);
  EXPECT_EQ(player.walkAnimator.externalPoser, nullptr);
  Tick(0, 0, 30);  // and the fallen ticks step nothing
  EXPECT_EQ(night.playerRagdoll.active, 0);
}

TEST_F(PlayerRagdollTest, TheFallenBodyFallsAwayFromTheBlowAndLiesOnTheStreet) {
  // The blow came from 3 m in front (+z of the feet): the body goes toward -z.
  const glm::vec3 feet = player.body.position;
  // HitPlayer normally stores where the blow came from. PlayerFell is called directly here, so the
  // point is set by hand, before the call that reads it.
  night.lastHitFrom = feet + glm::vec3(0.0f, 1.0f, 3.0f);
  night.PlayerFell(0, false);
  ASSERT_EQ(night.playerRagdoll.active, 1);
  EXPECT_TRUE(PosedFromTheRagdoll());
  // Kept from before the ticks, because the way the head travels is measured from here. Point 2 of
  // the ragdoll is the head.
  const glm::vec3 start = night.playerRagdoll.Point(2);
  EXPECT_GT(start.y, feet.y + 1.0f);  // the head starts up where the body stood

  Tick(0, 0, 240);
  const float ground = night.GroundHeight(feet, feet.y);
  const glm::vec3 head = night.playerRagdoll.Point(2);
  EXPECT_LT(head.y, ground + 0.4f);
  EXPECT_LT(head.z, start.z - 0.3f);  // away from the blow
  EXPECT_EQ(SoundsOfSet(13), 1u);     // the body's fall, once

  // The animator's pose is the ragdoll's: its head bone lies where the
  // ragdoll's head does.
  anim::PlayerAnimator& a = player.walkAnimator;
  a.ResetMotion(4);
  a.SetElapsedTime(kTick);
  const glm::mat4 world = player.BodyTransform();
  std::vector<glm::mat4> skin;
  // The bone matrices exist only once a pose has been worked out, so this comes before the
  // question for the head bone.
  ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, &world, {}, nullptr, 0.0f, 0.0f));
  glm::mat4 bone(0.0f);
  ASSERT_TRUE(a.BoneMatrix("SKL_004_HEAD", bone));
  // The bone comes back in the body's space; the body transform takes its origin to the street,
  // where it can be compared with the ground.
  EXPECT_LT((world * bone[3]).y, ground + 0.5f);

  // A retry stands the player up again on the animators' own chain.
  night.Retry();
  EXPECT_EQ(night.playerRagdoll.active, 0);
  // The animators hold a pointer to a poser inside the night. It has to be taken back on a retry,
  // or the living player would go on being posed by the ragdoll; a stop must clear it as well.
  EXPECT_EQ(player.walkAnimator.externalPoser, nullptr);
  EXPECT_EQ(player.bodyAnimator.externalPoser, nullptr);
}

TEST_F(PlayerRagdollTest, OutOfTheCatchNoBodyFallsAndAStoppedNightLetsGo) {
  night.PlayerFell(4, true);
  EXPECT_EQ(night.playerRagdoll.active, 0);
  EXPECT_EQ(player.walkAnimator.externalPoser, nullptr);

  SetUp();
  night.PlayerFell(0, false);
  ASSERT_TRUE(PosedFromTheRagdoll());
  night.Stop();
  EXPECT_EQ(night.playerRagdoll.active, 0);
  EXPECT_EQ(player.walkAnimator.externalPoser, nullptr);
}

TEST_F(PlayerTest, TheGunDropsLandsAndSettlesOnItsSide) {
  // The held item's frame at the eye, so the drop starts there.
  night.poseArmsSeam = [](const Camera& view, glm::mat4& out) {
    SurvivalNight::LookBasis(out, view.position, view.Forward(), view.Up());
  };
  night.PlayerFell(0, false);
  ASSERT_TRUE(night.droppedGun.active);
  EXPECT_EQ(night.droppedGun.slot, 1);
  EXPECT_EQ(night.droppedGun.position, Eye());  // from the held item's frame
  EXPECT_EQ(night.droppedGun.velocity.y, 0.7f);
  EXPECT_EQ(night.droppedGun.spin.z, 5.0f);
  const float ground = night.GroundHeight(player.body.position, player.body.position.y);
  // Three seconds, enough for it to land, bounce and come to rest 0.028 m above the ground.
  Tick(0, 0, 180);
  EXPECT_GE(night.droppedGun.landings, 1);
  EXPECT_NEAR(night.droppedGun.position.y, ground + 0.028f, 1e-4f);
  EXPECT_EQ(SoundsOfSet(5), 1u);  // the first landing only
  const glm::vec3 up = night.droppedGun.orientation * glm::vec3(0.0f, 1.0f, 0.0f);
  // The gun's own up axis has turned to within about 3 degrees of level.
  EXPECT_LT(std::abs(up.y), 0.05f);  // on its side
  EXPECT_LT(glm::length(night.droppedGun.velocity), 0.05f);

  // Nothing in hand, nothing drops.
  SetUp();
  night.weapon = 0;
  night.PlayerFell(0, false);
  EXPECT_FALSE(night.droppedGun.active);
}

TEST_F(PlayerTest, TheFallenWaitBeforeFireRetriesOrReloadAsksForTheMenu) {
  night.PlayerFell(0, false);
  night.tickSteps.clear();
  // Fire is held and pressed anew on each of the 150 ticks, so this also shows that presses made
  // during the wait are not kept for later.
  Tick(sb::kFire, sb::kFire | sb::kReload, 150);  // 2.5 s
  EXPECT_FALSE(Has(night.tickSteps, "Retry"));
  EXPECT_FALSE(game.pcSettingsRequest);
  EXPECT_FALSE(night.retry);
  EXPECT_EQ(night.deathFall, 1.0f);
  EXPECT_EQ(night.moveSpeed, 1.0f);
  EXPECT_EQ(night.fovOffset, 0.0f);
  // One more tick, with no buttons, takes the time past the wait. The retry becomes ready by
  // itself and then needs a new press.
  Tick();
  EXPECT_TRUE(night.retry);
  EXPECT_TRUE(night.hud.retryReady);
  // Reload is tried before fire because it only raises the request and leaves the player fallen,
  // so the retry can still be tested after it.
  Tick(0, sb::kReload);
  EXPECT_TRUE(game.pcSettingsRequest);
  EXPECT_FALSE(Has(night.tickSteps, "Retry"));
  Tick(0, sb::kFire);
  EXPECT_TRUE(Has(night.tickSteps, "Retry"));
  EXPECT_EQ(night.triggerSteps, 0);  // no trigger while fallen
}

// ---- the automatic player

TEST_F(PlayerTest, TheAutomaticPlayerAimsFiresAndBursts) {
  std::uint32_t held = 0, pressed = 0;
  const glm::vec3 feet = player.body.position;
  Standing(0, feet + glm::vec3(0.0f, 0.0f, -20.0f), State::Rising);  // nearest, but rising
  // Kind 1, the crawler, is about 6.7 m away and the next body about 11.3 m, so the crawler is the
  // one to aim at. Both are beyond the 4.5 m of the burst.
  Standing(1, feet + glm::vec3(3.0f, 0.0f, 6.0f));
  Standing(0, feet + glm::vec3(-8.0f, 0.0f, 8.0f));
  Camera camera = player.MakeCamera();
  // The call turns the player but judges the shot by the camera it was given, which was made
  // before the turn. So it cannot fire yet and needs the fresh camera made below.
  night.AutoPlay(held, pressed, camera);
  EXPECT_EQ(held, sb::kAim);
  EXPECT_EQ(pressed, 0u);  // the view was elsewhere
  EXPECT_EQ(night.burstCooldown, 0.0f);  // no burst

  // Now looking at the crawler's aim point, 0.42 m above its feet.
  camera = player.MakeCamera();
  const glm::vec3 toCrawler = glm::normalize(night.enemies[1].position + glm::vec3(0.0f, 0.42f, 0.0f) - camera.position);
  // 0.9999 allows about 0.8 degrees between the view and the aim point.
  EXPECT_GT(glm::dot(camera.Forward(), toCrawler), 0.9999f);
  night.shotTimer = 0.0f;  // the gun brought up at the night's start is ready
  night.AutoPlay(held, pressed, camera);
  EXPECT_EQ(pressed, sb::kFire);
  night.shotTimer = 0.1f;
  night.AutoPlay(held, pressed, camera);
  // Both masks are written anew by each call: the fire bit from the call before is gone.
  EXPECT_EQ(pressed, 0u);

  // Within 4.5 m with the burst ready.
  night.enemies[1].position = feet + glm::vec3(2.0f, 0.0f, 2.0f);
  // The crawler is now about 2.8 m away. A burst leaves its own cooldown behind, which is how it
  // is recognised here.
  night.AutoPlay(held, pressed, camera);
  EXPECT_EQ(night.burstCooldown, night.WeaponStats(0).interval);  // the burst went off
  EXPECT_EQ(night.burstFlash, 0.35f);
  // Not ready: no burst is tried (a tried one would click dry).
  night.burstCooldown = 1.0f;
  night.handlingSoundsPlayed.clear();
  night.AutoPlay(held, pressed, camera);
  EXPECT_EQ(night.burstCooldown, 1.0f);
  EXPECT_TRUE(night.handlingSoundsPlayed.empty());

  // Passive: nothing but the retry.
  night.passive = true;
  night.AutoPlay(held, pressed, camera);
  EXPECT_EQ(held | pressed, 0u);
  night.dead = true;
  // Exactly 4 s is still too early; it has to be more. That is later than the 2.5 s wait of the
  // fallen, so the press finds the retry ready.
  night.deadTime = 4.0f;
  night.AutoPlay(held, pressed, camera);
  EXPECT_EQ(pressed, 0u);
  night.deadTime = 4.1f;
  night.AutoPlay(held, pressed, camera);
  EXPECT_EQ(pressed, sb::kFire);
}

TEST_F(PlayerTest, TheAutomaticPlayerReloadsSwitchesAndGathers) {
  std::uint32_t held = 0, pressed = 0;
  const Camera camera = player.MakeCamera();
  // Owned, with nothing loaded but rounds to spare: this is worth a reload. Below, slot 1 has
  // neither, so the choice passes to slot 2, which still has 4.
  night.weapons[1] = {true, 0, 10};
  night.AutoPlay(held, pressed, camera);
  EXPECT_EQ(pressed, sb::kReload);

  night.weapons[1] = {true, 0, 0};
  night.weapons[2] = {true, 0, 4};
  night.weapons[4] = {true, 0, 0};  // owned but spent
  night.AutoPlay(held, pressed, camera);
  EXPECT_EQ(night.weapon, 2);

  // Between waves, onto the first landed pickup, twice a second.
  night.waveState = WaveState::Break;
  Pickup p;
  p.position = {0.5f, 0.0f, 70.0f};
  p.landed = true;
  night.pickups = {p};
  // The move comes just after a half second has passed: 10.25 lies in the middle between two and
  // does nothing, while 10.505 is 0.005 s past one.
  night.clock = 10.25f;
  night.AutoPlay(held, pressed, camera);
  EXPECT_NE(player.body.position.z, 70.0f);
  night.clock = 10.505f;
  night.AutoPlay(held, pressed, camera);
  EXPECT_NEAR(player.body.position.z, 70.0f, 1e-4f);
  EXPECT_NEAR(player.body.position.y, 0.05f, 1e-4f);
}

TEST_F(PlayerTest, TheAimLockTurnsOntoTheNearestLivingHead) {
  night.aimAt = true;
  // The dead body is only 2 m away and the living one about 6.4 m, so a lock that looked at
  // distance alone would choose the wrong head. The reference is last used before the next
  // Standing, which may move the vector.
  Enemy& dead = Standing(0, player.body.position + glm::vec3(0.0f, 0.0f, -2.0f), State::Dead);
  dead.headPoint = player.body.position + glm::vec3(0.0f, 1.0f, -2.0f);
  Standing(0, player.body.position + glm::vec3(4.0f, 0.0f, 5.0f));
  Tick();
  const Camera camera = player.MakeCamera();
  const glm::vec3 want = glm::normalize(night.enemies[1].headPoint - camera.position);
  EXPECT_GT(glm::dot(camera.Forward(), want), 0.9999f);
  // The target yaw is set along with the view, so that no turn left over from before pulls the
  // view off the head again.
  EXPECT_EQ(player.targetYaw, player.viewYaw);

  // A head far overhead: the pitch stops at 70 degrees.
  night.enemies[1].headPoint = camera.position + glm::vec3(0.1f, 30.0f, 0.0f);
  Tick();
  EXPECT_FLOAT_EQ(player.viewPitch, 1.2217305f);
}

// ---- whole nights through the tick

class PlayerNightTest : public ::testing::Test {
 protected:
  // A night on the street with the stick held forward and `held` down,
  // for `seconds`; the night's own log lines.
  static std::vector<std::string> Night(std::uint32_t held, float seconds, bool dolls) {
    test::NightStreet street;
    Game& game = street.game;
    game.survivalSeed = 3;
    game.player->Warp({-1.0f, 0.0f, 60.0f}, 0.0f);
    SurvivalNight& night = street.Night();
    test::LogCapture log;
    night.Start(0, 1, NightStart::FirstWave);
    game.player->eye = glm::vec3(-1.0f, 1.6f, 60.0f);
    if (dolls) {
      night.StartWave();
      for (int i = 0; i < 3; ++i) {
        Enemy e;
        e.id = static_cast<std::uint32_t>(100 + i);
        e.kind = 0;
        // Three bodies side by side, 0.6 m apart and 0.9 m in front of the player, turned round to
        // face back at them.
        e.position = {-1.6f + 0.6f * i, 0.0f, 60.9f};
        e.yaw = kPi;
        e.hp = e.maxHp = 500.0f;
        e.speed = 1.0f;
        e.damage = 20.0f;
        e.sink = 0.0f;
        // Far longer than any run here, so the check does not come due.
        e.hesitateCheck = 1000.0f;
        e.state = static_cast<std::uint8_t>(State::Approaching);
        night.enemies.push_back(e);
      }
      night.quiet = true;
    }
    const int ticks = static_cast<int>(seconds / kTick);
    // A night that stops being active ends the run early.
    for (int i = 0; i < ticks && night.active; ++i) {
      game.player->stickMagnitude = dolls ? 0.0f : 1.0f;
      game.player->moveDirection = game.player->Heading();
      InputState input;
      input.survival = held;
      // The whole update and not just the player's part, so the enemies walk and strike by their
      // own rules.
      night.Update(kTick, input, game.player->MakeCamera());
    }
    // Without the lines that say how long something took.
    std::vector<std::string> lines = log.LinesStartingWith("survival: ");
    // Measured durations differ from run to run and would spoil the comparison of two nights.
    std::erase_if(lines, [](const std::string& line) { return line.find(" ms") != std::string::npos; });
    return lines;
  }
};

std::size_t CountStarting(const std::vector<std::string>& lines, std::string_view start) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    // A line shorter than `start` gives a shorter piece and so does not match; nothing is read
    // past its end.
    return std::string_view(line).substr(0, start.size()) == start;
  }));
}

TEST_F(PlayerNightTest, ASprintHeldThroughTheNightWindsAfterItsStamina) {
  // Eight seconds are chosen to hold one sprint only: it winds after about 6.45 s and could start
  // again no sooner than 2 s later, at about 8.45 s.
  const std::vector<std::string> lines = Night(sb::kSprint, 8.0f, false);
  const auto sprint = std::find(lines.begin(), lines.end(), "survival: sprint (100 % stamina)");
  const auto winded = std::find(lines.begin(), lines.end(), "survival: winded");
  ASSERT_NE(sprint, lines.end());
  ASSERT_NE(winded, lines.end());
  EXPECT_LT(sprint, winded);
  EXPECT_EQ(CountStarting(lines, "survival: sprint ("), 1u);
}

TEST_F(PlayerNightTest, StandingAmongTheEnemiesTheyBringThePlayerDownOnce) {
  const std::vector<std::string> lines = Night(0, 30.0f, true);
  // At 20 a blow, 100 hp take five blows.
  EXPECT_GE(CountStarting(lines, "survival: player hit for "), 5u);
  EXPECT_EQ(CountStarting(lines, "survival: the player fell on wave "), 1u);
  // The wave's start made wave 1 the best.
  EXPECT_EQ(CountStarting(lines, "survival: the player fell on wave 1 (0 kills, best 1, cause 0)"), 1u);
  const auto fell = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("survival: the player fell");
  });
  // No blow lands after the fall.
  EXPECT_EQ(std::count_if(fell, lines.end(),
                          [](const std::string& line) { return line.starts_with("survival: player hit for "); }),
            0);
  // Two runs from the same seed must give the same lines in the same order. This fails if anything
  // in the night's tick depends on real time or on state kept from the first run.
  EXPECT_EQ(Night(0, 30.0f, true), lines);  // the same night twice
}

}  // namespace
}  // namespace hv::game
