// The running demos' camera parameters as the scene building reads them.
#pragma once

#include "game/cutscenes/demo_player.h"
#include "game/scene_build/game_lights.h"

namespace hv::game {

// A demo's camera parameters as the scene's parameter block: the values of
// the flagged slots and the flags.
DemoParameterBlock DemoParameterBlockOf(const DemoCameraParams& params);

// Fills the camera block of `out` for this frame: the camera parameters of
// two ticks ago (the delayed camera), else those of a demo held as scenery;
// empty when neither gives parameters.
void FillDemoCameraState(const DemoPlayer& demos, DemoState& out);

}  // namespace hv::game
