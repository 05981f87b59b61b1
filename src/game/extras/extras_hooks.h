// The extras' parts the game owns that have not landed: the Game+ arm, which
// draws nothing yet.
#pragma once

namespace hv::game {

class GamePlusArm {
 public:
  bool prepared = false;
};

}  // namespace hv::game
