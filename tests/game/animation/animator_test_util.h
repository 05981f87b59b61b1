// Helpers of the animator tests: loading the synthetic body through a file
// system whose files are test overrides, and bind-pose bone matrices.
#pragma once

#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "game/animation/player_animator.h"
#include "player_body_fixture.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::test::player {

struct BodyFiles {
  std::vector<test::anim::MotionSpec> motions = FullMotionSet();
  test::anim::RigSpec rig = HumanoidRig();
  bool withModel = true;
  bool withRig = true;
  bool withArchive = true;
};

inline bool LoadBody(const BodyFiles& files) {
  auto overrides = std::make_shared<FakeOverrides>();
  if (files.withRig) overrides->Set(::hv::anim::kPlayerRigPath, test::anim::WriteRig(files.rig));
  if (files.withModel) overrides->Set(::hv::anim::kPlayerModelPath, HumanoidFmdl());
  if (files.withArchive)
    overrides->Set(::hv::anim::kPlayerMotionArchive, test::anim::WriteMotionArchive(files.motions));
  Vfs vfs;
  vfs.SetOverrides(overrides);
  return ::hv::anim::PlayerAnimator::LoadMotionSet(vfs);
}

// Only the skeleton of the shared set, as if the rig and model were read.
inline void UseSkeletonOnly() {
  auto& set = ::hv::anim::PlayerMotionSet::Shared();
  set.Clear();
  set.BindRigAndSkeleton(::hv::anim::Rig{}, HumanoidSkeleton());
}

inline void SetBindPose(::hv::anim::PlayerAnimator& a) {
  const auto& sk = ::hv::anim::PlayerMotionSet::Shared().skeleton;
  auto& m = a.BoneMatrices();
  m.assign(sk.BoneCount(), glm::mat4(1.0f));
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = glm::translate(glm::mat4(1.0f), sk.bindPositions[i]);
}

inline glm::vec3 Position(const ::hv::anim::PlayerAnimator& a, const char* bone) {
  return glm::vec3(a.BoneMatrices()[static_cast<std::size_t>(::hv::anim::FindPlayerBone(bone))][3]);
}

inline const glm::mat4& Matrix(const ::hv::anim::PlayerAnimator& a, const char* bone) {
  return a.BoneMatrices()[static_cast<std::size_t>(::hv::anim::FindPlayerBone(bone))];
}

// A skeleton-only body in its bind pose, for the stages that edit bone
// matrices directly.
class BindPoseBody : public ::testing::Test {
 protected:
  void SetUp() override {
    UseSkeletonOnly();
    SetBindPose(a);
  }
  ::hv::anim::PlayerAnimator a;
};

// The angle about +Y of a bone's rotation relative to the identity.
inline float YawOf(const glm::mat4& m) { return std::atan2(m[2][0], m[2][2]); }

}  // namespace hv::test::player
