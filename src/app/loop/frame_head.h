// The head of a frame after the window's events were drained: the start
// screens (the shader-preparation screen of a start with an empty pipeline
// cache, then the loading screen), the focus of this frame with the raise
// attempts of a window that starts behind another program, and the
// background freeze.
//
// A window that only loses the focus keeps running (its loss is logged); a
// minimised window freezes the game and pauses the mixer until it is
// restored. A run without a window never raises and never freezes. With a
// VR view the headset session's focus is the game's: the window is never
// raised, a focus loss pauses the game into its pause menu where it may, and
// while the session is unfocused the game freezes unless a menu is open (the
// player sees the menu, which goes on working).
//
// The window, the clock, the sound and the game UI are reached through FrameHeadServices
// so that tests can drive them. Main thread only.
#pragma once

#include <cstddef>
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
  // The game UI (nothing when the run has none): the boot screen's text line
  // (a packed message; empty clears it), the title picture shown for
  // `seconds`, and whether the UI shows a picture with time left.
  virtual void SetBootText(std::string text) = 0;
  virtual void ShowTitlePicture(std::uint32_t image, float seconds) = 0;
  virtual bool PictureShown() = 0;
};

// What the frame head asks of a run with a VR view: the headset session's
// focus, the game UI's menu, and the pause a lost focus tries.
class FrameHeadVr {
 public:
  virtual ~FrameHeadVr() = default;
  // The session is synchronized or visible but does not have the focus.
  virtual bool SessionUnfocused() = 0;
  virtual bool UiLoaded() = 0;
  virtual bool MenuOpen() = 0;  // a menu of the game UI is open
  // The headset lost the focus: the game goes into its pause menu where the
  // player could pause it, so that it does not run on when the focus is back.
  virtual void PauseOnFocusLoss() = 0;
};

class FrameHead {
 public:
  // `titleSeconds`: the title picture's time (4.0 once one is loaded, else 0);
  // the loading screen lasts at least that plus 1 s.
  FrameHead(FrameHeadServices& services, bool window, float titleSeconds);

  // This start begins with the shader-preparation screen (its pipeline cache
  // was empty); `waitingTitle` (0: none) is the title picture that shows when
  // the screen ends. Called before Start.
  void ShowShaderScreen(std::uint32_t waitingTitle);
  // Takes the loop's start time: the loading screen's clock starts.
  void Start();
  // While the shader-preparation screen is up, once a frame before Decide:
  // the screen's text follows the warm-up (`done` of `jobs`); it ends when
  // the pipelines are reported or after 300 s, and the waiting title picture
  // shows. The loading screen's clock starts again at its end.
  void ShaderScreen(bool pipelinesReported, std::size_t done, std::size_t jobs);
  // The focus state that SDL reported at the start.
  void SetInitialFocus(bool focused) { focused_ = focusedLast_ = focused; }

  // Steps after the event pump: `active` is the pump's answer (false while
  // minimised) or, with a VR view (`vr`, null without one), whether its
  // session runs; `scriptFocus` the input script's override. True when this
  // frame is idle: frozen or minimised, the rest of the frame is skipped.
  bool Decide(std::uint64_t frame, bool active, std::optional<bool> scriptFocus, int gameStep,
              bool pipelinesReported, FrameHeadVr* vr = nullptr);

  bool shaderScreen() const { return shaderShown_; }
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
  std::uint64_t loopStart_ = 0;
  std::uint64_t loadingStart_ = 0;
  bool shaderShown_ = false;
  std::uint32_t waitingTitle_ = 0;
  bool loadingShown_ = true;
  double pictureSeenAt_ = -1.0;  // seconds into the loading screen; -1: never
  bool focused_ = false;
  bool focusedLast_ = false;
  bool everFocused_ = false;
  int raises_ = 0;
  std::uint64_t nextRaise_ = 0;
  bool frozen_ = false;
  bool clockReset_ = false;
};

}  // namespace hv
