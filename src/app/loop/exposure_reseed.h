// The game's exposure reseeded from the scene renderer after a view was
// recorded: whenever the renderer's output changed since the last look (an
// HDR switch, render targets made again for a new size), the game takes
// over the renderer's current exposure. The normal view, its warm-up frames
// and the VR views share one reseed, so one change reseeds once.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace hv {

class SceneRenderer;

namespace game {
class Game;
}

class ExposureReseed {
 public:
  // When the scene renderer's output-change counter differs from the value
  // last seen: `game`'s exposure state becomes the renderer's current
  // exposure (multiplier, inverse, EV) with its reset flag set and its timer
  // at 0, and the counter is remembered. True when it reseeded.
  bool operator()(const SceneRenderer& scene, game::Game& game);
  std::uint32_t seen() const { return seen_; }

 private:
  // The counter before the renderer's first targets: the first frame
  // recorded reseeds.
  std::uint32_t seen_ = 0;
};

}  // namespace hv
