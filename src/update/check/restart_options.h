// What the update steps of the start-up and the shutdown take of the
// program's command line: whether this run is headless, and the arguments a
// restarted game is given (the start's arguments without "--update-now",
// "--input-script" and "--fake-update" with their values).
#pragma once

#include <string>
#include <vector>

namespace hv::update {

struct RestartOptions {
  bool headless = false;
  std::vector<std::string> restartArgs;
};

}  // namespace hv::update
