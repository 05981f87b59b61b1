// Bringing physics back into an enemy's pose: bending the procedural pose
// toward the living enemy's point body, and taking over a dead enemy's
// ragdoll pose.
#include <cmath>

#include <glm/geometric.hpp>

#include "game/survival/poser/survival_poser.h"
#include "game/survival/ragdoll/survival_point_body.h"
#include "game/survival/ragdoll/survival_ragdoll.h"

namespace hv::game {

namespace survival_pose {

glm::quat ShortestArc(const glm::vec3& a, const glm::vec3& b) {
  const glm::vec3 from = NormalizedOrZero(a), to = NormalizedOrZero(b);
  const float d = glm::dot(from, to);
  if (d > 0.99999f) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  if (d < -0.9999f) {
    // Any axis across `from` turns it onto its opposite.
    const glm::vec3 e = std::fabs(from.x) < 0.9f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec3 axis = NormalizedOrZero(glm::cross(from, e));
    return glm::quat(-4.371139e-08f, axis.x, axis.y, axis.z);
  }
  const glm::vec3 c = glm::cross(from, to);
  return Normalized(glm::quat(1.0f + d, c.x, c.y, c.z));
}

}  // namespace survival_pose

namespace {

constexpr float kShortest = 1e-5f;  // m: shorter directions are not aimed along

bool LongEnough(const glm::vec3& v) { return glm::length(v) >= kShortest; }

}  // namespace

void SurvivalPoser::FollowBody(const SurvivalPointBody& body, const glm::mat4& worldToModel, float weight) {
  if (!valid || !(weight > 0.0f) || body.nodes.empty()) return;
  const auto point = [&body, &worldToModel](std::int32_t bone, glm::vec3& out) {
    glm::vec3 world;
    if (!body.BonePosition(bone, world)) return false;
    out = glm::vec3(worldToModel * glm::vec4(world, 1.0f));
    return true;
  };
  const auto position = [this](std::int32_t bone) { return modelPositions[static_cast<std::size_t>(bone)]; };
  // Each turn keeps the model space current below the bone it turns, so
  // every later step reads the pose as the earlier ones left it.
  const auto turnBone = [this, weight](std::int32_t bone, const glm::quat& q) {
    TurnInModelSpace(bone, survival_pose::Slerp(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), q, weight));
  };
  const auto aimAtBody = [&](std::int32_t a, std::int32_t b) {
    glm::vec3 pa, pb;
    if (!point(a, pa) || !point(b, pb)) return;
    const glm::vec3 c = position(b) - position(a), p = pb - pa;
    if (LongEnough(c) && LongEnough(p)) turnBone(a, survival_pose::ShortestArc(c, p));
  };
  const auto alignToBody = [&](std::int32_t a, std::int32_t b, std::int32_t l, std::int32_t r) {
    glm::vec3 pa, pb, pl, pr;
    if (!point(a, pa) || !point(b, pb) || !point(l, pl) || !point(r, pr)) return;
    const glm::vec3 c1 = position(b) - position(a), c2 = position(l) - position(r);
    const glm::vec3 p1 = pb - pa, p2 = pl - pr;
    if (LongEnough(c1) && LongEnough(c2) && LongEnough(p1) && LongEnough(p2))
      turnBone(a, survival_pose::FrameRotation(c1, c2, p1, p2));
  };

  glm::vec3 pw;
  if (point(waist, pw)) pose.translations[static_cast<std::size_t>(waist)] += weight * (pw - position(waist));
  // Always a full pass: the aims below redo only the bones they turn.
  UpdateModelSpace();

  alignToBody(waist, spine, limbs[kThigh][0], limbs[kThigh][1]);
  aimAtBody(spine, chest);
  alignToBody(chest, neck, limbs[kUpperArm][0], limbs[kUpperArm][1]);
  aimAtBody(neck, head);

  glm::vec3 ph;
  if (point(head, ph)) {
    const glm::vec3 crown = glm::vec3(worldToModel * glm::vec4(body.CrownPosition(), 1.0f));
    const glm::vec3 d = crown - ph;
    const glm::vec3 up = ModelRotation(head) * glm::vec3(0.0f, 1.0f, 0.0f);
    if (glm::length(d) > kShortest) turnBone(head, survival_pose::ShortestArc(up, d));
  }

  for (std::size_t side = 0; side < 2; ++side) {
    aimAtBody(limbs[kUpperArm][side], limbs[kForearm][side]);
    aimAtBody(limbs[kForearm][side], limbs[kHand][side]);
    aimAtBody(limbs[kThigh][side], limbs[kLeg][side]);
    aimAtBody(limbs[kLeg][side], limbs[kFoot][side]);
    aimAtBody(limbs[kFoot][side], limbs[kToe][side]);
  }
}

void SurvivalPoser::TakeRagdollPose(const SurvivalRagdoll& ragdoll, const glm::mat4& model) {
  if (!valid || !ragdoll.active) return;
  ragdoll.WriteLocalPose(*skeleton, model, scales, pose);
  UpdateModelSpace();
}

}  // namespace hv::game
