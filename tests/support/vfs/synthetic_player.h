// The synthetic game's player body: our own humanoid model with its help-bone
// table, its finger rig and the walk motions of support/anim/player_body.h, at the paths where the
// game looks for the player's body. With them the player of a synthetic
// game folder walks (an input script's "goto" reaches its target); without
// them the walk has no motions and the player stands. The model carries a
// body of boxes (player::HumanoidBodyFmdl), so that a view of the player
// shows him.
#pragma once

#include <vector>

#include "support/anim/file_writers.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {

inline constexpr std::string_view kPlayerRigFile = "/Assets/qorv/rig/frig/human_finger.frig";
inline constexpr std::string_view kPlayerModelFile = "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl";
inline constexpr std::string_view kPlayerHelpBoneFile = "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.frdv";
inline constexpr std::string_view kPlayerMotionFile = "/Assets/qorv/motion/mtar/player/QorvPlayer_layers.mtar";

// How far the waist dips at each step of the forward walk loop, in metres.
inline constexpr float kWalkBob = 0.04f;

// The player's walk set of player_body.h whose forward loop lowers the
// waist by kWalkBob and back at each of its two steps (the feet held where
// they are); the survival enemies walk this loop too.
std::vector<anim::MotionSpec> BobbingWalkMotions();

// Adds the four files to the game's chunk1.psarc.
void AddPlayerBody(SyntheticGame& game);
// The same four files, the model dressed as a survival night reads the
// player (player::DressedBoxes: jacket sleeves, hands, shirt, hood).
void AddDressedPlayerBody(SyntheticGame& game);

}  // namespace hv::test
