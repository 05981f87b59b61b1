// The running rig simulation of one posed model (SimRigid): the bodies of a
// SimRig bound to the bones of a skeleton, their state, the joints and
// collision pairs made from the rig, and a short history of simulated poses.
//
// Each owner (a cutscene model, a gimmick, a player body) keeps its own
// state and calls Step once per posing, after the skeleton is posed and
// before skinning. Step:
//   1. binds the bodies again when the rig or skeleton changed (Setup);
//   2. moves keyframed bodies with their bones; a reset (first step, an
//      owner's request, dt < 0, a keyframed body jumping over 1 m) puts
//      every body on its animated pose instead of simulating;
//   3. simulates at most 1/15 s in sub-steps of at most 1/60 s: gravity,
//      wind and damping, contacts and joints solved on velocities, speed
//      caps, integration, then positions projected back onto joints and out
//      of contacts;
//   4. records the pose (model space) and writes the pose of `delay`
//      seconds ago into the simulated bones; every bone below them follows.
// Dynamic bodies collide only with keyframed ones, as spheres or capsules
// (boxes as spheres); joints are ball joints with an optional swing cone
// and twist stop; contacts push without friction.
//
// The state never owns its rig or skeleton; the owner keeps both alive and
// unchanged while it steps. After the first step of a rig, stepping
// allocates nothing. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/anim/skeleton.h"
#include "formats/sim/sim_rig.h"

namespace hv::anim {

struct SimBodyState {
  glm::vec3 position{0.0f};  // world space, metres
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 linearVelocity{0.0f};   // metres per second
  glm::vec3 angularVelocity{0.0f};  // radians per second, world space
};

struct SimJoint {
  std::int32_t child = -1;
  std::int32_t parent = -1;
  glm::vec3 pivotInChild{0.0f};
  glm::vec3 pivotInParent{0.0f};
  glm::vec3 axisInChild{0.0f, -1.0f, 0.0f};
  glm::vec3 axisInParent{0.0f, -1.0f, 0.0f};
  float cosLimit = -1.0f;   // -1: the swing is free
  float limitAngle = 0.0f;  // radians
  bool stopTwist = false;
  glm::quat restRelative{1.0f, 0.0f, 0.0f, 0.0f};  // child's rest rotation in the parent's frame
};

struct SimContact {
  std::uint64_t bodyA = 0;  // the dynamic body
  std::uint64_t bodyB = 0;  // the keyframed one
  glm::vec3 contactOnA{0.0f};  // relative to each body's centre
  glm::vec3 contactOnB{0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};  // from B towards A
  float depth = 0.0f;
  float permittedDepth = 0.0f;
  float impulse = 0.0f;  // accumulated normal impulse
};

struct SimSnapshot {
  double time = 0.0;  // seconds of simulation time
  std::vector<glm::vec3> positions;  // model space, one per body
  std::vector<glm::quat> rotations;
};

// The principal moments of inertia of a body's shape in its frame.
glm::vec3 ShapeInertia(const SimBody& body);

class SimRigid;
// The signed twist (radians, -pi..pi) of a joint's child about its current
// axis `s` (in the parent frame), given the child's rotation relative to
// the parent `qRel`: 0 for a pure swing from the rest pose.
float JointTwistAngle(const SimJoint& joint, const glm::quat& qRel, const glm::vec3& s);

// A double-ended queue of snapshots that keeps the storage of dropped ones
// for later appends, so the history allocates only while it grows.
class SimHistory {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  SimSnapshot& operator[](std::size_t i) { return ring_[(head_ + i) % ring_.size()]; }
  const SimSnapshot& operator[](std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }
  SimSnapshot& front() { return (*this)[0]; }
  SimSnapshot& back() { return (*this)[count_ - 1]; }
  const SimSnapshot& back() const { return (*this)[count_ - 1]; }
  // A new newest snapshot (its vectors keep whatever size they had).
  SimSnapshot& push_back();
  void pop_front();
  void clear() { head_ = count_ = 0; }
  // Empties the history and makes room for `snapshots` snapshots of `bodies`
  // bodies each.
  void Reserve(std::size_t snapshots, std::size_t bodies);

 private:
  std::vector<SimSnapshot> ring_;
  std::size_t head_ = 0, count_ = 0;
};

class SimRigid {
 public:
  // Binds a rig to a skeleton: bones, masses, joints, collision pairs, the
  // bone order, fresh body states and a reset request. Bodies without a bone,
  // dynamic bodies without a usable parent or constraint, and every body
  // under them stay out of the simulation (one warning names how many).
  void Setup(const SimRig& rig, const Skeleton& skeleton);

  // One posing's simulation; see the file comment. `bones` are model-space
  // bone matrices, changed in place; `model` is the model's world matrix;
  // `wind` is world space (metres per second). False, with nothing changed,
  // when the simulation is switched off (HV_SIM), the rig has no simulated
  // body, or there are fewer bone matrices than bones.
  bool Step(const SimRig& rig, const Skeleton& skeleton, std::vector<glm::mat4>& bones, const glm::mat4& model,
            float dt, const glm::vec3& wind);

  // The animated world pose of body i (zero velocities).
  SimBodyState AnimatedBodyPose(const SimRig& rig, std::size_t i, const std::vector<glm::mat4>& bones,
                                const glm::mat4& model) const;
  // Appends (or overwrites, at an unchanged time) the current pose in the
  // model's space and trims the history to what the delay needs.
  void RecordSnapshot(const glm::mat4& model);
  // The pose of `delay` seconds ago, interpolated between snapshots, into
  // `positions` and `rotations` (one per body, model space).
  void DelayedPose(std::vector<glm::vec3>& positions, std::vector<glm::quat>& rotations) const;

  // Contacts and the solver, on `current`.
  void FindContacts();
  bool FindContact(std::size_t a, std::size_t b, SimContact& contact) const;
  void SolveVelocities(float h);
  void ProjectPositions();
  glm::mat3 WorldInverseInertia(std::size_t i) const;

  // Sub-step lengths of the last Step (tests read them).
  const std::vector<float>& LastSubSteps() const { return subSteps_; }

  const SimRig* rig = nullptr;
  const Skeleton* skeleton = nullptr;
  std::vector<std::int32_t> boneOfBody;
  std::vector<bool> valid;
  std::vector<bool> dynamicBits;
  std::vector<float> inverseMass;
  std::vector<glm::vec3> inverseInertia;
  std::vector<float> maxLinearSpeed;   // metres per second
  std::vector<float> maxAngularSpeed;  // radians per second
  std::vector<SimJoint> joints;
  std::vector<glm::vec3> segmentA, segmentB;
  std::vector<float> radius, permittedDepth;
  std::vector<std::int32_t> collisionId;
  std::vector<bool> windBits;
  float windCoefficient = 1.0f;
  bool convertMoveToWind = false;
  glm::vec3 lastModelTranslation{0.0f};
  glm::mat4 lastModelMatrix{1.0f};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> collisionPairs;
  std::vector<SimContact> contacts;
  std::vector<std::int32_t> boneOrder;
  std::vector<SimBodyState> current;
  std::vector<SimBodyState> target;
  SimHistory history;
  double time = 0.0;
  float delay = 0.0f;  // seconds the handed-back pose lags the simulation
  bool resetPending = true;

 private:
  void ApplyJointVelocity(const SimJoint& joint, float h);
  void ApplyJointPosition(const SimJoint& joint);
  void TurnBody(std::size_t i, const glm::vec3& rotationVector);
  void Trace(const SimRig& rig, const std::vector<glm::mat4>& bones, const glm::mat4& model, float dt) const;
  void HandOver(const SimRig& rig, std::vector<glm::mat4>& bones);

  std::vector<float> subSteps_;
  // Hand-over scratch, sized once per skeleton.
  std::vector<glm::vec3> delayedPositions_;
  std::vector<glm::quat> delayedRotations_;
  std::vector<glm::mat4> corrections_;
  std::vector<std::uint8_t> marks_;
};

// The process wind: velocity x, y, z (world space, metres per second) and
// one value the effects scene keeps with it. Zero until first stored. The
// effects scene stores it once per update; the player and the cutscenes
// step with its first three values, the gimmicks with no wind.
void SetSimWind(const std::array<float, 4>& wind);
std::array<float, 4> SimWind();

// HV_SIM_DELAY, read once: the gimmicks' pose delay in seconds; a value that
// is no finite number, or unset, gives 0.033366702 (two frames at 59.94 Hz).
float GimmickSimDelay();
float ParseSimDelay(const char* value);
inline constexpr float kSimTwoFrameDelay = 0.033366702f;

}  // namespace hv::anim
