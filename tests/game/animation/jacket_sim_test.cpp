// The jacket strands: which skeletons they run on, the switch, the clamped
// integration step, the tiny-step path, the torso capsule and allocation.
#include "game/animation/jacket_sim.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "support/alloc/alloc_counter.h"

namespace hv::anim {
namespace {

// `count` bones: the waist at the origin, the chest 0.25 above it, the
// jacket marker, and plain bones for the rest (the strands use 112..175).
Skeleton JacketSkeleton(std::size_t count = 176) {
  Skeleton s;
  for (std::size_t i = 0; i < count; ++i) {
    s.names.push_back("B" + std::to_string(i));
    s.parents.push_back(i == 0 ? -1 : 0);
    s.bindPositions.push_back(glm::vec3(0.0f));
    s.bindOffsets.push_back(glm::vec3(0.0f));
  }
  s.names[0] = "SKL_000_WAIST";
  s.names[1] = "SKL_002_CHEST";
  s.bindPositions[1] = glm::vec3(0.0f, 0.25f, 0.0f);
  s.names[2] = "SKL_600_JAKET_SIM";
  return s;
}

std::vector<glm::mat4> Pose(const Skeleton& s, const glm::vec3& shift = glm::vec3(0.0f)) {
  std::vector<glm::mat4> bones;
  for (const glm::vec3& p : s.bindPositions) bones.push_back(glm::translate(glm::mat4(1.0f), p + shift));
  return bones;
}

TEST(JacketSimTest, RunsOnlyOnThePlayerSkeleton) {
  JacketSim full;
  full.Build(JacketSkeleton(176));
  EXPECT_TRUE(full.built);
  EXPECT_TRUE(full.ready);
  ASSERT_EQ(full.strands.size(), 16u);
  EXPECT_EQ(full.strands[15].bones[3], 175);
  // Waist weights: the top particle of row 0 (y 0.204) follows the chest
  // mostly, the bottom one (y -0.034) the waist only.
  EXPECT_NEAR(full.strands[0].waistWeight[0], (0.30f - 0.204f) / 0.30f, 1e-6f);
  EXPECT_EQ(full.strands[0].waistWeight[3], 1.0f);
  EXPECT_NEAR(full.strands[0].restLength[0], glm::distance(glm::vec3(0.060f, 0.204f, 0.151f),
                                                           glm::vec3(0.064f, 0.120f, 0.158f)), 1e-6f);

  JacketSim shortOne;
  const Skeleton s175 = JacketSkeleton(175);
  std::vector<glm::mat4> bones = Pose(s175);
  const std::vector<glm::mat4> before = bones;
  shortOne.Step(s175, bones, 1.0f / 60);
  EXPECT_TRUE(shortOne.built);
  EXPECT_FALSE(shortOne.ready);
  EXPECT_EQ(bones, before);

  Skeleton unnamed = JacketSkeleton(176);
  unnamed.names[2] = "B2";
  JacketSim noMarker;
  noMarker.Build(unnamed);
  EXPECT_FALSE(noMarker.ready);
}

TEST(JacketSimTest, TheSwitchKeepsTheMotionsPose) {
  const Skeleton s = JacketSkeleton();
  std::vector<glm::mat4> bones = Pose(s);
  const std::vector<glm::mat4> before = bones;
  JacketSim off;
  off.enabled = false;
  off.Step(s, bones, 1.0f / 60);
  EXPECT_EQ(bones, before);
  EXPECT_FALSE(off.built);
  JacketSim on;
  on.Step(s, bones, 1.0f / 60);
  EXPECT_NE(bones[112], before[112]);  // placed on its particle

  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{nullptr, true}, {"1", false}, {"true", false}, {"0", true}, {"yes", true}, {"TRUE", true}};
  for (const Case& c : cases) EXPECT_EQ(ParseSimBonesEnabled(c.value), c.on) << (c.value ? c.value : "(unset)");
}

// Two simulations from the same moving state, one step each with dt and
// with the length it stands for.
void ExpectSameStep(float dt, float standsFor) {
  const Skeleton s = JacketSkeleton();
  JacketSim a, b;
  std::vector<glm::mat4> ba = Pose(s), bb = Pose(s);
  a.Step(s, ba, 1.0f / 60);
  b.Step(s, bb, 1.0f / 60);
  ba = Pose(s, glm::vec3(0.05f, 0.0f, 0.02f));  // the body moved
  bb = ba;
  a.Step(s, ba, dt);
  b.Step(s, bb, standsFor);
  for (std::size_t r = 0; r < 16; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.strands[r].current[k], b.strands[r].current[k]) << dt;
  EXPECT_EQ(ba, bb);
  EXPECT_NE(a.strands[3].current[2], a.strands[3].previous[2]);  // something moved
}

TEST(JacketSimTest, TheIntegrationStepIsClamped) {
  ExpectSameStep(0.1f, 1.0f / 30);
  ExpectSameStep(0.001f, 1.0f / 120);
}

TEST(JacketSimTest, ATinyStepMovesNothingButClosesTheFrontAndWrites) {
  const Skeleton s = JacketSkeleton();
  JacketSim jacket;
  std::vector<glm::mat4> bones = Pose(s);
  jacket.Step(s, bones, 1.0f / 60);
  jacket.strands[0].current[2].z = 0.3f;  // the front edges apart in depth
  jacket.strands[15].current[2].z = 0.1f;
  const JacketSim before = jacket;
  bones = Pose(s, glm::vec3(0.2f, 0.0f, 0.0f));
  for (int b = 112; b < 176; ++b) bones[static_cast<std::size_t>(b)] = glm::mat4(0.0f);
  jacket.Step(s, bones, 0.00001f);
  for (std::size_t r = 1; r < 15; ++r) EXPECT_EQ(jacket.strands[r].current, before.strands[r].current);
  EXPECT_EQ(jacket.strands[0].current[2].z, 0.3f);
  EXPECT_EQ(jacket.strands[15].current[2].z, 0.3f);
  for (int b = 112; b < 176; ++b) {
    const glm::mat4& m = bones[static_cast<std::size_t>(b)];
    EXPECT_EQ(m[3][3], 1.0f) << b;  // written
  }
  const glm::vec3 placed(bones[140][3]);
  EXPECT_EQ(placed, jacket.strands[7].current[0]);
}

TEST(JacketSimTest, ParticlesPulledIntoTheTorsoEndOnTheCapsule) {
  // Chest and waist bound where row 7 hangs, so that its targets fall onto
  // the torso's axis: every particle below the top one is pushed out and
  // ends on the capsule, whose radius runs from 0.155 at the waist end B to
  // 0.13 at the chest end T (here 1.18 above the waist).
  Skeleton s = JacketSkeleton();
  s.bindPositions[0] = glm::vec3(0.016f, 0.0f, -0.12f);
  s.bindPositions[1] = glm::vec3(0.016f, 0.25f, -0.12f);
  std::vector<glm::mat4> bones = Pose(s);
  bones[0] = glm::mat4(1.0f);
  bones[1] = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  JacketSim jacket;
  jacket.Step(s, bones, 1.0f / 60);
  const glm::vec3 b(0.0f, 0.0015f, 0.035f), t(0.0f, 1.18f, 0.02f);
  const glm::vec3 axis = t - b;
  for (int k = 1; k < 4; ++k) {
    const glm::vec3 p = jacket.strands[7].current[k];
    const float along = glm::dot(p - b, axis) / glm::dot(axis, axis);
    ASSERT_GT(along, 0.0f);
    ASSERT_LT(along, 1.0f);
    EXPECT_NEAR(glm::distance(p, b + axis * along), 0.155f + (0.13f - 0.155f) * along, 1e-5f) << "particle " << k;
  }
}

TEST(JacketSimTest, AResetPutsTheStrandsOnTheBody) {
  const Skeleton s = JacketSkeleton();
  JacketSim jacket;
  std::vector<glm::mat4> bones = Pose(s);
  jacket.Step(s, bones, 1.0f / 60);
  jacket.Reset();
  EXPECT_FALSE(jacket.built);
  EXPECT_TRUE(jacket.resetRequest);
  bones = Pose(s, glm::vec3(1.0f, 0.0f, 0.0f));  // far from the last frame
  jacket.Step(s, bones, 1.0f / 60);
  EXPECT_NEAR(jacket.strands[6].current[3].x, 1.0f + 0.082f, 0.02f);  // no swing across the metre
  EXPECT_EQ(jacket.strands[6].current[0], jacket.strands[6].previous[0]);
}

TEST(JacketSimTest, NoAllocationAfterTheBuild) {
  const Skeleton s = JacketSkeleton();
  JacketSim jacket;
  std::vector<glm::mat4> bones = Pose(s);
  jacket.Step(s, bones, 1.0f / 60);
  test::StartCountingAllocations();
  for (int i = 0; i < 20; ++i) {
    bones[0] = glm::rotate(glm::mat4(1.0f), 0.05f * i, glm::vec3(0, 1, 0));
    jacket.Step(s, bones, i % 3 == 0 ? 0.0f : 1.0f / 60);
  }
  EXPECT_EQ(test::StopCountingAllocations(), 0);
}

}  // namespace
}  // namespace hv::anim
