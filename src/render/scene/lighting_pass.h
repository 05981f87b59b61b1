// The deferred lighting of a view: the probe pass (one box volume per
// visible probe into probe_occlusion) and the light pass (the probe resolve,
// then one volume per culled light into diffuse and specular).
//
// Recording thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <glm/mat4x4.hpp>

#include "render/scene/scene_lighting.h"

namespace hv {

// HV_LIGHT_DRAW_ONLY, HV_LIGHT_DRAW_NO_SHADOW, HV_LIGHT_SPOT_BOX and
// HV_RT_CONTACT_CENTRE, read once.
struct LightingSettings {
  bool onlySet = false;
  std::string only;
  bool noShadowSet = false;
  std::string noShadow;
  bool spotBox = true;
  bool contactCentre = false;
};
LightingSettings ReadLightingSettings(const char* only, const char* noShadow, const char* spotBox,
                                      const char* contactCentre);
const LightingSettings& GetLightingSettings();

// The volume a light is drawn with and whether it is the light's own area
// box. `spotBoxes`: spot boxes allowed this frame.
struct LightVolume {
  glm::mat4 matrix{1.0f};
  bool ownBox = false;
};
LightVolume LightVolumeOf(const SceneLight& light, bool spotBoxes);

// The probe pass's extent and the resolve mode (word 0 of the resolve).
struct ProbePassSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t half = 0;
  std::uint32_t resolveMode = 0;
};
ProbePassSize ProbePassExtent(std::uint32_t width, std::uint32_t height, bool fullResolution, bool legacy);

// The light timing label of a drawn light: name (or "(effect)"), kind,
// reach, " shadow" and " mask" when they apply.
std::string LightTimingLabel(const SceneLight& light, bool shadow, bool masked);

// The 128-byte block of a lighting draw: sixteen words, then the matrix.
using LightingBlock = std::array<std::uint8_t, 128>;
LightingBlock MakeLightingBlock(const std::array<std::uint32_t, 16>& words, const glm::mat4& matrix);

}  // namespace hv
