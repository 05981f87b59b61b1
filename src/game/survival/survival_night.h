// A survival night.
// Least form until survival mode lands: there is no night; a session never creates one.
#pragma once

namespace hv::game {

class SurvivalNight {
 public:
  bool active = false;
};

}  // namespace hv::game
