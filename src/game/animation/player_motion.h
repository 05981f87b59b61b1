// The player's motion set-up and the foot a footstep carries.
// Least form until player animation lands: the set-up only counts its runs.
#pragma once

namespace hv {
class Vfs;
}

namespace hv::game {

inline int& PlayerMotionSetups() {
  static int count = 0;
  return count;
}
inline void SetupPlayerMotion(Vfs&) { ++PlayerMotionSetups(); }
// The foot id of a footstep: the flag set is the left foot (0), clear the right (1).
inline int FootId(bool footFlag) { return footFlag ? 0 : 1; }

}  // namespace hv::game
