// Playback through Windows spatial sound: the engine's 7.1 mix goes out as a
// bed of eight static audio objects (front left, front right, centre, LFE,
// back left, back right, side left, side right, the order of the engine's
// 8-channel output), and, when the device has a spatial format switched on,
// positioned sounds play as up to 32 dynamic objects that Windows places
// itself. Objects are 32-bit float mono at the output's rate.
//
// Start reports why it fails in the log and leaves the output stopped; the
// main output then opens ordinary playback. All OS calls go through
// hv::spatial (src/platform/spatial_audio.h); on Linux it has no endpoint.
//
// Threads: Create, Start, Stop and the accessors on the game thread. Start
// launches the render thread last and Stop joins it first; while it runs, the
// render thread alone uses the stream's update calls, the objects, the bed
// buffer, the mix and the counters, and calls the callbacks (which take the
// engine's own locks). The running flag is the only state both threads touch.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/engine/object_mix.h"
#include "platform/spatial_audio.h"

namespace hv::audio {

class SpatialOutput {
 public:
  using RenderCallback = std::function<void(float* out, unsigned frames, unsigned channels)>;
  using ObjectsCallback = std::function<void(float* bed, unsigned frames, AudioObjectMix& mix)>;

  static constexpr std::uint32_t kMaxDynamicObjects = 32;
  static constexpr unsigned kBedChannels = 8;
  // The static object types of the bed, by interleaved bed channel.
  static constexpr std::array<std::uint32_t, kBedChannels> kBedTypes = {
      spatial::kObjectFrontLeft,    spatial::kObjectFrontRight, spatial::kObjectFrontCenter,
      spatial::kObjectLowFrequency, spatial::kObjectBackLeft,   spatial::kObjectBackRight,
      spatial::kObjectSideLeft,     spatial::kObjectSideRight};
  static constexpr std::uint32_t kBedMask = 0x1FE;

  // A new, stopped output working through `system`, which must outlive it.
  static std::unique_ptr<SpatialOutput> Create(spatial::SpatialSystem& system = spatial::SystemSpatialSystem());
  ~SpatialOutput();
  SpatialOutput(const SpatialOutput&) = delete;
  SpatialOutput& operator=(const SpatialOutput&) = delete;

  // Stops, then starts on the endpoint `endpointId` (empty: the default
  // render endpoint) at `rate` Hz. The callbacks are taken over; `objects`
  // may be empty (a bed only). True when the render thread runs.
  bool Start(int rate, RenderCallback render, ObjectsCallback objects, std::string endpointId);
  // Stops everything Start made; harmless on a stopped output.
  void Stop();

  const std::string& FriendlyName() const { return friendlyName_; }
  const std::string& EndpointId() const { return endpointId_; }
  std::uint32_t MaxDynamicObjects() const { return dynamicLimit_; }

  // Starts a thread running `body`; throws std::system_error when it cannot.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;
  // Replaces StartThread as the way Start launches the render thread, so that
  // tests can make the start fail; empty restores StartThread.
  void SetThreadStartForTesting(ThreadStart start) { threadStart_ = std::move(start); }

  // The body of the render thread.
  void RenderLoop();
  // One buffer's dynamic objects from the mix; render thread.
  void UpdateDynamicObjects(unsigned frames);

 private:
  explicit SpatialOutput(spatial::SpatialSystem& system) : system_(system) {}
  bool DynamicObjectsOn() const { return dynamicLimit_ > 0 && static_cast<bool>(objects_); }

  spatial::SpatialSystem& system_;
  std::unique_ptr<spatial::SpatialClient> client_;
  std::unique_ptr<spatial::ObjectRenderStream> stream_;
  std::array<std::unique_ptr<spatial::AudioObject>, kBedChannels> bed_;
  std::unique_ptr<spatial::Event> event_;
  ThreadStart threadStart_;  // empty: StartThread
  std::thread renderThread_;
  std::atomic<bool> running_{false};
  bool comInitialised_ = false;
  RenderCallback render_;
  ObjectsCallback objects_;
  std::vector<float> bedBuffer_;
  std::string friendlyName_;
  std::string endpointId_;
  std::uint32_t dynamicLimit_ = 0;
  AudioObjectMix mix_;
  std::unordered_map<std::uint32_t, std::unique_ptr<spatial::AudioObject>> liveObjects_;
  std::vector<std::uint32_t> scratchIds_;
  std::uint64_t objectBlocks_ = 0;
  std::uint32_t mostObjects_ = 0;
};

}  // namespace hv::audio
