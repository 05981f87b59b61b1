/*
 * Turns launch options, or just a floor name, into a session's GameConfig; fields a builder
 * doesn't assign keep the struct's defaults.
 */
#include "game/session/game_config.h"

#include <cstdlib>

namespace hv::game {

GameConfig MainSessionConfig(const MainSessionOptions& options, const std::filesystem::path& dataFolder) {
  GameConfig config;
  const bool saveDirGiven = !options.saveDir.empty();
  config.savePath = saveDirGiven ? options.saveDir / "HV_Save_Data" : dataFolder / "HV_Save_Data.sav";
  // noSave wins over everything; a headless run may save only when a save folder was given
  // explicitly.
  config.savingAllowed = !options.noSave && (saveDirGiven || !options.headless);
  config.optionsMenu = options.optionsMenu;
  config.startFloor = options.startFloor;
  config.seed = static_cast<std::uint32_t>(options.seed);
  const char* trapLog = std::getenv("HV_TRAP_LOG");
  // Only the variable's first character counts: "1" and "10" turn the log on, "true" doesn't.
  config.trapLog = options.trapLog || (trapLog && trapLog[0] == '1');
  config.f160LightRoll = options.f160Light;
  config.bugScreen = options.bugScreen;
  config.streetOffer = options.streetOffer;
  config.releaseLocks = options.releaseLocks;
  config.secondary = false;
  return config;
}

GameConfig TheaterSessionConfig(std::string_view floor) {
  GameConfig config;
  // An empty name falls back to f010.
  config.startFloor = floor.empty() ? "f010" : std::string(floor);
  config.streetOffer = -1;
  config.releaseLocks = false;
  config.secondary = true;
  return config;
}

}  // namespace hv::game
