// The rig simulation: set-up against a skeleton, the sub-steps and resets
// of a step, the delayed hand-over to the bones, moving as wind, contacts
// and the joint solver.
#include "game/sim/sim_rigid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "formats/entity/zelk2.h"
#include "formats/sim/sim_rig.h"
#include "game/sim/sim_math.h"
#include "support/alloc/alloc_counter.h"
#include "support/formats/log_capture.h"
#include "support/formats/sim_writer.h"

namespace hv::anim {
namespace {

// Exercises the rigid-body simulation on small hand-made models with numbers that can be worked
// out on paper. Set-up tests call Setup and read the arrays it fills; step tests mostly go through
// Model, whose first Step on a fresh model resets the bodies, so sub-steps begin with the second.
// Solver tests fill a SimRigid's parallel arrays by hand through TwoBodies and Joint and then call
// single solver phases. Body indices are shared by rig.bodies, valid, current and the joints, so
// the expected values depend on KEY, DYN1 and DYN2 staying 0, 1 and 2.
constexpr float kPi = 3.14159265358979f;

glm::mat4 At(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }

// ROOT at the origin; KEY at 1.0 up; DYN1, DYN2 and LEAF hanging below KEY;
// OTHER beside the root, under no simulated bone.
Skeleton MakeSkeleton() {
  Skeleton s;
  s.names = {"ROOT", "KEY", "DYN1", "DYN2", "LEAF", "OTHER"};
  s.parents = {-1, 0, 1, 2, 3, 0};
  // Positions are in model space, not relative to the parent; the loop below derives the relative
  // offsets from them.
  s.bindPositions = {glm::vec3(0.0f), glm::vec3(0, 1.0f, 0), glm::vec3(0, 0.8f, 0), glm::vec3(0, 0.6f, 0),
                     glm::vec3(0, 0.5f, 0), glm::vec3(0.3f, 0, 0)};
  for (std::size_t i = 0; i < s.names.size(); ++i) {
    // Reads bindPositions rather than the offsets built so far, so the order of the bones does not
    // matter. DYN1 gets 0.8 - 1.0 = -0.2 in y.
    const glm::vec3 parent = s.parents[i] < 0 ? glm::vec3(0.0f) : s.bindPositions[static_cast<std::size_t>(s.parents[i])];
    s.bindOffsets.push_back(s.bindPositions[i] - parent);
  }
  return s;
}

// The matrices hold translations without rotation, so in the bind pose a body's local axes line up
// with the model's.
std::vector<glm::mat4> BindMatrices(const Skeleton& s) {
  std::vector<glm::mat4> m;
  for (const glm::vec3& p : s.bindPositions) m.push_back(At(p));
  return m;
}

// For shape type 0 the x of shapeSize is the radius, here 0.03. No parent or constraint is set, so
// a dynamic body stays without a joint until the caller links it.
SimBody Body(const std::string& bone, bool dynamic, const glm::vec3& at) {
  SimBody b;
  b.boneName = bone;
  b.dynamic = dynamic;
  b.defaultPosition = at;
  b.shapeType = 0;
  b.shapeSize = glm::vec3(0.03f, 0.0f, 0.0f);
  return b;
}

// A keyframed KEY body (a capsule) with the DYN1-DYN2 chain hanging from it.
SimRig MakeChain() {
  SimRig rig;
  rig.name = "chain.sim";
  SimBody key = Body("KEY", false, glm::vec3(0, 1.0f, 0));
  key.shapeType = 5;
  key.shapeSize = glm::vec3(0.05f, 0.05f, 0.0f);
  key.collisionId = 1;
  rig.bodies = {key, Body("DYN1", true, glm::vec3(0, 0.8f, 0)), Body("DYN2", true, glm::vec3(0, 0.6f, 0))};
  // The parent is an index into rig.bodies and the constraint an index into rig.constraints, so
  // inserting a body or constraint earlier means renumbering these links, bodyA, bodyB and the
  // order.
  rig.bodies[1].parent = 0;
  rig.bodies[1].constraint = 0;
  rig.bodies[2].parent = 1;
  rig.bodies[2].constraint = 1;
  SimConstraint c0, c1;
  c0.bodyA = 1;
  c0.bodyB = 0;
  // Each pivot lies halfway between its two bodies: 0.9 between 1.0 and 0.8. That puts it 0.1
  // above the child and 0.1 below the parent, the values the set-up test expects.
  c0.pivot = glm::vec3(0, 0.9f, 0);
  c1.bodyA = 2;
  c1.bodyB = 1;
  c1.pivot = glm::vec3(0, 0.7f, 0);
  rig.constraints = {c0, c1};
  rig.order = {1, 2};
  return rig;
}

struct Model {
  Skeleton skeleton = MakeSkeleton();
  SimRig rig = MakeChain();
  SimRigid sim;
  // Initialised from skeleton, which therefore has to be declared before it.
  std::vector<glm::mat4> bones = BindMatrices(skeleton);
  glm::mat4 world{1.0f};
  bool Step(float dt, const glm::vec3& wind = glm::vec3(0.0f)) {
    // The simulation writes its result into the same matrices, so they are put back to the bind
    // pose first; otherwise one step's output would be the next step's animated input.
    bones = BindMatrices(skeleton);
    return sim.Step(rig, skeleton, bones, world, dt, wind);
  }
};

// Losing KEY's bone also removes DYN1, whose parent it is, and then DYN2 through DYN1. The warning
// counts the two dynamic bodies, not the three in the rig.
TEST(SimSetupTest, AChainUnderABonelessKeyframedBodyIsLeftOutWithOneWarning) {
  Model m;
  m.rig.bodies[0].boneName = "NOT_IN_SKELETON";
  test::LogCapture log;
  m.sim.Setup(m.rig, m.skeleton);
  EXPECT_EQ(log.Lines("warn"),
            (std::vector<std::string>{"sim: chain.sim 2 of 2 bodies have no bone or parent in the skeleton"}));
  EXPECT_FALSE(m.sim.valid[1]);
  EXPECT_FALSE(m.sim.valid[2]);
  EXPECT_TRUE(m.sim.collisionPairs.empty());
}

TEST(SimSetupTest, SpeedsLimitsAxesAndPairs) {
  Model m;
  // Zero and negative speed caps are replaced by defaults, half a turn per second and 100, while
  // the 90 degrees given to DYN2 are converted to radians.
  m.rig.bodies[1].maxAngularSpeed = 0.0f;
  m.rig.bodies[1].maxLinearSpeed = -1.0f;
  m.rig.bodies[2].maxAngularSpeed = 90.0f;
  // A reference axis of length zero cannot be normalised, so the joint falls back to pointing
  // down; the one of length 2 comes out as a unit vector.
  m.rig.constraints[0].refA = glm::vec3(0.0f);
  m.rig.constraints[0].refB = glm::vec3(2.0f, 0.0f, 0.0f);
  m.rig.constraints[0].limited = true;
  // Limits are clamped to 0 to 180 degrees: 270 becomes pi with cosine -1, and -5 becomes 0 with
  // cosine 1.
  m.rig.constraints[0].limit = 270.0f;
  m.rig.constraints[1].limited = true;
  m.rig.constraints[1].limit = -5.0f;
  m.rig.bodies[2].collisionId = 1;  // the same id as KEY
  m.sim.Setup(m.rig, m.skeleton);
  EXPECT_FLOAT_EQ(m.sim.maxAngularSpeed[1], kPi);
  EXPECT_FLOAT_EQ(m.sim.maxLinearSpeed[1], 100.0f);
  EXPECT_FLOAT_EQ(m.sim.maxAngularSpeed[2], kPi / 2);
  ASSERT_EQ(m.sim.joints.size(), 2u);
  EXPECT_EQ(m.sim.joints[0].axisInChild, glm::vec3(0.0f, -1.0f, 0.0f));
  EXPECT_EQ(m.sim.joints[0].axisInParent, glm::vec3(1.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(m.sim.joints[0].limitAngle, kPi);
  EXPECT_FLOAT_EQ(m.sim.joints[0].cosLimit, -1.0f);
  EXPECT_FLOAT_EQ(m.sim.joints[1].limitAngle, 0.0f);
  EXPECT_FLOAT_EQ(m.sim.joints[1].cosLimit, 1.0f);
  // The pivot is stored relative to each body: 0.9 - 0.8 = 0.1 in the child and 0.9 - 1.0 = -0.1
  // in the parent.
  EXPECT_NEAR(glm::length(m.sim.joints[0].pivotInChild - glm::vec3(0, 0.1f, 0)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::length(m.sim.joints[0].pivotInParent - glm::vec3(0, -0.1f, 0)), 0.0f, 1e-6f);
  // DYN1 pairs with KEY; DYN2 has KEY's collision id.
  EXPECT_EQ(m.sim.collisionPairs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 0}}));
}

TEST(SimSetupTest, ADynamicBodyWithoutAJointTakesNoPart) {
  // OTHER is simulated in the rig but hangs from nothing: it has a bone, yet
  // no joint, so it neither falls nor collides, and its bone keeps its pose.
  Model m;
  SimBody loose = Body("OTHER", true, glm::vec3(0.3f, 0, 0));
  // Appended last, so it becomes body 3 and the chain's indices stay as they were.
  m.rig.bodies.push_back(loose);
  m.sim.Setup(m.rig, m.skeleton);
  EXPECT_FALSE(m.sim.valid[3]);
  for (const auto& pair : m.sim.collisionPairs) EXPECT_NE(pair.first, 3u);
  m.Step(1.0f / 60);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(m.Step(1.0f / 60));
  // The state still has its initial zero position, not the 0.3 of its bone, which shows that the
  // reset passed over the body too.
  EXPECT_EQ(m.sim.current[3].position, glm::vec3(0.0f));
  EXPECT_EQ(m.bones[5], BindMatrices(m.skeleton)[5]);
}

TEST(SimSetupTest, LoopingParentLinksStillGiveAFullBoneOrder) {
  Model m;
  m.skeleton.parents = {2, 0, 1, 2, 3, 0};  // 0, 1 and 2 form a loop
  m.sim.Setup(m.rig, m.skeleton);
  // Sorted on a copy, since the test asks that each bone appears once and not where the loop is
  // cut. No bone has parent -1 here, so an order grown from the roots alone would be empty.
  std::vector<std::int32_t> sorted = m.sim.boneOrder;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(SimSetupTest, ShapeInertiaOfEachKind) {
  SimBody b;
  b.mass = 3.0f;
  b.shapeType = 2;
  b.shapeSize = glm::vec3(1, 2, 3);
  // The box size is given in half extents: mass / 3 is 1, so x is 2² + 3² = 13, y is 1² + 3² = 10
  // and z is 1² + 2² = 5.
  EXPECT_EQ(ShapeInertia(b), glm::vec3(13, 10, 5));
  b.shapeType = 0;
  // A solid sphere, 0.4 times mass times radius squared, with the radius 1 taken from the x of the
  // size still set above.
  EXPECT_FLOAT_EQ(ShapeInertia(b).x, 0.4f * 3.0f);
  b.shapeType = 5;
  b.shapeSize = glm::vec3(0.1f, 0.2f, 0.0f);
  const glm::vec3 capsule = ShapeInertia(b);
  EXPECT_FLOAT_EQ(capsule.x, capsule.z);
  EXPECT_LT(capsule.y, capsule.x);  // a long capsule turns most easily about its own axis
}

TEST(SimStepTest, SubStepsOfEachFrameLength) {
  struct Case {
    float dt;
    std::vector<float> steps;
  };
  // A frame is cut into steps of 1/60 with the remainder as a shorter last one: 0.025 gives
  // 0.01667 and 0.00833. At most four are run, so 0.1, which would need six, loses a third of its
  // time, and a frame of 1e-7 runs none.
  const Case cases[] = {{1.0f / 60, {1.0f / 60}},
                        {1.0f / 30, {1.0f / 60, 1.0f / 60}},
                        {0.025f, {1.0f / 60, 0.025f - 1.0f / 60}},
                        {0.1f, {1.0f / 60, 1.0f / 60, 1.0f / 60, 1.0f / 60}},
                        {1e-7f, {}}};
  for (const Case& c : cases) {
    // A fresh model for each case, so that no earlier frame affects the sub-steps counted.
    Model m;
    ASSERT_TRUE(m.Step(1.0f / 60));  // the reset
    EXPECT_TRUE(m.sim.LastSubSteps().empty());
    ASSERT_TRUE(m.Step(c.dt));
    ASSERT_EQ(m.sim.LastSubSteps().size(), c.steps.size()) << c.dt;
    for (std::size_t i = 0; i < c.steps.size(); ++i) EXPECT_NEAR(m.sim.LastSubSteps()[i], c.steps[i], 1e-6f) << c.dt;
  }
}

TEST(SimStepTest, ATinyStepStillMovesKeyframedBodiesAndRecords) {
  Model m;
  m.Step(1.0f / 60);
  m.Step(1.0f / 60);
  const double time = m.sim.time;
  // A move of 0.5 within one step is still followed as motion; the 2.0 of the next test counts as
  // a jump and resets.
  m.world = At(glm::vec3(0.5f, 0, 0));
  m.Step(1e-7f);
  EXPECT_TRUE(m.sim.LastSubSteps().empty());
  EXPECT_FLOAT_EQ(m.sim.current[0].position.x, 0.5f);
  // A reset would have put the clock back to 0, so the larger time also shows that this step was
  // taken as a normal one.
  EXPECT_GT(m.sim.time, time);
  EXPECT_GE(m.sim.history.size(), 1u);
  EXPECT_EQ(m.sim.history.back().time, m.sim.time);
}

TEST(SimStepTest, NegativeTimeAndJumpsReset) {
  // A step of no number or an infinite one resets as time going back does.
  struct Case {
    bool jump;
    float dt;
  };
  const Case cases[] = {{false, -0.01f},
                        {true, 1.0f / 60},
                        {false, std::numeric_limits<float>::quiet_NaN()},
                        {false, std::numeric_limits<float>::infinity()}};
  for (const auto [jump, dt] : cases) {
    SCOPED_TRACE(dt);
    Model m;
    m.Step(1.0f / 60);
    // Ten steps under way give the clock and DYN2's velocity values other than zero; the two
    // assertions below make sure there is something for the reset to clear.
    for (int i = 0; i < 10; ++i) m.Step(1.0f / 60);
    ASSERT_GT(m.sim.time, 0.0);
    ASSERT_GT(glm::length(m.sim.current[2].linearVelocity), 0.0f);
    if (jump) m.world = At(glm::vec3(2.0f, 0, 0));
    m.Step(dt);
    EXPECT_EQ(m.sim.time, 0.0);
    EXPECT_EQ(m.sim.current[2].linearVelocity, glm::vec3(0.0f));
    // Body states are in world space, so after the jump the chain stands at its bind pose moved by
    // the model's 2.0.
    EXPECT_NEAR(m.sim.current[2].position.x, jump ? 2.0f : 0.0f, 1e-6f);
    EXPECT_NEAR(m.sim.current[2].position.y, 0.6f, 1e-6f);
    // The clock runs again and the history keeps to what the delay needs.
    for (int i = 0; i < 100; ++i) m.Step(1.0f / 60);
    EXPECT_GT(m.sim.time, 1.0);
    EXPECT_LE(m.sim.history.size(), 4u);
  }
}

TEST(SimStepTest, TooFewBoneMatricesChangeNothing) {
  Model m;
  std::vector<glm::mat4> bones = BindMatrices(m.skeleton);
  // Five matrices for six bones.
  bones.pop_back();
  const std::vector<glm::mat4> before = bones;
  EXPECT_FALSE(m.sim.Step(m.rig, m.skeleton, bones, m.world, 1.0f / 60, glm::vec3(0.0f)));
  EXPECT_EQ(bones, before);
  // The rig pointer is still null, so the step was refused before any set-up took place.
  EXPECT_EQ(m.sim.rig, nullptr);
  SimRig empty;
  EXPECT_FALSE(m.sim.Step(empty, m.skeleton, m.bones, m.world, 1.0f / 60, glm::vec3(0.0f)));
}

TEST(SimStepTest, BonesUnderNoSimulatedBoneKeepTheirMatrices) {
  Model m;
  // A turned and shifted model makes a trip to world space and back cost rounding. The exact
  // comparisons below therefore require that these matrices are not rewritten at all.
  m.world = glm::rotate(At(glm::vec3(1, 2, 3)), 0.7f, glm::vec3(0, 1, 0));
  m.Step(1.0f / 60);
  for (int i = 0; i < 30; ++i) {
    m.bones = BindMatrices(m.skeleton);
    // OTHER gets a new pose each frame, so a matrix kept from an earlier frame would not match.
    m.bones[5] = glm::rotate(At(glm::vec3(0.3f, 0.01f * i, 0)), 0.1f * i, glm::vec3(1, 0, 0));
    const glm::mat4 other = m.bones[5], key = m.bones[1], root = m.bones[0];
    // Calls the simulation directly, because Model::Step would replace the pose just given to
    // OTHER with the bind pose.
    ASSERT_TRUE(m.sim.Step(m.rig, m.skeleton, m.bones, m.world, 1.0f / 60, glm::vec3(0.0f)));
    EXPECT_EQ(m.bones[5], other);
    EXPECT_EQ(m.bones[1], key);
    EXPECT_EQ(m.bones[0], root);
  }
  // The leaf below DYN2 follows it: it keeps its offset from DYN2.
  const glm::vec3 offset = glm::inverse(m.bones[3]) * glm::vec4(glm::vec3(m.bones[4][3]), 1.0f);
  EXPECT_NEAR(glm::length(offset - glm::vec3(0, -0.1f, 0)), 0.0f, 1e-4f);
}

TEST(SimStepTest, TheDelayedPoseLagsTwoSteps) {
  SimRigid sim;
  sim.current.resize(1);
  sim.delay = kSimTwoFrameDelay;
  const double h = 1.0 / 60;
  // Body x equals the step number, so the x that comes back tells directly which moment was
  // sampled. The delay is slightly over two steps, about 2.002, and the last record is at 7, hence
  // 7 - 2.002 = 4.998.
  for (int k = 0; k < 8; ++k) {
    sim.time = k * h;
    sim.current[0].position = glm::vec3(static_cast<float>(k), 0, 0);
    sim.RecordSnapshot(glm::mat4(1.0f));
  }
  EXPECT_LE(sim.history.size(), 4u);
  std::vector<glm::vec3> positions;
  std::vector<glm::quat> rotations;
  sim.DelayedPose(positions, rotations);
  ASSERT_EQ(positions.size(), 1u);
  // 99.8 % of the pose two steps back (5), 0.2 % of the one before (4).
  EXPECT_NEAR(positions[0].x, 4.998f, 0.0005f);

  // With no delay the older snapshots are no longer needed, so recording trims the history to the
  // newest one, and the pose is the current 7.
  sim.delay = 0.0f;
  sim.RecordSnapshot(glm::mat4(1.0f));  // the same time: overwritten
  EXPECT_EQ(sim.history.size(), 1u);
  sim.DelayedPose(positions, rotations);
  EXPECT_FLOAT_EQ(positions[0].x, 7.0f);
}

TEST(SimStepTest, MovingAsWindCarriesTheBodiesAndBlowsBack) {
  // One model walks at 1 m/s through still air, the other stands in a
  // 1 m/s head wind: relative to their models the bodies move alike.
  auto make = [] {
    Model m;
    m.rig.convertMoveToWind = true;
    m.rig.bodies[1].wind = m.rig.bodies[2].wind = true;
    m.rig.windCoefficient = 3.0f;
    return m;
  };
  Model walking = make(), standing = make();
  const float dt = 1.0f / 60;
  // The pass with i = 0 is the reset at the origin; the 60 after it each move the model by dt, so
  // it ends at 60 * dt, which is subtracted below.
  for (int i = 0; i <= 60; ++i) {
    walking.world = At(glm::vec3(i * dt, 0, 0));
    walking.Step(dt);
    standing.Step(dt, glm::vec3(-1.0f, 0, 0));
  }
  const glm::vec3 relative = walking.sim.current[2].position - glm::vec3(60 * dt, 0, 0);
  EXPECT_NEAR(glm::length(relative - standing.sim.current[2].position), 0.0f, 1e-3f);
  EXPECT_LT(standing.sim.current[2].position.x, -0.01f);  // it leans back
}

TEST(SimSolverTest, AChainHangsAtItsPivotsAndNeverMovesItsKeyframedBody) {
  Model m;
  for (int b : {1, 2}) {
    m.rig.bodies[b].maxAngularSpeed = 3000.0f;  // fast enough for a 0.1 m pendulum
    m.rig.bodies[b].linearDamping = 0.9f;
    m.rig.bodies[b].angularDamping = 0.9f;
  }
  // The reset has to come first, since it places the bodies and would overwrite the positions set
  // below.
  m.Step(1.0f / 60);
  // Start the chain swung out sideways.
  m.sim.current[1].position = glm::vec3(0.1f, 0.9f, 0.0f);
  m.sim.current[2].position = glm::vec3(0.3f, 0.9f, 0.0f);
  for (int i = 0; i < 600; ++i) {
    m.Step(1.0f / 60);
    // Compared exactly on each step: even a tiny push from the joints on the keyframed body would
    // add up over 600 steps.
    ASSERT_EQ(m.sim.current[0].position, glm::vec3(0, 1.0f, 0));
    ASSERT_EQ(m.sim.current[0].rotation, glm::quat(1, 0, 0, 0));
  }
  for (const SimJoint& j : m.sim.joints) {
    const SimBodyState& c = m.sim.current[static_cast<std::size_t>(j.child)];
    const SimBodyState& p = m.sim.current[static_cast<std::size_t>(j.parent)];
    // The same pivot computed from both bodies in world space; the distance between the two points
    // is how far the joint has come apart.
    const glm::vec3 error = (c.position + c.rotation * j.pivotInChild) - (p.position + p.rotation * j.pivotInParent);
    EXPECT_LT(glm::length(error), 0.005f);
  }
  EXPECT_LT(m.sim.current[2].position.y, m.sim.current[1].position.y);
  EXPECT_NEAR(m.sim.current[2].position.x, 0.0f, 0.05f);  // settled below its pivot
}

// Two bodies by hand: 0 dynamic (a sphere), 1 keyframed (a capsule along y).
SimRigid TwoBodies(float radiusA, const glm::vec3& at, float permitted) {
  SimRigid s;
  s.valid = {true, true};
  s.dynamicBits = {true, false};
  // Zero inverse mass and zero inverse inertia make body 1 immovable: an impulse or correction
  // scaled by them vanishes.
  s.inverseMass = {1.0f, 0.0f};
  s.inverseInertia = {glm::vec3(10.0f), glm::vec3(0.0f)};
  // The sphere is a segment whose ends coincide, so spheres and capsules go through the same
  // closest-point search.
  s.segmentA = {glm::vec3(0.0f), glm::vec3(0, -0.5f, 0)};
  s.segmentB = {glm::vec3(0.0f), glm::vec3(0, 0.5f, 0)};
  s.radius = {radiusA, 0.2f};
  s.permittedDepth = {permitted, 0.0f};
  s.collisionPairs = {{0, 1}};
  s.current.resize(2);
  s.current[0].position = at;
  return s;
}

TEST(SimSolverTest, ContactsPushOutNinetyFivePercentOfTheExcessPerPass) {
  // The sphere (radius 0.1) sits 0.25 from the capsule's axis: depth 0.05,
  // 0.01 of it permitted. Two passes leave 0.05^2 of the excess.
  SimRigid s = TwoBodies(0.1f, glm::vec3(0.25f, 0.1f, 0.0f), 0.01f);
  // One call runs both passes. The excess of 0.04 over the permitted depth shrinks to 0.002 and
  // then to 0.0001, so a contact of depth 0.0101 is still found below.
  s.ProjectPositions();
  SimContact c;
  ASSERT_TRUE(s.FindContact(0, 1, c));
  EXPECT_NEAR(c.depth - 0.01f, 0.04f * 0.05f * 0.05f, 1e-6f);
  EXPECT_EQ(s.current[1].position, glm::vec3(0.0f));
  // The normal points from the second body of the pair towards the first.
  EXPECT_NEAR(c.normal.x, 1.0f, 1e-6f);

  // Within the permitted depth: left where it is; only approach is stopped.
  SimRigid within = TwoBodies(0.1f, glm::vec3(0.295f, 0.1f, 0.0f), 0.01f);
  within.ProjectPositions();
  EXPECT_EQ(within.current[0].position, glm::vec3(0.295f, 0.1f, 0.0f));
  within.current[0].linearVelocity = glm::vec3(-1.0f, 0, 0);
  // SolveVelocities works on the contacts gathered here, so the search has to come before it.
  within.FindContacts();
  within.SolveVelocities(1.0f / 60);
  EXPECT_NEAR(within.current[0].linearVelocity.x, 0.0f, 1e-5f);
}

TEST(SimSolverTest, CoincidingClosestPointsUseTheUpNormal) {
  // The sphere's centre lies on the capsule's axis, so there is no direction to normalise. The
  // depth is then the full sum of the radii, 0.1 + 0.2.
  SimRigid s = TwoBodies(0.1f, glm::vec3(0.0f, 0.2f, 0.0f), 0.0f);
  SimContact c;
  ASSERT_TRUE(s.FindContact(0, 1, c));
  EXPECT_EQ(c.normal, glm::vec3(0, 1, 0));
  EXPECT_FLOAT_EQ(c.depth, 0.3f);
  // A distance of 0.4 is more than the radii's 0.3, so no contact is reported.
  EXPECT_FALSE(TwoBodies(0.1f, glm::vec3(0.4f, 0, 0), 0.0f).FindContact(0, 1, c));
}

// A dynamic child on a keyframed parent, the pivot at the child's centre.
SimRigid Joint(float limitDegrees, bool stopTwist, const glm::quat& childRotation) {
  SimRigid s = TwoBodies(0.0f, glm::vec3(0.0f), 0.0f);
  // Both bodies sit at the origin, where the capsule's radius alone would make a contact; without
  // the pair only the joint acts.
  s.collisionPairs.clear();
  s.inverseInertia[0] = glm::vec3(5.0f);
  SimJoint j;
  j.child = 0;
  j.parent = 1;
  // A negative limit leaves the joint without a cone, while 0 is a real limit that allows no
  // swing.
  if (limitDegrees >= 0.0f) {
    j.limitAngle = limitDegrees * kPi / 180.0f;
    j.cosLimit = std::cos(j.limitAngle);
  }
  j.stopTwist = stopTwist;
  s.joints = {j};
  s.current[0].rotation = childRotation;
  return s;
}

float AxisAngle(const SimRigid& s) {
  const SimJoint& j = s.joints[0];
  // Rounding can bring the dot product of two unit vectors slightly above 1, where acos gives NaN,
  // hence the clamp.
  return std::acos(std::clamp(glm::dot(s.current[0].rotation * j.axisInChild, s.current[1].rotation * j.axisInParent),
                              -1.0f, 1.0f));
}

TEST(SimSolverTest, ConeLimits) {
  const glm::quat swung = glm::angleAxis(0.4f, glm::vec3(1, 0, 0));
  SimRigid held = Joint(0.0f, false, swung);
  // Each call corrects the error only to some degree, so several are made before the angle is
  // compared.
  for (int i = 0; i < 5; ++i) held.ProjectPositions();
  EXPECT_LT(AxisAngle(held), 0.001f);
  EXPECT_EQ(held.current[1].rotation, glm::quat(1, 0, 0, 0));

  SimRigid free = Joint(-1.0f, false, swung);
  free.ProjectPositions();
  EXPECT_NEAR(AxisAngle(free), 0.4f, 1e-5f);

  // 0.8 rad is about 46 degrees. The correction stops at the edge of the cone, 30 degrees or 0.524
  // rad, and does not pull the child back to the middle.
  SimRigid wide = Joint(30.0f, false, glm::angleAxis(0.8f, glm::vec3(1, 0, 0)));
  for (int i = 0; i < 5; ++i) wide.ProjectPositions();
  EXPECT_NEAR(AxisAngle(wide), 30.0f * kPi / 180.0f, 0.002f);
}

TEST(SimSolverTest, TwistStopAndFreeSpin) {
  // A turn about the joint's own axis leaves that axis where it is, so AxisAngle would read 0; the
  // checks use the whole rotation's angle instead.
  const glm::quat twisted = glm::angleAxis(0.5f, glm::vec3(0, -1, 0));
  SimRigid stopped = Joint(-1.0f, true, twisted);
  for (int i = 0; i < 5; ++i) stopped.ProjectPositions();
  EXPECT_LT(std::fabs(glm::angle(stopped.current[0].rotation)), 0.001f);

  SimRigid spinning = Joint(-1.0f, false, twisted);
  spinning.current[0].angularVelocity = glm::vec3(0, 3.0f, 0);
  // Neither call advances the pose by the velocity, so a free joint has to leave both the spin of
  // 3 and the angle of 0.5 as they are.
  spinning.SolveVelocities(1.0f / 60);
  spinning.ProjectPositions();
  EXPECT_NEAR(spinning.current[0].angularVelocity.y, 3.0f, 1e-5f);
  EXPECT_NEAR(glm::angle(spinning.current[0].rotation), 0.5f, 1e-5f);
}

TEST(SimSolverTest, TwistAngleOfSwingsAndTwists) {
  SimJoint j;
  auto twistOf = [&j](const glm::quat& q) {
    const glm::vec3 s = glm::normalize(q * j.axisInChild);
    return JointTwistAngle(j, q, s);
  };
  // A swing about an axis at right angles to the joint's axis contains no twist, whichever way it
  // leans.
  EXPECT_NEAR(twistOf(glm::angleAxis(0.6f, glm::vec3(1, 0, 0))), 0.0f, 1e-5f);
  EXPECT_NEAR(twistOf(glm::angleAxis(0.6f, glm::normalize(glm::vec3(1, 0, 1)))), 0.0f, 1e-5f);
  EXPECT_NEAR(twistOf(glm::angleAxis(0.7f, glm::vec3(0, -1, 0))), 0.7f, 1e-5f);
  // The sign is kept, and a large negative twist is not folded into a positive one.
  EXPECT_NEAR(twistOf(glm::angleAxis(-2.5f, glm::vec3(0, -1, 0))), -2.5f, 1e-5f);
  // A twist then a swing: the twist about the current axis remains.
  EXPECT_NEAR(twistOf(glm::angleAxis(0.6f, glm::vec3(1, 0, 0)) * glm::angleAxis(0.3f, glm::vec3(0, -1, 0))), 0.3f,
              1e-4f);
}

TEST(SimMathTest, RotationHelpers) {
  const glm::quat a = glm::angleAxis(0.2f, glm::vec3(0, 0, 1)), b = glm::angleAxis(0.9f, glm::vec3(0, 0, 1));
  const glm::vec3 v = RotationVector(a, b);
  EXPECT_NEAR(v.z, 0.7f, 1e-5f);
  EXPECT_NEAR(RotationVector(a, -b).z, 0.7f, 1e-5f);  // the shorter way whatever the sign
  // Opposite vectors have a zero cross product and so no unique axis. The test accepts any half
  // turn that takes one to the other.
  const glm::quat opposite = ShortestArc(glm::vec3(0, 1, 0), glm::vec3(0, -1, 0));
  EXPECT_NEAR(glm::length(opposite * glm::vec3(0, 1, 0) - glm::vec3(0, -1, 0)), 0.0f, 1e-5f);
  const glm::quat quarter = ShortestArc(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
  EXPECT_NEAR(glm::length(quarter * glm::vec3(1, 0, 0) - glm::vec3(0, 1, 0)), 0.0f, 1e-6f);
  const glm::mat4 scaled = glm::scale(glm::mat4_cast(b), glm::vec3(2, 3, 4));
  // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1. The
  // uneven scale has to be divided out before the conversion.
  EXPECT_NEAR(std::fabs(glm::dot(QuatFromMatrix(scaled), b)), 1.0f, 1e-6f);
  const SegmentPoints p = SegmentClosestPoints(glm::vec3(0, 0, 0), glm::vec3(2, 0, 0), glm::vec3(1, 1, -1),
                                               glm::vec3(1, 1, 1));
  EXPECT_EQ(p.onFirst, glm::vec3(1, 0, 0));
  EXPECT_EQ(p.onSecond, glm::vec3(1, 1, 0));
}

TEST(SimStepTest, NoAllocationAfterTheFirstSteps) {
  Model m;
  m.sim.delay = kSimTwoFrameDelay;
  for (int i = 0; i < 4; ++i) m.Step(1.0f / 60);
  test::StartCountingAllocations();
  // Long frames of four sub-steps alternate with short ones of one, though the warm-up above ran
  // at most one per frame, so room for four must already exist. The simulation is called directly
  // because Model::Step allocates new bind matrices.
  for (int i = 0; i < 50; ++i) m.sim.Step(m.rig, m.skeleton, m.bones, m.world, i % 2 ? 1.0f / 60 : 1.0f / 15, glm::vec3(0.0f));
  EXPECT_EQ(test::StopCountingAllocations(), 0);
}

TEST(SimStepTest, NaNNumbersOfASimFileLeaveTheBonesFinite) {
  // The chain as a .sim file, each dynamic body's damping and speed caps NaN.
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  test::SimWriter w;
  test::SimBodyProps key;
  key.motionType = 0;
  key.position = {0, 1.0f, 0, 0};
  test::SimBodyProps dyn1, dyn2;
  dyn1.position = {0, 0.8f, 0, 0};
  dyn2.position = {0, 0.6f, 0, 0};
  const std::uint64_t k = w.AddBody(key);
  // AddShape names no body, so each call is kept right after the AddBody it goes with.
  w.AddShape(5, {0.05f, 0.05f, 0, 0});
  const std::uint64_t d1 = w.AddBody(dyn1);
  w.AddShape(0, {0.03f, 0, 0, 0});
  const std::uint64_t d2 = w.AddBody(dyn2);
  w.AddShape(0, {0.03f, 0, 0, 0});
  // NaN fails every ordered comparison, so a test such as "below zero" does not catch it and a
  // plain clamp passes it on.
  for (const std::uint64_t d : {d1, d2})
    for (const char* name : {"linearVelocityDamp", "angularVelocityDamp", "maxLinearVelocity", "maxAngularVelocity"})
      w.Entity(d).staticProperties.push_back(w.zelk2.Values<float>(name, zelk2::kF32, {kNaN}));
  test::SimConstraintProps j0, j1;
  j0.pivot = {0, 0.9f, 0, 0};
  j1.pivot = {0, 0.7f, 0, 0};
  const std::uint64_t c0 = w.AddConstraint(1, 0, j0);
  const std::uint64_t c1 = w.AddConstraint(2, 1, j1);
  w.AddUnit("simRootBones", "key", k, "KEY");
  w.AddUnit("simBones", "d1", d1, "DYN1", c0);
  w.AddUnit("simBones", "d2", d2, "DYN2", c1);
  const std::vector<std::uint8_t> bytes = w.Bytes();
  Model m;
  std::string error;
  // Replaces the chain that Model starts with, before the first step sets the simulation up from
  // it.
  ASSERT_TRUE(ReadSimRig(m.rig, "/Assets/nan.sim", bytes, &error)) << error;
  // The keyframed body swings sideways so that the chain has to move.
  for (int i = 0; i < 60; ++i) {
    // 0.02 per frame is far below a jump, so the bodies are really simulated and not reset each
    // time.
    m.world = At(glm::vec3(0.02f * static_cast<float>(i), 0, 0));
    ASSERT_TRUE(m.Step(1.0f / 60));
  }
  for (std::size_t b = 0; b < m.bones.size(); ++b)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) ASSERT_TRUE(std::isfinite(m.bones[b][c][r])) << m.skeleton.names[b];
}

TEST(SimWindTest, TheProcessWindAndTheGimmickDelay) {
  EXPECT_EQ(SimWind()[0], 0.0f);
  SetSimWind({1.0f, 2.0f, 3.0f, 4.0f});
  EXPECT_EQ(SimWind(), (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
  // The wind is shared by the whole process, so it is put back to zero for the tests that run
  // after this one.
  SetSimWind({});
  EXPECT_FLOAT_EQ(ParseSimDelay(nullptr), 0.033366702f);
  EXPECT_FLOAT_EQ(ParseSimDelay("0.05"), 0.05f);
  // Missing text, text that is no number and a NaN all give the default delay; a negative number
  // is passed through unchanged.
  EXPECT_FLOAT_EQ(ParseSimDelay("abc"), 0.033366702f);
  EXPECT_FLOAT_EQ(ParseSimDelay("nan"), 0.033366702f);
  EXPECT_FLOAT_EQ(ParseSimDelay("-1"), -1.0f);
}

}  // namespace
}  // namespace hv::anim
