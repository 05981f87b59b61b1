// The application record: what the start-up builds first and every later
// phase fills or reads. It grows as the subsystems it holds land.
#pragma once

#include <filesystem>

#include "app/options.h"

namespace hv {

class Vfs;

struct App {
  Options options;
  std::filesystem::path settingsPath;  // empty: this run reads and writes no hv.ini
  bool settingsLoaded = false;
  Vfs* vfs = nullptr;                  // the start-up's file system, once mounted
};

}  // namespace hv
