// The poser tests' fixture: the enemy test rig (the synthetic 45-bone
// humanoid of support/anim/player_body.h as a skeleton record) with its
// variants, a known walk pose and the walk sampler seam that hands it in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "formats/anim/skeleton.h"
#include "game/survival/poser/survival_poser.h"
#include "support/anim/player_body.h"

namespace hv::game::poser_test {

inline anim::Skeleton FromBones(const std::vector<test::player::BoneDef>& bones) {
  anim::Skeleton s;
  for (const test::player::BoneDef& d : bones) {
    s.names.push_back(d.name);
    s.parents.push_back(static_cast<std::int16_t>(d.parent));
    s.bindPositions.push_back(d.position);
  }
  for (std::size_t i = 0; i < s.names.size(); ++i) {
    const std::int16_t p = s.parents[i];
    s.bindOffsets.push_back(p < 0 || static_cast<std::size_t>(p) >= s.names.size()
                                ? s.bindPositions[i]
                                : s.bindPositions[i] - s.bindPositions[static_cast<std::size_t>(p)]);
  }
  return s;
}

inline anim::Skeleton EnemyRig() { return FromBones(test::player::HumanoidBones()); }

// The rig with its arm bones moved: the forearm `upper` m from the upper
// arm, the hand `lower` m from the forearm, along the bind arm's line.
inline anim::Skeleton ArmRig(float upper, float lower) {
  std::vector<test::player::BoneDef> bones = test::player::HumanoidBones();
  for (float s : {1.0f, -1.0f}) {
    const char* names[3] = {s > 0 ? "SKL_011_LUARM" : "SKL_021_RUARM", s > 0 ? "SKL_012_LFARM" : "SKL_022_RFARM",
                            s > 0 ? "SKL_013_LHAND" : "SKL_023_RHAND"};
    glm::vec3* at[3] = {};
    for (auto& b : bones)
      for (int k = 0; k < 3; ++k)
        if (b.name == names[k]) at[k] = &b.position;
    *at[1] = *at[0] + glm::vec3(s * upper, 0, 0);
    *at[2] = *at[1] + glm::vec3(s * lower, 0, 0);
  }
  return FromBones(bones);
}

// The rig with a third segment on every finger ("SKL_4nn_LFf3" under the
// second), so that all three segment lists have bones.
inline anim::Skeleton ThreeSegmentRig() {
  std::vector<test::player::BoneDef> bones = test::player::HumanoidBones();
  const std::size_t n = bones.size();
  int next = 400;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = bones[i].name;  // a copy: push_back below moves the list
    if (name.size() != 12 || name[8] == 'H' || name[9] != 'F' || name[11] != '2') continue;
    const glm::vec3 at = bones[i].position;
    bones.push_back({"SKL_" + std::to_string(next++) + "_" + name.substr(8, 3) + "3", static_cast<int>(i),
                     at + glm::vec3(name[8] == 'L' ? 0.03f : -0.03f, 0.0f, 0.0f)});
  }
  return FromBones(bones);
}

inline std::int32_t Bone(const anim::Skeleton& s, std::string_view name) { return s.FindBone(name); }
inline std::size_t At(const anim::Skeleton& s, std::string_view name) {
  return static_cast<std::size_t>(s.FindBone(name));
}

inline glm::quat Turn(float angle, const glm::vec3& axis) { return glm::angleAxis(angle, glm::normalize(axis)); }

// A known walk pose: a small turn on every bone, the trunk bent, the legs
// in stride and a waist offset.
inline anim::Pose KnownWalk(const anim::Skeleton& s) {
  anim::Pose p;
  p.Reset(s.BoneCount());
  for (std::size_t i = 0; i < s.BoneCount(); ++i)
    p.rotations[i] = Turn(0.02f * static_cast<float>(i % 4) + 0.01f, glm::vec3(1, 0.5f, 0.3f));
  // Bones the rig lacks are left out.
  const auto set = [&](std::string_view name, const glm::quat& q) {
    if (s.FindBone(name) >= 0) p.rotations[At(s, name)] = q;
  };
  set("SKL_001_SPINE", Turn(0.1f, {1, 0, 0}));
  set("SKL_030_LTHIGH", Turn(0.4f, {1, 0, 0}));
  set("SKL_040_RTHIGH", Turn(-0.3f, {1, 0, 0}));
  if (s.FindBone("SKL_000_WAIST") >= 0) p.translations[At(s, "SKL_000_WAIST")] = glm::vec3(0.1f, -0.05f, 0.2f);
  return p;
}

// The walk sampler seam: copies the pose it is given as context.
struct StoredWalk {
  anim::Pose pose;
  mutable int calls = 0;
  mutable double lastTime = -1.0;
  bool answer = true;
};

inline bool CopyStoredWalk(const void* context, double time, const anim::Skeleton&, anim::Pose& out) {
  const auto& w = *static_cast<const StoredWalk*>(context);
  ++w.calls;
  w.lastTime = time;
  // Copies into the storage `out` already has: the sizes match.
  std::copy(w.pose.rotations.begin(), w.pose.rotations.end(), out.rotations.begin());
  std::copy(w.pose.translations.begin(), w.pose.translations.end(), out.translations.begin());
  return w.answer;
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

inline bool SamePose(const anim::Pose& a, const anim::Pose& b) {
  return SameBytes(a.rotations, b.rotations) && SameBytes(a.translations, b.translations);
}

// |dot| of two unit quaternions: 1 when they are the same rotation.
inline float Agreement(const glm::quat& a, const glm::quat& b) { return std::fabs(glm::dot(a, b)); }

}  // namespace hv::game::poser_test
