// The controller speaker: brings the game's controller sounds and the haptics
// they drive to the selected gamepad over one of four routes, chosen from the
// pad's model and connection:
//   - a DualShock 4 over Bluetooth: SBC speaker reports 0x17 (the speaker
//     volume raised first with report 0x11);
//   - a DualSense over Bluetooth: haptics reports 0x32 only;
//   - a wired DualShock 4 (only with HV_CONTROLLER_SPEAKER_DEVICE set): mono
//     or stereo PCM to the pad's own playback device;
//   - a wired DualSense: four-channel PCM (speaker, haptics) to its playback
//     device, with report 0x02 moving its audio between the built-in speaker
//     and the headphone jack.
// The frame loop owns one for the run, opens it for the selected pad, hands
// it every captured block and closes it when the pad changes or a write
// fails. The OS services come through ControllerSpeakerSystem, so every
// route runs over doubles in tests.
//
// Main thread only; the Bluetooth reports are written by the report
// sender's own thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/controller_reports/bluetooth_sender.h"
#include "audio/controller_reports/haptics_report.h"
#include "audio/engine/controller_capture.h"
#include "audio/output/controller_route.h"
#include "audio/output/device_lists.h"
#include "audio/speaker/speaker_reports.h"
#include "platform/sdl_audio_format.h"
#include "platform/sdl_gamepad.h"
#include "platform/sdl_hid.h"

namespace hv {

// The route of an open output. (The frame loop's upkeep of the route is the
// template ControllerRoute, hence this name.)
enum class ControllerRouteKind : std::uint8_t {
  None = 0,
  DualShockPcm = 1,        // a wired DualShock 4's playback device
  DualSensePcm = 2,        // a wired DualSense's playback device
  DualSenseHaptics = 3,    // a DualSense over Bluetooth
  DualShockBluetooth = 4,  // a DualShock 4's speaker over Bluetooth
};

// What Open reads of the selected gamepad.
struct ControllerPad {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string name;
  std::string path;  // SDL's device path; empty when it gives none
  sdl::Connection connection = sdl::Connection::kUnknown;
};

// One HID interface of SDL's enumeration.
struct ControllerHidInfo {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  int usagePage = 0;
  int usage = 0;
  sdl::HidBusType bus = sdl::HidBusType::Unknown;
};

// A PCM stream bound to one playback device.
class ControllerPcmStream {
 public:
  virtual ~ControllerPcmStream() = default;
  // What the stream takes and what the device plays; false when unknown.
  virtual bool Formats(sdl::AudioSpec& input, sdl::AudioSpec& device) = 0;
  // The output channel map; empty when the stream has none.
  virtual std::vector<int> OutputChannelMap() = 0;
  virtual void Resume() = 0;
  virtual bool Put(const float* samples, int bytes) = 0;
  // Bytes queued and not yet played.
  virtual int Queued() = 0;
  virtual void Clear() = 0;
  // The device is still there and has a name.
  virtual bool DevicePresent() = 0;
};

// The OS services of the routes: SDL's HID and audio, the environment and
// the audio devices' start.
class ControllerSpeakerSystem {
 public:
  virtual ~ControllerSpeakerSystem() = default;
  virtual std::string Env(const char* name) = 0;
  // The text of the last failure (SDL's error).
  virtual std::string Error() = 0;
  virtual bool HidInit() = 0;
  virtual void HidExit() = 0;
  virtual std::vector<ControllerHidInfo> HidEnumerate(std::uint16_t vendorId) = 0;
  // Null on failure (Error says why).
  virtual std::unique_ptr<HidReportDevice> HidOpen(const std::string& path) = 0;
  // The boot-time start of the audio devices still runs.
  virtual bool AudioStartRunning() = 0;
  virtual bool AudioRunning() = 0;
  virtual bool StartAudio() = 0;
  virtual void StopAudio() = 0;
  virtual std::vector<audio::SdlPlaybackDevice> PlaybackDevices() = 0;
  // The render endpoints of the pad's Plug and Play container; none where
  // the system has no such grouping.
  virtual std::vector<ContainerEndpoint> ContainerEndpoints(const ControllerPad& pad) = 0;
  // A stream of 32-bit floats at `channels` and 48000 Hz on the device;
  // `keepDeviceRate` lets the device keep its own rate (the stream then
  // reports it) instead of converting. Null on failure (Error says why).
  virtual std::unique_ptr<ControllerPcmStream> OpenStream(const audio::SdlPlaybackDevice& device, int channels,
                                                          bool keepDeviceRate) = 0;
  // Starts the Bluetooth report sender's thread running `body` (StartThread
  // unless overridden); throws std::system_error when it cannot.
  virtual std::thread StartWorker(std::function<void()> body);
};

// SDL's services (the one of the program).
ControllerSpeakerSystem& SdlControllerSpeakerSystem();

// The devices as the route's messages list them: "{name} ({n} ch)" sorted
// by bytes and joined with "; ", "none" for an empty list.
std::string DescribeControllerDevices(std::span<const audio::SdlPlaybackDevice> devices);

class ControllerSpeakerOutput {
 public:
  explicit ControllerSpeakerOutput(ControllerSpeakerSystem& system = SdlControllerSpeakerSystem());
  ~ControllerSpeakerOutput();
  ControllerSpeakerOutput(const ControllerSpeakerOutput&) = delete;
  ControllerSpeakerOutput& operator=(const ControllerSpeakerOutput&) = delete;

  // Closes what is open, then opens the route of `pad` (null: none). False
  // with the reason; the route is None then.
  bool Open(const ControllerPad* pad, std::string* reason);
  // Closes whatever is open (the DualSense back on its jack, the DualShock 4
  // speaker muted); nothing visible when nothing is open.
  void Close();
  // The open route can still play.
  bool IsAlive() const;
  // An open DualShock 4 Bluetooth route still belongs to `pad`.
  bool StillServes(const ControllerPad* pad);
  // Wired DualSense only: moves its audio to the built-in speaker or back to
  // the headphone jack when the wish changes (or is not known yet).
  void SetDualSenseAudioPath(bool toSpeaker, std::string_view mainOutputName);

  // One captured block to the open route; false when it was not delivered.
  bool WriteCapturedBlock(const audio::ControllerPcmBlock& block, bool speakerOn, bool hapticsOn, float speakerGain,
                          float hapticsGain);
  // Drops what waits: queued PCM, queued reports, the encoder's and the
  // shaper's state.
  void Flush();
  bool WriteDualShockPcm(const float* mono, std::uint32_t frames);
  bool WriteDualSensePcm(const float* speaker, const float* haptics, std::uint32_t frames);

  ControllerRouteKind Route() const { return route_; }
  // The text of the system's last failure (for the write-failure line).
  std::string LastError() { return system_.Error(); }
  const std::string& Label() const { return label_; }
  bool SpeakerPathActive() const { return speakerPathActive_; }
  int Channels() const { return channels_; }

  // The frame loop's upkeep asks these.
  bool IsOpen() const { return route_ != ControllerRouteKind::None; }
  int Kind() const { return static_cast<int>(route_); }

 private:
  std::string FindDualShockBluetoothPath(const ControllerPad& pad, std::string* reason);
  bool OpenDualShockBluetooth(const ControllerPad& pad, std::string* reason);
  bool OpenDualSenseHaptics(const ControllerPad& pad, std::string* reason);
  bool OpenPcm(const ControllerPad& pad, int kind, const std::string& variable, std::string* reason);
  // Writes one 48-byte audio-path report through a short-lived handle; the
  // bytes written or -1 (also when the HID layer or the open failed).
  int WriteAudioPathReport(bool toSpeaker);
  bool WriteDualSenseHaptics(const float* frames, std::uint32_t count);

  ControllerSpeakerSystem& system_;
  std::unique_ptr<ControllerPcmStream> stream_;
  std::unique_ptr<HidReportDevice> hid_;
  std::unique_ptr<BluetoothReportSender> sender_;
  std::unique_ptr<game::SpeakerEncoder> packetizer_;
  std::string hidPath_;
  std::string padPath_;
  HapticsDownsampler downsampler_;
  ControllerRouteKind route_ = ControllerRouteKind::None;
  int channels_ = 1;
  std::string label_;
  std::string dualSensePath_;
  bool speakerPathActive_ = false;
  bool pathKnown_ = false;
  bool lastWish_ = false;
  bool startedAudio_ = false;
  bool hidStarted_ = false;
  game::SpeakerShaper shaper_;
  std::array<float, 256> mono_{};
  std::array<float, 512> dualShockOut_{};
  std::array<float, 512> hapticsOut_{};
  std::array<float, 512> speaker_{};
  std::array<float, 512> hapticsSource_{};
  std::array<float, 1024> quad_{};
};

}  // namespace hv
