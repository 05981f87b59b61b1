// A draw's own light (DrawItem::emissive, 0 to 1) outside the G-buffer's
// composition, which adds it in the shaders (HvLitColour, scene_common.glsl).
#pragma once

#include <algorithm>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv {

// The lit colour a surface's full own light adds per unit of albedo, in the
// lights' units: the shaders' kHvOwnLightStrength.
inline constexpr float kOwnLightStrength = 90.0f;

// The tint a forward-shaded draw records. A forward surface's colour is its
// lit colour, so its own light adds that colour times the level and
// kOwnLightStrength, as the composition adds the albedo's: the tint's colour
// scales by 1 + level x kOwnLightStrength (a level outside 0..1 clamps), its
// alpha stays.
inline glm::vec4 ForwardTint(const glm::vec4& tint, float level) {
  return {glm::vec3(tint) * (1.0f + std::clamp(level, 0.0f, 1.0f) * kOwnLightStrength), tint.a};
}

}  // namespace hv
