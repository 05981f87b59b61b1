// SimRigid::Step, the pose history and its hand-over to the bones, the
// process wind and the trace.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "core/log.h"
#include "core/math/quat_math.h"
#include "game/sim/sim_math.h"
#include "game/sim/sim_rigid.h"

namespace hv::anim {
namespace {

// Runs one posing's simulation and keeps a history of its poses, so that the bones can be given a
// pose from a little earlier. Step either restarts from the animation or simulates, and both paths
// end in RecordSnapshot and HandOver, which reads the history back through DelayedPose. Simulation
// happens in world space and the history is in model space, so a delayed pose moves with the
// model. The wind and the environment settings are shared by the whole process.
constexpr float kDegrees = 57.29578f;

std::array<float, 4>& WindRecord() {
  static std::array<float, 4> wind{};
  return wind;
}

bool SimTraceOn() {
  static const bool on = std::getenv("HV_SIM_TRACE") != nullptr;
  return on;
}

glm::mat4 RotationMatrix(const glm::quat& q) { return glm::mat4_cast(q); }

}  // namespace

void SetSimWind(const std::array<float, 4>& wind) { WindRecord() = wind; }
std::array<float, 4> SimWind() { return WindRecord(); }

float ParseSimDelay(const char* value) {
  if (value == nullptr || *value == '\0') return kSimTwoFrameDelay;
  char* end = nullptr;
  const float v = std::strtof(value, &end);
  // Text after the number is ignored, so "0.05s" gives 0.05, and a negative value passes through.
  if (end == value || !std::isfinite(v)) return kSimTwoFrameDelay;
  return v;
}

float GimmickSimDelay() {
  static const float delay = ParseSimDelay(std::getenv("HV_SIM_DELAY"));
  return delay;
}

SimBodyState SimRigid::AnimatedBodyPose(const SimRig& r, std::size_t i, const std::vector<glm::mat4>& bones,
                                        const glm::mat4& model) const {
  SimBodyState s;
  const SimBody& body = r.bodies[i];
  // Indexes by boneOfBody without a check, so callers pass only bodies marked valid.
  const glm::mat4 m = model * bones[static_cast<std::size_t>(boneOfBody[i])] *
                      glm::translate(glm::mat4(1.0f), body.bodyOffsetPosition) * RotationMatrix(body.bodyOffsetRotation);
  s.position = glm::vec3(m[3]);
  s.rotation = QuatFromMatrix(m);
  return s;
}

void SimRigid::RecordSnapshot(const glm::mat4& model) {
  const glm::mat4 inverse = glm::inverse(model);
  const glm::quat inverseRotation = QuatFromMatrix(inverse);
  SimSnapshot* s = nullptr;
  // A step of zero seconds leaves the clock alone; overwriting keeps snapshot times strictly
  // rising.
  if (!history.empty() && history.back().time == time) {
    s = &history.back();
  } else {
    s = &history.push_back();
    s->time = time;
  }
  s->positions.resize(current.size());
  s->rotations.resize(current.size());
  for (std::size_t i = 0; i < current.size(); ++i) {
    s->positions[i] = glm::vec3(inverse * glm::vec4(current[i].position, 1.0f));
    s->rotations[i] = NormalizedOrIdentity(inverseRotation * current[i].rotation);
  }
  // Drops snapshots until only one lies at or before the delayed time. With delay 0.03, clock 1.00
  // and snapshots at 0.94, 0.96, 0.98 and 1.00, the delayed time is 0.97 and only 0.94 goes.
  if (delay > 0.0f) {
    while (history.size() > 2 && time - static_cast<double>(delay) >= history[1].time) history.pop_front();
  } else if (delay == 0.0f) {
    while (history.size() > 1) history.pop_front();
  } else {
    while (history.size() > 2) history.pop_front();
  }
}

void SimRigid::DelayedPose(std::vector<glm::vec3>& positions, std::vector<glm::quat>& rotations) const {
  positions.clear();
  rotations.clear();
  if (history.empty()) return;
  if (!(delay > 0.0f)) {
    // A negative delay reads the older of the two snapshots kept; zero reads the newest.
    const SimSnapshot& s = delay < 0.0f ? history[0] : history.back();
    positions.assign(s.positions.begin(), s.positions.end());
    rotations.assign(s.rotations.begin(), s.rotations.end());
    return;
  }
  const double t = time - static_cast<double>(delay);
  std::size_t a = 0;
  for (std::size_t i = 0; i < history.size(); ++i)
    if (history[i].time <= t) a = i;
  const std::size_t b = a + 1 < history.size() ? a + 1 : a;
  const SimSnapshot& sa = history[a];
  const SimSnapshot& sb = history[b];
  const double span = sb.time - sa.time;
  // A time of 0.97 between 0.96 and 0.98 gives 0.5. Before the oldest snapshot the clamp holds its
  // pose.
  const float f = span > 1e-9 ? static_cast<float>(std::clamp((t - sa.time) / span, 0.0, 1.0)) : 0.0f;
  const std::size_t n = std::min(sa.positions.size(), sb.positions.size());
  for (std::size_t i = 0; i < n; ++i) {
    positions.push_back(sa.positions[i] + (sb.positions[i] - sa.positions[i]) * f);
    rotations.push_back(NormalizedOrIdentity(SlerpShorterArc(sa.rotations[i], sb.rotations[i], f)));
  }
}

bool SimRigid::Step(const SimRig& r, const Skeleton& s, std::vector<glm::mat4>& bones, const glm::mat4& model,
                    float dt, const glm::vec3& wind) {
  if (!SimEnabled() || r.order.empty() || bones.size() < s.BoneCount()) return false;
  if (&r != rig || &s != skeleton) Setup(r, s);
  const std::size_t n = r.bodies.size();
  subSteps_.clear();

  // The model's own motion.
  const glm::vec3 m(model[3]);
  glm::vec3 d(0.0f);
  // Time going back, or a step that is no number (which would stop the
  // clock and let the history grow without end): start again from the pose.
  if (!(dt >= 0.0f) || !std::isfinite(dt)) {
    resetPending = true;
  } else if (!resetPending) {
    d = m - lastModelTranslation;
    // Carries the bodies along with the model; the same motion comes back below as wind against
    // them.
    if (convertMoveToWind)
      for (SimBodyState& b : current) b.position += d;
  }

  // Where the animation puts the keyframed bodies; a jump resets.
  for (std::size_t i = 0; i < n; ++i) {
    if (!valid[i] || dynamicBits[i]) continue;
    target[i] = AnimatedBodyPose(r, i, bones, model);
    // Measured after the carry above, so with convertMoveToWind the model's own translation does
    // not count as a jump.
    if (!resetPending && glm::distance(target[i].position, current[i].position) > 1.0f) resetPending = true;
  }

  if (resetPending) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!valid[i]) continue;
      // The animated pose has zero velocities, so nothing of the earlier motion survives the
      // restart.
      current[i] = target[i] = AnimatedBodyPose(r, i, bones, model);
    }
    resetPending = false;
    time = 0.0;
    history.clear();
  } else {
    glm::vec3 w = wind;
    // A model moving 0.1 m along x in 0.05 s takes 2 m/s off the wind's x.
    if (convertMoveToWind && dt > 1e-6f) w -= d / dt;
    float remaining = std::min(dt, 0.06666667f);
    while (remaining > 1e-6f) {
      // A rest of up to 1/48 s is taken whole, which avoids a tiny last sub-step: 0.02 s runs as
      // one, 0.025 s as 0.0167 and 0.0083.
      const float h = remaining <= 0.020833334f ? remaining : 0.016666668f;
      subSteps_.push_back(h);
      for (std::size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        SimBodyState& b = current[i];
        if (dynamicBits[i]) {
          const SimBody& body = r.bodies[i];
          if (!body.noGravity) b.linearVelocity.y -= 9.8f * h;
          // Pulls the velocity towards the wind by a share: with a coefficient of 1 and h = 1/60,
          // one thirtieth of the difference.
          if (windBits[i]) b.linearVelocity += (w - b.linearVelocity) * (windCoefficient * 2.0f * h);
          // Damping is the part of the speed lost per second, so 0.2 leaves 0.8 after one; the
          // power of h keeps that loss the same however the time is split.
          b.linearVelocity *= std::pow(std::clamp(1.0f - body.linearDamping, 0.0f, 1.0f), h);
          b.angularVelocity *= std::pow(std::clamp(1.0f - body.angularDamping, 0.0f, 1.0f), h);
        } else {
          // The velocity that reaches the target within this sub-step, so that joints and contacts
          // feel the bone's motion. Later sub-steps find the body already there and get zero.
          b.linearVelocity = (target[i].position - b.position) / h;
          b.angularVelocity = RotationVector(b.rotation, target[i].rotation) / h;
        }
      }
      FindContacts();
      SolveVelocities(h);
      for (std::size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        SimBodyState& b = current[i];
        if (dynamicBits[i]) {
          // Capped after the solver, whose impulses could otherwise exceed the limits, and before
          // the move.
          const float v = glm::length(b.linearVelocity);
          if (v > maxLinearSpeed[i]) b.linearVelocity *= maxLinearSpeed[i] / v;
          const float a = glm::length(b.angularVelocity);
          if (a > maxAngularSpeed[i]) b.angularVelocity *= maxAngularSpeed[i] / a;
          b.position += b.linearVelocity * h;
          b.rotation = IntegrateRotation(b.rotation, b.angularVelocity * h);
        } else {
          b.position = target[i].position;
          b.rotation = target[i].rotation;
        }
      }
      remaining -= h;
      ProjectPositions();
    }
    // Needed when dt was too short for a single sub-step, as the loop above then moved nothing.
    for (std::size_t i = 0; i < n; ++i) {
      if (!valid[i] || dynamicBits[i]) continue;
      current[i].position = target[i].position;
      current[i].rotation = target[i].rotation;
    }
    // The clock takes the full dt even when less was simulated, so the delay is counted in posing
    // time.
    time += std::max(dt, 0.0f);
  }

  lastModelTranslation = m;
  lastModelMatrix = model;
  RecordSnapshot(model);
  // Has to run before HandOver, because it compares with the animated bones that HandOver
  // overwrites.
  if (SimTraceOn()) Trace(r, bones, model, dt);
  HandOver(r, bones);
  return true;
}

void SimRigid::Trace(const SimRig& r, const std::vector<glm::mat4>& bones, const glm::mat4& model, float dt) const {
  std::string details;
  auto out = std::back_inserter(details);
  for (const SimJoint& j : joints) {
    const std::size_t c = static_cast<std::size_t>(j.child);
    if (!valid[c]) continue;
    const SimBodyState animated = AnimatedBodyPose(r, c, bones, model);
    const float angle = glm::length(RotationVector(animated.rotation, current[c].rotation)) * kDegrees;
    fmt::format_to(out, " {} {:.2f} deg {:.1f} deg/s", r.bodies[c].boneName, angle,
                   glm::length(current[c].angularVelocity) * kDegrees);
  }
  LogInfo("sim trace: {} dt {:.4f}{}", r.name, dt, details);
}

void SimRigid::HandOver(const SimRig& r, std::vector<glm::mat4>& bones) {
  DelayedPose(delayedPositions_, delayedRotations_);
  corrections_.assign(bones.size(), glm::mat4(1.0f));
  marks_.assign(bones.size(), 0);
  for (const SimJoint& j : joints) {
    const std::size_t c = static_cast<std::size_t>(j.child);
    if (!valid[c] || c >= delayedPositions_.size()) continue;
    const std::size_t b = static_cast<std::size_t>(boneOfBody[c]);
    const SimBody& body = r.bodies[c];
    // Undoes the body's offset, in the reverse order of AnimatedBodyPose, to get from the body
    // back to its bone.
    const glm::mat4 simulated = glm::translate(glm::mat4(1.0f), delayedPositions_[c]) *
                                RotationMatrix(delayedRotations_[c]) *
                                RotationMatrix(glm::inverse(body.bodyOffsetRotation)) *
                                glm::translate(glm::mat4(1.0f), -body.bodyOffsetPosition);
    // The change from animated to simulated bone, taken before the animated matrix is overwritten.
    corrections_[b] = simulated * glm::inverse(bones[b]);
    bones[b] = simulated;
    // 2 marks a simulated bone, 1 one that follows; both pass their correction on.
    marks_[b] = 2;
  }
  const Skeleton& s = *skeleton;
  // Parents come first here, so a parent's mark and correction are final when its child is
  // reached.
  for (const std::int32_t bi : boneOrder) {
    const std::size_t b = static_cast<std::size_t>(bi);
    if (marks_[b] != 0 || b >= s.parents.size()) continue;
    const std::int16_t p = s.parents[b];
    if (p < 0 || static_cast<std::size_t>(p) >= bones.size() || marks_[static_cast<std::size_t>(p)] == 0) continue;
    // The same left-hand correction on parent and child keeps the child's animated pose relative
    // to its parent.
    corrections_[b] = corrections_[static_cast<std::size_t>(p)];
    bones[b] = corrections_[b] * bones[b];
    marks_[b] = 1;
  }
}

}  // namespace hv::anim
