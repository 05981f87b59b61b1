// The animator tests' player body: the synthetic humanoid of
// support/anim/player_body.h and its skeleton as the model reader sees it.
#pragma once

#include "formats/anim/fmdl_skeleton.h"
#include "game/animation/player_animator.h"
#include "support/anim/player_body.h"

namespace hv::test::player {

inline ::hv::anim::Skeleton HumanoidSkeleton() {
  ::hv::anim::Skeleton s;
  const auto bytes = HumanoidFmdl();
  ::hv::anim::ReadFmdlSkeleton(s, bytes);
  return s;
}

}  // namespace hv::test::player
