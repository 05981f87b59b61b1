/*
 * Turns a skeleton's local pose into model-space bones and bends that pose with a few kinematic
 * tools. The constructor maps named bones to indices, SampleWalk restarts `pose` for a frame, and
 * the turning, blending and solving methods then edit local rotations in `pose`. UpdateModelSpace
 * carries those edits, with `scales`, into `modelRotations` and `modelPositions`. SetModelRotation
 * and SolveTwoBone read these cached arrays, so a forward pass must come between an edit and a
 * step that depends on its result.
 */
#include "game/survival/poser/survival_poser.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/animation/player_animator.h"

namespace hv::game {

namespace survival_pose {

glm::quat Normalized(const glm::quat& q) {
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // The negated test also catches a NaN length, which a plain `len <= 0` would let through to the
  // division.
  if (!(len > 0.0f) || !std::isfinite(len)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return glm::quat(q.w / len, q.x / len, q.y / len, q.z / len);
}

glm::vec3 NormalizedOrZero(const glm::vec3& v) {
  const float len = glm::length(v);
  if (!(len > 0.0f) || !std::isfinite(len)) return glm::vec3(0.0f);
  return v / len;
}

float SmoothStep(float x) {
  // NaN fails the first comparison and so lands on 0. For x = 0.25 the result is 0.0625 * 2.5 =
  // 0.15625.
  const float c = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
  return c * c * (3.0f - 2.0f * c);
}

glm::quat Slerp(const glm::quat& a, const glm::quat& b, float w) {
  glm::quat to = b;
  float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation, so flipping one end when the dot is negative picks the shorter
  // way round.
  if (dot < 0.0f) {
    to = -to;
    dot = -dot;
  }
  glm::quat r;
  // Close to parallel, sin(theta) nears 0 and the division below breaks down. Rounding can also
  // push the dot above 1, where acos gives NaN; the linear branch takes both cases.
  if (dot <= 0.9999999f) {
    const float theta = std::acos(dot);
    const float s = std::sin(theta);
    const float ka = std::sin((1.0f - w) * theta) / s, kb = std::sin(w * theta) / s;
    r = glm::quat(a.w * ka + to.w * kb, a.x * ka + to.x * kb, a.y * ka + to.y * kb, a.z * ka + to.z * kb);
  } else {
    r = glm::quat(a.w * (1.0f - w) + to.w * w, a.x * (1.0f - w) + to.x * w, a.y * (1.0f - w) + to.y * w,
                  a.z * (1.0f - w) + to.z * w);
  }
  return Normalized(r);
}

glm::quat TurnX(float angle) { return glm::quat(std::cos(0.5f * angle), std::sin(0.5f * angle), 0.0f, 0.0f); }
glm::quat TurnY(float angle) { return glm::quat(std::cos(0.5f * angle), 0.0f, std::sin(0.5f * angle), 0.0f); }
glm::quat TurnZ(float angle) { return glm::quat(std::cos(0.5f * angle), 0.0f, 0.0f, std::sin(0.5f * angle)); }

glm::mat3 BasisFrom(const glm::vec3& dir, const glm::vec3& ref) {
  const glm::vec3 x = NormalizedOrZero(dir);
  glm::vec3 z = glm::cross(x, ref);
  // A ref along dir leaves no direction across it. The 0.9 limit keeps the substitute axis from
  // being nearly parallel to x as well, so the second cross product has a usable length.
  if (!(glm::length(z) > 1e-6f))
    z = std::fabs(x.y) < 0.9f ? glm::cross(x, glm::vec3(0.0f, 1.0f, 0.0f)) : glm::cross(x, glm::vec3(1.0f, 0.0f, 0.0f));
  z = NormalizedOrZero(z);
  // z and x are perpendicular unit vectors here, so their product needs no normalising.
  const glm::vec3 y = glm::cross(z, x);
  return glm::mat3(x, y, z);
}

glm::quat QuatFromRotation(const glm::mat3& m) {
  // glm indexes [column][row]: mRC below is m[C][R].
  const float m00 = m[0][0], m11 = m[1][1], m22 = m[2][2];
  const float m01 = m[1][0], m02 = m[2][0], m10 = m[0][1], m12 = m[2][1], m20 = m[0][2], m21 = m[1][2];
  // For a rotation matrix these are 4w²-1, 4x²-1, 4y²-1 and 4z²-1. Starting from the largest
  // component avoids dividing by one near 0.
  const float terms[4] = {m00 + m11 + m22, m00 - m11 - m22, m11 - m00 - m22, m22 - m00 - m11};
  int largest = 0;
  for (int i = 1; i < 4; ++i)
    if (terms[i] > terms[largest]) largest = i;
  const float half = 0.5f * std::sqrt(std::max(terms[largest] + 1.0f, 0.0f));
  // k is 1 / (4 * half), and the sums and differences below are 4 times a product with the chosen
  // component. A half turn about y has diagonal (-1, 1, -1): the third term is 3, half is 1, k is
  // 0.25, and q comes out as (0, 0, 1, 0) in w, x, y, z order.
  const float k = half > 0.0f ? 0.25f / half : 0.0f;
  glm::quat q;
  switch (largest) {
    case 0: q = glm::quat(half, (m21 - m12) * k, (m02 - m20) * k, (m10 - m01) * k); break;
    case 1: q = glm::quat((m21 - m12) * k, half, (m01 + m10) * k, (m02 + m20) * k); break;
    case 2: q = glm::quat((m02 - m20) * k, (m01 + m10) * k, half, (m12 + m21) * k); break;
    default: q = glm::quat((m10 - m01) * k, (m02 + m20) * k, (m12 + m21) * k, half); break;
  }
  return Normalized(q);
}

glm::quat FrameRotation(const glm::vec3& restDir, const glm::vec3& restRef, const glm::vec3& dir,
                        const glm::vec3& ref) {
  const glm::mat3 from = BasisFrom(restDir, restRef);
  const glm::mat3 to = BasisFrom(dir, ref);
  // The transpose is the inverse of an orthonormal frame, so this undoes the rest frame and then
  // applies the new one. A zero direction makes the product a zero matrix, which QuatFromRotation
  // turns into the identity.
  return QuatFromRotation(to * glm::transpose(from));
}

}  // namespace survival_pose

using survival_pose::Normalized;

namespace {

// The order must match the `trunk` pointer array in the constructor, which pairs the two by index.
constexpr const char* kTrunkNames[5] = {"SKL_000_WAIST", "SKL_001_SPINE", "SKL_002_CHEST", "SKL_003_NECK",
                                        "SKL_004_HEAD"};
// Rows follow the Limb enum and columns are left, right. A reordered row would still compile but
// map the wrong bones.
constexpr const char* kLimbNames[SurvivalPoser::kLimbCount][2] = {
    {"SKL_010_LSHLD", "SKL_020_RSHLD"},   {"SKL_011_LUARM", "SKL_021_RUARM"}, {"SKL_012_LFARM", "SKL_022_RFARM"},
    {"SKL_013_LHAND", "SKL_023_RHAND"},   {"SKL_030_LTHIGH", "SKL_040_RTHIGH"}, {"SKL_031_LLEG", "SKL_041_RLEG"},
    {"SKL_032_LFOOT", "SKL_042_RFOOT"},   {"SKL_033_LTOE", "SKL_043_RTOE"},
};

// A finger segment's name: "SKL_" first, exactly four characters after the
// last '_', of which the first is the side, the second 'F' and the fourth
// the segment 1..3 (the third, the finger's number, is not looked at).
// Returns false for other names; side 0 is left.
bool ParseFinger(std::string_view name, std::size_t& side, std::size_t& segment) {
  if (!name.starts_with("SKL_")) return false;
  const std::size_t p = name.rfind('_');
  // p + 5 leaves exactly four characters after the underscore. "SKL_050_LF12" gives side 0 and
  // segment 1, while "SKL_032_LFOOT" fails on length and "SKL_033_LTOE" on its second letter.
  if (p == std::string_view::npos || name.size() != p + 5) return false;
  const char s = name[p + 1], f = name[p + 2], g = name[p + 4];
  if ((s != 'L' && s != 'R') || f != 'F' || g < '1' || g > '3') return false;
  side = s == 'L' ? 0 : 1;
  segment = static_cast<std::size_t>(g - '1');
  return true;
}

}  // namespace

bool SampleSharedWalk(const void* /*context*/, double time, const anim::Skeleton& skeleton, anim::Pose& pose) {
  return anim::PlayerAnimator::RetargetWalkPose(0, time, skeleton, pose);
}

SurvivalPoser::SurvivalPoser(const anim::Skeleton& s) : skeleton(&s) {
  for (auto& pair : limbs) pair = {-1, -1};
  std::int32_t* trunk[5] = {&waist, &spine, &chest, &neck, &head};
  for (std::size_t i = 0; i < 5; ++i) *trunk[i] = s.FindBone(kTrunkNames[i]);
  for (std::size_t side = 0; side < 2; ++side)
    for (std::size_t limb = 0; limb < kLimbCount; ++limb) limbs[limb][side] = s.FindBone(kLimbNames[limb][side]);

  std::size_t counts[2] = {0, 0};
  for (std::size_t i = 0; i < s.names.size(); ++i) {
    std::size_t side = 0, segment = 0;
    if (!ParseFinger(s.names[i], side, segment)) continue;
    fingers[side][segment].push_back(static_cast<std::int32_t>(i));
    ++counts[side];
  }
  LogInfo("survival: poser fingers {} left, {} right", counts[0], counts[1]);

  // Fingers are left out of this check, so a skeleton without them can still be posed.
  valid = waist >= 0 && spine >= 0 && chest >= 0 && neck >= 0 && head >= 0;
  for (const auto& pair : limbs) valid = valid && pair[0] >= 0 && pair[1] >= 0;

  const std::size_t n = s.BoneCount();
  pose.Reset(n);
  scales.assign(n, glm::vec3(1.0f));
  modelRotations.assign(n, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  modelPositions.assign(n, glm::vec3(0.0f));
  touched_.assign(n, 0);
}

void SurvivalPoser::SetWalkSampler(SurvivalWalkSampler sampler, const void* context) {
  // The context is kept as a bare pointer, so it must stay alive as long as the sampler may run. A
  // null sampler is accepted and makes SampleWalk keep the reset pose.
  sampler_ = sampler;
  samplerContext_ = context;
}

namespace {

// Hamilton product and rotation of a vector, written out: the forward
// kinematics runs several times per enemy and frame.
inline glm::quat Multiply(const glm::quat& a, const glm::quat& b) {
  glm::quat r;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
  r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
  return r;
}

inline glm::vec3 Rotate(const glm::quat& q, const glm::vec3& v) {
  // v + 2w (u x v) + 2 u x (u x v), u the vector part.
  const glm::vec3 u(q.x, q.y, q.z);
  const glm::vec3 c = glm::cross(u, v);
  return v + 2.0f * (q.w * c + glm::cross(u, c));
}

}  // namespace

void SurvivalPoser::UpdateModelSpace() { UpdateModelSpaceBelow(0); }

void SurvivalPoser::UpdateModelSpaceBelow(std::size_t first) {
  const std::size_t n = pose.rotations.size();
  const glm::quat* local = pose.rotations.data();
  const glm::vec3* moved = pose.translations.data();
  const glm::vec3* scale = scales.data();
  glm::quat* rotation = modelRotations.data();
  glm::vec3* position = modelPositions.data();
  std::uint8_t* touched = touched_.data();
  // A start of 0 means every bone, including further roots that do not hang from bone 0.
  const bool all = first == 0;
  for (std::size_t i = first; i < n; ++i) {
    const std::int32_t a = ParentOf(i);
    // Below `first` only the bones that hang from it change.
    if (!all && i != first && (a < static_cast<std::int32_t>(first) || !touched[a])) {
      touched[i] = 0;
      continue;
    }
    touched[i] = 1;
    const glm::vec3 t = BindOffset(i) + moved[i];
    if (a < 0) {
      rotation[i] = local[i];
      position[i] = t;
    } else {
      const std::size_t p = static_cast<std::size_t>(a);
      rotation[i] = Multiply(rotation[p], local[i]);
      // The parent's scale stretches the child's offset along the parent's own axes, before
      // rotation. It does not pass on to grandchildren: a parent scale of 1.85 moves an offset of
      // 0.2 to 0.37, and the next bone uses its own parent's scale.
      position[i] = position[p] + Rotate(rotation[p], scale[p] * t);
    }
  }
}

glm::quat SurvivalPoser::ModelRotation(std::int32_t bone) const {
  return HasBone(bone) ? modelRotations[static_cast<std::size_t>(bone)] : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

void SurvivalPoser::SetModelRotation(std::int32_t bone, const glm::quat& q) {
  if (!valid || !HasBone(bone)) return;
  const std::size_t b = static_cast<std::size_t>(bone);
  // The parent's cached rotation must be current, and a root gets the identity here. The bone's
  // own cached rotation stays old until the next forward pass; ApplyLean relies on this to set
  // chest and arm from the same state.
  const glm::quat parent = ModelRotation(ParentOf(b));
  const float len2 = glm::dot(parent, parent);
  const glm::quat inverse = len2 > 0.0f ? glm::conjugate(parent) / len2 : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  pose.rotations[b] = Normalized(inverse * q);
}

void SurvivalPoser::AimBone(std::int32_t bone, const glm::vec3& restDir, const glm::vec3& restRef,
                            const glm::vec3& dir, const glm::vec3& ref) {
  if (!valid || !HasBone(bone)) return;
  SetModelRotation(bone, survival_pose::FrameRotation(restDir, restRef, dir, ref));
  UpdateModelSpace();
}

void SurvivalPoser::SolveTwoBone(std::int32_t upper, std::int32_t lower, std::int32_t end, const glm::vec3& target,
                                 const glm::vec3& bendHint, const glm::vec3& restBend) {
  if (!valid || !HasBone(upper) || !HasBone(lower) || !HasBone(end)) return;
  const std::size_t u = static_cast<std::size_t>(upper), l = static_cast<std::size_t>(lower),
                    e = static_cast<std::size_t>(end);
  // Segment lengths are measured with the same scales and translations as the forward kinematics,
  // so the solved joint falls where the pass will place it.
  const glm::vec3 restUpper = scales[u] * (BindOffset(l) + pose.translations[l]);
  const glm::vec3 restLower = scales[l] * (BindOffset(e) + pose.translations[e]);
  const float a = glm::length(restUpper), b = glm::length(restLower);
  // This is the cached position, so the model space must be up to date before the call.
  const glm::vec3 root = modelPositions[u];
  const glm::vec3 toTarget = target - root;
  const float d = glm::length(toTarget);
  // Written so that NaN lengths, and a target at infinity, also stop here.
  if (!(a >= 1e-4f) || !(b >= 1e-4f) || !(d >= 1e-4f) || !std::isfinite(a + b + d)) return;

  const glm::vec3 dir = toTarget / d;
  const float longest = 0.999f * (a + b);
  // Stopping at 0.999 of the full length keeps a slight bend. With a = 0.3 and b = 0.25 the reach
  // is held between 0.051 and 0.54945.
  const float reach = longest < d ? longest : std::max(std::fabs(a - b) + 0.001f, d);
  // The law of cosines gives the joint's distance along the line to the target, and `side` its
  // distance off that line. For a = 0.3, b = 0.25 and reach 0.4, along is 0.234 and side about
  // 0.187. The clamp at 0 guards the root against rounding.
  const float along = (reach * reach + a * a - b * b) / (2.0f * reach);
  const float side = std::sqrt(std::max(a * a - along * along, 0.0f));
  // Just the part of the hint across the limb can steer the joint, so the part along it is
  // removed.
  glm::vec3 bend = bendHint - glm::dot(dir, bendHint) * dir;
  if (!(glm::length(bend) > 1e-5f)) bend = glm::cross(dir, glm::vec3(1.0f, 0.0f, 0.0f));
  bend = survival_pose::NormalizedOrZero(bend);

  const glm::vec3 elbow = root + dir * along + bend * side;
  SetModelRotation(upper, survival_pose::FrameRotation(restUpper, restBend, elbow - root, bend));
  // The lower bone's local rotation is worked out under its parent's model rotation, so the upper
  // bone's turn has to be carried through first.
  UpdateModelSpace();
  const glm::vec3 tip = root + dir * reach;
  SetModelRotation(lower, survival_pose::FrameRotation(restLower, restBend, tip - elbow, bend));
  UpdateModelSpaceBelow(l);
}

void SurvivalPoser::TurnLocal(std::int32_t bone, const glm::quat& r) {
  if (!HasBone(bone)) return;
  glm::quat& q = pose.rotations[static_cast<std::size_t>(bone)];
  q = Normalized(q * r);
}

void SurvivalPoser::ApplyLook(const glm::vec2& look) {
  if (!valid || (look.x == 0.0f && look.y == 0.0f)) return;
  // Yaw comes first and pitch then turns about the yawed head's own Z. The turn is multiplied onto
  // the current rotation, so a second call on the same pose adds to it.
  TurnLocal(head, survival_pose::TurnY(look.x) * survival_pose::TurnZ(look.y));
}

void SurvivalPoser::SampleWalk(double phase, float legScale) {
  if (!valid) return;
  const std::size_t n = skeleton->BoneCount();
  pose.Reset(n);
  // The second reset discards whatever a failed sampler wrote and restores the array sizes that
  // later indexing depends on.
  if (!sampler_ || !sampler_(samplerContext_, phase, *skeleton, pose) || pose.rotations.size() != n ||
      pose.translations.size() != n)
    pose.Reset(n);
  if (legScale != 1.0f) {
    const auto& bind = skeleton->bindPositions;
    const std::size_t t = static_cast<std::size_t>(limbs[kThigh][0]), f = static_cast<std::size_t>(limbs[kFoot][0]);
    const float legHeight = t < bind.size() && f < bind.size() ? bind[t].y - bind[f].y : 0.0f;
    glm::vec3& w = pose.translations[static_cast<std::size_t>(waist)];
    // Raising the waist makes room for legs that the caller lengthens through `scales`; this
    // method does not touch those. With a bind height of 0.8 and legScale 1.22 the waist rises by
    // 0.176.
    w.y += (legScale - 1.0f) * legHeight;
    w.x *= legScale;
    w.z *= legScale;
  }
}

void SurvivalPoser::SlerpLocal(std::int32_t bone, const glm::quat& target, float w) {
  if (!valid || !HasBone(bone)) return;
  glm::quat& q = pose.rotations[static_cast<std::size_t>(bone)];
  // This edits the local rotation alone, so the caller has to refresh the model space afterwards,
  // as Collapse does once after all its blends.
  q = survival_pose::Slerp(q, target, w);
}

// Works from `pose` and `scales` directly, not from the cached model arrays that ModelMatrices
// reads.
void SurvivalPoser::SkinMatrices(std::vector<glm::mat4>& out) const { skeleton->ScaledSkinMatrices(pose, scales, out); }

void SurvivalPoser::ModelMatrices(std::vector<glm::mat4>& out) const {
  const std::size_t n = modelPositions.size();
  out.resize(n, glm::mat4(0.0f));
  for (std::size_t i = 0; i < n; ++i) {
    // The matrices show the state of the last forward pass. Bone scale appears in the positions
    // but not in the rotation part.
    glm::mat4 m = glm::mat4_cast(modelRotations[i]);
    m[3] = glm::vec4(modelPositions[i], 1.0f);
    out[i] = m;
  }
}

}  // namespace hv::game
