// The poser following the physics on the enemy test rig, a walking doll
// placed in the world: FollowBody bending the pose onto a displaced point
// body (whole, or a few nodes laid out by hand), the shortest turn between
// two directions, TakeRagdollPose against the ragdoll's own writer, and a
// doll that is blasted at the chest, gives way and springs back, the same
// in two runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/survival/poser/poser_fixture.h"
#include "game/survival/poser/survival_poser.h"
#include "game/survival/ragdoll/survival_point_body.h"
#include "game/survival/ragdoll/survival_ragdoll.h"

namespace hv::game {
namespace {

using namespace poser_test;
using survival_pose::ShortestArc;

// The doll's place in the world: turned about y and moved.
const glm::quat kFacing = Turn(0.6f, {0, 1, 0});
glm::mat4 World(const glm::vec3& at = glm::vec3(2.0f, 0.0f, -3.0f)) {
  return glm::translate(glm::mat4(1.0f), at) * glm::mat4_cast(kFacing);
}

glm::vec3 Transform(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

std::vector<glm::vec3> WorldPositions(const SurvivalPoser& poser, const glm::mat4& world) {
  std::vector<glm::vec3> out;
  for (const glm::vec3& p : poser.modelPositions) out.push_back(Transform(world, p));
  return out;
}

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

// A doll posed from the known walk, swaying.
class FollowBodyTest : public ::testing::Test {
 protected:
  FollowBodyTest() : poser_(rig_) {
    walk_.pose = KnownWalk(rig_);
    poser_.SetWalkSampler(&CopyStoredWalk, &walk_);
    Pose();
  }
  void Pose() { poser_.PoseWalker(1.0, 0.0f, glm::vec3(0.0f, 1.4f, 2.0f), glm::vec2(0.0f), 0.0f, 0.0f, 0.4f); }
  glm::vec3 Model(std::int32_t bone) const { return poser_.modelPositions[static_cast<std::size_t>(bone)]; }

  // A body with nodes for the given bones only, at their world positions
  // plus the given offsets.
  SurvivalPointBody Partial(const std::vector<std::pair<std::int32_t, glm::vec3>>& nodes) const {
    SurvivalPointBody body;
    body.nodeOfBone.assign(rig_.BoneCount(), -1);
    for (const auto& [bone, offset] : nodes) {
      SurvivalPointBody::Node n;
      n.bone = bone;
      n.position = Transform(World(), Model(bone)) + offset;
      body.nodeOfBone[static_cast<std::size_t>(bone)] = static_cast<std::int32_t>(body.nodes.size());
      body.nodes.push_back(n);
    }
    return body;
  }

  anim::Skeleton rig_ = EnemyRig();
  StoredWalk walk_;
  SurvivalPoser poser_;
};

TEST_F(FollowBodyTest, WeightOneMeetsEveryPoint) {
  SurvivalPointBody body;
  ASSERT_TRUE(body.Build(rig_, 1.0f));
  body.SetTargets(WorldPositions(poser_, World()), kFacing);
  // Every node pushed a few centimetres its own way.
  for (std::size_t i = 0; i < body.nodes.size(); ++i) {
    const float k = static_cast<float>(i);
    body.nodes[i].position += 0.05f * glm::vec3(std::sin(1.7f * k + 0.3f), std::cos(1.3f * k), std::sin(0.7f * k + 1.0f));
  }
  const glm::mat4 toModel = glm::inverse(World());
  poser_.FollowBody(body, toModel, 1.0f);

  const auto p = [&](std::int32_t bone) {
    glm::vec3 w;
    EXPECT_TRUE(body.BonePosition(bone, w));
    return Transform(toModel, w);
  };
  ExpectNear(Model(poser_.waist), p(poser_.waist), 1e-5f, "waist");
  const auto& L = poser_.limbs;
  using P = SurvivalPoser;
  const std::pair<std::int32_t, std::int32_t> aims[] = {
      {poser_.waist, poser_.spine},           {poser_.spine, poser_.chest},           {poser_.chest, poser_.neck},
      {poser_.neck, poser_.head},             {L[P::kUpperArm][0], L[P::kForearm][0]}, {L[P::kForearm][0], L[P::kHand][0]},
      {L[P::kThigh][0], L[P::kLeg][0]},       {L[P::kLeg][0], L[P::kFoot][0]},        {L[P::kFoot][0], L[P::kToe][0]},
      {L[P::kUpperArm][1], L[P::kForearm][1]}, {L[P::kForearm][1], L[P::kHand][1]},    {L[P::kThigh][1], L[P::kLeg][1]},
      {L[P::kLeg][1], L[P::kFoot][1]},        {L[P::kFoot][1], L[P::kToe][1]},
  };
  for (const auto& [a, b] : aims) {
    ExpectNear(glm::normalize(Model(b) - Model(a)), glm::normalize(p(b) - p(a)), 1e-5f,
               rig_.names[static_cast<std::size_t>(a)]);
  }
  // The head's up toward the crown.
  const glm::vec3 crown = Transform(toModel, body.CrownPosition());
  ExpectNear(poser_.ModelRotation(poser_.head) * glm::vec3(0, 1, 0), glm::normalize(crown - p(poser_.head)), 1e-5f,
             "head up");
  // The waist and the chest also take the line across the hips and the
  // shoulders: it lies in the plane of the bone's child direction and the
  // points' line.
  const auto across = [&](std::int32_t a, std::int32_t b, std::int32_t l, std::int32_t r) {
    const glm::vec3 normal = glm::normalize(glm::cross(p(b) - p(a), p(l) - p(r)));
    EXPECT_NEAR(glm::dot(normal, glm::normalize(Model(l) - Model(r))), 0.0f, 1e-5f)
        << rig_.names[static_cast<std::size_t>(a)];
  };
  across(poser_.waist, poser_.spine, L[P::kThigh][0], L[P::kThigh][1]);
  across(poser_.chest, poser_.neck, L[P::kUpperArm][0], L[P::kUpperArm][1]);
}

TEST_F(FollowBodyTest, PartWeightsAndMissingPoints) {
  const std::int32_t thigh = poser_.limbs[SurvivalPoser::kThigh][0], leg = poser_.limbs[SurvivalPoser::kLeg][0];
  const glm::vec3 legOffset(0.1f, 0.05f, 0.15f);
  const SurvivalPointBody body = Partial({{thigh, glm::vec3(0.0f)}, {leg, legOffset}});
  const glm::mat4 toModel = glm::inverse(World());
  const glm::vec3 c = Model(leg) - Model(thigh);
  const glm::vec3 target = Transform(toModel, body.nodes[1].position) - Transform(toModel, body.nodes[0].position);
  const glm::quat arc = ShortestArc(c, target);
  const anim::Pose before = poser_.pose;
  const glm::quat thighBefore = poser_.ModelRotation(thigh);
  const std::vector<glm::vec3> positionsBefore = poser_.modelPositions;

  for (float weight : {0.5f, 1.0f}) {
    SCOPED_TRACE(weight);
    poser_.pose = before;
    poser_.UpdateModelSpace();
    poser_.FollowBody(body, toModel, weight);
    // Only the thigh turns, by the weighted share of the shortest arc.
    const glm::quat expected = survival_pose::Slerp(glm::quat(1, 0, 0, 0), arc, weight) * thighBefore;
    EXPECT_NEAR(Agreement(poser_.ModelRotation(thigh), expected), 1.0f, 1e-6f);
    for (std::size_t i = 0; i < before.rotations.size(); ++i) {
      if (static_cast<std::int32_t>(i) == thigh) continue;
      EXPECT_EQ(poser_.pose.rotations[i], before.rotations[i]) << rig_.names[i];
    }
    EXPECT_TRUE(SameBytes(poser_.pose.translations, before.translations));
    const float angle = std::acos(std::clamp(glm::dot(glm::normalize(Model(leg) - Model(thigh)),
                                                      glm::normalize(target)), -1.0f, 1.0f));
    const float full = std::acos(std::clamp(glm::dot(glm::normalize(c), glm::normalize(target)), -1.0f, 1.0f));
    EXPECT_NEAR(angle, (1.0f - weight) * full, 1e-4f);
  }

  // A waist point alone: the waist moves by the weighted share, no bone
  // turns.
  const glm::vec3 waistOffset(0.2f, -0.1f, 0.05f);
  const SurvivalPointBody waistOnly = Partial({{poser_.waist, waistOffset}});
  poser_.pose = before;
  poser_.UpdateModelSpace();
  poser_.FollowBody(waistOnly, toModel, 0.5f);
  ExpectNear(Model(poser_.waist) - positionsBefore[static_cast<std::size_t>(poser_.waist)],
             0.5f * (glm::inverse(kFacing) * waistOffset), 1e-5f, "waist moved");
  EXPECT_TRUE(SameBytes(poser_.pose.rotations, before.rotations));
}

TEST_F(FollowBodyTest, NothingForNoWeightAnEmptyBodyOrAnInvalidPoser) {
  SurvivalPointBody body;
  ASSERT_TRUE(body.Build(rig_, 1.0f));
  body.SetTargets(WorldPositions(poser_, World()), kFacing);
  for (SurvivalPointBody::Node& n : body.nodes) n.position += glm::vec3(0.1f, 0.0f, 0.0f);
  const anim::Pose before = poser_.pose;
  for (float weight : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    poser_.FollowBody(body, glm::inverse(World()), weight);
    EXPECT_TRUE(SamePose(poser_.pose, before)) << weight;
  }
  poser_.FollowBody(SurvivalPointBody{}, glm::inverse(World()), 1.0f);
  EXPECT_TRUE(SamePose(poser_.pose, before));

  anim::Skeleton broken = EnemyRig();
  broken.names[At(broken, "SKL_033_LTOE")] = "SKL_999_GONE";
  SurvivalPoser invalid(broken);
  ASSERT_FALSE(invalid.valid);
  invalid.pose = KnownWalk(broken);
  const anim::Pose kept = invalid.pose;
  invalid.FollowBody(body, glm::inverse(World()), 1.0f);
  EXPECT_TRUE(SamePose(invalid.pose, kept));
}

TEST_F(FollowBodyTest, OpposedDirectionsTakeAHalfTurn) {
  // The leg's point on the far side of the thigh: the thigh turns right round.
  const std::int32_t thigh = poser_.limbs[SurvivalPoser::kThigh][1], leg = poser_.limbs[SurvivalPoser::kLeg][1];
  const glm::vec3 c = kFacing * (Model(leg) - Model(thigh));
  const SurvivalPointBody body = Partial({{thigh, glm::vec3(0.0f)}, {leg, -2.0f * c}});
  poser_.FollowBody(body, glm::inverse(World()), 1.0f);
  ExpectNear(glm::normalize(Model(leg) - Model(thigh)), -glm::normalize(glm::inverse(kFacing) * c), 1e-5f,
             "turned round");
  EXPECT_NEAR(glm::length(poser_.ModelRotation(thigh)), 1.0f, 1e-6f);
}

TEST(ShortestArcTest, Directions) {
  struct Case {
    glm::vec3 a, b;
  };
  const Case turns[] = {
      {{1, 0, 0}, {0, 1, 0}},       {{0, 0, 2}, {1, 1, 0}},     {{0.3f, -1, 0.2f}, {-0.2f, 0.5f, 1}},
      {{1, 0, 0}, {-1, 0.1f, 0}},   {{0, 1, 0}, {0.01f, 1, 0}},
  };
  for (const Case& c : turns) {
    const glm::quat q = ShortestArc(c.a, c.b);
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
    ExpectNear(q * glm::normalize(c.a), glm::normalize(c.b), 1e-5f, "turned onto b");
  }
  // Within 0.99999 of parallel: exactly no turn.
  for (const Case& c : {Case{{1, 0, 0}, {1, 0.004f, 0}}, Case{{0, 0, 3}, {0, 0, 1}}}) {
    const glm::quat q = ShortestArc(c.a, c.b);
    EXPECT_EQ(q, glm::quat(1, 0, 0, 0));
  }
  // Opposed: a half turn about an axis across a, whichever way a points.
  for (const glm::vec3& a : {glm::vec3(0, 1, 0), glm::vec3(1, 0, 0), glm::vec3(-0.95f, 0.1f, 0.3f), glm::vec3(0, 0, -2)}) {
    const glm::quat q = ShortestArc(a, -a + glm::vec3(0.0001f, 0, 0));
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-7f);
    EXPECT_NEAR(glm::dot(glm::vec3(q.x, q.y, q.z), glm::normalize(a)), 0.0f, 1e-6f);
    ExpectNear(q * glm::normalize(a), -glm::normalize(a), 1e-4f, "opposed");
  }
}

TEST(TakeRagdollPoseTest, WritesTheActiveRagdollsPose) {
  const anim::Skeleton rig = EnemyRig();
  StoredWalk walk;
  walk.pose = KnownWalk(rig);
  SurvivalPoser poser(rig);
  poser.SetWalkSampler(&CopyStoredWalk, &walk);
  poser.PoseWalker(1.0, 0.0f, glm::vec3(0.0f, 1.4f, 2.0f), glm::vec2(0.0f), 0.0f, 0.0f, 0.0f);
  const glm::mat4 world = World();

  SurvivalRagdoll ragdoll;
  const anim::Pose before = poser.pose;
  poser.TakeRagdollPose(ragdoll, world);
  EXPECT_TRUE(SamePose(poser.pose, before));

  std::vector<glm::mat4> matrices;
  poser.ModelMatrices(matrices);
  ASSERT_TRUE(ragdoll.Build(rig, matrices, world, 1.0f, glm::vec3(0.0f, 0.0f, 2.0f)));
  ragdoll.SetFall(glm::vec3(1, 0, 0), true);
  for (int i = 0; i < 20; ++i) ragdoll.Step(1.0f / 60.0f, [](const glm::vec3&) { return 0.0f; }, {});

  anim::Pose expected = poser.pose;
  ragdoll.WriteLocalPose(rig, world, poser.scales, expected);
  ASSERT_FALSE(SamePose(expected, before));
  poser.TakeRagdollPose(ragdoll, world);
  EXPECT_TRUE(SamePose(poser.pose, expected));
  // The model space follows the new pose.
  const std::vector<glm::vec3> written = poser.modelPositions;
  poser.UpdateModelSpace();
  EXPECT_TRUE(SameBytes(poser.modelPositions, written));

  anim::Skeleton broken = EnemyRig();
  broken.names[At(broken, "SKL_001_SPINE")] = "SKL_999_GONE";
  SurvivalPoser invalid(broken);
  invalid.pose = KnownWalk(broken);
  const anim::Pose kept = invalid.pose;
  invalid.TakeRagdollPose(ragdoll, world);
  EXPECT_TRUE(SamePose(invalid.pose, kept));
}

// A doll walking at 1.2 m/s along its facing, its point body fed and stepped
// every 60 Hz tick as the night does, blasted at the chest at 3 m/s sideways
// half a second in.
struct BlastRun {
  std::vector<glm::mat4> skins;     // every tick's skinning matrices
  std::vector<float> chestGiveWay;  // per tick after the blast: posed chest minus animated, along the push
  std::vector<float> offsets;       // per tick after the blast: maxOffset
  float offsetBefore = 0.0f;        // largest maxOffset before the blast
};

BlastRun RunBlast() {
  const anim::Skeleton rig = EnemyRig();
  StoredWalk walk;
  walk.pose = KnownWalk(rig);
  SurvivalPoser poser(rig);
  poser.SetWalkSampler(&CopyStoredWalk, &walk);
  SurvivalPointBody body;
  const SurvivalRagdoll::GroundHeightFn flat = [](const glm::vec3&) { return 0.0f; };
  const glm::vec3 push = kFacing * glm::vec3(1.0f, 0.0f, 0.0f);
  const glm::vec3 heading = kFacing * glm::vec3(0.0f, 0.0f, 1.0f);
  const float dt = 1.0f / 60.0f;
  const int blastTick = 30;
  BlastRun run;
  std::vector<glm::mat4> skin;
  for (int tick = 0; tick < blastTick + 120; ++tick) {
    const glm::mat4 world = World(glm::vec3(2.0f, 0.0f, -3.0f) + heading * (1.2f * dt * static_cast<float>(tick)));
    poser.PoseWalker(0.5 * tick * dt, 0.0f, glm::vec3(0.0f, 1.4f, 2.0f), glm::vec2(0.0f), 0.0f, 0.0f, 0.0f);
    const glm::vec3 animatedChest = Transform(world, poser.modelPositions[static_cast<std::size_t>(poser.chest)]);
    if (body.nodes.empty() && !body.Build(rig, 1.0f)) return run;
    body.SetTargets(WorldPositions(poser, world), kFacing);
    if (tick == blastTick) {
      glm::vec3 chest;
      body.BonePosition(poser.chest, chest);
      body.Blast(chest, 3.0f * push, 0.6f);
    }
    body.Step(dt, flat);
    if (body.maxOffset > 0.004f) poser.FollowBody(body, glm::inverse(world), 1.0f);
    poser.SkinMatrices(skin);
    run.skins.insert(run.skins.end(), skin.begin(), skin.end());
    const glm::vec3 posedChest = Transform(world, poser.modelPositions[static_cast<std::size_t>(poser.chest)]);
    if (tick < blastTick) {
      run.offsetBefore = std::max(run.offsetBefore, body.maxOffset);
    } else {
      run.chestGiveWay.push_back(glm::dot(posedChest - animatedChest, push));
      run.offsets.push_back(body.maxOffset);
    }
  }
  return run;
}

TEST(FollowBodyRunTest, ABlastedDollGivesWayAndSpringsBackTheSameEveryRun) {
  const BlastRun run = RunBlast();
  ASSERT_EQ(run.offsets.size(), 120u);
  // Walking along, the body keeps to its targets: the pose is not followed.
  EXPECT_LT(run.offsetBefore, 0.004f);
  // Within 0.1 s the posed chest has moved toward the push.
  float most = 0.0f;
  for (int i = 0; i < 6; ++i) most = std::max(most, run.chestGiveWay[static_cast<std::size_t>(i)]);
  EXPECT_GT(most, 0.01f);
  for (int i = 0; i < 6; ++i) EXPECT_GE(run.chestGiveWay[static_cast<std::size_t>(i)], 0.0f) << i;
  // Within 1.5 s it has sprung back.
  EXPECT_GT(run.offsets[3], 0.004f);
  EXPECT_LT(run.offsets[89], 0.004f);
  EXPECT_LT(run.offsets.back(), 0.004f);

  const BlastRun again = RunBlast();
  EXPECT_TRUE(SameBytes(run.skins, again.skins));
}

}  // namespace
}  // namespace hv::game
