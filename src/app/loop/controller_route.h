// The controller speaker route's upkeep in the frame head: whether the route
// is wanted, its close on a change of pad or of wish, and open attempts every
// 2 s while it is wanted and can be written, each new failure reason logged
// once. A template over the route so that tests can give it any answers.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/log.h"

namespace hv {

struct ControllerRouteInputs {
  std::uint32_t pad = 0;    // the pad used last, 0 without one
  int padKind = 0;          // 0 other, 1 DualShock 4, 2 DualSense
  bool speakerSetting = false;  // audio.controller_speaker
  float speakerVolume = 0.5f;   // audio.controller_speaker_volume
  bool haptics = false;         // the extended rumble
  bool allowed = false;         // a window, or --virtual-pads with HV_CONTROLLER_SPEAKER_DEVICE
  bool soundUp = false;         // the game's sound initialised
  bool active = true;           // the frame runs (not minimised)
  float volume = 1.0f;          // audio.volume
  bool frozen = false;
  std::uint64_t nowNs = 0;
};

template <class Route>
class ControllerRoute {
 public:
  explicit ControllerRoute(Route& route) : route_(route) {}

  void Update(const ControllerRouteInputs& in) {
    const bool speaker = (in.speakerSetting || in.padKind == 1) && in.speakerVolume > 0.0f;
    const bool wanted = in.allowed && (speaker || in.haptics);
    if (wanted != wanted_) {
      route_.Close();
      lastError_.clear();
      nextAttempt_ = 0;
      pad_ = 0;
      wanted_ = wanted;
    }
    const bool canWrite = wanted && in.soundUp && in.active && in.volume > 0.0f && !in.frozen;
    if (in.pad != pad_) {
      const bool wasOpen = route_.IsOpen();
      if (!route_.IsSamePad(in.pad)) route_.Close();
      if (wasOpen) {
        lastError_.clear();
        nextAttempt_ = 0;
      }
      pad_ = in.pad;
    }
    if (!speaker && route_.Kind() == 4) route_.Close();
    if (in.pad != 0 && canWrite && (in.padKind == 2 || speaker) && !route_.IsOpen() && in.nowNs >= nextAttempt_) {
      nextAttempt_ = in.nowNs;
      std::string error;
      if (route_.Open(in.pad, error)) {
        lastError_.clear();
      } else if (error != lastError_) {
        LogWarn("input: controller PCM unavailable: {}", error);
        lastError_ = error;
      }
      nextAttempt_ += 2'000'000'000u;
    }
  }

 private:
  Route& route_;
  bool wanted_ = false;
  std::uint32_t pad_ = 0;
  std::string lastError_;
  std::uint64_t nextAttempt_ = 0;
};

}  // namespace hv
