// The shove and the pipe swing on the test street: when an action may
// start and what it costs, its clock at 60 Hz ticks with its sound, landing
// and end, which enemies a landing reaches and what it does to each (the
// hit itself recorded through the night's melee hit), the pipe's wear,
// time and breaking, and the shove hint.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using Enemy = SurvivalNight::Enemy;
using State = SurvivalNight::EnemyState;
constexpr float kDegree = 3.14159265f / 180.0f;
constexpr float kTick = 1.0f / 60.0f;
constexpr std::uint8_t Code(State s) { return static_cast<std::uint8_t>(s); }
constexpr std::uint8_t kSwingSet = 22, kShoveHitSet = 5, kPipeHitSet = 6, kClangSet = 12;

// Points `distance` m from the feet at `angle` off the view (-z), turning toward +x.
glm::vec3 Off(const glm::vec3& feet, float distance, float angle) {
  // At angle 0 this is straight ahead, and at 90 degrees 1 m gives feet + (1, 0, 0). The height
  // stays that of the feet, so tests that need a height difference add it themselves.
  return feet + distance * glm::vec3(std::sin(angle), 0.0f, -std::cos(angle));
}

// One call of the melee hit.
struct Hit {
  // Holds the enemy's id and not a reference to it, because the tests clear the enemy list while
  // records may still be around.
  std::uint32_t id = 0;
  float amount = 0.0f;
  glm::vec3 from{0.0f}, point{0.0f}, direction{0.0f};
  bool head = false;
};

// The tests enter the melee at three levels: StartMelee for the conditions and the cost,
// UpdateMelee tick by tick for the clock, and Land for a landing on its own. What a landing does
// is read from `hits`, the enemies' fields, the queued sounds and the captured log. Many tests run
// a table on one night, so each row resets whatever the row before could have changed.
class MeleeTest : public ::testing::Test {
 protected:
  MeleeTest() {
    night.Start(0, 1, NightStart::FirstWave);
    // A started night may bring enemies, sounds and bits of its own; emptying the lists makes the
    // counts below cover only what a test adds.
    night.enemies.clear();
    night.enemySounds.clear();
    night.bits.clear();
    // Either timer can refuse an action, so both start at rest.
    night.swapTimer = night.reloadTimer = 0.0f;
    // The hook records its arguments and takes no hit points, so an enemy stays in the list and
    // its push, stagger and state can be read after the blow. It captures `this`, which holds
    // because the night belongs to the fixture.
    night.meleeHit = [this](Enemy& e, float amount, const glm::vec3& from, const glm::vec3& point,
                            const glm::vec3& direction, bool head) {
      hits.push_back({e.id, amount, from, point, direction, head});
    };
    camera = Stand(kOpen);
  }
  // The player's feet at `feet` looking along -z; the camera at the eye.
  Camera Stand(const glm::vec3& feet) {
    // Besides the warp, the eye and the view angles are set by hand, so the player and the
    // returned camera agree without a tick having run.
    game.player->Warp(feet, 0.0f);
    game.player->eye = feet + glm::vec3(0.0f, 1.6f, 0.0f);
    game.player->viewYaw = game.player->viewPitch = 0.0f;
    Camera c;
    c.position = game.player->eye;
    return c;
  }
  // Returns a reference into the enemy vector. A later Add can move the vector's storage, so set
  // the fields of one enemy before adding the next.
  Enemy& Add(std::uint32_t id, std::uint8_t kind, const glm::vec3& position, State state = State::Approaching) {
    Enemy e;
    e.id = id;
    e.kind = kind;
    e.position = position;
    e.hp = e.maxHp = 1000.0f;
    e.state = Code(state);
    e.sink = 0.0f;
    night.enemies.push_back(e);
    return night.enemies.back();
  }
  // A landing of a fresh action of the given kind.
  void Land(bool pipe) {
    // Calls the landing directly with the clock at its mark, 0.22 s for the pipe and 0.11 s for
    // the shove, so no stamina is spent and no tick passes. It does not touch pipeUses: a pipe
    // landing wears the pipe, so tests set the uses before calling.
    night.meleePipe = pipe;
    night.meleeHitDone = true;
    night.meleeTime = pipe ? 0.22f : 0.11f;
    night.LandMelee(camera);
  }
  std::vector<SurvivalNight::EnemySound> Played(std::uint8_t set) const { return test::SoundsOfSet(night, set); }
  // Keeps the order in which the hits were made, which the test of the nearest enemies relies on.
  std::vector<std::uint32_t> HitIds() const {
    std::vector<std::uint32_t> out;
    for (const Hit& h : hits) out.push_back(h.id);
    return out;
  }

  static constexpr glm::vec3 kOpen{0.0f, 0.0f, 90.0f};
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  Camera camera;
  std::vector<Hit> hits;
};

TEST_F(MeleeTest, TheRateOfTheClockStepsAtItsBounds) {
  struct Case {
    bool pipe;
    float t, rate;
  };
  // Each bound belongs to the step that begins there: the pipe runs at 0.5 up to 0.1499 s and at
  // 1.0 from 0.15 s on. The shove has one bound, at its landing, 0.11 s.
  const Case cases[] = {{true, 0.0f, 0.5f},   {true, 0.1499f, 0.5f}, {true, 0.15f, 1.0f}, {true, 0.2399f, 1.0f},
                        {true, 0.24f, 0.6f},  {true, 0.5f, 0.6f},    {false, 0.0f, 0.8f}, {false, 0.1099f, 0.8f},
                        {false, 0.11f, 0.6f}, {false, 0.39f, 0.6f}};
  for (const Case& c : cases)
    EXPECT_EQ(SurvivalNight::MeleeRate(c.pipe, c.t), c.rate) << (c.pipe ? "pipe " : "shove ") << c.t;
}

TEST_F(MeleeTest, AnActionStartsOnlyWhenAllowedAndAShoveCostsStamina) {
  // The upper fields are the state before the press and the lower ones the state after it. The
  // defaults describe a refused press at full stamina, so a row names only what differs.
  struct Case {
    const char* name;
    std::uint8_t weapon = 1;
    float stamina = 1.0f;
    float meleeTime = -1.0f, swapTimer = 0.0f, reloadTimer = 0.0f;
    bool dead = false, pipe = false, latched = false, warned = false;
    // Expected.
    bool starts = false, sightsCleared = false, piped = false;
    float staminaAfter = 1.0f, delay = 0.0f;
    std::vector<std::string> lines;
  };
  // The refusals come in two kinds. A running action, a fall, a gun still down or a reload leaves
  // the sights as they were; the flashlight or too little stamina refuses only after the sights
  // have been cleared. A shove costs 0.3, so 0.29 is too little unless a crawler is latched on,
  // and then stamina stops at 0 instead of going negative. The pipe costs nothing and works with
  // the flashlight too.
  const Case cases[] = {
      {.name = "an action runs", .meleeTime = 0.2f, .staminaAfter = 1.0f},
      {.name = "after the fall", .dead = true},
      {.name = "the gun down", .swapTimer = 0.31f},
      {.name = "reloading", .reloadTimer = 0.4f},
      {.name = "the flashlight in hand", .weapon = 0, .sightsCleared = true},
      {.name = "0.29 stamina", .stamina = 0.29f, .sightsCleared = true, .staminaAfter = 0.29f},
      {.name = "0.29 stamina with a crawler on", .stamina = 0.29f, .latched = true, .starts = true,
       .sightsCleared = true, .staminaAfter = 0.0f, .delay = 1.2f,
       .lines = {"survival: shove (0 % stamina left)", "survival: winded by a shove"}},
      {.name = "half the stamina", .stamina = 0.5f, .starts = true, .sightsCleared = true, .staminaAfter = 0.2f,
       .delay = 1.2f, .lines = {"survival: shove (20 % stamina left)"}},
      {.name = "the gun just up enough", .swapTimer = 0.3f, .starts = true, .sightsCleared = true,
       .staminaAfter = 0.7f, .delay = 1.2f, .lines = {"survival: shove (70 % stamina left)"}},
      {.name = "winded", .stamina = 0.4f, .starts = true, .sightsCleared = true, .staminaAfter = 0.1f, .delay = 1.2f,
       .lines = {"survival: shove (10 % stamina left)", "survival: winded by a shove"}},
      {.name = "winded again", .stamina = 0.4f, .warned = true, .starts = true, .sightsCleared = true,
       .staminaAfter = 0.1f, .delay = 1.2f, .lines = {"survival: shove (10 % stamina left)"}},
      {.name = "the pipe", .stamina = 0.1f, .pipe = true, .starts = true, .sightsCleared = true, .piped = true,
       .staminaAfter = 0.1f},
      {.name = "the pipe with the flashlight", .weapon = 0, .pipe = true, .starts = true, .sightsCleared = true,
       .piped = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    if (c.latched) {
      // Kind 1, attacking and grabbing: the state in which a shove is allowed on too little
      // stamina.
      Enemy& crawler = Add(3, 1, Off(kOpen, 0.6f, 0.0f), State::Attacking);
      crawler.grabbed = true;
    }
    night.weapon = c.weapon;
    night.stamina = c.stamina;
    night.staminaDelay = 0.0f;
    night.meleeTime = c.meleeTime;
    night.meleeWindup = 0.0f;
    // The flags start at the opposite of what a start should leave, so a start that forgets to
    // write one of them fails.
    night.meleePipe = !c.pipe;
    night.meleeHitDone = night.meleeSoundPlayed = true;
    night.swapTimer = c.swapTimer;
    night.reloadTimer = c.reloadTimer;
    night.dead = c.dead;
    // Uses left on the pipe are what turn the press into a swing; without them it is a shove.
    night.pipeUses = c.pipe ? 5 : 0;
    night.windedWarned = c.warned;
    night.sightsUp = true;
    test::LogCapture log;
    night.StartMelee();

    EXPECT_EQ(log.LinesStartingWith("survival: "), c.lines);
    EXPECT_EQ(night.sightsUp, !c.sightsCleared);
    EXPECT_FLOAT_EQ(night.stamina, c.staminaAfter);
    EXPECT_EQ(night.staminaDelay, c.delay);
    if (!c.starts) {
      // A refused press leaves the clock alone: 0.2 for the action that was running, -1 for the
      // others.
      EXPECT_EQ(night.meleeTime, c.meleeTime);
      continue;
    }
    EXPECT_EQ(night.meleeTime, 0.0f);
    EXPECT_EQ(night.meleePipe, c.piped);
    // Only the shove has a separate wind-up; the pipe's drawing back is part of its own clock.
    EXPECT_EQ(night.meleeWindup, c.piped ? 0.0f : 0.15f);
    EXPECT_FALSE(night.meleeHitDone);
    EXPECT_FALSE(night.meleeSoundPlayed);
    // The mark is set when a shove leaves less than 0.15, as with 0.4 - 0.3 = 0.1, and it stays
    // set if it was before. Half the stamina leaves 0.2 and does not set it.
    EXPECT_EQ(night.windedWarned, c.warned || (!c.piped && c.staminaAfter < 0.15f));
    EXPECT_EQ(night.pipeUses, c.pipe ? 5 : 0);  // a start wears nothing
  }
}

TEST_F(MeleeTest, TheWindedLineComesAgainOnlyOnceStaminaHasComeBack) {
  // Presses once at the given stamina and counts the winded lines. The clock is reset first, since
  // the action left running by the previous press would refuse this one.
  const auto shoveAt = [&](float stamina) {
    night.stamina = stamina;
    night.meleeTime = -1.0f;
    test::LogCapture log;
    night.StartMelee();
    return log.LinesStartingWith("survival: winded by a shove").size();
  };
  EXPECT_EQ(shoveAt(0.4f), 1u);
  // The same shove ends at 0.1 again, but the mark from the first one keeps the line silent.
  EXPECT_EQ(shoveAt(0.4f), 0u);
  // A player tick with stamina still below 0.25 keeps the line said; one at
  // 0.25 or more lets it come again.
  const InputState input;
  night.stamina = 0.2f;
  night.staminaDelay = 1.0f;
  night.UpdatePlayer(kTick, input, camera);
  EXPECT_TRUE(night.windedWarned);
  // Exactly 0.25 is enough to clear the mark, so the next shove below 0.15 speaks again.
  night.stamina = 0.25f;
  night.UpdatePlayer(kTick, input, camera);
  EXPECT_FALSE(night.windedWarned);
  EXPECT_EQ(shoveAt(0.4f), 1u);
}

// Runs one action from its start at 60 Hz ticks until it ends, noting the
// seconds at which it sounded, landed and ended.
struct Timeline {
  // A value of -1 means not seen yet. It works as a marker because the times noted start at one
  // tick, above 0.
  float sound = -1.0f, land = -1.0f, end = -1.0f;
  float clockAtLanding = -1.0f, clockBeforeLanding = -1.0f;
  SurvivalNight::EnemySound swing;
};

TEST_F(MeleeTest, TheShoveAndThePipeSoundLandAndEndOnTheirClock) {
  struct Case {
    const char* name;
    bool pipe;
    float sound, land, end;  // s after the press
    float landAt, gain, scaleLow, scaleHigh;
  };
  // The shove: 0.15 s of wind-up, 0.11 at rate 0.8, then 0.29 at 0.6. The
  // pipe: 0.15 at 0.5 (sounding at 0.13), 0.07 at 1.0 to the landing, 0.02
  // at 1.0 and 0.32 at 0.6 to the end.
  const Case cases[] = {
      {"the shove", false, 0.15f, 0.15f + 0.11f / 0.8f, 0.15f + 0.11f / 0.8f + 0.29f / 0.6f, 0.11f, -4.0f, 1.25f,
       1.25f},
      {"the pipe", true, 0.26f, 0.37f, 0.37f + 0.02f + 0.32f / 0.6f, 0.22f, 0.0f, 0.9f, 1.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemySounds.clear();
    night.pipeUses = c.pipe ? 5 : 0;
    night.pipeCondition = 100.0f;
    night.stamina = 1.0f;
    night.weapon = 1;
    night.meleeTime = -1.0f;
    night.StartMelee();
    ASSERT_EQ(night.meleeTime, 0.0f);
    // Opened after the start, so the shove's own stamina line is not in it and the landing line is
    // the only one expected.
    test::LogCapture log;
    Timeline seen;
    // At most 120 ticks, 2 s, more than twice the longer action, so an action that never ends
    // fails the checks instead of hanging the test.
    for (int tick = 1; tick <= 120 && seen.end < 0.0f; ++tick) {
      // The state before the tick is kept so that the landing can be recognized as the tick in
      // which the flag turns, with the clock on both sides of it.
      const float before = night.meleeTime;
      const bool landed = night.meleeHitDone;
      night.UpdateMelee(kTick, camera);
      const float now = static_cast<float>(tick) * kTick;
      if (seen.sound < 0.0f && !Played(kSwingSet).empty()) {
        seen.sound = now;
        seen.swing = Played(kSwingSet)[0];
        // The swing may sound only once the wind-up has run out; for the pipe this holds from the
        // start.
        EXPECT_EQ(night.meleeWindup, 0.0f);
      }
      if (!landed && night.meleeHitDone) {
        seen.land = now;
        seen.clockBeforeLanding = before;
        seen.clockAtLanding = night.meleeTime;
      }
      if (night.meleeTime < 0.0f) seen.end = now;
    }
    // Each within the two ticks by which a step's clock may pass its mark.
    EXPECT_NEAR(seen.sound, c.sound, 2.0f * kTick);
    // These are seconds since the press, while landAt below is a value of the melee clock, which
    // runs slower than real time in most steps. The pipe lands at 0.22 on its clock but 0.37 s
    // after the press.
    EXPECT_NEAR(seen.land, c.land, 2.0f * kTick);
    EXPECT_NEAR(seen.end, c.end, 2.0f * kTick);
    // Together with the next line this shows that the landing happens in the tick that carries the
    // clock across its mark, neither a tick early nor late.
    EXPECT_LT(seen.clockBeforeLanding, c.landAt);
    EXPECT_GE(seen.clockAtLanding, c.landAt);
    EXPECT_EQ(Played(kSwingSet).size(), 1u);
    EXPECT_EQ(seen.swing.at, glm::vec3(0.0f));  // no position
    EXPECT_EQ(seen.swing.gain, c.gain);
    // The pipe's scale may vary between 0.9 and 1.1, while for the shove both bounds are 1.25, so
    // it is fixed.
    EXPECT_GE(seen.swing.scale, c.scaleLow);
    EXPECT_LE(seen.swing.scale, c.scaleHigh);
    EXPECT_EQ(log.LinesStartingWith("survival: "),
              std::vector<std::string>{fmt::format("survival: {} lands on 0", c.pipe ? "the pipe" : "the shove")});
    EXPECT_EQ(night.pipeUses, c.pipe ? 5 : 0);  // a swing that hits nothing wears nothing
  }
}

TEST_F(MeleeTest, AfterTheLandingTheClockCrawlsWhileTheHitStopHolds) {
  struct Case {
    bool pipe, landed;
    float t, hitStop, step;
  };
  // A hit stop multiplies the clock's own rate by 0.1. The shove after its landing goes from 0.6
  // to 0.06, and the pipe at 0.2 s, where its rate is 1.0, goes to 0.1. It does not replace the
  // rate with one common value.
  const Case cases[] = {
      {false, true, 0.2f, 0.05f, 0.06f * kTick}, {false, true, 0.2f, 0.0f, 0.6f * kTick},
      {true, true, 0.3f, 0.05f, 0.06f * kTick},  {true, true, 0.2f, 0.05f, 0.1f * kTick},
      {false, false, 0.05f, 0.05f, 0.8f * kTick},  // before the landing the hit stop does not slow it
  };
  for (const Case& c : cases) {
    night.meleePipe = c.pipe;
    night.meleeHitDone = c.landed;
    // Marked as played, so the tick only moves the clock and queues no swing sound.
    night.meleeSoundPlayed = true;
    night.meleeWindup = 0.0f;
    night.meleeTime = c.t;
    night.hitStop = c.hitStop;
    // The pipe rows need a pipe with uses and time left, so that the tick does not break it.
    night.pipeUses = c.pipe ? 3 : 0;
    night.pipeCondition = 50.0f;
    night.UpdateMelee(kTick, camera);
    EXPECT_NEAR(night.meleeTime, c.t + c.step, 1e-6f) << c.pipe << " " << c.t << " " << c.hitStop;
  }
}

TEST_F(MeleeTest, ALandingReachesTheEnemiesInReachInSightAndInItsCone) {
  // A wall 1 m ahead of the player at z 80, up to 3 m high.
  const glm::vec3 walled{0.0f, 0.0f, 80.0f};
  // The box spans z 78.6 to 79.0. The enemies 1.6 m ahead of a player at z 80 stand at 78.4, just
  // beyond it, and the wall's 3 m put it above the eye's 1.6 m.
  street.AddToCollision({{{-2.0f, 0.0f, 78.6f}, {2.0f, 3.0f, 79.0f}}});
  struct Case {
    const char* name;
    bool pipe;
    std::uint8_t kind;
    glm::vec3 feet;  // the player's
    glm::vec3 enemy;
    State state = State::Approaching;
    bool latched = false;
    bool hit = false;
  };
  const glm::vec3 o = kOpen;
  // Most limits are held between a pair of rows: the shove's half cone between 33 and 37 degrees,
  // the pipe's between 43 and 47, their reach between 2.15 and 2.25 m and between 2.65 and 2.75 m,
  // the height difference between 1.5 and 1.7 m. A giant can be reached from farther away, at 2.45
  // m by a shove. At 0.2 m the direction does not matter. A latched crawler skips the wall,
  // height, cone and reach tests.
  const Case cases[] = {
      {"a doll 0.2 m behind", false, 0, o, Off(o, 0.2f, 180 * kDegree), State::Approaching, false, true},
      {"a doll 0.2 m to the side", true, 0, o, Off(o, 0.2f, 90 * kDegree), State::Approaching, false, true},
      {"a doll 1 m behind", false, 0, o, Off(o, 1.0f, 180 * kDegree), State::Approaching, false, false},
      {"a shove 33 degrees off", false, 0, o, Off(o, 1.0f, 33 * kDegree), State::Approaching, false, true},
      {"a shove 37 degrees off", false, 0, o, Off(o, 1.0f, 37 * kDegree), State::Approaching, false, false},
      {"a pipe 43 degrees off", true, 0, o, Off(o, 1.0f, -43 * kDegree), State::Approaching, false, true},
      {"a pipe 47 degrees off", true, 0, o, Off(o, 1.0f, -47 * kDegree), State::Approaching, false, false},
      {"a shove 2.15 m ahead", false, 0, o, Off(o, 2.15f, 0.0f), State::Approaching, false, true},
      {"a shove 2.25 m ahead", false, 0, o, Off(o, 2.25f, 0.0f), State::Approaching, false, false},
      {"a pipe 2.65 m ahead", true, 0, o, Off(o, 2.65f, 0.0f), State::Approaching, false, true},
      {"a pipe 2.75 m ahead", true, 0, o, Off(o, 2.75f, 0.0f), State::Approaching, false, false},
      {"a giant 2.45 m ahead", false, 5, o, Off(o, 2.45f, 0.0f), State::Attacking, false, true},
      {"a giant 2.5 m ahead", false, 5, o, Off(o, 2.5f, 0.0f), State::Attacking, false, false},
      {"a giant the pipe reaches 2.95 m ahead", true, 5, o, Off(o, 2.95f, 0.0f), State::Attacking, false, true},
      {"a doll 1.5 m above", false, 0, o, Off(o, 1.0f, 0.0f) + glm::vec3(0, 1.5f, 0), State::Approaching, false,
       true},
      {"a doll 1.7 m above", false, 0, o, Off(o, 1.0f, 0.0f) + glm::vec3(0, 1.7f, 0), State::Approaching, false,
       false},
      {"a doll 1.7 m below", true, 0, o, Off(o, 1.0f, 0.0f) - glm::vec3(0, 1.7f, 0), State::Approaching, false,
       false},
      {"a doll behind the wall", false, 0, walled, Off(walled, 1.6f, 0.0f), State::Approaching, false, false},
      {"a crawler behind the wall", true, 1, walled, Off(walled, 1.6f, 0.0f), State::Attacking, false, false},
      {"a latched crawler behind the wall", false, 1, walled, Off(walled, 1.6f, 0.0f), State::Attacking, true, true},
      {"a latched crawler 2 m above, behind", false, 1, o, Off(o, 1.5f, 180 * kDegree) + glm::vec3(0, 2, 0),
       State::Attacking, true, true},
      {"a latched crawler 4 m off", true, 1, o, Off(o, 4.0f, 90 * kDegree), State::Attacking, true, true},
      {"a rising doll", false, 0, o, Off(o, 1.0f, 0.0f), State::Rising, false, false},
      {"a dead doll", true, 0, o, Off(o, 1.0f, 0.0f), State::Dead, false, false},
      {"a staggered doll", false, 0, o, Off(o, 1.0f, 0.0f), State::Staggered, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera = Stand(c.feet);
    // Enemies, sounds and hits are emptied for each row, since the counts below are of this
    // landing alone.
    night.enemies.clear();
    night.enemySounds.clear();
    hits.clear();
    Enemy& e = Add(9, c.kind, c.enemy, c.state);
    e.grabbed = c.latched;
    // Early enough that a latched crawler is hit but not thrown off, which would add a line of its
    // own to the log.
    e.stateTime = 0.1f;
    night.pipeUses = c.pipe ? 5 : 0;
    test::LogCapture log;
    Land(c.pipe);
    const char* blow = c.pipe ? "the pipe" : "the shove";
    // A landing that reaches nobody still writes its line, with 0.
    EXPECT_EQ(log.LinesStartingWith("survival: "),
              std::vector<std::string>{fmt::format("survival: {} lands on {}", blow, c.hit ? 1 : 0)});
    ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
    // One hit sound for each enemy hit, and none when the blow meets nothing.
    EXPECT_EQ(Played(c.pipe ? kPipeHitSet : kShoveHitSet).size(), hits.size());
    if (!c.hit) {
      // An enemy out of reach is not pushed either; the reach test decides about the whole effect,
      // not just the damage.
      EXPECT_EQ(night.enemies[0].knockback, glm::vec3(0.0f));
      continue;
    }
    // The hit: the blow's damage from the eye at the body's hit point.
    const glm::vec3 point = c.enemy + glm::vec3(0.0f, c.kind == 1 ? 0.45f : 1.2f, 0.0f);
    EXPECT_EQ(hits[0].amount, c.pipe ? 230.0f : 12.0f);
    EXPECT_EQ(hits[0].from, camera.position);
    EXPECT_EQ(hits[0].point, point);
    // The direction runs from the eye to the hit point, unlike the push, which goes flat from foot
    // to foot.
    EXPECT_LT(glm::length(hits[0].direction - glm::normalize(point - camera.position)), 1e-5f);
    EXPECT_EQ(Played(c.pipe ? kPipeHitSet : kShoveHitSet)[0].at, point);
  }
}

TEST_F(MeleeTest, AHitPushesStaggersAndKicksByTheKindsMassAndTheStoppingPower) {
  struct Case {
    const char* name;
    bool pipe;
    std::uint8_t kind;
    std::uint8_t stoppingPower;
    float push, stagger, lean;
  };
  const float root7 = std::sqrt(7.0f), root22 = std::sqrt(2.2f);
  // Push and stagger divide by the square root of the kind's mass, the lean by the mass itself:
  // for the stretched, 2.2, that is 4 / 1.483 = 2.70 and -8 / 2.2 = -3.64. Stopping power
  // multiplies push and stagger by 1.4 at rank 1 and 1.8 at rank 2 but leaves the lean alone. At
  // rank 2 a shove on a doll would push 7.2 and is held to 6, while its stagger still grows to
  // 1.08.
  const Case cases[] = {
      {"a shove on a doll", false, 0, 0, 4.0f, 0.6f, -8.0f},
      {"a pipe on a doll", true, 0, 0, 5.5f, 0.7f, -12.0f},
      {"a shove on a stretched", false, 2, 0, 4.0f / root22, 0.6f / root22, -8.0f / 2.2f},
      {"a pipe on a giant", true, 5, 0, 5.5f / root7, 0.7f / root7, -12.0f / 7.0f},
      {"a shove with stopping power 2", false, 0, 2, 6.0f, 0.6f * 1.8f, -8.0f},  // the push capped at 6
      {"a pipe on a giant with stopping power 1", true, 5, 1, 5.5f * 1.4f / root7, 0.7f * 1.4f / root7,
       -12.0f / 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    night.boonRanks = {};
    // The stopping power is the rank at index 10; the other ranks are zeroed for each row so that
    // none of them alters the blow.
    night.boonRanks[10] = c.stoppingPower;
    // 1 m ahead and a little to the right: pushed straight away from the feet.
    const glm::vec3 feet = Off(kOpen, 1.0f, 20 * kDegree);
    Enemy& e = Add(5, c.kind, feet);
    // Values left over from before the blow show how each one is combined: the push is added to
    // the knockback, the longer stagger wins, and the kick is added to the lean's y while x and z
    // stay.
    e.knockback = glm::vec3(0.5f, 0.0f, 0.0f);
    e.stunTime = 0.01f;
    e.leanVelocity = glm::vec3(1.0f, 2.0f, 3.0f);
    night.pipeUses = c.pipe ? 5 : 0;
    Land(c.pipe);
    const Enemy& after = night.enemies[0];
    const glm::vec3 away = glm::normalize(glm::vec3(feet.x - kOpen.x, 0.0f, feet.z - kOpen.z));
    // The limit of 6 holds for the blow's own push and not for the sum, so the 0.5 that was
    // already there comes on top of it.
    EXPECT_LT(glm::length(after.knockback - (glm::vec3(0.5f, 0.0f, 0.0f) + c.push * away)), 1e-5f);
    EXPECT_FLOAT_EQ(after.stunTime, c.stagger);
    EXPECT_FLOAT_EQ(after.leanVelocity.y, 2.0f + c.lean);
    EXPECT_EQ(after.leanVelocity.x, 1.0f);
    EXPECT_EQ(after.leanVelocity.z, 3.0f);
  }
  // A longer stagger already running is kept.
  night.enemies.clear();
  night.boonRanks = {};
  // 2 s is more than the shove's 0.6, so a blow can lengthen a stagger but not cut it short.
  Add(5, 0, Off(kOpen, 1.0f, 0.0f)).stunTime = 2.0f;
  Land(false);
  EXPECT_EQ(night.enemies[0].stunTime, 2.0f);
}

TEST_F(MeleeTest, OfFourInReachAShoveHitsTheTwoNearestAndThePipeTheThreeNearest) {
  struct Case {
    bool pipe;
    std::vector<std::uint32_t> ids;
    std::vector<float> pushes;  // of ids 1 to 4
  };
  // By distance the order is 2 at 0.7 m, 4 at 1.1, 1 at 1.5 and 3 at 1.8. The shove's second
  // target gets 0.6 of the push, 4 × 0.6 = 2.4, while the pipe pushes its three in full.
  const Case cases[] = {
      {false, {2, 4}, {0.0f, 4.0f, 0.0f, 2.4f}},
      {true, {2, 4, 1}, {5.5f, 5.5f, 0.0f, 5.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipe ? "the pipe" : "the shove");
    night.enemies.clear();
    // The records are dropped for each row, since HitIds compares the whole list in its order.
    hits.clear();
    // In enemy order: the third nearest, the nearest, the farthest, the second.
    Add(1, 0, Off(kOpen, 1.5f, -10 * kDegree));
    Add(2, 0, Off(kOpen, 0.7f, 5 * kDegree));
    Add(3, 0, Off(kOpen, 1.8f, 0.0f));
    Add(4, 0, Off(kOpen, 1.1f, 15 * kDegree));
    night.pipeUses = c.pipe ? 5 : 0;
    night.meleeKick = 0.0f;
    night.hitStop = 0.0f;
    test::LogCapture log;
    Land(c.pipe);
    // The ids must come nearest first and not in the order of the enemy list, which was added out
    // of order on purpose.
    EXPECT_EQ(HitIds(), c.ids);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(glm::length(night.enemies[i].knockback), c.pushes[i], 1e-5f) << i;
    EXPECT_EQ(log.LinesStartingWith("survival: "),
              std::vector<std::string>{fmt::format("survival: {} lands on {}", c.pipe ? "the pipe" : "the shove",
                                                   c.ids.size())});
    // Kick, hit stop and wear count once for a landing, however many it hits: three enemies cost
    // the pipe one use, from 5 to 4.
    EXPECT_FLOAT_EQ(night.meleeKick, c.pipe ? 0.5f : 0.3f);
    EXPECT_EQ(night.hitStop, c.pipe ? 0.12f : 0.09f);
    EXPECT_EQ(night.pipeUses, c.pipe ? 4 : 0);
  }
  // The kick is capped at 1 and a longer hit stop kept.
  night.meleeKick = 0.9f;
  night.hitStop = 0.5f;
  Land(false);
  EXPECT_EQ(night.meleeKick, 1.0f);
  EXPECT_EQ(night.hitStop, 0.5f);
}

TEST_F(MeleeTest, AHitBreaksAnAttackUnlessBracedAndThrowsALatchedCrawlerOff) {
  // shoveTime above 0 marks a body braced by an earlier shove. A shove sets it to 4 s, and the
  // pipe neither sets it nor is weakened by it.
  struct Case {
    const char* name;
    bool pipe;
    std::uint8_t kind;
    State state;
    float stateTime = 0.1f, shoveTime = 0.0f, cooldown = 0.0f;
    bool latched = false;
    // Expected.
    State after;
    float stateTimeAfter, cooldownAfter, shoveTimeAfter, push;
    bool latchedAfter = false, thrownOff = false;
    std::vector<std::string> lines;
  };
  // Read from a default enemy, so the thrown-off row follows that default if it changes.
  const float lunge = Enemy{}.lungeTime;
  // Breaking an attack puts the enemy back to approaching with its state time at 0 and its
  // cooldown raised to at least 0.8: 0.3 becomes 0.8, while 1.2 is kept. A braced body shoved
  // again keeps attacking and takes 0.35 of the push, 1.4. A giant keeps attacking but takes its
  // normal push. A crawler comes off only after its leap: at 0.5 s its state time jumps past the
  // lunge, while at 0.3 s it stays latched. The pipe's push on it would be 5.5 / √0.7 = 6.57, so
  // it stops at 6.
  const Case cases[] = {
      {.name = "an attacking doll", .pipe = false, .kind = 0, .state = State::Attacking, .cooldown = 0.3f,
       .after = State::Approaching, .stateTimeAfter = 0.0f, .cooldownAfter = 0.8f, .shoveTimeAfter = 4.0f,
       .push = 4.0f},
      {.name = "a doll that attacks after a long rest", .pipe = true, .kind = 0, .state = State::Attacking,
       .cooldown = 1.2f, .after = State::Approaching, .stateTimeAfter = 0.0f, .cooldownAfter = 1.2f,
       .shoveTimeAfter = 0.0f, .push = 5.5f},
      {.name = "a braced doll", .pipe = false, .kind = 0, .state = State::Attacking, .shoveTime = 2.0f,
       .after = State::Attacking, .stateTimeAfter = 0.1f, .cooldownAfter = 0.0f, .shoveTimeAfter = 4.0f,
       .push = 4.0f * 0.35f, .lines = {"survival: a shove on a braced body"}},
      {.name = "the pipe on a braced doll", .pipe = true, .kind = 0, .state = State::Attacking, .shoveTime = 2.0f,
       .after = State::Approaching, .stateTimeAfter = 0.0f, .cooldownAfter = 0.8f, .shoveTimeAfter = 2.0f,
       .push = 5.5f},
      {.name = "an attacking giant", .pipe = false, .kind = 5, .state = State::Attacking,
       .after = State::Attacking, .stateTimeAfter = 0.1f, .cooldownAfter = 0.0f, .shoveTimeAfter = 4.0f,
       .push = 4.0f / std::sqrt(7.0f)},
      {.name = "an approaching doll", .pipe = false, .kind = 0, .state = State::Approaching,
       .after = State::Approaching, .stateTimeAfter = 0.1f, .cooldownAfter = 0.0f, .shoveTimeAfter = 4.0f,
       .push = 4.0f},
      {.name = "a crawler latched 0.5 s", .pipe = false, .kind = 1, .state = State::Attacking, .stateTime = 0.5f,
       .latched = true, .after = State::Attacking, .stateTimeAfter = 0.45f + lunge + 0.001f, .cooldownAfter = 0.0f,
       .shoveTimeAfter = 4.0f, .push = 4.0f / std::sqrt(0.7f), .latchedAfter = false, .thrownOff = true,
       .lines = {"survival: a crawler thrown off"}},
      {.name = "a crawler still leaping", .pipe = true, .kind = 1, .state = State::Attacking, .stateTime = 0.3f,
       .latched = true, .after = State::Attacking, .stateTimeAfter = 0.3f, .cooldownAfter = 0.0f,
       .shoveTimeAfter = 0.0f, .push = 6.0f /* capped */, .latchedAfter = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    Enemy& e = Add(6, c.kind, Off(kOpen, 0.9f, 0.0f), c.state);
    e.stateTime = c.stateTime;
    e.shoveTime = c.shoveTime;
    e.attackCooldown = c.cooldown;
    e.grabbed = c.latched;
    night.pipeUses = c.pipe ? 5 : 0;
    test::LogCapture log;
    Land(c.pipe);
    const Enemy& after = night.enemies[0];
    std::vector<std::string> lines = c.lines;
    // The lines about single enemies come before the landing's own line, which is written once the
    // targets are dealt with.
    lines.push_back(fmt::format("survival: {} lands on 1", c.pipe ? "the pipe" : "the shove"));
    EXPECT_EQ(log.LinesStartingWith("survival: "), lines);
    EXPECT_EQ(after.state, Code(c.after));
    EXPECT_FLOAT_EQ(after.stateTime, c.stateTimeAfter);
    EXPECT_EQ(after.attackCooldown, c.cooldownAfter);
    EXPECT_EQ(after.shoveTime, c.shoveTimeAfter);
    EXPECT_NEAR(glm::length(after.knockback), c.push, 1e-5f);
    EXPECT_EQ(after.grabbed, c.latchedAfter);
    EXPECT_EQ(after.thrownOff, c.thrownOff);
  }
}

TEST_F(MeleeTest, ThePipeMayHitTheHeadOfAnyKindButACrawlerAndTheShoveNever) {
  // The gameplay stream's next value decides: below 0.35 a head hit.
  const auto next = [&](std::uint32_t state) {
    night.rngState = state;
    return night.NextRandom();
  };
  // After the loops, `low` is a state whose next number gives a head hit and `high` one whose next
  // number does not.
  std::uint32_t low = 1, high = 1;
  while (next(low) >= 0.35f) ++low;
  while (next(high) < 0.35f) ++high;
  struct Case {
    bool pipe;
    std::uint8_t kind;
    std::uint32_t state;
    bool head, drawn;
  };
  const Case cases[] = {{true, 0, low, true, true},    {true, 5, high, false, true}, {true, 1, low, false, false},
                        {false, 0, low, false, false}, {true, 4, low, true, true}};
  for (const Case& c : cases) {
    night.enemies.clear();
    hits.clear();
    Add(8, c.kind, Off(kOpen, 1.0f, 0.0f));
    night.pipeUses = c.pipe ? 5 : 0;
    // Set again for each row, because the search and the earlier landings have moved the stream
    // on.
    night.rngState = c.state;
    Land(c.pipe);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].head, c.head) << int{c.kind};
    // A number may be drawn only where it can matter. A crawler or a shove must leave the stream
    // where it was, or the random events that follow would shift. The giant's row shows that a
    // draw without a head hit still counts as one.
    EXPECT_EQ(night.rngState != c.state, c.drawn) << int{c.kind};
  }
}

TEST_F(MeleeTest, TheLastLandingUseBreaksThePipeAndTimeBreaksItOnlyBetweenSwings) {
  // The last use: broken at the landing, the swing runs on to its end.
  Add(1, 0, Off(kOpen, 1.0f, 0.0f));
  // One use left, with time to spare, so the break can only come from the landing's wear.
  night.pipeUses = 1;
  night.pipeCondition = 50.0f;
  night.meleeTime = -1.0f;
  night.StartMelee();
  test::LogCapture log;
  // The pipe lands 0.37 s after the press, near the 22nd tick, so 60 ticks leave ample room, and
  // the loop stops right at the landing.
  for (int tick = 0; tick < 60 && !night.meleeHitDone; ++tick) night.UpdateMelee(kTick, camera);
  ASSERT_TRUE(night.meleeHitDone);
  EXPECT_EQ(night.pipeUses, 0);
  EXPECT_EQ(night.pipeCondition, 0.0f);
  EXPECT_EQ(night.bits.size(), 2u);
  EXPECT_GE(night.meleeTime, 0.0f);
  // The action remains a pipe swing although no uses are left. Anything that follows the swing has
  // to go by this flag and not by the uses.
  EXPECT_TRUE(night.meleePipe);
  // The break is logged before the landing's own line.
  EXPECT_EQ(log.LinesStartingWith("survival: "),
            (std::vector<std::string>{"survival: the pipe gives", "survival: the pipe lands on 1"}));

  // Time running out mid-swing: the pipe lasts until the swing has ended.
  night.enemies.clear();
  night.bits.clear();
  night.pipeUses = 6;
  // Far less than a swing takes, about 0.92 s, so the time is used up while the pipe is still on
  // its way.
  night.pipeCondition = 0.2f;
  night.meleeTime = -1.0f;
  night.hitStop = 0.0f;  // the tick counts it down; here the swing hits nothing
  night.StartMelee();
  int brokeAt = -1, endedAt = -1;
  for (int tick = 0; tick < 120 && brokeAt < 0; ++tick) {
    night.UpdateMelee(kTick, camera);
    // Noted before the break is looked at, so a break in the same tick as the end would give equal
    // numbers and fail the check below.
    if (endedAt < 0 && night.meleeTime < 0.0f) endedAt = tick;
    if (night.pipeUses == 0) brokeAt = tick;
  }
  ASSERT_GE(endedAt, 0);
  // In the tick that ends the swing the pipe still counts as in use; the next one is the first to
  // find it idle and out of time.
  EXPECT_EQ(brokeAt, endedAt + 1);  // the tick after the end
  EXPECT_EQ(night.bits.size(), 2u);

  // Out of time with no swing running: broken at once.
  night.bits.clear();
  night.pipeUses = 6;
  // Less than one tick of 1/60 s, and the swing above has ended, so a single update uses it up.
  night.pipeCondition = 0.01f;
  night.UpdateMelee(kTick, camera);
  EXPECT_EQ(night.pipeUses, 0);
  EXPECT_EQ(night.bits.size(), 2u);
  // No pipe, no time counted.
  night.pipeCondition = 0.5f;
  // Without uses there is no pipe, so the leftover time must stand still and no second break may
  // follow.
  night.pipeUses = 0;
  night.UpdateMelee(kTick, camera);
  EXPECT_EQ(night.pipeCondition, 0.5f);
}

TEST_F(MeleeTest, ABrokenPipeLeavesItsTwoHalvesAClangAndItsLine) {
  // Turned and tilted, so places given along the view's own axes cannot be mistaken for ones along
  // the world's.
  camera.yaw = 0.7f;
  camera.pitch = -0.3f;
  night.pipeUses = 4;
  night.pipeCondition = 30.0f;
  night.nextId = 40;
  night.rngState = 0x1234u;
  night.hud.pickupLineTime = 0.0f;
  // The six draws the halves' spins take, in order.
  std::vector<float> draws;
  // Takes the six numbers ahead of time; the next line rewinds the stream, so BreakPipe draws the
  // same six.
  for (int i = 0; i < 6; ++i) draws.push_back(night.NextRandom());
  night.rngState = 0x1234u;
  test::LogCapture log;
  night.BreakPipe(camera);

  EXPECT_EQ(night.pipeUses, 0);
  EXPECT_EQ(night.pipeCondition, 0.0f);
  ASSERT_EQ(night.bits.size(), 2u);
  // Here `s` points to the view's right, so the first half starts 0.1 m to the right and moves
  // that way, and the second does the same to the left, a little slower.
  const glm::vec3 f = camera.Forward(), u = camera.Up(), s = glm::normalize(glm::cross(f, u));
  const float side[2] = {0.1f, -0.1f}, swing[2] = {0.8f, -0.6f};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Bit& bit = night.bits[static_cast<std::size_t>(i)];
    EXPECT_EQ(bit.kind, 6 + i);
    // Ids are handed out in order from nextId, one for each half, which leaves 42 as the next free
    // one.
    EXPECT_EQ(bit.id, 40 + i);
    EXPECT_LT(glm::length(bit.position - (camera.position + 0.5f * f - 0.25f * u + side[i] * s)), 1e-5f);
    // The last term lifts the halves along the world's up and not the camera's, so they rise even
    // when the player looks down.
    EXPECT_LT(glm::length(bit.velocity - (1.2f * f + swing[i] * s + glm::vec3(0.0f, 1.2f, 0.0f))), 1e-5f);
    const float a = draws[3 * i], b = draws[3 * i + 1], c = draws[3 * i + 2];
    // The draws fill the spin from z to x: the first of the three goes to z and the third to x. A
    // draw in 0..1 gives a part between -7 and 7, and 0.5 gives no spin.
    EXPECT_LT(glm::length(bit.spin - 14.0f * glm::vec3(c - 0.5f, b - 0.5f, a - 0.5f)), 1e-5f);
    EXPECT_EQ(bit.orientation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // The floor is looked up under the half's own place, starting from the height of the player's
    // feet.
    EXPECT_EQ(bit.floor, night.GroundHeight(bit.position, kOpen.y));
    EXPECT_EQ(bit.age, 0.0f);
    EXPECT_EQ(bit.lifetime, 20.0f);
    EXPECT_EQ(bit.size, 1.0f);
  }
  EXPECT_EQ(night.nextId, 42);
  const std::vector<SurvivalNight::EnemySound> clang = Played(kClangSet);
  ASSERT_EQ(clang.size(), 1u);
  EXPECT_EQ(clang[0].gain, 1.0f);
  EXPECT_EQ(clang[0].scale, 1.15f);
  EXPECT_EQ(night.hud.pickupLineKey, "pc_survival_pipe_broke");
  EXPECT_EQ(night.hud.pickupLineTime, 2.5f);
  EXPECT_EQ(log.LinesStartingWith("survival: "), std::vector<std::string>{"survival: the pipe gives"});
}

TEST_F(MeleeTest, TheShoveHintShowsOnceANightForTheFirstEnemyClose) {
  struct Case {
    const char* name;
    glm::vec3 enemy;
    State state = State::Approaching;
    std::uint8_t weapon = 1;
    bool pipe = false, dead = false, shown = false;
    float lineTime = 0.0f;
    bool shows = false;
  };
  // The limit lies between 3.4 and 3.6 m, and the direction plays no part: the first doll stands
  // 120 degrees off the view. The one 3 m off and 2 m up is about 3.61 m away in a straight line.
  // A staggered enemy counts as close; a rising or dead one does not.
  const Case cases[] = {
      {.name = "a doll 3.4 m off", .enemy = Off(kOpen, 3.4f, 120 * kDegree), .shows = true},
      {.name = "a doll 3.6 m off", .enemy = Off(kOpen, 3.6f, 0.0f)},
      {.name = "3 m off and 2 m up", .enemy = Off(kOpen, 3.0f, 0.0f) + glm::vec3(0.0f, 2.0f, 0.0f)},
      {.name = "a rising doll", .enemy = Off(kOpen, 2.0f, 0.0f), .state = State::Rising},
      {.name = "a dead doll", .enemy = Off(kOpen, 2.0f, 0.0f), .state = State::Dead},
      {.name = "a staggered doll", .enemy = Off(kOpen, 2.0f, 0.0f), .state = State::Staggered, .shows = true},
      {.name = "the flashlight in hand", .enemy = Off(kOpen, 2.0f, 0.0f), .weapon = 0},
      {.name = "a pipe carried", .enemy = Off(kOpen, 2.0f, 0.0f), .pipe = true},
      {.name = "after the fall", .enemy = Off(kOpen, 2.0f, 0.0f), .dead = true},
      {.name = "a line showing", .enemy = Off(kOpen, 2.0f, 0.0f), .lineTime = 0.5f},
      {.name = "shown already", .enemy = Off(kOpen, 2.0f, 0.0f), .shown = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.enemies.clear();
    Add(2, 0, c.enemy, c.state);
    night.weapon = c.weapon;
    night.pipeUses = c.pipe ? 3 : 0;
    // Leaves the carried pipe plenty of time, so it does not break in this tick and write a line
    // of its own.
    night.pipeCondition = 50.0f;
    night.dead = c.dead;
    night.shoveHintShown = c.shown;
    // A marker text: a row without the hint has to leave it untouched.
    night.hud.pickupLineKey = "before";
    night.hud.pickupLineTime = c.lineTime;
    night.meleeTime = -1.0f;
    night.UpdateMelee(kTick, camera);
    // A hint held back by a line already showing does not count as shown, so it can still come
    // later in the night.
    EXPECT_EQ(night.shoveHintShown, c.shown || c.shows);
    EXPECT_EQ(night.hud.pickupLineKey, c.shows ? "pc_survival_hint_shove" : "before");
    if (c.shows) {
      EXPECT_EQ(night.hud.pickupLineTime, 5.0f);
    }
  }
  // A new night shows it again.
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_FALSE(night.shoveHintShown);
}

}  // namespace
}  // namespace hv::game
