// Where a sound plays in the world; shared by the subtitle player and the
// sound captions.
#pragma once

namespace hv::game {

struct SoundPlace {
  float x = 0;
  float y = 0;
  float z = 0;
  bool valid = false;  // false: the sound has no place (a 2-D sound)
};

}  // namespace hv::game
