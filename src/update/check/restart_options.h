// What the update steps of the start-up and the shutdown take of the
// program's command line: whether this run is headless, and the arguments a
// restarted game is given (the start's arguments without "--update-now",
// "--input-script" and "--fake-update" with their values, and with the file
// and folder values made absolute, since a restart runs in the install
// folder).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace hv::update {

struct RestartOptions {
  bool headless = false;
  std::vector<std::string> restartArgs;
  // How the removal of an update's folders waits between its tries; empty:
  // the thread sleeps. Tests pass a pause that returns at once.
  std::function<void(std::chrono::milliseconds)> removalPause;
};

}  // namespace hv::update
