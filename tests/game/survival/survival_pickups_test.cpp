// The pickups on the test street: what the player takes and what stays,
// their lines and sounds, a drop falling and bouncing to rest, their
// lifetime, and the heal sparks' draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

constexpr float kTick = 1.0f / 60.0f;

// The members lean on declaration order: street is built first, then game and night bind to what
// it holds, so moving either reference above street would bind it to an object that does not exist
// yet.
class PickupsTest : public ::testing::Test {
 protected:
  // The warp is repeated after Start so the player stands on kFeet whatever Start does with the
  // position. Every offset given to Lying is measured from that point, so a shifted player would
  // upset the reach cases.
  PickupsTest() {
    game.player->Warp(kFeet, 0.0f);
    night.Start(0, 1, NightStart::FirstWave);
    game.player->Warp(kFeet, 0.0f);
    night.tickSteps.clear();
  }
  // A pickup resting `offset` from the player's feet, old enough to take.
  Pickup Lying(std::uint8_t kind, std::uint8_t weapon, glm::vec3 offset = glm::vec3(0.0f)) const {
    // The defaults remove every reason to refuse the pickup except the one under test: an age of 1
    // s is past the 0.45 s that is still too young, 60 s of lifetime cannot run out in one tick,
    // and landed with groundY at its own height means it does not fall.
    Pickup p;
    p.id = 900;
    p.kind = kind;
    p.weapon = weapon;
    p.position = kFeet + offset;
    p.groundY = p.position.y;
    p.age = 1.0f;
    p.lifetime = 60.0f;
    p.landed = true;
    return p;
  }
  // Counts whatever has gathered in tickSoundSets, so callers clear that list just before
  // UpdatePickups to get the sounds of a single call.
  std::size_t SoundsOfSet(std::uint8_t soundSet) const {
    return static_cast<std::size_t>(std::count(night.tickSoundSets.begin(), night.tickSoundSets.end(), soundSet));
  }

  static constexpr glm::vec3 kFeet{-1.0f, 0.0f, 70.0f};
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
};

TEST_F(PickupsTest, ThePlayerTakesWhatIsOfUseAndLeavesTheRest) {
  struct Case {
    const char* what;
    Pickup pickup;
    // Runs after the pickup is placed in the night, so it may change pickups[0] as well as the
    // player's state.
    std::function<void(SurvivalNight&)> before;
    const char* line;  // empty: stays on the ground
    std::int32_t value;
    float seconds;
    std::function<void(const SurvivalNight&)> after;
  };
  const auto none = [](SurvivalNight&) {};
  const auto nothing = [](const SurvivalNight&) {};
  // The value column is the number of rounds added for kind 0, 84 - 80 = 4 for the handgun, and
  // stays 0 for the other kinds, even when an owned gun gives rounds. The reach cases sit on both
  // sides of the limit: (0.9, 0.7) is about 1.14 across and is taken, (0.9, 0.75) is about 1.17
  // and stays.
  const Case cases[] = {
      {"handgun rounds up to the most carried", Lying(0, 1), [](SurvivalNight& n) { n.weapons[1].reserve = 80; },
       "pc_survival_pickup_rounds_handgun", 4, 2.5f,
       [](const SurvivalNight& n) { EXPECT_EQ(n.weapons[1].reserve, 84); }},
      {"shotgun shells, a whole pickup", Lying(0, 2),
       [](SurvivalNight& n) { n.weapons[2] = {true, 4, 10}; }, "pc_survival_pickup_rounds_shotgun", 4, 2.5f,
       [](const SurvivalNight& n) { EXPECT_EQ(n.weapons[2].reserve, 14); }},
      {"rounds for a full gun", Lying(0, 1), [](SurvivalNight& n) { n.weapons[1].reserve = 84; }, "", 0, 0.0f,
       nothing},
      {"rounds for a gun not owned", Lying(0, 3), none, "", 0, 0.0f, nothing},
      {"health below full", Lying(1, 1), [](SurvivalNight& n) { n.hp = 50.0f; }, "pc_survival_pickup_health", 0,
       2.5f,
       [](const SurvivalNight& n) {
         // A health pickup adds 40, so 50 becomes 90. The next case starts at 80 and stops at 100
         // instead of reaching 120.
         EXPECT_EQ(n.hp, 90.0f);
         EXPECT_EQ(n.hud.healFlash, 1.0f);
         EXPECT_EQ(std::count_if(n.bits.begin(), n.bits.end(), [](const Bit& b) { return b.kind == 8; }), 18);
       }},
      {"health held at the maximum", Lying(1, 1), [](SurvivalNight& n) { n.hp = 80.0f; },
       "pc_survival_pickup_health", 0, 2.5f, [](const SurvivalNight& n) { EXPECT_EQ(n.hp, 100.0f); }},
      {"health at full", Lying(1, 1), none, "", 0, 0.0f, [](const SurvivalNight& n) { EXPECT_TRUE(n.bits.empty()); }},
      {"a new gun is owned and in hand", Lying(2, 2), none, "pc_survival_pickup_shotgun", 0, 2.5f,
       [](const SurvivalNight& n) {
         EXPECT_TRUE(n.weapons[2].owned);
         EXPECT_EQ(n.weapons[2].clip, SurvivalNight::WeaponInfo(2).capacity);
         EXPECT_EQ(n.weapons[2].reserve, 10);
         EXPECT_EQ(n.weapon, 2);
       }},
      {"an owned gun gives rounds", Lying(2, 4), [](SurvivalNight& n) { n.weapons[4] = {true, 5, 28}; },
       "pc_survival_pickup_lever", 0, 2.5f,
       [](const SurvivalNight& n) {
         // The reserve stops at 30 after a gain of 2, and the gun in hand stays weapon 1: only a
         // gun that was not owned before is switched to.
         EXPECT_EQ(n.weapons[4].reserve, 30);
         EXPECT_EQ(n.weapon, 1);
       }},
      {"an owned gun full", Lying(2, 3), [](SurvivalNight& n) { n.weapons[3] = {true, 6, 24}; }, "", 0, 0.0f,
       nothing},
      {"a first pipe", Lying(3, 1), none, "pc_survival_pickup_pipe", 0, 5.0f,
       [](const SurvivalNight& n) {
         EXPECT_EQ(n.pipeUses, 14);
         EXPECT_EQ(n.pipeMaxUses, 14);
         EXPECT_EQ(n.pipeCondition, 100.0f);
       }},
      {"a pipe with iron grip 1", Lying(3, 1), [](SurvivalNight& n) { n.boonRanks[19] = 1; },
       "pc_survival_pickup_pipe", 0, 5.0f,
       [](const SurvivalNight& n) {
         // The condition grows from 100 to 160, a factor of 1.6, and 14 uses by the same factor
         // give 22.4, which fits the 22 expected here.
         EXPECT_EQ(n.pipeUses, 22);
         EXPECT_FLOAT_EQ(n.pipeMaxCondition, 160.0f);
       }},
      {"a pipe with iron grip 2 for a worn one", Lying(3, 1),
       [](SurvivalNight& n) {
         // A worn pipe is replaced, not topped up: the result is 31 uses, not 6 + 31. With 6 of 14
         // left it is under half and may be swapped.
         n.boonRanks[19] = 2;
         n.pipeUses = 6;
         n.pipeMaxUses = 14;
       },
       "pc_survival_pickup_pipe", 0, 5.0f, [](const SurvivalNight& n) { EXPECT_EQ(n.pipeUses, 31); }},
      {"a pipe with half its uses left", Lying(3, 1),
       [](SurvivalNight& n) {
         // Exactly half, 7 of 14, already counts as too good to replace, so the limit is strict.
         n.pipeUses = 7;
         n.pipeMaxUses = 14;
       },
       "", 0, 0.0f, [](const SurvivalNight& n) { EXPECT_EQ(n.pipeUses, 7); }},
      {"a pipe during a shove", Lying(3, 1), [](SurvivalNight& n) { n.meleeTime = 0.1f; }, "", 0, 0.0f, nothing},
      {"a flare below two", Lying(4, 1), [](SurvivalNight& n) { n.flares = 1; }, "pc_survival_pickup_flare", 0, 2.5f,
       [](const SurvivalNight& n) { EXPECT_EQ(n.flares, 2); }},
      {"a flare at two", Lying(4, 1), [](SurvivalNight& n) { n.flares = 2; }, "", 0, 0.0f, nothing},
      {"a flare at two with the pouch", Lying(4, 1),
       [](SurvivalNight& n) {
         n.flares = 2;
         n.boonRanks[14] = 1;
       },
       "pc_survival_pickup_flare", 0, 2.5f, [](const SurvivalNight& n) { EXPECT_EQ(n.flares, 3); }},
      {"too young", Lying(1, 1), [](SurvivalNight& n) {
         // Health is lowered so that age is the only thing that can refuse the pickup. Even with
         // one tick added, 0.45 s becomes only about 0.467 s.
         n.hp = 50.0f;
         n.pickups[0].age = 0.45f;
       },
       "", 0, 0.0f, nothing},
      {"too far across", Lying(4, 1, {0.9f, 0.0f, 0.75f}), none, "", 0, 0.0f, nothing},
      {"just within reach", Lying(4, 1, {0.9f, 0.0f, 0.7f}), none, "pc_survival_pickup_flare", 0, 2.5f, nothing},
      {"too high", Lying(4, 1, {0.0f, 1.6f, 0.0f}), none, "", 0, 0.0f, nothing},
      {"while fallen", Lying(4, 1), [](SurvivalNight& n) { n.dead = true; }, "", 0, 0.0f, nothing},
      {"a kind beyond the table", Lying(7, 1), none, "", 0, 0.0f, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts the night afresh, so guns, boon ranks and sparks from an earlier row do not
    // leak in. The full health row, for one, expects no bits at all.
    night.Start(0, 1, NightStart::FirstWave);
    game.player->Warp(kFeet, 0.0f);
    // Puts the shove timer below zero so no shove is under way; the shove row sets 0.1 afterwards
    // and must find its pickup left alone.
    night.meleeTime = -1.0f;
    night.pickups = {c.pickup};
    // The drop rests where it lies, not on whatever ground the street has.
    night.pickups[0].groundY = night.pickups[0].position.y;
    c.before(night);
    // Cleared after the setup so that only sounds made by UpdatePickups are counted.
    night.tickSoundSets.clear();
    test::LogCapture log;
    night.UpdatePickups(kTick);
    const bool taken = *c.line != '\0';
    EXPECT_EQ(night.pickups.size(), taken ? 0u : 1u);
    EXPECT_EQ(night.hud.pickupLineKey, c.line);
    EXPECT_EQ(night.hud.pickupLineValue, c.value);
    // An exact match: the line's timer must still hold its full 2.5 or 5 seconds when the call
    // that set it returns.
    EXPECT_EQ(night.hud.pickupLineTime, c.seconds);
    const std::vector<std::string> picked = log.LinesStartingWith("survival: picked up ");
    EXPECT_EQ(picked, taken ? std::vector<std::string>{std::string("survival: picked up ") + c.line}
                            : std::vector<std::string>{});
    const bool health = c.pickup.kind == 1;
    // Health plays set 8 and every other kind taken plays set 7, never both; a pickup left lying
    // plays neither.
    EXPECT_EQ(SoundsOfSet(7), taken && !health ? 1u : 0u);
    EXPECT_EQ(SoundsOfSet(8), taken && health ? 1u : 0u);
    c.after(night);
  }
}

TEST_F(PickupsTest, ADropFromAHeightBouncesWhileItFallsFastThenRests) {
  Pickup p = Lying(4, 1, {5.0f, 3.0f, 0.0f});  // out of reach
  // Undoes the resting state from Lying. That helper put groundY at the pickup's own height of 3,
  // so without the reset to the feet's height the drop would have no distance to fall.
  p.landed = false;
  p.age = 0.0f;
  p.groundY = kFeet.y;
  p.velocity = {1.0f, 0.0f, 0.0f};
  night.pickups = {p};
  std::vector<glm::vec3> bounces;  // the velocity just after each bounce
  int landSounds = 0;
  // The limit of 300 steps, five seconds, makes a drop that never settles fail the check below
  // instead of looping forever.
  for (int i = 0; i < 5 * 60 && !night.pickups[0].landed; ++i) {
    const float before = night.pickups[0].velocity.y;
    night.tickSoundSets.clear();
    night.UpdatePickups(kTick);
    const Pickup& q = night.pickups[0];
    // A bounce shows as a vertical speed that turns from falling to rising within one step, which
    // is why the speed is read before the update.
    if (before < 0.0f && q.velocity.y > 0.0f) bounces.push_back(q.velocity);
    landSounds += static_cast<int>(SoundsOfSet(17));
    EXPECT_GE(q.position.y, q.groundY);
  }
  const Pickup& q = night.pickups[0];
  ASSERT_TRUE(q.landed);
  EXPECT_EQ(q.position.y, q.groundY);
  EXPECT_EQ(q.velocity, glm::vec3(0.0f));
  // The drop meets the ground three times, two bounces and the final rest, yet the sound is heard
  // once in the whole fall.
  EXPECT_EQ(landSounds, 1);
  // From 3 m it hits at about 7.7 m/s and 2.3 m/s: two bounces, each keeping
  // 0.4 of the speed across and 0.3 of the fall.
  ASSERT_EQ(bounces.size(), 2u);
  EXPECT_NEAR(bounces[0].x, 0.4f, 1e-5f);
  EXPECT_NEAR(bounces[1].x, 0.16f, 1e-5f);
  // The square root is the speed of a free fall from 3 m, about 7.67, so the rebound is about 2.3.
  // The tolerance leaves room for fixed steps, each of which changes the speed by about 0.16.
  EXPECT_NEAR(bounces[0].y, 0.3f * std::sqrt(2.0f * 9.8f * 3.0f), 0.1f);
  EXPECT_GT(bounces[1].y / 0.3f, 2.0f);  // the last fall that bounced was faster than 2 m/s
  EXPECT_LT(bounces[1].y, 2.0f);         // and the one after it, which came to rest, was not
}

TEST_F(PickupsTest, APickupPastItsLifetimeGoesAndOthersStay) {
  // Both pickups lie at the player's feet, so full health is what keeps them from being taken and
  // leaves lifetime as the only way to go.
  night.hp = night.maxHp;
  Pickup old = Lying(1, 1);  // of no use at full health
  old.lifetime = 10.0f;
  // Half a tick short of the limit, so this one update carries the age past it, to about 10.008,
  // without resting on an exact float comparison.
  old.age = 10.0f - 0.5f * kTick;
  Pickup young = Lying(1, 1);
  young.id = 901;
  young.age = 2.0f;
  night.pickups = {old, young};
  night.UpdatePickups(kTick);
  ASSERT_EQ(night.pickups.size(), 1u);
  EXPECT_EQ(night.pickups[0].id, 901u);
  // The survivor ages by one tick exactly, so removing the entry before it neither skips it nor
  // updates it twice.
  EXPECT_FLOAT_EQ(night.pickups[0].age, 2.0f + kTick);
}

TEST_F(PickupsTest, TheTickMovesThePickupsEvenForAFallenPlayer) {
  night.dead = true;
  night.waveState = WaveState::Fallen;
  night.pickups = {Lying(4, 1)};
  InputState input;
  night.Update(kTick, input, game.player->MakeCamera());
  // Goes through the whole Update and expects the pickups to be its last step, after anything else
  // the tick does.
  EXPECT_EQ(night.tickSteps.back(), "UpdatePickups");
  // The flare lies within reach and is old enough, so it is the fallen state that leaves it on the
  // ground, while its age still advances.
  ASSERT_EQ(night.pickups.size(), 1u);
  EXPECT_FLOAT_EQ(night.pickups[0].age, 1.0f + kTick);
}

TEST_F(PickupsTest, HealSparksDrawSevenValuesEachInTheirOrder) {
  const glm::vec3 at{2.0f, 0.5f, 40.0f};
  night.bits.clear();
  // The stream and the next id are saved before the spawn, since the call moves both on.
  const std::uint32_t stream = night.rngState;
  const std::int32_t firstId = night.nextId;
  night.SpawnHealSparks(at);
  ASSERT_EQ(night.bits.size(), 18u);

  // The same draws from a copy of the stream.
  std::uint32_t copy = stream;
  const auto next = [&copy] {
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. Dropping the low 8 bits
    // leaves 24, which a float holds exactly, so dividing by 2^24 gives a value from 0 up to but
    // not including 1.
    copy = copy * 1664525u + 1013904223u;
    return static_cast<float>(copy >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(i);
    float r[7];
    // All seven values are drawn before any is used, so r[k] is the spark's k-th draw. Swapping
    // two draws in SpawnHealSparks would keep the ranges but fail here.
    for (float& v : r) v = next();
    // The sparks stand 20 degrees apart on a ring, each pushed forward by up to 0.35 radians,
    // about one whole gap. Spark 9 starts at half a turn before its push.
    const float a = 6.28318531f * static_cast<float>(i) / 18.0f + 0.35f * r[0];
    const float radius = 0.28f + 0.38f * r[1];
    const Bit& b = night.bits[static_cast<std::size_t>(i)];
    EXPECT_EQ(b.kind, 8);
    EXPECT_EQ(b.id, firstId + i);
    EXPECT_NEAR(b.position.x, at.x + radius * std::cos(a), 1e-5f);
    EXPECT_NEAR(b.position.y, at.y + 0.12f + 0.65f * r[2], 1e-5f);
    EXPECT_NEAR(b.position.z, at.z + radius * std::sin(a), 1e-5f);
    // The sideways velocity is at right angles to the spoke from the centre, so each spark sets
    // off around the ring at 0.22 rather than outward.
    EXPECT_NEAR(b.velocity.x, -0.22f * std::sin(a), 1e-6f);
    EXPECT_NEAR(b.velocity.y, 0.95f + 0.65f * r[3], 1e-6f);
    EXPECT_NEAR(b.velocity.z, 0.22f * std::cos(a), 1e-6f);
    EXPECT_EQ(b.orientation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // For these sparks spin carries the angle and radius of the ring position, with a drawn value
    // from 1.4 to 2.2 in z.
    EXPECT_NEAR(b.spin.x, a, 1e-6f);
    EXPECT_NEAR(b.spin.y, radius, 1e-6f);
    EXPECT_NEAR(b.spin.z, 1.4f + 0.8f * r[4], 1e-6f);
    EXPECT_EQ(b.floor, 0.0f);
    EXPECT_EQ(b.age, 0.0f);
    EXPECT_EQ(b.landings, 0);
    EXPECT_NEAR(b.lifetime, 0.95f + 0.55f * r[5], 1e-6f);
    EXPECT_NEAR(b.size, 0.14f + 0.14f * r[6], 1e-6f);
  }
  // Equal states mean exactly 18 times 7, or 126, draws were made; one more or fewer would shift
  // everything that later reads the same stream.
  EXPECT_EQ(night.rngState, copy);
  EXPECT_EQ(night.nextId, firstId + 18);
}

}  // namespace
}  // namespace hv::game
