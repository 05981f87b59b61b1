// The exposure's adaptation clock calmed when the player walks onto another
// floor: the floor's stage load makes one long frame, and a run of slow
// frames leaves a long smoothed interval behind; either would hurry the
// SDR adaptation's first steps on the new floor, so the exposure would jump
// right after the change. The presentation runs the guard once per frame,
// the normal view before it renders and VR after its views.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hv {

class SceneRenderer;

class StageChangeGuard {
 public:
  // In the game's play step (15), a floor name other than the one
  // remembered calms `scene`'s adaptation clock and is remembered. The first
  // name seen is only remembered; a change in another step is neither
  // applied nor remembered. True when it calmed the clock.
  bool operator()(SceneRenderer& scene, int step, std::string_view floor);

 private:
  std::optional<std::string> floor_;
};

}  // namespace hv
