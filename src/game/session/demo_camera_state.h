// The running demos' camera parameters and lights as the scene building reads them.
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

// A demo light as the scene build draws it. The three values of the keys
// without names carry the specular switch, the shadow draw rate and the
// light's size.
DemoSceneLight DemoSceneLightOf(const DemoLight& light);
// Replaces the lights of `out` with the player's current lights.
void FillDemoLights(const DemoPlayer& demos, DemoState& out);

}  // namespace hv::game
