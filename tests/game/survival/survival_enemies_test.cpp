// The survival enemies' bodies: the kind read-outs, the world matrix, the
// ghost's motions, the poser's hand-over with the walk cycle, footsteps and
// attack weights, the head point, the point body and the ragdoll, the
// scream and the flashlight test, on the test street with the enemy test rig.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "formats/anim/motion.h"
#include "formats/pathcode/path_code.h"
#include "game/scripts/game_objects.h"
#include "game/scripts/gimmick_anim.h"
#include "game/sim/sim_math.h"
#include "game/survival/poser/poser_fixture.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using test::LogCapture;
using Enemy = SurvivalNight::Enemy;
using State = SurvivalNight::EnemyState;
constexpr float kPi = 3.14159265f;

// Enemy::state is a plain byte, so the tests cast the scoped enum here before they assign it.
std::uint8_t S(State s) { return static_cast<std::uint8_t>(s); }

// Returns the largest absolute difference over the sixteen elements, so a single wrong element
// fails a comparison and can't be averaged away. glm stores columns first, hence a[c][r].
float MaxDifference(const glm::mat4& a, const glm::mat4& b) {
  float worst = 0.0f;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) worst = std::max(worst, std::abs(a[c][r] - b[c][r]));
  return worst;
}

TEST(SurvivalEnemyKinds, HumanoidKinds) {
  // Bytes 0 to 7 are tried, so values beyond the humanoid kinds must answer false too. The message
  // casts to int because a uint8_t would print as a character.
  for (std::uint8_t kind = 0; kind < 8; ++kind)
    EXPECT_EQ(SurvivalNight::IsHumanoidKind(kind), kind == 0 || kind == 2 || kind == 5) << int(kind);
}

class SurvivalEnemiesTest : public ::testing::Test {
 protected:
  // The order matters: Start comes first because it sets the ghost's body from the game's records,
  // and the test's own models and hooks then replace what it left. The skeletons are filled before
  // the poser is built on one of them.
  SurvivalEnemiesTest() {
    night.Start(0, 1, NightStart::FirstWave);
    game.player->Warp(kPlayer, 0.0f);
    game.player->body.position = kPlayer;
    ghost.skeleton = rig;
    doll.skeleton = rig;
    night.ghostBody = &ghost;
    night.dollModel = &doll;
    night.poser = std::make_unique<SurvivalPoser>(doll.skeleton);
    walk.pose.Reset(rig.BoneCount());
    walk.answer = false;  // the reset pose
    night.poser->SetWalkSampler(&poser_test::CopyStoredWalk, &walk);
    // Stands in for the motion sampler. PlayEnemyMotion's requests arrive here with the enemy's
    // id, the motion's name and the frame, so a test can check both what was asked and what was
    // done with the answer.
    night.poseMotion = [this](std::uint32_t id, const anim::Skeleton& s, std::string_view name, double frame,
                              std::vector<glm::mat4>& out) {
      // Recorded before the success check, so a request that is then refused still shows up in the
      // list.
      sampled.push_back({id, std::string(name), frame});
      if (!motionWorks) return false;
      // Identity matrices leave each skinned point at its bind position, which lets the head point
      // test compute its answer from the skeleton alone.
      out.assign(s.BoneCount(), glm::mat4(1.0f));
      return true;
    };
    // Read through this at call time, so a test may set rootSpeed after the fixture is built.
    night.motionRootSpeed = [this](std::uint32_t) { return rootSpeed; };
  }

  // An enemy standing `ahead` m north of the player, facing it, in a slot.
  Enemy& Add(std::uint8_t kind, State state, float ahead = 5.0f) {
    Enemy e;
    // Ids follow the current count: the first enemy gets 21761, and gets it again after
    // night.enemies is cleared. Tests that loop over ragdoll cases therefore clear night.ragdolls
    // as well, or the next enemy would meet the old entry under its own id.
    e.id = 21760u + static_cast<std::uint32_t>(night.enemies.size()) + 1u;
    e.kind = kind;
    e.state = S(state);
    e.position = kPlayer + glm::vec3(0.0f, 0.0f, ahead);
    // At yaw 0 a body faces +z. The enemy stands on the +z side of the player, so half a turn
    // makes it look back at the player.
    e.yaw = kPi;
    e.sink = 0.0f;
    // The speed is the kind's own table value, which the walk cycle test relies on: 1.82 for kind
    // 0, 1.38 for kind 2 and 1.24 for kind 5.
    e.speed = SurvivalNight::KindRow(kind).speed;
    // The slot is the index the enemy is about to take, read before the push, so enemies added in
    // turn never share a pose.
    e.poseSlot = night.enemies.size();
    e.glanceTimer = 100.0f;
    night.enemies.push_back(e);
    // The reference serves for one enemy at a time. Tests that add several keep ids, copies or
    // indices, since growing the container may move its elements.
    return night.enemies.back();
  }

  static constexpr glm::vec3 kPlayer{-1.0f, 0.0f, 100.0f};
  struct Sample {
    std::uint32_t id;
    std::string name;
    double frame;
  };
  // Members are built in this order: the street must exist before the two references below that
  // reach into it.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  anim::Skeleton rig = poser_test::EnemyRig();
  ModelEntry ghost, doll;
  poser_test::StoredWalk walk;
  std::vector<Sample> sampled;
  bool motionWorks = true;
  float rootSpeed = 0.0f;
};

// Start looks up the ghost's model through the game object record named Ocho. The fixture's
// pointer is cleared first, so a body found after either Start can only have come from that
// record.
TEST_F(SurvivalEnemiesTest, TheNightTakesTheGhostsBodyAtItsStart) {
  EXPECT_EQ(game.GhostModel().name, "Ocho");
  EXPECT_EQ(game.GhostModel().model, nullptr);
  night.ghostBody = nullptr;
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_EQ(night.ghostBody, nullptr);  // no ghost model: no mothers
  for (GimmickRecord& record : game.objects->records)
    if (record.name == "Ocho") record.model = &ghost;
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_EQ(night.ghostBody, &ghost);
  // The skeleton is the one inside the model itself, compared by address, not a copy of it.
  EXPECT_EQ(night.GhostSkeleton(), &ghost.skeleton);
}

// ---- the world matrix

TEST_F(SurvivalEnemiesTest, EnemyMatrixAgainstComposedMatrices) {
  const glm::vec3 at{2.0f, 0.5f, 30.0f};
  const glm::mat4 I(1.0f);
  // Builds the reference matrix for an upright body. Scale is applied first, then yaw, then the
  // move, so dy is in world metres and isn't multiplied by the scale: the giant at 1.9 still sinks
  // by exactly 3.6 m.
  const auto standing = [&](float yaw, float scale, float dy) {
    glm::mat4 m = glm::rotate(glm::translate(I, at + glm::vec3(0.0f, dy, 0.0f)), yaw, {0, 1, 0});
    // Scaling by one would change nothing, so the matrix is returned as it is.
    return scale == 1.0f ? m : glm::scale(m, glm::vec3(scale));
  };
  struct Case {
    const char* what;
    Enemy e;
    bool withSink;
    glm::mat4 expected;
  };
  std::vector<Case> cases;
  const auto enemy = [&](std::uint8_t kind, float sink) {
    Enemy e;
    e.kind = kind;
    e.position = at;
    e.yaw = 0.7f;
    e.sink = sink;
    return e;
  };
  // A sink of 1 lowers a body by its kind's full depth: 3.6 m for the giant, 0.9 for the crawler,
  // 2.3 for the stretched and 1.9 for the doll. The depth goes linearly with the sink, so the
  // mother at 0.5 is 0.95 m down.
  cases.push_back({"rising giant", enemy(5, 1.0f), true, standing(0.7f, 1.9f, -3.6f)});
  cases.push_back({"rising crawler", enemy(1, 1.0f), true, standing(0.7f, 1.0f, -0.9f)});
  cases.push_back({"rising stretched", enemy(2, 1.0f), true, standing(0.7f, 1.0f, -2.3f)});
  cases.push_back({"rising doll", enemy(0, 1.0f), true, standing(0.7f, 1.0f, -1.9f)});
  cases.push_back({"half-risen mother", enemy(3, 0.5f), true, standing(0.7f, 1.0f, -0.95f)});
  // With withSink false the same fully sunk giant stands at its feet's height, while yaw and scale
  // still apply.
  cases.push_back({"a giant without the sink", enemy(5, 1.0f), false, standing(0.7f, 1.9f, 0.0f)});
  {
    Enemy e = enemy(0, 0.0f);
    e.state = S(State::Dead);
    e.crumple = true;
    e.stateTime = 0.32f;
    cases.push_back({"a crumpled doll", e, true, standing(0.7f, 1.0f, -0.42f)});
    // Once the ragdoll holds the corpse, its bodies carry the height themselves, so the crumple's
    // 0.42 m drop must vanish or the corpse would be lowered twice.
    e.physical = true;
    cases.push_back({"a crumpled doll the ragdoll holds", e, true, standing(0.7f, 1.0f, 0.0f)});
  }
  {
    Enemy e = enemy(1, 0.0f);
    e.pitch = 0.4f;
    glm::mat4 m = standing(0.7f, 1.0f, 0.0f);
    // The pitch turns about a point 0.5 m above the feet, not about the feet: move up, turn, move
    // back. The minus sign makes a positive pitch raise the front, because a positive turn about x
    // would dip +z.
    m = glm::translate(m, {0, 0.5f, 0});
    m = glm::rotate(m, -0.4f, {1, 0, 0});
    m = glm::translate(m, {0, -0.5f, 0});
    cases.push_back({"a pitched crawler", e, true, m});
    // A pitch below the threshold is ignored entirely. Applying it would put matrix elements off
    // by about 0.00009, nine times the tolerance of 0.00001, so this case tells skipping from
    // applying.
    e.pitch = 0.00009f;
    cases.push_back({"a crawler's tiny pitch", e, true, standing(0.7f, 1.0f, 0.0f)});
  }
  {
    Enemy e = enemy(0, 0.0f);
    e.sway = {0.00007f, 0.00007f};  // 0.000099 long
    cases.push_back({"a tiny sway", e, true, standing(0.7f, 1.0f, 0.0f)});
    // The sway is a vector whose length is the angle. A sway of 0.2 along x turns about the body's
    // own -z axis after the yaw, so the top leans toward the body's +x.
    e.sway = {0.2f, 0.0f};
    cases.push_back({"a sway", e, true, glm::rotate(standing(0.7f, 1.0f, 0.0f), 0.2f, {0, 0, -1})});
  }
  for (const Case& c : cases) EXPECT_LT(MaxDifference(night.EnemyMatrix(c.e, c.withSink), c.expected), 1e-5f) << c.what;

  // The three axis columns keep length 1.9, so the scale is uniform and neither the yaw nor the
  // sink touches it.
  Enemy giant = enemy(5, 0.0f);
  const glm::mat4 g = night.EnemyMatrix(giant, true);
  for (int col = 0; col < 3; ++col) EXPECT_NEAR(glm::length(glm::vec3(g[col])), 1.9f, 1e-5f);
}

TEST_F(SurvivalEnemiesTest, ACorpseAtAQuarterTurnLiesAlongItsFall) {
  Enemy e;
  e.kind = 0;
  e.position = {1.0f, 0.0f, 50.0f};
  e.yaw = 0.3f;
  e.state = S(State::Dead);
  e.sink = 0.0f;
  // A quarter turn lays the body flat. The direction holds world x and z, and the yaw of 0.3 must
  // not bend it: the model's up axis has to end at exactly (0.6, 0, 0.8).
  e.fallAngle = kPi / 2.0f;
  e.fallDirection = glm::normalize(glm::vec2(0.6f, 0.8f));
  const glm::mat4 m = night.EnemyMatrix(e, true);
  // Column 1 is where the model's up axis points in the world. It is normalized so that only its
  // direction is tested.
  const glm::vec3 up = glm::normalize(glm::vec3(m[1]));
  EXPECT_NEAR(up.x, 0.6f, 1e-5f);
  EXPECT_NEAR(up.y, 0.0f, 1e-5f);
  EXPECT_NEAR(up.z, 0.8f, 1e-5f);
  // Lifted 0.16 m and moved 0.05 m along the fall.
  EXPECT_NEAR(m[3].y, 0.16f, 1e-5f);
  // The shift is split by the direction: 0.05 times 0.6 gives 0.03 m along x, so x is 1.03.
  EXPECT_NEAR(m[3].x, 1.0f + 0.05f * 0.6f, 1e-5f);
}

// ---- the mother and Nerith

TEST_F(SurvivalEnemiesTest, MotionSwitchesKeepOrRestartTheFrame) {
  // A zero time step keeps the frame from advancing, so what is left after each call is the switch
  // itself: OchoStop to Ocho carries frame 40 over, while a change to OchoDash starts at 0.
  Enemy& m = Add(3, State::Approaching);
  m.motionName = "OchoStop";
  m.motionFrame = 40.0;
  ASSERT_TRUE(night.PlayEnemyMotion(m, "Ocho", 1.0f, 0.0f));
  EXPECT_EQ(m.motionName, "Ocho");
  EXPECT_DOUBLE_EQ(m.motionFrame, 40.0);
  ASSERT_TRUE(night.PlayEnemyMotion(m, "OchoDash", 1.0f, 0.0f));
  EXPECT_DOUBLE_EQ(m.motionFrame, 0.0);
  ASSERT_EQ(sampled.size(), 2u);
  EXPECT_EQ(sampled[0].id, m.id);
}

TEST_F(SurvivalEnemiesTest, TheWalkRateFollowsTheMeasuredSpeed) {
  LogCapture log;
  rootSpeed = 0.2f;  // measured below 0.5: counts as 1 m/s
  // A rate of -1 asks for the rate to be worked out from the enemy's speed over the motion's root
  // speed. The step is 1 s, so the frame gained is 59.94 times that rate.
  Enemy& m = Add(3, State::Approaching);
  m.speed = 2.88f;
  m.motionName = "Ocho";
  m.motionFrame = 0.0;
  ASSERT_TRUE(night.PlayEnemyMotion(m, "Ocho", -1.0f, 1.0f));
  // The measurement is taken along with the first sample and can only serve the next call. The
  // first second therefore divides by 1 m/s: 59.94 times 2.88 is about 172.6 frames.
  EXPECT_NEAR(m.motionFrame, 59.94 * 2.88, 1e-3);  // unmeasured: 1 m/s
  ASSERT_TRUE(night.PlayEnemyMotion(m, "Ocho", -1.0f, 1.0f));
  EXPECT_NEAR(m.motionFrame, 2.0 * 59.94 * 2.88, 1e-3);  // measured 0.2: still 1 m/s
  // Two calls but one line: the motion is measured once, and the log keeps the raw 0.20, not the 1
  // m/s used in its place.
  EXPECT_EQ(log.LinesStartingWith("survival: motion "),
            std::vector<std::string>{"survival: motion Ocho walks 0.20 m/s"});

  // Writing the speed by hand stands for a very fast motion. 2.88 over 10 would be a rate of
  // 0.288, which is raised to the lower bound of 0.55, about 33 frames for the second.
  night.motionSpeeds["Ocho"] = 10.0f;
  m.motionFrame = 0.0;
  ASSERT_TRUE(night.PlayEnemyMotion(m, "Ocho", -1.0f, 1.0f));
  EXPECT_NEAR(m.motionFrame, 59.94 * 0.55, 1e-3);
}

TEST_F(SurvivalEnemiesTest, AFailedSampleLeavesTheSlot) {
  LogCapture log;
  Enemy& m = Add(4, State::Approaching);
  // Matrices of 2 are a marker no sampler here would write, so any write to the slot by the
  // refused sample shows.
  night.poseSlots[m.poseSlot].assign(3, glm::mat4(2.0f));
  motionWorks = false;
  EXPECT_FALSE(night.PlayEnemyMotion(m, "OchoDash", 1.0f, 0.1f));
  EXPECT_EQ(night.poseSlots[m.poseSlot], std::vector<glm::mat4>(3, glm::mat4(2.0f)));
  // A failed sample must leave no speed behind, or later walks would divide by a measurement that
  // was never made.
  EXPECT_TRUE(night.motionSpeeds.empty());
  EXPECT_FALSE(log.Contains("walks"));
  // Without the ghost's model nothing is sampled at all.
  night.ghostBody = nullptr;
  motionWorks = true;
  EXPECT_FALSE(night.PlayEnemyMotion(m, "OchoDash", 1.0f, 0.1f));
}

TEST_F(SurvivalEnemiesTest, TheMotionByState) {
  // With the speed known in advance nothing is measured during the test, and each frame count
  // reads directly as rate times 59.94 for the one-second step.
  night.motionSpeeds["Ocho"] = 2.88f;  // a mother at 2.88 m/s walks at rate 1
  // The rows fix motion and rate together: rising 0.4, walking 1 or 0.9 by kind, attacking 1,
  // staggered 0.3, dead 0.5 until the fall nears a quarter turn. At 1.45 rad, just short of 1.57,
  // the motion stands still.
  struct Case {
    State state;
    std::uint8_t kind;
    bool fallen;
    float fallAngle;
    const char* motion;
    double frames;  // after 1 s from 0
  };
  const Case cases[] = {
      {State::Rising, 3, false, 0.0f, "OchoStop", 0.4 * 59.94},
      {State::Approaching, 3, true, 0.0f, "OchoStop", 59.94},
      {State::Approaching, 3, false, 0.0f, "Ocho", 59.94},
      {State::Approaching, 4, false, 0.0f, "Ocho", 0.9 * 59.94},
      {State::Attacking, 4, false, 0.0f, "OchoDash", 59.94},
      {State::Staggered, 3, false, 0.0f, "OchoStop", 0.3 * 59.94},
      {State::Dead, 3, false, 1.0f, "OchoStop", 0.5 * 59.94},
      {State::Dead, 3, false, 1.45f, "OchoStop", 0.0},
  };
  night.physicsOn = false;  // the dead stay on their motions
  for (const Case& c : cases) {
    night.enemies.clear();
    // The night's own dead flag, not the enemy's state, makes an approaching mother stop and stand
    // on OchoStop.
    night.dead = c.fallen;
    Enemy& e = Add(c.kind, c.state);
    e.speed = 2.88f;
    e.fallAngle = c.fallAngle;
    e.motionName = c.motion;
    e.motionFrame = 0.0;
    night.PoseEnemy(e, 1.0f);
    EXPECT_EQ(e.motionName, c.motion) << int(c.state);
    EXPECT_NEAR(e.motionFrame, c.frames, 1e-3) << int(c.state) << " kind " << int(c.kind);
  }
}

TEST_F(SurvivalEnemiesTest, AMotherWalksOnTheGamesOwnMotion) {
  // "Ocho": the root walks 1.5 m along z over 60 frames, looped.
  std::vector<test::anim::RunKey> steps;
  // One key per frame, each holding the position reached so far and not a step. The root moves
  // evenly, so the measured speed doesn't depend on which part of the loop is looked at.
  for (std::uint32_t i = 1; i <= 60; ++i) steps.push_back({1, glm::vec4(0.0f, 0.0f, 1.5f * float(i) / 60.0f, 0.0f)});
  test::anim::GroupSpec root{anim::kRootUnitId, anim::kUnitLoop,
                             {test::anim::ChannelSpec{0, 3, 32, false,
                                                      test::anim::WriteKeyRun(3, 32, glm::vec4(0.0f), steps)}}};
  test::anim::NodeSpec top("ROOT");
  top.children = {test::anim::UnitNode(anim::kGaniRigDriven, 60, 5, {root})};
  anim::MotionArchive archive;
  ASSERT_TRUE(archive.Load(test::anim::WriteMotionArchive({{PathCode64("motion/ocho.gani"), {top}}})));
  game.objects->SetMotionPath("Ocho", "motion/ocho.gani");
  game.gimmickAnim->SetArchive(std::move(archive));
  // Clearing both hooks sends the pose and the measurement through the game's own archive. From
  // here on the fixture's sampler takes no part.
  night.poseMotion = nullptr;
  night.motionRootSpeed = nullptr;

  LogCapture log;
  Enemy& m = Add(3, State::Approaching);
  m.speed = 2.88f;
  m.motionName = "Ocho";
  m.motionFrame = 0.0;
  night.PoseEnemy(m, 1.0f / 60.0f);  // unmeasured: rate 2.88
  EXPECT_EQ(night.poseSlots[m.poseSlot].size(), rig.BoneCount());
  EXPECT_NEAR(m.motionFrame, 59.94 / 60.0 * 2.88, 1e-4);
  // 60 frames last a little over a second at 59.94 frames per second, so the walk is 1.4985 m/s,
  // which the log rounds to 1.50.
  const double walk = 1.5 * 59.94 / 60.0;
  ASSERT_NEAR(night.motionSpeeds.at("Ocho"), walk, 1e-4);
  night.PoseEnemy(m, 1.0f / 60.0f);
  // The two steps use different rates: 2.88 while unmeasured, then 2.88 over 1.4985, about 1.92.
  // At 0.999 frames a step that sums to about 4.80 frames.
  EXPECT_NEAR(m.motionFrame, 59.94 / 60.0 * (2.88 + 2.88 / walk), 1e-3);
  EXPECT_EQ(log.LinesStartingWith("survival: motion "),
            std::vector<std::string>{"survival: motion Ocho walks 1.50 m/s"});
  // Both poses share one entry for the enemy's id, so posing again doesn't add another.
  EXPECT_EQ(game.gimmickAnim->IdEntryCount(), 1u);

  // A motion the game lacks: the slot stays, nothing is measured.
  m.state = S(State::Attacking);
  const std::vector<glm::mat4> before = night.poseSlots[m.poseSlot];
  night.PoseEnemy(m, 1.0f / 60.0f);
  EXPECT_EQ(night.poseSlots[m.poseSlot], before);
  EXPECT_EQ(night.motionSpeeds.count("OchoDash"), 0u);
}

TEST_F(SurvivalEnemiesTest, TheGhostsHeadPoint) {
  Enemy& m = Add(3, State::Approaching);
  m.position = {3.0f, 0.2f, 60.0f};
  m.yaw = kPi / 2.0f;
  night.PoseEnemy(m, 0.0f);
  // Identity skinning: the bind head plus the offset, turned by the yaw.
  const glm::vec3 local = rig.bindPositions[poser_test::At(rig, "SKL_004_HEAD")] + glm::vec3(0.0f, 0.1f, 0.02f);
  // A quarter turn about y carries (x, y, z) to (z, y, -x). Writing it out avoids checking the
  // code against the same matrix it uses.
  const glm::vec3 expected = m.position + glm::vec3(local.z, local.y, -local.x);
  EXPECT_NEAR(glm::distance(m.headPoint, expected), 0.0f, 1e-5f);

  // A short slot or a skeleton without the head leaves it.
  m.headPoint = glm::vec3(9.0f);
  // The sampler must refuse here, otherwise it would refill the slot to full length and the short
  // slot would never be seen. The 9 in the head point marks it as untouched.
  motionWorks = false;
  night.poseSlots[m.poseSlot].resize(2);
  night.PoseEnemy(m, 0.0f);
  EXPECT_EQ(m.headPoint, glm::vec3(9.0f));
  motionWorks = true;
  // Now sampling works again and the slot matches the skeleton, so only the absent head bone can
  // stop the update.
  ghost.skeleton = poser_test::FromBones({{"SKL_000_WAIST", -1, {0, 1, 0}}});
  night.PoseEnemy(m, 0.0f);
  EXPECT_EQ(m.headPoint, glm::vec3(9.0f));
}

// ---- the posed kinds

TEST_F(SurvivalEnemiesTest, HitStopHoldsAFreshlyHitEnemy) {
  // The hit stop runs in both rounds, so the flash alone decides: above 0.85 the enemy is held,
  // and at exactly 0.85 it already moves.
  night.hitStop = 0.1f;
  for (const auto& [flash, moves] : {std::pair{0.86f, false}, std::pair{0.85f, true}}) {
    night.enemies.clear();
    Enemy& e = Add(0, State::Approaching);
    e.hitFlash = flash;
    e.motionFrame = e.previousMotionFrame = 10.0;
    night.PoseEnemy(e, 0.1f);
    EXPECT_EQ(e.motionFrame != 10.0, moves) << flash;
  }
}

TEST_F(SurvivalEnemiesTest, TheWalkCycleRate) {
  // One cycle covers 1.4 m in 60 frames, which gives 1.3986 m/s. A doll at 1.82 m/s thus plays at
  // about 1.30. A taller kind covers more ground per cycle, so the stretched divides by a further
  // 1.22 and the giant by 1.9.
  const double stride = 1.4 / (60.0 / 59.94);  // m/s of one cycle at rate 1
  struct Case {
    std::uint8_t kind;
    State state;
    float stun;
    double rate;
  };
  // Only an approaching enemy's rate follows its speed, and a stun stops it. The other states have
  // fixed rates whatever the speed, and the dead stand still.
  const Case cases[] = {
      {0, State::Approaching, 0.0f, 1.82 / stride},
      {2, State::Approaching, 0.0f, 1.38 / (1.22 * stride)},
      {5, State::Approaching, 0.0f, 1.24 / (1.9 * stride)},
      {0, State::Approaching, 0.5f, 0.0},
      {0, State::Attacking, 0.0f, 0.35},
      {0, State::Rising, 0.0f, 0.1},
      {0, State::Staggered, 0.0f, 0.1},
      {0, State::Dead, 0.0f, 0.0},
  };
  for (const Case& c : cases) {
    night.enemies.clear();
    Enemy& e = Add(c.kind, c.state, 30.0f);
    e.stunTime = c.stun;
    e.motionFrame = e.previousMotionFrame = 0.0;
    night.PoseEnemy(e, 0.01f);
    EXPECT_NEAR(e.motionFrame, 0.01 * 59.94 * c.rate, 1e-4) << int(c.kind) << " state " << int(c.state);
  }
  // A slowed walker walks at 0.35 of its speed.
  night.enemies.clear();
  Enemy& slow = Add(0, State::Approaching, 30.0f);
  slow.slowTime = 1.0f;
  slow.motionFrame = 0.0;
  night.PoseEnemy(slow, 0.01f);
  // The slowing multiplies the rate, so the 0.78 frames of an unslowed doll's step become about
  // 0.27.
  EXPECT_NEAR(slow.motionFrame, 0.01 * 59.94 * 0.35 * 1.82 / stride, 1e-4);
}

TEST_F(SurvivalEnemiesTest, FootstepsAtHalfCycles) {
  struct Case {
    std::uint8_t kind;
    float distance;
    bool heard;
    float shake;
    std::uint8_t soundSet;
    float scale;
  };
  // Hearing depends on the kind as well as the distance: the giant carries to 30 m but not to 50,
  // while the stretched is already silent at 25. Only the giant at 9 m shakes the view; at 30 m it
  // is heard without a shake.
  const Case cases[] = {
      {5, 30.0f, true, 0.0f, SurvivalNight::kGiantStepsSet, 1.0f},
      {5, 9.0f, true, 0.16f, SurvivalNight::kGiantStepsSet, 1.0f},
      {5, 50.0f, false, 0.0f, 0, 0.0f},
      {0, 20.0f, true, 0.0f, 9, 1.0f},
      {2, 25.0f, false, 0.0f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    night.enemies.clear();
    night.enemySounds.clear();
    night.shake = 0.0f;
    Enemy& e = Add(c.kind, State::Attacking, c.distance);  // attacking: rate 0.35, no blow pose needed
    e.stateTime = 5.0f;
    // The step gains 0.1 times 59.94 times 0.35, about 2.1 frames, so the frame passes from 29.99
    // to about 32.09 and crosses 30, the middle of the 60-frame cycle.
    e.motionFrame = e.previousMotionFrame = 29.99;  // just before the half cycle
    night.PoseEnemy(e, 0.1f);
    ASSERT_EQ(night.enemySounds.size(), c.heard ? 1u : 0u) << int(c.kind) << " at " << c.distance;
    EXPECT_NEAR(night.shake, c.shake, 1e-5f);
    if (!c.heard) continue;
    EXPECT_EQ(night.enemySounds[0].soundSet, c.soundSet);
    EXPECT_EQ(night.enemySounds[0].gain, 0.0f);
    EXPECT_FLOAT_EQ(night.enemySounds[0].scale, c.scale);
    // No second step within the same half.
    night.enemySounds.clear();
    // This takes the frame on to about 34.2, with neither 30 nor 60 crossed, so no sound may
    // follow.
    night.PoseEnemy(night.enemies.back(), 0.1f);
    EXPECT_TRUE(night.enemySounds.empty());
  }
}

TEST_F(SurvivalEnemiesTest, TheDollsArms) {
  struct Case {
    float distance;
    float screamTime;
    float raise;
  };
  // A scream time of -1 means no scream, and then closeness alone lifts the arms to 0.55. At 6 m
  // that part is zero, so the last four rows show the scream by itself: half up at 0.15 s, full at
  // 0.3, still full at 1.1 and down by 1.5.
  const Case cases[] = {{1.0f, -1.0f, 0.55f}, {1.5f, -1.0f, 0.55f}, {4.0f, -1.0f, 0.0f}, {6.0f, -1.0f, 0.0f},
                        {6.0f, 0.3f, 1.0f},   {6.0f, 1.1f, 1.0f},   {6.0f, 1.5f, 0.0f},  {6.0f, 0.15f, 0.5f}};
  for (const Case& c : cases) {
    night.enemies.clear();
    Enemy& e = Add(0, State::Approaching, c.distance);
    e.screamTime = c.screamTime;
    night.PoseEnemy(e, 0.0f);
    EXPECT_NEAR(night.lastArmRaise, c.raise, 1e-5f) << c.distance << " " << c.screamTime;
  }
  // In the attack: up over the wind-up, down 0.15 s after it over 0.3 s.
  for (const auto& [t, raise] : {std::pair{0.25f, 0.5f}, std::pair{0.6f, 1.0f}, std::pair{0.95f, 0.0f}}) {
    night.enemies.clear();
    Enemy& e = Add(0, State::Attacking, 1.0f);
    // The wind-up is 0.5 s, so 0.25 s is half way up. The arms hold until 0.65 s, which leaves 0.6
    // at full height, and are down again at 0.95.
    e.stateTime = t;
    night.PoseEnemy(e, 0.0f);
    EXPECT_NEAR(night.lastArmRaise, raise, 1e-5f) << t;
  }
}

TEST_F(SurvivalEnemiesTest, ReachAndSwingOfTheStretchedAndTheGiant) {
  // The reach grows during the wind-up, and the swing starts only when the wind-up ends. The
  // stretched is half reached at 0.3 s and half swung at 0.69, 0.09 s after its wind-up; the giant
  // is half swung 0.11 s after its own. Both weights return to zero at the end.
  struct Case {
    std::uint8_t kind;
    float t;
    float reach, swing;
  };
  // Wind-ups: stretched 0.6 s, giant 0.95 s.
  const Case cases[] = {
      {2, 0.3f, 0.5f, 0.0f}, {2, 0.69f, 1.0f, 0.5f}, {2, 1.05f, 1.0f, 1.0f}, {2, 1.55f, 0.0f, 0.0f},
      {5, 0.475f, 0.5f, 0.0f}, {5, 1.06f, 1.0f, 0.5f}, {5, 1.45f, 1.0f, 1.0f}, {5, 2.05f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    night.enemies.clear();
    Enemy& e = Add(c.kind, State::Attacking, 1.5f);
    e.stateTime = c.t;
    night.PoseEnemy(e, 0.0f);
    EXPECT_NEAR(night.lastReach, c.reach, 1e-4f) << int(c.kind) << " at " << c.t;
    EXPECT_NEAR(night.lastSwing, c.swing, 1e-4f) << int(c.kind) << " at " << c.t;
  }
}

TEST_F(SurvivalEnemiesTest, ThePosedHeadPointAndTheSlot) {
  // With physics off no point body can shift the pose, so the head point must equal the poser's
  // own result.
  night.physicsOn = false;
  Enemy& e = Add(5, State::Approaching, 6.0f);
  e.yaw = 0.0f;
  night.PoseEnemy(e, 0.0f);
  // The poser is shared and keeps the last pose made, so it has to be read before any other enemy
  // is posed.
  const SurvivalPoser& p = *night.poser;
  const glm::vec3 local = p.modelPositions[static_cast<std::size_t>(p.head)] +
                          p.ModelRotation(p.head) * glm::vec3(0.0f, 0.1f, 0.02f);
  // At yaw 0 the model's axes match the world's. The giant's scale covers the small head offset
  // too, not just the bone's position.
  EXPECT_NEAR(glm::distance(e.headPoint, e.position + 1.9f * local), 0.0f, 1e-4f);
  EXPECT_EQ(night.poseSlots[e.poseSlot].size(), rig.BoneCount());
}

// ---- the point body and the ragdoll

TEST_F(SurvivalEnemiesTest, ALivingPosedEnemyDrivesItsOwnBody) {
  // Only the ids are kept, because the second Add may move the first enemy. The bodies are looked
  // up by id as well.
  const std::uint32_t first = Add(0, State::Approaching, 6.0f).id;
  const std::uint32_t second = Add(5, State::Approaching, 8.0f).id;
  for (int tick = 0; tick < 3; ++tick)
    for (Enemy& e : night.enemies) night.PoseEnemy(e, 1.0f / 60.0f);
  ASSERT_EQ(night.bodies.size(), 2u);
  const SurvivalPointBody& body = night.bodies.at(first);
  EXPECT_TRUE(body.ready);
  EXPECT_EQ(body.links.size(), 45u);
  EXPECT_FLOAT_EQ(night.bodies.at(second).scale, 1.9f);
  // The head node stands on the posed head, carried into the world.
  const SurvivalPoser& p = *night.poser;
  glm::vec3 head;
  ASSERT_TRUE(night.bodies.at(second).BonePosition(p.head, head));
  EXPECT_EQ(night.bodies.at(first).nodes.size(), 20u);
  // A body that just follows the pose must not feed back into it, so the count stays at zero until
  // something pushes it.
  EXPECT_EQ(night.bodyFollows, 0);

  // A push that moves the body beyond 0.004 m brings the follow-back.
  SurvivalPointBody& pushed = night.bodies.at(first);
  // The push is applied at the body's own root, so it takes effect wherever the three ticks have
  // left the body.
  pushed.Blast(pushed.RootPosition(), glm::vec3(3.0f, 0.0f, 0.0f), 2.0f);
  night.PoseEnemy(night.enemies[0], 1.0f / 60.0f);
  EXPECT_GT(pushed.maxOffset, 0.004f);
  EXPECT_EQ(night.bodyFollows, 1);
  // Mothers have none; without physics nobody has.
  Add(3, State::Approaching);
  night.PoseEnemy(night.enemies.back(), 1.0f / 60.0f);
  // The night still has physics on here, so it is the kind alone that denies the mother a body.
  EXPECT_EQ(night.bodies.count(night.enemies.back().id), 0u);
}

TEST_F(SurvivalEnemiesTest, AHeadshotKillPushesTheHeadByMass) {
  struct Case {
    std::uint8_t kind;
    float along, up;
  };
  // The push shrinks with the square root of the mass, relative to the doll's 1: the giant has 7
  // and the crawler 0.7. The head's 5.2 m/s becomes about 1.97 for the giant and 6.2 for the
  // crawler.
  const Case cases[] = {{0, 5.2f, 1.0f}, {5, 5.2f / std::sqrt(7.0f), 1.0f / std::sqrt(7.0f)}, {1, 5.2f / std::sqrt(0.7f), 1.0f / std::sqrt(0.7f)}};
  const glm::vec3 d = glm::normalize(glm::vec3(1.0f, 0.0f, -1.0f));
  for (const Case& c : cases) {
    night.enemies.clear();
    // Each round's enemy gets the same id again, so the last round's ragdoll has to go or no fresh
    // one would start.
    night.ragdolls.clear();
    Enemy& e = Add(c.kind, State::Dead, 6.0f);
    e.lastHitValid = true;
    e.lastHitHead = true;
    e.lastHitDirection = d;
    night.PoseEnemy(e, 0.0f);  // started, not yet stepped
    ASSERT_TRUE(night.enemies[0].physical) << int(c.kind);
    const SurvivalRagdoll& r = night.ragdolls.at(night.enemies[0].id);
    const glm::vec3 expected = c.along * d + glm::vec3(0.0f, c.up, 0.0f);
    EXPECT_NEAR(glm::distance(r.bodies[2].velocity, expected), 0.0f, 1e-4f) << int(c.kind);
    // Dividing by 5.2 leaves just the mass factor, so the chest gets 1.5 m/s scaled like the head,
    // but with no upward part.
    EXPECT_NEAR(glm::distance(r.bodies[1].velocity, 1.5f * c.along / 5.2f * d), 0.0f, 1e-4f) << int(c.kind);
  }
}

TEST_F(SurvivalEnemiesTest, ABodyShotKillBlastsAtTheHitPoint) {
  Enemy& e = Add(0, State::Dead, 6.0f);
  e.lastHitValid = true;
  e.lastHitDirection = {0.0f, 0.0f, 1.0f};
  e.lastHitForce = 1.0f;  // 3.8 m/s
  night.PoseEnemy(e, 0.0f);
  const SurvivalRagdoll& r = night.ragdolls.at(e.id);
  // The first start serves only to learn where the chest lies. The point is copied into the enemy
  // before the clear below, which ends the life of the ragdoll r refers to.
  e.lastHitPoint = r.Point(1);
  // The same start with the hit on the chest: the chest moves along the shot.
  night.ragdolls.clear();
  Enemy& again = night.enemies[0];
  // Clearing the flag together with the ragdoll lets the next pose start a new one, this time with
  // the hit point known.
  again.physical = false;
  night.PoseEnemy(again, 0.0f);
  // The chest passes through the hit point: the whole push (F = 3.8 m/s).
  const glm::vec3 v = night.ragdolls.at(again.id).bodies[1].velocity;
  EXPECT_NEAR(v.z, 3.8f, 1e-4f);
  // The blast adds its own lift of 0.85 m/s although the shot is level.
  EXPECT_NEAR(v.y, 0.85f, 1e-4f);
  EXPECT_NEAR(v.x, 0.0f, 1e-4f);
}

TEST_F(SurvivalEnemiesTest, TheFirstHardLandingIsHeardOnce) {
  for (const std::uint8_t kind : {0, 5}) {
    night.enemies.clear();
    night.ragdolls.clear();
    night.enemySounds.clear();
    night.shake = 0.0f;
    Enemy& e = Add(kind, State::Dead, 6.0f);
    e.position.y = 0.3f;  // drops onto the street and topples
    e.knockback = {0.0f, -3.0f, 0.0f};
    // Three seconds of ticks give the corpse time to land, topple and bounce, so the exact sound
    // counts below also show that later contacts stay silent.
    for (int tick = 0; tick < 180; ++tick) night.PoseEnemy(night.enemies[0], 1.0f / 60.0f);
    const Enemy& corpse = night.enemies[0];
    EXPECT_TRUE(corpse.thudPlayed) << int(kind);
    EXPECT_TRUE(corpse.fallen) << int(kind);
    if (kind == 5) {
      // The giant's steps and a shake by the distance from the player.
      ASSERT_EQ(night.enemySounds.size(), 1u);
      EXPECT_EQ(night.enemySounds[0].soundSet, SurvivalNight::kGiantStepsSet);
      EXPECT_EQ(night.enemySounds[0].gain, 4.0f);
      // The distance is taken from where the sound was made, since the corpse has moved from its
      // start. At 6 m the shake would be 0.7 times 0.8, or 0.56.
      const float d = glm::distance(night.enemySounds[0].at, kPlayer);
      EXPECT_NEAR(night.shake, (1.0f - d / 20.0f) * 0.8f, 1e-4f);
      continue;
    }
    ASSERT_EQ(night.enemySounds.size(), 2u);
    EXPECT_EQ(night.enemySounds[0].soundSet, 13);
    // The doll's thud has a varying gain, so only its upper limit is fixed; the second sound that
    // comes with it has a fixed gain.
    EXPECT_LE(night.enemySounds[0].gain, 4.0f);
    EXPECT_EQ(night.enemySounds[1].soundSet, 9);
    EXPECT_EQ(night.enemySounds[1].gain, 2.0f);
    EXPECT_FLOAT_EQ(night.enemySounds[1].scale, 0.8f);
  }
}

// Corpses falling from where they stood onto the road: a giant (its chest
// and head far above the street) and a doll killed on a kerb's edge, a doll
// and a giant on a ledge 3 m high (their bodies then more than 2.8 m above
// the road, out of reach of a ground cast 4 m down from 1.2 m above a body,
// which fell back to the feet's height and held the corpse in the air over
// the road), a giant on the road. After 10 s (or asleep) no body lies under
// the surface below it, and each lies on that surface or on a body that
// rests on it, down to the surface.
TEST_F(SurvivalEnemiesTest, CorpsesRestOnTheSurfaceUnderEachBody) {
  // The kerb: x below -0.9 between z 100 and 112; the ledge likewise
  // between z 130 and 140.
  street.AddToCollision({{{-4.0f, 0.0f, 100.0f}, {-0.9f, 0.15f, 112.0f}}, {{-4.0f, 0.0f, 130.0f}, {-0.9f, 3.0f, 140.0f}}});
  struct Case {
    const char* what;
    std::uint8_t kind;
    float ahead, x;
  };
  // The rows at x near -1 start just inside the edge at -0.9. An ahead of 6 gives z 106, on the
  // kerb, and 35 gives z 135, on the ledge; 20 with x 1 is open road between them.
  const Case cases[] = {{"a giant off the kerb", 5, 6.0f, -1.1f},
                        {"a doll off the kerb", 0, 6.0f, -1.1f},
                        {"a doll off the ledge", 0, 35.0f, -1.0f},
                        {"a giant off the ledge", 5, 35.0f, -1.2f},
                        {"a giant on the road", 5, 20.0f, 1.0f}};
  // The first surface straight below a point, from well above the street.
  const auto surfaceUnder = [&](const glm::vec3& p) {
    RayHit hit;
    // A miss returns a depth far below the street, so a body with nothing under it counts as
    // floating and fails instead of passing by chance.
    return game.walkCollision.Raycast({p.x, 20.0f, p.z}, {0.0f, -1.0f, 0.0f}, 40.0f, hit, false) ? hit.point.y
                                                                                                  : -100.0f;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.enemies.clear();
    night.ragdolls.clear();
    Enemy& e = Add(c.kind, State::Dead, c.ahead);
    e.position.x = c.x;
    // The height is read after x has been set, since the surface depends on x: 0.15 on the kerb, 3
    // on the ledge.
    e.position.y = surfaceUnder(e.position);
    e.fallDirection = {1.0f, 0.0f};  // toward +x, off the kerb or the ledge
    const std::uint32_t id = e.id;
    // Looks the ragdoll up anew on each call, because none exists until the first pose has started
    // it.
    const auto asleep = [&] {
      const auto it = night.ragdolls.find(id);
      return it != night.ragdolls.end() && it->second.asleep != 0;
    };
    for (int tick = 0; tick < 600 && !asleep(); ++tick) night.PoseEnemy(night.enemies[0], 1.0f / 60.0f);
    ASSERT_EQ(night.ragdolls.count(id), 1u);
    const SurvivalRagdoll& r = night.ragdolls.at(id);
    // Gives the two ends of a body's capsule axis in the world. The surface of the body lies one
    // radius beyond that axis.
    const auto ends = [&](std::size_t i) {
      const SurvivalRagdoll::Body& b = r.bodies[i];
      return std::pair(b.position + b.orientation * b.capsuleA, b.position + b.orientation * b.capsuleB);
    };
    // Which bodies rest on the surface under their lowest point, and then
    // which rest on those, until no more join: every body must.
    std::array<bool, SurvivalRagdoll::kBodyCount> resting{};
    std::size_t onTheRoad = 0;
    for (std::size_t i = 0; i < SurvivalRagdoll::kBodyCount; ++i) {
      const auto [a, z] = ends(i);
      // The lowest point of a capsule is its lower end less the radius, so checking that one end
      // is enough.
      const glm::vec3 low = a.y < z.y ? a : z;
      const float surface = surfaceUnder(low);
      const float above = low.y - r.bodies[i].radius - surface;
      EXPECT_GE(above, -0.02f) << "body " << i << " in the street";
      // Within 2 cm either way counts as touching: deeper fails at once, and higher means the body
      // must be held up by another.
      resting[i] = above <= 0.02f;
      onTheRoad += resting[i] && surface < 0.01f ? 1 : 0;
    }
    // Support spreads from the ground up, one pass after another, and ends when a pass adds
    // nothing. Two bodies that only lean on each other in the air never join, which a plain test
    // for touching any neighbour would miss.
    for (bool grew = true; grew;) {
      grew = false;
      for (std::size_t i = 0; i < SurvivalRagdoll::kBodyCount; ++i) {
        if (resting[i]) continue;
        const auto [a, z] = ends(i);
        for (std::size_t j = 0; j < SurvivalRagdoll::kBodyCount && !resting[i]; ++j) {
          if (!resting[j]) continue;
          const auto [c0, c1] = ends(j);
          const anim::SegmentPoints p = anim::SegmentClosestPoints(a, z, c0, c1);
          // Two capsules touch when their axes come as close as the sum of their radii, here with
          // the same 2 cm allowance.
          resting[i] = glm::distance(p.onFirst, p.onSecond) <= r.bodies[i].radius + r.bodies[j].radius + 0.02f;
        }
        // Bodies already resting were skipped above, so a true value here is a new one and calls
        // for another pass.
        grew = grew || resting[i];
      }
    }
    for (std::size_t i = 0; i < SurvivalRagdoll::kBodyCount; ++i) {
      const SurvivalRagdoll::Body& b = r.bodies[i];
      EXPECT_TRUE(resting[i]) << "body " << i << " at " << b.position.y << " m floats above the surface "
                              << surfaceUnder(b.position) << " m";
    }
    // A corpse that stayed wholly on its kerb or ledge would pass every check above, so at least
    // one body has to have reached the road.
    EXPECT_GT(onTheRoad, 0u) << "none lies on the road";
  }
}

TEST_F(SurvivalEnemiesTest, ADeadMotherFallsInHerRagdoll) {
  // A known speed keeps the living pose below from measuring the motion.
  night.motionSpeeds["Ocho"] = 1.0f;
  Enemy& m = Add(3, State::Approaching);
  night.PoseEnemy(m, 1.0f / 60.0f);  // the slot holds her pose
  m.state = S(State::Dead);
  m.lastHitValid = true;
  m.lastHitHead = true;
  m.lastHitDirection = {0.0f, 0.0f, 1.0f};
  night.PoseEnemy(m, 0.0f);
  ASSERT_TRUE(m.physical);
  const SurvivalRagdoll& r = night.ragdolls.at(m.id);
  // A mother has her own numbers: 4.8 m/s along the shot and 1 up for the head, and 1.4 for the
  // chest.
  EXPECT_NEAR(glm::distance(r.bodies[2].velocity, glm::vec3(0.0f, 1.0f, 4.8f)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(r.bodies[1].velocity, glm::vec3(0.0f, 0.0f, 1.4f)), 0.0f, 1e-4f);
  // Compared exactly: once the ragdoll runs, the head point is its head body's point and no longer
  // comes from the motion.
  EXPECT_EQ(m.headPoint, r.Point(2));
  EXPECT_EQ(night.poseSlots[m.poseSlot].size(), rig.BoneCount());

  // A skeleton the ragdoll cannot stand on: she stays on her motion.
  ghost.skeleton = poser_test::FromBones({{"SKL_000_WAIST", -1, {0, 1, 0}}, {"SKL_004_HEAD", 0, {0, 1.6f, 0}}});
  Enemy& other = Add(4, State::Dead);
  // Two matrices match the two-bone skeleton, so it is the skeleton that keeps the ragdoll from
  // starting, not a slot of the wrong length.
  night.poseSlots[other.poseSlot].assign(2, glm::mat4(1.0f));
  other.motionName = "OchoStop";
  other.motionFrame = 0.0;
  night.PoseEnemy(other, 1.0f);
  EXPECT_FALSE(other.physical);
  EXPECT_NEAR(other.motionFrame, 0.5 * 59.94, 1e-3);
}

TEST_F(SurvivalEnemiesTest, WithoutPhysicsTheDeadCollapse) {
  night.physicsOn = false;
  Enemy& e = Add(0, State::Dead, 6.0f);
  // At 0.6 s the collapse is already complete, which is why the reference pose below uses a weight
  // of 1.
  e.stateTime = 0.6f;
  night.PoseEnemy(e, 0.0f);
  EXPECT_TRUE(night.ragdolls.empty());
  EXPECT_FALSE(night.enemies[0].physical);
  // The same pose the poser gives for a full collapse.
  SurvivalPoser p(rig);
  p.SetWalkSampler(&poser_test::CopyStoredWalk, &walk);
  // The matrices are compared for exact equality, so the arguments must match the night's own,
  // including the sway phase drawn from the enemy's id. A dead enemy's frame doesn't advance, so
  // reading it after the pose is fine.
  p.PoseWalker(e.motionFrame, 0.0f, glm::vec3(0.0f), e.glance, 0.0f, 0.0f, std::sin(2.17f * float(e.id)));
  p.Collapse(1.0f);
  // The bones' model-space transforms have to be renewed after the collapse, since the skin
  // matrices are built from them.
  p.UpdateModelSpace();
  std::vector<glm::mat4> expected;
  p.SkinMatrices(expected);
  EXPECT_EQ(night.poseSlots[e.poseSlot], expected);
}

// ---- the scream

TEST_F(SurvivalEnemiesTest, TheScreamRousesTheNearOnes) {
  LogCapture log;
  Enemy& s = Add(0, State::Approaching, 20.0f);
  // Copied at once, because the Adds below may move the screamer and leave the reference s behind.
  const glm::vec3 at = s.position;
  struct Case {
    std::uint8_t kind;
    State state;
    float away;
    bool roused;
  };
  // The reach lies between 13.9 and 14.1 m. The giant, kinds 3 and 4 and the dead stay unmoved
  // even at 3 m, while a crawler is roused in the middle of its attack, so two are roused in all.
  const Case cases[] = {{0, State::Approaching, 13.9f, true}, {0, State::Approaching, 14.1f, false},
                        {5, State::Approaching, 3.0f, false}, {3, State::Approaching, 3.0f, false},
                        {4, State::Approaching, 3.0f, false}, {0, State::Dead, 3.0f, false},
                        {1, State::Attacking, 5.0f, true}};
  for (const Case& c : cases) {
    Enemy& e = Add(c.kind, c.state);
    e.position = at + glm::vec3(0.0f, 0.0f, c.away);
  }
  // Starting near the top shows that the scream's shake is capped at 1.
  night.shake = 0.9f;
  night.Scream(night.enemies[0]);
  // The screamer stands at distance zero from her own scream and must still not rouse herself.
  EXPECT_EQ(night.enemies[0].rousedTime, 0.0f);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(night.enemies[i + 1].rousedTime, cases[i].roused ? 6.0f : 0.0f) << i;
  ASSERT_EQ(night.enemySounds.size(), 2u);
  EXPECT_EQ(night.enemySounds[0].soundSet, 18);
  EXPECT_EQ(night.enemySounds[0].gain, 6.0f);
  EXPECT_FLOAT_EQ(night.enemySounds[0].scale, 0.62f);
  EXPECT_EQ(night.enemySounds[1].soundSet, 21);
  EXPECT_EQ(night.shake, 1.0f);
  EXPECT_TRUE(log.Contains("survival: a screamer screams, 2 roused"));
}

// ---- the flashlight

TEST_F(SurvivalEnemiesTest, TheFlashlightBeam) {
  game.flashlightOn = true;
  game.reflection.flashPoint = {0.0f, 1.1f, 100.0f};
  game.reflection.beam = {0.0f, 0.0f, 2.0f};  // any length
  struct Case {
    std::uint8_t kind;
    glm::vec3 feet;
    bool lit;
  };
  // The tangent of the angle whose cosine is 0.95, about 0.329. At 10 m ahead the edge of the beam
  // is 3.29 m to the side, and the rows step just inside and just outside it.
  const float edge = std::sqrt(1.0f - 0.95f * 0.95f) / 0.95f;  // sideways per metre ahead at cosine 0.95
  // The rows along the axis bracket the range: 17.9 m is lit and 18.01 isn't, and an enemy closer
  // than half a metre isn't lit either.
  const Case cases[] = {
      {0, {0.0f, 0.0f, 110.0f}, true},
      {0, {0.0f, 0.0f, 118.01f}, false},
      {0, {0.0f, 0.0f, 100.49f}, false},
      {0, {0.0f, 0.0f, 117.9f}, true},
      {0, {10.0f * edge * 0.999f, 0.0f, 110.0f}, true},
      {0, {10.0f * edge * 1.01f, 0.0f, 110.0f}, false},
      {1, {0.0f, 0.65f, 110.0f}, true},   // its point 0.45 m up meets the beam's height
      {0, {0.0f, 0.0f, 90.0f}, false},    // behind
  };
  for (const Case& c : cases) {
    Enemy e;
    e.kind = c.kind;
    e.position = c.feet;
    EXPECT_EQ(night.LitByFlashlight(e), c.lit) << c.feet.x << " " << c.feet.z;
  }
  // A parked car between the light and the enemy.
  game.reflection.flashPoint = {-5.6f, 1.1f, 36.0f};
  Enemy behindCar;
  behindCar.position = {-5.6f, 0.0f, 48.0f};
  EXPECT_FALSE(night.LitByFlashlight(behindCar));
  // The same 12 m and the same direction on a clear line, so the dark result before it came from
  // the car and not from range or angle.
  game.reflection.flashPoint = {0.0f, 1.1f, 36.0f};
  behindCar.position = {0.0f, 0.0f, 48.0f};
  EXPECT_TRUE(night.LitByFlashlight(behindCar));
  // Only the switch changes, with the enemy still in the open beam.
  game.flashlightOn = false;
  EXPECT_FALSE(night.LitByFlashlight(behindCar));
}

// ---- the pose log

TEST_F(SurvivalEnemiesTest, ThePoseLogEveryThirtiethFrame) {
  // The threadsafe style runs the child by starting the test program afresh instead of carrying on
  // from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The variable is set only in the child process, so the other tests never see it. Expectations
  // inside the child wouldn't reach the parent, so the result travels in the exit code.
  EXPECT_EXIT(
      {
        ::setenv("HV_SURVIVAL_POSE_LOG", "1", 1);
        LogCapture log;
        Add(0, State::Approaching);
        Add(1, State::Approaching);
        for (std::uint64_t frame = 30; frame <= 61; ++frame) {
          // Frames 30 to 61 hold two multiples of thirty, 30 and 60. With two enemies that makes
          // four lines, in the order the enemies are posed: doll, then crawler.
          game.tickCount = frame;
          for (Enemy& e : night.enemies) night.PoseEnemy(e, 1.0f / 60.0f);
        }
        const auto lines = log.LinesStartingWith("survival pose: ");
        const bool ok = lines.size() == 4 && lines[0].find("doll state 1 at (") != std::string::npos &&
                        lines[1].find("crawler state 1") != std::string::npos;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv::game
