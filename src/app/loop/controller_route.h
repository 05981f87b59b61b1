// The controller speaker route's upkeep in the frame head: whether the route
// is wanted, its close on a change of pad or of wish, open attempts every
// 2 s while it is wanted and can be written (each new failure reason logged
// once), the DualSense's audio path, the sound events the controller mix
// takes, and the captured blocks handed to the route. A template over the
// route and the sound so that tests can give them any answers.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "audio/engine/controller_capture.h"
#include "core/log.h"

namespace hv {

struct ControllerPad;

struct ControllerRouteInputs {
  std::uint32_t pad = 0;    // the pad used last, 0 without one
  const ControllerPad* gamepad = nullptr;  // that pad's description; null without one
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
  std::string mainOutputName;   // the device the game's sound plays on; empty for none
};

// The sounds of the console game's banks that the controller mix copies:
// those that play on its speaker (and drive its haptics), and those that
// drive only its haptics.
inline constexpr std::array<std::uint32_t, 9> kControllerSpeakerSounds = {
    0xAD52F3C2u, 0x0CB2A9B7u, 0x9983E7F9u, 0xC910062Eu, 0x958C5411u,
    0x7B136101u, 0xB8D5B537u, 0xF9E2D015u, 0x52B9C804u};
inline constexpr std::array<std::uint32_t, 7> kControllerHapticSounds = {
    0x28E58AD8u, 0xF688B813u, 0xF688B80Du, 0x07F2CC27u, 0xC180CD50u, 0x07F2CC39u, 0x6A89341Eu};

inline constexpr std::uint64_t kControllerRetryNs = 2'000'000'000u;

template <class Route>
class ControllerRoute {
 public:
  explicit ControllerRoute(Route& route) : route_(route) {}

  void Update(const ControllerRouteInputs& in) {
    speaker_ = (in.speakerSetting || in.padKind == 1) && in.speakerVolume > 0.0f;
    const bool wanted = in.allowed && (speaker_ || in.haptics);
    if (wanted != wanted_) {
      route_.Close();
      lastError_.clear();
      nextAttempt_ = 0;
      pad_ = 0;
      wanted_ = wanted;
    }
    canWrite_ = wanted && in.soundUp && in.active && in.volume > 0.0f && !in.frozen;
    if (in.pad != pad_) {
      const bool wasOpen = route_.IsOpen();
      if (!route_.StillServes(in.gamepad)) route_.Close();
      if (wasOpen) {
        lastError_.clear();
        nextAttempt_ = 0;
      }
      pad_ = in.pad;
    }
    if (!speaker_ && route_.Kind() == 4) route_.Close();
    if (route_.IsOpen() && !route_.IsAlive()) {
      LogWarn("input: controller route '{}' is gone", route_.Label());
      route_.Close();
      nextAttempt_ = in.nowNs + kControllerRetryNs;
    }
    if (in.pad != 0 && canWrite_ && (in.padKind == 2 || speaker_) && !route_.IsOpen() && in.nowNs >= nextAttempt_) {
      nextAttempt_ = in.nowNs;
      std::string error;
      if (route_.Open(in.gamepad, &error)) {
        lastError_.clear();
      } else if (error != lastError_) {
        LogWarn("input: controller PCM unavailable: {}", error);
        lastError_ = error;
      }
      nextAttempt_ += kControllerRetryNs;
    }
    haptics_ = in.haptics;
    if (route_.Kind() == 2) {
      // The wired DualSense plays the speaker sounds only on its built-in
      // speaker, and only while the game's own sound plays elsewhere.
      const bool sameDevice = !in.mainOutputName.empty() && route_.Label() == in.mainOutputName;
      route_.SetDualSenseAudioPath(speaker_ && !sameDevice, in.mainOutputName);
    } else {
      haptics_ = haptics_ && route_.Kind() == 3;
    }
    speakerStream_ = speaker_ && (route_.Kind() != 2 || route_.SpeakerPathActive());
    active_ = canWrite_ && route_.IsOpen() && (speakerStream_ || haptics_);
  }

  // The controller mix's event lists for this frame, then every captured
  // block: to the route while it is active, dropped otherwise. A failed
  // write closes the route until the next attempt 2 s later.
  template <class Sound>
  void Drain(Sound& sound, const ControllerRouteInputs& in) {
    if (!in.soundUp) return;
    if (active_) {
      sound.SetControllerSpeakerEvents(std::span<const std::uint32_t>(kControllerSpeakerSounds));
      sound.SetControllerHapticsEvents(haptics_ ? std::span<const std::uint32_t>(kControllerHapticSounds)
                                                : std::span<const std::uint32_t>());
    } else {
      sound.SetControllerSpeakerEvents(std::span<const std::uint32_t>());
      sound.SetControllerHapticsEvents(std::span<const std::uint32_t>());
      route_.Flush();
    }
    audio::ControllerPcmBlock block;
    while (sound.PopControllerBlock(block)) {
      if (!active_) continue;
      if (!route_.WriteCapturedBlock(block, speakerStream_, haptics_, in.speakerVolume * in.volume, in.volume)) {
        LogWarn("input: controller PCM write failed for '{}': {}", route_.Label(), route_.LastError());
        route_.Close();
        active_ = false;
        nextAttempt_ = in.nowNs + kControllerRetryNs;
      }
    }
  }

  bool Active() const { return active_; }
  bool SpeakerStream() const { return speakerStream_; }
  bool Haptics() const { return haptics_; }

 private:
  Route& route_;
  bool wanted_ = false;
  bool speaker_ = false;
  bool canWrite_ = false;
  bool haptics_ = false;
  bool speakerStream_ = false;
  bool active_ = false;
  std::uint32_t pad_ = 0;
  std::string lastError_;
  std::uint64_t nextAttempt_ = 0;
};

}  // namespace hv
