// The microphone's audio over SDL: the recording stream of
// platform/sdl_recording_stream.h, the monitor over the 32-bit float playback
// stream of platform/sdl_device_stream.h (samples converted on the way in and
// given to each of the device's channels), the process's device start and
// the platform report.
#include <vector>

#include "devices/device_threads.h"
#include "display/platform_report.h"
#include "platform/sdl.h"
#include "platform/sdl_device_stream.h"
#include "platform/sdl_recording_stream.h"
#include "voice/microphone.h"

namespace hv {
namespace {

class SdlRecording final : public MicrophoneStream {
 public:
  explicit SdlRecording(sdl::RecordingStream* stream) : stream_(stream) {}
  ~SdlRecording() override { sdl::DestroyRecordingStream(stream_); }
  SdlRecording(const SdlRecording&) = delete;
  SdlRecording& operator=(const SdlRecording&) = delete;

  bool Resume() override { return sdl::ResumeRecordingStream(stream_); }
  int Available() override { return sdl::GetRecordingStreamAvailable(stream_); }
  int Take(std::int16_t* samples, int count) override {
    const int bytes = sdl::GetRecordingStreamData(stream_, samples, count * 2);
    return bytes < 0 ? -1 : bytes / 2;
  }
  bool DevicePresent() override { return sdl::RecordingStreamDevicePresent(stream_); }
  bool Put(std::span<const std::int16_t>) override { return false; }
  int Queued() override { return 0; }
  bool Clear() override { return false; }

 private:
  sdl::RecordingStream* stream_;
};

// The stream does not convert the channel count: a device that plays more
// channels than the one of the voice gets each sample on every channel, or
// it would play the voice faster.
class SdlMonitor final : public MicrophoneStream {
 public:
  SdlMonitor(sdl::DeviceStream* stream, int channels) : stream_(stream), channels_(channels) {}
  ~SdlMonitor() override { sdl::DestroyDeviceStream(stream_); }
  SdlMonitor(const SdlMonitor&) = delete;
  SdlMonitor& operator=(const SdlMonitor&) = delete;

  bool Resume() override { return sdl::ResumeDeviceStream(stream_); }
  int Available() override { return 0; }
  int Take(std::int16_t*, int) override { return -1; }
  bool Put(std::span<const std::int16_t> samples) override {
    const std::size_t channels = static_cast<std::size_t>(channels_);
    floats_.resize(samples.size() * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const float value = static_cast<float>(samples[i]) / 32768.0f;
      for (std::size_t c = 0; c < channels; ++c) floats_[i * channels + c] = value;
    }
    return sdl::PutDeviceStreamData(stream_, floats_.data(), static_cast<int>(floats_.size() * sizeof(float)));
  }
  // The stream holds a 4-byte float per channel; the microphone counts
  // 2-byte mono samples.
  int Queued() override { return sdl::GetDeviceStreamQueued(stream_) / (2 * channels_); }
  bool Clear() override { return sdl::ClearDeviceStream(stream_); }

 private:
  sdl::DeviceStream* stream_;
  int channels_;
  std::vector<float> floats_;
};

class SdlMicrophoneAudio final : public MicrophoneAudio {
 public:
  bool AudioStartRunning() override { return IsAudioStartRunning(); }
  void ThreadEnds() override { sdl::CleanupThreadState(); }
  bool EnsureAudioStarted() override { return hv::EnsureAudioStarted(); }
  std::string DriverList() override { return AudioDriverList(); }
  std::string Error() override { return sdl::GetError(); }
  std::vector<sdl::AudioDeviceId> RecordingDevices() override { return sdl::GetAudioRecordingDevices(); }
  std::optional<std::string> DeviceName(sdl::AudioDeviceId id) override { return sdl::GetAudioDeviceName(id); }
  std::unique_ptr<MicrophoneStream> OpenRecording(sdl::AudioDeviceId device, int rate) override {
    sdl::RecordingStream* stream = sdl::OpenRecordingStream(device, rate);
    if (stream == nullptr) return nullptr;
    return std::make_unique<SdlRecording>(stream);
  }
  std::unique_ptr<MicrophoneStream> OpenMonitor(int rate) override {
    sdl::DeviceStream* stream = sdl::OpenDeviceStream("", {sdl::kAudioF32, 1, rate}, false);
    if (stream == nullptr) return nullptr;
    sdl::AudioSpec device;
    if (!sdl::GetDeviceStreamFormat(stream, nullptr, &device) || device.channels < 1) {
      sdl::DestroyDeviceStream(stream);
      return nullptr;
    }
    return std::make_unique<SdlMonitor>(stream, device.channels);
  }
  void LogReport() override { LogAudioDevices(true); }
};

}  // namespace

std::shared_ptr<MicrophoneAudio> ProcessMicrophoneAudio() {
  return std::make_shared<SdlMicrophoneAudio>();
}

}  // namespace hv
