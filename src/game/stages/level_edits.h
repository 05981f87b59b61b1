// The mods' edits of a stage while it is parsed: hide, move, turn, scale or
// swap the models its entity files place, drop their collision, switch off,
// tint or brighten lights, and add models of the mods' own. One report line
// per edit and per addition.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "game/stages/stage.h"

namespace hv::game {

// Applies the current mod set's level edits and additions to the stage's
// contents; nothing without a mod set.
void ApplyLevelEdits(Stage& stage, std::vector<std::string>& messages);

// Ry(turn.y) x Rx(turn.x) x Rz(turn.z) x Scale(scale); turn in degrees.
glm::mat4 TurnScaleMatrix(const std::array<float, 3>& turn, const std::array<float, 3>& scale);

}  // namespace hv::game
