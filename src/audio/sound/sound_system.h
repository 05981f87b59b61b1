// The game's one way to its sound: owns the sound engine, starts it from the
// loaded sound data (Init.bnk and the resident packages), plays it through
// the main output at 48000 Hz, follows device changes, and renders without a
// device (offline) for runs that record their sound themselves.
//
// Every operation is safe before Init and after a failed Init or Shutdown:
// without an engine it does nothing and gives 0, false or silence.
//
// Threads: every operation on the game thread. The output's render callbacks
// capture only the engine, which synchronises itself; the output is closed
// before the engine goes, so no callback runs against a destroyed engine.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "audio/engine/object_mix.h"

namespace hv {
class Vfs;
}  // namespace hv

namespace hv::audio {

class DeviceLayer;
class MainOutput;
class SoundEngine;

class SoundSystem {
 public:
  static constexpr int kOutputRate = 48000;

  // Devices are opened through the process's SDL layer.
  SoundSystem();
  // Devices are opened through `layer`, which must outlive this object.
  explicit SoundSystem(DeviceLayer& layer);
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  // Shuts down what runs, loads the sound data through `vfs` (which must
  // outlive the engine) and starts the engine; opens a device when asked
  // (its outcome does not change the result). False, with "audio: {reason}"
  // logged, when the sound data do not load; the object stays empty then.
  // Honours HV_SOLO_EVENT (only that event name is posted) and HV_SET_RTPC
  // ("{id}={value}": a global game parameter set at start).
  bool Init(Vfs& vfs, bool openDevice, bool surround);
  // Closes the output, then destroys the engine and its sound data.
  void Shutdown();

  // True when a playback device is open afterwards; false without an engine,
  // or with "audio: no playback device, offline rendering only" when none
  // opens (the engine keeps running for offline rendering).
  bool OpenDevice(bool surround);
  // Closes the device and opens one again.
  bool Reopen(bool surround);
  // Once per frame: reopens when the output reports that the chosen or the
  // default device changed (`now`: monotonic nanoseconds).
  void ReopenIfDeviceChanged(bool surround, std::uint64_t now);
  bool HasOutputDevice() const;
  // Empty without a device.
  std::string DeviceName() const;

  // Offline rendering: interleaved stereo, `channels` channels (the engine
  // renders 2, 6 or 8), or the 8-channel bed with `mix` holding the sound
  // objects. Silence (frames x 2, x channels or x 8 floats; no objects)
  // without an engine or while a device is open, whose thread renders then.
  void RenderOffline(float* out, std::uint32_t frames);
  void RenderOffline(float* out, std::uint32_t frames, std::uint32_t channels);
  void RenderObjectsOffline(float* out, std::uint32_t frames, AudioObjectMix& mix);

  // While frozen every render is silent and the sound stands still.
  void SetFrozen(bool frozen);
  // Sample frames the engine rendered while not frozen; 0 without an engine.
  std::uint64_t FramesPlayed() const;

  // Posts the event named `name` (hashed) or of `eventId` on `gameObject`;
  // the playing id, or 0 when nothing was posted. A name that no bank holds
  // is warned about once per run: "audio: event {} ({:08X}) not found".
  // While HV_SOLO_EVENT is set every other event gives 0.
  std::uint32_t PostEvent(std::string_view name, std::uint64_t gameObject);
  std::uint32_t PostEventId(std::uint32_t eventId, std::uint64_t gameObject);
  // Sets game parameter `id` (or the hash of `name`) on `gameObject` (0: the
  // global value), without a ramp.
  void SetRtpc(std::string_view name, float value, std::uint64_t gameObject);
  void SetRtpc(std::uint32_t id, float value, std::uint64_t gameObject);

 private:
  void ApplyEnvironment();

  DeviceLayer& layer_;
  Vfs* vfs_ = nullptr;
  std::unique_ptr<SoundEngine> engine_;
  std::unique_ptr<MainOutput> output_;
  std::mutex missingLock_;
  std::unordered_set<std::uint32_t> missingEvents_;
  std::uint32_t soloEvent_ = 0;
};

}  // namespace hv::audio
