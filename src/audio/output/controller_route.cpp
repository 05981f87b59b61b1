/*
 * Picks the controller's own playback device or HID path and converts sample blocks for it. The
 * device searches refuse to guess: each walks its candidates and reports a device only when a
 * single match is left. A selected HID path can settle the choice earlier. The sample functions
 * check the sizes of all their blocks before the first write, so a refused call leaves the outputs
 * as they were.
 */
#include "audio/output/controller_route.h"

#include <algorithm>
#include <cmath>

namespace hv {
namespace {

constexpr int kDualShock4 = 1;
constexpr int kDualSense = 2;
// A route kind, not a pad kind: it shares the value 2 with `kDualSense` but is compared only with
// `routeKind`.
constexpr int kDualSenseUsbRoute = 2;

// Whether `block` holds exactly `per` x n samples, without forming per x n
// (a huge n must not wrap around to a small size).
bool Holds(std::span<const float> block, std::size_t n, std::size_t per) {
  // Both tests are needed: 7 samples at 2 per frame divide to 3, and only the remainder shows that
  // they are not exactly 3 frames. `per` must not be 0.
  return block.size() % per == 0 && block.size() / per == n;
}
bool Holds(std::span<float> block, std::size_t n, std::size_t per) {
  return Holds(std::span<const float>(block), n, per);
}

// The one device `accept` takes; none or several give not found.
template <class Accept>
DeviceMatch OnlyDevice(std::span<const audio::SdlPlaybackDevice> devices, Accept accept) {
  DeviceMatch match;
  int count = 0;
  for (const audio::SdlPlaybackDevice& d : devices) {
    if (!accept(d)) continue;
    match.id = d.id;
    ++count;
  }
  // `match.id` holds the last accepted device at this point, so a count other than 1 returns a
  // fresh result rather than that id.
  if (count != 1) return {};
  match.found = true;
  return match;
}

float ClampedGain(float gain, float most, bool on) {
  // Tested before the clamp, because NaN would pass through std::clamp. Infinity also gives 0, not
  // `most`.
  if (!on || !std::isfinite(gain)) return 0.0f;
  return std::clamp(gain, 0.0f, most);
}

}  // namespace

bool ControllerRouteWanted(int padKind, bool speakerSettingOn) {
  return speakerSettingOn || padKind == kDualShock4;
}

bool UseBuiltInSpeaker(bool routeWanted, bool mainOutputIsController) { return routeWanted && !mainOutputIsController; }

// Two missing names do not count as the same device.
bool SameDeviceName(std::string_view a, std::string_view b) { return !a.empty() && a == b; }

bool ControllerFeedPlays(int routeKind, bool routeWanted, bool speakerPathSet) {
  return routeWanted && (speakerPathSet || routeKind != kDualSenseUsbRoute);
}

bool ChannelsFitPad(int padKind, int channels) {
  if (padKind == kDualSense) return channels == 4;
  if (padKind == kDualShock4) return channels == 1 || channels == 2;
  return false;
}

PathPick PickDualShock4BluetoothPath(std::span<const HidPathCandidate> candidates, std::string_view selectedPath) {
  int bluetooth = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const HidPathCandidate& c = candidates[i];
    if (!selectedPath.empty() && c.path == selectedPath) {
      if (c.isBluetooth) return {i, true};
      // Ends the search even when another candidate is on Bluetooth, as that one would be a
      // different pad. A selected path flagged as neither kind falls through to the count.
      if (c.isUsb) return {};
    }
    if (c.isBluetooth) {
      ++bluetooth;
      last = i;
    }
  }
  // Reached when the selected path did not decide. `last` is the only Bluetooth candidate if the
  // count is 1; with two it would merely be the later one.
  if (bluetooth == 1) return {last, true};
  return {};
}

DeviceMatch MatchContainerEndpoint(std::span<const ContainerEndpoint> endpoints,
                                   std::span<const audio::SdlPlaybackDevice> devices, int padKind) {
  DeviceMatch match;
  for (const ContainerEndpoint& e : endpoints) {
    if (!ChannelsFitPad(padKind, e.channels)) continue;
    for (const audio::SdlPlaybackDevice& d : devices) {
      if (d.channels != e.channels || d.name != e.name) continue;
      // Pairs are counted, not devices: two endpoints with equal name and channels that both match
      // one device are ambiguous too.
      if (match.found) return {};
      match = {d.id, true};
    }
  }
  return match;
}

DeviceMatch MatchPadEndpointName(std::span<const audio::SdlPlaybackDevice> devices, int padKind) {
  return OnlyDevice(devices, [padKind](const audio::SdlPlaybackDevice& d) {
    return audio::EndpointBelongsToPad(padKind, d.name) && ChannelsFitPad(padKind, d.channels);
  });
}

DeviceMatch MatchDeviceNameOverride(std::span<const audio::SdlPlaybackDevice> devices, std::string_view override,
                                    int padKind) {
  if (override.empty()) return {};
  return OnlyDevice(devices, [override, padKind](const audio::SdlPlaybackDevice& d) {
    // The channel test also narrows the name matches: if a 2-channel and a 4-channel device both
    // contain the text, a DualSense still gets the 4-channel one.
    return audio::ContainsIgnoreCase(d.name, override) && ChannelsFitPad(padKind, d.channels);
  });
}

void BuildDualSenseAudioPathReport(std::array<std::uint8_t, 48>& report, bool speakerOn) {
  // Clears what the caller's array held before, so the bytes not set below are 0 in both reports.
  report.fill(0);
  report[0] = 0x02;  // report id
  report[1] = speakerOn ? 0xA0 : 0x80;
  report[6] = speakerOn ? 100 : 0;
  report[8] = speakerOn ? 0x30 : 0;
}

bool MonoToChannels(std::span<const float> mono, std::size_t n, int channels, std::span<float> out) {
  // The channel count is checked first because `Holds` divides by it; 0 must not get that far.
  if ((channels != 1 && channels != 2) || n == 0 || mono.size() != n ||
      !Holds(out, n, static_cast<std::size_t>(channels)))
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (channels == 1) {
      out[i] = mono[i];
    } else {
      out[2 * i] = mono[i];
      out[2 * i + 1] = mono[i];
    }
  }
  return true;
}

bool StereoToMono(std::span<const float> stereo, std::span<float> mono, std::size_t n) {
  if (n == 0 || !Holds(stereo, n, 2) || mono.size() != n) return false;
  // Halving the sum keeps two full-scale samples at full scale: 1.0 and 1.0 give 1.0, and 0.5 and
  // -0.25 give 0.125.
  for (std::size_t i = 0; i < n; ++i) mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
  return true;
}

bool InterleaveDualSenseFrames(std::span<const float> first, std::optional<std::span<const float>> second,
                               std::span<float> out, std::size_t n) {
  // An absent second block is valid and becomes silence on the last two channels, but one that is
  // present with the wrong size fails the whole call.
  if (n == 0 || !Holds(first, n, 2) || (second && !Holds(*second, n, 2)) || !Holds(out, n, 4)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    out[4 * i] = first[2 * i];
    out[4 * i + 1] = first[2 * i + 1];
    out[4 * i + 2] = second ? (*second)[2 * i] : 0.0f;
    out[4 * i + 3] = second ? (*second)[2 * i + 1] : 0.0f;
  }
  return true;
}

bool SplitSpeakerAndHaptics(std::span<const float> stereo, std::span<float> speakerOut, std::span<float> hapticsOut,
                            std::size_t n, bool speakerOn, bool hapticsOn, float speakerGain, float hapticsGain) {
  if (n == 0 || !Holds(stereo, n, 2) || !Holds(speakerOut, n, 2) || !Holds(hapticsOut, n, 2)) return false;
  const float speaker = ClampedGain(speakerGain, 2.0f, speakerOn);
  const float haptics = ClampedGain(hapticsGain, 1.0f, hapticsOn);
  // Runs over samples, not frames, since left and right share a gain. A side that is switched off
  // is still written, with gain 0. Speaker samples are not limited here: 0.8 at gain 2 becomes
  // 1.6.
  for (std::size_t j = 0; j < stereo.size(); ++j) {
    speakerOut[j] = stereo[j] * speaker;
    hapticsOut[j] = stereo[j] * haptics;
  }
  return true;
}

}  // namespace hv
