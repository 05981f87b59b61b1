// One albedo texel of one frame of the mythic skins' twelve-frame loops.
// The look is chosen by the skin's id (54 to 63), not by its pattern byte;
// any other id pulses between its two metal colours. Pure; any thread.
#pragma once

#include <glm/vec3.hpp>

#include "game/survival/armory/armory_catalogue.h"

namespace hv::game::survival_armory {

inline constexpr int kMythicFrameCount = 12;

// u, v as for PaintMetal; frame 0..11; (px, py) the texel's integer column
// and row in the image being painted, read only by the static look's grain.
glm::vec3 PaintMythicFrame(const WeaponSkin& skin, float u, float v, int frame, int px, int py);

}  // namespace hv::game::survival_armory
