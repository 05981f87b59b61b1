// The main output: the mix reaches a playback device through SDL at 48000 Hz
// in 32-bit float. Open picks the device (the one the settings name, or the
// system default), probes layouts for the channels the engine renders (2, 6
// or 8), binds a stream whose get-callback pulls frames from the render
// callback, and falls back to the default device when the chosen one will
// not open. PollDeviceChanges, once a second, tells the sound system to
// reopen when the chosen device comes or goes, or SDL has stopped the
// opened device.
//
// When spatial sound is wanted, Open first tries Windows spatial sound
// (SpatialOutput, an 8-channel bed with positioned objects) on the chosen
// device's endpoint or the default one, and takes the SDL route when that
// does not start (always on Linux, which has no such endpoint).
//
// Threads: Open, Close, LogMainOutput and PollDeviceChanges on the game
// thread; FeedStream on SDL's device thread. The game thread changes what
// FeedStream reads only while no stream of this output is bound: Open sets
// everything before installing the callback and resuming, Close unbinds and
// destroys the stream before it drops the callback. On the spatial route the
// spatial output's render thread calls the callbacks; Close joins it first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/object_mix.h"
#include "audio/output/device_layer.h"
#include "audio/output/device_lists.h"
#include "audio/output/spatial_output.h"

namespace hv::audio {

// The playback device chosen in the settings by its listed name (empty: the
// system default), and whether spatial sound is wanted. Process-wide, game
// thread only; the frame loop sets them.
std::string& ChosenOutputDeviceName();
bool& SpatialSoundWanted();

class MainOutput {
 public:
  using RenderCallback = std::function<void(float* out, unsigned frames, unsigned channels)>;
  using ObjectsCallback = std::function<void(float* bed, unsigned frames, AudioObjectMix& mix)>;

  // Works through `layer` and `spatial`, which must outlive the output.
  explicit MainOutput(DeviceLayer& layer = SystemDeviceLayer(),
                      spatial::SpatialSystem& spatial = spatial::SystemSpatialSystem());
  ~MainOutput();
  MainOutput(const MainOutput&) = delete;
  MainOutput& operator=(const MainOutput&) = delete;

  // Closes, then opens; true when a route plays. On false nothing is open and
  // the render callback is dropped.
  bool Open(int rate, bool surround, RenderCallback render, ObjectsCallback objects);
  void Close();
  // The "main output" lines for the route named by `through`.
  void LogMainOutput(const std::string& through);
  // True when the sound system must reopen the output; does work at most once
  // a second (`now` in nanoseconds).
  bool PollDeviceChanges(std::uint64_t now);
  // The stream's get-callback (SDL's device thread).
  static void FeedStream(void* userdata, sdl::AudioStream* stream, int additional, int total);

  unsigned RendererChannels() const { return rendererChannels_; }
  const std::string& DeviceName() const { return deviceName_; }
  const std::string& EndpointId() const { return endpointId_; }
  OutputChoiceStatus Choice() const { return choice_; }
  bool IsOpen() const { return stream_ != nullptr || spatial_ != nullptr; }
  bool IsSpatial() const { return spatial_ != nullptr; }

 private:
  DeviceLayer& layer_;
  spatial::SpatialSystem& spatialSystem_;
  DeviceLayer::StreamHandle stream_ = nullptr;
  std::uint32_t device_ = 0;
  RenderCallback render_;
  std::vector<float> buffer_;
  unsigned rendererChannels_ = 2;
  std::unique_ptr<SpatialOutput> spatial_;
  std::string deviceName_;
  std::string endpointId_;
  OutputChoiceStatus choice_ = OutputChoiceStatus::SystemDefault;
  std::uint32_t chosenDeviceId_ = 0;
  std::string defaultNameAtOpen_;
  std::uint64_t nextCheck_ = 0;
};

}  // namespace hv::audio
