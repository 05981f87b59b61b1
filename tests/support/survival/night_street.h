// The survival tests' street: the collision of the street boxes of
// support/vfs/synthetic_street.h (the synthetic game's street), and a night
// over a real game standing on it in street mode, with the recording game
// audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/geom/geom_file.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "support/game/recording_audio.h"
#include "support/vfs/synthetic_street.h"
#include "vfs/vfs.h"

namespace hv::test {

// The boxes' triangles, each box face facing out.
std::vector<GeomTriangle> BoxTriangles(const std::vector<StreetBox>& boxes);
// The street's triangles.
std::vector<GeomTriangle> NightStreetTriangles();
// The plays of the numbered sound set `soundSet` the night recorded in its
// enemySounds, in the order played.
std::vector<game::SurvivalNight::EnemySound> SoundsOfSet(const game::SurvivalNight& night, std::uint8_t soundSet);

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
  // Adds the boxes and triangles to the walk collision as a surface of its
  // own and rebuilds the grid; the surface's index.
  std::uint32_t AddToCollision(const std::vector<StreetBox>& boxes, const std::vector<GeomTriangle>& triangles = {},
                               std::string name = "fixture");

  std::uint32_t streetSurface = 0;  // the street boxes' surface of the walk collision

  Vfs vfs;
  game::Game game{vfs, nullptr};
  RecordingAudio audio;
};

}  // namespace hv::test
