// The player's shared motion set loaded from the synthetic humanoid: its rig,
// body model and full motion archive, through file overrides. Tests that pose
// the player's body load it in their set-up and clear it
// (`anim::PlayerMotionSet::Shared().Clear()`) when they end.
#pragma once

namespace hv::test {

// True when the set loaded.
bool LoadHumanoidMotionSet();

}  // namespace hv::test
