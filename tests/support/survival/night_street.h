// The survival tests' street: the collision of the street boxes of
// support/vfs/synthetic_street.h (the synthetic game's street), and a night
// over a real game standing on it in street mode, with the recording game
// audio.
#pragma once

#include <list>
#include <vector>

#include "formats/geom/geom_file.h"
#include "game/session/game.h"
#include "support/game/recording_audio.h"
#include "support/vfs/synthetic_street.h"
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
  // Adds boxes (each face facing out) and triangles to the street's collision.
  void AddToStreet(const std::vector<StreetBox>& boxes, std::vector<GeomTriangle> triangles = {});

  Vfs vfs;
  game::Game game{vfs, nullptr};
  RecordingAudio audio;

 private:
  std::list<std::vector<game::CollisionMesh::Triangle>> added_;  // the added surfaces' triangles
};

}  // namespace hv::test
