// A fake of the microphone's audio layer: a device list with names, streams
// that count their making and destroying, recording streams that hand out
// samples of their serial number and whose device the test can unplug, a
// monitor whose queue the test sets, and an open that the test can hold on
// the opener thread and release.
#pragma once

#include <algorithm>
#include <chrono>
#include <span>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sdl_recording_stream.h"
#include "voice/microphone.h"

namespace hv::test {

inline constexpr auto kWaitBound = std::chrono::seconds(60);

struct FakeAudioCounts {
  std::mutex mutex;
  std::condition_variable changed;
  int recordingsMade = 0;
  int recordingsDestroyed = 0;
  int opensEntered = 0;  // OpenRecording calls begun
  int opensLeft = 0;     // OpenRecording calls returned
  std::vector<std::thread::id> destroyedOn;
  std::vector<sdl::AudioDeviceId> openedDevices;
  // The recordings with serials up to this one lost their device.
  int removedThrough = 0;
  // Monitor.
  int monitorQueued = 0;
  int monitorClears = 0;
  std::vector<std::int16_t> monitored;
  std::vector<std::string> monitorCalls;  // "clear" and "put" in order
};

class FakeRecording final : public MicrophoneStream {
 public:
  FakeRecording(std::shared_ptr<FakeAudioCounts> counts, int serial, int available)
      : counts_(std::move(counts)), serial_(serial), available_(available) {}
  ~FakeRecording() override {
    std::lock_guard lock(counts_->mutex);
    ++counts_->recordingsDestroyed;
    counts_->destroyedOn.push_back(std::this_thread::get_id());
    counts_->changed.notify_all();
  }
  bool Resume() override { return true; }
  int Available() override { return available_; }
  int Take(std::int16_t* samples, int count) override {
    const int n = std::min(count, available_ / 2);
    for (int i = 0; i < n; ++i) samples[i] = static_cast<std::int16_t>(serial_);
    available_ -= n * 2;
    return n;
  }
  bool DevicePresent() override {
    std::lock_guard lock(counts_->mutex);
    return serial_ > counts_->removedThrough;
  }
  bool Put(std::span<const std::int16_t>) override { return false; }
  int Queued() override { return 0; }
  bool Clear() override { return false; }

 private:
  std::shared_ptr<FakeAudioCounts> counts_;
  int serial_;
  int available_;
};

class FakeMonitor final : public MicrophoneStream {
 public:
  explicit FakeMonitor(std::shared_ptr<FakeAudioCounts> counts) : counts_(std::move(counts)) {}
  bool Resume() override { return true; }
  int Available() override { return 0; }
  int Take(std::int16_t*, int) override { return -1; }
  bool Put(std::span<const std::int16_t> samples) override {
    std::lock_guard lock(counts_->mutex);
    counts_->monitored.insert(counts_->monitored.end(), samples.begin(), samples.end());
    counts_->monitorCalls.push_back("put");
    return true;
  }
  int Queued() override {
    std::lock_guard lock(counts_->mutex);
    return counts_->monitorQueued;
  }
  bool Clear() override {
    std::lock_guard lock(counts_->mutex);
    ++counts_->monitorClears;
    counts_->monitorCalls.push_back("clear");
    return true;
  }

 private:
  std::shared_ptr<FakeAudioCounts> counts_;
};

class FakeMicrophoneAudio final : public MicrophoneAudio {
 public:
  // Set before the microphone uses the fake.
  std::vector<std::pair<sdl::AudioDeviceId, std::optional<std::string>>> devices;
  bool startRunning = false;
  bool started = true;
  bool recordingOpens = true;
  bool monitorOpens = true;
  int recordedBytes = 0;  // what each new recording stream has available
  std::string error = "fake error";

  std::shared_ptr<FakeAudioCounts> counts = std::make_shared<FakeAudioCounts>();

  bool AudioStartRunning() override { return startRunning; }
  bool EnsureAudioStarted() override { return started && !startRunning; }
  std::string DriverList() override { return "fake, dummy"; }
  std::string Error() override { return error; }
  std::vector<sdl::AudioDeviceId> RecordingDevices() override {
    std::vector<sdl::AudioDeviceId> ids;
    for (const auto& d : devices) ids.push_back(d.first);
    return ids;
  }
  std::optional<std::string> DeviceName(sdl::AudioDeviceId id) override {
    for (const auto& d : devices)
      if (d.first == id) return d.second;
    return std::nullopt;
  }
  std::unique_ptr<MicrophoneStream> OpenRecording(sdl::AudioDeviceId device, int) override {
    std::unique_lock lock(counts->mutex);
    ++counts->opensEntered;
    counts->openedDevices.push_back(device);
    counts->changed.notify_all();
    counts->changed.wait(lock, [&] { return !held_; });
    ++counts->opensLeft;
    counts->changed.notify_all();
    if (!recordingOpens) return nullptr;
    const int serial = ++counts->recordingsMade;
    return std::make_unique<FakeRecording>(counts, serial, recordedBytes);
  }
  std::unique_ptr<MicrophoneStream> OpenMonitor(int) override {
    if (!monitorOpens) return nullptr;
    return std::make_unique<FakeMonitor>(counts);
  }
  void LogReport() override {}

  // The seam: while held, an open waits inside OpenRecording.
  void Hold() {
    std::lock_guard lock(counts->mutex);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(counts->mutex);
    held_ = false;
    counts->changed.notify_all();
  }
  // Unplugs the device of every recording made so far; later ones record.
  void RemoveDevices() {
    std::lock_guard lock(counts->mutex);
    counts->removedThrough = counts->recordingsMade;
  }
  // Waits until `n` opens have begun; false after the bound.
  bool WaitOpensEntered(int n) {
    std::unique_lock lock(counts->mutex);
    return counts->changed.wait_for(lock, kWaitBound, [&] { return counts->opensEntered >= n; });
  }
  bool WaitRecordingsDestroyed(int n) {
    std::unique_lock lock(counts->mutex);
    return counts->changed.wait_for(lock, kWaitBound, [&] { return counts->recordingsDestroyed >= n; });
  }

 private:
  bool held_ = false;  // under counts->mutex
};

}  // namespace hv::test
