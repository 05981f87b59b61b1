// The ragdoll's contacts, velocity solver and position solver on records
// laid out by hand: bodies set where a case needs them, one joint at a time,
// and contacts made by CollectContacts or written directly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/survival/ragdoll/ragdoll_fixture.h"
#include "game/survival/ragdoll/survival_ragdoll.h"

namespace hv::game {
namespace {

using Contact = SurvivalRagdoll::Contact;
using Heights = SurvivalRagdoll::Heights;
using ragdoll_test::Loose;

constexpr float kH = 1.0f / 180.0f;

Heights Flat(float y = 0.0f) {
  Heights h;
  h.fill(y);
  return h;
}

// A capsule of half length `half` along y, radius `radius`, centred at `at`.
void Capsule(SurvivalRagdoll::Body& b, const glm::vec3& at, float half, float radius) {
  b.position = b.previousPosition = at;
  b.capsuleA = glm::vec3(0.0f, -half, 0.0f);
  b.capsuleB = glm::vec3(0.0f, half, 0.0f);
  b.radius = radius;
}

// --- Contacts ----------------------------------------------------------------

TEST(RagdollContactsTest, UprightCapsuleTouchesWithItsLowerEndAndTheMiddleWhenDeep) {
  struct Case {
    const char* name;
    float centreY, ground;
    int count;  // ground contacts of the body
    float firstDepth;
  };
  const Case cases[] = {
      {"lower end only", 0.39f, 0.0f, 1, 0.01f},
      {"deep: lower end and middle", 0.05f, 0.0f, 2, 0.35f},
      // Depth is measured from the body's own ground height.
      {"raised ground", 0.59f, 0.2f, 1, 0.01f},
      {"just clear", 0.41f, 0.0f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SurvivalRagdoll r = Loose();
    Capsule(r.bodies[4], {1.0f, c.centreY, 2.0f}, 0.3f, 0.1f);
    Heights heights = Flat(-100.0f);
    heights[4] = c.ground;
    r.CollectContacts(heights);
    ASSERT_EQ(static_cast<int>(r.contacts.size()), c.count) << c.name;
    for (std::size_t k = 0; k < r.contacts.size(); ++k) {
      const Contact& ct = r.contacts[k];
      EXPECT_EQ(ct.body, 4) << c.name;
      EXPECT_EQ(ct.other, -1) << c.name;
      EXPECT_EQ(ct.normal, glm::vec3(0, 1, 0)) << c.name;
      EXPECT_EQ(ct.otherOffset, glm::vec3(0.0f)) << c.name;
      EXPECT_EQ(ct.normalImpulse, 0.0f) << c.name;
      EXPECT_EQ(ct.frictionImpulse, glm::vec3(0.0f)) << c.name;
      // The lower end first, then the middle: offset y = end y - radius - centre y.
      const float endY = k == 0 ? c.centreY - 0.3f : c.centreY;
      EXPECT_NEAR(ct.offset.y, endY - 0.1f - c.centreY, 1e-6f) << c.name;
      EXPECT_NEAR(ct.offset.x, 0.0f, 1e-6f) << c.name;
      EXPECT_NEAR(ct.depth, c.ground + 0.1f - endY, 1e-6f) << c.name;
    }
    if (c.count > 0) {
      EXPECT_NEAR(r.contacts[0].depth, c.firstDepth, 1e-6f) << c.name;
    }
  }
}

TEST(RagdollContactsTest, LyingCapsuleHasThreeGroundContacts) {
  SurvivalRagdoll r = Loose();
  Capsule(r.bodies[2], {0.0f, 0.09f, 0.0f}, 0.3f, 0.1f);
  r.bodies[2].orientation = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1));
  r.CollectContacts(Flat());
  ASSERT_EQ(r.contacts.size(), 3u);
  EXPECT_NEAR(r.contacts[0].offset.x, 0.3f, 1e-5f);  // capsuleA (0, -0.3, 0) turned to +x
  EXPECT_NEAR(r.contacts[1].offset.x, -0.3f, 1e-5f);
  EXPECT_NEAR(r.contacts[2].offset.x, 0.0f, 1e-5f);
  for (const Contact& c : r.contacts) EXPECT_NEAR(c.depth, 0.01f, 1e-5f);
}

// Two parallel capsules along z, `gap` apart on x, radius 0.1 each: the
// shrunk radii sum to 0.176.
SurvivalRagdoll PairApart(float centreDistance) {
  SurvivalRagdoll r = Loose();
  for (const int i : {7, 9}) r.bodies[static_cast<std::size_t>(i)].orientation = glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0));
  Capsule(r.bodies[7], {0.0f, 5.0f, 0.0f}, 0.2f, 0.1f);
  Capsule(r.bodies[9], {centreDistance, 5.0f, 0.0f}, 0.2f, 0.1f);
  r.collisionPairs = {{7, 9}};
  return r;
}

TEST(RagdollContactsTest, PairsUseShrunkRadiiAndASlopOf2mm) {
  const float sum = 0.88f * 0.1f + 0.88f * 0.1f;
  // The largest distance at which the overlap the contact code computes is
  // still no more than 0.002: no contact.
  float atSlop = sum - 0.002f;
  while (!(sum - atSlop <= 0.002f)) atSlop = std::nextafter(atSlop, 1.0f);
  SurvivalRagdoll r = PairApart(atSlop);
  r.CollectContacts(Flat(-100.0f));
  EXPECT_TRUE(r.contacts.empty());

  r = PairApart(sum - 0.0021f);
  r.CollectContacts(Flat(-100.0f));
  ASSERT_EQ(r.contacts.size(), 1u);
  const Contact& c = r.contacts[0];
  EXPECT_EQ(c.body, 7);
  EXPECT_EQ(c.other, 9);
  EXPECT_NEAR(c.depth, 0.0021f, 1e-6f);
  EXPECT_NEAR(glm::length(c.normal - glm::vec3(-1, 0, 0)), 0.0f, 1e-6f);  // from 9 toward 7
  EXPECT_NEAR(c.offset.x, 0.088f, 1e-6f);                                   // ci - n ri - position
  EXPECT_NEAR(c.otherOffset.x, -0.088f, 1e-6f);
  EXPECT_EQ(c.normalImpulse, 0.0f);

  // The full radii (0.2 apart) would touch at 0.19; the shrunk ones do not.
  r = PairApart(0.19f);
  r.CollectContacts(Flat(-100.0f));
  EXPECT_TRUE(r.contacts.empty());
}

TEST(RagdollContactsTest, CoincidentPointsGetNormalXAndGroundComesFirst) {
  SurvivalRagdoll r = Loose();
  // Body 4 along y and body 0 along x cross at one point.
  Capsule(r.bodies[4], {0.0f, 0.3f, 0.0f}, 0.3f, 0.05f);
  Capsule(r.bodies[0], {0.0f, 0.3f, 0.0f}, 0.3f, 0.05f);
  r.bodies[0].orientation = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1));
  // A second pair that also touches, listed first in the pairs, and body 8 on the ground.
  Capsule(r.bodies[6], {0.05f, 0.3f, 0.0f}, 0.3f, 0.05f);
  Capsule(r.bodies[8], {3.0f, 0.0f, 0.0f}, 0.2f, 0.05f);
  r.collisionPairs = {{6, 0}, {4, 0}};
  Heights heights = Flat(-100.0f);
  heights[8] = 0.0f;
  r.CollectContacts(heights);
  ASSERT_EQ(r.contacts.size(), 4u);
  EXPECT_EQ(r.contacts[0].body, 8);  // the shin's lower end, then its middle
  EXPECT_EQ(r.contacts[1].body, 8);
  EXPECT_EQ(r.contacts[2].body, 6);
  EXPECT_EQ(r.contacts[3].body, 4);
  EXPECT_EQ(r.contacts[3].other, 0);
  EXPECT_EQ(r.contacts[3].normal, glm::vec3(1, 0, 0));
  EXPECT_NEAR(r.contacts[3].depth, 0.088f, 1e-6f);
  EXPECT_NEAR(glm::length(r.contacts[3].offset - glm::vec3(-0.044f, 0, 0)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::length(r.contacts[3].otherOffset - glm::vec3(0.044f, 0, 0)), 0.0f, 1e-6f);
}

// --- SolveContact ------------------------------------------------------------

// A ground contact straight below the centre of `body`, which approaches at
// `speed`.
struct Ground {
  SurvivalRagdoll r = Loose();
  Contact c;
  Ground(int body, float speed, float depth) {
    r.bodies[static_cast<std::size_t>(body)].velocity = glm::vec3(0.0f, -speed, 0.0f);
    c.body = body;
    c.other = -1;
    c.offset = glm::vec3(0.0f, -0.1f, 0.0f);
    c.depth = depth;
  }
  float NormalSpeed() const { return r.bodies[static_cast<std::size_t>(c.body)].velocity.y; }
};

TEST(RagdollSolveContactTest, ImpactBounceAndPushOut) {
  struct Case {
    const char* name;
    int body;
    float speed, depth;
    bool first;
    float impactBefore;
    float impact;     // after
    float outSpeed;   // normal speed after the visit
  };
  const float bias = 0.16f / kH;
  const Case cases[] = {
      {"pelvis at 3 m/s", 0, 3.0f, 0.001f, true, 0.0f, 3.0f, 0.15f},
      {"chest", 1, 2.0f, 0.001f, true, 0.0f, 2.0f, 0.1f},
      {"head", 2, 1.5f, 0.001f, true, 0.0f, 1.5f, 0.075f},
      {"shin records nothing", 8, 3.0f, 0.001f, true, 0.0f, 0.0f, 0.15f},
      {"not the first iteration", 0, 3.0f, 0.001f, false, 0.0f, 0.0f, 0.15f},
      {"a weaker hit keeps the larger", 0, 2.0f, 0.001f, true, 3.0f, 3.0f, 0.1f},
      {"1.2 m/s is not an impact", 0, 1.2f, 0.001f, true, 0.0f, 0.0f, 0.06f},
      {"0.9 m/s: no bounce", 0, 0.9f, 0.001f, true, 0.0f, 0.0f, 0.0f},
      {"1.1 m/s: 0.055 out", 0, 1.1f, 0.001f, true, 0.0f, 0.0f, 0.055f},
      {"2 mm overlap: no push-out", 0, 0.0f, 0.002f, true, 0.0f, 0.0f, 0.0f},
      {"12 mm overlap: 10 mm of push-out", 0, 0.0f, 0.012f, true, 0.0f, 0.0f, 0.01f * bias},
      {"push-out beats a small bounce", 0, 1.1f, 0.012f, true, 0.0f, 0.0f, 0.01f * bias},
      {"leaving: nothing", 0, -0.5f, 0.001f, true, 0.0f, 0.0f, 0.5f},
  };
  for (const Case& c : cases) {
    Ground g(c.body, c.speed, c.depth);
    g.r.impact = c.impactBefore;
    g.r.SolveContact(g.c, bias, c.first);
    EXPECT_NEAR(g.r.impact, c.impact, 1e-6f) << c.name;
    EXPECT_NEAR(g.NormalSpeed(), c.outSpeed, 1e-5f) << c.name;
    EXPECT_GE(g.c.normalImpulse, 0.0f) << c.name;
  }
}

TEST(RagdollSolveContactTest, FrictionIsClampedAsAVectorToItsNormalImpulse) {
  struct Case {
    const char* name;
    glm::vec3 slide;
    bool clamped;
  };
  const Case cases[] = {
      {"fast slide", {4.0f, 0.0f, 3.0f}, true},
      {"slow slide stops", {0.06f, 0.0f, -0.08f}, false},
  };
  for (const Case& c : cases) {
    Ground g(0, 1.0f, 0.001f);
    g.c.offset = glm::vec3(0.03f, -0.1f, 0.02f);  // off centre: the spin takes part
    g.r.bodies[0].velocity += c.slide;
    for (int pass = 0; pass < 6; ++pass) {
      g.r.SolveContact(g.c, 0.16f / kH, pass == 0);
      EXPECT_LE(glm::length(g.c.frictionImpulse), 0.72f * g.c.normalImpulse * (1.0f + 1e-5f)) << c.name;
    }
    const glm::vec3 dir = glm::normalize(c.slide);
    const float along = glm::dot(g.c.frictionImpulse, dir);
    EXPECT_LT(along, 0.0f) << c.name;  // against the slide
    if (c.clamped) {
      EXPECT_NEAR(glm::length(g.c.frictionImpulse), 0.72f * g.c.normalImpulse, 1e-5f) << c.name;
    } else {
      const SurvivalRagdoll::Body& b = g.r.bodies[0];
      const glm::vec3 v = b.velocity + glm::cross(b.angularVelocity, g.c.offset);
      EXPECT_NEAR(glm::length(v - glm::dot(v, g.c.normal) * g.c.normal), 0.0f, 1e-3f) << c.name;
      EXPECT_LT(glm::length(g.c.frictionImpulse), 0.72f * g.c.normalImpulse) << c.name;
    }
  }
}

TEST(RagdollSolveContactTest, BodyPairsGetNoFriction) {
  SurvivalRagdoll r = Loose();
  r.bodies[4].velocity = glm::vec3(-1.0f, 0.0f, 2.0f);
  r.bodies[0].velocity = glm::vec3(1.0f, 0.0f, -2.0f);
  Contact c;
  c.body = 4;
  c.other = 0;
  c.normal = glm::vec3(1, 0, 0);
  c.depth = 0.001f;
  r.SolveContact(c, 0.16f / kH, true);
  EXPECT_EQ(c.frictionImpulse, glm::vec3(0.0f));
  EXPECT_NEAR(r.bodies[4].velocity.x - r.bodies[0].velocity.x, 0.1f, 1e-6f);  // 2 m/s in, 5 % back out
  EXPECT_NEAR(r.bodies[4].velocity.z, 2.0f, 1e-6f);                           // sliding kept
  EXPECT_NEAR(r.bodies[0].velocity.z, -2.0f, 1e-6f);
  EXPECT_EQ(r.impact, 0.0f);
}

// --- Velocity solver ------------------------------------------------------------

TEST(RagdollTwistAngleTest, Table) {
  const glm::vec3 axis = glm::normalize(glm::vec3(0.3f, -1.0f, 0.2f));
  const glm::vec3 across = glm::normalize(glm::cross(axis, glm::vec3(1, 0, 0)));
  struct Case {
    const char* name;
    glm::quat q;
    float angle;
  };
  const Case cases[] = {
      {"identity", glm::quat(1, 0, 0, 0), 0.0f},
      {"90 degrees about the axis", glm::angleAxis(glm::half_pi<float>(), axis), glm::half_pi<float>()},
      {"a pure swing", glm::angleAxis(0.8f, across), 0.0f},
      {"a half-turn swing", glm::angleAxis(glm::pi<float>(), across), 0.0f},
      {"270 degrees", glm::angleAxis(1.5f * glm::pi<float>(), axis), -glm::half_pi<float>()},
      {"-60 degrees", glm::angleAxis(-1.0471976f, axis), -1.0471976f},
  };
  for (const Case& c : cases) EXPECT_NEAR(TwistAngle(c.q, axis), c.angle, 1e-5f) << c.name;
}

TEST(RagdollCrossMatrixTest, IsTheCrossProduct) {
  const glm::vec3 v(0.3f, -1.2f, 2.0f), x(-0.7f, 0.4f, 1.1f);
  EXPECT_NEAR(glm::length(CrossMatrix(v) * x - glm::cross(v, x)), 0.0f, 1e-6f);
  EXPECT_EQ(CrossMatrix(v)[0], glm::vec3(0.0f, v.z, -v.y));
}

// Two bodies 0 (parent) and 1 (child) with one joint; the anchors at the
// body centres unless a case moves them, so that the point constraint does
// not turn the bodies.
SurvivalRagdoll TwoBodies(bool hinge) {
  SurvivalRagdoll r = Loose();
  r.bodies[0].position = r.bodies[1].position = glm::vec3(0.0f, 5.0f, 0.0f);
  SurvivalRagdoll::Joint j;
  j.child = 1;
  j.parent = 0;
  j.hinge = hinge;
  r.joints.push_back(j);
  return r;
}

glm::vec3 RelativeSpin(const SurvivalRagdoll& r) { return r.bodies[1].angularVelocity - r.bodies[0].angularVelocity; }

TEST(RagdollVelocitySolverTest, PointConstraintLeavesNoRelativeVelocityAtTheJoint) {
  SurvivalRagdoll r = TwoBodies(false);
  SurvivalRagdoll::Joint& j = r.joints[0];
  r.bodies[0].position = glm::vec3(0.0f);
  r.bodies[1].position = glm::vec3(0.0f, 0.3f, 0.0f);
  r.bodies[1].orientation = glm::angleAxis(0.2f, glm::vec3(0, 0, 1));
  r.bodies[1].inverseInertia = glm::vec3(3.0f, 1.5f, 2.0f);
  r.bodies[1].inverseMass = 0.4f;
  j.anchorChild = glm::inverse(r.bodies[1].orientation) * glm::vec3(0.0f, -0.2f, 0.0f);
  j.anchorParent = glm::vec3(0.0f, 0.1f, 0.0f);  // the same world point: zero drift
  j.coneAngle = 3.0f;                              // no limit acts
  j.twistMin = -3.0f;
  j.twistMax = 3.0f;
  r.bodies[0].velocity = glm::vec3(0.3f, -1.0f, 0.2f);
  r.bodies[0].angularVelocity = glm::vec3(1.0f, 0.5f, -2.0f);
  r.bodies[1].velocity = glm::vec3(-2.0f, 0.4f, 1.0f);
  r.bodies[1].angularVelocity = glm::vec3(0.1f, -3.0f, 0.7f);
  r.SolveVelocities(kH);
  const glm::vec3 rA = r.bodies[1].orientation * j.anchorChild, rB = r.bodies[0].orientation * j.anchorParent;
  const glm::vec3 u = (r.bodies[1].velocity + glm::cross(r.bodies[1].angularVelocity, rA)) -
                      (r.bodies[0].velocity + glm::cross(r.bodies[0].angularVelocity, rB));
  EXPECT_NEAR(glm::length(u), 0.0f, 1e-5f);
}

// The hinge about x, the child turned by `angle` about it, spinning relative
// to the parent at `spin` about it.
SurvivalRagdoll BentHinge(float angle, float spin) {
  SurvivalRagdoll r = TwoBodies(true);
  r.joints[0].hingeMin = 0.0f;
  r.joints[0].hingeMax = 2.3f;
  r.bodies[1].orientation = glm::angleAxis(angle, glm::vec3(1, 0, 0));
  r.bodies[1].angularVelocity = glm::vec3(spin, 0.0f, 0.0f);
  return r;
}

TEST(RagdollVelocitySolverTest, HingeLimitsOnlyPushBack) {
  const float beta = 0.12f / kH;
  struct Case {
    const char* name;
    float angle, spin;
    float after;  // relative spin about the axis
  };
  const Case cases[] = {
      {"past the top, opening", 2.4f, 1.0f, -0.1f * beta},
      {"past the top, closing fast: no push", 2.4f, -100.0f, -100.0f},
      {"inside, opening fast", 1.0f, 50.0f, 50.0f},
      {"inside, closing fast", 1.0f, -50.0f, -50.0f},
      {"below the bottom, closing", -0.1f, -1.0f, 0.1f * beta},
      {"below the bottom, opening fast: no push", -0.1f, 100.0f, 100.0f},
  };
  for (const Case& c : cases) {
    SurvivalRagdoll r = BentHinge(c.angle, c.spin);
    r.SolveVelocities(kH);
    EXPECT_NEAR(RelativeSpin(r).x, c.after, 1e-3f) << c.name;
    EXPECT_NEAR(RelativeSpin(r).y, 0.0f, 1e-5f) << c.name;
  }
}

TEST(RagdollVelocitySolverTest, OppositeHingeAxesUseTheMeanAxisX) {
  SurvivalRagdoll r = TwoBodies(true);
  SurvivalRagdoll::Joint& j = r.joints[0];
  j.hingeAxisChild = glm::vec3(0, 1, 0);
  j.hingeAxisParent = glm::vec3(0, -1, 0);
  j.referenceChild = j.referenceParent = glm::vec3(0, 0, 1);
  r.bodies[1].angularVelocity = glm::vec3(2.0f, 3.0f, 0.0f);
  r.SolveVelocities(kH);
  // Spin about x is along the hinge and kept; spin about y is across it
  // and 0.75 of it goes in every pass.
  EXPECT_NEAR(RelativeSpin(r).x, 2.0f, 1e-5f);
  EXPECT_NEAR(RelativeSpin(r).y, 3.0f * std::pow(0.25f, 6.0f), 1e-5f);
}

TEST(RagdollVelocitySolverTest, ConeTwistInsideItsConeGetsNoSwingImpulse) {
  SurvivalRagdoll r = TwoBodies(false);
  r.joints[0].coneAngle = 0.5f;
  r.bodies[1].orientation = glm::angleAxis(0.4f, glm::vec3(1, 0, 0));
  r.bodies[1].angularVelocity = glm::vec3(500.0f, 0.0f, -300.0f);
  r.bodies[0].angularVelocity = glm::vec3(-100.0f, 0.0f, 0.0f);
  r.SolveVelocities(kH);
  EXPECT_EQ(r.bodies[1].angularVelocity, glm::vec3(500.0f, 0.0f, -300.0f));
  EXPECT_EQ(r.bodies[0].angularVelocity, glm::vec3(-100.0f, 0.0f, 0.0f));

  // Outside by 0.1 rad the swing is pulled back at 0.12 / h times the excess.
  r = TwoBodies(false);
  r.joints[0].coneAngle = 0.5f;
  r.bodies[1].orientation = glm::angleAxis(0.6f, glm::vec3(1, 0, 0));
  r.bodies[1].angularVelocity = glm::vec3(5.0f, 0.0f, 0.0f);
  r.SolveVelocities(kH);
  EXPECT_NEAR(RelativeSpin(r).x, -0.1f * 0.12f / kH, 1e-3f);
}

TEST(RagdollVelocitySolverTest, FactorsAtOneEightiethOfASecondAre45And21_6And28_8) {
  // Point: 1 cm of drift along x closes at 45 per second.
  SurvivalRagdoll r = TwoBodies(false);
  r.bodies[1].position.x += 0.01f;
  r.SolveVelocities(kH);
  EXPECT_NEAR(r.bodies[1].velocity.x - r.bodies[0].velocity.x, -0.45f, 1e-4f);
  // Angle: 0.1 rad past the hinge limit turns back at 21.6 per second.
  r = BentHinge(2.4f, 0.0f);
  r.SolveVelocities(kH);
  EXPECT_NEAR(RelativeSpin(r).x, -2.16f, 1e-3f);
  // Contact: 10 mm beyond the slop pushes out at 28.8 per second.
  r = Loose();
  Contact c;
  c.body = 3;
  c.offset = glm::vec3(0.0f, -0.08f, 0.0f);
  c.depth = 0.012f;
  r.contacts.push_back(c);
  r.SolveVelocities(kH);
  EXPECT_NEAR(r.bodies[3].velocity.y, 0.288f, 1e-5f);
}

// --- Position solver ------------------------------------------------------------

TEST(RagdollPositionSolverTest, JointGapClosesBy065PerVisit) {
  // Anchors at the centres: each visit takes exactly 0.65 of the gap.
  SurvivalRagdoll r = TwoBodies(false);
  r.bodies[1].position.x += 0.01f;
  r.bodies[1].velocity = glm::vec3(1.0f, 2.0f, 3.0f);
  r.SolvePositions(Flat(-100.0f));
  const float left = 0.01f * std::pow(0.35f, 4.0f);
  EXPECT_NEAR(r.bodies[1].position.x - r.bodies[0].position.x, left, 1e-6f);
  EXPECT_EQ(r.bodies[1].velocity, glm::vec3(1.0f, 2.0f, 3.0f));
  // Anchors off the centres (the bodies turn as well): about the same.
  r = TwoBodies(false);
  r.bodies[1].position = glm::vec3(0.01f, 5.4f, 0.0f);
  r.joints[0].anchorChild = glm::vec3(0.0f, -0.2f, 0.0f);
  r.joints[0].anchorParent = glm::vec3(0.0f, 0.2f, 0.0f);
  r.joints[0].coneAngle = 3.0f;
  r.SolvePositions(Flat(-100.0f));
  const SurvivalRagdoll::Body &a = r.bodies[1], &b = r.bodies[0];
  const glm::vec3 gap = (a.position + a.orientation * r.joints[0].anchorChild) -
                        (b.position + b.orientation * r.joints[0].anchorParent);
  EXPECT_NEAR(glm::length(gap), left, 2e-5f);
}

TEST(RagdollPositionSolverTest, HingePastItsLimitTurnsBack072PerVisit) {
  SurvivalRagdoll r = BentHinge(2.4f, 0.0f);
  r.SolvePositions(Flat(-100.0f));
  // Each visit turns 0.72 of the excess back: 0.1 x 0.28^4 remains.
  const glm::quat relative = glm::inverse(r.bodies[0].orientation) * r.bodies[1].orientation;
  EXPECT_NEAR(TwistAngle(relative, glm::vec3(1, 0, 0)), 2.3f + 0.1f * std::pow(0.28f, 4.0f), 1e-4f);
  // Inside the range nothing turns.
  r = BentHinge(1.2f, 0.0f);
  const glm::quat before = r.bodies[1].orientation;
  r.SolvePositions(Flat(-100.0f));
  EXPECT_NEAR(std::fabs(glm::dot(r.bodies[1].orientation, before)), 1.0f, 1e-6f);
}

TEST(RagdollPositionSolverTest, CapsuleInTheGroundRisesBy065OfThePenetrationPerPass) {
  SurvivalRagdoll r = Loose();
  Capsule(r.bodies[5], {0.0f, 0.35f - 0.02f, 0.0f}, 0.3f, 0.05f);  // lower end 2 cm in
  r.bodies[5].velocity = glm::vec3(0.5f, -1.0f, 0.0f);
  Heights heights = Flat(-100.0f);
  heights[5] = 0.0f;
  r.SolvePositions(heights);
  // 1.3 cm in the first pass, then 0.65 of what is left in each: 2 (1 - 0.35^4) cm.
  EXPECT_NEAR(r.bodies[5].position.y - 0.33f, 0.02f * (1.0f - std::pow(0.35f, 4.0f)), 1e-6f);
  EXPECT_EQ(r.bodies[5].velocity, glm::vec3(0.5f, -1.0f, 0.0f));
  EXPECT_EQ(r.bodies[5].position.x, 0.0f);
}

TEST(RagdollRotateByVectorTest, ZeroKeepsQAndOtherwiseMatchesAngleAxis) {
  const glm::quat unnormalised(2.0f, 0.5f, -1.0f, 0.3f);
  const glm::quat same = RotateByVector(unnormalised, glm::vec3(0.0f));
  EXPECT_EQ(same, unnormalised);
  EXPECT_EQ(RotateByVector(unnormalised, glm::vec3(5e-8f, 0, 0)), unnormalised);
  const glm::quat half = RotateByVector(glm::quat(1, 0, 0, 0), glm::vec3(0.0f, glm::pi<float>(), 0.0f));
  EXPECT_NEAR(half.y, 1.0f, 1e-6f);
  EXPECT_NEAR(half.w, 0.0f, 1e-6f);
  const glm::quat q = glm::normalize(glm::quat(0.8f, 0.1f, -0.4f, 0.3f));
  for (const glm::vec3& v : {glm::vec3(0.3f, -0.2f, 0.9f), glm::vec3(0.0f, 0.0f, 2.5f), glm::vec3(1e-3f, 0, 0)}) {
    const glm::quat expected = glm::angleAxis(glm::length(v), glm::normalize(v)) * q;
    const glm::quat got = RotateByVector(q, v);
    EXPECT_NEAR(glm::dot(got, got), 1.0f, 1e-6f);
    EXPECT_NEAR(glm::dot(got, expected), 1.0f, 1e-6f);
  }
}

}  // namespace
}  // namespace hv::game
