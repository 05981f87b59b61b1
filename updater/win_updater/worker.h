// The game-update worker: what "hv-updater --game-update" does on its worker
// thread once the window is up. In order: wait (at most 60 s) for the game
// to end; write-test the game folder and the folder above it; hand an
// installed copy that may not be written over to an elevated instance; fill
// the GameUpdatePlatform and run ApplyGameUpdate; log the summary; start the
// new version, wait for it to confirm its start in the update journal, and
// then give up the backup or undo the update.
//
// Every failure becomes an Outcome (codes in state.h); no exception leaves
// Work. Every step is logged in hv-updater.log. The worker talks to the
// window only through the State's queue and never waits for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "updater/update/game_restart.h"
#include "updater/update/game_update.h"
#include "updater/win_updater/state.h"

namespace hv::setup::win_updater {

// How long the worker waits for the game to end.
inline constexpr std::chrono::milliseconds kGameEndWait{60000};
// How long the new version has to confirm its start.
inline constexpr int kStartConfirmSeconds = 120;

// Hands the relaunch's command line to the system: the program, its
// parameter text and its working folder. True when the start was handed
// over; on failure the system's error code goes to `errorCode`.
using ElevatedStart = std::function<bool(const std::filesystem::path& program, const std::string& parameters,
                                         const std::filesystem::path& workingFolder, int* errorCode)>;

// Stand-ins for the steps that reach outside the process; every empty
// member is the real one.
struct WorkSeams {
  // The clock of the wait for the game.
  std::function<std::chrono::steady_clock::time_point()> now;
  // The wait for the game itself (pid, limit) → whether it has ended;
  // empty: WaitForProcessEnd with `now`.
  std::function<bool(std::uint64_t pid, std::chrono::milliseconds limit)> waitForGame;
  ElevatedStart startElevated;
  std::function<GameUpdateResult(const std::filesystem::path&, const GameUpdatePlatform&, std::string&)> applyUpdate;
  std::function<RestartResult(const State&, bool elevated)> restartGame;
  std::function<int(const std::filesystem::path& journal, const ExitProbe&, int seconds, int* exitOut)> waitForStart;
  std::function<bool(const std::filesystem::path& journal)> finishUpdate;
  std::function<bool(const std::filesystem::path& journal, std::string* error)> rollBack;
  // Whether this updater runs with raised rights (RunsElevated).
  std::function<bool()> runsElevated;
};

// Runs the whole game update for `state` (see the file comment).
Outcome Work(State& state, const WorkSeams& seams = {});

// The relaunch's parameter text: "--game-update <folder> --pid <pid> --lang
// <language> --elevated --" and then " <argument>" for each forwarded
// argument, the folder and the arguments quoted by QuoteArgument.
std::string ElevatedParameters(const State& state);

// Starts this program again with raised rights (ElevatedParameters, this
// program's path, the installation as working folder) and keeps no handle.
// True when the start was handed to the system; on failure the system's
// error code goes to `errorCode` when given. `start` replaces the system's
// start (tests); empty for StartElevatedProcess.
bool RelaunchElevated(const State& state, int* errorCode = nullptr, const ElevatedStart& start = {});

// The failure step of the install transaction for this run: -1, or in test
// mode the value of HV_UPDATE_TEST_FAIL_AT read as a decimal integer (0 for
// text that is no number).
std::int32_t TestFailureStep();

// The summary line of a successful update (see Work).
std::string UpdateSummary(const GameUpdateResult& result);

}  // namespace hv::setup::win_updater
