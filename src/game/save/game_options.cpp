/*
 * Looks up the renderer's factor in a fixed table, clamping the index first so no setting reads
 * past either end.
 */
#include "game/save/game_options.h"

#include <algorithm>

namespace hv::game {

float GameOptions::BrightnessFactor() const {
  static constexpr float kFactors[11] = {0.48f, 0.55f, 0.6f, 0.68f, 0.76f, 0.84f, 0.92f, 1.0f, 1.05f, 1.09f, 1.13f};
  return kFactors[std::clamp(brightness, 0, 10)];
}

}  // namespace hv::game
