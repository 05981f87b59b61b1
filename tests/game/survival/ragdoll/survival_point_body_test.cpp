// The survival point body on the enemy test rig's walk pose, placed in the
// world: the node and link tables, the queries, target setting with the
// crown rule, sub-steps against a hand integration, a spring against the
// analytic damped oscillator, blasts, the floor, and link relaxation on
// small bodies laid out by hand.
#include "game/survival/ragdoll/survival_point_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/survival/ragdoll/ragdoll_fixture.h"

namespace hv::game {
namespace {

using namespace ragdoll_test;
using Node = SurvivalPointBody::Node;
using Link = SurvivalPointBody::Link;

// The rig's walk pose placed in the world by `model`: one position per bone.
std::vector<glm::vec3> WorldBones(const anim::Skeleton& s, const glm::mat4& model) {
  const std::vector<glm::mat4> m = ModelPose(s, WalkPose(s));
  std::vector<glm::vec3> out;
  for (const glm::mat4& b : m) out.push_back(glm::vec3(model * b[3]));
  return out;
}

const glm::quat kPlacedTurn = Turn(0.7f, glm::vec3(0.2f, 1.0f, 0.1f));

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

bool SameNodes(const SurvivalPointBody& a, const SurvivalPointBody& b) {
  return a.nodes.size() == b.nodes.size() &&
         (a.nodes.empty() || std::memcmp(a.nodes.data(), b.nodes.data(), a.nodes.size() * sizeof(Node)) == 0);
}

// A body of loose nodes, ready, each on its own target and at rest.
SurvivalPointBody Loose(const std::vector<glm::vec3>& at) {
  SurvivalPointBody body;
  for (const glm::vec3& p : at) {
    Node n;
    n.position = n.target = n.previousTarget = p;
    body.nodes.push_back(n);
  }
  body.ready = true;
  return body;
}

struct NodeRow {
  const char* bone;
  float mass, radius, frequency;
};
const NodeRow kNodes[20] = {
    {"SKL_000_WAIST", 11, 0.14f, 5.0f},   {"SKL_001_SPINE", 9, 0.13f, 3.2f},   {"SKL_002_CHEST", 11, 0.15f, 2.6f},
    {"SKL_003_NECK", 2, 0.06f, 2.6f},     {"SKL_004_HEAD", 4.5f, 0.11f, 2.2f}, {nullptr, 1, 0.08f, 2.2f},
    {"SKL_011_LUARM", 2.5f, 0.06f, 3.0f}, {"SKL_012_LFARM", 1.8f, 0.05f, 2.7f}, {"SKL_013_LHAND", 0.6f, 0.05f, 2.4f},
    {"SKL_021_RUARM", 2.5f, 0.06f, 3.0f}, {"SKL_022_RFARM", 1.8f, 0.05f, 2.7f}, {"SKL_023_RHAND", 0.6f, 0.05f, 2.4f},
    {"SKL_030_LTHIGH", 8, 0.09f, 6.5f},   {"SKL_031_LLEG", 4, 0.06f, 8.0f},    {"SKL_032_LFOOT", 1.2f, 0.05f, 10.0f},
    {"SKL_033_LTOE", 0.4f, 0.035f, 10.0f}, {"SKL_040_RTHIGH", 8, 0.09f, 6.5f}, {"SKL_041_RLEG", 4, 0.06f, 8.0f},
    {"SKL_042_RFOOT", 1.2f, 0.05f, 10.0f}, {"SKL_043_RTOE", 0.4f, 0.035f, 10.0f},
};

// 'o' ordinary (value: stiffness), 'n' minimum (value: factor), 'x'
// maximum (value: rest before scaling).
struct LinkRow {
  int a, b;
  char kind;
  float value;
};
const LinkRow kLinks[45] = {
    {1, 0, 'o', 1},      {2, 1, 'o', 1},      {3, 2, 'o', 1},      {4, 3, 'o', 1},      {5, 4, 'o', 1},
    {5, 3, 'o', 1},      {6, 2, 'o', 1},      {7, 6, 'o', 1},      {8, 7, 'o', 1},      {12, 0, 'o', 1},
    {13, 12, 'o', 1},    {14, 13, 'o', 1},    {15, 14, 'o', 1},    {12, 14, 'n', 0.55f}, {6, 8, 'n', 0.35f},
    {0, 14, 'n', 0.5f},  {9, 2, 'o', 1},      {10, 9, 'o', 1},     {11, 10, 'o', 1},    {16, 0, 'o', 1},
    {17, 16, 'o', 1},    {18, 17, 'o', 1},    {19, 18, 'o', 1},    {16, 18, 'n', 0.55f}, {9, 11, 'n', 0.35f},
    {0, 18, 'n', 0.5f},  {0, 12, 'o', 1},     {0, 16, 'o', 1},     {1, 12, 'o', 1},     {1, 16, 'o', 1},
    {12, 16, 'o', 1},    {2, 6, 'o', 1},      {2, 9, 'o', 1},      {3, 6, 'o', 1},      {3, 9, 'o', 1},
    {6, 9, 'o', 1},      {0, 2, 'o', 0.35f},  {12, 6, 'o', 0.2f},  {16, 9, 'o', 0.2f},  {12, 9, 'o', 0.15f},
    {16, 6, 'o', 0.15f}, {4, 2, 'o', 0.3f},   {0, 4, 'n', 0.7f},   {14, 18, 'x', 0.85f}, {13, 17, 'x', 0.6f},
};

TEST(SurvivalPointBodyBuildTest, NodesLinksAndIndices) {
  const anim::Skeleton rig = EnemyRig();
  SurvivalPointBody body;
  EXPECT_EQ(body.headNode, -1);
  EXPECT_EQ(body.crownNode, -1);
  EXPECT_EQ(body.rootNode, -1);
  EXPECT_EQ(body.scale, 1.0f);
  const float scale = 1.3f;
  ASSERT_TRUE(body.Build(rig, scale));
  EXPECT_FALSE(body.ready);
  EXPECT_EQ(body.scale, scale);
  ASSERT_EQ(body.nodes.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    const Node& n = body.nodes[i];
    const NodeRow& e = kNodes[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(n.bone, e.bone ? rig.FindBone(e.bone) : -1);
    EXPECT_FLOAT_EQ(n.inverseMass, 1.0f / e.mass);
    EXPECT_FLOAT_EQ(n.radius, e.radius * scale);
    EXPECT_EQ(n.frequency, e.frequency);
  }
  ASSERT_EQ(body.links.size(), 45u);
  for (std::size_t i = 0; i < 45; ++i) {
    const Link& l = body.links[i];
    const LinkRow& e = kLinks[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(l.a, e.a);
    EXPECT_EQ(l.b, e.b);
    EXPECT_EQ(l.minOnly, e.kind == 'n' ? 1 : 0);
    EXPECT_EQ(l.maxOnly, e.kind == 'x' ? 1 : 0);
    EXPECT_EQ(l.unmeasured, e.kind == 'x' ? 0 : 1);
    EXPECT_FLOAT_EQ(l.stiffness, e.kind == 'o' ? e.value : 1.0f);
    EXPECT_FLOAT_EQ(l.rest, e.kind == 'o' ? 0.0f : (e.kind == 'n' ? e.value : e.value * scale));
  }
  EXPECT_EQ(body.headNode, 4);
  EXPECT_EQ(body.crownNode, 5);
  EXPECT_EQ(body.rootNode, 0);
  ASSERT_EQ(body.nodeOfBone.size(), rig.BoneCount());
  for (std::size_t b = 0; b < rig.BoneCount(); ++b) {
    int expected = -1;
    for (int i = 0; i < 20; ++i)
      if (kNodes[i].bone && rig.FindBone(kNodes[i].bone) == static_cast<int>(b)) expected = i;
    EXPECT_EQ(body.nodeOfBone[b], expected) << rig.names[b];
    EXPECT_EQ(body.NodeOfBone(static_cast<int>(b)), expected);
  }
}

TEST(SurvivalPointBodyBuildTest, AMissingBoneLeavesNoNodes) {
  for (const char* bone : {"SKL_000_WAIST", "SKL_004_HEAD", "SKL_023_RHAND", "SKL_043_RTOE"}) {
    anim::Skeleton rig = EnemyRig();
    Rename(rig, bone, "SKL_999_GONE");
    SurvivalPointBody body;
    ASSERT_TRUE(body.Build(EnemyRig(), 1.0f));
    EXPECT_FALSE(body.Build(rig, 1.0f)) << bone;
    EXPECT_TRUE(body.nodes.empty()) << bone;
    EXPECT_FALSE(body.ready);
    // Nothing to step or push, and no bone position to read.
    body.Step(1.0f / 60.0f, {});
    glm::vec3 out(7.0f);
    EXPECT_FALSE(body.BonePosition(0, out));
    EXPECT_EQ(out, glm::vec3(7.0f));
  }
  // A finger or help bone is not in the table: its absence is fine.
  anim::Skeleton rig = EnemyRig();
  Rename(rig, "SKL_200_LKNEE_HELP", "SKL_200_X");
  SurvivalPointBody body;
  EXPECT_TRUE(body.Build(rig, 1.0f));
}

TEST(SurvivalPointBodyQueryTest, BoneCrownAndRoot) {
  SurvivalPointBody fresh;
  EXPECT_EQ(fresh.CrownPosition(), glm::vec3(0.0f));
  EXPECT_EQ(fresh.RootPosition(), glm::vec3(0.0f));
  EXPECT_EQ(fresh.NodeOfBone(0), -1);

  const anim::Skeleton rig = EnemyRig();
  SurvivalPointBody body;
  ASSERT_TRUE(body.Build(rig, 1.0f));
  const std::vector<glm::vec3> world = WorldBones(rig, Placed());
  body.SetTargets(world, kPlacedTurn);
  for (int bone : {-1, -100, static_cast<int>(rig.BoneCount()), 1000}) EXPECT_EQ(body.NodeOfBone(bone), -1) << bone;

  const int chest = rig.FindBone("SKL_002_CHEST");
  glm::vec3 out(0.0f);
  ASSERT_TRUE(body.BonePosition(chest, out));
  EXPECT_EQ(out, world[static_cast<std::size_t>(chest)]);
  // A finger has no node, nor does a bone outside the skeleton.
  for (int bone : {rig.FindBone("SKL_101_LF10"), -1, 500}) {
    glm::vec3 kept(3.0f, 4.0f, 5.0f);
    EXPECT_FALSE(body.BonePosition(bone, kept)) << bone;
    EXPECT_EQ(kept, glm::vec3(3.0f, 4.0f, 5.0f));
  }
  EXPECT_EQ(body.RootPosition(), world[static_cast<std::size_t>(rig.FindBone("SKL_000_WAIST"))]);
  EXPECT_EQ(body.CrownPosition(), body.nodes[5].position);
}

TEST(SurvivalPointBodyTargetsTest, FirstCallPlacesAndMeasuresLaterCallsRemeasureOrdinaryLinks) {
  const anim::Skeleton rig = EnemyRig();
  const float scale = 1.2f;
  SurvivalPointBody body;
  ASSERT_TRUE(body.Build(rig, scale));
  const std::vector<glm::vec3> world = WorldBones(rig, PlacedScaled());
  body.SetTargets(world, kPlacedTurn);
  ASSERT_TRUE(body.ready);

  const glm::vec3 head = world[static_cast<std::size_t>(rig.FindBone("SKL_004_HEAD"))];
  const glm::vec3 crown = head + kPlacedTurn * glm::vec3(0.0f, 0.18f * scale, 0.0f);
  for (std::size_t i = 0; i < 20; ++i) {
    const Node& n = body.nodes[i];
    const glm::vec3 expected = i == 5 ? crown : world[static_cast<std::size_t>(n.bone)];
    EXPECT_EQ(n.target, expected) << i;
    EXPECT_EQ(n.previousTarget, expected) << i;
    EXPECT_EQ(n.position, expected) << i;
    EXPECT_EQ(n.velocity, glm::vec3(0.0f)) << i;
  }
  const auto distance = [&body](const Link& l) {
    return glm::length(body.nodes[static_cast<std::size_t>(l.b)].target -
                       body.nodes[static_cast<std::size_t>(l.a)].target);
  };
  for (std::size_t i = 0; i < 45; ++i) {
    const Link& l = body.links[i];
    const LinkRow& e = kLinks[i];
    const float expected = e.kind == 'o' ? distance(l) : e.kind == 'n' ? e.value * distance(l) : e.value * scale;
    EXPECT_FLOAT_EQ(l.rest, expected) << i;
    // Only a minimum link's factor is used up by its first measurement.
    EXPECT_EQ(l.unmeasured, e.kind == 'o' ? 1 : 0) << i;
  }
  const std::vector<Link> first = body.links;

  // A second call: the legs spread, the body moved on. Positions and speeds
  // stay; the old targets become the previous ones.
  std::vector<glm::vec3> moved = world;
  for (glm::vec3& p : moved) p += glm::vec3(0.3f, 0.0f, -0.1f);
  moved[static_cast<std::size_t>(rig.FindBone("SKL_032_LFOOT"))] += glm::vec3(0.25f, 0.1f, 0.2f);
  body.nodes[7].velocity = glm::vec3(1.0f, 2.0f, 3.0f);
  body.SetTargets(moved, kPlacedTurn);
  for (std::size_t i = 0; i < 20; ++i) {
    const Node& n = body.nodes[i];
    EXPECT_EQ(n.previousTarget, i == 5 ? crown : world[static_cast<std::size_t>(n.bone)]) << i;
    EXPECT_EQ(n.position, n.previousTarget) << i;
  }
  EXPECT_EQ(body.nodes[7].velocity, glm::vec3(1.0f, 2.0f, 3.0f));
  for (std::size_t i = 0; i < 45; ++i) {
    const Link& l = body.links[i];
    if (kLinks[i].kind == 'o') {
      EXPECT_FLOAT_EQ(l.rest, distance(l)) << i;
    } else {
      EXPECT_EQ(l.rest, first[i].rest) << i;
    }
  }
  // The foot's links were re-measured: 13-14 is longer now.
  EXPECT_NE(body.links[11].rest, first[11].rest);
}

TEST(SurvivalPointBodyTargetsTest, AShortListUsesTheCrownRule) {
  const anim::Skeleton rig = EnemyRig();
  SurvivalPointBody body;
  ASSERT_TRUE(body.Build(rig, 1.0f));
  // The list ends after the thighs' first bone: the left leg, foot and toe
  // and everything on the right past index 16 fall back to the crown.
  std::vector<glm::vec3> world = WorldBones(rig, Placed());
  world.resize(15);
  const glm::quat q = Turn(0.4f, {0, 0, 1});
  body.SetTargets(world, q);
  const glm::vec3 crown = world[4] + q * glm::vec3(0.0f, 0.18f, 0.0f);
  for (std::size_t i = 0; i < 20; ++i) {
    const std::int32_t bone = body.nodes[i].bone;
    const bool inList = bone >= 0 && bone < 15;
    EXPECT_EQ(body.nodes[i].target, inList ? world[static_cast<std::size_t>(bone)] : crown) << i;
  }
  // A list without the head: the crown and the nodes past the list go to
  // the origin rather than reading past the list.
  body.SetTargets(std::vector<glm::vec3>(3, glm::vec3(1.0f)), q);
  EXPECT_EQ(body.nodes[5].target, glm::vec3(0.0f));
  EXPECT_EQ(body.nodes[19].target, glm::vec3(0.0f));
  EXPECT_EQ(body.nodes[0].target, glm::vec3(1.0f));
}

// One node's step as written out by hand: n sub-steps toward a fixed target
// with no links and no floor.
glm::vec3 HandStep(Node n, int steps, float dt) {
  const float h = dt / static_cast<float>(steps);
  const float w = glm::two_pi<float>() * n.frequency;
  for (int s = 0; s < steps; ++s) {
    const glm::vec3 start = n.position;
    n.velocity += (-w * w * (n.position - n.target) - 1.1f * w * n.velocity) * h;
    n.velocity *= std::exp(-0.4f * h);
    n.position += n.velocity * h;
    n.velocity = (n.position - start) / h;
  }
  return n.position;
}

TEST(SurvivalPointBodyStepTest, SubStepsAndWhenNothingHappens) {
  struct Case {
    float dt;
    int steps;
  };
  for (const Case& c : {Case{1.0f / 60.0f, 4}, Case{0.1f, 12}, Case{1.0f / 240.0f, 1}, Case{0.001f, 1},
                        Case{0.005f, 2}, Case{1.0f / 30.0f, 8}, Case{0.25f, 12}}) {
    SCOPED_TRACE(c.dt);
    EXPECT_EQ(SurvivalPointBody::SubSteps(c.dt), c.steps);
    SurvivalPointBody body = Loose({glm::vec3(0.0f)});
    body.nodes[0].position = glm::vec3(0.05f, -0.02f, 0.01f);
    const Node start = body.nodes[0];
    const glm::vec3 expected = HandStep(start, c.steps, c.dt);
    body.Step(c.dt, {});
    ExpectNear(body.nodes[0].position, expected, 1e-7f, "stepped");
    EXPECT_FLOAT_EQ(body.maxOffset, glm::length(body.nodes[0].position));
    // One sub-step more lands measurably elsewhere, so the count is seen.
    if (c.steps < 12) {
      EXPECT_GT(glm::length(HandStep(start, c.steps + 1, c.dt) - expected), 1e-6f);
    }
  }
  EXPECT_EQ(SurvivalPointBody::SubSteps(std::nanf("")), 1);

  SurvivalPointBody body = Loose({glm::vec3(1.0f), glm::vec3(2.0f)});
  body.nodes[0].position = glm::vec3(1.5f);
  body.nodes[1].velocity = glm::vec3(0.3f);
  const SurvivalPointBody before = body;
  for (float dt : {0.0f, -0.1f, std::nanf("")}) {
    body.Step(dt, {});
    EXPECT_TRUE(SameNodes(body, before)) << dt;
  }
  body.ready = false;
  body.Step(1.0f / 60.0f, {});
  EXPECT_TRUE(SameNodes(body, before));
  SurvivalPointBody empty;
  empty.ready = true;
  empty.Step(1.0f / 60.0f, {});
  EXPECT_EQ(empty.maxOffset, 0.0f);
}

TEST(SurvivalPointBodyStepTest, StillTargetsHoldAndMovingTargetsAreFollowed) {
  const anim::Skeleton rig = EnemyRig();
  SurvivalPointBody body;
  ASSERT_TRUE(body.Build(rig, 1.0f));
  std::vector<glm::vec3> world = WorldBones(rig, Placed());
  body.SetTargets(world, kPlacedTurn);
  const SurvivalPointBody placed = body;
  const auto flat = [](const glm::vec3&) { return 0.0f; };
  for (int tick = 0; tick < 600; ++tick) {
    body.SetTargets(world, kPlacedTurn);
    body.Step(1.0f / 60.0f, flat);
  }
  // No gravity and no spring force on a node at its target: exactly still.
  EXPECT_TRUE(SameNodes(body, placed));
  EXPECT_EQ(body.maxOffset, 0.0f);

  // Walking on at 1.4 m/s with a slow turn: each node rides along.
  glm::vec3 at(0.0f);
  for (int tick = 0; tick < 240; ++tick) {
    at += glm::vec3(1.4f / 60.0f, 0.0f, -0.3f / 60.0f);
    std::vector<glm::vec3> moved = WorldBones(rig, glm::translate(glm::mat4(1.0f), at) * Placed());
    body.SetTargets(moved, kPlacedTurn);
    body.Step(1.0f / 60.0f, flat);
    ASSERT_LT(body.maxOffset, 1e-3f) << tick;
  }
}

TEST(SurvivalPointBodyStepTest, ASpringFollowsTheDampedOscillator) {
  // One 3 Hz node, no links, 5 cm from a fixed target: x'' + c x' + w^2 x =
  // 0 with c = 1.1 w (a damping ratio of 0.55) plus the 0.4 /s drag.
  SurvivalPointBody body = Loose({glm::vec3(0.0f, 1.0f, 0.0f)});
  body.nodes[0].frequency = 3.0f;
  const float x0 = 0.05f;
  body.nodes[0].position.x = x0;
  const double w = 2.0 * glm::pi<double>() * 3.0;
  const double beta = 0.5 * (1.1 * w + 0.4);
  const double wd = std::sqrt(w * w - beta * beta);
  double worst = 0.0;
  for (int tick = 1; tick <= 60; ++tick) {
    body.Step(1.0f / 60.0f, {});
    const double t = tick / 60.0;
    const double x = x0 * std::exp(-beta * t) * (std::cos(wd * t) + beta / wd * std::sin(wd * t));
    worst = std::max(worst, std::fabs(body.nodes[0].position.x - x));
    EXPECT_EQ(body.nodes[0].position.y, 1.0f);
  }
  // The sub-step integrator (four semi-implicit sub-steps of 1/240 s, the
  // drag, the velocity rebuilt from the position) lags the exact solution
  // by 3.09 % of the start offset at the first swing through the target, at
  // every tick length from 1/240 s to 1/60 s; the bar stands just above.
  EXPECT_LT(worst, 0.035 * x0);
}

TEST(SurvivalPointBodyBlastTest, FalloffAndReadiness) {
  const anim::Skeleton rig = EnemyRig();
  SurvivalPointBody body;
  ASSERT_TRUE(body.Build(rig, 1.0f));
  const glm::vec3 dv(3.0f, 0.5f, -1.0f);
  body.Blast(glm::vec3(0.0f), dv, 100.0f);
  for (const Node& n : body.nodes) EXPECT_EQ(n.velocity, glm::vec3(0.0f));

  body.SetTargets(WorldBones(rig, Placed()), kPlacedTurn);
  const glm::vec3 centre = body.nodes[2].position + glm::vec3(0.05f, 0.0f, 0.0f);
  const float r = 0.5f;
  body.Blast(centre, dv, r);
  int pushed = 0;
  for (std::size_t i = 0; i < body.nodes.size(); ++i) {
    const float d = glm::length(centre - body.nodes[i].position);
    const float f = d < r ? (1.0f - d / r) * (1.0f - d / r) : 0.0f;
    ExpectNear(body.nodes[i].velocity, f * dv, 1e-6f, std::to_string(i));
    pushed += d < r;
  }
  EXPECT_GT(pushed, 2);
  EXPECT_LT(pushed, 20);
}

TEST(SurvivalPointBodyFloorTest, PutBackOnTheFloorWithCappedRiseAndSlide) {
  const float h = 1.0f / 240.0f;
  const auto ground = [](const glm::vec3&) { return 0.9f; };
  // Driven down fast: put on ground + radius, rising no faster than 1.5 m/s,
  // its sideways speed slowed by exp(-14 h).
  {
    SurvivalPointBody body = Loose({glm::vec3(0.0f, 1.0f, 0.0f)});
    body.nodes[0].position.y = 0.96f;
    body.nodes[0].velocity = glm::vec3(2.0f, -8.0f, -1.0f);
    Node free = body.nodes[0];
    const glm::vec3 start = free.position;
    const float w = glm::two_pi<float>() * free.frequency;
    free.velocity += (-w * w * (free.position - free.target) - 1.1f * w * free.velocity) * h;
    free.velocity *= std::exp(-0.4f * h);
    free.position += free.velocity * h;
    ASSERT_LT(free.position.y, 0.95f);
    body.Step(h, ground);
    const Node& n = body.nodes[0];
    EXPECT_FLOAT_EQ(n.position.y, 0.95f);
    EXPECT_FLOAT_EQ(n.position.x, free.position.x);
    EXPECT_EQ(n.velocity.y, 0.0f);
    EXPECT_NEAR(n.velocity.x, (free.position.x - start.x) / h * std::exp(-14.0f * h), 1e-3f);
    EXPECT_NEAR(n.velocity.z, (free.position.z - start.z) / h * std::exp(-14.0f * h), 1e-3f);
  }
  // Found deep below the floor: lifted onto it, but rising at 1.5 m/s only.
  {
    SurvivalPointBody body = Loose({glm::vec3(0.0f, 1.0f, 0.0f)});
    body.nodes[0].position.y = 0.5f;
    body.Step(h, ground);
    EXPECT_FLOAT_EQ(body.nodes[0].position.y, 0.95f);
    EXPECT_EQ(body.nodes[0].velocity.y, 1.5f);
  }
  // A target below the ground is honoured: the floor is never above it.
  {
    SurvivalPointBody body = Loose({glm::vec3(0.0f, 0.5f, 0.0f)});
    body.Step(1.0f / 60.0f, ground);
    EXPECT_EQ(body.nodes[0].position, glm::vec3(0.0f, 0.5f, 0.0f));
    body.nodes[0].position.y = 0.4f;
    body.Step(h, ground);
    EXPECT_FLOAT_EQ(body.nodes[0].position.y, 0.5f);
  }
}

TEST(SurvivalPointBodyRelaxTest, LinkKinds) {
  struct Case {
    const char* what;
    float length;  // the nodes' distance along x
    std::uint8_t minOnly, maxOnly;
    float rest, stiffness;
    bool acts;
  };
  const Case cases[] = {
      {"ordinary, stretched", 2.0f, 0, 0, 1.0f, 1.0f, true},
      {"ordinary, squeezed", 0.5f, 0, 0, 1.0f, 1.0f, true},
      {"minimum, shorter than rest", 0.5f, 1, 0, 1.0f, 1.0f, true},
      {"minimum, longer than rest", 2.0f, 1, 0, 1.0f, 1.0f, false},
      {"maximum, longer than rest", 2.0f, 0, 1, 1.0f, 1.0f, true},
      {"maximum, shorter than rest", 0.5f, 0, 1, 1.0f, 1.0f, false},
      {"coincident", 0.0f, 0, 0, 1.0f, 1.0f, false},
      {"soft", 2.0f, 0, 0, 1.0f, 0.35f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurvivalPointBody body = Loose({glm::vec3(0.0f), glm::vec3(c.length, 0.0f, 0.0f)});
    body.nodes[1].inverseMass = 1.0f / 3.0f;  // b three times as heavy
    Link l;
    l.a = 0;
    l.b = 1;
    l.rest = c.rest;
    l.stiffness = c.stiffness;
    l.minOnly = c.minOnly;
    l.maxOnly = c.maxOnly;
    body.links.push_back(l);
    body.Relax();
    const float a = body.nodes[0].position.x, b = body.nodes[1].position.x;
    if (!c.acts) {
      EXPECT_EQ(a, 0.0f);
      EXPECT_EQ(b, c.length);
      continue;
    }
    // Each of four passes corrects `stiffness` of the error left; a takes
    // three quarters of each correction, b one quarter.
    const float left = std::pow(1.0f - c.stiffness, 4.0f) * (c.length - c.rest);
    EXPECT_NEAR(b - a, c.rest + left, 1e-5f);
    EXPECT_NEAR(a, 0.75f * (c.length - c.rest - left), 1e-5f);
    EXPECT_EQ(body.nodes[0].position.y, 0.0f);
  }
  // Weightless nodes are not moved.
  SurvivalPointBody body = Loose({glm::vec3(0.0f), glm::vec3(2.0f, 0.0f, 0.0f)});
  body.nodes[0].inverseMass = body.nodes[1].inverseMass = 0.0f;
  body.links.push_back(Link{0, 1, 1.0f, 1.0f, 0, 0, 0});
  body.Relax();
  EXPECT_EQ(body.nodes[1].position.x, 2.0f);
}

}  // namespace
}  // namespace hv::game
