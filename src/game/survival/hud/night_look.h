// What the frame's grade and look read of the night: the warm shift, the
// torch's battery, the focus request and pull, the scene pulse and the hit
// flash. Owned by SurvivalNight (one of its parts); the tick's steps write
// it, the game's grade and look read it each frame.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>

namespace hv::game {

struct NightLookState {
  // What the frame's grade and look read. Nothing in the night writes the
  // first ones yet: the director's warm shift (0..1), the flashlight's battery (charge
  // and capacity; a capacity of 0 or less never flickers), the night's focus
  // request (weight 0..1, distance in metres), the focus pull (active while
  // focusPull > 0; focusPullEnd < 0 while it comes in; seconds since it
  // started coming in and going out), and the scene pulse (off at a strength
  // of 0 or less; its start on the night's clock). The hit flash is set to 1
  // by a blow on the player and falls 4 per second, as an enemy's does.
  float warmLevel = 0.0f;
  float torchCharge = 1.0f, torchCapacity = 1.0f;
  float focusWeight = 0.0f, focusDistance = 0.0f;
  std::int32_t focusPull = 0, focusPullEnd = -1;
  float focusPullIn = 0.0f, focusPullOut = 0.0f;
  float pulseStrength = 0.0f, pulseStart = 0.0f, hitFlash = 0.0f;
};

}  // namespace hv::game
