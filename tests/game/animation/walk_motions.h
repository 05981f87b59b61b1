// Loads the shared walk set (support/anim/player_body.h) as the player's
// motions, for tests and benchmarks of the player's walk.
#pragma once

#include "game/animation/animator_test_util.h"

namespace hv::test::player {

inline bool LoadWalkMotions() {
  BodyFiles files;
  files.motions = WalkMotions();
  return LoadBody(files);
}

}  // namespace hv::test::player
