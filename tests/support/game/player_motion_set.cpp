/*
 * Writes the humanoid's rig, model and motion archive to bytes in memory, sets them as overrides
 * on a local Vfs and lets PlayerAnimator load its motion set from that, so the caller needs no
 * game folder.
 */
#include "support/game/player_motion_set.h"

#include <memory>

#include "game/animation/player_animator.h"
#include "support/anim/file_writers.h"
#include "support/anim/player_body.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::test {

bool LoadHumanoidMotionSet() {
  auto overrides = std::make_shared<FakeOverrides>();
  overrides->Set(::hv::anim::kPlayerRigPath, anim::WriteRig(player::HumanoidRig()));
  overrides->Set(::hv::anim::kPlayerModelPath, player::HumanoidFmdl());
  overrides->Set(::hv::anim::kPlayerMotionArchive, anim::WriteMotionArchive(player::FullMotionSet()));
  Vfs files;
  files.SetOverrides(overrides);
  return ::hv::anim::PlayerAnimator::LoadMotionSet(files);
}

}  // namespace hv::test
