// A bare skeleton for reading the side-step clip outside a loaded body: the
// nine lower-body bones the clip names, plus the head bone without which the
// shared motion set counts as having no skeleton (and every bone lookup of
// the clip reader fails). The side-step fuzz target binds it once; the tests
// use it to show that the committed seed loads. No GoogleTest calls here.
#pragma once

#include <array>
#include <string>

#include "game/animation/player_animator.h"

namespace hv::test::anim {

inline constexpr std::array<const char*, 9> kSideStepBones = {
    "SKL_000_WAIST",  "SKL_030_LTHIGH", "SKL_031_LLEG",  "SKL_032_LFOOT", "SKL_033_LTOE",
    "SKL_040_RTHIGH", "SKL_041_RLEG",   "SKL_042_RFOOT", "SKL_043_RTOE"};

inline ::hv::anim::Skeleton SideStepSkeleton() {
  ::hv::anim::Skeleton s;
  for (const char* name : kSideStepBones) s.names.emplace_back(name);
  s.names.emplace_back("SKL_004_HEAD");
  s.parents.assign(s.names.size(), -1);
  s.bindOffsets.assign(s.names.size(), glm::vec3(0.0f));
  s.bindPositions.assign(s.names.size(), glm::vec3(0.0f));
  return s;
}

// Clears the shared motion set and binds SideStepSkeleton() with an empty
// rig; true when the set then counts as having a skeleton.
inline bool BindSideStepSkeleton() {
  auto& set = ::hv::anim::PlayerMotionSet::Shared();
  set.Clear();
  return set.BindRigAndSkeleton(::hv::anim::Rig{}, SideStepSkeleton());
}

}  // namespace hv::test::anim
