/*
 * Runs the full Pose call and checks which stages take part under which conditions: the external
 * poser, the arm cache, the view offset snap, the light-arm blend, the foot hold and the rig
 * simulation. Each test sets up an animator on motion slot 4, the stand, changes a flag or an
 * argument and then poses. The effect is read from the bone positions, from counters or from state
 * kept in the animator. Where a stage moves bones, a second animator posed without it serves as
 * the reference.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "animator_test_util.h"

namespace hv::test::player {
namespace {

using ::hv::anim::PlayerAnimator;

class FakePoser : public ::hv::anim::ExternalPoser {
 public:
  int calls = 0;
  // Counts its calls, which tells the tests whether the animator took this path, and lifts every
  // bone by 1 so that the pose visibly changes.
  void PoseBones(std::vector<glm::mat4>& bones, const glm::mat4&) override {
    ++calls;
    for (auto& m : bones) m[3].y += 1.0f;
  }
};

class Posing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadBody({})); }
  std::vector<glm::mat4> skin;
};

TEST_F(Posing, ExternalPoserReplacesTheChainOnlyWithAWorldMatrix) {
  PlayerAnimator a;
  a.ResetMotion(4);
  FakePoser poser;
  poser.active = true;
  a.externalPoser = &poser;
  ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
  EXPECT_EQ(poser.calls, 0);  // no world matrix: the normal chain
  // PosingCount counts runs of the normal chain only. It stays at 1 below when the external poser
  // takes over.
  EXPECT_EQ(a.PosingCount(), 1);
  const glm::mat4 world(1.0f);
  a.SetElapsedTime(0.5f);
  ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, &world, {}, nullptr, 0, 0));
  EXPECT_EQ(poser.calls, 1);
  EXPECT_EQ(a.PosingCount(), 1);
  EXPECT_TRUE(a.SimResetRequested());  // a gap above 0.25 s
  // The posing uses up the elapsed time, even on the external path.
  EXPECT_EQ(a.ElapsedTime(), 0.0f);
  poser.active = false;
  ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, &world, {}, nullptr, 0, 0));
  // An inactive poser is left out although a world matrix is given: both conditions are needed.
  EXPECT_EQ(poser.calls, 1);
}

TEST_F(Posing, ArmCachesFillAfterAPosing) {
  PlayerAnimator a;
  a.ResetMotion(4);
  glm::mat4 m;
  EXPECT_FALSE(a.ArmBoneMatrix("SKL_021_RUARM", m));
  ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
  EXPECT_TRUE(a.ArmBoneMatrix("SKL_021_RUARM", m));
  // The cache holds a limited set of bones: the upper arm and chest are in it, the head is not,
  // although it exists in the skeleton.
  EXPECT_TRUE(a.ArmBoneMatrix("SKL_002_CHEST", m));
  EXPECT_FALSE(a.ArmBoneMatrix("SKL_004_HEAD", m));
  // Names must match in full; a cached name with one extra letter finds nothing.
  EXPECT_FALSE(a.ArmBoneMatrix("SKL_021_RUARMX", m));
}

TEST_F(Posing, SnapRequestIsTakenOnlyWithTheFullBodyFlag) {
  PlayerAnimator a;
  a.ResetMotion(4);
  a.snapRequest = true;
  a.viewOffsetTarget = glm::vec2(0.2f, 0.0f);
  a.SetElapsedTime(1.0f / 60.0f);
  ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
  // Without fullBody the request is neither acted on nor dropped: it waits for a posing that can
  // take it.
  EXPECT_TRUE(a.snapRequest);
  EXPECT_LT(a.ViewOffset().x, 0.2f);  // eased, not snapped
  a.fullBody = true;
  a.SetElapsedTime(1.0f / 60.0f);
  ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
  // Taking the request clears it, so it snaps one posing only.
  EXPECT_FALSE(a.snapRequest);
  EXPECT_EQ(a.ViewOffset().x, 0.2f);
}

TEST_F(Posing, LightArmBlendsOnlyMaskedUnits) {
  // A light-arm motion that moves both foot targets; the mask takes only the
  // left leg's unit (unit 1).
  BodyFiles files;
  // One weight per rig unit: only index 1 is set, so the other units keep the stand's values.
  files.rig.params[0].values = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  auto arm = PlayerMotion(::hv::anim::kLightArmMotionId, 10, false, glm::vec3(0.0f));
  {
    using namespace test::anim;
    auto& legs = arm.tree[0].children[0].groups[1];
    // Both foot targets get a clearly different place. If the mask were ignored, the right foot
    // would move as well and the last check would fail.
    legs.channels[1].keyData = WriteKeyRun(3, 32, glm::vec4(0.2f, 0.3f, 0.1f, 0.0f), {});
    legs.channels[2].keyData = WriteKeyRun(3, 32, glm::vec4(-0.2f, 0.3f, 0.1f, 0.0f), {});
  }
  files.motions.push_back(arm);
  ASSERT_TRUE(LoadBody(files));
  PlayerAnimator plain, light;
  plain.ResetMotion(4);
  light.ResetMotion(4);
  std::vector<glm::mat4> skin2;
  ASSERT_TRUE(plain.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
  // The third argument switches the light arm on; everything else matches the plain animator.
  ASSERT_TRUE(light.Pose(nullptr, skin2, true, nullptr, nullptr, {}, nullptr, 0, 0));
  EXPECT_GT(glm::length(Position(light, "SKL_032_LFOOT") - Position(plain, "SKL_032_LFOOT")), 0.05f);
  EXPECT_LT(glm::length(Position(light, "SKL_042_RFOOT") - Position(plain, "SKL_042_RFOOT")), 1e-5f);
}

TEST_F(Posing, FootHoldMovesTheFootThroughTheRig) {
  PlayerAnimator a;
  a.ResetMotion(4);
  a.footHold.enabled[1] = true;
  a.footHold.target[1] = glm::vec3(-0.15f, 0.2f, 0.2f);
  ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
  PlayerAnimator b;
  b.ResetMotion(4);
  ASSERT_TRUE(b.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
  EXPECT_GT(glm::length(Position(a, "SKL_042_RFOOT") - Position(b, "SKL_042_RFOOT")), 0.05f);
  // Exact equality: holding the right foot must not disturb the left leg at all.
  EXPECT_EQ(Position(a, "SKL_032_LFOOT"), Position(b, "SKL_032_LFOOT"));
}

}  // namespace
}  // namespace hv::test::player

namespace hv::test::player {
namespace {

// The head hanging from the neck: a rig the synthetic body can run.
::hv::anim::SimRig HeadRig() {
  ::hv::anim::SimRig rig;
  rig.name = "head.sim";
  rig.bodies.resize(2);
  rig.bodies[0].boneName = "SKL_003_NECK";
  rig.bodies[0].defaultPosition = glm::vec3(0, 1.5f, 0);
  rig.bodies[1].boneName = "SKL_004_HEAD";
  rig.bodies[1].dynamic = true;
  // The head rests 0.1 above the neck, and the joint's pivot at 1.55 lies halfway between the two.
  rig.bodies[1].defaultPosition = glm::vec3(0, 1.6f, 0);
  rig.bodies[1].parent = 0;
  rig.bodies[1].constraint = 0;
  rig.constraints.resize(1);
  // The constraint ties the head, body 1, to the neck, body 0. The head's parent and constraint
  // indices must agree with this entry.
  rig.constraints[0].bodyA = 1;
  rig.constraints[0].bodyB = 0;
  rig.constraints[0].pivot = glm::vec3(0, 1.55f, 0);
  // Only the head is listed, as it is the only body marked dynamic here.
  rig.order = {1};
  return rig;
}

TEST_F(Posing, TheRigSimulationStepsWhenTheBodyIsNotBusy) {
  const ::hv::anim::SimRig rig = HeadRig();
  const glm::mat4 world(1.0f);
  PlayerAnimator calm;
  calm.ResetMotion(4);
  ASSERT_TRUE(calm.Pose(nullptr, skin, false, &rig, &world, {}, nullptr, 0, 0));
  // The simulation keeps the address of the rig it was given, so the rig has to outlive the
  // animators that use it.
  EXPECT_EQ(calm.Simulation().rig, &rig);
  EXPECT_EQ(calm.Simulation().delay, ::hv::anim::kSimTwoFrameDelay);

  PlayerAnimator busy;
  busy.ResetMotion(4);
  busy.fullBody = true;
  ASSERT_TRUE(busy.Pose(nullptr, skin, false, &rig, &world, {}, nullptr, 0, 0));
  EXPECT_EQ(busy.Simulation().rig, nullptr);  // the jacket's turn
  // Skipping the simulation also asks for a reset.
  EXPECT_TRUE(busy.SimResetRequested());

  PlayerAnimator posed;
  posed.ResetMotion(4);
  FakePoser poser;
  poser.active = true;
  posed.externalPoser = &poser;
  ASSERT_TRUE(posed.Pose(nullptr, skin, false, &rig, &world, {}, nullptr, 0, 0));
  EXPECT_EQ(posed.Simulation().rig, &rig);
  // The external poser does not stop the rig from running, but on this path the delay is zero
  // instead of the two-frame delay of the normal chain.
  EXPECT_EQ(posed.Simulation().delay, 0.0f);
}

}  // namespace
}  // namespace hv::test::player
