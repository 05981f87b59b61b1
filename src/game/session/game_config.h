// The configurations the two creators of a session hand to Init: the main
// session's from the command line, and an archive replay's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "game/session/game.h"

namespace hv::game {

// What the main session takes of the command line; the fields and their
// defaults are the program's options of the same names.
struct MainSessionOptions {
  std::filesystem::path saveDir;
  bool noSave = false;
  bool headless = false;
  bool optionsMenu = false;
  std::string startFloor;
  std::int32_t seed = 0;
  bool trapLog = false;
  std::int32_t f160Light = 0;
  std::int32_t bugScreen = -1;
  std::int32_t streetOffer = 0;
  bool releaseLocks = true;
};

// The main session's configuration. The save file is "HV_Save_Data.sav" in
// the data folder, or "HV_Save_Data" in the folder given with --save-dir;
// saving is off with --no-save, and under --headless unless --save-dir is
// given. The trap log is on with --trap-log or HV_TRAP_LOG beginning with "1".
GameConfig MainSessionConfig(const MainSessionOptions& options, const std::filesystem::path& dataFolder);

// An archive replay of the entry on `floor` ("f010" when it has none): no
// saves, no seed, never the street offer, a secondary session.
GameConfig TheaterSessionConfig(std::string_view floor);

}  // namespace hv::game
