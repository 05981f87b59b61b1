/*
 * Opens one audio or HID route for a gamepad and carries captured sound blocks to it. Open picks
 * the route and leaves `route_` naming it; WriteCapturedBlock then scales the block and branches
 * on `route_` to a PCM stream, the haptics downsampler or the speaker encoder. The two Bluetooth
 * branches end in `sender_`, which writes through `hid_` and so must stop before that handle goes.
 * Close undoes whatever part of an opening was reached, which is why the failure paths of the
 * openers and the destructor can share it.
 */
#include "audio/controller_speaker/controller_speaker.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/threads.h"

namespace hv {

namespace {

constexpr std::uint16_t kSonyVendor = 0x054C;
constexpr std::uint16_t kDualSenseProduct = 0x0CE6;
constexpr std::uint16_t kDualSenseEdgeProduct = 0x0DF2;
// The member buffers are sized from this limit: 256 mono values, 512 for two channels, 1024 for
// the four-channel frames. Raising it means enlarging those arrays as well.
constexpr std::uint32_t kMaxBlockFrames = 256;
// 0.1 s of 32-bit floats at 48 kHz per channel: a longer backlog is dropped.
constexpr int kBacklogBytesPerChannel = 19200;

void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
}

// A source that is switched off, or a gain that is NaN or infinite, counts as 0, so the block is
// still processed but as silence. With `most` at 2, a gain of 3 gives 2 and a gain of -1 gives 0.
float Gain(float gain, float most, bool on) {
  if (!on || !std::isfinite(gain)) return 0.0f;
  return std::clamp(gain, 0.0f, most);
}

}  // namespace

std::thread ControllerSpeakerSystem::StartWorker(std::function<void()> body) { return StartThread(std::move(body)); }

std::string DescribeControllerDevices(std::span<const audio::SdlPlaybackDevice> devices) {
  if (devices.empty()) return "none";
  std::vector<std::string> entries;
  entries.reserve(devices.size());
  for (const audio::SdlPlaybackDevice& d : devices) entries.push_back(fmt::format("{} ({} ch)", d.name, d.channels));
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const std::string& e : entries) {
    if (!out.empty()) out += "; ";
    out += e;
  }
  return out;
}

ControllerSpeakerOutput::ControllerSpeakerOutput(ControllerSpeakerSystem& system) : system_(system) {}

ControllerSpeakerOutput::~ControllerSpeakerOutput() { Close(); }

// The order of the tests decides the route. A DualShock 4 (kind 1) without the override variable
// goes to the Bluetooth opener whatever its connection says, and a wireless DualSense gets haptics
// even when the variable is set. What remains of the two known kinds is tried as PCM.
bool ControllerSpeakerOutput::Open(const ControllerPad* pad, std::string* reason) {
  Close();
  if (pad == nullptr) {
    SetReason(reason, "no gamepad selected");
    return false;
  }
  const int kind = SonyPadKind(pad->vendorId, pad->productId);
  const std::string variable = system_.Env("HV_CONTROLLER_SPEAKER_DEVICE");
  if (kind == 1 && variable.empty()) return OpenDualShockBluetooth(*pad, reason);
  if (pad->connection == sdl::Connection::kWireless && pad->vendorId == kSonyVendor &&
      (pad->productId == kDualSenseEdgeProduct || pad->productId == kDualSenseProduct)) {
    return OpenDualSenseHaptics(*pad, reason);
  }
  if (kind != 1 && kind != 2) {
    SetReason(reason, "controller model has no verified speaker audio layout");
    return false;
  }
  return OpenPcm(*pad, kind, variable, reason);
}

// Collects the DualShock 4 HID interfaces and lets PickDualShock4BluetoothPath choose among them.
// The chosen path can differ from the selected pad's own path. An empty result means no choice,
// with the reason filled in; StillServes passes a null `reason` because it needs just the path.
std::string ControllerSpeakerOutput::FindDualShockBluetoothPath(const ControllerPad& pad, std::string* reason) {
  std::vector<HidPathCandidate> candidates;
  bool selectedOnUsb = false;
  int bluetooth = 0;
  for (const ControllerHidInfo& info : system_.HidEnumerate(kSonyVendor)) {
    if (info.path.empty() || SonyPadKind(info.vendorId, info.productId) != 1) continue;
    // A usage page or usage of 0 passes the filter too, so an interface that reports none is not
    // lost.
    if ((info.usagePage != 0 && info.usagePage != 1) || (info.usage != 0 && info.usage != 5)) continue;
    HidPathCandidate candidate;
    candidate.path = info.path;
    candidate.isBluetooth = info.bus == sdl::HidBusType::Bluetooth;
    candidate.isUsb = info.bus == sdl::HidBusType::Usb;
    if (candidate.isBluetooth) ++bluetooth;
    if (!pad.path.empty() && pad.path == info.path && candidate.isUsb) selectedOnUsb = true;
    candidates.push_back(std::move(candidate));
  }
  const PathPick pick = PickDualShock4BluetoothPath(candidates, pad.path);
  if (pick.found) return candidates[pick.index].path;
  // The USB reason comes first: when the selected pad itself is on USB, its user is told about the
  // cable even if other pads are connected over Bluetooth.
  if (selectedOnUsb) {
    SetReason(reason, "DualShock 4 USB audio feeds its headset jack; its built-in speaker requires a Bluetooth connection");
  } else if (bluetooth > 0) {
    SetReason(reason, "multiple Bluetooth DualShock 4 devices; cannot associate the selected pad's speaker safely");
  } else {
    SetReason(reason,
              "no accessible Bluetooth DualShock 4 HID device; connect the pad over Bluetooth (DS4Windows/HidHide may "
              "hide it)");
  }
  return {};
}

bool ControllerSpeakerOutput::OpenDualShockBluetooth(const ControllerPad& pad, std::string* reason) {
  if (!system_.HidInit()) {
    SetReason(reason, fmt::format("DualShock 4 HID initialization failed: {}", system_.Error()));
    return false;
  }
  // From here Close owes the matching HidExit, so every later failure can simply call it.
  hidStarted_ = true;
  hidPath_ = FindDualShockBluetoothPath(pad, reason);
  if (hidPath_.empty()) {
    Close();
    return false;
  }
  hid_ = system_.HidOpen(hidPath_);
  if (!hid_) {
    SetReason(reason, fmt::format("could not open the physical DualShock 4 speaker HID path (DS4Windows/HidHide may "
                                  "own it): {}",
                                  system_.Error()));
    Close();
    return false;
  }
  // Set before the setup report is written, because Close sends the mute report for this route
  // alone. A failure further down therefore also mutes a speaker that may already have been
  // switched on.
  route_ = ControllerRouteKind::DualShockBluetooth;
  packetizer_ = std::make_unique<game::SpeakerEncoder>();
  const auto on = game::MakeSpeakerSetupReport(true);
  // A short write counts as a failure too: the byte count must equal the whole report's size.
  if (!packetizer_->IsReady() || hid_->Write(on) != static_cast<int>(on.size())) {
    SetReason(reason, fmt::format("DualShock 4 speaker SBC setup or volume command failed: {}", hid_->LastError()));
    Close();
    return false;
  }
  // Kept beside `hidPath_` since the two may differ; StillServes accepts a pad that matches either
  // one.
  padPath_ = pad.path;
  try {
    // The sender works on a reference to the device in `hid_`, so `hid_` must outlive it. Its
    // thread comes from `system_`, which lets a replacement system supply the thread.
    sender_ = std::make_unique<BluetoothReportSender>(*hid_, BluetoothSenderMode::DualShockSpeaker, nullptr,
                                                      [this](std::function<void()> body) {
                                                        return system_.StartWorker(std::move(body));
                                                      });
  } catch (const std::exception& e) {
    // Too many threads or too little memory: the route cannot send.
    SetReason(reason, fmt::format("DualShock 4 speaker report thread cannot start: {}", e.what()));
    Close();
    return false;
  }
  label_ = "DualShock 4 Bluetooth speaker";
  SetReason(reason, "");
  LogInfo(
      "input: DualShock 4 Bluetooth speaker opened for '{}' (SBC 32 kHz, report 0x17, target 0x02; speaker volume "
      "command sent)",
      pad.name);
  return true;
}

// Opens just the HID handle. The sender and its thread are created by WriteDualSenseHaptics with
// the first block that carries haptics, so a route that never plays any starts no thread.
bool ControllerSpeakerOutput::OpenDualSenseHaptics(const ControllerPad& pad, std::string* reason) {
  const auto fail = [&] {
    SetReason(reason, fmt::format("could not open the DualSense Bluetooth HID path for haptics: {}", system_.Error()));
    return false;
  };
  if (pad.path.empty() || !system_.HidInit()) return fail();
  hid_ = system_.HidOpen(pad.path);
  if (!hid_) {
    // The error text is read before HidExit, which could replace it. HidExit is called directly
    // here because `hidStarted_` is not set yet and Close would skip it.
    std::string text = fmt::format("could not open the DualSense Bluetooth HID path for haptics: {}", system_.Error());
    system_.HidExit();
    SetReason(reason, std::move(text));
    return false;
  }
  hidStarted_ = true;
  hidPath_ = pad.path;
  route_ = ControllerRouteKind::DualSenseHaptics;
  label_ = "DualSense Bluetooth haptics";
  SetReason(reason, "");
  LogInfo("input: DualSense Bluetooth haptics opened (HID output report 0x32; the speaker needs a wired connection)");
  return true;
}

// Works in stages: make sure audio runs, match one playback device, open a stream on it, check
// what was really opened, and only then set the route and resume. Nothing plays on a device that
// fails a check, and each failure after the audio start goes through Close.
bool ControllerSpeakerOutput::OpenPcm(const ControllerPad& pad, int kind, const std::string& variable,
                                      std::string* reason) {
  if (pad.connection == sdl::Connection::kWireless || pad.connection == sdl::Connection::kInvalid) {
    SetReason(reason, "controller speaker routing requires a wired gamepad (a DualSense over Bluetooth gets haptics only)");
    return false;
  }
  if (system_.AudioStartRunning()) {
    SetReason(reason, "the audio devices are still starting");
    return false;
  }
  if (!system_.AudioRunning()) {
    if (!system_.StartAudio()) {
      SetReason(reason, fmt::format("SDL audio initialization failed: {}", system_.Error()));
      return false;
    }
    // Remembers that this object started the audio, so Close stops it again. Audio that was
    // already running stays untouched.
    startedAudio_ = true;
  }
  const std::vector<audio::SdlPlaybackDevice> devices = system_.PlaybackDevices();
  DeviceMatch match;
  const char* way = "HV_CONTROLLER_SPEAKER_DEVICE override";
  if (!variable.empty()) {
    // An override that matches nothing is a failure. There is no fallback to the container or name
    // search, so a mistyped name shows up in the reason text.
    match = MatchDeviceNameOverride(devices, variable, kind);
    if (!match.found) {
      std::string text = fmt::format(
          "HV_CONTROLLER_SPEAKER_DEVICE '{}' matched no single playback device with a fitting channel count "
          "(devices: {})",
          variable, DescribeControllerDevices(devices));
      Close();
      SetReason(reason, std::move(text));
      return false;
    }
  } else {
    // The container lookup is tried first, for a wired pad with a path. The endpoint name is used
    // only when that finds no match, and `way` records for the log which of them succeeded.
    if (!pad.path.empty() && pad.connection == sdl::Connection::kWired) {
      const std::vector<ContainerEndpoint> endpoints = system_.ContainerEndpoints(pad);
      match = MatchContainerEndpoint(endpoints, devices, kind);
      way = "the pad's PnP container";
    }
    if (!match.found) {
      match = MatchPadEndpointName(devices, kind);
      way = "the pad's endpoint name";
    }
    if (!match.found) {
      std::string text =
          fmt::format("no single playback endpoint of this {} found (by container or by name; devices: {})",
                      kind == 2 ? "DualSense" : "DualShock 4", DescribeControllerDevices(devices));
      Close();
      SetReason(reason, std::move(text));
      return false;
    }
  }
  const auto device = std::find_if(devices.begin(), devices.end(),
                                   [&](const audio::SdlPlaybackDevice& d) { return d.id == match.id; });
  const int channels = device->channels;
  // The DualSense stream keeps the device's own rate so that the check below sees it: an endpoint
  // at 44100 Hz is refused. A DualShock 4 endpoint may run at another rate, as its rate is not
  // checked.
  stream_ = system_.OpenStream(*device, channels, kind == 2);
  if (!stream_) {
    // Close may make system calls of its own, so the error text is taken before it runs.
    std::string text = fmt::format("SDL could not open the matched controller audio endpoint: {}", system_.Error());
    Close();
    SetReason(reason, std::move(text));
    return false;
  }
  sdl::AudioSpec input, output;
  if (!stream_->Formats(input, output) || input.channels != channels || output.channels != channels ||
      (kind == 2 && output.freq != 48000)) {
    Close();
    SetReason(reason, "opened controller endpoint changed format; expected the verified PCM channel layout");
    return false;
  }
  if (kind == 2) {
    const std::vector<int> map = stream_->OutputChannelMap();
    // An empty map is accepted as the plain order. Any other order is refused, since the
    // interleaved frames rely on fixed positions for the speaker and haptics channels.
    if (!map.empty() && map != std::vector<int>{0, 1, 2, 3}) {
      Close();
      SetReason(reason, "opened DualSense endpoint has a nonstandard output channel map");
      return false;
    }
  }
  label_ = device->name.empty() ? "controller audio endpoint" : device->name;
  if (kind == 2 && !pad.path.empty()) dualSensePath_ = pad.path;
  speakerPathActive_ = false;
  route_ = kind == 2 ? ControllerRouteKind::DualSensePcm : ControllerRouteKind::DualShockPcm;
  // WriteDualShockPcm sizes its output and its backlog limit with this count. The DualSense path
  // uses a fixed 4 instead and leaves it at 1.
  channels_ = kind == 1 ? channels : 1;
  // The last step that touches the stream: it starts once the format, channel map and route are
  // settled.
  stream_->Resume();
  SetReason(reason, "");
  LogInfo("input: controller PCM endpoint '{}' opened for '{}' ({} channels at {} Hz, found by {})", label_, pad.name,
          channels, output.freq, way);
  return true;
}

int ControllerSpeakerOutput::WriteAudioPathReport(bool toSpeaker) {
  std::array<std::uint8_t, 48> report{};
  BuildDualSenseAudioPathReport(report, toSpeaker);
  if (!system_.HidInit()) return -1;
  std::unique_ptr<HidReportDevice> device = system_.HidOpen(dualSensePath_);
  if (!device) {
    system_.HidExit();
    return -1;
  }
  const int written = device->Write(report);
  // The handle must be gone before HidExit shuts down the HID layer it belongs to.
  device.reset();
  system_.HidExit();
  return written;
}

// Each step tests its own state, so this can run after a partial opening or twice in a row. The
// order matters: the jack report needs `route_` and `dualSensePath_` before they are cleared, and
// audio stops after the stream is released.
void ControllerSpeakerOutput::Close() {
  if (route_ == ControllerRouteKind::DualSensePcm && speakerPathActive_ && !dualSensePath_.empty()) {
    const int written = WriteAudioPathReport(false);
    LogInfo("input: DualSense audio path {} as the controller route closes",
            written >= 0 ? "set back to its headphone jack" : "not set back (the pad is gone)");
  }
  dualSensePath_.clear();
  speakerPathActive_ = false;
  pathKnown_ = false;
  lastWish_ = false;
  stream_.reset();
  if (sender_) {
    // The sender's thread must end before the mute report below, so that no queued speaker report
    // follows it, and before `hid_` is destroyed, since the sender holds a reference to it.
    sender_->Stop();
    sender_.reset();
  }
  if (hid_) {
    if (route_ == ControllerRouteKind::DualShockBluetooth) {
      const auto off = game::MakeSpeakerSetupReport(false);
      const int written = hid_->Write(off);
      LogInfo("input: DualShock 4 speaker closed; mute command {}",
              written == static_cast<int>(off.size()) ? std::string("sent") : hid_->LastError());
    }
    hid_.reset();
  }
  if (hidStarted_) system_.HidExit();
  hidStarted_ = false;
  packetizer_.reset();
  hidPath_.clear();
  padPath_.clear();
  downsampler_.Close();
  route_ = ControllerRouteKind::None;
  channels_ = 1;
  label_.clear();
  shaper_ = game::SpeakerShaper();
  if (startedAudio_) system_.StopAudio();
  startedAudio_ = false;
}

// A HID route counts as alive until its sender has failed. A haptics route that has not had its
// first block has no sender yet and is alive as well.
bool ControllerSpeakerOutput::IsAlive() const {
  if (hid_) return !(sender_ && sender_->Failed());
  if (stream_) return stream_->DevicePresent();
  return false;
}

bool ControllerSpeakerOutput::StillServes(const ControllerPad* pad) {
  if (route_ != ControllerRouteKind::DualShockBluetooth || pad == nullptr ||
      SonyPadKind(pad->vendorId, pad->productId) != 1) {
    return false;
  }
  if (!pad->path.empty() && (pad->path == hidPath_ || pad->path == padPath_)) return true;
  // Neither path matches, so the search runs again: the route is kept if it would still choose the
  // open device. An empty search result cannot match, because an open route has a path.
  return FindDualShockBluetoothPath(*pad, nullptr) == hidPath_;
}

void ControllerSpeakerOutput::SetDualSenseAudioPath(bool toSpeaker, std::string_view mainOutputName) {
  if (route_ != ControllerRouteKind::DualSensePcm || (pathKnown_ && toSpeaker == lastWish_)) return;
  // The wish is stored before the write, so a failed switch is not tried again with every call.
  // The next attempt comes when the wish flips or after Close has cleared `pathKnown_`.
  lastWish_ = toSpeaker;
  pathKnown_ = true;
  const std::string mainOutput = mainOutputName.empty() ? std::string("no device") : fmt::format("'{}'", mainOutputName);
  if (dualSensePath_.empty()) {
    // Without a HID path no report can be sent, so the flag alone decides whether
    // WriteCapturedBlock passes the speaker feed or silences it.
    speakerPathActive_ = toSpeaker;
    LogInfo("input: controller speaker PCM {} on '{}' (no DualSense HID path to switch; the game's main output is {})",
            toSpeaker ? "plays" : "is silent", label_, mainOutput);
    return;
  }
  const int written = WriteAudioPathReport(toSpeaker);
  // A failed write leaves this false, which makes WriteCapturedBlock silence the speaker channels
  // while haptics go on.
  speakerPathActive_ = written >= 0 && toSpeaker;
  if (written < 0) {
    LogWarn("input: DualSense audio path not set to {}: {}", toSpeaker ? "the built-in speaker" : "the headphone jack",
            system_.Error());
  } else if (toSpeaker) {
    LogInfo(
        "input: DualSense audio path set to the built-in speaker for the controller speaker sounds (the game's main "
        "output is {})",
        mainOutput);
  } else {
    LogInfo("input: DualSense audio path on its headphone jack, the controller's own default (the game's main output "
            "is {}{})",
            mainOutput,
            mainOutputName == label_ ? ", this controller, where the speaker would play the whole game" : "");
  }
}

bool ControllerSpeakerOutput::WriteCapturedBlock(const audio::ControllerPcmBlock& block, bool speakerOn,
                                                 bool hapticsOn, float speakerGain, float hapticsGain) {
  const std::uint32_t n = block.frames;
  // The loops below fill fixed member buffers, so the frame count is checked before anything is
  // written.
  if (n < 1 || n > kMaxBlockFrames) return false;
  const float g = Gain(speakerGain, 2.0f, speakerOn);
  const float h = Gain(hapticsGain, 1.0f, hapticsOn);
  for (std::uint32_t i = 0; i < 2 * n; ++i) {
    speaker_[i] = block.speaker[i] * g;
    hapticsSource_[i] = block.haptics[i] * h;
  }
  if (speakerOn) {
    // Mono and softly limited: the pad's small speaker plays one channel, and
    // the limit keeps loud passages below +-0.9.
    for (std::uint32_t i = 0; i < n; ++i) {
      // The average of left and right is raised eightfold, then bent by tanh. Two samples of 0.1
      // average 0.1, become 0.8 and come out near 0.64, while a full-scale 1.0 ends just about at
      // 0.9. Both channels get the result, as the code below expects stereo pairs.
      const float m = 0.9f * std::tanh((speaker_[2 * i] + speaker_[2 * i + 1]) * 0.5f * 8.0f / 0.9f);
      speaker_[2 * i] = m;
      speaker_[2 * i + 1] = m;
    }
  }
  const std::span<const float> speaker(speaker_.data(), 2 * n);
  switch (route_) {
    case ControllerRouteKind::DualShockPcm:
      if (!StereoToMono(speaker, std::span<float>(mono_.data(), n), n)) return false;
      return WriteDualShockPcm(mono_.data(), n);
    case ControllerRouteKind::DualSensePcm:
      // On the headphone jack the speaker feed would play there: silence it.
      if (!speakerPathActive_) std::fill_n(speaker_.begin(), 2 * n, 0.0f);
      if (hapticsOn) {
        if (!shaper_.Process(std::span<const float>(hapticsSource_.data(), 2 * n), hapticsOut_, n)) return false;
        return WriteDualSensePcm(speaker_.data(), hapticsOut_.data(), n);
      }
      // With haptics off the shaper starts over, so old filter state does not leak into the next
      // haptics block. The null pointer stands for no haptics, and the speaker channels are still
      // written.
      shaper_ = game::SpeakerShaper();
      return WriteDualSensePcm(speaker_.data(), nullptr, n);
    case ControllerRouteKind::DualSenseHaptics:
      if (!hapticsOn) {
        shaper_ = game::SpeakerShaper();
        // Nothing is sent, yet the block counts as delivered; false would look like a failed write
        // and make the owner close the route.
        return true;
      }
      if (!shaper_.Process(std::span<const float>(hapticsSource_.data(), 2 * n), hapticsOut_, n)) return false;
      return WriteDualSenseHaptics(hapticsOut_.data(), n);
    case ControllerRouteKind::DualShockBluetooth:
      if (!speakerOn) {
        // Switching the speaker off drops queued reports and the encoder's partial data at once,
        // instead of letting them play out late.
        Flush();
        return true;
      }
      if (!packetizer_ || !sender_) return false;
      return packetizer_->EncodeAndSend(speaker,
                                        [this](std::span<const std::uint8_t> report) { return sender_->Push(report); });
    case ControllerRouteKind::None:
      break;
  }
  return false;
}

// Feeds the downsampler, which calls the lambda once per 512 frames. With blocks of 256 frames
// every second call pushes a report; the calls between return true without sending.
bool ControllerSpeakerOutput::WriteDualSenseHaptics(const float* frames, std::uint32_t count) {
  if (!hid_) return false;
  if (!sender_) {
    try {
      sender_ = std::make_unique<BluetoothReportSender>(*hid_, BluetoothSenderMode::DualSenseHaptics, nullptr,
                                                        [this](std::function<void()> body) {
                                                          return system_.StartWorker(std::move(body));
                                                        });
    } catch (const std::exception& e) {
      // Too many threads or too little memory: the block is not delivered,
      // and the route's owner closes it as after any failed write.
      LogWarn("input: DualSense haptics report thread cannot start ({})", e.what());
      return false;
    }
  }
  return downsampler_.Write(frames, count, [this](std::span<const std::uint8_t> report) { return sender_->Push(report); });
}

// Leaves the route open. The null checks are needed because no route owns all of these parts: PCM
// routes have a stream, Bluetooth ones a sender, and the encoder exists for the DualShock 4 alone.
void ControllerSpeakerOutput::Flush() {
  if (stream_) stream_->Clear();
  if (sender_) sender_->Clear();
  if (packetizer_) packetizer_->Reset();
  shaper_ = game::SpeakerShaper();
}

bool ControllerSpeakerOutput::WriteDualShockPcm(const float* mono, std::uint32_t frames) {
  if (!stream_ || frames < 1 || frames > kMaxBlockFrames || mono == nullptr ||
      route_ != ControllerRouteKind::DualShockPcm) {
    return false;
  }
  // At the 256-frame limit two channels fill the 512 values of `dualShockOut_` exactly.
  const std::size_t values = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
  if (!MonoToChannels(std::span<const float>(mono, frames), frames, channels_,
                      std::span<float>(dualShockOut_.data(), values))) {
    return false;
  }
  // For stereo the limit is 38400 bytes. Past it the whole queue is dropped and the current block
  // goes in next, trading one gap for a delay that cannot keep growing.
  if (stream_->Queued() > channels_ * kBacklogBytesPerChannel) stream_->Clear();
  return stream_->Put(dualShockOut_.data(), static_cast<int>(frames) * channels_ * 4);
}

bool ControllerSpeakerOutput::WriteDualSensePcm(const float* speaker, const float* haptics, std::uint32_t frames) {
  if (!stream_ || frames < 1 || frames > kMaxBlockFrames || speaker == nullptr ||
      route_ != ControllerRouteKind::DualSensePcm) {
    return false;
  }
  // Left empty when `haptics` is null, which tells the interleaver that there is no haptics signal
  // for this block.
  std::optional<std::span<const float>> second;
  if (haptics != nullptr) second = std::span<const float>(haptics, 2 * frames);
  if (!InterleaveDualSenseFrames(std::span<const float>(speaker, 2 * frames), second,
                                 std::span<float>(quad_.data(), 4 * frames), frames)) {
    return false;
  }
  if (stream_->Queued() > 4 * kBacklogBytesPerChannel) stream_->Clear();
  // A frame is four floats of 4 bytes, hence 16: a block of 256 frames puts 4096 bytes, against a
  // backlog limit of 76800.
  return stream_->Put(quad_.data(), static_cast<int>(frames) * 16);
}

}  // namespace hv
