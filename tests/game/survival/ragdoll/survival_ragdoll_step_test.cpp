// The ragdoll's step: sub-steps, the callbacks, speed caps, the sweep
// against a wall (a small collision mesh of ours), the sleep test and the
// fall push on records laid out by hand; then seeded drops of the enemy
// test rig onto a flat street before a wall, which must come to rest within
// 5 s, stay on the street and out of the wall, end whole inside their joint
// limits, and be the same in two runs and in a second process, without
// allocating.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/stages/collision_mesh.h"
#include "game/survival/ragdoll/ragdoll_fixture.h"
#include "game/survival/ragdoll/survival_ragdoll.h"
#include "platform/env.h"
#include "support/alloc/alloc_counter.h"
#include "support/common/scratch.h"
#include "support/game/collision_reference.h"

namespace hv::game {
namespace {

using namespace ragdoll_test;
using Body = SurvivalRagdoll::Body;
using GroundFn = SurvivalRagdoll::GroundHeightFn;
using CastFn = SurvivalRagdoll::SegmentCastFn;
using WallFn = SurvivalRagdoll::NearestWallFn;

const GroundFn kFlat = [](const glm::vec3&) { return 0.0f; };

// The segment cast the night hands the ragdoll, over `mesh`: a ray along the
// segment, back faces not culled.
CastFn MeshCast(CollisionMesh& mesh) {
  return [&mesh](const glm::vec3& from, const glm::vec3& to, glm::vec3& point, glm::vec3& normal) {
    const glm::vec3 d = to - from;
    const float length = glm::length(d);
    if (length < 0.0001f) return false;
    RayHit hit;
    if (!mesh.Raycast(from, d / length, length, hit, false)) return false;
    point = hit.point;
    normal = hit.normal;
    return true;
  };
}

// The night's wall query over `mesh`: the nearest front face within reach
// whose normal is steep.
WallFn MeshNearestWall(CollisionMesh& mesh) {
  return [&mesh](const glm::vec3& centre, float reach, glm::vec3& point, glm::vec3& normal) {
    std::vector<Contact> found;
    mesh.SphereContacts(centre, reach, found);
    for (const Contact& c : found) {
      if (std::abs(c.normal.y) < 0.7f) {
        point = c.point;
        normal = c.normal;
        return true;
      }
    }
    return false;
  };
}

// A quad of two triangles (a, b, c and a, c, d; the front face is the one
// those corners wind counter-clockwise about) as the whole of `mesh`.
void Wall(CollisionMesh& mesh, std::vector<CollisionMesh::Triangle>& tris, const glm::vec3& a, const glm::vec3& b,
          const glm::vec3& c, const glm::vec3& d) {
  test::AddQuad(tris, a, b, c, d);
  test::BuildMesh(mesh, tris);
}

bool SameBodies(const SurvivalRagdoll& a, const SurvivalRagdoll& b) {
  return std::memcmp(a.bodies.data(), b.bodies.data(), sizeof(Body) * SurvivalRagdoll::kBodyCount) == 0;
}

// The free-falling speed after n sub-steps of h from rest, as the step
// computes it.
float FallSpeed(int n, float h) {
  float v = 0.0f;
  for (int i = 0; i < n; ++i) {
    v += -9.81f * h;
    v *= std::exp(-0.45f * h);
  }
  return v;
}

// Lying on the ground at rest: every body a point capsule at its radius.
SurvivalRagdoll Resting() {
  SurvivalRagdoll r = Loose();
  for (Body& b : r.bodies) b.position.y = b.previousPosition.y = 0.08f;
  return r;
}

TEST(RagdollStepTest, SubStepsAndTime) {
  struct Case {
    const char* name;
    float dt;
    int n;
    float h;
  };
  const Case cases[] = {
      {"60 Hz: 3 of 1/180", 1.0f / 60.0f, 3, 1.0f / 180.0f},
      {"120 Hz: 2 of 1/240", 1.0f / 120.0f, 2, 1.0f / 240.0f},
      {"0.05 s: 9", 0.05f, 9, 0.05f / 9.0f},
      {"0.1 s: 9 over 0.05 s", 0.1f, 9, 0.05f / 9.0f},
      {"1/1000 s: 1", 0.001f, 1, 0.001f},
  };
  for (const Case& c : cases) {
    SurvivalRagdoll r = Loose();
    r.Step(c.dt, kFlat, nullptr);
    EXPECT_FLOAT_EQ(r.age, c.dt) << c.name;
    for (const Body& b : r.bodies) EXPECT_NEAR(b.velocity.y, FallSpeed(c.n, c.h), 1e-7f) << c.name;
    // One sub-step more or fewer over the same time is told apart.
    EXPECT_GT(std::fabs(FallSpeed(c.n + 1, c.dt < 0.05f ? c.dt / static_cast<float>(c.n + 1) : 0.05f / static_cast<float>(c.n + 1)) -
                        FallSpeed(c.n, c.h)),
              1e-6f)
        << c.name;
  }
  // stillTime advances by the tick, not by the 0.05 s simulated.
  SurvivalRagdoll r = Loose();
  for (Body& b : r.bodies) b.position.y = 0.08f;
  r.age = 1.0f;
  r.Step(0.1f, kFlat, nullptr);
  EXPECT_FLOAT_EQ(r.stillTime, 0.1f);
  EXPECT_FLOAT_EQ(r.age, 1.1f);
}

TEST(RagdollStepTest, NothingWithoutTimeOrWhenInactiveAndOnlyAgeAsleep) {
  SurvivalRagdoll r = Loose();
  r.SetFall(glm::vec3(1, 0, 0), true);
  for (const float dt : {0.0f, -0.1f, std::nanf("")}) {
    SurvivalRagdoll s = r;
    s.Step(dt, kFlat, nullptr);
    EXPECT_TRUE(SameBodies(s, r)) << dt;
    EXPECT_EQ(s.age, 0.0f) << dt;
    EXPECT_EQ(s.fallPushTime, r.fallPushTime) << dt;
  }
  SurvivalRagdoll inactive = r;
  inactive.active = 0;
  inactive.Step(1.0f / 60.0f, kFlat, nullptr);
  EXPECT_TRUE(SameBodies(inactive, r));
  EXPECT_EQ(inactive.age, 0.0f);

  SurvivalRagdoll asleep = r;
  asleep.asleep = 1;
  int calls = 0;
  const GroundFn counted = [&](const glm::vec3&) { return static_cast<float>(++calls) * 0.0f; };
  asleep.Step(1.0f / 60.0f, counted, nullptr);
  EXPECT_TRUE(SameBodies(asleep, r));
  EXPECT_FLOAT_EQ(asleep.age, 1.0f / 60.0f);
  EXPECT_EQ(asleep.fallPushTime, r.fallPushTime);
  EXPECT_EQ(calls, 0);
  asleep.ApplyImpulse(3, glm::vec3(1, 0, 0), glm::vec3(0.0f));
  EXPECT_EQ(asleep.asleep, 0);
  asleep.Step(1.0f / 60.0f, counted, nullptr);
  EXPECT_FALSE(SameBodies(asleep, r));
  EXPECT_GT(asleep.bodies[3].position.x, r.bodies[3].position.x);
}

TEST(RagdollStepTest, GroundSamplesHigherThan045AboveTheCentreAreThePelvis) {
  struct Case {
    const char* name;
    float above;
    bool kept;
  };
  const Case cases[] = {{"0.45 m above: kept", 0.45f, true}, {"0.46 m above: the pelvis's", 0.46f, false}};
  for (const Case& c : cases) {
    SurvivalRagdoll r = Loose();
    r.bodies[3].position.y = 5.0f;
    // Ground `above` over body 3's centre, 0 everywhere else (the pelvis at x 0).
    const GroundFn ground = [&](const glm::vec3& p) { return p.x > 25.0f && p.x < 35.0f ? p.y + c.above : 0.0f; };
    r.Step(1.0f / 60.0f, ground, nullptr);
    if (c.kept) {
      EXPECT_GT(r.bodies[3].position.y, 5.4f) << c.name;  // pushed up out of the high ground
    } else {
      EXPECT_LT(r.bodies[3].position.y, 5.0f) << c.name;  // falls freely
    }
  }
  // Without a ground callback the ground is at 0.
  SurvivalRagdoll r = Loose();
  r.bodies[3].position.y = 0.05f;
  r.Step(1.0f / 60.0f, nullptr, nullptr);
  EXPECT_GT(r.bodies[3].position.y, 0.05f);
}

TEST(RagdollStepTest, SpeedsAreCappedBeforeMoving) {
  SurvivalRagdoll r = Loose();
  r.bodies[5].velocity = glm::vec3(30.0f, 0.0f, 0.0f);
  r.bodies[5].angularVelocity = glm::vec3(0.0f, 0.0f, 40.0f);
  const glm::vec3 start = r.bodies[5].position;
  const float h = 1.0f / 180.0f;
  r.Step(h, kFlat, nullptr);
  const Body& b = r.bodies[5];
  EXPECT_NEAR(glm::length(b.velocity), 18.0f, 1e-4f);
  EXPECT_NEAR(glm::length(b.angularVelocity), 22.0f, 1e-4f);
  EXPECT_NEAR(glm::length(b.position - start), 18.0f * h, 1e-5f);
  EXPECT_NEAR(2.0f * std::acos(std::min(1.0f, std::fabs(b.orientation.w))), 22.0f * h, 1e-4f);
  // Below the caps nothing is clamped.
  r = Loose();
  r.bodies[5].velocity = glm::vec3(17.0f, 0.0f, 0.0f);
  r.Step(h, kFlat, nullptr);
  EXPECT_GT(glm::length(r.bodies[5].velocity), 16.9f);
  EXPECT_LT(glm::length(r.bodies[5].velocity), 17.0f);
}

TEST(RagdollStepTest, SweepPutsATunnellingBodyBackInFrontOfTheWall) {
  CollisionMesh mesh;
  std::vector<CollisionMesh::Triangle> tris;
  // A wall across x = 60.2 in front of body 6 (at x 60).
  Wall(mesh, tris, {60.2f, 40.0f, -5.0f}, {60.2f, 60.0f, -5.0f}, {60.2f, 60.0f, 5.0f}, {60.2f, 40.0f, 5.0f});
  const glm::vec3 point(60.2f, 50.0f, 0.0f);
  struct Case {
    const char* name;
    CastFn cast;
    glm::vec3 end;  // where the centre ends
    bool slowed;
  };
  int calls = 0;
  // Unhindered the body would end at x 60 + 18 / 60 = 60.3; the sweep puts
  // its centre radius + 0.01 m from the hit point along the normal turned
  // against the motion, also where the normal only grazes the motion.
  const Case cases[] = {
      {"mesh", MeshCast(mesh), {60.2f - 0.09f, 50.0f, 0.0f}, true},
      {"normal along the motion is turned", [&](const glm::vec3&, const glm::vec3&, glm::vec3& p,
                                                glm::vec3& n) { p = point; n = glm::vec3(1, 0, 0); return true; },
       {60.2f - 0.09f, 50.0f, 0.0f}, true},
      {"grazing: not moving into it", [&](const glm::vec3&, const glm::vec3&, glm::vec3& p,
                                          glm::vec3& n) { p = point; n = glm::vec3(0, 0, 1); return true; },
       {60.2f, 50.0f, 0.09f}, false},
  };
  for (const Case& c : cases) {
    SurvivalRagdoll r = Loose();
    Body& b = r.bodies[6];
    b.velocity = glm::vec3(30.0f, 0.0f, 0.0f);
    b.angularVelocity = glm::vec3(0.0f, 1.0f, 0.0f);
    r.Step(1.0f / 60.0f, kFlat, c.cast);
    // The body falls a little below 50 m within the tick.
    EXPECT_NEAR(glm::length(b.position - c.end), 0.0f, 2e-3f) << c.name;
    if (c.slowed) {
      // Reversed with 5 % bounce and kept at 65 %; spin kept at 70 %.
      EXPECT_LT(b.velocity.x, 0.0f) << c.name;
      EXPECT_NEAR(b.velocity.x, -0.05f * 0.65f * 18.0f, 0.02f) << c.name;
      EXPECT_NEAR(b.angularVelocity.y, 0.7f * std::exp(-2.6f / 60.0f), 1e-3f) << c.name;
    } else {
      EXPECT_GT(b.velocity.x, 17.0f) << c.name;
      EXPECT_NEAR(b.angularVelocity.y, std::exp(-2.6f / 60.0f), 1e-3f) << c.name;
    }
    // The other bodies moved less than 4 mm in the first tick: not swept.
    EXPECT_NEAR(r.bodies[5].position.x, 50.0f, 1e-6f) << c.name;
  }
  // A body moving less than 4 mm is not cast at all.
  SurvivalRagdoll r = Resting();
  const CastFn counted = [&](const glm::vec3&, const glm::vec3&, glm::vec3&, glm::vec3&) {
    ++calls;
    return false;
  };
  r.Step(1.0f / 60.0f, kFlat, counted);
  EXPECT_EQ(calls, 0);
  r.bodies[2].velocity = glm::vec3(0.0f, 0.0f, 1.0f);
  r.Step(1.0f / 60.0f, kFlat, counted);
  EXPECT_EQ(calls, 1);
}

// A capsule driven sideways into the wall plane the wall query gives keeps
// its surface 1 cm in front of it, at every tick, without turning through
// it; the query is asked about each body from its centre, within the
// capsule's reach and what it can travel in the tick. Without the query
// (and without a segment cast) nothing holds it.
// A body whose centre lies under the street (a shin pushed through it) is
// lifted out by the ground correction and not swept back under the
// street's surface on its way up; one above the street that tunnels down
// through it is still put back on top.
TEST(RagdollStepTest, ABodyUnderTheStreetComesUpThroughItsSurface) {
  CollisionMesh mesh;
  std::vector<CollisionMesh::Triangle> tris;
  Wall(mesh, tris, {-5.0f, 0.0f, -5.0f}, {-5.0f, 0.0f, 5.0f}, {5.0f, 0.0f, 5.0f}, {5.0f, 0.0f, -5.0f});
  SurvivalRagdoll r = Loose();
  Body& b = r.bodies[4];
  b.position = b.previousPosition = glm::vec3(0.0f, -0.1f, 0.0f);
  for (int tick = 0; tick < 30; ++tick) {
    r.Step(1.0f / 60.0f, kFlat, MeshCast(mesh));
    ASSERT_GT(b.position.y, 0.0f) << tick;  // out at the first tick, and never back under
  }

  r = Loose();
  r.bodies[4].position = r.bodies[4].previousPosition = glm::vec3(0.0f, 0.2f, 0.0f);
  r.bodies[4].velocity = glm::vec3(0.0f, -18.0f, 0.0f);
  r.Step(1.0f / 60.0f, [](const glm::vec3&) { return -10.0f; }, MeshCast(mesh));  // no ground to hold it
  EXPECT_NEAR(r.bodies[4].position.y, r.bodies[4].radius + 0.01f, 1e-4f);
}

TEST(RagdollStepTest, AWallPlaneKeepsTheCapsuleInFrontOfIt) {
  constexpr float kWallZ = 0.3f;
  for (const bool withWall : {true, false}) {
    SCOPED_TRACE(withWall ? "with the wall query" : "without");
    SurvivalRagdoll r = Loose();
    Body& b = r.bodies[3];
    b.capsuleA = {0.0f, 0.0f, -0.15f};
    b.capsuleB = {0.0f, 0.0f, 0.15f};
    b.inverseMass = 1.0f;
    b.inverseInertia = glm::vec3(20.0f);
    int asked = 0;
    float reachAsked = 0.0f;
    const WallFn wall = [&](const glm::vec3& centre, float reach, glm::vec3& point, glm::vec3& normal) {
      if (centre != b.position) return false;
      ++asked;
      reachAsked = reach;
      if (kWallZ - centre.z > reach) return false;
      point = glm::vec3(centre.x, centre.y, kWallZ);
      normal = glm::vec3(0.0f, 0.0f, -1.0f);
      return true;
    };
    float farthest = -1e9f;
    for (int tick = 0; tick < 40; ++tick) {
      b.velocity = glm::vec3(0.0f, 0.0f, 1.5f);
      b.angularVelocity = glm::vec3(0.0f, 2.0f, 0.0f);
      r.Step(1.0f / 60.0f, kFlat, nullptr, withWall ? wall : WallFn{});
      for (const glm::vec3& end : {b.capsuleA, b.capsuleB})
        farthest = std::max(farthest, (b.position + b.orientation * end).z + b.radius);
    }
    if (withWall) {
      EXPECT_LE(farthest, kWallZ - 0.01f + 2e-3f);
      EXPECT_GE(asked, 40);
      EXPECT_NEAR(reachAsked, 0.15f + 0.08f + glm::length(b.velocity) / 60.0f + 0.05f, 0.05f);
    } else {
      EXPECT_GT(farthest, kWallZ + 0.2f);
    }
  }
}

TEST(RagdollStepTest, SleepsAfterAge065OnceSlowForMoreThan045InARow) {
  SurvivalRagdoll r = Resting();
  int tick = 0;
  float stillBefore = 0.0f;
  while (r.asleep == 0 && tick < 200) {
    stillBefore = r.stillTime;
    r.Step(1.0f / 60.0f, kFlat, nullptr);
    ++tick;
    if (r.age <= 0.65f) {
      EXPECT_EQ(r.stillTime, 0.0f) << tick;  // too young to count
    }
  }
  ASSERT_EQ(r.asleep, 1);
  EXPECT_GT(r.stillTime, 0.45f);
  EXPECT_LE(stillBefore, 0.45f);
  EXPECT_GT(r.age, 1.08f);
  EXPECT_LT(r.age, 0.65f + 0.45f + 2.5f / 60.0f);
  for (const Body& b : r.bodies) {
    EXPECT_EQ(b.velocity, glm::vec3(0.0f));
    EXPECT_EQ(b.angularVelocity, glm::vec3(0.0f));
  }

  // A fast tick in between, a shove that moves a body, restarts the count.
  r = Resting();
  r.age = 1.0f;
  for (int i = 0; i < 20; ++i) r.Step(1.0f / 60.0f, kFlat, nullptr);
  EXPECT_NEAR(r.stillTime, 20.0f / 60.0f, 1e-5f);
  r.bodies[4].velocity = glm::vec3(1.0f, 0.0f, 0.0f);
  r.bodies[4].position.x += 0.02f;
  r.Step(1.0f / 60.0f, kFlat, nullptr);
  EXPECT_EQ(r.stillTime, 0.0f);
  EXPECT_EQ(r.heldTime, 0.0f);
  EXPECT_EQ(r.quietTime, 0.0f);
  EXPECT_EQ(r.asleep, 0);
  r.bodies[4].velocity = glm::vec3(0.0f);
  for (int i = 0; i < 26 && r.asleep == 0; ++i) r.Step(1.0f / 60.0f, kFlat, nullptr);
  EXPECT_EQ(r.asleep, 0);  // 26 / 60 s is not more than 0.45 s
  for (int i = 0; i < 3 && r.asleep == 0; ++i) r.Step(1.0f / 60.0f, kFlat, nullptr);
  EXPECT_EQ(r.asleep, 1);
}

// Sleep judged on what the bodies do: a ball on the street kept spinning
// about the vertical (no friction reaches that spin) reads fast by its
// velocity. Rocking back and forth in place it holds its pose and sleeps
// after 0.45 s; turning slowly one way it is quiet and sleeps after a
// second; turning fast it stays awake.
TEST(RagdollStepTest, SleepsOnAHeldPoseOrQuietMotionWhateverTheVelocities) {
  struct Case {
    const char* name;
    float spin;       // rad/s about y, set before every tick
    bool alternate;   // its sign flips every tick
    bool sleeps;
    float earliest, latest;  // age at sleep: 0.65 s young, then the spell
  };
  const Case cases[] = {
      {"rocking in place", 3.0f, true, true, 0.65f + 0.45f, 0.65f + 0.45f + 2.5f / 60.0f},
      {"turning slowly", 0.5f, false, true, 0.65f + 1.0f, 0.65f + 1.0f + 2.5f / 60.0f},
      {"turning fast", 1.5f, false, false, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SurvivalRagdoll r = Resting();
    float sign = 1.0f;
    float slowest = 1e9f;
    for (int tick = 0; tick < 240 && r.asleep == 0; ++tick) {
      r.bodies[4].angularVelocity = glm::vec3(0.0f, sign * c.spin, 0.0f);
      if (c.alternate) sign = -sign;
      r.Step(1.0f / 60.0f, kFlat, nullptr);
      if (r.asleep == 0) slowest = std::min(slowest, glm::length(r.bodies[4].angularVelocity));
    }
    EXPECT_GT(slowest, 0.12f) << c.name;  // never still by its velocity
    ASSERT_EQ(r.asleep, c.sleeps ? 1 : 0) << c.name;
    if (!c.sleeps) continue;
    EXPECT_GT(r.age, c.earliest - 0.5f / 60.0f) << c.name;  // the sum of float ticks may reach it a tick early
    EXPECT_LT(r.age, c.latest) << c.name;
    EXPECT_EQ(r.bodies[4].angularVelocity, glm::vec3(0.0f)) << c.name;
  }
}

TEST(RagdollFallPushTest, KneesBuckleAndTheChestPitches) {
  struct Case {
    const char* name;
    bool strong;
    float knee, chest;  // rad/s gained per second at full strength
    float strength;     // of the first sub-step
  };
  const Case cases[] = {{"strong", true, 9.5f, 4.5f, 1.0f}, {"not strong", false, 6.5f, 3.2f, 0.26f / 0.28f}};
  const float h = 1.0f / 180.0f;
  for (const Case& c : cases) {
    SurvivalRagdoll r = Loose();
    r.bodies[7].orientation = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));  // the left thigh turned
    r.SetFall(glm::vec3(1.0f, 0.3f, 0.0f), c.strong);
    const float time = r.fallPushTime;
    r.ApplyFallPush(h);
    const float k = c.knee * c.strength * h;
    const glm::vec3 leftX = r.bodies[7].orientation * glm::vec3(1, 0, 0);
    EXPECT_NEAR(glm::length(r.bodies[8].angularVelocity - k * leftX), 0.0f, 1e-7f) << c.name;
    EXPECT_NEAR(glm::length(r.bodies[7].angularVelocity + 0.55f * k * leftX), 0.0f, 1e-7f) << c.name;
    EXPECT_NEAR(glm::length(r.bodies[10].angularVelocity - glm::vec3(k, 0, 0)), 0.0f, 1e-7f) << c.name;
    EXPECT_NEAR(glm::length(r.bodies[9].angularVelocity + glm::vec3(0.55f * k, 0, 0)), 0.0f, 1e-7f) << c.name;
    // Falling along +x the chest turns about (0, 1, 0) x (1, 0, 0) = -z.
    EXPECT_NEAR(glm::length(r.bodies[1].angularVelocity - glm::vec3(0, 0, -c.chest * c.strength * h)), 0.0f, 1e-7f)
        << c.name;
    EXPECT_NEAR(glm::length(r.bodies[0].velocity - glm::vec3(0.45f * c.strength * h, 0, 0)), 0.0f, 1e-7f) << c.name;
    EXPECT_FLOAT_EQ(r.fallPushTime, time - h) << c.name;
  }
  // It fades over the last 0.28 s and stops at 0.
  SurvivalRagdoll r = Loose();
  r.SetFall(glm::vec3(0, 0, 1), true);
  r.fallPushTime = 0.14f;
  r.ApplyFallPush(0.01f);
  EXPECT_NEAR(r.bodies[0].velocity.z, 0.45f * 0.5f * 0.01f, 1e-7f);
  r.fallPushTime = 0.004f;
  r.ApplyFallPush(0.01f);
  EXPECT_EQ(r.fallPushTime, 0.0f);
  const glm::vec3 before = r.bodies[0].velocity;
  r.ApplyFallPush(0.01f);
  EXPECT_EQ(r.bodies[0].velocity, before);
}

// --- Drops of the enemy rig -------------------------------------------------

// One seeded fall of the enemy rig in its walk pose: feet 2 cm above flat
// ground at 0, facing +z toward a wall 0.4 m in front of the pelvis (its
// face toward the body).
struct Fall {
  glm::vec3 velocity;
  glm::vec3 direction;
  bool strong;
  glm::vec3 blastAt, blast;
};

std::vector<Fall> SeededFalls() {
  std::uint32_t x = 7u;
  const auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return static_cast<float>(x >> 8) / 16777216.0f;
  };
  std::vector<Fall> falls;
  for (int i = 0; i < 8; ++i) {
    Fall f;
    const float heading = next() * glm::two_pi<float>();
    f.direction = glm::vec3(std::sin(heading), 0.0f, std::cos(heading));
    f.velocity = glm::vec3(next() * 3.0f - 1.5f, next() * 0.5f, next() * 3.0f - 1.5f);
    f.strong = next() < 0.5f;
    f.blastAt = glm::vec3(next() * 0.4f - 0.2f, 0.8f + next() * 0.6f, next() * 0.4f - 0.2f);
    f.blast = glm::vec3(next() * 6.0f - 3.0f, next() * 2.0f, next() * 6.0f - 3.0f);
    falls.push_back(f);
  }
  return falls;
}

// The lowest point of any capsule's surface.
float Lowest(const SurvivalRagdoll& r) {
  float low = 1e9f;
  for (const Body& b : r.bodies) {
    for (const glm::vec3& e : {b.capsuleA, b.capsuleB}) low = std::min(low, (b.position + b.orientation * e).y - b.radius);
  }
  return low;
}

struct DropRig {
  anim::Skeleton skeleton = EnemyRig();
  std::vector<glm::mat4> pose = ModelPose(skeleton, WalkPose(skeleton));
  glm::mat4 model{1.0f};
  float wallZ = 0.0f;
  CollisionMesh mesh;
  std::vector<CollisionMesh::Triangle> tris;
  CastFn cast;
  WallFn nearestWall;

  DropRig() {
    SurvivalRagdoll probe;
    if (!probe.Build(skeleton, pose, model, 1.0f, glm::vec3(0.0f))) return;
    model[3].y = 0.02f - Lowest(probe);
    wallZ = probe.bodies[0].position.z + 0.4f;
    Wall(mesh, tris, {-10.0f, -1.0f, wallZ}, {-10.0f, 3.0f, wallZ}, {10.0f, 3.0f, wallZ}, {10.0f, -1.0f, wallZ});
    cast = MeshCast(mesh);
    nearestWall = MeshNearestWall(mesh);
  }

  bool Start(SurvivalRagdoll& r, const Fall& f) const {
    if (!r.Build(skeleton, pose, model, 1.0f, f.velocity)) return false;
    r.SetFall(f.direction, f.strong);
    r.Blast(r.bodies[0].position + f.blastAt - glm::vec3(0.0f, 1.0f, 0.0f), f.blast, 0.6f);
    return true;
  }
};

// How far a joint's two copies of its point lie apart, and whether its
// angles are inside its limits widened by `slack`.
float JointGap(const SurvivalRagdoll& r, const SurvivalRagdoll::Joint& j) {
  const Body &a = r.bodies[j.child], &b = r.bodies[j.parent];
  return glm::length((a.position + a.orientation * j.anchorChild) - (b.position + b.orientation * j.anchorParent));
}

std::string OutsideLimits(const SurvivalRagdoll& r, const SurvivalRagdoll::Joint& j, float slack) {
  const Body &a = r.bodies[j.child], &b = r.bodies[j.parent];
  char text[160] = "";
  if (j.hinge) {
    const glm::vec3 axis =
        glm::normalize(a.orientation * j.hingeAxisChild + b.orientation * j.hingeAxisParent + glm::vec3(1e-6f, 0, 0));
    glm::vec3 pB = b.orientation * j.referenceParent, pA = a.orientation * j.referenceChild;
    pB = glm::normalize(pB - glm::dot(pB, axis) * axis);
    pA = glm::normalize(pA - glm::dot(pA, axis) * axis);
    const float phi = std::atan2(glm::dot(glm::cross(pB, pA), axis), glm::dot(pA, pB));
    if (phi < j.hingeMin - slack || phi > j.hingeMax + slack) std::snprintf(text, sizeof text, "hinge angle %.3f", phi);
    const float bend = std::acos(std::clamp(glm::dot(a.orientation * j.hingeAxisChild, b.orientation * j.hingeAxisParent), -1.0f, 1.0f));
    if (bend > slack) std::snprintf(text, sizeof text, "hinge axes %.3f apart", bend);
  } else {
    const float sigma =
        std::acos(std::clamp(glm::dot(a.orientation * j.twistAxis, b.orientation * j.coneAxis), -1.0f, 1.0f));
    if (sigma > j.coneAngle + slack) std::snprintf(text, sizeof text, "swing %.3f of %.3f", sigma, j.coneAngle);
    const glm::quat relative = glm::inverse(b.orientation) * a.orientation;
    const float tau = TwistAngle(relative, glm::normalize(relative * j.twistAxis));
    if (tau < j.twistMin - slack || tau > j.twistMax + slack) std::snprintf(text, sizeof text, "twist %.3f", tau);
  }
  return text;
}

// Steps one fall at 60 Hz until asleep, which it must be within 5 s,
// checking every tick:
// no body centre below the ground or past the wall plane less its radius,
// and after the first second no capsule (an end less the radius) more than
// 2 cm under the ground. At rest every joint's two points lie within 1 cm
// and its angles inside its limits widened by 0.05 rad.
void Drop(const DropRig& rig, const Fall& f, SurvivalRagdoll& r, const std::string& what) {
  ASSERT_TRUE(rig.Start(r, f)) << what;
  for (const Body& b : r.bodies) ASSERT_LT(b.position.z + b.radius, rig.wallZ) << what << ": starts past the wall";
  int tick = 0;
  for (; tick < 300 && r.asleep == 0; ++tick) {
    r.Step(1.0f / 60.0f, kFlat, rig.cast, rig.nearestWall);
    for (std::size_t i = 0; i < SurvivalRagdoll::kBodyCount; ++i) {
      const Body& b = r.bodies[i];
      ASSERT_GE(b.position.y, 0.0f) << what << ": body " << i << " below the ground at tick " << tick;
      ASSERT_LE(b.position.z, rig.wallZ - b.radius) << what << ": body " << i << " in the wall at tick " << tick;
      if (tick >= 60) {
        for (const glm::vec3& e : {b.capsuleA, b.capsuleB}) {
          ASSERT_GE((b.position + b.orientation * e).y - b.radius, -0.02f)
              << what << ": body " << i << " sunk at tick " << tick;
        }
      }
    }
  }
  ASSERT_EQ(r.asleep, 1) << what << ": still awake after " << tick << " ticks";
  for (std::size_t k = 0; k < r.joints.size(); ++k) {
    EXPECT_LT(JointGap(r, r.joints[k]), 0.01f) << what << ": joint " << k;
    EXPECT_EQ(OutsideLimits(r, r.joints[k], 0.05f), "") << what << ": joint " << k;
  }
}

std::uint64_t Digest(const std::vector<SurvivalRagdoll>& rags) {
  std::uint64_t h = 1469598103934665603ull;
  for (const SurvivalRagdoll& r : rags) {
    for (const Body& b : r.bodies) {
      const float values[] = {b.position.x,    b.position.y,    b.position.z,    b.orientation.x, b.orientation.y,
                              b.orientation.z, b.orientation.w, b.velocity.x,    b.velocity.y,    b.velocity.z};
      unsigned char bytes[sizeof values];
      std::memcpy(bytes, values, sizeof values);
      for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    }
  }
  return h;
}

TEST(RagdollDropTest, SeededFallsStayOnTheStreetInsideTheirLimitsAndRepeat) {
  DropRig rig;
  ASSERT_TRUE(static_cast<bool>(rig.cast));
  const std::vector<Fall> falls = SeededFalls();
  std::vector<SurvivalRagdoll> first(falls.size()), second(falls.size());
  for (std::size_t i = 0; i < falls.size(); ++i) {
    Drop(rig, falls[i], first[i], "fall " + std::to_string(i));
    if (HasFatalFailure()) return;
  }
  const std::uint64_t digest = Digest(first);
  if (EnvIsSet("HV_RAGDOLL_DIGEST_CHILD")) {
    std::printf("ragdoll digest %016" PRIx64 "\n", digest);
    return;
  }
  // Twice in this process: bit-identical bodies.
  for (std::size_t i = 0; i < falls.size(); ++i) {
    Drop(rig, falls[i], second[i], "again " + std::to_string(i));
    EXPECT_TRUE(SameBodies(first[i], second[i])) << "fall " << i;
  }
  // And in a second process: the same digest.
  test::ScratchDir dir;
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = std::filesystem::read_symlink("/proc/self/exe");
  options.env["HV_RAGDOLL_DIGEST_CHILD"] = "1";
  const test::RunResult run =
      test::RunProgram({"--gtest_filter=RagdollDropTest.SeededFallsStayOnTheStreetInsideTheirLimitsAndRepeat"}, options);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  char expected[64];
  std::snprintf(expected, sizeof expected, "ragdoll digest %016" PRIx64, digest);
  EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

// Far above the ground the joints alone act: they hold the body together
// and a flung forearm's spin dies away with the damping.
TEST(RagdollDropTest, InTheAirTheJointsHoldAndTheSpinDies) {
  DropRig rig;
  SurvivalRagdoll r;
  glm::mat4 model = rig.model;
  model[3].y += 1000.0f;
  ASSERT_TRUE(r.Build(rig.skeleton, rig.pose, model, 1.0f, glm::vec3(0.0f)));
  r.ApplyImpulse(4, glm::vec3(0.0f), glm::vec3(5.0f, 3.0f, 1.0f));
  const GroundFn far = [](const glm::vec3&) { return -1e6f; };
  for (int tick = 0; tick < 300; ++tick) {
    r.Step(1.0f / 60.0f, far, nullptr);
    if (tick < 60) continue;
    for (std::size_t k = 0; k < r.joints.size(); ++k) {
      ASSERT_LT(JointGap(r, r.joints[k]), 0.001f) << tick << " " << k;
    }
  }
  float spin = 0.0f;
  for (const Body& b : r.bodies) spin = std::max(spin, glm::length(b.angularVelocity));
  EXPECT_LT(spin, 0.05f);
  for (std::size_t k = 0; k < r.joints.size(); ++k) EXPECT_EQ(OutsideLimits(r, r.joints[k], 0.05f), "") << k;
}

TEST(RagdollDropTest, StepAllocatesNothing) {
  DropRig rig;
  SurvivalRagdoll r;
  const Fall f = SeededFalls()[0];
  ASSERT_TRUE(rig.Start(r, f));
  test::StartCountingAllocations();
  for (int i = 0; i < 120; ++i) r.Step(1.0f / 60.0f, kFlat, rig.cast);
  r.Blast(r.bodies[1].position, glm::vec3(0.0f, 4.0f, 2.0f), 1.0f);
  for (int i = 0; i < 60; ++i) r.Step(i % 2 ? 1.0f / 60.0f : 0.1f, kFlat, rig.cast);
  EXPECT_EQ(test::StopCountingAllocations(), 0);
  EXPECT_FALSE(r.contacts.empty());
}

}  // namespace
}  // namespace hv::game
