// The controller speaker route's pure functions: whether the route is wanted,
// which HID path or playback device is the controller's own, the DualSense
// report that switches its audio path, and the sample conversions between the
// capture's stereo blocks and what the controller plays (mono or stereo for a
// DualShock 4, four channels for a DualSense: speaker feed on the first two,
// haptics on the last two).
//
// Pad kinds are SonyPadKind values: 1 DualShock 4, 2 DualSense. Sample blocks
// are spans whose lengths must fit exactly as each function states; a call
// that does not fit returns false and writes nothing. No state, no log; any
// thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/output/device_lists.h"

namespace hv {

// The setting is on, or the pad is a DualShock 4 (whose Bluetooth speaker
// starts without the setting).
bool ControllerRouteWanted(int padKind, bool speakerSettingOn);
// Wanted and the game's main output is not this controller: only then does
// a DualSense's audio path move to its built-in speaker (otherwise it stays
// on the headphone jack).
bool UseBuiltInSpeaker(bool routeWanted, bool mainOutputIsController);
// `a` is not empty and equals `b` exactly.
bool SameDeviceName(std::string_view a, std::string_view b);
// Wanted, and the speaker path is set or the route is not the DualSense's
// over USB (route kind 2), which plays only once its path is switched.
bool ControllerFeedPlays(int routeKind, bool routeWanted, bool speakerPathSet);

// DualSense exactly 4 channels, DualShock 4 1 or 2; any other kind none.
bool ChannelsFitPad(int padKind, int channels);

// One device of SDL's HID enumeration.
struct HidPathCandidate {
  std::string path;
  bool isBluetooth = false;
  bool isUsb = false;
};
struct PathPick {
  std::size_t index = 0;
  bool found = false;
};
// The Bluetooth HID path of the DualShock 4 whose speaker plays. The selected
// pad's own path wins when it is Bluetooth; when it is USB there is none (a
// cabled pad's USB audio feeds only its headset jack). Otherwise the one
// Bluetooth candidate among those walked; with several none, since the
// selected pad's cannot be told apart.
PathPick PickDualShock4BluetoothPath(std::span<const HidPathCandidate> candidates, std::string_view selectedPath);

// A playback endpoint of the controller's own device container.
struct ContainerEndpoint {
  std::string name;
  int channels = 0;
};
struct DeviceMatch {
  std::uint32_t id = 0;
  bool found = false;
};
// The SDL device of the same name and channels as a container endpoint whose
// channels fit the pad; a second such pair makes it ambiguous (not found).
DeviceMatch MatchContainerEndpoint(std::span<const ContainerEndpoint> endpoints,
                                   std::span<const audio::SdlPlaybackDevice> devices, int padKind);
// The one SDL device named like the pad (EndpointBelongsToPad) whose channels
// fit; none or several give not found.
DeviceMatch MatchPadEndpointName(std::span<const audio::SdlPlaybackDevice> devices, int padKind);
// The one SDL device whose name contains `override` ignoring ASCII case and
// whose channels fit; an empty override matches nothing.
DeviceMatch MatchDeviceNameOverride(std::span<const audio::SdlPlaybackDevice> devices, std::string_view override,
                                    int padKind);

// The 48-byte DualSense USB output report that sends the controller-speaker
// sounds to the built-in speaker (on) or gives the audio path back to the
// headphone jack (off); written with SDL_hid_write.
void BuildDualSenseAudioPathReport(std::array<std::uint8_t, 48>& report, bool speakerOn);

// n mono samples to n frames of `channels` (1 or 2) channels, the sample in each.
bool MonoToChannels(std::span<const float> mono, std::size_t n, int channels, std::span<float> out);
// n stereo frames (2n samples) to n mono samples, the mean of left and right.
bool StereoToMono(std::span<const float> stereo, std::span<float> mono, std::size_t n);
// n frames of four channels: the first block's pair, then the second's (0 and
// 0 without one). Both blocks hold 2n samples, out 4n.
bool InterleaveDualSenseFrames(std::span<const float> first, std::optional<std::span<const float>> second,
                               std::span<float> out, std::size_t n);
// The speaker feed and the haptics source from one stereo block of 2n
// samples: the speaker gain clamped to [0, 2], the haptics gain to [0, 1],
// each 0 when not finite or switched off.
bool SplitSpeakerAndHaptics(std::span<const float> stereo, std::span<float> speakerOut, std::span<float> hapticsOut,
                            std::size_t n, bool speakerOn, bool hapticsOn, float speakerGain, float hapticsGain);

}  // namespace hv
