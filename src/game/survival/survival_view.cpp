// The run bob a running night puts on the rendered camera; the gun's kick,
// the chest-light reach's dip, the fall's and the wake-up's cameras are the
// body pose's (player/night_body_pose.h). Game::ViewCamera (game_view.cpp)
// applies them in its order.
//
// Main thread only (the game's tick and frame); no locks.
#include <cmath>

#include "game/survival/survival_night.h"

namespace hv::game {

glm::vec4& SurvivalNight::ViewBob(glm::vec4& out) const {
  const float b = RunLevel() * walkLevel;
  if (!(b > 0.0f)) {
    out = glm::vec4(0.0f);
    return out;
  }
  const float phi = bobPhase;
  out = glm::vec4(0.007f * b * std::cos(phi), 0.011f * b * std::cos(2.0f * phi), 0.0045f * b * std::sin(phi),
                  0.0022f * b * std::sin(2.0f * phi));
  return out;
}

}  // namespace hv::game
