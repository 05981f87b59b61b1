// The parts of a frame's lighting record that the scene renderer's start-up
// fills: the light probes (the renderer's default lighting holds one probe
// that covers the world) and the colour grading.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/color_lut.h"

namespace hv {

struct SceneProbe {
  glm::mat4 worldToBox{1.0f};
  glm::mat4 box{1.0f};  // maps the unit cube [-1, 1]^3 to world
  std::array<float, 6> fades{};  // +x, +y, +z, -x, -y, -z
  float weight = 0.0f;          // 0 or less: not drawn
  std::int32_t priority = 0;
  std::array<glm::vec3, 9> sh{};  // spherical-harmonics colours
  std::string name;
};

struct SceneLighting {
  std::uint8_t valid = 0;
  std::vector<SceneProbe> probes;
  ColorGrading grading;
};

}  // namespace hv
