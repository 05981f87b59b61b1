// The ragdoll's two pose writers: model-space bone matrices, and a local pose
// for a poser that runs its own forward kinematics. Both walk the bones in
// the build's solve order (parents first), so a bone's parent is written
// before the bone.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <glm/matrix.hpp>

#include "core/math/mat4_product.h"
#include "core/math/quat_math.h"
#include "game/survival/ragdoll/survival_ragdoll.h"

namespace hv::game {

namespace {

const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

// The shorter-arc blend of two rotations, normalised (identity at zero).
glm::quat Blend(const glm::quat& a, const glm::quat& b, float t) {
  return anim::NormalizedOrIdentity(anim::SlerpShorterArc(a, b, t));
}

// The parts of a call that do not depend on the bone: the inverse model
// matrix, its rotation, the three trunk bodies' model-space rotations and
// the spine, chest and neck bones (-1 when absent).
struct Frame {
  glm::mat4 inverseModel;
  glm::quat inverseRotation;
  glm::quat trunk[3];
  std::int32_t spine, chest, neck;
};

Frame MakeFrame(const SurvivalRagdoll& ragdoll, const anim::Skeleton& skeleton, const glm::mat4& model) {
  Frame f;
  f.inverseModel = glm::inverse(model);
  f.inverseRotation = QuatFromMatrix(f.inverseModel);
  for (int i = 0; i < 3; ++i)
    f.trunk[i] = anim::NormalizedOrIdentity(f.inverseRotation * ragdoll.bodies[static_cast<std::size_t>(i)].orientation);
  f.spine = skeleton.FindBone("SKL_001_SPINE");
  f.chest = skeleton.FindBone("SKL_002_CHEST");
  f.neck = skeleton.FindBone("SKL_003_NECK");
  return f;
}

// The model-space rotation of a bone that body `b` carries.
glm::quat BodyRotation(const SurvivalRagdoll& ragdoll, const Frame& f, std::int32_t bone, std::int32_t b) {
  if (bone == f.spine) return Blend(f.trunk[0], f.trunk[1], 0.55f);
  return anim::NormalizedOrIdentity(f.inverseRotation * ragdoll.bodies[static_cast<std::size_t>(b)].orientation);
}

// Body `b`'s joint point (the origin of its start bone) in model space.
glm::vec3 ModelJointPoint(const SurvivalRagdoll& ragdoll, const Frame& f, std::int32_t b) {
  const SurvivalRagdoll::Body& body = ragdoll.bodies[static_cast<std::size_t>(b)];
  const glm::vec3 world = body.position + body.orientation * body.jointPoint;
  return glm::vec3(f.inverseModel * glm::vec4(world, 1.0f));
}

std::int32_t ParentOf(const anim::Skeleton& skeleton, std::size_t bone) {
  return bone < skeleton.parents.size() ? skeleton.parents[bone] : -1;
}

glm::vec3 BindOffset(const anim::Skeleton& skeleton, std::size_t bone) {
  return bone < skeleton.bindOffsets.size() ? skeleton.bindOffsets[bone] : glm::vec3(0.0f);
}

// The ragdoll was built on a skeleton of this many bones: its per-bone lists
// match, so every index the walk meets is inside them.
bool BuiltOn(const SurvivalRagdoll& ragdoll, std::size_t n) {
  return ragdoll.bodyOfBone.size() == n && ragdoll.localBind.size() == n && ragdoll.solveOrder.size() == n;
}

}  // namespace

void SurvivalRagdoll::WritePose(const anim::Skeleton& skeleton, const glm::mat4& model,
                                std::span<glm::mat4> bones) const {
  const std::size_t n = skeleton.BoneCount();
  if (active == 0 || bones.size() < n || !BuiltOn(*this, n)) return;
  const Frame f = MakeFrame(*this, skeleton, model);
  const auto count = static_cast<std::int32_t>(n);
  for (const std::int32_t j : solveOrder) {
    const auto bone = static_cast<std::size_t>(j);
    const std::int32_t b = bodyOfBone[bone];
    if (b < 0) {
      const std::int32_t p = ParentOf(skeleton, bone);
      if (p < 0 || p >= count) continue;
      glm::mat4 m = MulMat4(bones[static_cast<std::size_t>(p)], localBind[bone]);
      if (j == f.chest || j == f.neck) {
        const glm::mat3 r = glm::mat3_cast(j == f.chest ? f.trunk[1] : Blend(f.trunk[1], f.trunk[2], 0.5f));
        for (int c = 0; c < 3; ++c) m[c] = glm::vec4(r[c], 0.0f);
        m[3][3] = 1.0f;
      }
      bones[bone] = m;
      continue;
    }
    glm::mat4 m = glm::mat4_cast(BodyRotation(*this, f, j, b));
    m[3] = glm::vec4(ModelJointPoint(*this, f, b), 1.0f);
    bones[bone] = m;
  }
}

void SurvivalRagdoll::WriteLocalPose(const anim::Skeleton& skeleton, const glm::mat4& model,
                                     std::span<const glm::vec3> scales, anim::Pose& pose) const {
  const std::size_t n = skeleton.BoneCount();
  if (active == 0 || pose.rotations.size() < n || pose.translations.size() < n || !BuiltOn(*this, n)) return;
  const Frame f = MakeFrame(*this, skeleton, model);
  const auto count = static_cast<std::int32_t>(n);
  // Model-space rotation and position of every bone written so far.
  std::vector<glm::quat> rotation(n, kIdentity);
  std::vector<glm::vec3> position(n, glm::vec3(0.0f));
  const std::int32_t pelvis = bodies[0].bone;
  for (const std::int32_t j : solveOrder) {
    const auto bone = static_cast<std::size_t>(j);
    const std::int32_t p = ParentOf(skeleton, bone);
    glm::quat parentRotation = kIdentity;
    glm::vec3 parentPosition(0.0f);
    glm::vec3 parentScale(1.0f);
    if (p >= 0) {
      const auto parent = static_cast<std::size_t>(p);
      if (p < count) {
        parentRotation = rotation[parent];
        parentPosition = position[parent];
      }
      if (parent < scales.size()) parentScale = scales[parent];
    }
    const glm::quat toParent = glm::inverse(parentRotation);
    // Where the bone sits below its parent with its own (unchanged) offset.
    const auto chained = [&] {
      return parentPosition + parentRotation * ((pose.translations[bone] + BindOffset(skeleton, bone)) * parentScale);
    };

    const std::int32_t b = bodyOfBone[bone];
    if (j == pelvis) {
      rotation[bone] = f.trunk[0];
      position[bone] = ModelJointPoint(*this, f, 0);
      pose.rotations[bone] = anim::NormalizedOrIdentity(toParent * f.trunk[0]);
      pose.translations[bone] = (toParent * (position[bone] - parentPosition)) / glm::max(glm::vec3(1e-4f), parentScale) -
                                BindOffset(skeleton, bone);
    } else if (b < 0) {
      if (j == f.chest || j == f.neck) {
        rotation[bone] = j == f.chest ? f.trunk[1] : Blend(f.trunk[1], f.trunk[2], 0.5f);
        pose.rotations[bone] = anim::NormalizedOrIdentity(toParent * rotation[bone]);
      } else {
        rotation[bone] = parentRotation * pose.rotations[bone];
      }
      position[bone] = chained();
    } else {
      rotation[bone] = BodyRotation(*this, f, j, b);
      pose.rotations[bone] = anim::NormalizedOrIdentity(toParent * rotation[bone]);
      position[bone] = chained();
    }
  }
}

}  // namespace hv::game
