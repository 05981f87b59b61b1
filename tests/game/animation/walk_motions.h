// A shared player motion set for tests and benchmarks of the player's walk:
// loops at 1.4 m/s with footsteps at frames 0 and 30 of a 60-frame cycle,
// 20-frame start steps of 0.6 m (a start step is at least 0.5 m long), a
// standing loop in place and 20-frame stop steps of 0.2 m.
#pragma once

#include "game/animation/animator_test_util.h"

namespace hv::test::player {

inline std::vector<test::anim::MotionSpec> WalkMotions() {
  const glm::vec3 dirs[4] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
  constexpr float kLoopMetres = 1.4f * 60.0f / 59.94f;
  std::vector<test::anim::MotionSpec> motions;
  for (int d = 0; d < 4; ++d)
    motions.push_back(
        PlayerMotion(0x100 + d, 60, true, dirs[d] * kLoopMetres, {{"FOOT_GROUND_R", 0}, {"FOOT_GROUND_L", 30}}));
  motions.push_back(PlayerMotion(0x200, 60, true, glm::vec3(0.0f)));
  for (int d = 0; d < 4; ++d)
    motions.push_back(PlayerMotion(0x300 + d, 20, false, dirs[d] * 0.6f, {{"FOOT_GROUND_L", 5}}));
  for (int d = 0; d < 4; ++d)
    motions.push_back(PlayerMotion(0x400 + d, 20, false, dirs[d] * 0.2f, {{"FOOT_GROUND_R", 15}}));
  return motions;
}

inline bool LoadWalkMotions() {
  BodyFiles files;
  files.motions = WalkMotions();
  return LoadBody(files);
}

}  // namespace hv::test::player
