// The controller speaker's OS services on SDL: its HID layer, the audio
// subsystem, the playback devices and their queued streams.
#include <memory>

#include "audio/controller_speaker/controller_speaker.h"
#include "devices/device_threads.h"
#include "platform/env.h"
#include "platform/sdl.h"
#include "platform/sdl_device_stream.h"
#include "platform/sdl_devices.h"

namespace hv {

namespace {

// An SDL HID device that closes itself.
class OwnedHidDevice final : public HidReportDevice {
 public:
  explicit OwnedHidDevice(sdl::HidDevice* device) : device_(device), writer_(device) {}
  ~OwnedHidDevice() override { sdl::HidClose(device_); }
  int Write(std::span<const std::uint8_t> report) override { return writer_.Write(report); }
  std::string LastError() override { return writer_.LastError(); }

 private:
  sdl::HidDevice* device_;
  // Holds the same handle as device_: reports and error text go through writer_, while device_ is
  // kept for the close in the destructor.
  SdlHidReportDevice writer_;
};

// Owns the device stream from construction on and destroys it with itself, so the pointer given to
// the constructor must be non-null and must not be destroyed elsewhere; OpenStream checks for null
// first.
class SdlPcmStream final : public ControllerPcmStream {
 public:
  explicit SdlPcmStream(sdl::DeviceStream* stream) : stream_(stream) {}
  ~SdlPcmStream() override { sdl::DestroyDeviceStream(stream_); }
  bool Formats(sdl::AudioSpec& input, sdl::AudioSpec& device) override {
    return sdl::GetDeviceStreamFormat(stream_, &input, &device);
  }
  std::vector<int> OutputChannelMap() override { return sdl::GetDeviceStreamOutputChannelMap(stream_); }
  // The interface returns nothing here, so a failed resume is dropped and the caller is not told.
  void Resume() override { (void)sdl::ResumeDeviceStream(stream_); }
  // The length is in bytes, not samples: 480 frames of four-channel float audio are 480 * 4 * 4 =
  // 7680 bytes.
  bool Put(const float* samples, int bytes) override { return sdl::PutDeviceStreamData(stream_, samples, bytes); }
  int Queued() override { return sdl::GetDeviceStreamQueued(stream_); }
  void Clear() override { (void)sdl::ClearDeviceStream(stream_); }
  bool DevicePresent() override { return sdl::DeviceStreamDevicePresent(stream_); }

 private:
  sdl::DeviceStream* stream_;
};

class SdlSystem final : public ControllerSpeakerSystem {
 public:
  std::string Env(const char* name) override { return GetEnv(name); }
  std::string Error() override { return sdl::GetError(); }
  bool HidInit() override { return sdl::HidInit(); }
  void HidExit() override { sdl::HidExit(); }
  std::vector<ControllerHidInfo> HidEnumerate(std::uint16_t vendorId) override {
    std::vector<ControllerHidInfo> out;
    // Product id 0 matches any product, as in SDL's own HID enumeration, so the caller gets all of
    // the vendor's HID interfaces and must choose among them.
    for (const sdl::HidDeviceInfo& d : sdl::HidEnumerate(vendorId, 0)) {
      out.push_back({d.path, d.vendorId, d.productId, d.usagePage, d.usage, d.busType});
    }
    return out;
  }
  std::unique_ptr<HidReportDevice> HidOpen(const std::string& path) override {
    sdl::HidDevice* device = sdl::HidOpenPath(path);
    if (device == nullptr) return nullptr;
    return std::make_unique<OwnedHidDevice>(device);
  }
  // Answered by the program's own start-up state, while AudioRunning asks SDL whether the
  // subsystem is up; the two can differ.
  bool AudioStartRunning() override { return IsAudioStartRunning(); }
  bool AudioRunning() override { return sdl::WasInit(sdl::kInitAudio); }
  bool StartAudio() override { return sdl::Init(sdl::kInitAudio); }
  // SDL counts initialisations per subsystem, so this undoes one successful StartAudio and audio
  // stays up while another user still holds it.
  void StopAudio() override { sdl::QuitSubSystem(sdl::kInitAudio); }
  std::vector<audio::SdlPlaybackDevice> PlaybackDevices() override {
    std::vector<std::uint32_t> ids;
    // The ids come back in a second list that is matched to the infos by index, so entries must be
    // skipped in the loop below and not removed from one list alone.
    const std::vector<audio::PlaybackDeviceInfo> infos = audio::ListPlaybackDevices(&ids);
    std::vector<audio::SdlPlaybackDevice> out;
    for (std::size_t i = 0; i < infos.size() && i < ids.size(); ++i) {
      // Only devices with a name whose format SDL reports.
      if (infos[i].name.empty() || infos[i].channels <= 0) continue;
      out.push_back({ids[i], infos[i].name, infos[i].channels});
    }
    return out;
  }
  // Linux has no Plug and Play containers: the name way finds the pad.
  std::vector<ContainerEndpoint> ContainerEndpoints(const ControllerPad&) override { return {}; }
  std::unique_ptr<ControllerPcmStream> OpenStream(const audio::SdlPlaybackDevice& device, int channels,
                                                  bool keepDeviceRate) override {
    // The device is opened by its name, not its id. The stream takes float samples at 48000 frames
    // per second with the caller's channel count, which may differ from device.channels.
    sdl::DeviceStream* stream = sdl::OpenDeviceStream(device.name, {sdl::kAudioF32, channels, 48000}, keepDeviceRate);
    if (stream == nullptr) return nullptr;
    return std::make_unique<SdlPcmStream>(stream);
  }
};

}  // namespace

ControllerSpeakerSystem& SdlControllerSpeakerSystem() {
  // Built on the first call and shared by all callers; it has no fields, so what it reports lives
  // in SDL and the program's other services.
  static SdlSystem system;
  return system;
}

}  // namespace hv
