// The sway of the full-screen blur: two slow sine phases, and now and then,
// after a sudden move or turn of the camera, a pulse up to 0.9 and back.
#pragma once

#include <functional>

#include <glm/vec3.hpp>

namespace hv::game {

class BlurSway {
 public:
  // Draws an integer from `lower` up to below `upper`.
  using RandomSource = std::function<int(int upper, int lower)>;

  // Advances by `dt` seconds with the camera's position and unit view
  // direction; returns the sway amount, within 0 to 0.9. The source is drawn
  // from only on a 1/30 s sample at which the camera moved more than 0.04 or
  // turned (dot of the directions below 0.99) while no pulse runs.
  float Step(float dt, const glm::vec3& position, const glm::vec3& direction, const RandomSource& random);

  float phase0 = 0.0f;
  float phase1 = 0.0f;
  double sampleClock = 0.0;
  float amount = 0.0f;
  float target = 0.0f;
  bool pulse = false;
  glm::vec3 lastPosition{0.0f};
  glm::vec3 lastDirection{0.0f};
};

}  // namespace hv::game
