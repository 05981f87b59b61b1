// The head of a frame after the window's events were drained: the loading
// screen's release, the focus of this frame with the raise attempts of a
// window that starts behind another program, and the background freeze.
//
// A window that only loses the focus keeps running (its loss is logged); a
// minimised window freezes the game and pauses the mixer until it is
// restored. A run without a window never raises and never freezes.
//
// The window, the clock and the sound are reached through FrameHeadServices
// so that tests can drive them. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hv {

class FrameHeadServices {
 public:
  virtual ~FrameHeadServices() = default;
  virtual std::uint64_t NowNs() = 0;  // SDL's nanosecond clock
  // The window has the input focus, or it or this process is in front.
  virtual bool WindowFocused() = 0;
  // Raises the window and brings it to the front; true when it is in front.
  virtual bool RaiseWindow() = 0;
  virtual std::string ForegroundText() = 0;   // the foreground window, for focus lines
  virtual std::string WindowStateText() = 0;  // the window's state, for focus lines
  virtual std::string LastWindowEvent() = 0;  // "none" before the first
  // The game's sound: paused or resumed with the freeze; its played frames.
  virtual void PauseSound(bool paused) = 0;
  virtual std::uint64_t AudioClock() = 0;
};

class FrameHead {
 public:
  // `titleSeconds`: the title picture's time (4.0 once one is loaded, else 0);
  // the loading screen lasts at least that plus 1 s.
  FrameHead(FrameHeadServices& services, bool window, float titleSeconds);

  // Takes the loop's start time: the loading screen's clock starts.
  void Start();
  // The focus state that SDL reported at the start.
  void SetInitialFocus(bool focused) { focused_ = focusedLast_ = focused; }

  // Steps after the event pump: `active` is the pump's answer (false while
  // minimised), `scriptFocus` the input script's override. True when this
  // frame is idle: frozen or minimised, the rest of the frame is skipped.
  bool Decide(std::uint64_t frame, bool active, std::optional<bool> scriptFocus, int gameStep,
              bool pipelinesReported);

  bool loadingScreen() const { return loadingShown_; }
  bool frozen() const { return frozen_; }
  bool focused() const { return focused_; }
  int raises() const { return raises_; }
  // True once after a freeze or resume: the next frame delta must not count
  // the pause.
  bool TakeClockReset();

 private:
  void ReleaseLoadingScreen(int gameStep, bool pipelinesReported);

  FrameHeadServices& services_;
  bool window_;
  float minLoadingSeconds_;
  std::uint64_t loadingStart_ = 0;
  bool loadingShown_ = true;
  bool focused_ = false;
  bool focusedLast_ = false;
  bool everFocused_ = false;
  int raises_ = 0;
  std::uint64_t nextRaise_ = 0;
  bool frozen_ = false;
  bool clockReset_ = false;
};

}  // namespace hv
