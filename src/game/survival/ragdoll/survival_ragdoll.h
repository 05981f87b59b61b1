// The survival ragdoll: eleven capsule rigid bodies joined by ten joints that
// take over a dead enemy or the killed player, built from the character's
// model-space pose at the moment of death so that the body falls from where
// the animation left it.
//
// Bodies, by number: 0 pelvis, 1 chest, 2 head, 3 left upper arm, 4 left
// forearm, 5 right upper arm, 6 right forearm, 7 left thigh, 8 left shin,
// 9 right thigh, 10 right shin. Each capsule starts at a bone of the
// skeleton ("SKL_000_WAIST" and so on) and ends at the next bone of its limb
// (or at a fixed offset along the start bone when that bone is absent). A
// body's frame is its start bone's rotation placed at the capsule's centre.
//
// Units: metres, seconds, radians, kilograms; y up. Quaternions are glm's
// (Hamilton products), matrices column-major with the translation in the
// fourth column.
//
// This file holds the record, Build, the pushes the night gives a body, the
// two pose writers (survival_ragdoll_pose.cpp), and the step that makes the
// bodies fall and come to rest (survival_ragdoll_step.cpp) with its contacts,
// velocity solver and position solver (survival_ragdoll_solver.cpp). The
// record's vectors keep their storage across Reset, Build and Step:
// rebuilding a ragdoll for a new death, and stepping it once the contact
// list has grown, allocate nothing.
//
// Main thread only (the survival night's tick); no locking.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/anim/skeleton.h"

namespace hv::game {

// The rotation of a matrix's upper 3x3: each basis column is divided by its
// length when that exceeds 1e-7 (so uniform and non-uniform scales drop
// out), then converted by the largest-component method and normalised. A
// zero result gives the identity.
glm::quat QuatFromMatrix(const glm::mat4& m);

// The diagonal inverse inertia of a capsule of `mass` kg in its body frame:
// a cylinder of half length max(0.01, halfLength) and radius max(0.02,
// radius) with two hemispherical caps, the mass shared by volume. The
// component of `axis` with the largest magnitude (x on ties, then y) names
// the capsule's own axis; that component is 1 / I_axis, the others
// 1 / I_perp, both inertias at least 1e-4.
glm::vec3 CapsuleInverseInertia(float mass, float radius, float halfLength, const glm::vec3& axis);

// The matrix M with M x = v x x for every x.
glm::mat3 CrossMatrix(const glm::vec3& v);

// The angle by which q turns about the unit `axis` (its twist part), in
// [-pi, pi]; 0 when q has no part about the axis (a pure swing).
float TwistAngle(const glm::quat& q, const glm::vec3& axis);

// q turned by the rotation vector v (angle |v| about v / |v|) in world axes,
// normalised; q unchanged (even unnormalised) when |v| < 1e-7.
glm::quat RotateByVector(const glm::quat& q, const glm::vec3& v);

struct SurvivalRagdoll {
  static constexpr std::size_t kBodyCount = 11;

  struct Body {
    std::int32_t bone = -1;     // the bone at the capsule's start
    std::int32_t endBone = -1;  // the bone at its far end, -1 none
    glm::vec3 position{0.0f};   // capsule centre, world
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};  // body to world
    glm::vec3 velocity{0.0f};
    glm::vec3 angularVelocity{0.0f};  // world axes
    float mass = 1.0f;
    float inverseMass = 1.0f;
    glm::vec3 inverseInertia{1.0f};  // diagonal, body frame
    glm::vec3 capsuleA{0.0f};        // segment ends, body frame
    glm::vec3 capsuleB{0.0f};
    float radius = 0.08f;
    glm::vec3 jointPoint{0.0f};  // origin of `bone` in the body frame
    glm::vec3 previousPosition{0.0f};
    glm::quat previousOrientation{1.0f, 0.0f, 0.0f, 0.0f};
    // Where the body stood when the ragdoll's current still spell began.
    glm::vec3 restPosition{0.0f};
    glm::quat restOrientation{1.0f, 0.0f, 0.0f, 0.0f};
    // The steep surface nearest the capsule this tick (`walled` 1), as the
    // step's wall query found it: a point on it and its normal, facing the
    // body. The sub-steps keep the capsule out of that plane.
    glm::vec3 wallPoint{0.0f};
    glm::vec3 wallNormal{0.0f, 0.0f, 1.0f};
    std::uint8_t walled = 0;
  };

  // A cone-twist joint or a hinge between two bodies. The fields a kind does
  // not set keep these defaults. Angles in radians, axes unit length.
  struct Joint {
    std::uint32_t child = 0;
    std::uint32_t parent = 0;
    glm::vec3 anchorChild{0.0f};   // joint point, child frame
    glm::vec3 anchorParent{0.0f};  // the same world point at Build, parent frame
    bool hinge = false;
    glm::vec3 twistAxis{0.0f, -1.0f, 0.0f};  // child frame
    glm::vec3 coneAxis{0.0f, -1.0f, 0.0f};   // parent frame
    float coneAngle = 1.0f;
    float twistMin = -0.5f;
    float twistMax = 0.5f;
    glm::vec3 hingeAxisChild{1.0f, 0.0f, 0.0f};
    glm::vec3 hingeAxisParent{1.0f, 0.0f, 0.0f};
    glm::vec3 referenceChild{0.0f, -1.0f, 0.0f};
    glm::vec3 referenceParent{0.0f, -1.0f, 0.0f};
    float hingeMin = 0.0f;
    float hingeMax = 2.3f;
  };

  // One touching pair found by the step: `other` -1 is the ground, -2 the
  // body's wall plane. Offsets are contact points minus the body's position,
  // world axes; `normal` points from `other` toward `body`.
  struct Contact {
    std::int32_t body = 0;
    std::int32_t other = -1;
    glm::vec3 offset{0.0f};
    glm::vec3 otherOffset{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    float depth = 0.0f;
    float normalImpulse = 0.0f;
    glm::vec3 frictionImpulse{0.0f};
  };

  struct BodyPair {
    std::int32_t first = 0;
    std::int32_t second = 0;
  };

  // The step's view of the world, called synchronously inside Step; an
  // empty one counts as absent. The ground height (y) under a world point;
  // a segment cast from one point to another: true on a hit, with the first
  // hit point and the surface normal (either orientation); and the nearest
  // point of a steep surface (a wall, a car's side: normal y within +-0.7)
  // within `reach` of a point, with the surface's normal facing that point.
  using GroundHeightFn = std::function<float(const glm::vec3&)>;
  using SegmentCastFn = std::function<bool(const glm::vec3& from, const glm::vec3& to, glm::vec3& point,
                                           glm::vec3& normal)>;
  using NearestWallFn =
      std::function<bool(const glm::vec3& centre, float reach, glm::vec3& point, glm::vec3& normal)>;
  using Heights = std::array<float, kBodyCount>;

  std::uint8_t active = 0;  // 1 once Build succeeded
  std::uint8_t asleep = 0;
  float age = 0.0f;
  float stillTime = 0.0f;
  // How long every body has stayed near its rest pose; `resting` 0 while no
  // rest pose is taken (young, or woken since).
  float heldTime = 0.0f;
  std::uint8_t resting = 0;
  // How long the bodies have moved slowly (by what they did in each tick);
  // the longer, the harder the step damps them toward rest.
  float calmTime = 0.0f;
  float quietTime = 0.0f;  // likewise below the sleep's thresholds
  float scale = 1.0f;   // the character's scale, at least 0.2 once built
  float impact = 0.0f;  // strongest ground approach speed since taken, m/s
  float fallPushTime = 0.0f;
  bool strongFall = false;
  glm::vec3 fallDirection{0.0f, 0.0f, -1.0f};  // unit, horizontal
  std::array<Body, kBodyCount> bodies{};
  std::vector<Joint> joints;
  std::vector<BodyPair> collisionPairs;
  std::vector<Contact> contacts;
  std::vector<glm::mat4> localBind;      // per bone: relative to its parent at Build
  std::vector<std::int32_t> bodyOfBone;  // per bone: the body starting there, -1 none
  std::vector<std::int32_t> solveOrder;  // bone indices, parents before children

  // Inactive, times and impact 0, the lists emptied (storage kept). The
  // bodies, `scale` and the fall push keep their values.
  void Reset();

  // Builds the bodies and joints from `pose`, one model-space matrix per
  // bone of `skeleton`; `model` maps model space to world, `scale` is the
  // character's (at least 0.2 is used), `velocity` its velocity at death.
  // False, and inactive, when the skeleton has no bones, the pose is shorter
  // than the skeleton or one of the eleven start bones is missing; a missing
  // end bone uses the body's fixed end offset.
  bool Build(const anim::Skeleton& skeleton, std::span<const glm::mat4> pose, const glm::mat4& model, float scale,
             const glm::vec3& velocity);

  // The fall push for the step: 0.32 s when strong, else 0.26 s, along the
  // horizontal part of `direction` ((0, 0, -1) when that is shorter than
  // 0.001). Works whether or not the ragdoll is active.
  void SetFall(const glm::vec3& direction, bool strong);

  // Adds to one body's velocity and angular velocity and wakes the ragdoll;
  // nothing for a body above 10 or an inactive ragdoll.
  void ApplyImpulse(unsigned body, const glm::vec3& velocityChange, const glm::vec3& angularChange);

  // Pushes every body whose capsule passes closer than max(0.1, radius) to
  // `centre` by f = (1 - d / R)^2 of `velocityChange`, with the matching
  // spin about its centre, and wakes the ragdoll; nothing when inactive.
  void Blast(const glm::vec3& centre, const glm::vec3& velocityChange, float radius);

  // The body's inverse inertia in world axes (R diag(inverseInertia) R^T);
  // zero for a body outside 0..10.
  glm::mat3 WorldInverseInertia(int body) const;

  // The body's position; zero for a body above 10 or an inactive ragdoll.
  glm::vec3 Point(unsigned body) const;

  // The impact since the last call; zero afterwards.
  float TakeImpact();

  // Appends a cone-twist joint or a hinge (angles in degrees, axes
  // normalised on storing) whose anchors name the child's joint point in
  // both bodies' frames as they stand now.
  void AddConeTwist(std::uint32_t child, std::uint32_t parent, const glm::vec3& twistAxis, const glm::vec3& coneAxis,
                    float coneDegrees, float twistMinDegrees, float twistMaxDegrees);
  void AddHinge(std::uint32_t child, std::uint32_t parent, const glm::vec3& hingeAxis, const glm::vec3& reference,
                float limitDegrees);

  // Advances the ragdoll by dt seconds: age always (also asleep); then, when
  // awake, min(dt, 0.05) s in sub-steps of at most 1/180 s (gravity and
  // damping, the fall push, contacts, the velocity solver, integration with speeds capped at 18 m/s and
  // 22 rad/s, the position solver), a sweep of every moved capsule against
  // the world, and the sleep test. Once older than 0.65 s it sleeps when for
  // more than 0.45 s in a row every body was slower than 0.35 m/s and
  // 0.12 rad/s, or every body stayed within 1.5 cm and 0.05 rad of where it
  // stood, or for more than 1 s in a row no body moved faster than 0.15 m/s
  // or turned faster than 0.75 rad/s in a tick; and a ragdoll whose bodies
  // have moved slower than 0.5 m/s and 2 rad/s in every tick for a while is
  // damped harder, up to 20 more per second after 0.5 s. Nothing at all when dt <= 0 or the
  // ragdoll is inactive. Without a ground callback the ground is at 0;
  // without a segment cast there is no sweep; without a wall query no body
  // has a wall plane.
  void Step(float dt, const GroundHeightFn& groundHeight, const SegmentCastFn& segmentCast,
            const NearestWallFn& nearestWall = {});

  // One sub-step (h seconds) of the fall push SetFall started: the knees
  // buckle and the chest pitches over toward `fallDirection`, at full
  // strength until the last 0.28 s of the push.
  void ApplyFallPush(float h);

  // Rebuilds `contacts` (storage kept): the ground contacts of each body's
  // two ends and middle against its ground height, in body order; then the
  // same three points of each body with a wall plane closer than radius +
  // 0.01 m to it; then the body pairs of `collisionPairs`, in order, whose
  // radii shrunk to 0.88 overlap by more than 0.002 m.
  void CollectContacts(const Heights& heights);

  // One velocity-level pass over one contact (accumulated, clamped normal
  // impulse; friction against the ground and the walls up to 0.72 of it).
  // `contactBias` turns overlap past 0.002 m into speed; in the first
  // iteration a pelvis, chest or head hitting the ground faster than 1.2 m/s
  // raises `impact`.
  void SolveContact(Contact& contact, float contactBias, bool firstIteration);

  // Six sequential-impulse passes over the joints (point, hinge or
  // cone-twist constraints) then the contacts, for a sub-step of h seconds.
  void SolveVelocities(float h);

  // Four passes that move and turn the bodies, velocities untouched, to
  // close joint gaps, axis bends, overshot limits, the lower capsule end's
  // penetration into the ground and each end's into the wall plane.
  void SolvePositions(const Heights& heights);

  // Writes the bodies into one model-space matrix per bone (`model` the same
  // matrix Build was given): bones that carry a body take its rotation and
  // joint point, the spine, chest and neck are blended between the pelvis,
  // chest and head, every other bone keeps its transform relative to its
  // parent from the build. Entries it does not write keep the caller's.
  // Nothing when inactive, when `bones` is shorter than the skeleton or when
  // the skeleton is not the one the ragdoll was built on (its bone count
  // differs). Allocates nothing.
  void WritePose(const anim::Skeleton& skeleton, const glm::mat4& model, std::span<glm::mat4> bones) const;

  // The same bodies as a local pose (rotation per bone, translation offset
  // from the bind offset) for a poser that runs its own forward kinematics
  // with per-bone scales (`scales` shorter than the bones counts 1): the
  // pelvis bone alone takes a new translation; bones without a body keep
  // their local rotation, except the blended chest and neck. Nothing when
  // inactive, when either of the pose's lists is shorter than the skeleton
  // or when the skeleton is not the one built on.
  void WriteLocalPose(const anim::Skeleton& skeleton, const glm::mat4& model, std::span<const glm::vec3> scales,
                      anim::Pose& pose) const;
};

}  // namespace hv::game
