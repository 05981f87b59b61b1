// The game-update mode's shared record. The window run fills a State from
// the command line and creates the window; the worker thread reads it and
// updates it while it applies the update; the progress window shows it. The
// worker hands its Outcome back to the window when it is done.
//
// Threads: cancelRequested and lastPermille are touched by the window
// thread, the worker and the progress hook alike, so they are atomics; the
// target version is read by the window while the worker may set it, so it
// sits behind a lock. Every other field is written before the worker starts
// or only by the worker, and the window reads those after it joined the
// worker. The window's queue takes the worker's posts.
//
// A State destroyed while its worker thread is still joinable ends the
// process (std::thread's rule): the worker must be joined first.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "updater/entry/window_queue.h"

struct SDL_Window;

namespace hv::setup {

// The phases that the updater window shows. The worker enters WaitForGame
// and Starting itself; the update reports the four between.
enum class UpdatePhase : std::int32_t {
  WaitForGame = 0,
  Checking = 1,
  Downloading = 2,
  Verifying = 3,
  Installing = 4,
  Starting = 5,
};

}  // namespace hv::setup

namespace hv::setup::win_updater {

struct Outcome {
  static constexpr std::int32_t kUpdated = 0;      // updated, the new version started and confirmed
  static constexpr std::int32_t kFailed = 1;       // failed; the game was not changed
  static constexpr std::int32_t kRolledBack = 2;   // the new version did not start; the previous one is back
  static constexpr std::int32_t kBroken = 3;       // the update could neither be completed nor undone
  static constexpr std::int32_t kElevated = 4;     // an elevated instance took over; this one stops
  static constexpr std::int32_t kUnconfirmed = 5;  // updated and started, the start not confirmed; the backup stays

  std::int32_t code = kFailed;
  std::string detail;      // UTF-8: why it failed
  std::string page;        // UTF-8: the release page address that the update reported
  bool startGame = false;  // start the installed game once the window has closed
};

// The word of the test-result file for an outcome code: "PASS updated",
// "FAIL failed", "FAIL rolled-back", "FAIL broken", "PASS elevated",
// "PASS unconfirmed" for 0 to 5; any other code is a failure, "FAIL failed".
std::string_view OutcomeWord(std::int32_t code);

struct State {
  std::filesystem::path installDir;    // the installation folder (the game's folder)
  std::uint64_t pid = 0;               // the game's process to wait for; 0 for none
  std::int32_t language = 0;           // language index of the window's texts
  bool elevated = false;               // started with "--elevated"
  std::vector<std::string> extraArgs;  // after "--": for the relaunched updater and the restarted game

  SDL_Window* window = nullptr;  // the updater window; null in test-result mode
  WindowQueue messages;          // the window's queue

  std::atomic<bool> cancelRequested{false};  // by Cancel and by the close box
  std::atomic<std::int32_t> lastPermille{-1};  // last progress value posted to the window

  std::int32_t phase = 0;     // shown by the window (UpdatePhase)
  std::int32_t percent = -1;  // shown by the window; -1 for none

  bool testResultMode = false;           // a test-result file was asked for and the test hooks are on
  std::filesystem::path testResultFile;  // where it goes

  std::thread worker;

  // What Finish does with a failed update and after the window has gone:
  // show the failure dialog (returns once the user closed it), and start
  // the game again (`elevated`: whether this updater runs with
  // administrator rights). Set by the window run; empty for none.
  std::function<void(const State& state, const Outcome& outcome)> showFailureDialog;
  std::function<void(const State& state, bool elevated)> restartGame;

  // The target version: empty until the update has returned.
  std::string Version() const;
  void SetVersion(std::string version);

 private:
  mutable std::mutex versionMutex_;
  std::string version_;
};

// The process's State once the window run has published it; null before.
extern std::atomic<State*> CurrentState;

}  // namespace hv::setup::win_updater
