/*
 * Converts local poses into model-space bone matrices and skinning matrices, and model-space poses
 * back into local ones. Both matrix walks go through the bones in index order and read a parent's
 * finished matrix from the output vector, so a child needs a higher index than its parent. Pose
 * and skeleton lists that are too short are read as neutral values.
 */
#include "formats/anim/skeleton.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "core/math/mat4_product.h"
#include "core/math/quat_math.h"

namespace hv::anim {

void Pose::Reset(std::size_t n) {
  rotations.assign(n, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  translations.assign(n, glm::vec3(0.0f));
}

std::int32_t Skeleton::FindBone(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t Skeleton::FindBoneByCode(std::uint32_t code) const {
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == code) return static_cast<std::int32_t>(i);
  return -1;
}

namespace {

// The parent of `b` when it lies before `b`, else -1.
std::int32_t EarlierParent(const Skeleton& s, std::size_t b) {
  if (b >= s.parents.size()) return -1;
  const std::int32_t p = s.parents[b];
  // The strict comparison keeps callers from reading an output matrix not yet computed in this
  // pass: for bone 3, a parent of 3 or 5 gives -1 and the bone is treated as a root.
  return p >= 0 && static_cast<std::size_t>(p) < b ? p : -1;
}

glm::vec3 BindOffset(const Skeleton& s, std::size_t b) {
  return b < s.bindOffsets.size() ? s.bindOffsets[b] : glm::vec3(0.0f);
}

inline glm::mat4 LocalMatrix(const Pose& pose, std::size_t b, const glm::vec3& translation) {
  const glm::quat r = b < pose.rotations.size() ? pose.rotations[b] : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  // translate(identity, t) x rotation: the rotation's columns with t as the
  // last one, without the product.
  glm::mat4 m = glm::mat4_cast(r);
  m[3] = glm::vec4(translation, 1.0f);
  return m;
}

glm::vec3 PoseTranslation(const Pose& pose, std::size_t b) {
  return b < pose.translations.size() ? pose.translations[b] : glm::vec3(0.0f);
}

}  // namespace

void Skeleton::ComputeBoneMatrices(const Pose& local, std::vector<glm::mat4>& out) const {
  const std::size_t n = BoneCount();
  out.resize(n);
  for (std::size_t b = 0; b < n; ++b) {
    const glm::mat4 m = LocalMatrix(local, b, BindOffset(*this, b) + PoseTranslation(local, b));
    const std::int32_t p = EarlierParent(*this, b);
    out[b] = p >= 0 ? MulMat4(out[static_cast<std::size_t>(p)], m) : m;
  }
}

void Skeleton::SkinMatrices(std::span<const glm::mat4> boneMatrices, std::vector<glm::mat4>& out) const {
  const std::size_t n = boneMatrices.size();
  out.resize(n);
  for (std::size_t b = 0; b < n; ++b) {
    const glm::vec3 bind = b < bindPositions.size() ? bindPositions[b] : glm::vec3(0.0f);
    // glm::translate multiplies on the right, so the bind position is subtracted before the bone
    // matrix applies: a vertex at the bind position lands on the bone's origin.
    out[b] = glm::translate(boneMatrices[b], -bind);
  }
}

void Skeleton::ScaledSkinMatrices(const Pose& local, std::span<const glm::vec3> scales,
                                  std::vector<glm::mat4>& out) const {
  const std::size_t n = BoneCount();
  out.resize(n);
  auto scaleOf = [&](std::size_t b) { return b < scales.size() ? scales[b] : glm::vec3(1.0f); };
  // The bone matrices are kept in `out` while walking down the chain (parents
  // come first), then turned into skinning matrices in a second pass.
  for (std::size_t b = 0; b < n; ++b) {
    const glm::vec3 offset = BindOffset(*this, b) + PoseTranslation(local, b);
    const std::int32_t p = EarlierParent(*this, b);
    if (p >= 0) {
      // The parent's scale stretches only this offset and never enters the stored matrix, so
      // scales do not build up along a chain. With a parent scale of 2, an offset of (0, 1, 0)
      // becomes (0, 2, 0).
      out[b] = MulMat4(out[static_cast<std::size_t>(p)], LocalMatrix(local, b, scaleOf(static_cast<std::size_t>(p)) * offset));
    } else {
      out[b] = LocalMatrix(local, b, offset);
    }
  }
  // Has to wait until the first loop is over, since children read their parent's matrix without
  // its scale and bind shift.
  for (std::size_t b = 0; b < n; ++b) {
    const glm::vec3 bind = b < bindPositions.size() ? bindPositions[b] : glm::vec3(0.0f);
    out[b] = glm::translate(glm::scale(out[b], scaleOf(b)), -bind);
  }
}

void Skeleton::ToLocalPose(const Pose& model, Pose& local) const {
  const std::size_t n = std::min({BoneCount(), model.rotations.size(), model.translations.size()});
  // Clears `local` before `model` is read, so the two must be different poses.
  local.Reset(n);
  for (std::size_t i = 0; i < n; ++i) {
    glm::quat p(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec3 t(0.0f);
    const std::int32_t parent = i < parents.size() ? parents[i] : -1;
    // A parent may come after its child here, because the model pose is already complete.
    if (parent >= 0 && static_cast<std::size_t>(parent) < n) {
      p = model.rotations[static_cast<std::size_t>(parent)];
      t = model.translations[static_cast<std::size_t>(parent)];
    }
    // The conjugate is the inverse only for a unit quaternion, so parent rotations must be
    // normalised.
    const glm::quat inv = glm::conjugate(p);
    local.rotations[i] = NormalizedOrIdentity(inv * model.rotations[i]);
    local.translations[i] = inv * (model.translations[i] - t) - BindOffset(*this, i);
  }
}

}  // namespace hv::anim
