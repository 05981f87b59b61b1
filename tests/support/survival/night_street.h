// The survival tests' street: the collision of the street boxes of
// support/vfs/synthetic_street.h (the synthetic game's street), and a night
// over a real game standing on it in street mode, with the recording game
// audio.
#pragma once

#include <vector>

#include "formats/geom/geom_file.h"
#include "game/session/game.h"
#include "support/game/recording_audio.h"
#include "vfs/vfs.h"

namespace hv::test {

// The street's triangles, each box face facing out.
std::vector<GeomTriangle> NightStreetTriangles();

class NightStreet {
 public:
  // The game on the ending floor with the stage "current", the street walk
  // started and its scenery held, the street's collision as the walk
  // collision. The night object is not made.
  NightStreet();
  ~NightStreet();
  NightStreet(const NightStreet&) = delete;
  NightStreet& operator=(const NightStreet&) = delete;

  // The game's night, made on first use.
  game::SurvivalNight& Night() { return *game.EnsureSurvivalNight(); }

  Vfs vfs;
  game::Game game{vfs, nullptr};
  RecordingAudio audio;
};

}  // namespace hv::test
