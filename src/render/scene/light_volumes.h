// The light pass's volume helpers: the box around a spot cone, the
// depth-bounds range of a light volume in a view, and the pass's switches.
//
// Pure functions; the switches are read once.
#pragma once

#include <cstdint>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "render/scene/scene_lighting.h"

namespace hv {

struct SpotBox {
  glm::mat4 matrix{1.0f};  // maps the unit cube onto the box
  float volume = 0.0f;     // 0: no usable box (identity matrix)
};
// The box around a spot light's cone out to the scaled reach `s`.
SpotBox SpotLightBox(const SceneLight& light, float s);

// The (min, max) depth-buffer range that can hold the light's volume in the
// view: a 336-byte light record and view record of the frame constants,
// and optionally the volume's unit-cube matrix. (0, 1) when unusable.
glm::vec2 LightDepthBounds(std::span<const std::uint8_t> lightRecord, std::span<const std::uint8_t> viewRecord,
                           const glm::mat4* volume);

// HV_RT_CONTACT_RAYS: the contact shadow ray count, 1 to 8, 2 when unset.
float ParseContactShadowRays(const char* text);
float ContactShadowRays();
// HV_SH_RESOLVE is "legacy": probes at full resolution.
bool ShResolveLegacy();
// HV_LIGHT_DEPTH_BOUNDS is "alternate": odd frames draw without depth
// bounds and spot boxes.
bool LightDepthBoundsAlternate();

}  // namespace hv
