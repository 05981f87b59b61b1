// The lens-flare switches of the effects pass: process-wide values that the
// pass reads each frame while it records, and that only the graphics-settings
// application writes (each with an atomic exchange).
#pragma once

#include <atomic>

namespace hv {

struct LensFlareSwitches {
  // The renderer runs its enhanced pipeline.
  static inline std::atomic<bool> enhanced{false};
  static inline std::atomic<int> flareType{0};
  // Ghost amount; the effects pass lets HV_FLARE_GHOSTS override it.
  static inline std::atomic<float> ghosts{0.75f};
  // Nothing is drawn when it is 0 or less.
  static inline std::atomic<float> flareStrength{1.0f};
  // Multiplies the flare strength for the ghost shapes.
  static inline std::atomic<float> ghostStrength{1.0f};
};

}  // namespace hv
