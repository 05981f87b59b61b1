// The ragdoll tests' fixture: the enemy test rig (the synthetic 45-bone
// humanoid of support/anim/player_body.h as a skeleton record), a local walk
// pose of it, that pose's model-space matrices, and two model matrices: one
// turned and moved with scale 1, one with a uniform scale as well.
#pragma once

#include <string_view>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "formats/anim/skeleton.h"
#include "game/survival/ragdoll/survival_ragdoll.h"
#include "support/anim/player_body.h"

namespace hv::game::ragdoll_test {

inline anim::Skeleton EnemyRig() {
  anim::Skeleton s;
  for (const test::player::BoneDef& d : test::player::HumanoidBones()) {
    s.names.push_back(d.name);
    s.parents.push_back(static_cast<std::int16_t>(d.parent));
    s.bindPositions.push_back(d.position);
  }
  for (std::size_t i = 0; i < s.names.size(); ++i) {
    const std::int16_t p = s.parents[i];
    s.bindOffsets.push_back(p < 0 ? s.bindPositions[i] : s.bindPositions[i] - s.bindPositions[static_cast<std::size_t>(p)]);
  }
  return s;
}

inline glm::quat Turn(float angle, const glm::vec3& axis) { return glm::angleAxis(angle, glm::normalize(axis)); }

inline void Set(const anim::Skeleton& s, anim::Pose& pose, std::string_view bone, const glm::quat& q) {
  pose.rotations[static_cast<std::size_t>(s.FindBone(bone))] = q;
}

// A mid-stride walk: the waist turned and lowered, the trunk bent and
// twisted, the arms hanging and swinging with bent elbows, one leg forward
// and one back with bent knees, curled fingers, and a small turn on every
// other bone. `uprightTrunk` keeps the spine and chest straight on the
// waist and gives neck and head one shared nod: the trunk then agrees with
// the ragdoll's blends of those bones.
inline anim::Pose WalkPose(const anim::Skeleton& s, bool uprightTrunk = false) {
  anim::Pose pose;
  pose.Reset(s.BoneCount());
  for (std::size_t i = 0; i < s.BoneCount(); ++i)
    pose.rotations[i] = Turn(0.03f * static_cast<float>(i % 5), glm::vec3(1, 1, 0));
  pose.translations[static_cast<std::size_t>(s.FindBone("SKL_000_WAIST"))] = glm::vec3(0.01f, -0.03f, 0.02f);
  pose.translations[static_cast<std::size_t>(s.FindBone("SKL_031_LLEG"))] = glm::vec3(0.0f, 0.01f, 0.0f);
  Set(s, pose, "SKL_000_WAIST", Turn(0.15f, {0, 1, 0}) * Turn(0.05f, {1, 0, 0}));
  if (uprightTrunk) {
    for (const char* b : {"SKL_001_SPINE", "SKL_002_CHEST"}) Set(s, pose, b, glm::quat(1, 0, 0, 0));
    Set(s, pose, "SKL_003_NECK", Turn(0.12f, {1, 0, 0.3f}));
    Set(s, pose, "SKL_004_HEAD", Turn(0.12f, {1, 0, 0.3f}));
  } else {
    Set(s, pose, "SKL_001_SPINE", Turn(0.12f, {1, 0, 0}));
    Set(s, pose, "SKL_002_CHEST", Turn(0.1f, {0, 1, 0}) * Turn(0.06f, {1, 0, 0}));
    Set(s, pose, "SKL_003_NECK", Turn(-0.08f, {1, 0, 0}));
    Set(s, pose, "SKL_004_HEAD", Turn(0.1f, {0, 0, 1}));
  }
  Set(s, pose, "SKL_011_LUARM", Turn(-1.1f, {0, 0, 1}) * Turn(0.3f, {0, 1, 0}));
  Set(s, pose, "SKL_012_LFARM", Turn(0.5f, {0, 1, 0}));
  Set(s, pose, "SKL_013_LHAND", Turn(0.2f, {1, 0, 0}));
  Set(s, pose, "SKL_021_RUARM", Turn(1.1f, {0, 0, 1}) * Turn(-0.25f, {0, 1, 0}));
  Set(s, pose, "SKL_022_RFARM", Turn(-0.4f, {0, 1, 0}));
  Set(s, pose, "SKL_030_LTHIGH", Turn(0.45f, {1, 0, 0}));
  Set(s, pose, "SKL_031_LLEG", Turn(-0.6f, {1, 0, 0}));
  Set(s, pose, "SKL_032_LFOOT", Turn(0.2f, {1, 0, 0}));
  Set(s, pose, "SKL_040_RTHIGH", Turn(-0.35f, {1, 0, 0.1f}));
  Set(s, pose, "SKL_041_RLEG", Turn(-0.2f, {1, 0, 0}));
  Set(s, pose, "SKL_042_RFOOT", Turn(0.1f, {1, 0, 0}));
  // The finger joints are bones 21 to 40.
  for (std::size_t i = 21; i <= 40 && i < s.BoneCount(); ++i) pose.rotations[i] = Turn(0.3f, {0, 0, 1});
  return pose;
}

inline std::vector<glm::mat4> ModelPose(const anim::Skeleton& s, const anim::Pose& local) {
  std::vector<glm::mat4> out;
  s.ComputeBoneMatrices(local, out);
  return out;
}

// Model space to world: turned and moved, scale 1.
inline glm::mat4 Placed() {
  return glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 0.2f, -5.0f)) *
         glm::mat4_cast(Turn(0.7f, glm::vec3(0.2f, 1.0f, 0.1f)));
}

// The same with a uniform scale of 1.3.
inline glm::mat4 PlacedScaled() { return glm::scale(Placed(), glm::vec3(1.3f)); }

// An active ragdoll laid out by hand: no joints and no collision pairs, the
// eleven default bodies (mass 1, unit inverse inertia, a point capsule of
// radius 0.08) 10 m apart at 50 m height, at rest. Cases move the bodies
// they need and add joints or pairs.
inline SurvivalRagdoll Loose() {
  SurvivalRagdoll r;
  r.active = 1;
  for (std::size_t i = 0; i < SurvivalRagdoll::kBodyCount; ++i) {
    r.bodies[i].position = r.bodies[i].previousPosition = glm::vec3(10.0f * static_cast<float>(i), 50.0f, 0.0f);
  }
  return r;
}

inline void Rename(anim::Skeleton& s, std::string_view from, const char* to) {
  s.names[static_cast<std::size_t>(s.FindBone(from))] = to;
}

}  // namespace hv::game::ragdoll_test
