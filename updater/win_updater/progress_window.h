// Inside the updater window while the worker updates the game: the status
// line of each phase, the messages through which the worker and the
// progress hook report phases, progress and the end, the window procedure
// that turns them into what the window shows, the three setup hooks of the
// game-update mode, and Finish, which acts on the worker's Outcome.
//
// The window's controls are a record (UpdaterControls) that WindowProc
// changes and the drawing reads, so the window's behaviour runs without a
// display. WindowProc runs on the window's thread only; the worker and the
// hooks reach it through the State's queue and never wait for it.
#pragma once

#include <cstdint>
#include <string>

#include "updater/entry/window_queue.h"
#include "updater/win_updater/state.h"

namespace hv::setup::win_updater {

// Posted to the State's queue by the worker and the progress hook.
inline constexpr std::uint32_t kPhaseMessage = kAppMessage + 11;     // wParam the phase; lParam 1: asking permission
inline constexpr std::uint32_t kProgressMessage = kAppMessage + 12;  // wParam thousandths, 0-1000
inline constexpr std::uint32_t kDoneMessage = kAppMessage + 13;      // payload the Outcome; the window frees it

// What the window itself reports: a command of a control (wParam its id;
// Esc arrives as the Cancel button's command), the close box, and the
// window's destruction.
inline constexpr std::uint32_t kCommandMessage = 0x0111;
inline constexpr std::uint32_t kCloseMessage = 0x0010;
inline constexpr std::uint32_t kDestroyMessage = 0x0002;
inline constexpr std::uint64_t kCancelId = 2;

// The bar's step while it runs as a marquee.
inline constexpr int kMarqueeStepMs = 30;

enum class BarMode { Marquee, Determinate };

// The updater window's controls as the drawing shows them. It starts as the
// window run creates it: a marquee bar and Cancel enabled.
struct UpdaterControls {
  std::string status;  // the status label, UTF-8
  BarMode bar = BarMode::Marquee;
  int marqueeStepMs = kMarqueeStepMs;  // 0 while the bar is determinate
  int rangeLow = 0;
  int rangeHigh = 100;
  int position = 0;
  int positionBefore = 0;  // the position that the latest setting replaced
  bool cancelEnabled = true;
  bool shown = true;
  bool destroyed = false;   // the window is gone
  bool loopEnded = false;   // its message loop is told to end
  int defaultHandled = 0;   // messages that went to the default handling

  void SetPosition(int value);
};

// The status line: the phase's text (phases 0-3 texts 1-4, phase 4 text 5,
// any other text 6) in the State's language with its version as "{1}", and
// " <percent>%" while a percent is known in phases 2 and 4.
std::string StatusText(const State& state);

// Enters a phase: posts kPhaseMessage when the State has a window, then logs
// "phase <n>".
void SetPhase(State& state, UpdatePhase phase);

// The progress hook of the game-update mode: posts the thousandth that
// `done` of `total` stands at to the current State's window when it differs
// from the last one posted. Nothing without a current State, without a
// window, or for a total of 0. Any thread.
void UpdaterProgress(std::uint64_t done, std::uint64_t total);

// Sets the setup hooks for the updater window and its test-result mode:
// cancel answers the current State's cancelRequested (false without one),
// log drops the line, progress is UpdaterProgress.
void InstallUpdaterHooks();

// The window procedure: acts on one message of the window's thread with the
// current State. Messages before any State exists, and those it does not
// handle, get the default handling (a close request then closes the
// window). The done message's Outcome is freed here.
std::int64_t WindowProc(UpdaterControls& controls, WindowMessage& message);

// Acts on the worker's Outcome: in test-result mode writes the test-result
// file and shows nothing; otherwise shows the failure dialog for codes 1, 2
// and 3. Then, when the Outcome asks for it and the run is not in
// test-result mode, starts the game again; never for code 4, whose elevated
// instance carries on and starts the game itself. The test-result file is
// written only where nothing is or over a regular file of at most 64 KiB.
void Finish(State& state, const Outcome& outcome);

}  // namespace hv::setup::win_updater
