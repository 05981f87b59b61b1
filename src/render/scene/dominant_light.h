// The dominant light of a view: the direction in which the strongest light
// near the camera shines at it, with a weight, smoothed so that the views
// never jump between distant directions: a change of more than 45 degrees
// fades out and back in, one of more than 22.5 degrees turns, each within
// a quarter of a second; a smaller change while settled is taken at once.
//
// Main (rendering) thread only.
#pragma once

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv {

struct DominantLight {
  glm::vec3 target{0.0f, -1.0f, 0.0f};
  glm::vec3 from{0.0f, -1.0f, 0.0f};
  float progress = 1.0f;  // 1: settled
  std::uint8_t mode = 0;  // 0 fade, 1 turn
  glm::vec4 output{0.0f, -1.0f, 0.0f, 1.0f};

  // Advances the smoothing toward `found` by `seconds` and returns (and
  // keeps) the new output.
  glm::vec4 Update(const glm::vec3& found, float seconds);
};

// Chooses this frame's direction from the lights around the camera and
// advances `state`; with `log`, writes the trace lines.
void UpdateDominantLight(DominantLight& state, const Camera& camera, const SceneLighting& lighting, float seconds,
                         std::uint64_t frameCounter, bool log);

// HV_DOMINANT_LOG is set (read once).
bool DominantLightLogging();

}  // namespace hv
