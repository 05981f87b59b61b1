#include "app/loop/frame_head.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "text/localize.h"

namespace hv {
namespace {
constexpr std::uint64_t kRaiseGapNs = 700'000'000;  // 0.7 s between raise attempts
constexpr int kRaiseAttempts = 4;
constexpr double kShaderScreenGiveUpSeconds = 300.0;
constexpr float kTitleSeconds = 4.0f;

double SecondsBetween(std::uint64_t from, std::uint64_t to) { return static_cast<double>(to - from) * 1e-9; }
}  // namespace

FrameHead::FrameHead(FrameHeadServices& services, bool window, float titleSeconds)
    : services_(services), window_(window), minLoadingSeconds_(titleSeconds + 1.0f) {}

void FrameHead::ShowShaderScreen(std::uint32_t waitingTitle) {
  shaderShown_ = true;
  waitingTitle_ = waitingTitle;
}

void FrameHead::Start() { loopStart_ = loadingStart_ = services_.NowNs(); }

void FrameHead::ShaderScreen(bool pipelinesReported, std::size_t done, std::size_t jobs) {
  if (!shaderShown_) return;
  const std::uint64_t now = services_.NowNs();
  const double elapsed = SecondsBetween(loopStart_, now);
  if (pipelinesReported || elapsed > kShaderScreenGiveUpSeconds) {
    services_.SetBootText({});
    // The loading screen counts from here, so the title picture gets its
    // full time behind it.
    loadingStart_ = now;
    if (waitingTitle_ != 0) services_.ShowTitlePicture(waitingTitle_, kTitleSeconds);
    waitingTitle_ = 0;
    LogInfo("boot: shader preparation screen shown for {:.1f} s{}", elapsed,
            pipelinesReported ? "" : " (pipelines still being made)");
    shaderShown_ = false;
    return;
  }
  const std::size_t percent = std::min(done, jobs) * 100 / std::max<std::size_t>(jobs, 1);
  services_.SetBootText(fmt::format("pc_boot_preparing_shaders{}{}", kMessageSeparator, percent));
}

bool FrameHead::TakeClockReset() {
  const bool reset = clockReset_;
  clockReset_ = false;
  return reset;
}

void FrameHead::ReleaseLoadingScreen(int gameStep, bool pipelinesReported) {
  if (!loadingShown_) return;
  const double elapsed = SecondsBetween(loadingStart_, services_.NowNs());
  // A title picture on screen holds the screen for up to 30 s, and for 1 s
  // after it was last seen.
  const bool picture = services_.PictureShown() && elapsed < 30.0;
  if (picture) pictureSeenAt_ = elapsed;
  const bool stays = gameStep < 6 && ((!pipelinesReported && (shaderShown_ || elapsed < 60.0)) || picture ||
                                      elapsed < minLoadingSeconds_ ||
                                      (pictureSeenAt_ >= 0.0 && elapsed - pictureSeenAt_ < 1.0));
  if (stays) return;
  LogInfo("start: loading screen released after {:.1f} s{}", elapsed,
          pipelinesReported ? "" : " (pipelines still being made)");
  loadingShown_ = false;
}

bool FrameHead::Decide(std::uint64_t frame, bool active, std::optional<bool> scriptFocus, int gameStep,
                       bool pipelinesReported, FrameHeadVr* vr) {
  ReleaseLoadingScreen(gameStep, pipelinesReported);

  // Focus of this frame: the headset's with a VR view, else the window's; a
  // run without either keeps its focus unless the script sets it.
  if (scriptFocus) {
    focused_ = *scriptFocus;
  } else if (vr != nullptr) {
    focused_ = !vr->SessionUnfocused();
  } else if (window_) {
    focused_ = active && services_.WindowFocused();
  }

  // A window that starts behind another program is raised up to four times,
  // 0.7 s apart, until it had the focus once. In VR the window is no one's
  // view and stays where it is.
  if (window_ && !scriptFocus && vr == nullptr && active && !focused_ && !everFocused_ &&
      raises_ < kRaiseAttempts) {
    const std::uint64_t now = services_.NowNs();
    if (now >= nextRaise_) {
      ++raises_;
      nextRaise_ = now;
      const bool inFront = services_.RaiseWindow();
      LogInfo("focus: window not in front yet, raise {} of 4: {} ({})", raises_, inFront ? "in front" : "still behind",
              services_.ForegroundText());
      nextRaise_ += kRaiseGapNs;
    }
  }

  if (focusedLast_ && !focused_) {
    LogInfo("focus: lost at frame {}: {}; last SDL event {}; {}", frame, services_.ForegroundText(),
            services_.LastWindowEvent(), services_.WindowStateText());
    if (vr != nullptr) vr->PauseOnFocusLoss();
  }
  focusedLast_ = focused_;

  // A minimised window (or a VR session that does not run) freezes the
  // game. An unfocused headset freezes it too, unless a menu is open: the
  // player sees that menu and goes on using it.
  bool target = !active;
  if (active && vr != nullptr && !focused_) target = !vr->UiLoaded() || !vr->MenuOpen();
  if (target != frozen_) {
    services_.PauseSound(target);
    LogInfo("focus: game {} at frame {}, audio clock {}", target ? "frozen in the background" : "resumed", frame,
            services_.AudioClock());
    if (target) {
      LogInfo("focus: frozen because {}; last SDL event {}; {}",
              active ? "the window lost the focus" : "the window is minimized", services_.LastWindowEvent(),
              services_.ForegroundText());
    }
    clockReset_ = true;
    frozen_ = target;
  }
  everFocused_ = everFocused_ || focused_;
  return !active || frozen_;
}

}  // namespace hv
