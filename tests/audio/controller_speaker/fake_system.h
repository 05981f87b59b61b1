// A double of the controller speaker's OS services: pads' HID interfaces,
// playback devices and streams that record what the route writes.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "audio/controller_speaker/controller_speaker.h"

namespace hv::test {

// The log outlives the handles that write to it, so a test can still read reports and counts after
// a FakeHid is destroyed. The mutex is needed because StartWorker runs its body on a real thread,
// which may write while the test reads.
struct FakeHidLog {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> reports;  // every report written, in order
  int opens = 0;
  int closes = 0;
  // Returns a copy made under the lock, so the caller can walk it while another thread is still
  // appending.
  std::vector<std::vector<std::uint8_t>> Reports() {
    std::lock_guard lock(mutex);
    return reports;
  }
};

class FakeHid final : public HidReportDevice {
 public:
  FakeHid(FakeHidLog& log, int result) : log_(log), result_(result) {}
  // Destruction is what counts as a close, so opens equal to closes means that no handle is left.
  ~FakeHid() override {
    std::lock_guard lock(log_.mutex);
    ++log_.closes;
  }
  // The report is logged before the result is chosen, so a failing write shows up in the log too.
  // Only the sign of result_ matters: with 0, a 78-byte report returns 78; with -5 it returns -1.
  int Write(std::span<const std::uint8_t> report) override {
    std::lock_guard lock(log_.mutex);
    log_.reports.emplace_back(report.begin(), report.end());
    return result_ < 0 ? -1 : static_cast<int>(report.size());
  }
  std::string LastError() override { return "hid write failed"; }

 private:
  FakeHidLog& log_;
  int result_;
};

// Shared by every stream of one FakeSystem, so samples and counts add up across reopened streams.
// There is no lock here, unlike in FakeHidLog.
struct FakeStreamLog {
  std::vector<float> samples;  // every sample put, in order
  int clears = 0;
  int resumes = 0;
  int queued = 0;  // what Queued answers
  bool present = true;
};

class FakeStream final : public ControllerPcmStream {
 public:
  FakeStream(FakeStreamLog& log, sdl::AudioSpec input, sdl::AudioSpec device, std::vector<int> map)
      : log_(log), input_(input), device_(device), map_(std::move(map)) {}
  bool Formats(sdl::AudioSpec& input, sdl::AudioSpec& device) override {
    input = input_;
    device = device_;
    return true;
  }
  std::vector<int> OutputChannelMap() override { return map_; }
  void Resume() override { ++log_.resumes; }
  bool Put(const float* samples, int bytes) override {
    // The size is in bytes and a float takes 4: 2048 bytes append 512 samples, which is 256 stereo
    // frames.
    log_.samples.insert(log_.samples.end(), samples, samples + bytes / 4);
    return true;
  }
  // Put does not raise this value and Clear does not lower it; the test sets the backlog it wants.
  int Queued() override { return log_.queued; }
  void Clear() override { ++log_.clears; }
  bool DevicePresent() override { return log_.present; }

 private:
  FakeStreamLog& log_;
  sdl::AudioSpec input_, device_;
  std::vector<int> map_;
};

// Handles and streams keep references to the hid and stream members, so the system must outlive
// them. By default the services work but no device is listed and no path opens.
class FakeSystem final : public ControllerSpeakerSystem {
 public:
  std::map<std::string, std::string> env;
  bool hidInitWorks = true;
  int hidInits = 0, hidExits = 0;
  std::vector<ControllerHidInfo> hidDevices;
  std::set<std::string> openable;  // paths that open
  int writeResult = 0;             // below 0: every write fails
  FakeHidLog hid;
  // StartAudio and StopAudio change audioRunning but leave this one as the test set it.
  bool audioStartRunning = false;
  bool audioRunning = true;
  int audioStarts = 0, audioStops = 0;
  std::vector<audio::SdlPlaybackDevice> devices;
  std::vector<ContainerEndpoint> containerEndpoints;
  bool streamOpens = true;
  int deviceRate = 48000;  // what a stream's device side runs at
  int deviceChannels = 0;  // 0: the requested count
  std::vector<int> channelMap;
  FakeStreamLog stream;
  std::string lastStreamDevice;
  bool threadStarts = true;  // false: the report sender's thread cannot start

  std::string Env(const char* name) override {
    // An unset name and one set to an empty string give the same answer.
    const auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  }
  std::string Error() override { return "fake error"; }
  bool HidInit() override {
    if (hidInitWorks) ++hidInits;  // only a start that worked is to be ended
    return hidInitWorks;
  }
  void HidExit() override { ++hidExits; }
  std::vector<ControllerHidInfo> HidEnumerate(std::uint16_t) override { return hidDevices; }
  std::unique_ptr<HidReportDevice> HidOpen(const std::string& path) override {
    // This set is separate from hidDevices, so a listed pad can still refuse to open. A refusal is
    // not counted in opens.
    if (!openable.contains(path)) return nullptr;
    {
      std::lock_guard lock(hid.mutex);
      ++hid.opens;
    }
    // The handle copies writeResult, so a later change affects only handles opened after it.
    return std::make_unique<FakeHid>(hid, writeResult);
  }
  bool AudioStartRunning() override { return audioStartRunning; }
  bool AudioRunning() override { return audioRunning; }
  bool StartAudio() override {
    ++audioStarts;
    audioRunning = true;
    return true;
  }
  void StopAudio() override {
    ++audioStops;
    audioRunning = false;
  }
  std::thread StartWorker(std::function<void()> body) override {
    // This is the exception type std::thread itself throws when it cannot start; the body never
    // runs.
    if (!threadStarts) throw std::system_error(EAGAIN, std::generic_category(), "thread start");
    return std::thread(std::move(body));
  }
  std::vector<audio::SdlPlaybackDevice> PlaybackDevices() override { return devices; }
  std::vector<ContainerEndpoint> ContainerEndpoints(const ControllerPad&) override { return containerEndpoints; }
  std::unique_ptr<ControllerPcmStream> OpenStream(const audio::SdlPlaybackDevice& device, int channels,
                                                  bool keepDeviceRate) override {
    if (!streamOpens) return nullptr;
    lastStreamDevice = device.name;
    // The input side keeps the requested channel count while the device side may differ. With 2
    // requested, deviceChannels 4 and deviceRate 44100, the device is 4 channels at 44100 and the
    // input 2 channels, at 44100 if keepDeviceRate is set and 48000 otherwise.
    const int played = deviceChannels > 0 ? deviceChannels : channels;
    return std::make_unique<FakeStream>(stream, sdl::AudioSpec{sdl::kAudioF32, channels, keepDeviceRate ? deviceRate : 48000},
                                        sdl::AudioSpec{sdl::kAudioF32, played, deviceRate}, channelMap);
  }
};

// Pads by model and connection.
inline ControllerPad DualShock4(const std::string& path, sdl::Connection connection) {
  return {0x054C, 0x09CC, "Wireless Controller", path, connection};
}
inline ControllerPad DualSense(const std::string& path, sdl::Connection connection) {
  return {0x054C, 0x0CE6, "DualSense Wireless Controller", path, connection};
}
// Carries the same two ids as DualShock4, so the entry and the pad agree on model.
inline ControllerHidInfo Ds4Hid(const std::string& path, sdl::HidBusType bus) {
  return {path, 0x054C, 0x09CC, 1, 5, bus};
}

}  // namespace hv::test
