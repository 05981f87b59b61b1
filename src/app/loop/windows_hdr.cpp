#include "app/loop/windows_hdr.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "core/log.h"
#include "platform/threads.h"

namespace hv {

void WindowsHdrQuery::Restart() {
  Join();
  std::function<void()> body = [this] {
    const Answer a = reader_();
    state_.store(a.state);
    possible_.store(a.possible);
  };
  try {
    thread_ = threadStart_ ? threadStart_(std::move(body)) : StartThread(std::move(body));
  } catch (const std::exception& e) {
    // Too many threads or too little memory: the game plays on with what
    // the display said last, and the next focus gain asks again.
    LogWarn("display: the Windows HDR query's thread cannot start ({}); the last answers stay", e.what());
  }
}

void WindowsHdrQuery::Join() {
  if (thread_.joinable()) thread_.join();
}

std::vector<std::uint64_t> ParseHdrToggleFrames(const char* value) {
  std::vector<std::uint64_t> frames;
  if (value == nullptr) return frames;
  const char* p = value;
  while (*p != '\0') {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(p, &end, 10);
    if (end != p) frames.push_back(n);
    const char* comma = std::strchr(p, ',');
    if (comma == nullptr) break;
    p = comma + 1;
  }
  return frames;
}

WindowsHdrOwner::WindowsHdrOwner(WindowsHdrServices& services, Settings& settings, bool window, const char* dry,
                                 const char* toggleFrames)
    : services_(services),
      settings_(settings),
      window_(window),
      dry_(dry != nullptr),
      dryOff_(dry != nullptr && std::strcmp(dry, "off") == 0),
      toggles_(ParseHdrToggleFrames(toggleFrames)) {}

void WindowsHdrOwner::SetHeld(bool held) {
  if (settings_.display.hdr_windows_held == held) return;
  settings_.display.hdr_windows_held = held;
  services_.SaveSettings();
}

void WindowsHdrOwner::Start(bool focused) {
  if (window_ && settings_.display.hdr_windows_held) {
    if (settings_.display.hdr && settings_.display.hdr_windows_switch) {
      owned_ = true;
      LogInfo("display: previous session left Windows HDR held; restoring ownership for clean exit");
    } else {
      const bool done = dry_ || services_.Switch(false);
      settings_.display.hdr_windows_held = false;
      services_.SaveSettings();
      LogInfo("display: recovered Windows HDR left on by an earlier crash: {}", done ? "done" : "failed");
    }
  }
  services_.RestartQuery();
  display_ = 0;
  focused_ = focused;
}

void WindowsHdrOwner::Frame(std::uint64_t frame, bool focused, std::uint32_t display) {
  // 1. The query runs again when the window gains the focus or changes display.
  if (window_) {
    if (focused) {
      if (!(focused_ && display == display_)) {
        services_.RestartQuery();
        display_ = display;
      }
      focused_ = true;
    } else {
      if (display != display_) {
        services_.RestartQuery();
        display_ = display;
      }
      focused_ = false;
    }
  }
  // 2. The test toggle, one entry a frame.
  if (!toggles_.empty() && frame >= toggles_.front()) {
    toggles_.erase(toggles_.begin());
    settings_.display.hdr = !settings_.display.hdr;
    services_.SetRendererHdr(settings_.display.hdr);
  }
  // 3, 4.
  possible_ = services_.QueryPossible();
  const bool wanted = settings_.display.hdr && settings_.display.hdr_windows_switch;
  if (!wanted) failed_ = false;
  // 5-8. Turning on or off.
  if (window_) {
    bool switched = false;
    // The reported state is last frame's; the query may already know that
    // the display is on (it was on before the start, or the player turned it
    // on), and then it is not this run's to turn on or to turn back off.
    if (state_ != 1 && services_.QueryState() != 1 && possible_ && wanted && !owned_ && !failed_) {
      if (dry_) {
        owned_ = true;
      } else {
        owned_ = services_.Switch(true);
        failed_ = true;
      }
      if (owned_) {
        SetHeld(true);
        failed_ = false;
      }
      LogInfo("display: turning Windows HDR on for this display: {}", owned_ ? "done" : "failed");
      switched = true;
    } else if (owned_ && !wanted) {
      owned_ = false;
      if (!dry_) services_.Switch(false);
      SetHeld(false);
      LogInfo("display: Windows HDR turned back off for this display");
      switched = true;
    }
    if (switched) {
      requeries_ = 6;
      nextRequery_ = services_.NowNs() + 1'000'000'000u;
    }
  }
  // 9. Six more queries, a second apart, after a switch.
  if (requeries_ > 0) {
    const std::uint64_t now = services_.NowNs();
    if (now >= nextRequery_) {
      nextRequery_ = now;
      services_.RestartQuery();
      --requeries_;
      nextRequery_ += 1'000'000'000u;
    }
  } else {
    requeries_ = 0;
  }
  // 10. The reported state.
  const int s = services_.QueryState();
  if (s >= 0 && s != lastReported_) {
    state_ = s;
    if (lastReported_ != -1) {
      LogInfo("display: Windows HDR turned {} for this display", s == 1 ? "on" : "off");
      services_.RequestOutputRebuild();
    }
    lastReported_ = s;
  }
}

void WindowsHdrOwner::Exit() {
  if (window_ && owned_) {
    owned_ = false;
    const bool done = dry_ || services_.Switch(false);
    SetHeld(false);
    LogInfo("display: the game closes, Windows HDR turned back off for this display: {}", done ? "done" : "failed");
  }
}

}  // namespace hv
